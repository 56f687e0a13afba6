// The client receivables tab: debtors, their collection and WhatsApp reminders.

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "clients/ui/tracking_parts.h"
#include "clients/ui/tracking_screen.h"
#include "clients/ui/tracking_tab_parts.h"
#include "data/finance_repository.h"
#include "documents/whatsapp_receipt.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"
#include "platform/system/url_launcher.h"
#include "sync/terminal.h"
#include "data/balance.h"

namespace bk::clients::ui {

using namespace parts;

namespace {

// Lists clients who owe money, collects their payments and prepares WhatsApp reminders. The tab
// watches a shared client state; build() creates the total band, the search field and an empty
// list, and fillList() puts in the cards that match the search. Typing changes only the shared
// search text and refills the list, leaving the rest of the column in place. Collecting goes
// through the shared balance payment dialog to the repository, while a reminder writes nothing and
// only opens a link or fills the clipboard.
const QString kManage = QStringLiteral("tracking.manage");
const QString kCredit = QStringLiteral("clients.credit");

}  // namespace

// Used twice for a reminder: to prefill the number field and again on the edited text when the
// link is built, so a number typed by hand gets the same treatment as the stored one.
QString reminderNumber(const QString& phone) { return documents::whatsAppDigits(phone); }

// Builds the proposed text from the client's name and formatted balance. It is only a starting
// point, as the user can edit it before sending.
QString reminderMessage(const data::Client& client) {
    return QStringLiteral("Hola ") + client.name +
           QStringLiteral("! Le escribimos de nuestro comercio para recordarle que mantiene un saldo pendiente de ") +
           formatMoney(client.balance) +
           QStringLiteral(". Quedamos a su disposición para coordinar el pago. Muchas gracias!");
}

// An empty search matches everyone. The name is folded on both sides before comparing, but the
// phone is searched exactly as stored, separators included: the phone 11-4455-6677 contains 4455
// but not 44556677. A missing phone counts as empty text and can't match a search that has
// characters left after folding.
bool debtorMatches(const data::Client& client, const QString& search) {
    if (search.isEmpty()) return true;
    const QString folded = foldForSearch(search);
    return foldForSearch(client.name).contains(folded) || client.phone.value_or(QString()).contains(folded);
}

// Watches only the client state. The search text lives in the shared filters, so it isn't lost
// when the column is built again.
ClientReceivablesTab::ClientReceivablesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("receivablesTab"));
    watch(&scope_.get<data::FinanceProviders>().clientsWithBalance);
}

void ClientReceivablesTab::build(QVBoxLayout* column) {
    // Both pointers refer to widgets of the previous pass. They are cleared before the early
    // return below, so that fillList() finds null and not an object that is gone when only a load
    // state is shown.
    search_ = nullptr;
    list_ = nullptr;
    const auto& value = scope_.get<data::FinanceProviders>().clientsWithBalance.value();
    if (showsLoadState(column, value)) return;
    const auto& clients = *value.data;
    Money total;
    // Sums all debtors, whatever the search says, so the band doesn't change while the user types.
    for (const auto& c : clients) total += data::balanceOf(c.balance);
    column->addWidget(headerBand(QStringLiteral("people"), QStringLiteral("TOTAL SALDO EN CALLE (A COBRAR)"),
                                 formatMoney(total.amount()),
                                 QString::number(clients.size()) + QStringLiteral(" Clientes Deudores"), kOrange,
                                 QStringLiteral("receivables")));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("receivablesSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar cliente deudor por nombre o teléfono..."));
    app::ui::addLeadingIcon(search_, QStringLiteral("search"));
    // The stored text is put back before the signal is connected. In the other order this line
    // would already run the handler and refill a list that doesn't exist yet.
    search_->setText(filters().debtorSearchText);
    // Refills only the list and doesn't rebuild the tab, so the field being typed in survives and
    // keeps its focus and cursor.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        filters().debtorSearchText = t;
        fillList();
    });
    column->addWidget(search_);
    list_ = scrollingList(column, QStringLiteral("receivablesList"));
    fillList();
}

// Empties the list and fills it again from the current state and search text. It runs at the end
// of build() and after each change of the search, so it has to cope with a list that already holds
// cards.
void ClientReceivablesTab::fillList() {
    if (!list_) return;
    // takeAt() hands the item over to the caller and returns null once the layout is empty, which
    // ends the loop. Deleting an item doesn't delete its widget, so the widget is released
    // separately; the stretch at the end has none.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& value = scope_.get<data::FinanceProviders>().clientsWithBalance.value();
    // The state is read afresh here and may differ from what build() saw, so it is tested again
    // before the dereference below.
    if (!value.hasData()) return;
    const QString search = filters().debtorSearchText;
    const bool isWide = wide();
    // Asked once per filling. It governs only the Cobrar button.
    const bool collect = allowed({kManage, kCredit});
    int shown = 0;
    for (const data::Client& c : *value.data) {
        if (!debtorMatches(c, search)) continue;
        ++shown;
        QStringList lines;
        const QString phone = c.phone.value_or(QString());
        const QString address = c.address.value_or(QString());
        if (!phone.isEmpty()) lines << (isWide ? QStringLiteral("📞 Tel: ") : QStringLiteral("📞 ")) + phone;
        if (!address.isEmpty()) lines << QStringLiteral("📍 ") + address;
        std::vector<QPushButton*> buttons;
        if (collect) {
            QPushButton* b = filledButton(QStringLiteral("Cobrar"), kGreen, QStringLiteral("receivableCollect"));
            // Captures a copy of the client, which keeps name, phone and balance as they were when
            // the card was drawn even if the list is replaced.
            connect(b, &QPushButton::clicked, this, [this, c] { showClientCollectionDialog(c); });
            buttons.push_back(b);
        }
        // The reminder button depends on a phone being stored and not on the collection
        // permission, so a card can have both buttons, either one or none.
        if (!phone.isEmpty()) {
            QPushButton* b = outlinedButton(QStringLiteral("WhatsApp"), kGreen, QStringLiteral("receivableWhatsApp"),
                                            QStringLiteral("chat"));
            connect(b, &QPushButton::clicked, this, [this, c] { sendBalanceReminder(c); });
            buttons.push_back(b);
        }
        list_->addWidget(balanceCard(QStringLiteral("receivableCard"), initialOf(c.name, QStringLiteral("C")), kOrange,
                                     c.name, lines,
                                     isWide ? QStringLiteral("SALDO DEUDOR:") : QStringLiteral("A COBRAR:"), c.balance,
                                     buttons, isWide));
    }
    // Reached with no debtors at all as well as with a search that matches none; both show the
    // same text.
    if (shown == 0)
        list_->addWidget(emptyText(QStringLiteral("No hay clientes con saldo pendiente de pago"),
                                   QStringLiteral("receivablesEmpty")));
    // Added after the cards on every filling, because the clearing loop above removes the previous
    // stretch too.
    list_->addStretch(1);
}

// Checks the permission, copies what the callbacks need and describes the collection for the
// shared dialog. The reference isn't used after this method returns, so a later refresh can't
// affect the callbacks.
void ClientReceivablesTab::showClientCollectionDialog(const data::Client& client) {
    if (!allowed({kManage, kCredit})) return;
    const int64_t id = client.id;
    const QString name = client.name;
    // The balance at opening is passed to the repository next to the amount. For a debt of 1000
    // and a collection of 400 it receives 400 and 1000, not the remaining 600.
    const double balance = client.balance;
    openBalancePayment(this, {.name = QStringLiteral("clientCollection"),
                              .title = QStringLiteral("Registrar Cobro: ") + name,
                              .balanceCaption = QStringLiteral("Saldo Deudor Total: "),
                              .balanceTone = kRed,
                              .amountLabel = QStringLiteral("Monto a Cobrar ($)"),
                              .noteLabel = QStringLiteral("Nota u Observación (Opcional)"),
                              .saveLabel = QStringLiteral("Registrar Cobro"),
                              .saveTone = kGreen,
                              .balance = balance,
                              .allowed = [this] { return allowed({kManage, kCredit}); },
                              .record =
                                  [this, id, balance](double amount, std::optional<QString> note) {
                                      // The terminal is looked up when the collection is recorded,
                                      // and its id and installation are passed along with the
                                      // payment.
                                      const sync::TerminalIdentity here = sync::thisTerminal();
                                      scope_.get<data::FinanceProviders>().repository().collectClientBalance(
                                          id, amount, note, balance, here.id, here.installation());
                                  },
                              .done =
                                  [this, name](double amount) {
                                      // The amount comes from the dialog and the name from the
                                      // copy made above, so the message doesn't need the refreshed
                                      // list.
                                      refreshAll();
                                      app::ui::showSnackBar(this,
                                                            QStringLiteral("Cobro de ") + formatMoney(amount) +
                                                                QStringLiteral(" registrado para ") + name,
                                                            app::ui::SnackKind::success);
                                  }});
}

// Opens a dialog with an editable number and message. There is no permission check here and no
// change to the client's data; the outcome is decided in the handler of the open button.
void ClientReceivablesTab::sendBalanceReminder(const data::Client& client) {
    app::ui::DialogParts parts =
        app::ui::makeDialog(this, QStringLiteral("reminderDialog"), QStringLiteral("Enviar Recordatorio por WhatsApp"),
                            480, QStringLiteral("chat"), kGreen);
    QDialog* dialog = parts.dialog;
    app::ui::FormField number = app::ui::makeFormField(QStringLiteral("Número de WhatsApp (ej: 5491122334455)"),
                                                       QStringLiteral("reminderNumber"), dialog);
    number.edit->setText(reminderNumber(client.phone.value_or(QString())));
    number.edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    app::ui::addLeadingIcon(number.edit, QStringLiteral("phone"));
    parts.body->addWidget(number.container);
    parts.body->addWidget(text(QStringLiteral("Mensaje a enviar:"), {}, 13, true));
    auto* message = new QPlainTextEdit(dialog);
    message->setObjectName(QStringLiteral("reminderMessage"));
    message->setPlainText(reminderMessage(client));
    message->setFixedHeight(140);
    app::ui::setOwnStyleSheet(message, QStringLiteral("SELF{background:rgba(37,211,102,18);border:1px solid "
                                                      "rgba(37,211,102,120);border-radius:10px;padding:6px;}"));
    parts.body->addWidget(message);
    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("reminderCancel"));
    QPushButton* open = app::ui::primaryButton(parts, QStringLiteral("Abrir en WhatsApp"), QStringLiteral("reminderOpen"),
                                               QStringLiteral("send"), kWhatsApp);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<ClientReceivablesTab> self(this);
    // The handler reads both fields at the time of the click, so edits made in the dialog count
    // and not the texts it was filled with.
    connect(open, &QPushButton::clicked, dialog, [self, dialog, edit = number.edit, message] {
        const QString text = message->toPlainText();
        // Strict mode makes QUrl reject malformed text and not repair it, which leaves an invalid
        // URL for the launcher.
        const QUrl link(documents::whatsAppLink(reminderNumber(edit->text()), text), QUrl::StrictMode);
        // When the launcher reports failure the message goes to the clipboard, so the user can
        // paste it into a chat by hand. Only the text is copied, not the number.
        if (!system::openExternalUrl(link)) {
            QGuiApplication::clipboard()->setText(text);
            app::ui::showSnackBar(dialog, QStringLiteral("Copiado al portapapeles"));
        }
        // Runs on both paths, so the dialog closes whether the link was opened or the text was
        // copied.
        dialog->accept();
    });
    // Returns at once and doesn't wait for the dialog, so the handlers above hold their own copies
    // of the pointers.
    dialog->open();
}

}  // namespace bk::clients::ui
