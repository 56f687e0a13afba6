#pragma once

// "Editor de Plantillas de Impresión": the full page, opened from the
// settings' printing section, where the business sets how its receipts look
// by default (format, roll width, tax and discount lines, footer and return
// policy) beside a sample receipt drawn with its own name and logo.
// "Guardar Cambios" stores the six printing fields of the business profile
// and closes the page; going back discards the changes.

#include <QWidget>
#include <optional>

#include "data/business_profile.h"
#include "documents/receipt_document.h"

class QButtonGroup;
class QComboBox;
class QPlainTextEdit;

namespace bk::state {
class AppScope;
}

namespace bk::settings::ui {
class SwitchTile;
}

namespace bk::documents::ui {

class ReceiptPreviewPane;

inline const QString kPrintTemplateTitle = QStringLiteral("Editor de Plantillas de Impresión");
inline const QString kPrintTemplateSaved = QStringLiteral("Plantilla guardada correctamente");

class PrintTemplateEditor : public QWidget {
public:
    explicit PrintTemplateEditor(state::AppScope& scope, QWidget* parent = nullptr);

    const PrintTemplateState& templateState() const { return state_; }
    ReceiptPreviewPane* previewPane() const { return preview_; }

    // The sample receipt of the current choices.
    ReceiptDocument buildTemplatePreviewDocument() const;
    // "Guardar Cambios".
    void savePrintTemplate();

private:
    void initPrintTemplateForm();
    void rebuild();

    state::AppScope& scope_;
    std::optional<data::BusinessProfile> profile_;  // as loaded when the page opened
    PrintTemplateState state_;
    QButtonGroup* formats_ = nullptr;
    QWidget* widthBox_ = nullptr;
    QComboBox* width_ = nullptr;
    settings::ui::SwitchTile* taxes_ = nullptr;
    settings::ui::SwitchTile* discounts_ = nullptr;
    QPlainTextEdit* footer_ = nullptr;
    QPlainTextEdit* policy_ = nullptr;
    ReceiptPreviewPane* preview_ = nullptr;
};

// Puts the editor behind "Editor Avanzado de Plantillas" in the settings.
void installPrintTemplateEditor();

}  // namespace bk::documents::ui
