// The fiscal credit note from the client profile against the fake tax
// agency: the choice dialog, the new "NC-B" beside the untouched invoice,
// and a rejection shown in the "Error" dialog with nothing changed.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/snack_bar.h"
#include "clients/address_search.h"
#include "clients/clients_repository.h"
#include "clients/ui/client_profile.h"
#include "data/database_service.h"
#include "data/records.h"
#include "invoicing/arca_fixture.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "sales/service/sales_service.h"
#include "platform/system/secret_box.h"
#include "app/business_profile_repository.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::clients::ui;

namespace {

// Drives the client profile with simulated clicks and checks both the agency's vouchers and the
// stored sales. SetUp points the business at the fake agency, logs in a user allowed to issue
// credit notes and stores a client. A test then calls invoice() for an authorised sale, open() to
// show the profile and wait for its sales, and chooseCreditNote() to go through menu and dialog.
// The outcome arrives asynchronously, so each test waits for a snack or dialog before looking at
// the data.
class ProfileCreditNoteTest : public test::ArcaTest {
protected:
    void SetUp() override {
        ArcaTest::SetUp();
        // These defaults outlive the test, which is why TearDown puts plain ones back.
        invoicing::ArcaOptions::setDefaults(options());
        auto& repo = scope.get<app::BusinessProfileProviders>().repository();
        business = repo.businessProfileOrDefault();
        business.taxId = profile.taxId;
        business.certificatePath = profile.certificatePath;
        business.privateKeyPath = profile.privateKeyPath;
        business.pointOfSale = profile.pointOfSale;
        business.isProduction = false;
        business.enableArcaBilling = true;
        business.vatCondition = profile.vatCondition;
        // Stored as the shop set it up, before anyone logs in.
        app::BusinessProfileRepository(data::database(), system::SecretBox::instance()).saveBusinessProfile(business);

        data::User user;
        user.name = "Ana";
        user.email = "ana@kiosco.com";
        user.pinCode = "x";
        user.role = "VENDEDOR";
        user.companyId = "VERAVER_I";
        // The right is granted to this user as an extra on top of the role.
        user.permissionExtras = QStringList{"billing.creditNote"};
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // Waits for the permissions to load, so the profile opens with the credit note right
        // already in place.
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());

        juan.name = "Juan Pérez";
        juan.documentNumber = "20-41122233-1";
        juan.accountType = "Consumidor Final";
        juan.defaultInvoiceType = "Factura B";
        juan.syncId = newId();
        db().write([&] { data::clients(db()).put(juan); });
        host.resize(1100, 760);
        // The clicks need real geometry, and a child widget only reports itself visible while its
        // parent is shown.
        host.show();
    }
    void TearDown() override {
        // Deletes only the direct children, since each takes its own descendants along; a full
        // search would list widgets already destroyed. Screens go before the base fixture is torn
        // down, and the short wait lets pending events run.
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        QTest::qWait(1);
        invoicing::ArcaOptions::setDefaults(invoicing::ArcaOptions());
        ArcaTest::TearDown();
    }

    data::Sale invoice() {
        data::Product p;
        p.name = "Mate";
        p.barcode = newId();
        p.companyId = "VERAVER_I";
        // The price already includes tax: at 21% it splits into 1000 net and 210 tax, and the
        // request's total equals it.
        p.price = 1210;
        p.stock = 5;
        p.vatRate = 21;
        db().write([&] { data::products(db()).put(p); });
        sales::SaleRequest r;
        sales::CartLine line;
        line.product = p;
        line.quantity = 1;
        line.unitPrice = p.price;
        r.lines.push_back(line);
        r.receiptType = "Factura B";
        r.paymentMethod = "Efectivo";
        // Ties the sale to the client whose profile is opened; otherwise it would not be listed
        // there.
        r.client = juan;
        r.total = 1210;
        r.businessProfile = business;
        auto service = scope.get<sales::SalesProviders>().salesService.value();
        return test::await(service->createSale(std::move(r)));
    }
    ClientProfileScreen* open() {
        auto* page = openClientProfile(scope, &host, juan);
        // The sales load asynchronously; without this wait the list could still be empty when a
        // test looks for its card.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return scope.get<clients::ClientsProviders>().clientSales(juan.id).value().hasData(); }, 5000));
        return page;
    }
    // From the sale card's menu, as the user asks for the credit note.
    void chooseCreditNote(ClientProfileScreen* page, const data::Sale& sale) {
        int row = -1;
        // Finds the row by sale id, retrying until the model holds it. A failed ASSERT here
        // returns from this helper only, not from the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (int r = 0; r < page->saleModel()->rowCount(); ++r)
                if (page->saleModel()->saleAt(r).id == sale.id) row = r;
            return row >= 0;
        }, 5000));
        QListView* list = page->saleList();
        // The card's buttons are painted by the delegate and are not widgets, so the click goes to
        // the viewport at the position the delegate computes.
        const QRect card = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          SaleCardDelegate::actionRect(card, SaleCardDelegate::menu).center());
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (auto* m : page->findChildren<QMenu*>("clientSaleMenu"))
                if (m->isVisible()) menu = m;
            return menu != nullptr;
        }));
        QAction* annul = menu->findChild<QAction*>("anular");
        ASSERT_NE(annul, nullptr);
        annul->trigger();
        menu->close();
        QDialog* ask = nullptr;
        // The number is padded to four and eight digits, so 1 and 12 read 0001-00000012. The sale
        // must be authorised, because both optionals are dereferenced.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = page->findChild<QDialog*>("annulFiscalDialog")) && ask->isVisible(); }));
        EXPECT_EQ(ask->findChild<QLabel*>("annulFiscalDialogText")->text(),
                  "El ticket Nº " + QStringLiteral("%1-%2")
                                          .arg(*sale.pointOfSale, 4, 10, QChar('0'))
                                          .arg(*sale.invoiceNumber, 8, 10, QChar('0')) +
                      " es una Factura legal autorizada.\n\n¿Deseas generar una Nota de Crédito en AFIP o solo "
                      "anularlo internamente en tu caja?");
        QTest::mouseClick(ask->findChild<QPushButton*>("annulFiscal"), Qt::LeftButton);
    }

    // Declared before host, so the widgets are destroyed while the providers they use still exist.
    state::AppScope scope;
    QWidget host;
    data::BusinessProfile business;
    data::Client juan;
};

// The argument is ignored; the text is the last snack recorded, whichever screen showed it.
QString snackText(QWidget*) {
    return test::lastSnack();
}

}  // namespace

TEST_F(ProfileCreditNoteTest, FacturaBGetsItsOwnCreditNoteAndStaysUnchanged) {
    const data::Sale sale = invoice();
    ClientProfileScreen* page = open();
    chooseCreditNote(page, sale);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(page) == "Venta anulada correctamente."; }, 15000));
    // One voucher for the invoice and one for the credit note. The latter's request must carry
    // CbtesAsoc, the list of associated vouchers that links it to the invoice.
    ASSERT_EQ(server->vouchers().size(), 2u);
    EXPECT_EQ(server->vouchers().back().voucherType, 8);
    EXPECT_NE(server->vouchers().back().request.find("CbtesAsoc"), std::string::npos);
    const auto all = data::sales(db()).query().findAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].invoiceLetter, "NC-B");
    EXPECT_EQ(all[1].cae, QString::fromStdString(server->vouchers().back().cae));
    // The invoice keeps its own authorisation code and total; only the returned flag changes. The
    // credit note is a separate second sale.
    EXPECT_EQ(all[0].cae, sale.cae);
    EXPECT_EQ(all[0].total, 1210);
    EXPECT_TRUE(all[0].isReturned);
}

TEST_F(ProfileCreditNoteTest, ARejectionShowsTheErrorDialogAndChangesNothing) {
    const data::Sale sale = invoice();
    ClientProfileScreen* page = open();
    // Set after invoice(), which also goes to the agency; any earlier and the invoice itself would
    // take the rejection.
    server->rejectNext(10197, "El comprobante asociado no existe");
    chooseCreditNote(page, sale);
    QDialog* error = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (error = page->findChild<QDialog*>("annulmentError")) != nullptr; },
                                15000));
    EXPECT_EQ(error->findChild<QLabel*>("annulmentErrorTitle")->text(), "Error");
    EXPECT_TRUE(error->findChild<QLabel*>("annulmentErrorText")->text().contains("El comprobante asociado no existe"));
    // The progress dialog must be gone by the time the error shows.
    EXPECT_EQ(page->findChild<QDialog*>("annulmentProgress"), nullptr);
    // No credit note was stored, and the invoice is not marked as returned.
    EXPECT_EQ(data::sales(db()).count(), 1u);
    EXPECT_FALSE(data::sales(db()).get(sale.id)->isReturned);
}
