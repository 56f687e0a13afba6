#pragma once

#include <QFrame>
#include <QSize>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace bk::app::ui {

// Shows `page` over the whole window `from` stands in, as a page pushed over
// the screen: the window becomes its parent and the page is installed as the
// window's event filter (its own eventFilter follows the window's size).
// Without a window it opens alone at `fallback`.
void showOverWindow(QWidget* page, QWidget* from, QSize fallback = QSize(1000, 700));

// The page shown over `window` by showOverWindow that is visible, or null:
// while there is one, the screens under it are not what the user sees.
inline constexpr const char* kOverWindowProperty = "bkOverWindow";
QWidget* pageOverWindow(const QWidget* window);

// A page over the whole window: a title bar with a back button, the title
// and actions, over a body. Deletes itself when closed; Escape closes it.
class WindowPage : public QFrame {
    Q_OBJECT
public:
    // `elidedTitle`: the title stays on one line, cut with an ellipsis when
    // the bar is too narrow (set it with setTitle).
    explicit WindowPage(const QString& objectName, QWidget* parent = nullptr, bool elidedTitle = false);
    QLabel* titleLabel() const { return title_; }
    void setTitle(const QString& title);
    QHBoxLayout* barActions() const { return actions_; }
    QVBoxLayout* body() const { return body_; }
    QFrame* bar() const { return bar_; }

signals:
    void pageClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* bar_ = nullptr;
    QLabel* title_ = nullptr;
    bool elidedTitle_ = false;
    QHBoxLayout* actions_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

// Shows the page over the window of `from` and focuses it.
void pushPage(WindowPage* page, QWidget* from);

}  // namespace bk::app::ui
