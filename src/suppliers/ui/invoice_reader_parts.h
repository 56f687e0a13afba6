#pragma once

// What the invoice reader's files share: its blue and its plain-text label.

#include <QColor>
#include <QLabel>
#include <QString>

#include "app/ui/plain_text.h"

namespace bk::suppliers::ui::invoice_reader_parts {

inline const QColor kBlue(25, 118, 210);

inline QLabel* label(const QString& t, const QString& style = {}) {
    auto* l = app::ui::plainLabel(t);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

}  // namespace bk::suppliers::ui::invoice_reader_parts
