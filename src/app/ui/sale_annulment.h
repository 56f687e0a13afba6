#pragma once

// The one annulment of a stored sale, for every screen that offers it (the
// client profile, the receipts, the cash register's shift receipts): the
// permission "pos.void", the questions, the work, its failure and its
// outcome. The point of sale runs it and registers it from its install
// function, so the screens below it need not know the sales service; each
// screen passes its own texts. The lists follow the write's change note, so
// no screen refreshes anything by hand after it.

#include <QColor>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "data/sale.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::app::ui {

// Object names of the dialogs every caller shares, for tests and the gallery.
inline constexpr const char* kAnnulInternalDialogName = "annulInternalDialog";
inline constexpr const char* kAnnulFiscalDialogName = "annulFiscalDialog";
inline constexpr const char* kAnnulCreditNoteNoticeName = "annulCreditNoteNotice";
inline constexpr const char* kAnnulProgressDialogName = "annulmentProgress";
inline constexpr const char* kCancelSaleDialogName = "cancelSaleDialog";

// In the texts, "{id}" stands for the sale's id and "{amount}" for what the
// annulment credits, with two decimals.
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

using SaleAnnulmentRunner =
    std::function<QCoro::Task<void>(state::AppScope&, QWidget* screen, data::Sale sale, SaleAnnulment how)>;
void setSaleAnnulmentRunner(SaleAnnulmentRunner runner);

// Runs the annulment over `screen`; the steps that show something are
// skipped once the screen is gone. Nothing happens when no runner is registered.
QCoro::Task<void> runSaleAnnulment(state::AppScope& scope, QWidget* screen, data::Sale sale, SaleAnnulment how);

}  // namespace bk::app::ui
