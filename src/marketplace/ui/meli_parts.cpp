/*
 * Builds the small widgets that the marketplace screens are put together from, and the scroll area
 * that asks for a refresh. The builder functions return new widgets, often without a parent, so
 * the caller has to place them in a layout that takes them over. PullArea only emits pulled();
 * loading is left to whoever listens. clearColumn() is the counterpart for columns that are filled
 * again from scratch.
 */
#include "marketplace/ui/meli_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"

namespace bk::marketplace::ui {

namespace {
// Two notches of the wheel past the top.
constexpr int kPullDistance = 240;
}  // namespace

QColor hueColor(MeliHue hue) {
    switch (hue) {
        case MeliHue::green: return QColor(0x2e, 0x7d, 0x32);
        case MeliHue::teal: return QColor(0x00, 0x89, 0x7b);
        case MeliHue::blue: return QColor(0x19, 0x76, 0xd2);
        case MeliHue::red: return QColor(0xd3, 0x2f, 0x2f);
        case MeliHue::orange: return QColor(0xef, 0x6c, 0x00);
        case MeliHue::blueGrey: return QColor(0x54, 0x6e, 0x7a);
        case MeliHue::darkGreen: return QColor(0x1b, 0x5e, 0x20);
        case MeliHue::darkOrange: return QColor(0xe6, 0x51, 0x00);
        case MeliHue::purple: return QColor(0x7b, 0x1f, 0xa2);
    }
    // Reached only by a value outside the cases above. The result is an invalid color, which
    // meliTextButton() replaces with the theme's primary color.
    return {};
}

PullArea::PullArea(const QString& objectName, QWidget* parent) : QScrollArea(parent) {
    setObjectName(objectName);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    auto* inner = new QWidget;
    // The derived name keeps the content widget distinct from the area in style sheets and
    // lookups: "x" holds "xContent".
    inner->setObjectName(objectName + QStringLiteral("Content"));
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(16, 12, 16, 16);
    column_->setSpacing(10);
    setWidget(inner);
}

void PullArea::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    // Only upward turns at the very top count as a pull. A list too short to scroll has equal
    // minimum and value, so it can be pulled as well.
    if (dy > 0 && verticalScrollBar()->value() == verticalScrollBar()->minimum()) {
        // An ordinary wheel notch reports 120: the first one brings the sum to 120 and does
        // nothing, the second reaches 240, emits pulled() and starts again from 0. The small steps
        // of a touchpad add up the same way.
        overscroll_ += dy;
        if (overscroll_ >= kPullDistance) {
            overscroll_ = 0;
            emit pulled();
        }
        // Accepted even before the distance is reached, so that a surrounding scroll area does not
        // move during the pull.
        event->accept();
        return;
    }
    // Any other wheel movement breaks the pull, so separate upward turns with scrolling between
    // them are not added together.
    overscroll_ = 0;
    QScrollArea::wheelEvent(event);
}

void PullArea::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        emit pulled();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

QFrame* meliCard(QWidget* parent, QVBoxLayout** column, const QString& objectName) {
    auto* card = new QFrame(parent);
    card->setProperty(app::ui::kRoleProperty, QStringLiteral("card"));
    if (!objectName.isEmpty()) card->setObjectName(objectName);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(14, 12, 14, 12);
    c->setSpacing(6);
    // The out parameter may be null for a caller that does not need the inner layout.
    if (column) *column = c;
    return card;
}

QLabel* tintedChip(const QString& text, const QColor& color, bool bold, const QString& objectName) {
    auto* chip = app::ui::plainLabel(text);
    chip->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty()) chip->setObjectName(objectName);
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px; "
                                       "font-size: 12px; %3")
                            .arg(color.name(), app::ui::cssRgba(color, 36),
                                 bold ? QStringLiteral("font-weight: bold;") : QString()));
    // With a fixed policy the layout keeps the chip at the size of its text instead of stretching
    // the tint across the row.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

QFrame* errorBox(const QString& text, const QString& objectName) {
    const QColor red = hueColor(MeliHue::red);
    auto* box = new QFrame;
    box->setObjectName(objectName);
    app::ui::setOwnStyleSheet(box, QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;")
                                       .arg(app::ui::cssRgba(red, 20), red.name()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("warning"), red, 18));
    // The icon and the text clear their own border and background, so that only the outer box
    // shows a frame and fill.
    icon->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    row->addWidget(icon, 0, Qt::AlignTop);
    // The "Text" suffix is relied on elsewhere: the publish dialog finds this label by name to
    // change its message later.
    auto* label = app::ui::plainText(text, box, objectName + QStringLiteral("Text"));
    label->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(red.name()));
    row->addWidget(label, 1);
    return box;
}

QFrame* hintCard(const QString& icon, const QString& text, const QString& objectName) {
    QVBoxLayout* column = nullptr;
    QFrame* card = meliCard(nullptr, &column, objectName);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* i = new QLabel;
    i->setPixmap(app::ui::materialPixmap(icon, QColor(0x90, 0x90, 0x90), 28));
    row->addWidget(i, 0, Qt::AlignTop);
    auto* label = app::ui::plainText(text, card, objectName + QStringLiteral("Text"));
    label->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
    row->addWidget(label, 1);
    column->addLayout(row);
    return card;
}

QPushButton* meliTextButton(const QString& text, const QString& icon, const QString& objectName, const QColor& color) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    // The color affects only the icon; the default argument is an invalid color and selects the
    // primary color of the theme applied at this moment.
    const QColor ink = color.isValid() ? color : app::ui::appliedTheme().scheme.primary;
    if (!icon.isEmpty()) button->setIcon(app::ui::materialIcon(icon, ink, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* meliFilledButton(const QString& text, const QString& icon, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    if (!icon.isEmpty()) button->setIcon(app::ui::materialIcon(icon, Qt::white, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* choiceChip(const QString& text, const QString& objectName) {
    auto* chip = new QPushButton(text);
    chip->setObjectName(objectName);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setProperty(app::ui::kVariantProperty, QStringLiteral("outlined"));
    const QColor primary = app::ui::appliedTheme().scheme.primary;
    app::ui::setOwnStyleSheet(chip, QStringLiteral("SELF:checked { background: %1; border: 1px solid %2; font-weight: bold; }")
                                        .arg(app::ui::cssRgba(primary, 40), primary.name()));
    return chip;
}

QLabel* mutedLabel(const QString& text, const QString& objectName) {
    auto* label = app::ui::plainLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

void clearColumn(QVBoxLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        // Spacers and stretches have no widget and only need their layout item deleted. takeAt()
        // hands over ownership of the item, hence the delete below.
        if (QWidget* w = item->widget()) {
            w->hide();
            // Detaching also keeps name lookups under the old parent from finding a widget that is
            // merely waiting for its deletion.
            w->setParent(nullptr);  // gone from the tree now
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace bk::marketplace::ui
