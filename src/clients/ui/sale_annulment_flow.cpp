#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/permissions.h"
#include "app/sale_operations.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "clients/clients_repository.h"
#include "clients/ui/client_profile.h"
#include "data/database_service.h"
#include "documents/ui/dialog_support.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "app/business_profile_repository.h"

namespace bk::clients::ui {

namespace {

using app::ui::kVariantProperty;

const QColor kRed(0xe5, 0x39, 0x35);
const QColor kGrey(0x75, 0x75, 0x75);

enum Answer { none = 0, internalAnswer = 10, fiscalAnswer = 11, yes = 12 };

// A progress dialog that neither Escape nor the window's close ends.
class BusyDialog : public QDialog {
public:
    explicit BusyDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        setObjectName(QStringLiteral("annulmentProgress"));
        setModal(true);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(32, 28, 32, 28);
        v->addWidget(new app::ui::ProgressRing(44), 0, Qt::AlignCenter);
    }
    void reject() override {}
    void finish() { QDialog::done(Accepted); }
};

QPushButton* button(const QString& name, const QString& text, const QColor& fill = {}) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (fill.isValid())
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;}QPushButton:hover{background:%2;}"
                                        "QPushButton:disabled{background:#bdbdbd;color:#f5f5f5;}")
                             .arg(fill.name(), fill.darker(110).name()));
    else
        b->setProperty(kVariantProperty, QStringLiteral("text"));
    return b;
}

// A titled question; the buttons answer with their codes.
QDialog* question(QWidget* parent, const QString& name, const QString& title, const QColor& titleColor,
                  const QString& text, const std::vector<std::pair<QPushButton*, int>>& answers) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(app::responsiveDialogWidth(parent, 480));
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(14);
    auto* heading = app::ui::plainLabel(title);
    heading->setObjectName(name + QStringLiteral("Title"));
    heading->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;color:%1;").arg(titleColor.name()));
    v->addWidget(heading);
    auto* body = app::ui::plainLabel(text);
    body->setObjectName(name + QStringLiteral("Text"));
    body->setWordWrap(true);
    v->addWidget(body);
    std::vector<QPushButton*> buttons;
    for (const auto& [b, code] : answers) {
        buttons.push_back(b);
        const int answer = code;
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, answer] { dialog->done(answer); });
    }
    v->addLayout(documents::ui::wrappedButtons(buttons, dialog->width() - 48));
    dialog->open();
    return dialog;
}

void showError(QWidget* parent, const QString& text) {
    QString shown = text;
    shown.remove(QStringLiteral("Exception: "));
    auto* ok = button(QStringLiteral("annulmentErrorOk"), QStringLiteral("Aceptar"));
    question(parent, QStringLiteral("annulmentError"), QStringLiteral("Error"), kRed, shown, {{ok, QDialog::Accepted}});
}

}  // namespace

QCoro::Task<void> annulClientSale(ClientProfileScreen* pagePtr, data::Sale sale) {
    QPointer<ClientProfileScreen> page(pagePtr);
    if (!page || sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC")) || sale.total < 0) co_return;
    state::AppScope& scope = page->scope();
    if (!app::hasPermission(scope, QStringLiteral("pos.void"))) {
        app::ui::showPermissionDenied(page, app::kVoidDeniedText);
        co_return;
    }
    const bool canIssueCreditNote = app::hasPermission(scope, QStringLiteral("billing.creditNote"));
    data::BusinessProfile profile;
    try {
        profile = scope.get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
    } catch (const std::exception& e) {
        showError(page, errorText(e));
        co_return;
    }

    bool fiscalCreditNote = false;
    if (!sale.isFiscal) {
        QDialog* ask = question(page, QStringLiteral("annulInternalDialog"), QStringLiteral("Anular Venta Interna"), kRed,
                                QStringLiteral("¿Estás seguro de anular el ticket Nº ") + QString::number(sale.id) +
                                    QStringLiteral(" por $") + formatAmount(app::saleOperations().creditNoteAmount(sale)) +
                                    QStringLiteral("?"),
                                {{button(QStringLiteral("annulCancel"), QStringLiteral("Cancelar")), none},
                                 {button(QStringLiteral("annulConfirm"), QStringLiteral("Anular y Devolver"), kRed), yes}});
        auto waiting = documents::ui::awaitDialog(ask);
        if (co_await waiting != yes) co_return;
    } else {
        QPushButton* fiscalButton =
            button(QStringLiteral("annulFiscal"), QStringLiteral("Nota de Crédito AFIP"), kRed);
        fiscalButton->setEnabled(canIssueCreditNote);
        QDialog* ask = question(
            page, QStringLiteral("annulFiscalDialog"), QStringLiteral("Anular Factura Electrónica"),
            app::ui::appliedTheme().scheme.onSurface,
            QStringLiteral("El ticket Nº ") + QString::number(sale.id) +
                QStringLiteral(" es una Factura legal autorizada.\n\n¿Deseas generar una Nota de Crédito en AFIP o "
                               "solo anularlo internamente en tu caja?"),
            {{button(QStringLiteral("annulCancel"), QStringLiteral("Cancelar")), none},
             {button(QStringLiteral("annulInternal"), QStringLiteral("Anulación Interna"), kGrey), internalAnswer},
             {fiscalButton, fiscalAnswer}});
        auto waiting = documents::ui::awaitDialog(ask);
        const int answer = co_await waiting;
        if (answer != internalAnswer && answer != fiscalAnswer) co_return;
        fiscalCreditNote = answer == fiscalAnswer;
    }
    if (!page) co_return;

    QPointer<BusyDialog> busy = new BusyDialog(page);
    busy->setAttribute(Qt::WA_DeleteOnClose);
    busy->open();
    try {
        auto annulling = app::saleOperations().annul(scope, sale.id, fiscalCreditNote, profile);
        co_await annulling;
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        if (busy) busy->finish();
        if (page) showError(page, text);
        co_return;
    }
    if (busy) busy->finish();

    scope.get<inventory::ProductProviders>().products.invalidate();
    auto& clients = scope.get<ClientsProviders>();
    if (sale.clientId) clients.clientSales(*sale.clientId).invalidate();
    if (page) clients.clientSales(page->client().id).invalidate();
    clients.clients.invalidate();
    auto& cash = scope.get<cash::CashProviders>();
    cash.currentCashRegister.invalidate();
    cash.cashShiftSummary.invalidate();
    cash.openShiftSales.invalidate();
    if (!page) co_return;
    if (std::optional<data::Client> stored = data::clients(data::database()).get(page->client().id))
        page->setBalance(stored->balance);
    app::ui::showSnackBar(page, QStringLiteral("Venta anulada correctamente."), app::ui::SnackKind::success);
}

}  // namespace bk::clients::ui
