/*
 * Builds the widgets that settings pages are put together from: rows with a switch, labelled combo
 * boxes, headings, muted text, cards, buttons, and a label cut to two lines. The free functions
 * hand back widgets already parented to the widget passed in, and the caller places them in a
 * layout. Part of the look comes from role and variant properties that theme rules can select on,
 * the rest from short local style sheets. SwitchTile and TwoLineLabel also react to events: one
 * turns a click on its row into a change signal, the other refits its text on each resize.
 */
#include "settings/ui/settings_widgets.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"

namespace bk::settings::ui {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

void makeTransparent(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    // The selector keeps this rule to the scroll area. The viewport's sheet further down has none,
    // so it also reaches the widgets inside unless their own sheet sets a background.
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    area->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
}

QColor successGreen() { return QColor(0x2E, 0x7D, 0x32); }
QColor warningOrange() { return QColor(0xEF, 0x6C, 0x00); }
QColor dangerRed() { return QColor(0xD3, 0x2F, 0x2F); }

// ------------------------------------------------------------------ SwitchTile

SwitchTile::SwitchTile(const QString& title, const QString& subtitle, const QString& objectName,
                       const QString& iconName, QWidget* parent)
    : QFrame(parent), toggle_(new Toggle(this)) {
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 10, 4, 10);
    row->setSpacing(16);
    if (!iconName.isEmpty()) {
        auto* icon = new QLabel(this);
        app::ui::setThemedIcon(icon, iconName, QStringLiteral("onSurfaceVariant"), 24);
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = app::ui::plainLabel(title, this);
    // Child names derive from the tile's: "x" gives "xTitle", "xSubtitle" and "xSwitch".
    titleLabel->setObjectName(objectName + QStringLiteral("Title"));
    titleLabel->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 500;"));
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = mutedText(subtitle, this);
        sub->setObjectName(objectName + QStringLiteral("Subtitle"));
        // Replaces the 14px sheet set by mutedText; the muted role is a property and stays.
        sub->setStyleSheet(QStringLiteral("font-size: 13px;"));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    toggle_->setObjectName(objectName + QStringLiteral("Switch"));
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    // A click on the switch itself and the click() made in mouseReleaseEvent both report through
    // this one connection.
    connect(toggle_, &Toggle::clicked, this, [this](bool on) { emit changed(on); });
}

bool SwitchTile::isOn() const { return toggle_->isChecked(); }

void SwitchTile::setOn(bool on) {
    // Blocked so that loading a value into the tile is not reported back as a change.
    const QSignalBlocker block(toggle_);
    toggle_->setChecked(on);
}

void SwitchTile::mouseReleaseEvent(QMouseEvent* e) {
    // The whole row acts as the switch. Dragging off the tile before releasing cancels, and a
    // disabled switch ignores the row too.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && toggle_->isEnabled())
        toggle_->click();
    QFrame::mouseReleaseEvent(e);
}

// ------------------------------------------------------------------ helpers

ChoiceField makeChoiceField(const QString& label, const QString& objectName, QWidget* parent,
                            const QString& helper) {
    ChoiceField f;
    // The container owns the label, combo and helper; the returned struct just points at them, so
    // it must not be used after the container is deleted.
    f.container = new QWidget(parent);
    auto* column = new QVBoxLayout(f.container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = app::ui::plainLabel(label, f.container);
    title->setObjectName(objectName + QStringLiteral("Label"));
    title->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    f.combo = new QComboBox(f.container);
    f.combo->setObjectName(objectName);
    f.combo->setMinimumHeight(40);
    // Links label and combo for mnemonics and accessibility tools.
    title->setBuddy(f.combo);
    column->addWidget(title);
    column->addWidget(f.combo);
    if (!helper.isEmpty()) {
        auto* help = mutedText(helper, f.container);
        help->setObjectName(objectName + QStringLiteral("Helper"));
        column->addWidget(help);
    }
    return f;
}

QLabel* sectionHeading(const QString& text, QWidget* parent, const QString& color) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setProperty(kRoleProperty, QStringLiteral("heading"));
    label->setWordWrap(true);
    if (!color.isEmpty()) label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    return label;
}

QLabel* mutedText(const QString& text, QWidget* parent) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setProperty(kRoleProperty, QStringLiteral("muted"));
    label->setStyleSheet(QStringLiteral("font-size: 14px;"));
    label->setWordWrap(true);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: palette(mid); border: none;"));
    return line;
}

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setProperty(kRoleProperty, QStringLiteral("card"));
    return frame;
}

QLayout* pairLayout(QWidget* a, QWidget* b, bool wide, int stretchA, int stretchB) {
    if (wide) {
        // The layout has no parent yet, so the caller must install it in a widget or another
        // layout. Stretch counts in the wide form alone: 2 and 1 over 616 px leave 600 after
        // spacing, about 400 and 200 if the size limits allow. AlignTop keeps the shorter widget
        // at its own height.
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        row->addWidget(a, stretchA, Qt::AlignTop);
        row->addWidget(b, stretchB, Qt::AlignTop);
        return row;
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(a);
    column->addWidget(b);
    return column;
}

QPushButton* iconButton(const QString& text, const QString& icon, const QString& objectName, QWidget* parent,
                        const QString& variant) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    // Set before the button is first shown, so style rules selecting on the variant apply without
    // a repolish.
    if (!variant.isEmpty()) button->setProperty(kVariantProperty, variant);
    if (!icon.isEmpty())
        app::ui::setThemedIcon(button, icon,
                               variant.isEmpty() ? QStringLiteral("onPrimary") : QStringLiteral("primary"), 18);
    return button;
}

// ------------------------------------------------------------------ TwoLineLabel

TwoLineLabel::TwoLineLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    // Ignoring the text's width lets the layout shrink the label below it; otherwise the text
    // already shown would hold the label open.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TwoLineLabel::setFullText(const QString& text) {
    // The uncut text is kept because a later, wider size may have room for words that are now
    // elided.
    full_ = text;
    setToolTip(app::ui::plainToolTip(text));
    relayout();
}

void TwoLineLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    relayout();
}

void TwoLineLabel::relayout() {
    // The floor of 40 px keeps line breaking workable while the label has little or no width, as
    // before its first layout.
    const int width = std::max(40, contentsRect().width());
    QTextLayout layout(full_, font());
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The break is computed here, so this must come before reading textLength or creating the
        // next line.
        line.setLineWidth(width);
        // The second entry takes all the remaining text, not just its own line. Text that would
        // wrap to five lines yields line one, then lines two to five as one string, which the
        // elision below cuts to the width with an ellipsis.
        lines << (i == 0 ? full_.mid(line.textStart(), line.textLength()) : full_.mid(line.textStart()));
    }
    layout.endLayout();
    if (lines.size() == 2) lines[1] = fontMetrics().elidedText(lines[1], Qt::ElideRight, width);
    const QString shown = lines.join('\n');
    // setText can trigger a new layout pass and so another resize; skipping equal text stops that
    // from repeating.
    if (text() != shown) setText(shown);
}

}  // namespace bk::settings::ui
