// Printing a sale document, with the question of which kind to print.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/layout.h"
#include "app/ui/theme_style.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"

namespace bk::documents {

namespace {
// Result codes of the question, beside Rejected (0).
constexpr int kExchangeTicket = 2;
// Both codes also differ from Accepted (1), so a plain accept() cannot pass for either answer.
constexpr int kNormalDocument = 3;
}  // namespace

// Each button closes the dialog with its own result code, which the await hands back: true for the
// exchange ticket, false for the normal document, nullopt when the question is dismissed.
QCoro::Task<std::optional<bool>> SaleDocumentService::askPrintKind(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("bkPrintKindDialog"));
    // The dialog deletes itself once closed, so after the await only the answer is used, not the
    // pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Opciones de Impresión"));
    dialog->setMinimumWidth(app::responsiveDialogWidth(parent, 440));

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Opciones de Impresión"), dialog);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    layout->addWidget(title);
    auto* question = new QLabel(QStringLiteral("¿Qué tipo de comprobante desea imprimir?"), dialog);
    question->setWordWrap(true);
    layout->addWidget(question);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* exchange = new QPushButton(QStringLiteral("Ticket de Cambio (Sin Precios)"), dialog);
    exchange->setObjectName(QStringLiteral("bkPrintKindExchange"));
    exchange->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    auto* normal = new QPushButton(QStringLiteral("Comprobante Normal"), dialog);
    normal->setObjectName(QStringLiteral("bkPrintKindNormal"));
    // Enter therefore chooses the normal document.
    normal->setDefault(true);
    QObject::connect(exchange, &QPushButton::clicked, dialog, [dialog] { dialog->done(kExchangeTicket); });
    QObject::connect(normal, &QPushButton::clicked, dialog, [dialog] { dialog->done(kNormalDocument); });
    buttons->addWidget(exchange);
    buttons->addWidget(normal);
    layout->addLayout(buttons);

    // open() returns at once; the coroutine then waits for the result without a nested event loop.
    dialog->open();
    const int answer = co_await ui::awaitDialog(dialog);
    if (answer == kExchangeTicket) co_return true;
    if (answer == kNormalDocument) co_return false;
    co_return std::nullopt;
}

// The arguments are held by value because the caller may be gone while the question is open. With
// gift already set the question is skipped, since the kind is then known.
QCoro::Task<void> SaleDocumentService::printSaleDocument(QWidget* parent, data::BusinessProfile profile,
                                                         data::Sale sale, PrintOptions options) {
    bool gift = options.gift;
    if (options.askKind && !gift) {
        // The parent can be destroyed while the question is open; this pointer then turns null,
        // where the raw one would dangle.
        const QPointer<QWidget> screen(parent);
        const std::optional<bool> answer = co_await askPrintKind(parent);
        // A null parent makes screen null from the start, so the test looks at parent first;
        // otherwise a call without a parent would end here even after an answer.
        if (!answer || (parent && !screen)) co_return;
        gift = *answer;
    }
    // One gift value feeds both the PDF and the job name, so the two agree on the kind printed.
    pdf::Document document = buildSaleDocumentPdf(gift, options.roll, profile, sale);
    co_await printDocument(parent, printJobName(gift, sale), std::move(document));
}

}  // namespace bk::documents
