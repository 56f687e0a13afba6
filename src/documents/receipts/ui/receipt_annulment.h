#pragma once

// "Anular" on the receipts screen: the permission, the confirmation of an
// internal receipt or the choice between an internal annulment and a fiscal
// credit note for an invoice, the work under a progress dialog that cannot
// be dismissed, and its outcome (a green snack bar or "Error al Anular").
// The steps are the one annulment flow (sales/service/ui); these are the
// receipts' texts.

#include <qcoro/qcorotask.h>

#include "data/sale.h"
#include "sales/service/ui/sale_annulment.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::documents::receipts {

// Object names of the dialogs, for tests and the gallery.
inline constexpr const char* kInternalDialogName = sales::ui::kAnnulInternalDialogName;
inline constexpr const char* kFiscalDialogName = sales::ui::kAnnulFiscalDialogName;
inline constexpr const char* kCreditNoteNoticeName = sales::ui::kAnnulCreditNoteNoticeName;
inline constexpr const char* kProgressDialogName = sales::ui::kAnnulProgressDialogName;
inline constexpr const char* kErrorDialogName = "annulErrorDialog";

// Runs the whole annulment of `sale` over `screen`; the steps that show
// something are skipped once the screen is gone.
QCoro::Task<void> annulSale(state::AppScope& scope, QWidget* screen, data::Sale sale);

}  // namespace bk::documents::receipts
