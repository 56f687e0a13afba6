/*
 * Keeps the main window in step with the home widget it is given and the theme name it watches.
 * The constructor puts in an empty home and applies the theme without a fade, then a change of the
 * provider runs the same path again. Closing goes through the shell found inside the home, which
 * may hold the window open and close it later by a callback.
 */
#include "app/ui/root_app.h"

#include <QGuiApplication>
#include <QScreen>

#include <QApplication>
#include <QCloseEvent>
#include <QStackedWidget>

#include "app/theme.h"
#include "app/ui/main_shell.h"
#include "app/ui/theme_style.h"

namespace bk::app::ui {

void showOnScreen(QWidget* window, QSize preferred) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = preferred.boundedTo(area.size());
        window->resize(size);
        // In an area of 1366 x 768 the default 1280 x 800 becomes 1280 x 768, placed 43 pixels
        // from the left edge.
        window->move(area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2));
    } else {
        window->resize(preferred);
    }
    window->showMaximized();
}

RootApp::RootApp(state::AppScope& scope, QWidget* parent) : QMainWindow(parent), scope_(scope) {
    const QString title = QString::fromUtf8(kAppTitle);
    setWindowTitle(title);
    // The toolkit's own texts (date pickers, month names) in Spanish of Argentina.
    setLocale(QLocale(QLocale::Spanish, QLocale::Argentina));

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("bkHome"));
    setCentralWidget(stack_);
    setHome(new QWidget);

    auto& themeName = scope_.get<ThemeProviders>().themeNameProvider;
    applyCurrentTheme(false);
    connect(&themeName, &state::Provider::changed, this, [this] { applyCurrentTheme(isVisible()); });
}

void RootApp::setHome(QWidget* home) {
    if (home == home_) return;
    if (home_) {
        stack_->removeWidget(home_);
        // Deleted later, since the call may come from a handler inside the old home.
        home_->deleteLater();
    }
    home_ = home;
    if (home) stack_->setCurrentIndex(stack_->addWidget(home));
}

void RootApp::closeEvent(QCloseEvent* event) {
    if (!letGo_) {
        QPointer<RootApp> self(this);
        MainShell* shell = home_ ? home_->findChild<MainShell*>() : nullptr;
        if (shell && shell->askBeforeLeaving([self] {
                if (!self) return;
                self->letGo_ = true;
                self->close();
            })) {
            event->ignore();
            return;
        }
    }
    // The leave counts for one close: a window shown again asks afresh.
    letGo_ = false;
    QMainWindow::closeEvent(event);
}

void RootApp::applyCurrentTheme(bool animate) {
    const QString name = resolveThemeName(scope_.get<ThemeProviders>().themeNameProvider.value());
    // Two stored names that resolve to the same theme cause no second restyle.
    if (name == appliedName_) return;
    appliedName_ = name;
    applyAppTheme(buildAppTheme(name), animate ? kThemeFadeMs : 0);
}

}  // namespace bk::app::ui
