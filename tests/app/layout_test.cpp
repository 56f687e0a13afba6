/*
 * Checks the sizing rules for dialogs, panels and compact screens at and around their limits.
 * Tables drive the functions that take plain sizes, then a real window with a small child drives
 * the widget overloads, which must give the same results for the same window size.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QVBoxLayout>

#include "app/layout.h"
#include "app/ui/layout.h"

using namespace bk::app;

namespace {

// The minimum is applied after the margin: a window 200 wide leaves 168, which is raised to 280
// although the dialog is then wider than the window.
TEST(Layout, DialogWidthFitsTheWindow) {
    const struct {
        int windowWidth, wanted, expected;
    } cases[] = {
        {1280, 480, 480},  // room enough: as wanted
        {500, 480, 468},   // 500 - 32
        {300, 480, 280},   // never narrower than 280
        {200, 480, 280},   // even on a window narrower than 280
        {700, 650, 620},   // 700 - 80
        {699, 700, 667},   // below 700 the margin is 32
        {1280, 200, 280},  // wanted below the minimum
        {500, 200, 280},
        {100, 200, 280},
        {1280, 1000, 1000},
        {1000, 1000, 920},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dialogWidthFor(c.windowWidth, c.wanted), c.expected) << c.windowWidth << " " << c.wanted;
        EXPECT_EQ(responsiveDialogWidth(QSize(c.windowWidth, 600), c.wanted), c.expected);
    }
}

// The product is held between 320 and 900: 400 * 0.7 = 280 is raised to 320, and 1400 * 0.7 = 980
// is cut to 900.
TEST(Layout, PanelHeightIsAFactorOfTheWindowWithinLimits) {
    const struct {
        int height;
        double factor;
        int expected;
    } cases[] = {
        {800, 0.7, 560}, {400, 0.7, 320}, {1400, 0.7, 900}, {1000, 0.5, 500}, {200, 1.0, 320}, {3000, 0.3, 900},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaledPanelHeight(QSize(1280, c.height), c.factor), c.expected) << c.height << " " << c.factor;
}

// One short side is enough, and 700 by 550 exactly is not compact.
TEST(Layout, CompactBelow700By550) {
    EXPECT_TRUE(isCompactScreen(QSize(699, 800)));
    EXPECT_TRUE(isCompactScreen(QSize(1024, 549)));
    EXPECT_FALSE(isCompactScreen(QSize(700, 550)));
    EXPECT_FALSE(isCompactScreen(QSize(1280, 800)));
}

// The widget overloads measure the window the widget sits in, not the widget.
TEST(Layout, WidgetOverloadsMeasureTheWindow) {
    QMainWindow window;
    window.resize(500, 800);
    auto* central = new QWidget;
    window.setCentralWidget(central);
    auto* child = new QWidget;
    (new QVBoxLayout(central))->addWidget(child);
    // Measuring this child instead of the window would give 280 and 320 below, not 468 and 560.
    child->setFixedSize(50, 50);

    EXPECT_EQ(responsiveDialogWidth(child, 480), 468);
    EXPECT_EQ(scaledPanelHeight(child, 0.7), 560);
    EXPECT_TRUE(isCompactScreen(child));
    // Wide enough but one pixel too low, so height alone makes it compact; 549 * 0.7 = 384.3 gives
    // 384.
    window.resize(1280, 549);
    EXPECT_EQ(responsiveDialogWidth(child, 480), 480);
    EXPECT_EQ(scaledPanelHeight(child, 0.7), 384);
    EXPECT_TRUE(isCompactScreen(child));
    window.resize(1280, 800);
    EXPECT_FALSE(isCompactScreen(child));
}

}  // namespace
