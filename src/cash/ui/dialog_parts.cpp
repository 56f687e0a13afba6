/*
 * Builds the pieces a cash dialog is put together from: a fixed-width shell with a vertical
 * column, then the title, rows and buttons that the caller adds to that column in display order.
 * The returned layouts and scroll area have no parent until then, and adding them hands them to
 * the dialog.
 */
#include "cash/ui/dialog_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QFrame>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/plain_text.h"

namespace bk::cash::ui {

QDialog* newCashDialog(QWidget* parent, const QString& objectName, int wanted) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Without a parent there is no window to block, so the dialog blocks the whole application
    // instead.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFixedWidth(app::responsiveDialogWidth(parent, wanted));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    return dialog;
}

// The cast is unchecked: it holds for dialogs from newCashDialog(), whose layout is a QVBoxLayout,
// and must not be used on others.
QVBoxLayout* dialogColumn(QDialog* dialog) { return static_cast<QVBoxLayout*>(dialog->layout()); }

QHBoxLayout* dialogTitle(const QString& icon, const QColor& colour, const QString& text, QLabel** title) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* glyph = new QLabel;
    glyph->setObjectName(QStringLiteral("cashDialogIcon"));
    glyph->setPixmap(app::ui::materialPixmap(icon, colour, 26));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto* label = app::ui::plainLabel(text);
    label->setObjectName(QStringLiteral("cashDialogTitle"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size:19px;font-weight:bold;"));
    row->addWidget(label, 1);
    if (title) *title = label;
    return row;
}

QHBoxLayout* dialogActions(const std::vector<QPushButton*>& buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton* b : buttons) {
        // Auto-default would let Enter in a text field press one of these buttons.
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    }
    return row;
}

QScrollArea* dividedRows(const QString& objectName, const std::vector<QWidget*>& rows) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget;
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Dividers go between rows only, so three rows get two and a single row none.
        if (i > 0) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color:#e0e0e0;"));
            column->addWidget(divider);
        }
        column->addWidget(rows[i]);
    }
    // Takes up spare height, so a few rows stay together at the top.
    column->addStretch(1);
    scroll->setWidget(host);
    return scroll;
}

}  // namespace bk::cash::ui
