#pragma once

// What the product form's files share: two of its colours, the bold caption
// and the plain row the sections are laid out with.

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>

#include "app/ui/plain_text.h"

class QWidget;

namespace bk::catalog::ui::form_parts {

inline const QColor kAmber(0xFF, 0xA0, 0x00);
inline const QColor kBlue(0x1E, 0x88, 0xE5);

inline QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    label->setWordWrap(true);
    return label;
}

inline QHBoxLayout* hbox(int spacing = 12) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

}  // namespace bk::catalog::ui::form_parts
