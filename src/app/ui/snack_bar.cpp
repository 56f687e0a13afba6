/*
 * Shows short messages near the bottom of a window, one at a time per window. Both showSnackBar
 * overloads settle the colours and go through show(), which picks the host window, removes the bar
 * already there and starts the closing timer. The bar is a child of its host and watches it, so it
 * follows resizes and moves to a window behind when the host hides. Bars are found again by object
 * name alone, so a replaced bar gives up its name at once.
 */
#include "app/ui/snack_bar.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"

namespace bk::app::ui {

namespace {

// The style sheet selector QFrame#bkSnackBar spells this name out again; the two have to change
// together or the bar loses its background.
const QString kSnackName = QStringLiteral("bkSnackBar");
constexpr int kMargin = 16;
constexpr int kBottomGap = 24;
constexpr int kMinWidth = 344;
constexpr int kMaxWidth = 720;

// The main window behind `anyWidget`'s dialogs.
QWidget* mainWindowOf(QWidget* anyWidget) {
    if (!anyWidget) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
        return QApplication::activeWindow();
    }
    // Climbs from window to parent window. If no QMainWindow turns up, the topmost window reached
    // is returned instead.
    QWidget* window = anyWidget->window();
    while (!qobject_cast<QMainWindow*>(window) && window->parentWidget()) window = window->parentWidget()->window();
    return window;
}

// The window a message belongs to: the one the user looks at. A modal dialog
// in front takes it, wherever the message was raised; otherwise the main
// window behind dialogs.
QWidget* hostWindow(QWidget* anyWidget) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    return mainWindowOf(anyWidget);
}

class SnackBar : public QFrame {
public:
    SnackBar(QWidget* host, const QString& text, const QColor& background, const QColor& foreground)
        : QFrame(host), host_(host) {
        setObjectName(kSnackName);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QFrame#bkSnackBar { background: %1; border-radius: 6px; }"
                                     "QLabel { color: %2; background: transparent; font-size: 14px; }")
                          .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb)));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        label_ = plainLabel(text, this);
        label_->setObjectName(QStringLiteral("bkSnackBarText"));
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(true);
        layout->addWidget(label_);

        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(14);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 90));
        setGraphicsEffect(shadow);

        host->installEventFilter(this);
        place();
        show();
        raise();
    }

    // Fits the bar to its longest line, within the limits and the host. The 32 is the layout's
    // left and right margins, the 4 is slack. In a host 1000 wide, a 200 px text needs 236, is
    // raised to 344 and starts at x = 328. In a host 300 wide the cap is 268, which wins over
    // kMinWidth. Longer text wraps, so the height is asked for at the final width.
    void place() {
        const int hostWidth = host_->width();
        const QFontMetrics metrics(label_->font());
        int textWidth = 0;
        for (const QString& line : label_->text().split(QLatin1Char('\n')))
            textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
        const int widest = std::max(0, std::min(kMaxWidth, hostWidth - 2 * kMargin));
        const int width = std::min(widest, std::max(kMinWidth, textWidth + 32 + 4));
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
        setGeometry((hostWidth - width) / 2, host_->height() - height - kBottomGap, width, height);
    }

protected:
    // Hiding the host leaves isHidden() false on the bar, whereas a bar that was dismissed itself
    // reports true and stays behind. The host still receives its events, since the base class
    // filter does not consume them.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::Resize) place();
        // A dialog that closes with its message on it hands the message on
        // to the window behind it, so it is still read.
        if (watched == host_ && event->type() == QEvent::Hide && !isHidden()) moveOn();
        return QFrame::eventFilter(watched, event);
    }

private:
    void moveOn() {
        QWidget* behind = host_->parentWidget();
        QWidget* next = behind ? behind->window() : nullptr;
        if (!next || next == host_ || !next->isVisible()) next = mainWindowOf(behind);
        if (!next || next == host_ || !next->isVisible()) {
            hide();
            deleteLater();
            return;
        }
        host_->removeEventFilter(this);
        if (auto* old = next->findChild<QFrame*>(kSnackName, Qt::FindDirectChildrenOnly)) {
            old->hide();
            // deleteLater() leaves the old bar a child until the event loop runs; without clearing
            // the name, findChild() could still return it.
            old->setObjectName(QString());
            old->deleteLater();
        }
        host_ = next;
        // setParent() hides a widget, hence the show() below.
        setParent(next);
        host_->installEventFilter(this);
        place();
        show();
        raise();
    }

private:
    QWidget* host_;
    QLabel* label_ = nullptr;
};

void show(QWidget* anyWidget, const QString& text, const QColor& background, const QColor& foreground,
          int durationMs) {
    QWidget* host = hostWindow(anyWidget);
    if (!host) return;
    // The newest message replaces the one on screen.
    if (auto* old = host->findChild<QFrame*>(kSnackName, Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setObjectName(QString());
        old->deleteLater();
    }
    auto* bar = new SnackBar(host, stripExceptionPrefix(text), background, foreground);
    QPointer<SnackBar> guard(bar);
    // The bar is the timer's context, so the timer dies with it. Moving to another window does not
    // restart the countdown. A negative duration counts as 0.
    QTimer::singleShot(std::max(0, durationMs), bar, [guard] {
        if (!guard) return;
        guard->hide();
        guard->deleteLater();
    });
}

}  // namespace

QColor snackBarColor(SnackKind kind) {
    switch (kind) {
        case SnackKind::success: return QColor(0x43, 0xA0, 0x47);
        case SnackKind::error: return QColor(0xE5, 0x39, 0x35);
        case SnackKind::warning: return QColor(0xEF, 0x6C, 0x00);
        case SnackKind::info: break;
    }
    return appliedTheme().scheme.inverseSurface;
}

void showSnackBar(QWidget* anyWidgetInWindow, const QString& text, SnackKind kind, int durationMs) {
    const QColor foreground = kind == SnackKind::info ? appliedTheme().scheme.onInverseSurface : QColor(Qt::white);
    show(anyWidgetInWindow, text, snackBarColor(kind), foreground, durationMs);
}

void showSnackBar(QWidget* anyWidgetInWindow, const QString& text, const QColor& background, int durationMs) {
    show(anyWidgetInWindow, text, background, QColor(Qt::white), durationMs);
}

// Looks where a new message would go now: while a modal dialog is in front, a bar on the main
// window is not reported.
QWidget* currentSnackBar(QWidget* anyWidgetInWindow) {
    QWidget* host = hostWindow(anyWidgetInWindow);
    if (!host) return nullptr;
    auto* bar = host->findChild<QFrame*>(kSnackName, Qt::FindDirectChildrenOnly);
    return bar && bar->isVisible() ? bar : nullptr;
}

}  // namespace bk::app::ui
