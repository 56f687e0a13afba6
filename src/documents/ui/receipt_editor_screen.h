#pragma once

// "Editor de Comprobante": the receipt of a sale adjusted before it is
// printed or shared (page format, client name and document, exchange
// notes) beside a live preview. Only the document in memory changes; the
// sale, the client and the business profile stay as they are.

#include <QDialog>

#include "data/business_profile.h"
#include "data/sale.h"
#include "documents/receipt_document.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace bk::documents::ui {

class ReceiptPreviewPane;

inline const QString kReceiptEditorTitle = QStringLiteral("Editor de Comprobante");

class ReceiptEditorScreen : public QDialog {
public:
    ReceiptEditorScreen(ReceiptDocument document, QWidget* parent = nullptr);

    const ReceiptDocument& document() const { return document_; }
    ReceiptPreviewPane* previewPane() const { return preview_; }

private:
    void formEdited();
    void rebuild();

    ReceiptDocument document_;
    QComboBox* format_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* clientDocument_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    ReceiptPreviewPane* preview_ = nullptr;
};

// The receipt dialog's edit button: the sale as an editable receipt, the
// receipt dialog closed, and the editor opened over the same window.
void toReceiptEditorInput(QDialog* receiptDialog, const data::BusinessProfile& profile, const data::Sale& sale,
                          const ReceiptDialogValues& shown);

}  // namespace bk::documents::ui
