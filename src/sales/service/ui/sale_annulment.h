#pragma once

// The one annulment of a stored sale, for every screen that offers it (the
// client profile, the receipts, the cash register's shift receipts): the
// permission "pos.void", the questions, the sales service's work, its failure
// and its outcome. It is a screen library of its own, below the cash register
// and the clients, so their screens call it without the point of sale's
// screens; each screen passes its own texts. The lists follow the write's
// change note, so no screen refreshes anything by hand after it.

#include <QColor>
#include <QString>
#include <qcoro/qcorotask.h>

#include "data/sale.h"
#include "data/voucher.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::sales::ui {

// Object names of the dialogs every caller shares, for tests and the gallery.
inline constexpr const char* kAnnulInternalDialogName = "annulInternalDialog";
inline constexpr const char* kAnnulFiscalDialogName = "annulFiscalDialog";
inline constexpr const char* kAnnulCreditNoteNoticeName = "annulCreditNoteNotice";
inline constexpr const char* kAnnulProgressDialogName = "annulmentProgress";
inline constexpr const char* kCancelSaleDialogName = "cancelSaleDialog";
// The cash register's cancellation refusing a fiscal invoice before it asks anything.
inline constexpr const char* kFiscalNeedsCreditNoteName = "annulNeedsCreditNote";

// In the texts, "{number}" stands for the number the customer holds: an
// invoice's fiscal number ("Nº 0003-00000120"), else the receipt number
// ("Caja 2 · N° 000021"); "{amount}" for what the annulment credits, with
// two decimals.
struct SaleAnnulment {
    enum class Kind {
        // An internal sale is confirmed; for an invoice the user chooses an
        // internal annulment or a fiscal credit note. The work runs under a
        // progress dialog nobody can dismiss; a failure shows an error dialog.
        choice,
        // One confirmation with a reason field, whatever the sale, for an
        // internal "NC-X" cancellation. The work runs while the confirmation
        // waits, and a failure leaves it open for another try.
        cancellation,
    };
    Kind kind = Kind::choice;
    // A credit note (letter "NC...") is ignored without a word.
    bool ignoresCreditNotes = true;
    // So is a sale with a negative total.
    bool ignoresNegativeTotals = false;

    // Kind choice.
    QString internalQuestion;
    QString fiscalQuestion;
    int fiscalQuestionWidth = 520;
    // Shown first, when not empty, to a user who may not issue credit notes.
    QString creditNoteNotice;
    QString errorDialogName;
    QString errorButtonName;       // its "Aceptar"
    QString errorTitle;
    QString errorIcon;             // none when empty
    QColor errorTitleColor;        // the frame's own when invalid
    QString internalDone;          // the green snack bar after an internal annulment
    QString fiscalDone;            // and after a fiscal credit note

    // Kind cancellation.
    QString cancelTitle;
    QString cancelText;
    QString cancelNotes;
    QString reasonLabel;
    QString reasonText;            // the reason field's first text, never stored
    QString cancelConfirm;
    QString cancelDone;            // on a red snack bar
    QString failurePrefix;         // before the error on a red snack bar
};

// Runs the annulment of `sale` over `screen`; the steps that show something
// are skipped once the screen is gone.
QCoro::Task<void> annulSale(state::AppScope& scope, QWidget* screen, data::Sale sale, SaleAnnulment how);

// Prints a store-credit voucher's ticket with the shop's header; a failure to
// read the shop's data shows on `anchor`.
void printVoucherTicket(state::AppScope& scope, QWidget* anchor, const data::Voucher& voucher);

}  // namespace bk::sales::ui
