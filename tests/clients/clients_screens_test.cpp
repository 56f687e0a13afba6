// The clients module on screen over a real store: the list's search,
// permissions and bulk deletion, the form's validation, duplicate document
// and edits, the profile's account, payment, sale titles, search and links,
// and the annulment dialogs reaching the sales service.

#include <gtest/gtest.h>

#include <initializer_list>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QPointer>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>

#include "app/ui/screen_guides.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/business_profile_repository.h"
#include "cash/cash_register_service.h"
#include "sales/cart.h"
#include "pos/ui/payment_dialog.h"
#include "clients/address_search.h"
#include "clients/client_form_opener.h"
#include "clients/clients_repository.h"
#include "clients/ui/client_form.h"
#include "clients/ui/client_profile.h"
#include "clients/ui/clients_screen.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/voucher.h"
#include "platform/system/secret_box.h"
#include "platform/system/url_launcher.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "pos/ui/pos_screen.h"
#include "support/keys.h"
#include "support/await.h"
#include "support/row_press.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::clients::ui;

namespace {

// The widget argument is ignored: the text is whatever snack test::lastSnack() holds, so a caller
// cannot ask for the snack of one screen. An expectation on it has to follow the action that
// raises the message.
QString snackText(QWidget*) {
    return test::lastSnack();
}

// Fixture for the whole suite. SetUp shows a host window and records opened links; a test then
// logs in, stores rows with client() and sale(), and opens a screen as a child of the host. Rows
// stored before a screen opens are part of what openList() and openProfile() wait for, so that
// order keeps the tests steady.
class ClientsScreensTest : public test::StoreTest {
protected:
    // The base goes first because the store behind db() is its work, and the address search URL
    // has to be in the preferences before a form builds its address field.
    void SetUp() override {
        StoreTest::SetUp();
        // Suggestions go nowhere: nobody listens on this port.
        prefs::Preferences::instance().setString(QString::fromLatin1(clients::kAddressSearchUrlKey),
                                                 "http://127.0.0.1:9/search");
        // Links are recorded in place of being opened, and true reports success to the caller. The
        // function captures this fixture, so it must be taken out again before the fixture dies.
        system::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        // The host has to be shown: in Qt a child's isVisible() is true only when its ancestors
        // are visible too, and many expectations rest on it.
        host.resize(1100, 760);
        host.show();
    }
    // The order matters. The link recorder goes first since it captures this; then the screens are
    // deleted while the store is still open; the short wait lets the event loop deal with what
    // they left pending; the base comes last.
    void TearDown() override {
        system::setUrlOpener({});
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    // Stores a new user with the given denials, makes it the session's user and waits for the
    // permission set, so a screen opened next is built with the right permissions. It may be
    // called again in a test to go on under other permissions, as the annulment test does with a
    // page already open.
    void logIn(QStringList denied = {}) {
        data::User user;
        user.name = "Ana";
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        // A seller who may also work the accounts and credit notes.
        user.role = "VENDEDOR";
        user.companyId = "VERAVER_I";
        // These extras stay in place even when the same permission is passed as denied; the
        // annulment test relies on the denial winning.
        user.permissionExtras = QStringList{"clients.credit", "billing.creditNote"};
        user.permissionDenies = denied;
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    // Stores a client and returns it with the id the store gave it, which the tests use to read
    // the row back. Changes made to the returned copy stay in memory until it is put again.
    data::Client client(const QString& name, const QString& document, double balance = 0) {
        data::Client c;
        c.name = name;
        c.documentNumber = document;
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Ticket";
        c.balance = balance;
        c.syncId = newId();
        db().write([&] { data::clients(db()).put(c); });
        return c;
    }
    // Stores a sale on account with a single line worth the whole total. It leaves the client's
    // balance alone, so a test that needs a debt passes it to client() itself. A negative total
    // without a letter makes a credit note, and the fixed date keeps results independent of the
    // day.
    data::Sale sale(const data::Client& c, double total, std::optional<QString> letter, bool fiscal = false,
                    const QString& item = "Yerba") {
        data::Sale s;
        s.date = Instant::fromLocal(2025, 3, 10, 12, 0);
        s.total = total;
        s.paymentMethod = "Cuenta Corriente";
        s.clientId = c.id;
        s.invoiceLetter = letter;
        s.isFiscal = fiscal;
        s.syncId = newId();
        data::SaleItem line;
        line.productName = item;
        line.quantity = 1;
        line.subtotal = total;
        line.syncId = newId();
        s.items.push_back(line);
        db().write([&] { data::sales(db()).put(s); });
        return s;
    }
    // Returns the list once it is usable. Card positions and ids are read right after this call,
    // so returning before the rows arrive would hand the tests empty rectangles.
    ClientsScreen* openList() {
        auto* screen = new ClientsScreen(scope, &host);
        screen->resize(host.size());
        screen->show();
        // Settled: the provider has its list and the screen shows all of it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Data in the provider is not enough, as the model fills from it later: the two
                // counts must agree. With no clients stored, 0 equals 0 and the wait ends as soon
                // as the provider has its data.
                const auto& value = scope.get<clients::ClientsProviders>().clients.value();
                return value.hasError() || (value.hasData() && screen->model()->totalCount() == value.data->size());
            },
            5000));
        // A few turns of the event loop for the layout, since the tests click at rectangles
        // computed from it.
        QTest::qWait(20);
        return screen;
    }
    // The host takes its size before the page is made, because the page's layout depends on the
    // width: 1100 gives the wide one, 640 the compact one. The wait ends when the client's sales
    // stop loading, so counts and rows can be read on return.
    ClientProfileScreen* openProfile(const data::Client& c, QSize size = {1100, 760}) {
        host.resize(size);
        auto* page = openClientProfile(scope, &host, c);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !scope.get<clients::ClientsProviders>().clientSales(c.id).value().isLoading(); }, 5000));
        QTest::qWait(20);
        return page;
    }
    // Looks through all descendants, not just direct children, and gives nullptr when the name is
    // not there. Some tests use that null as the proof that a button was never built.
    template <class T>
    T* child(QWidget* parent, const QString& name) {
        return parent->findChild<T*>(name);
    }

    // Declared before the host, so it is destroyed after it: a widget still under the host never
    // outlives the scope it was built with.
    state::AppScope scope;
    QWidget host;
    // Links in the order they were asked for. Tests read it by position, so an unexpected extra
    // link shows up in its size.
    std::vector<QUrl> opened;
    int logins = 0;
};

}  // namespace

TEST_F(ClientsScreensTest, SearchMatchesNameOrDocumentIgnoringCaseAndAccents) {
    logIn();
    // Stored first, so the other client's id is this one plus one; the table below counts on that.
    const auto juan = client("Juan Pérez", "20411222");
    client("Ana Gómez", "30111222");
    ClientsScreen* screen = openList();
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request
    // "2041" is in Juan's document and not in Ana's 30111222. "  juan" finds nobody because the
    // leading blanks are searched as typed, while an empty text brings everybody back.
    struct Case {
        QString text;
        std::vector<int64_t> ids;
    } cases[] = {{"PÉREZ", {juan.id}}, {"perez", {juan.id}}, {"GOMEZ", {juan.id + 1}}, {"2041", {juan.id}},
                 {"  juan", {}},       {"", {juan.id, juan.id + 1}}};
    for (const Case& c : cases) {
        screen->setSearchText(c.text);
        // The vectors are compared in order, so the empty search also proves that Juan, stored
        // first, comes before Ana: the order is not alphabetical.
        EXPECT_EQ(screen->model()->visibleIds(), c.ids) << c.text.toStdString();
    }
    // Searched again because the table ends with the empty text, which shows both clients; the "no
    // match" label needs a list with no rows.
    screen->setSearchText("  juan");
    EXPECT_TRUE(child<QLabel>(screen, "clientsNoMatch")->isVisible());
}

TEST_F(ClientsScreensTest, WithoutManageTheListOnlyOpensProfiles) {
    // Just the right to manage is denied. The rest of the seller's permissions stay, so the list
    // still opens.
    logIn({"clients.manage"});
    const auto juan = client("Juan Pérez", "20411222");
    ClientsScreen* screen = openList();
    EXPECT_FALSE(child<QToolButton>(screen, "clientsNewClient")->isVisible());
    EXPECT_FALSE(child<QToolButton>(screen, "clientsBulk")->isVisible());
    const QRect card = screen->cardRect(juan.id);
    // A long press does nothing; a tap where managers have the delete button opens the profile.
    QTest::mousePress(screen->list()->viewport(), Qt::LeftButton, {}, card.center());
    test::waitForLongPress(screen);
    QTest::mouseRelease(screen->list()->viewport(), Qt::LeftButton, {}, card.center());
    EXPECT_FALSE(screen->selectionMode());
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {},
                      ClientCardDelegate::deleteRect(card).center());
    // The search starts at the host, so the dialog would be found whether its parent is the list
    // or the window.
    EXPECT_EQ(host.findChild<QDialog*>("clientDeleteDialog"), nullptr);
    EXPECT_NE(host.findChild<ClientProfileScreen*>(), nullptr);
}

TEST_F(ClientsScreensTest, BulkDeletionOfThreeAfterALongPress) {
    logIn();
    const auto a = client("Ana", "1"), b = client("Beto", "2"), c = client("Carla", "3");
    const auto d = client("Dora", "4");
    ClientsScreen* screen = openList();
    QWidget* viewport = screen->list()->viewport();
    // The long press both enters selection mode and selects the pressed card: Ana here, plus the
    // two taps below, makes the three in the title.
    QTest::mousePress(viewport, Qt::LeftButton, {}, screen->cardRect(a.id).center());
    test::waitForLongPress(screen);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, screen->cardRect(a.id).center());
    ASSERT_TRUE(screen->selectionMode());
    // In selection mode a tap adds the card to the selection; outside it the same tap would open
    // the profile.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, screen->cardRect(b.id).center());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, screen->cardRect(c.id).center());
    EXPECT_EQ(child<QLabel>(screen, "clientsTitle")->text(), "3 clientes seleccionados");
    QTest::mouseClick(child<QToolButton>(screen, "clientsDeleteSelected"), Qt::LeftButton);
    auto* dialog = screen->findChild<QDialog*>("clientsBulkDeleteDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("clientsBulkDeleteDialogConfirm")->text(), "Eliminar (3)");
    QTest::mouseClick(dialog->findChild<QPushButton*>("clientsBulkDeleteDialogConfirm"), Qt::LeftButton);
    // Deletion reaches the list through the store, so the count is waited for: four clients less
    // three leaves one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->totalCount() == 1; }, 5000));
    EXPECT_EQ(snackText(screen), "3 clientes eliminados.");
    EXPECT_FALSE(screen->selectionMode());
    EXPECT_EQ(screen->model()->visibleIds(), std::vector<int64_t>{d.id});
}

TEST_F(ClientsScreensTest, FormValidatesTrimmedTextsAndRefusesADuplicateDocument) {
    logIn();
    client("Juan Pérez", "20411222");
    ClientFormDialog* form = openClientForm(scope, &host, std::nullopt);
    EXPECT_EQ(form->titleLabel()->text(), "Nuevo Cliente");
    // Three blanks are not an empty field, so a check that forgot to trim would let them through.
    // The document is already the duplicate one, yet the name error must show.
    QTest::keyClicks(form->nameEdit(), "   ");
    QTest::keyClicks(form->documentEdit(), "20411222");
    EXPECT_FALSE(form->submitClientForm());
    EXPECT_TRUE(child<QLabel>(form, "clientFormNameError")->isVisible());
    EXPECT_EQ(child<QLabel>(form, "clientFormNameError")->text(), "Campo obligatorio");

    // With a good name, the repeated document is the one thing left to refuse. The form stays open
    // with its texts, and the store keeps its single client.
    form->nameEdit()->setText("Otra Persona");
    EXPECT_FALSE(form->submitClientForm());
    EXPECT_EQ(snackText(form), kDuplicateDocumentText);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(data::clients(db()).count(), 1u);

    // The address field: two letters send nothing, a blank after them one request.
    QTest::keyClicks(form->addressField()->edit(), "Av");
    // Two characters are under the length that starts a search. The blank makes three, and the
    // request is counted at once, with no wait in between.
    EXPECT_EQ(form->addressField()->suggester()->requestsSent(), 0);
    QTest::keyClicks(form->addressField()->edit(), " ");
    EXPECT_EQ(form->addressField()->suggester()->requestsSent(), 1);
    // An address of blanks counts as no address, so the map button opens nothing.
    form->addressField()->setText("   ");
    QTest::mouseClick(child<QToolButton>(form, "clientFormMaps"), Qt::LeftButton);
    EXPECT_TRUE(opened.empty());
    // Choosing a suggestion puts its whole text in the field.
    form->addressField()->showSuggestions({"Av. Mitre 100, Avellaneda, Buenos Aires", "Av. Mitre 100, Quilmes"});
    // The suggestions were handed in directly, so no server is needed here. Choosing by position
    // fills the field and hides the list.
    form->addressField()->chooseSuggestion(0);
    EXPECT_EQ(form->addressField()->text(), "Av. Mitre 100, Avellaneda, Buenos Aires");
    EXPECT_FALSE(form->addressField()->suggestionList()->isVisible());
    form->addressField()->setText("Av. Mitre 100");
    QTest::mouseClick(child<QToolButton>(form, "clientFormMaps"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    // Blanks travel as %20. The comparison uses the encoded form, since other ways of printing a
    // QUrl may show them decoded.
    EXPECT_EQ(opened[0].toEncoded(), "https://www.google.com/maps/search/?api=1&query=Av.%20Mitre%20100");

    // The blanks around the number are trimmed on saving, as the stored value below shows.
    form->documentEdit()->setText(" 27333444 ");
    // A saved form closes and deletes itself, so the plain pointer must not be used after the
    // submit. The guarded pointer turns null once the event loop has run the deletion, which is
    // what the short wait is for.
    QPointer<ClientFormDialog> guard(form);
    EXPECT_TRUE(form->submitClientForm());
    QTest::qWait(1);
    EXPECT_TRUE(guard.isNull());
    const auto all = data::clients(db()).query().findAll();
    ASSERT_EQ(all.size(), 2u);
    // Position 1 is the client just added, after the one stored at the start.
    EXPECT_EQ(all[1].documentNumber, "27333444");
    EXPECT_EQ(all[1].address, "Av. Mitre 100");
    // Neither drop-down was touched: these are the values a new client gets by default.
    EXPECT_EQ(all[1].accountType, "Consumidor Final");
    EXPECT_EQ(all[1].defaultInvoiceType, "Ticket");
}

TEST_F(ClientsScreensTest, TheDocumentTakesOtherDigitsAsAsciiAndWarnsOfAWrongCheckDigitWithoutStoppingTheSave) {
    logIn();
    ClientFormDialog* form = openClientForm(scope, &host, std::nullopt);
    // The label exists from the start and is merely hidden, so the same pointer serves for the
    // whole test.
    QLabel* warning = child<QLabel>(form, "clientFormDocumentWarning");
    EXPECT_FALSE(warning->isVisible());
    form->nameEdit()->setText("Juan Pérez");
    // A CUIT pasted in full-width digits is kept in the digits the agency reads.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("２０-１２３４５６７８-６"));
    form->documentEdit()->setFocus();
    QTest::keySequence(form->documentEdit(), QKeySequence::Paste);
    // The check digit is right: 2, 0, 1 to 8 times 5, 4, 3, 2, 7, 6, 5, 4, 3, 2 add up to 148; 148
    // modulo 11 is 5, and 11 less 5 is 6. So no warning shows.
    EXPECT_EQ(form->documentEdit()->text(), "20-12345678-6");
    EXPECT_FALSE(warning->isVisible());
    // The last digit does not check the others: said under the field, as typed.
    form->documentEdit()->backspace();
    // The same number ending in 0 in place of 6 fails the sum, and the warning follows the typing
    // without waiting for a save.
    QTest::keyClicks(form->documentEdit(), "0");
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), "El CUIT no es válido: revisá el dígito verificador");
    // A DNI has no check digit.
    form->documentEdit()->setText("28.765.432");
    EXPECT_FALSE(warning->isVisible());
    form->documentEdit()->setText("20-12345678-0");
    // The wrong digit is a warning, not an error: the save succeeds and the number is stored with
    // its hyphens, just as typed.
    ASSERT_TRUE(form->submitClientForm());
    const auto all = data::clients(db()).query().findAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].documentNumber, "20-12345678-0");

    // A stored client opens as stored, its document unchanged, with the warning.
    data::Client stored = client("Ana", QString::fromUtf8("٢٠١٢٣٤٥٦٧٨٠"));
    ClientFormDialog* edit = openClientForm(scope, &host, stored);
    EXPECT_EQ(edit->documentEdit()->text(), QString::fromUtf8("٢٠١٢٣٤٥٦٧٨٠"));
    EXPECT_TRUE(child<QLabel>(edit, "clientFormDocumentWarning")->isVisible());
}

TEST_F(ClientsScreensTest, EditingKeepsBalanceSyncIdAndId) {
    logIn();
    data::Client juan = client("Juan Pérez", "20411222", 350);
    juan.phone = "11 4444";
    ClientFormDialog* form = openClientForm(scope, &host, juan);
    EXPECT_EQ(form->titleLabel()->text(), "Editar Cliente");
    form->phoneEdit()->clear();
    form->nameEdit()->setText("Juan A. Pérez");
    ASSERT_TRUE(form->submitClientForm());
    // Reading by the old id and counting one row together prove that the save replaced the client
    // and did not add another.
    const data::Client back = *data::clients(db()).get(juan.id);
    EXPECT_EQ(back.name, "Juan A. Pérez");
    EXPECT_EQ(back.balance, 350);
    EXPECT_EQ(back.syncId, juan.syncId);
    EXPECT_EQ(back.phone, "");
    EXPECT_EQ(data::clients(db()).count(), 1u);
}

TEST_F(ClientsScreensTest, TheSaleScreensButtonOpensTheNewClientFormAndRefocusesTheSearch) {
    logIn();
    // Puts the clients module, number 4, into a registry shared by the whole process, and gives
    // the sale screen its way to the form. The last line clears the registry so the next test
    // starts without it.
    install();
    ASSERT_NE(app::ui::ModuleRegistry::instance().find(4), nullptr);
    EXPECT_EQ(app::ui::ModuleRegistry::instance().find(4)->title, "Clientes");
    EXPECT_EQ(app::ui::ModuleRegistry::instance().find(4)->viewPermission, "clients.view");
    auto* pos = new pos::ui::PosScreen(scope, &host);
    pos->resize(host.size());
    pos->show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus check below needs the host activated.
    host.activateWindow();
    QTest::mouseClick(pos->findChild<QToolButton*>("posNewClient"), Qt::LeftButton);
    auto* form = host.findChild<ClientFormDialog*>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->titleLabel()->text(), "Nuevo Cliente");
    form->nameEdit()->setText("Marta");
    form->documentEdit()->setText("27999888");
    ASSERT_TRUE(form->submitClientForm());
    // Back on the sale, the product search takes the keys: the next scan is a product.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == pos->findChild<QLineEdit*>("posSearch"); }, 2000));
    // The new client is in the list the sale screen offers, but not chosen.
    EXPECT_FALSE(pos->selectedClient().has_value());
    // The provider must learn of the new client from the store by itself; nothing here asks it to
    // reload.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scope.get<clients::ClientsProviders>().clients.value().hasData() &&
                     scope.get<clients::ClientsProviders>().clients.value().data->size() == 1; }, 5000));
    app::ui::ModuleRegistry::instance().clear();
}

TEST_F(ClientsScreensTest, ACuitTheAgencyWouldRefuseStopsTheSaleAndOpensTheClientToFixIt) {
    logIn();
    install();
    app::BusinessProfileRepository profiles(data::database(), system::SecretBox::instance());
    data::BusinessProfile business = profiles.businessProfileOrDefault();
    // Billing is on, and the business and the client share the same VAT condition, which is what
    // the A invoice chosen below calls for.
    business.enableArcaBilling = true;
    business.vatCondition = "Responsable Inscripto";
    profiles.saveBusinessProfile(business);
    // The profile was saved through a repository made here, so the provider is told to drop what
    // it had and read the new one.
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    scope.get<cash::CashProviders>().currentCashRegister.service()->openShift("Ana", 1000);
    data::Product mate;
    mate.name = "Mate";
    mate.price = 1210;
    mate.stock = 5;
    mate.companyId = "VERAVER_I";
    mate.syncId = newId();
    db().write([&] { data::products(db()).put(mate); });
    // The check digit is wrong: this number should end in 6. It is accepted in the store because
    // the document is judged when the sale is charged.
    data::Client juan = client("Juan Pérez", "20-12345678-0");
    juan.accountType = "Responsable Inscripto";
    // client() had already stored the row, so the changed account type needs a second put; with
    // the id set, it goes over the same row.
    db().write([&] { data::clients(db()).put(juan); });

    auto* pos = new pos::ui::PosScreen(scope, &host);
    pos->resize(host.size());
    pos->show();
    pos->selectClient(juan);
    // Adds one unit straight to the shared cart. The scan at the end of the test must raise this
    // line to two.
    scope.get<sales::CartProvider>().addCartLine(mate, 1);
    QTest::mouseClick(pos->findChild<QPushButton*>("posCharge"), Qt::LeftButton);
    pos::ui::PaymentDialog* payment = nullptr;
    // The dialog appears later, from the event loop, so the lambda looks again on each turn and
    // leaves what it finds in the outer pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (payment = host.findChild<pos::ui::PaymentDialog*>()) != nullptr; }, 5000));
    auto* receipt = payment->findChild<QComboBox*>("payReceiptType");
    // setCurrentText() on a box that is not editable silently ignores a text it does not have.
    // Checking first makes a missing "Factura A" fail here and not further on.
    ASSERT_TRUE(receipt->findText("Factura A") >= 0);
    receipt->setCurrentText("Factura A");
    QTest::mouseClick(payment->findChild<QPushButton*>("payConfirm"), Qt::LeftButton);

    QDialog* error = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (error = payment->findChild<QDialog*>("checkoutError")) && error->isVisible(); }, 5000));
    EXPECT_EQ(child<QLabel>(error, "checkoutErrorText")->text(),
              "El CUIT del cliente Juan Pérez no es válido: revisá el dígito verificador");
    // The refusal comes before anything is written: no sale is left behind to undo.
    EXPECT_EQ(data::sales(db()).count(), 0u);
    QTest::mouseClick(child<QPushButton>(error, "checkoutOpenClient"), Qt::LeftButton);

    // The client's own form, over the sale; fixed there, the sale takes it.
    ClientFormDialog* form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (form = host.findChild<ClientFormDialog*>()) && form->isVisible(); }, 5000));
    EXPECT_EQ(form->titleLabel()->text(), "Editar Cliente");
    EXPECT_EQ(form->documentEdit()->text(), "20-12345678-0");
    EXPECT_TRUE(child<QLabel>(form, "clientFormDocumentWarning")->isVisible());
    // 6 is the digit that fits the other ten.
    form->documentEdit()->setText("20-12345678-6");
    ASSERT_TRUE(form->submitClientForm());
    // The sale holds its own copy of the client, so it must take the corrected document after the
    // save, without the client being chosen again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pos->selectedClient() && pos->selectedClient()->documentNumber == "20-12345678-6"; }, 5000));

    // Back on the sale, the next scan lands in the cart: the search has the focus.
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == pos->findChild<QLineEdit*>("posSearch"); }, 2000));
    mate.barcode = "MAT-1";
    db().write([&] { data::products(db()).put(mate); });
    // The sale screen finds codes in its own index, which follows the store a little later. A scan
    // sent before the code is there would find no product.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pos->index().scan("MAT-1").has_value(); }, 5000));
    ASSERT_TRUE(test::scanIntoFocus("MAT-1"));
    // The same product joins its line: one line with quantity 2, not two lines. It also shows that
    // the cart outlived the refused payment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.get<sales::CartProvider>().lines().size() == 1 &&
                                             scope.get<sales::CartProvider>().lines()[0].quantity == 2; }, 3000));
    app::ui::ModuleRegistry::instance().clear();
}

TEST_F(ClientsScreensTest, SettledAccountShowsNoPayButtonInEitherLayout) {
    logIn();
    const auto ana = client("Ana", "1", 0);
    ClientProfileScreen* wide = openProfile(ana);
    EXPECT_TRUE(wide->isWide());
    EXPECT_EQ(child<QLabel>(wide, "clientAccountCaption")->text(), "Al día");
    // Null means the button was not built at all, which is stronger than hidden.
    EXPECT_EQ(child<QPushButton>(wide, "clientPay"), nullptr);
    wide->close();
    // 640 wide falls into the compact layout, where the caption has its own wording for the same
    // state.
    ClientProfileScreen* compact = openProfile(ana, {640, 700});
    EXPECT_FALSE(compact->isWide());
    EXPECT_EQ(child<QLabel>(compact, "clientAccountCaption")->text(), "Cuenta al día");
    compact->close();

    // What adding doubles left in earlier versions is no debt: settled too.
    const auto residue = client("Beto", "2", 8.3e-17);
    // Back at the default size, so the wide caption is expected. A remainder of 8.3e-17 is far
    // below a cent and must read as zero in both the caption and the button.
    ClientProfileScreen* paid = openProfile(residue);
    EXPECT_EQ(child<QLabel>(paid, "clientAccountCaption")->text(), "Al día");
    EXPECT_EQ(child<QPushButton>(paid, "clientPay"), nullptr);
}

TEST_F(ClientsScreensTest, APaymentTypedTheArgentineWayLowersTheDebtAndNeverExceedsIt) {
    logIn();
    const auto juan = client("Juan", "1", 10400.5);
    ClientProfileScreen* page = openProfile(juan);
    QTest::mouseClick(child<QPushButton>(page, "clientPay"), Qt::LeftButton);
    auto* dialog = page->findChild<QDialog*>("accountPaymentDialog");
    ASSERT_NE(dialog, nullptr);
    auto* confirm = dialog->findChild<QPushButton*>("accountPaymentConfirm");
    auto* amount = dialog->findChild<QLineEdit*>("accountPaymentAmount");
    // The first three are refused as amounts: a word, an infinity and an exponent. "99.999" is a
    // good amount, as the dot groups thousands: it reads as 99999 and is refused for being above
    // the debt of 10400.50.
    const std::pair<const char*, QString> refused[] = {
        {"abc", invalidAmountMessage("Monto a pagar")},
        {"inf", invalidAmountMessage("Monto a pagar")},
        {"1e308", invalidAmountMessage("Monto a pagar")},
        {"99.999", "El pago supera la deuda de $10400.50"},
    };
    for (const auto& [typed, message] : refused) {
        amount->setText(typed);
        QTest::mouseClick(confirm, Qt::LeftButton);
        // A refusal leaves the dialog open, which is why the loop can go on with the same field
        // and button.
        EXPECT_TRUE(dialog->isVisible()) << typed;
        EXPECT_EQ(snackText(page), message) << typed;
    }
    EXPECT_TRUE(data::paymentRecords(db()).query().findAll().empty());
    // Dot for thousands and comma for decimals: 1500.50. The debt goes from 10400.50 to 8900.00.
    amount->setText("1.500,50");
    const QPointer<QDialog> first(dialog);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(child<QLabel>(page, "clientAccountBalance")->text(), "$8900.00");
    EXPECT_EQ(data::clients(db()).get(juan.id)->balance, 8900);
    const auto payments = data::paymentRecords(db()).query().findAll();
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].amount, 1500.5);
    EXPECT_EQ(snackText(page), "Pago registrado correctamente");

    // The first dialog may be hidden or already deleted, and either will do. Without the wait, the
    // search below could take it for the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() || !first->isVisible(); }, 30'000));
    QTest::mouseClick(child<QPushButton>(page, "clientPay"), Qt::LeftButton);
    QDialog* second = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Goes over all dialogs of that name and keeps a visible one, since a closed dialog may
        // still be a child of the page.
        for (auto* d : page->findChildren<QDialog*>("accountPaymentDialog"))
            if (d->isVisible()) second = d;
        return second != nullptr;
    }, 3000));
    // Read as 8900, exactly what is owed: paying the whole debt is allowed, and the balance ends
    // at 0. Taken as 8.9 it would leave 8891.10.
    second->findChild<QLineEdit*>("accountPaymentAmount")->setText("8.900");
    QTest::mouseClick(second->findChild<QPushButton*>("accountPaymentConfirm"), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(data::clients(db()).get(juan.id)->balance, 0);
    EXPECT_EQ(data::paymentRecords(db()).query().findAll().back().amount, 8900);
}

TEST_F(ClientsScreensTest, SaleTitlesCountsAndSearch) {
    logIn();
    const auto juan = client("Juan", "1");
    // No letter and a negative total: the title below calls it NC-X and falls back on the row's id
    // for a number.
    const data::Sale note = sale(juan, -200, std::nullopt);
    data::Sale invoice = sale(juan, 500, QString("B"), true, "Mate imperial");
    invoice.pointOfSale = 3;
    invoice.invoiceNumber = 125;
    invoice.cae = "74123456789012";
    // sale() had stored the row before it had a number, so it is put again for the profile to see
    // it.
    db().write([&] { data::sales(db()).put(invoice); });
    sale(juan, 300, QString("X"));

    // Point of sale 3 is padded to four digits and number 125 to eight, giving 0003-00000125.
    struct Title {
        data::Sale sale;
        QString title;
    } titles[] = {{note, "NOTA DE CRÉDITO NC-X #" + QString::number(note.id)},
                  {invoice, "FACTURA B Nº 0003-00000125"}};
    for (const auto& t : titles) EXPECT_EQ(saleTitle(t.sale), t.title);

    ClientProfileScreen* page = openProfile(juan);
    // Three sales in all. The note counts as a credit note, the B invoice and the X ticket as
    // sales, and the B invoice once more as fiscal, so the chips overlap.
    EXPECT_EQ(child<QPushButton>(page, "clientChip_Notas de Crédito")->text(), "Notas de Crédito (1)");
    EXPECT_EQ(child<QPushButton>(page, "clientChip_Facturas")->text(), "Facturas / Ventas (2)");
    EXPECT_EQ(child<QPushButton>(page, "clientChip_Fiscales")->text(), "Fiscales AFIP (1)");
    // A credit note cannot be annulled in its turn; the menu at the end of the test leaves the
    // action out by the same rule.
    EXPECT_FALSE(page->offersAnnulment(note));
    EXPECT_TRUE(page->offersAnnulment(invoice));
    // The search looks at stored values, not at the title: 125 matches the number, while its
    // padded form and the padded point of sale match nothing. "MATE" finds an item in any case,
    // and "cuenta" finds the payment method of all three.
    struct Search {
        QString text;
        int rows;
    } searches[] = {{"125", 1}, {"00000125", 0}, {"MATE", 1}, {"0003", 0}, {"cuenta", 3}};
    for (const auto& s : searches) {
        page->setSaleSearch(s.text);
        EXPECT_EQ(page->saleModel()->rowCount(), s.rows) << s.text.toStdString();
    }
    // The search is emptied first, so that the filter alone decides the row that remains.
    page->setSaleSearch("");
    page->setSaleFilter("Notas de Crédito");
    ASSERT_EQ(page->saleModel()->rowCount(), 1);
    EXPECT_EQ(page->saleModel()->saleAt(0).id, note.id);
    auto* menu = page->saleMenu(note);
    EXPECT_EQ(menu->findChild<QAction*>("anular"), nullptr);
    // The menu was made for this call and never shown, so the test disposes of it.
    delete menu;
}

TEST_F(ClientsScreensTest, LinksUsePercent20AndNoNumberWithoutPhone) {
    logIn();
    // client() sets no phone, which is what leaves the chat link below without a number.
    data::Client ana = client("Ana María", "1");
    ana.address = "Calle 7 N° 100";
    db().write([&] { data::clients(db()).put(ana); });
    data::PaymentRecord payment;
    payment.clientId = ana.id;
    payment.amount = 1500.5;
    payment.date = Instant::fromLocal(2025, 3, 10, 9, 5);
    payment.syncId = newId();
    db().write([&] { data::paymentRecords(db()).put(payment); });
    ClientProfileScreen* page = openProfile(ana);
    QTest::mouseClick(child<QToolButton>(page, "clientMaps"), Qt::LeftButton);
    page->sendPaymentReceiptOnWhatsApp(payment);
    // Two links in the order of the calls: the map first, the receipt second.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toEncoded(), "https://www.google.com/maps/search/?api=1&query=Calle%207%20N%C2%B0%20100");
    const QByteArray wa = opened[1].toEncoded();
    // With no phone the query follows the slash directly, and the contact is picked in WhatsApp.
    // %2A is the asterisk that makes the name bold there, and %C3%AD is the í in UTF-8.
    EXPECT_TRUE(wa.startsWith("https://wa.me/?text=Hola%20%2AAna%20Mar%C3%ADa%2A")) << wa.toStdString();
    // A plus sign for a blank belongs to form encoding and could be shown as a plus, so blanks
    // have to be %20.
    EXPECT_FALSE(wa.contains('+'));
    EXPECT_TRUE(wa.contains("1500.50"));
    // 10/03/2025 09:05 once encoded: day first, with the slashes, the blank and the colon escaped
    // and the hour padded to two digits.
    EXPECT_TRUE(wa.contains("10%2F03%2F2025%2009%3A05"));
}

TEST_F(ClientsScreensTest, AnnullingFromTheProfileSettlesTheDebtWithANewNcx) {
    logIn();
    // The debt is smaller than the ticket below, 1000 against 1200, as if part had been paid, so
    // the annulment has to stop at zero.
    const auto juan = client("Juan", "1", 1000);
    data::Sale ticket = sale(juan, 1200, QString("X"));
    ticket.counterNumber = 2;
    // Register 2 and sequence 5 become "Caja 2 · N° 000005" in the question, the sequence padded
    // to six digits.
    ticket.counterSequence = 5;
    db().write([&] { data::sales(db()).put(ticket); });
    ClientProfileScreen* page = openProfile(juan);
    // From the card's menu, as the user annuls it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->saleModel()->rowCount() == 1; }, 5000));
    QListView* list = page->saleList();
    // The card and its buttons are painted by the delegate and are not widgets, so the click goes
    // to the viewport at a spot worked out from the card's rectangle. The row must be there first,
    // or the rectangle would be empty.
    const QRect card = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      SaleCardDelegate::actionRect(card, SaleCardDelegate::menu).center());
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = page->findChild<QMenu*>("clientSaleMenu")) && menu->isVisible(); }));
    ASSERT_NE(menu->findChild<QAction*>("anular"), nullptr);
    // trigger() runs the action without closing the menu as a click would, so the menu is closed
    // by hand.
    menu->findChild<QAction*>("anular")->trigger();
    menu->close();
    QDialog* ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = page->findChild<QDialog*>("annulInternalDialog")) && ask->isVisible(); }));
    EXPECT_EQ(ask->findChild<QLabel*>("annulInternalDialogText")->text(),
              "¿Estás seguro de anular el ticket Caja 2 · N° 000005 por $1200.00?");
    QTest::mouseClick(ask->findChild<QPushButton*>("annulConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(page) == "Venta anulada correctamente."; }, 5000));
    // 1000 less 1200 would be -200, but the balance stops at 0 and the client is left with no
    // credit.
    EXPECT_EQ(data::clients(db()).get(juan.id)->balance, 0);
    // The page follows the stored client through the write's change note.
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(page, "clientAccountBalance")->text() == "$0.00"; }, 5000))
        << child<QLabel>(page, "clientAccountBalance")->text().toStdString();
    // The ticket is kept and marked as returned, and a credit note is added beside it: two rows.
    ASSERT_EQ(data::sales(db()).count(), 2u);
    EXPECT_TRUE(data::sales(db()).get(ticket.id)->isReturned);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->saleModel()->totalCount() == 2; }, 5000));
    // Read again from the store, because the local ticket is the copy from before the annulment
    // and still says it was not returned.
    EXPECT_FALSE(page->offersAnnulment(*data::sales(db()).get(ticket.id)));
    page->setSaleFilter("Notas de Crédito");
    ASSERT_EQ(page->saleModel()->rowCount(), 1);
    // The note is for the whole ticket, 1200, and not for the 1000 that the account could take.
    EXPECT_EQ(page->saleModel()->saleAt(0).total, -1200);
}

TEST_F(ClientsScreensTest, AnAnnulmentShowsTheVoucherItGivesBack) {
    logIn();
    // The sale left on the account what its voucher did not pay.
    const auto juan = client("Juan", "1", 1050);
    // 4000 less the 2950 covered by the voucher is the 1050 owed above.
    data::Sale ticket = sale(juan, 4000, QString("X"));
    ticket.appliedVoucherCodes = QStringList{"VCH-00000001"};
    ticket.appliedVouchersAmount = 2950;
    db().write([&] { data::sales(db()).put(ticket); });
    ClientProfileScreen* page = openProfile(juan);
    page->annul(ticket);
    auto* ask = page->findChild<QDialog*>("annulInternalDialog");
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->findChild<QPushButton*>("annulConfirm"), Qt::LeftButton);
    QDialog* shown = nullptr;
    // The dialog comes after the annulment is written, so its code can be looked up in the store
    // straight away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = page->findChild<QDialog*>("annulVoucherDialog")); }, 5000));
    const QString code = shown->findChild<QLabel*>("annulVoucherCode")->text();
    const auto voucher = data::voucherWithCode(data::vouchers(db()).query(), code).findFirst();
    ASSERT_TRUE(voucher);
    // The voucher used in the sale is not revived: a new one is issued, with its own code, for the
    // 2950 it had paid.
    EXPECT_NE(code, "VCH-00000001");
    EXPECT_EQ(voucher->remainingAmount, 2950);
    EXPECT_EQ(shown->findChild<QLabel*>("annulVoucherAmount")->text(), "Monto: $2950.00");
    EXPECT_NE(shown->findChild<QPushButton*>("annulVoucherPrint"), nullptr);
    QTest::mouseClick(shown->findChild<QPushButton*>("annulVoucherClose"), Qt::LeftButton);
    // The 1050 comes off the account and the 2950 goes back as a voucher, so the 4000 are given
    // back once.
    EXPECT_EQ(data::clients(db()).get(juan.id)->balance, 0);
}

TEST_F(ClientsScreensTest, AnnulmentNeedsTheVoidPermission) {
    logIn({"pos.void"});
    const auto juan = client("Juan", "1", 1000);
    const data::Sale ticket = sale(juan, 1200, QString("X"));
    data::Sale invoice = sale(juan, 500, QString("B"), true);
    ClientProfileScreen* page = openProfile(juan);
    EXPECT_FALSE(page->offersAnnulment(ticket));
    // Called directly, past the hidden action, to show that annul() checks the permission itself
    // and answers with the permission dialog.
    page->annul(ticket);
    auto* denied = page->findChild<QDialog*>("bkPermissionDialog");
    ASSERT_NE(denied, nullptr);
    EXPECT_EQ(denied->findChild<QLabel*>("bkPermissionTitle")->text(), "Permiso requerido");
    // Still the two sales stored above, so no credit note was written.
    EXPECT_EQ(data::sales(db()).count(), 2u);
    denied->close();

    // With refunds but no fiscal credit notes: only the internal annulment.
    logIn({"billing.creditNote"});
    // The open page goes by the new login: voiding is allowed again, so a fiscal sale now gets the
    // dialog that offers both kinds of annulment.
    page->annul(invoice);
    auto* ask = page->findChild<QDialog*>("annulFiscalDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_FALSE(ask->findChild<QPushButton*>("annulFiscal")->isEnabled());
    EXPECT_TRUE(ask->findChild<QPushButton*>("annulInternal")->isEnabled());
    // Leaves by refusing, so nothing is annulled.
    ask->reject();
}

// ------------------------------------------------------------------ roads from the buttons

// A client is created from the list's "+", opened with a tap on its card,
// edited from the profile's pencil and deleted from the card's bin: each
// window is the one the button shows, and what it confirms the store keeps.
TEST_F(ClientsScreensTest, NewFromThePlusButtonEditedFromTheProfileDeletedFromTheCard) {
    logIn();
    // Opened on an empty store, so the row that turns up later can only come from the form.
    ClientsScreen* screen = openList();
    QTest::mouseClick(child<QToolButton>(screen, "clientsNewClient"), Qt::LeftButton);
    ClientFormDialog* form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (form = host.findChild<ClientFormDialog*>()) && form->isVisible(); }));
    EXPECT_EQ(form->titleLabel()->text(), "Nuevo Cliente");
    form->nameEdit()->setText("Lucía Gómez");
    QTest::keyClicks(form->documentEdit(), "27333444");
    QPointer<ClientFormDialog> guard(form);
    QTest::mouseClick(child<QPushButton>(form, "clientFormSave"), Qt::LeftButton);
    // The first form must be gone before the second is looked for, as findChild() on the host
    // would otherwise return the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
    ASSERT_EQ(data::clients(db()).count(), 1u);
    const data::Client lucia = data::clients(db()).query().findAll().front();
    EXPECT_EQ(lucia.name, "Lucía Gómez");
    EXPECT_EQ(lucia.documentNumber, "27333444");

    // The list follows the store; a tap on the card opens the profile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->totalCount() == 1; }, 5000));
    // Near the card's top left corner, so that the tap lands on the card's body and opens the
    // profile.
    const QPoint card = screen->cardRect(lucia.id).topLeft() + QPoint(40, 20);
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, card);
    ClientProfileScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = host.findChild<ClientProfileScreen*>()) && page->isVisible(); }));
    QTest::mouseClick(child<QToolButton>(page, "clientProfileEdit"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (form = host.findChild<ClientFormDialog*>()) && form->isVisible(); }));
    EXPECT_EQ(form->titleLabel()->text(), "Editar Cliente");
    EXPECT_EQ(form->nameEdit()->text(), "Lucía Gómez");
    QTest::keyClicks(form->phoneEdit(), "11 5555-0000");
    // The guard is pointed at the second form; it was null since the first one was deleted.
    guard = form;
    QTest::mouseClick(child<QPushButton>(form, "clientFormSave"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
    const data::Client back = *data::clients(db()).get(lucia.id);
    EXPECT_EQ(back.phone, "11 5555-0000");
    // Only the phone was typed, so the document must come back from the save as it was.
    EXPECT_EQ(back.documentNumber, "27333444");
    EXPECT_EQ(data::clients(db()).count(), 1u);

    // Back on the list, the card's bin asks and "Eliminar" takes the client away.
    QPointer<ClientProfileScreen> profile(page);
    // The back button is named after its page, the page's object name followed by "Back", so the
    // name is built from the object at hand.
    QTest::mouseClick(page->findChild<QAbstractButton*>(page->objectName() + "Back"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile.isNull() || !profile->isVisible(); }));
    // The card has a valid rectangle once the list has laid it out again after the edit; the bin's
    // place is worked out from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cardRect(lucia.id).isValid(); }, 5000));
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {},
                      ClientCardDelegate::deleteRect(screen->cardRect(lucia.id)).center());
    QDialog* ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = host.findChild<QDialog*>("clientDeleteDialog")) && ask->isVisible(); }));
    QTest::mouseClick(ask->findChild<QPushButton*>("clientDeleteDialogConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->totalCount() == 0; }, 5000));
    // The row stays in the store marked as deleted, while the list leaves it out.
    EXPECT_TRUE(data::clients(db()).get(lucia.id)->isDeleted);
}

// The form by keyboard alone, typed where the focus is: Enter moves on from
// field to field and saves in the last one, Ctrl+S saves from anywhere.
TEST_F(ClientsScreensTest, TheFormSavesByCtrlSAndByEnterInItsLastField) {
    logIn();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ClientFormDialog* form = openClientForm(scope, &host, std::nullopt);
    // A new form opens with the focus in the name, so typing can start at once. The helper sends
    // its keys to whatever has the focus, hence the checks along the way.
    ASSERT_EQ(QApplication::focusWidget(), form->nameEdit());
    // The second argument says whether Enter follows the text: here it does, and the focus moves
    // to the document.
    ASSERT_TRUE(test::typeByHand("Juan Pérez", true));
    ASSERT_EQ(QApplication::focusWidget(), form->documentEdit());
    ASSERT_TRUE(test::typeByHand("20411222", false));
    QPointer<ClientFormDialog> guard(form);
    // Sent from the document field, well before the last one, to show that the shortcut does not
    // depend on where the focus is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    ASSERT_EQ(data::clients(db()).count(), 1u);
    EXPECT_EQ(data::clients(db()).query().findFirst()->name, "Juan Pérez");

    form = openClientForm(scope, &host, std::nullopt);
    guard = form;
    ASSERT_TRUE(test::typeByHand("Ana López", true));
    // This Enter leaves the document for the first drop-down; the loop below then steps to the
    // second and on to the phone.
    ASSERT_TRUE(test::typeByHand("27333444", true));
    // Through both drop-downs, the phone, the e-mail and the address (the map
    // button between is for the mouse) to the zone.
    for (QWidget* next : std::initializer_list<QWidget*>{form->voucherTypeBox(), form->phoneEdit()})
        ASSERT_TRUE(test::typeByHand("", true) && QApplication::focusWidget() == next);
    // From the phone Enter goes to the e-mail, which is left empty, then to the address, also
    // empty, and on to the zone. An empty optional field does not hold the focus back.
    ASSERT_TRUE(test::typeByHand("11 4444-5555", true));
    ASSERT_TRUE(test::typeByHand("", true) && QApplication::focusWidget() == form->addressField()->edit());
    ASSERT_TRUE(test::typeByHand("", true));
    ASSERT_EQ(QApplication::focusWidget(), form->zoneEdit());
    // After all those Enters the form is still open: none of them saved before the last field.
    EXPECT_TRUE(guard);
    ASSERT_TRUE(test::typeByHand("Centro", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    const auto all = data::clients(db()).query().findAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].name, "Ana López");
    EXPECT_EQ(all[1].documentNumber, "27333444");
    EXPECT_EQ(all[1].phone, "11 4444-5555");
    EXPECT_EQ(all[1].zone, "Centro");
}

// Escape or the back arrow on a form with typing asks before throwing it
// away; "No" keeps it, "Descartar" closes with nothing stored; an untouched
// form closes at once.
TEST_F(ClientsScreensTest, LeavingAChangedFormAsksAndNoKeepsTheTyping) {
    logIn();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ClientFormDialog* form = openClientForm(scope, &host, std::nullopt);
    QPointer<ClientFormDialog> guard(form);
    ASSERT_TRUE(test::typeByHand("Juan Pérez", false));
    // Waits up to two seconds for the question to be on screen and returns it, or nullptr if it
    // never shows, so the caller's assertion reports the failure.
    const auto question = [&] {
        QDialog* d = nullptr;
        return QTest::qWaitFor([&] { return (d = form->discardQuestion()) && d->isVisible(); }, 2000) ? d : nullptr;
    };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QDialog* ask = question();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>("pageDiscardDialogTitle")->text(), "¿Descartar los cambios?");
    QTest::mouseClick(ask->findChild<QPushButton*>("pageDiscardNo"), Qt::LeftButton);
    // The question has to be gone before going on, or the second call to question() could find the
    // old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->discardQuestion(); }, 2000));
    ASSERT_TRUE(guard && form->isVisible());
    EXPECT_EQ(form->nameEdit()->text(), "Juan Pérez");
    // The typing goes on where it stood (the window system gives the window
    // its activation back once the question is gone).
    EXPECT_EQ(form->window()->focusWidget(), form->nameEdit());
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_TRUE(test::typeByHand(" Gómez", false));
    // The new letters land after the old ones, so the caret was kept too and the text was not
    // selected and replaced.
    EXPECT_EQ(form->nameEdit()->text(), "Juan Pérez Gómez");

    // The arrow takes the same path as Escape, since the form still holds unsaved typing.
    QTest::mouseClick(child<QToolButton>(form, "clientFormBack"), Qt::LeftButton);
    ask = question();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->findChild<QPushButton*>("pageDiscardConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    EXPECT_EQ(data::clients(db()).count(), 0u);

    // A stored client opened and left as it was closes without a question.
    form = openClientForm(scope, &host, client("Ana", "27333444"));
    guard = form;
    // Filling the fields from the stored client does not count as a change, so Escape closes the
    // form with no question in between.
    QTest::keyClick(form->nameEdit(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
}
