/*
 * Builds the small labels used across the store's screen and reads reply fields as text for them.
 * Everything is inline and stateless; the label functions return widgets without a parent, so the
 * caller must put them in a layout, which then gives them an owner.
 */
#pragma once

// What the online store's screen and its dialogs share: the blue-grey of
// their secondary texts, plain labels, icons and the text of a JSON field.

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QString>

#include "app/ui/icons.h"
#include "app/ui/plain_text.h"

namespace bk::webstore::ui::store_parts {

inline const QColor kBlueGrey(0x60, 0x7D, 0x8B);

inline QLabel* text(const QString& value, const QString& name = {}, const QColor& color = {}, bool bold = false,
             int px = 0) {
    auto* label = app::ui::plainLabel(value);
    label->setWordWrap(true);
    // Texts from the service may contain markup characters; plain format shows them as they are.
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty()) label->setObjectName(name);
    QString css;
    if (color.isValid()) css += QStringLiteral("color:%1;").arg(color.name());
    if (bold) css += QStringLiteral("font-weight:bold;");
    if (px > 0) css += QStringLiteral("font-size:%1px;").arg(px);
    if (!css.isEmpty()) label->setStyleSheet(css);
    return label;
}

inline QLabel* iconLabel(const QString& icon, const QColor& color, int size = 18) {
    auto* label = new QLabel;
    label->setPixmap(app::ui::materialPixmap(icon, color, size));
    label->setFixedSize(size, size);
    return label;
}

inline QString textValue(const QJsonObject& object, const char* key) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    // A numeric id such as 42 becomes "42", where toString() alone would give an empty text.
    return v.isString() ? v.toString() : v.toVariant().toString();
}

}  // namespace bk::webstore::ui::store_parts
