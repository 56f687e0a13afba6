#pragma once

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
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

inline const QString kDiscardChangesTitle = QStringLiteral("¿Descartar los cambios?");

// What the user answered to "¿Descartar los cambios?".
enum class DiscardAnswer { keep, discard, save };

// Asks "¿Descartar los cambios?" over `parent` with `text` (the dialog is
// `<prefix>Dialog`): "No" (`<prefix>No`, also Enter and closing the dialog)
// keeps the changes, "Descartar" (`<prefix>Confirm`) throws them away and,
// with `offerSave`, "Guardar" (`<prefix>Save`) keeps them stored. `answered`
// gets the choice once, unless `parent` is gone by then.
QDialog* askDiscardChanges(QWidget* parent, const QString& prefix, const QString& text, bool offerSave,
                           std::function<void(DiscardAnswer)> answered);

// A page over the whole window: a title bar with a back button, the title
// and actions, over a body. Deletes itself when closed; Escape and the back
// button leave it (see leave).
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

    // Makes the page a form, once its fields hold what it was opened with:
    // Ctrl+S runs `save`, Enter in `lastField` too, and Enter in another
    // one-line field moves on to the next one. What the fields hold now is
    // what leave() compares them with.
    void makeForm(std::function<void()> save, QLineEdit* lastField);
    // A field of the form holds something else than when makeForm was called.
    bool hasUnsavedChanges() const;
    // The back button and Escape: closes at once when nothing was changed,
    // and otherwise asks "¿Descartar los cambios?"; "No" keeps the page as it
    // is. A save closes the page with close(), which asks nothing.
    void leave();
    // The question of leave() while it is shown.
    QDialog* discardQuestion() const { return discardQuestion_; }

signals:
    void pageClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QStringList fieldValues() const;

    QFrame* bar_ = nullptr;
    QLabel* title_ = nullptr;
    bool elidedTitle_ = false;
    QHBoxLayout* actions_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    std::function<void()> save_;
    QPointer<QLineEdit> lastField_;
    QStringList savedValues_;
    QPointer<QDialog> discardQuestion_;
};

// Shows the page over the window of `from` and focuses it.
void pushPage(WindowPage* page, QWidget* from);

}  // namespace bk::app::ui
