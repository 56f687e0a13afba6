/*
 * Notes snack bars through an event filter on the whole application and answers the tests from
 * that list. The filter goes onto qApp at the first use of the watch, so the QApplication must
 * exist by then. Show events add entries, and the list is emptied as each test starts.
 */
#include "support/snacks.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace bk::test {

namespace {

class SnackWatch : public QObject {
public:
    QList<ShownSnack> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // One message counts once, also when it moves to the window behind a closing dialog.
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("bkSnackBar") &&
            !watched->property("bkSnackCounted").toBool()) {
            // The mark stays on the widget, so a later Show of the same bar adds nothing.
            watched->setProperty("bkSnackCounted", true);
            auto* bar = static_cast<QWidget*>(watched);
            auto* label = bar->findChild<QLabel*>(QStringLiteral("bkSnackBarText"));
            static const QRegularExpression background(QStringLiteral("background: (#[0-9a-fA-F]+)"));
            // A style sheet without a matching hex colour gives an invalid QColor.
            shown.append({label ? label->text() : QString(),
                          QColor(background.match(bar->styleSheet()).captured(1))});
        }
        return false;
    }
};

SnackWatch& watch() {
    static SnackWatch* instance = [] {
        auto* w = new SnackWatch;
        qApp->installEventFilter(w);
        return w;
    }();
    return *instance;
}

class ForgetBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { watch().shown.clear(); }
};

}  // namespace

// Call it once: each call appends another listener, which gtest then owns and deletes.
void installSnackWatch() {
    watch();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetBetweenTests);
}

const QList<ShownSnack>& shownSnacks() { return watch().shown; }

QString lastSnack() { return watch().shown.isEmpty() ? QString() : watch().shown.last().text; }

QColor lastSnackBackground() { return watch().shown.isEmpty() ? QColor() : watch().shown.last().background; }

bool waitForSnack(const QString& text, int timeoutMs) {
    // qWaitFor keeps processing events between checks, so snacks can still appear; one already
    // noted in this test ends the wait at once.
    return QTest::qWaitFor(
        [&] {
            for (const ShownSnack& s : watch().shown)
                if (s.text == text) return true;
            return false;
        },
        timeoutMs);
}

void forgetSnacks() { watch().shown.clear(); }

}  // namespace bk::test
