#pragma once

// The one application window. It follows the theme name of the root scope
// and hosts the home screen.

#include <QMainWindow>
#include <QPointer>

#include "platform/state/providers.h"

class QStackedWidget;

namespace bk::app::ui {

inline constexpr const char* kAppTitle = "Brenca Korvat";
inline constexpr int kThemeFadeMs = 200;

// The size the window asks for on a screen with room for it.
inline constexpr QSize kDefaultWindowSize(1280, 800);

// Opens `window` maximised; where the window manager keeps its own size, it
// is never larger than the screen's available area (a 1366 x 768 laptop
// keeps the bottom rows of every screen in view).
void showOnScreen(QWidget* window, QSize preferred = kDefaultWindowSize);

class RootApp : public QMainWindow {
    Q_OBJECT
public:
    explicit RootApp(state::AppScope& scope, QWidget* parent = nullptr);

    // Shows `home` as the window's content, replacing (and deleting) the previous one.
    void setHome(QWidget* home);
    QWidget* home() const { return home_; }

protected:
    // Closing the program asks first when the open screen holds unsaved work.
    void closeEvent(QCloseEvent* event) override;

private:
    void applyCurrentTheme(bool animate);

    state::AppScope& scope_;
    QStackedWidget* stack_ = nullptr;
    QPointer<QWidget> home_;
    QString appliedName_;
    bool letGo_ = false;  // the screen let the window close
};

}  // namespace bk::app::ui
