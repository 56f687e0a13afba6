/*
 * Leads the user through annulling a stored sale and leaves the writing to SalesService. annulSale
 * sorts out what may not proceed, then how.kind picks one of two ways: a single confirmation whose
 * button calls the service's cancelSale, or a choice between internal annulment and fiscal credit
 * note that calls its annulSale behind a progress dialog. Both ways end in showGivenBackVoucher,
 * which shows the store credit if the stored note names one. The coroutines can be suspended while
 * the window is destroyed, so screen and dialogs are held in QPointers and tested before they are
 * used again. The AppScope is held by reference and has to outlive the dialogs.
 */
#include "sales/service/ui/sale_annulment.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "app/ui/await_dialog.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/plain_text.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/voucher.h"
#include "documents/sale_document_data.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "sales/service/sales_service.h"

namespace bk::sales::ui {

namespace {

using Kind = SalesService::AnnulmentKind;

// Codes handed to QDialog::done. cancelled equals QDialog::Rejected, so dismissing a dialog reads
// like its Cancel button, and the others keep clear of QDialog::Accepted (1). The callers treat a
// code they did not ask for as no answer.
enum Answer { cancelled = 0, internalAnswer = 10, fiscalAnswer = 11, yes = 12 };

// Puts the sale's number and amount into a text of the caller; a text without the placeholders
// comes back unchanged. The amount is what the annulment will credit, not sale.total: of 4 units
// paid at 100 with one already exchanged, it names 300.
QString filled(QString text, const data::Sale& sale) {
    return text.replace(QStringLiteral("{number}"), documents::heldNumberText(sale))
        .replace(QStringLiteral("{amount}"), formatAmount(creditNoteAmount(sale)));
}

// A progress dialog that neither Escape nor the window's close ends.
class BusyDialog : public QDialog {
public:
    // The window hints leave out the close button. The dialog deletes itself once done, so its
    // user must hold it in a QPointer.
    explicit BusyDialog(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        setObjectName(QString::fromLatin1(kAnnulProgressDialogName));
        setWindowModality(Qt::WindowModal);
        setAttribute(Qt::WA_DeleteOnClose);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(32, 28, 32, 28);
        column->addWidget(new app::ui::ProgressRing(44), 0, Qt::AlignCenter);
    }
    // Escape and QDialog's close event both go through reject(). With nothing done here the dialog
    // stays visible, and the close event is then ignored.
    void reject() override {}
    // Goes straight to QDialog::done, past the empty reject(). Each way out of the wait has to
    // call it, or the screen stays blocked behind the modal dialog.
    void finish() { QDialog::done(Accepted); }
};

// Adds a wrapped text to a dialog's body. The dialog must already have its object name and width,
// since the label's name and height are derived from them: in a dialog 460 wide the text is
// measured at 412.
QLabel* bodyText(const app::ui::DialogParts& parts, const QString& text) {
    auto* label = app::ui::plainLabel(text, parts.dialog);
    label->setObjectName(parts.dialog->objectName() + QStringLiteral("Text"));
    label->setWordWrap(true);
    parts.body->addWidget(label);
    // The dialog's width is fixed: reserve every wrapped line up front.
    label->setMinimumHeight(label->heightForWidth(parts.dialog->width() - 48));
    return label;
}

// Opens the dialog without blocking the event loop and resumes with the code of the button that
// ended it. The parameters are taken by value because the coroutine's frame must own them while it
// is suspended.
QCoro::Task<int> ask(app::ui::DialogParts parts, std::vector<std::pair<QPushButton*, int>> answers) {
    for (const auto& [button, code] : answers) {
        // The loop's names refer into `answers`; the click handler gets copies of its own and does
        // not depend on that vector.
        QDialog* dialog = parts.dialog;
        const int answer = code;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer] { dialog->done(answer); });
    }
    parts.dialog->open();
    auto waiting = app::ui::awaitDialog(parts.dialog);
    co_return co_await waiting;
}

// Shows a failure and returns at once, without waiting for the dialog to be closed. The
// "Exception: " marker is cut out of the text, and an invalid errorTitleColor keeps the title's
// usual style.
void showError(QWidget* screen, const SaleAnnulment& how, const QString& text) {
    QString shown = text;
    shown.remove(QStringLiteral("Exception: "));
    app::ui::DialogParts parts = app::ui::makeDialog(screen, how.errorDialogName, how.errorTitle, 460, how.errorIcon);
    if (how.errorTitleColor.isValid())
        app::ui::setOwnStyleSheet(parts.title, QStringLiteral("font-size: 20px; font-weight: bold; color: %1;")
                                                   .arg(how.errorTitleColor.name()));
    QLabel* body = bodyText(parts, shown);
    // The text may name an authorised voucher that could not be stored, with its number and CAE,
    // so it must be possible to select and copy it.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* ok = app::ui::dialogButton(parts, QStringLiteral("Aceptar"), how.errorButtonName);
    QObject::connect(ok, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    parts.dialog->open();
}

// The store credit an annulment gave back: its code and amount, and its
// ticket to print as often as asked.
void showGivenBackVoucher(state::AppScope& scope, QWidget* screen, const data::Sale& note) {
    // On an annulment's note the applied code is the voucher just issued to the client, not one
    // that was spent. A note without a code gave no store credit back, so nothing is shown.
    if (!screen || !note.appliedVoucherCodes || note.appliedVoucherCodes->isEmpty()) return;
    std::optional<data::Voucher> voucher;
    try {
        // The annulment is already stored here, so a failed read is only reported and must not
        // look like a failed annulment.
        voucher = data::voucherWithCode(data::vouchers(data::database()).query(), note.appliedVoucherCodes->front())
                      .findFirst();
    } catch (const std::exception& e) {
        app::ui::showSnackBar(screen, errorText(e), app::ui::SnackKind::error);
        return;
    }
    if (!voucher) return;
    app::ui::DialogParts parts =
        app::ui::makeDialog(screen, QStringLiteral("annulVoucherDialog"), QStringLiteral("Voucher a favor del cliente"), 420);
    bodyText(parts, QStringLiteral("Se ha generado un Voucher a favor del cliente."));
    parts.body->addWidget(app::ui::voucherCodeLabel(voucher->code, QStringLiteral("annulVoucherCode"), parts.dialog));
    auto* amount = app::ui::plainLabel(QStringLiteral("Monto: ") + formatMoney(voucher->amount), parts.dialog);
    amount->setObjectName(QStringLiteral("annulVoucherAmount"));
    amount->setAlignment(Qt::AlignCenter);
    parts.body->addWidget(amount);
    bodyText(parts, QStringLiteral("Puedes anotar este código o entregarlo al cliente para su próxima compra."));
    QPushButton* print = app::ui::dialogButton(parts, QStringLiteral("IMPRIMIR TICKET"), QStringLiteral("annulVoucherPrint"));
    QPushButton* close = app::ui::dialogButton(parts, QStringLiteral("CERRAR"), QStringLiteral("annulVoucherClose"));
    QDialog* dialog = parts.dialog;
    // The dialog stays open after this function has returned, so the print handler needs its own
    // copy of the voucher.
    const data::Voucher issued = *voucher;
    QObject::connect(print, &QPushButton::clicked, dialog,
                     [&scope, dialog, issued] { printVoucherTicket(scope, dialog, issued); });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
}

// The internal confirmation, or the notice and the choice for an invoice;
// none when the user gave no answer or the screen went.
QCoro::Task<std::optional<Kind>> askForTheKind(QPointer<QWidget> screen, data::Sale sale, SaleAnnulment how,
                                                bool canIssueCreditNote) {
    const QColor red = app::ui::dangerColor();
    // A sale that is not fiscal has no invoice to credit at the agency, so the only question is
    // whether to go on.
    if (!sale.isFiscal) {
        app::ui::DialogParts parts = app::ui::makeDialog(
            screen, QString::fromLatin1(kAnnulInternalDialogName), QStringLiteral("Anular Venta Interna"), 480);
        app::ui::setOwnStyleSheet(parts.title, QStringLiteral("font-size: 20px; font-weight: bold; color: %1;")
                                                   .arg(red.name()));
        bodyText(parts, filled(how.internalQuestion, sale));
        QPushButton* no = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("annulCancel"));
        QPushButton* confirm =
            app::ui::dialogButton(parts, QStringLiteral("Anular y Devolver"), QStringLiteral("annulConfirm"), red);
        auto answering = ask(parts, {{no, cancelled}, {confirm, yes}});
        if (co_await answering != yes) co_return std::nullopt;
        co_return Kind::internal;
    }
    // Tells the user beforehand why the credit note button below will be disabled. The answer is
    // dropped: closing the notice in whatever way leads on to the choice, where the internal
    // annulment is still possible. An empty creditNoteNotice skips this step.
    if (!canIssueCreditNote && !how.creditNoteNotice.isEmpty()) {
        if (!screen) co_return std::nullopt;
        app::ui::DialogParts notice =
            app::ui::makeDialog(screen, QString::fromLatin1(kAnnulCreditNoteNoticeName),
                                QStringLiteral("Nota de Crédito no disponible"), 460, QStringLiteral("lock"));
        bodyText(notice, how.creditNoteNotice);
        QPushButton* ok = app::ui::dialogButton(notice, QStringLiteral("Entendido"), QStringLiteral("annulNoticeOk"));
        auto closing = ask(notice, {{ok, QDialog::Accepted}});
        co_await closing;
    }
    // The screen may have gone while the notice was open, and it is the parent of the next dialog.
    if (!screen) co_return std::nullopt;
    app::ui::DialogParts parts =
        app::ui::makeDialog(screen, QString::fromLatin1(kAnnulFiscalDialogName),
                            QStringLiteral("Anular Factura Electrónica"), how.fiscalQuestionWidth);
    bodyText(parts, filled(how.fiscalQuestion, sale));
    QPushButton* no = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("annulCancel"));
    QPushButton* internal = app::ui::dialogButton(parts, QStringLiteral("Anulación Interna"),
                                                  QStringLiteral("annulInternal"), QColor(0x75, 0x75, 0x75));
    QPushButton* fiscal =
        app::ui::dialogButton(parts, QStringLiteral("Nota de Crédito AFIP"), QStringLiteral("annulFiscal"), red);
    // Without the permission the button stays visible but cannot be clicked, so fiscalAnswer
    // cannot come back.
    fiscal->setEnabled(canIssueCreditNote);
    auto answering = ask(parts, {{no, cancelled}, {internal, internalAnswer}, {fiscal, fiscalAnswer}});
    const int answer = co_await answering;
    if (answer == internalAnswer) co_return Kind::internal;
    if (answer == fiscalAnswer) co_return Kind::fiscal;
    co_return std::nullopt;
}

QCoro::Task<void> annulWithChoice(state::AppScope& scope, QPointer<QWidget> screen, data::Sale sale,
                                  SaleAnnulment how) {
    const bool canIssueCreditNote = app::hasPermission(scope, QStringLiteral("billing.creditNote"));
    // Read before the question, so that an unreadable profile is reported before the user has
    // chosen anything.
    data::BusinessProfile profile;
    try {
        profile = scope.get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
    } catch (const std::exception& e) {
        showError(screen, how, errorText(e));
        co_return;
    }
    auto asking = askForTheKind(screen, sale, how, canIssueCreditNote);
    const std::optional<Kind> kind = co_await asking;
    // The last point where stopping leaves everything as it was: nothing is written yet. Once the
    // service has been called, losing the screen no longer stops the annulment.
    if (!kind || !screen) co_return;

    // The dialog is a child of the screen and is destroyed with it, even in the middle of the
    // annulment; the pointer then reads null and finish() is skipped.
    QPointer<BusyDialog> busy = new BusyDialog(screen);
    busy->open();
    data::Sale note;
    try {
        // The provider builds a new service when the user or the permissions change. Holding the
        // shared pointer keeps this one alive until its task is done.
        std::shared_ptr<SalesService> service = scope.get<SalesProviders>().salesService.value();
        auto annulling = service->annulSale(sale.id, *kind, profile);
        note = co_await annulling;
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        // The progress dialog ends first, so the error does not open while the screen is still
        // held by it.
        if (busy) busy->finish();
        if (screen) showError(screen, how, text);
        co_return;
    }
    if (busy) busy->finish();
    // The sale is annulled by now; without a screen only the messages are dropped.
    if (!screen) co_return;
    app::ui::showSnackBar(screen, *kind == Kind::fiscal ? how.fiscalDone : how.internalDone,
                          app::ui::SnackKind::success);
    showGivenBackVoucher(scope, screen, note);
}

// The confirmation's button: the cancellation, then the refresh; a failure
// leaves the confirmation open with its buttons back.
QCoro::Task<void> confirmCancellation(state::AppScope& scope, QPointer<QWidget> screen, QPointer<QDialog> dialog,
                                      data::Sale sale, SaleAnnulment how, std::vector<QPushButton*> buttons) {
    // Both buttons are disabled before the first suspension, so a second click cannot start
    // another cancellation of the same sale. The dialog itself can still be dismissed meanwhile,
    // and the cancellation then runs on.
    for (QPushButton* b : buttons) b->setEnabled(false);
    QString failure;
    data::Sale note;
    try {
        std::shared_ptr<SalesService> service = scope.get<SalesProviders>().salesService.value();
        auto cancelling = service->cancelSale(sale.id);
        note = co_await cancelling;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    const QColor red = app::ui::dangerColor();
    if (!failure.isEmpty()) {
        // The buttons are plain pointers that go with the dialog, so they may be touched only
        // while it still exists.
        if (dialog)
            for (QPushButton* b : buttons) b->setEnabled(true);
        if (screen) app::ui::showSnackBar(screen, how.failurePrefix + failure, red);
        co_return;
    }
    if (dialog) dialog->close();
    // `sale` is the copy taken before the cancellation, so the message names the amount the
    // question showed. Read again from the store, its units would count as returned.
    if (screen) app::ui::showSnackBar(screen, filled(how.cancelDone, sale), red);
    showGivenBackVoucher(scope, screen, note);
}

// Builds and opens the confirmation, then returns; the cancellation starts only from the confirm
// button.
void askForTheCancellation(state::AppScope& scope, QPointer<QWidget> screen, const data::Sale& sale,
                           const SaleAnnulment& how) {
    const QColor red = app::ui::dangerColor();
    app::ui::DialogParts parts = app::ui::makeDialog(screen, QString::fromLatin1(kCancelSaleDialogName),
                                                     how.cancelTitle, 450, QStringLiteral("warning"), red);
    auto* amount = app::ui::plainLabel(filled(how.cancelText, sale), parts.dialog);
    amount->setObjectName(QStringLiteral("cancelSaleText"));
    amount->setWordWrap(true);
    amount->setStyleSheet(QStringLiteral("font-weight:bold;"));
    parts.body->addWidget(amount);
    auto* notes = app::ui::plainLabel(how.cancelNotes, parts.dialog);
    notes->setWordWrap(true);
    notes->setStyleSheet(QStringLiteral("color:#757575;"));
    parts.body->addWidget(notes);
    auto reason = app::ui::makeFormField(how.reasonLabel, QStringLiteral("cancelSaleReason"), parts.dialog);
    reason.edit->setText(how.reasonText);
    parts.body->addWidget(reason.container);
    QPushButton* no = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("cancelSaleNo"));
    QPushButton* confirm = app::ui::dialogButton(parts, how.cancelConfirm, QStringLiteral("cancelSaleYes"), red);
    QObject::connect(no, &QPushButton::clicked, parts.dialog, &QDialog::close);
    QPointer<QDialog> self(parts.dialog);
    // The handler runs after this function has returned, so it copies the sale and the texts.
    // confirmCancellation takes them by value again, because its coroutine can outlast both the
    // handler and the dialog. The dropped task is no problem: a QCoro task starts at once and runs
    // on without its handle.
    QObject::connect(confirm, &QPushButton::clicked, parts.dialog, [&scope, screen, self, sale, how, no, confirm] {
        confirmCancellation(scope, screen, self, sale, how, {no, confirm});
    });
    parts.dialog->open();
}

}  // namespace

// The caller's filters end silently, while a missing permission is told. The filters come first,
// so a credit note the caller ignores does not raise the permission message.
QCoro::Task<void> annulSale(state::AppScope& scope, QWidget* screenPtr, data::Sale sale, SaleAnnulment how) {
    QPointer<QWidget> screen(screenPtr);
    if (!screen) co_return;
    // Matches internal "NC-X" notes as well as fiscal ones such as "NC-B". A sale without a letter
    // counts as an empty text and passes.
    if (how.ignoresCreditNotes && sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC"))) co_return;
    // Cancellations and credit notes are stored with negated totals. A total of 0 passes.
    if (how.ignoresNegativeTotals && sale.total < 0) co_return;
    if (!app::hasPermission(scope, QStringLiteral("pos.void"))) {
        app::ui::showPermissionDenied(screen, app::kVoidDeniedText);
        co_return;
    }
    if (how.kind == SaleAnnulment::Kind::cancellation) {
        // An invoice the agency authorised is annulled only by a credit note:
        // said before any reason is asked for.
        if (sale.isFiscal) {
            app::ui::DialogParts parts = app::ui::makeDialog(screen, QString::fromLatin1(kFiscalNeedsCreditNoteName),
                                                             QStringLiteral("Anular Factura Electrónica"), 460,
                                                             QStringLiteral("receipt_long"));
            bodyText(parts, kFiscalNeedsCreditNoteText);
            QPushButton* ok = app::ui::dialogButton(parts, QStringLiteral("Entendido"), QStringLiteral("annulNeedsNoteOk"));
            QObject::connect(ok, &QPushButton::clicked, parts.dialog, &QDialog::accept);
            // It takes the keys at once, and Enter closes it.
            ok->setDefault(true);
            parts.dialog->open();
            ok->setFocus();
            co_return;
        }
        // The task ends with the confirmation only just opened, so a caller awaiting it must not
        // take its end for a finished cancellation. On the other way below it lasts until the
        // annulment has succeeded, failed or been declined.
        askForTheCancellation(scope, screen, sale, how);
        co_return;
    }
    auto annulling = annulWithChoice(scope, screen, std::move(sale), std::move(how));
    co_await annulling;
}

// Prints with the business profile as it is at that moment, read anew for each print. If it cannot
// be read, the error appears on `anchor` and nothing is printed.
void printVoucherTicket(state::AppScope& scope, QWidget* anchor, const data::Voucher& voucher) {
    data::BusinessProfile profile;
    try {
        profile = scope.get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
    } catch (const std::exception& e) {
        app::ui::showSnackBar(anchor, errorText(e), app::ui::SnackKind::error);
        return;
    }
    documents::ui::runOutput(anchor, documents::SaleDocumentService::printVoucherTicket(profile, voucher, anchor));
}

}  // namespace bk::sales::ui
