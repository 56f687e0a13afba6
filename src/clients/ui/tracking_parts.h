#pragma once

// Small building blocks the follow-ups tabs share: cards, badges, tinted
// texts, summary tiles and the filter chips.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "platform/core/instant.h"

class QHBoxLayout;
class QVBoxLayout;

namespace bk::clients::ui::parts {

inline const QColor kTeal(0x00, 0x89, 0x7B);
inline const QColor kGreen(0x2E, 0x7D, 0x32);
inline const QColor kRed(0xC6, 0x28, 0x28);
inline const QColor kOrange(0xEF, 0x6C, 0x00);
inline const QColor kBlue(0x15, 0x65, 0xC0);
inline const QColor kPurple(0x6A, 0x1B, 0x9A);
inline const QColor kCyan(0x00, 0x83, 0x8F);
inline const QColor kIndigo(0x28, 0x35, 0x93);
inline const QColor kGrey(0x75, 0x75, 0x75);
inline const QColor kWhatsApp(0x25, 0xD3, 0x66);

// A themed card with an inner column.
QFrame* card(QWidget* parent, QVBoxLayout** column, const QString& objectName = {});
// A label in a colour, size (px) and weight.
QLabel* text(const QString& value, const QColor& color = {}, int pixelSize = 0, bool bold = false,
             const QString& objectName = {});
// A small rounded badge: `value` in `color` over its light tint.
QLabel* badge(const QString& value, const QColor& color, const QString& objectName = {});
// A circular badge holding a Material icon or a letter.
QLabel* circleIcon(const QString& iconName, const QColor& color, int size = 40);
QLabel* circleLetter(const QString& letter, const QColor& color, int size = 44);
// A chip that shows as selected; `objectName` for tests.
QPushButton* chip(const QString& label, bool selected, const QString& objectName);
// A filled button in a colour with an optional white Material icon.
QPushButton* filledButton(const QString& label, const QColor& color, const QString& objectName,
                          const QString& icon = {});
QPushButton* outlinedButton(const QString& label, const QColor& color, const QString& objectName,
                            const QString& icon = {});
// A header band: icon, caption over the amount, and a count at the right.
QFrame* headerBand(const QString& icon, const QString& caption, const QString& amount, const QString& count,
                   const QColor& color, const QString& prefix);
// The centred grey text of an empty list.
QLabel* emptyText(const QString& value, const QString& objectName);
// "dd/MM/yyyy" and "dd/MM/yyyy HH:mm" in local time.
QString day(Instant at);
QString dayTime(Instant at);
// "Error: <text>" in place of a list.
QLabel* errorText(const QString& error);

}  // namespace bk::clients::ui::parts
