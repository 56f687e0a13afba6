#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace bk::catalog::ui {

// A section of the product editor: one card filling the section, with a
// padded column inside.
struct SectionCard {
    QWidget* frame = nullptr;
    QVBoxLayout* column = nullptr;
};
SectionCard sectionCard(QFrame* section);

// A Material icon at a fixed square size.
QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent);

}  // namespace bk::catalog::ui
