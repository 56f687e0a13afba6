#pragma once

// Names that arrive from outside (cloud sync, WooCommerce, Mercado Libre, a
// CSV) with markup in them: "<img src=...>" makes a rich-text label read that
// file, "<b>" restyles the dialog. HostileText gives such a name around a file
// watched for opening, and everyShownAsPlainText() renders every window and
// every tooltip on screen, then fails for whatever showed the markup as rich
// text or opened the file.

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/ui/plain_text.h"

namespace bk::test {

class HostileText {
public:
    HostileText() {
        path_ = dir_.filePath(QStringLiteral("privado.png"));
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly)) file.write("privado");
        file.close();
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, QFile::encodeName(path_).constData(), IN_OPEN | IN_ACCESS);
    }
    ~HostileText() {
        if (fd_ >= 0) ::close(fd_);
    }
    HostileText(const HostileText&) = delete;
    HostileText& operator=(const HostileText&) = delete;

    bool watching() const { return fd_ >= 0; }
    // `plain` wrapped in markup that reads the watched file and turns bold.
    QString name(const QString& plain) const {
        return QStringLiteral("<img src=\"%1\"><b>%2</b>").arg(path_, plain);
    }
    // The piece of every such name that only markup-as-text shows.
    static QString fragment() { return QStringLiteral("<img src="); }

    // Whether anything opened or read the file since the last call.
    bool fileOpened() {
        char events[4096];
        bool any = false;
        while (fd_ >= 0 && ::read(fd_, events, sizeof events) > 0) any = true;
        return any;
    }

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
};

inline std::string describe(const QWidget* widget) {
    QStringList path;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        path.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return path.join(QLatin1Char('/')).toStdString();
}

// Renders every visible window and shows every tooltip that holds markup from
// `hostile`, then checks that no label, tooltip or item took it as rich text
// and that the watched file was never opened. Unless `onlyPainted` (a list
// whose delegate paints the names), some label or tooltip must show the name.
inline void everyShownAsPlainText(HostileText& hostile, bool onlyPainted = false) {
    ASSERT_TRUE(hostile.watching());
    const QString fragment = HostileText::fragment();
    int seen = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) (void)window->grab();
    // Rendering may delete widgets (closed pop-ups, finished pages).
    QList<QPointer<QWidget>> widgets;
    for (QWidget* w : QApplication::allWidgets()) widgets << w;
    for (const QPointer<QWidget>& guarded : widgets) {
        QWidget* w = guarded.data();
        if (!w) continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text().contains(fragment)) {
            ++seen;
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            EXPECT_FALSE(rich) << "label as rich text: " << describe(label);
        }
        const QString tip = w->toolTip();
        if (tip.contains(fragment) || tip.contains(fragment.toHtmlEscaped())) {
            ++seen;
            EXPECT_TRUE(app::ui::isPlainToolTip(tip)) << "tooltip as rich text: " << describe(w);
            QToolTip::showText(w->mapToGlobal(QPoint(1, 1)), tip, w);
            QToolTip::hideText();
        }
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (!view || !view->model()) continue;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString itemTip = model->index(row, column).data(Qt::ToolTipRole).toString();
                if (itemTip.contains(fragment)) {
                    EXPECT_TRUE(app::ui::isPlainToolTip(itemTip)) << "item tooltip as rich text: " << describe(view);
                }
            }
    }
    if (!onlyPainted) {
        EXPECT_GT(seen, 0) << "nothing on screen shows the name";
    }
    EXPECT_FALSE(hostile.fileOpened()) << "a name made the program open a file";
}

}  // namespace bk::test
