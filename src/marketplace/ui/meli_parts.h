#pragma once

// Pieces the Mercado Libre screen and its dialogs share: the list under a
// pull-to-refresh, cards, tinted chips, the red error box and the hues.

#include <QColor>
#include <QScrollArea>
#include <QString>
#include <optional>

#include "marketplace/meli_view_rules.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bk::marketplace::ui {

QColor hueColor(MeliHue hue);

// A scrolling column that refreshes when pulled: the wheel turned further up
// while already at the top, or F5.
class PullArea : public QScrollArea {
    Q_OBJECT
public:
    explicit PullArea(const QString& objectName, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    void pull() { emit pulled(); }

signals:
    void pulled();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* column_;
    int overscroll_ = 0;
};

// One call of a callback that a coroutine awaits: `result` is set by
// finish(), which may come before the wait starts.
class DoneSignal : public QObject {
    Q_OBJECT
public:
    void finish(const QString& error) {
        result = error;
        emit done();
    }
    std::optional<QString> result;

signals:
    void done();
};

// A themed card with a column inside.
QFrame* meliCard(QWidget* parent, QVBoxLayout** column, const QString& objectName = {});
// The text in `color`, on a light tint of it.
QLabel* tintedChip(const QString& text, const QColor& color, bool bold = false, const QString& objectName = {});
// Light red fill, red border, a warning icon and the text in red.
QFrame* errorBox(const QString& text, const QString& objectName);
// A card with a muted icon and a wrapping text (empty and hint states).
QFrame* hintCard(const QString& icon, const QString& text, const QString& objectName);
// A small text button with a Material icon.
QPushButton* meliTextButton(const QString& text, const QString& icon, const QString& objectName,
                            const QColor& color = {});
// A filled button with a white Material icon.
QPushButton* meliFilledButton(const QString& text, const QString& icon, const QString& objectName);
// A choice chip: an outlined checkable button, tinted while chosen.
QPushButton* choiceChip(const QString& text, const QString& objectName);
// A muted label.
QLabel* mutedLabel(const QString& text, const QString& objectName = {});
// Empties a column that is rebuilt; its widgets are deleted once their
// signals have returned.
void clearColumn(QVBoxLayout* column);

}  // namespace bk::marketplace::ui
