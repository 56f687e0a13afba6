// Test entry point: a QApplication on the offscreen platform, so service
// tests and screen tests share one runner.
#include <QApplication>
#include <QThreadPool>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bk::test {
void installSnackWatch();
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    bk::test::installSnackWatch();
    const int result = RUN_ALL_TESTS();
    // A preview still drawing on the pool must end before the application
    // takes its fonts away.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
