#pragma once

// Small controls the screens share: a Material switch and a layout that
// wraps its items into rows.

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QLayout>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace bk::app::ui {

// A Material switch. Red track when on and marked as danger.
class Toggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit Toggle(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setDanger(bool danger);

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint&) const override { return true; }

private:
    bool danger_ = false;
};

// "rgba(r,g,b,alpha)" for a style sheet.
QString cssRgba(const QColor& color, int alpha);
// A plain-text label with an optional style sheet and object name.
//
// These makers take the parent the widget will live in. Under the program's
// style sheet, a widget that moves to a new parent, and every widget below
// it, is polished again: a screen built with each part in its place pays
// polishing once.
QLabel* styledLabel(const QString& value, const QString& css = {}, const QString& objectName = {},
                    QWidget* parent = nullptr);

// A small filled tag in white bold on `background` ("GRATIS", "Stock: 4").
QLabel* filledTag(const QString& text, const QColor& background, QWidget* parent = nullptr);

// A store-credit voucher's code as the client copies it down: large, bold,
// spaced, centred and selectable, in plain text.
QLabel* voucherCodeLabel(const QString& code, const QString& objectName, QWidget* parent = nullptr);

// A centred, wrapping muted text: a list's empty, no-match or error message.
QLabel* mutedMessage(const QString& objectName, const QString& text = {}, QWidget* parent = nullptr);

// A card named `objectName` around a column with the report screens' margins,
// its items `spacing` apart; `column` receives the column.
QFrame* columnCard(const QString& objectName, QVBoxLayout** column, int spacing, QWidget* parent = nullptr);
// The bold, wrapping title at the top of such a card.
QLabel* cardTitle(const QString& value, QWidget* parent = nullptr);

// One line of text cut with an ellipsis to the width it is given; the whole
// text is its tooltip. It never asks for more width than a few characters, so
// a long name cannot push its neighbours out of a row.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void relayout();
    // The full text's advance in the current font, measured once: layouts
    // ask for size hints and resize the label many times per pass.
    qreal fullWidth() const;
    QString full_;
    mutable qreal fullWidth_ = -1;
};

ElidedLabel* styledElided(const QString& value, const QString& css, const QString& objectName = {},
                          QWidget* parent = nullptr);

// A push button whose label wraps onto more lines instead of widening the
// button (the long text buttons of narrow forms). Icon and look come from the
// usual button properties; text() stays the whole label.
class WrappingButton : public QPushButton {
public:
    explicit WrappingButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int textWidthFor(int width) const;
};

// Lays its items out in rows, wrapping at the right edge.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int spacing);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    std::vector<QLayoutItem*> items_;
    int spacing_;
};

// A calendar as a shop in Argentina reads it: Spanish month and day names,
// weeks from Monday.
QCalendarWidget* newCalendar(QWidget* parent = nullptr);

}  // namespace bk::app::ui
