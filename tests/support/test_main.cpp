// Test entry point: a QApplication on the offscreen platform, so service
// tests and screen tests share one runner.
#include <QApplication>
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
    return RUN_ALL_TESTS();
}
