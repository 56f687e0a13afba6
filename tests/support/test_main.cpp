// Test entry point: a QApplication on the offscreen platform, so service
// tests and screen tests share one runner.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bk::test {
void installSnackWatch();
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The account's own folders are never the run's: whatever a test writes
    // through the platform's places (configuration and its key file,
    // documents, downloads, caches) lands in a home of this run, removed at
    // its end, also when the test forgot its own.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fputs("no temporary home for the tests\n", stderr);
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char* place : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(place);
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    bk::test::installSnackWatch();
    const int result = RUN_ALL_TESTS();
    // A preview still drawing on the pool must end before the application
    // takes its fonts away.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
