// Screen guides: when a screen's tour runs by itself, the help button, the
// pending tour carried from the help desk and the tour overlay in the shell.

#include <QKeyEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

#include "app/gate_fixture.h"
#include "app/ui/screen_guides.h"

using namespace bk;
using namespace bk::test;
using app::ui::GuideService;
using app::ui::GuideTour;

namespace {

// Also the tail of the preference that records the screen as seen, "guide_seen_prueba".
const QString kId = QStringLiteral("prueba");
// The order here is the order of the steps. An anchor whose target is not on screen is skipped, so
// a tour has two steps.
const QStringList kAnchors = {"prueba_uno", "prueba_oculto", "prueba_dos"};

// A module screen with three targets, the second never on screen, its help
// button, and its automatic tour.
QWidget* guidedScreen(QWidget* parent, bool withTargets) {
    auto* screen = new QWidget(parent);
    screen->setObjectName("guidedScreen");
    auto* column = new QVBoxLayout(screen);
    auto* one = new QPushButton("Uno", screen);
    auto* hidden = new QPushButton("Oculto", screen);
    // A widget hidden explicitly stays hidden when its parent is shown, so this target never
    // appears.
    hidden->hide();
    auto* two = new QPushButton("Dos", screen);
    column->addWidget(one);
    column->addWidget(hidden);
    column->addWidget(two);
    column->addWidget(new app::ui::ScreenGuideButton(kId, kAnchors, screen));
    auto& registry = app::ui::GuideTargetRegistry::instance();
    // The registry outlives a screen, so entries left by an earlier visit or test are dropped
    // before new ones go in.
    registry.clearScreen(kId);
    if (withTargets) {
        // The lookups stay in the registry after the screen is gone. QPointer makes them return
        // null then instead of a dangling pointer.
        QPointer<QWidget> a(one), b(hidden), c(two);
        registry.registerTarget(kId, {kAnchors[0], {}, "Primer paso", [a] { return a.data(); }});
        // Reports null while the button is hidden; that is how a target counts as absent.
        registry.registerTarget(kId, {kAnchors[1], {}, "Paso oculto", [b] { return b && b->isVisible() ? b.data() : nullptr; }});
        registry.registerTarget(kId, {kAnchors[2], {}, "Segundo paso", [c] { return c.data(); }});
    }
    // Comes after the registration, so the targets are in place when the scheduled check looks for
    // them.
    GuideService::instance().scheduleScreenGuide(screen, kId, kAnchors);
    return screen;
}

class Guides : public GateFixture {
protected:
    void SetUp() override {
        GateFixture::SetUp();
        // The module is registered before the app opens, so the shell that is built later shows
        // the guided screen.
        useTargets(true);
    }

    // Registers the guided screen as module 1. A test may call it again after SetUp(), and relies
    // on the later entry taking the place of the first.
    void useTargets(bool withTargets) {
        app::ui::ModuleEntry entry;
        entry.index = 1;
        entry.key = "pos";
        entry.title = "Punto de Venta";
        entry.iconName = "point_of_sale";
        entry.viewPermission = "pos.view";
        // Captures by value because the shell calls this long after the function has returned.
        entry.create = [withTargets](state::AppScope&, QWidget* parent) { return guidedScreen(parent, withTargets); };
        app::ui::ModuleRegistry::instance().add(std::move(entry));
    }

    MainShell* openShell() {
        // A test may open the shell more than once; the user is added the first time and reused
        // afterwards. Failures come back as null because ASSERT cannot be used in a function that
        // returns a value.
        if (!admin) admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
        openApp();
        if (!waitPage(LoginScreen::Page::form)) return nullptr;
        return loginAs(*admin);
    }

    std::optional<data::User> admin;

    // Opens the guided screen again (through another module).
    void visit(MainShell* shell) {
        // Leaves for another module first, so that selecting module 1 is a real change. The waits
        // let the event loop run the screen's scheduled check.
        shell->selectModule(11);
        QTest::qWait(1);
        shell->selectModule(1);
        QTest::qWait(20);
    }

    // The names are spelled out here, so a renamed preference, which would forget what users have
    // already seen, fails these tests.
    static QString seenKey() { return "guide_seen_prueba"; }
    static QString pendingKey() { return "guide_pending_module"; }
    static QString modeKey() { return "guide_mode_enabled"; }
};

TEST_F(Guides, FirstVisitRunsTheTourOverThePresentTargetsOnce) {
    MainShell* shell = openShell();
    ASSERT_NE(shell, nullptr);
    EXPECT_FALSE(prefs().contains(seenKey()));
    visit(shell);
    GuideTour* tour = nullptr;
    // The assignment inside the condition keeps the tour that ended the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tour = app::ui::activeGuideTour()) != nullptr; }));
    EXPECT_EQ(tour->anchors(), QStringList({"prueba_uno", "prueba_dos"}));
    EXPECT_EQ(tour->currentText(), "Primer paso");
    // Already recorded at the first step: starting the tour marks the screen, finishing it is not
    // required.
    EXPECT_EQ(prefs().getBool(seenKey()), true);
    // The hole sits around the target, the bubble off it.
    auto* one = shell->findChild<QPushButton*>();
    // The buttons have no object names, so the right one is found by its text.
    for (auto* b : shell->findChildren<QPushButton*>())
        if (b->text() == "Uno") one = b;
    // Brought into the coordinates of the tour's parent, in which the hole and the bubble are
    // compared with it.
    const QRect target(one->mapTo(tour->parentWidget(), QPoint(0, 0)), one->size());
    EXPECT_TRUE(tour->holeRect().contains(target));
    EXPECT_FALSE(tour->bubbleRect().intersects(target));

    QTest::keyClick(tour, Qt::Key_Return);
    EXPECT_EQ(tour->currentText(), "Segundo paso");
    // A click moves on just as Return does, and on the last step it ends the tour.
    QTest::mouseClick(tour, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app::ui::activeGuideTour() == nullptr; }));

    // Seen: the next visit starts nothing.
    visit(shell);
    // Nothing can signal that no tour will start, so the test allows some time before it looks.
    QTest::qWait(50);
    EXPECT_EQ(app::ui::activeGuideTour(), nullptr);
}

// A page the window gets after the tour opened (as on the first start)
// never covers the tour.
TEST_F(Guides, TheTourStaysAboveWhatTheWindowGetsLater) {
    MainShell* shell = openShell();
    ASSERT_NE(shell, nullptr);
    visit(shell);
    GuideTour* tour = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tour = app::ui::activeGuideTour()) != nullptr; }));
    QWidget* window = tour->parentWidget();
    auto* late = new QWidget(window);
    late->setGeometry(window->rect());
    late->show();
    // Qt keeps sibling widgets in stacking order, the topmost last. The later page starts out on
    // top, and the tour has to raise itself above it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last() == tour; }, 2000));
    // The tour is what gets the mouse even inside the hole, so a click there does not reach the
    // page underneath.
    EXPECT_EQ(window->childAt(tour->holeRect().center()), tour);
    delete late;
}

// The layout settles after the tour opened (a shop name wrapping to two
// lines pushes the screen down): the hole and the bubble are drawn again
// where the target now is.
TEST_F(Guides, TheTourFollowsItsTargetWhileTheLayoutSettles) {
    MainShell* shell = openShell();
    ASSERT_NE(shell, nullptr);
    visit(shell);
    GuideTour* tour = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tour = app::ui::activeGuideTour()) != nullptr; }));
    QPushButton* one = nullptr;
    for (auto* b : shell->findChildren<QPushButton*>())
        if (b->text() == "Uno") one = b;
    ASSERT_NE(one, nullptr);
    // Lets the first painting finish, so the region gathered below comes from the move and not
    // from the opening.
    QTest::qWait(20);

    // Adds up the areas of the tour's paint events. Returning false passes the event on, so the
    // tour still draws itself.
    struct PaintedArea : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } watch;
    tour->installEventFilter(&watch);
    const int before = one->mapTo(tour->parentWidget(), QPoint(0, 0)).y();
    auto* column = qobject_cast<QVBoxLayout*>(one->parentWidget()->layout());
    ASSERT_NE(column, nullptr);
    // Made without a parent; inserting it in the layout gives it to the screen. Its 90 pixels at
    // the top push the first target down.
    auto* banner = new QWidget;
    banner->setFixedSize(40, 90);
    column->insertWidget(0, banner, 0, Qt::AlignLeft);

    ASSERT_TRUE(QTest::qWaitFor([&] { return one->mapTo(tour->parentWidget(), QPoint(0, 0)).y() > before; }));
    const QRect target(one->mapTo(tour->parentWidget(), QPoint(0, 0)), one->size());
    EXPECT_TRUE(tour->holeRect().contains(target));
    EXPECT_FALSE(tour->bubbleRect().intersects(target));
    // What is left after subtracting the painted area is not yet redrawn. Both differences must
    // become empty: moving the rectangles without repainting them would leave the old picture on
    // screen.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return (QRegion(tour->holeRect()) - watch.painted).isEmpty() &&
               (QRegion(tour->bubbleRect()) - watch.painted).isEmpty();
    })) << "painted " << watch.painted.boundingRect().y() << "+" << watch.painted.boundingRect().height();
    tour->removeEventFilter(&watch);
    tour->finish();
}

TEST_F(Guides, GuideModeOffStopsAutomaticToursButNotTheButton) {
    prefs().setBool(modeKey(), false);
    MainShell* shell = openShell();
    ASSERT_NE(shell, nullptr);
    visit(shell);
    QTest::qWait(50);
    EXPECT_EQ(app::ui::activeGuideTour(), nullptr);
    // A tour held back by the mode does not count as seen, so the screen stays due for when the
    // mode is on again.
    EXPECT_FALSE(prefs().contains(seenKey()));

    auto* button = shell->findChild<app::ui::ScreenGuideButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), "Ver guía de esta pantalla");
    QTest::mouseClick(button, Qt::LeftButton);
    // Read straight after the click: the button starts its tour at once, with no scheduled check
    // in between.
    GuideTour* tour = app::ui::activeGuideTour();
    ASSERT_NE(tour, nullptr);
    EXPECT_EQ(tour->anchors().size(), 2);
    QTest::keyClick(tour, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app::ui::activeGuideTour() == nullptr; }));
    EXPECT_FALSE(prefs().contains(seenKey()));  // the button changes no state
}

TEST_F(Guides, APendingTourWaitsForItsOwnScreen) {
    struct Case {
        QString pending;
        bool modeOn, seen, runs, keyStays;
    };
    // Each row sets the flags against its result: the first would run by mode and seen alone, the
    // second would not. So the pending module decides in both.
    const Case cases[] = {
        {"ajustes", true, false, false, true},  // another screen's tour holds this one back
        {"prueba", false, true, true, false},   // its own pending tour runs whatever the flags say
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending.toStdString());
        prefs().setString(pendingKey(), c.pending);
        prefs().setBool(modeKey(), c.modeOn);
        if (c.seen) prefs().setBool(seenKey(), true);
        else prefs().remove(seenKey());
        MainShell* shell = openShell();
        ASSERT_NE(shell, nullptr);
        visit(shell);
        if (c.runs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return app::ui::activeGuideTour() != nullptr; }));
        } else {
            QTest::qWait(50);
            EXPECT_EQ(app::ui::activeGuideTour(), nullptr);
        }
        EXPECT_EQ(prefs().contains(pendingKey()), c.keyStays);
        // The first row stays unseen because its tour was held back; the second was seen from the
        // start.
        EXPECT_EQ(prefs().getBool(seenKey(), false), c.runs || c.seen);
        // The window goes before the scope its widgets were built with. The next row opens both
        // again with its own preferences.
        root.reset();
        scope.reset();
        QTest::qWait(1);
    }
}

// Registers the module again without targets, so the pending tour finds its screen but no step to
// show.
TEST_F(Guides, NothingOnScreenGivesTheNoticeAndLeavesTheScreenDue) {
    useTargets(false);
    prefs().setString(pendingKey(), "prueba");
    MainShell* shell = openShell();
    ASSERT_NE(shell, nullptr);
    visit(shell);
    QTest::qWait(50);
    EXPECT_EQ(app::ui::activeGuideTour(), nullptr);
    EXPECT_FALSE(prefs().contains(pendingKey()));  // consumed by the check
    // An empty tour does not mark the screen, so its guide can still run once it has steps.
    EXPECT_FALSE(prefs().contains(seenKey()));
    QTest::mouseClick(shell->findChild<app::ui::ScreenGuideButton*>(), Qt::LeftButton);
    EXPECT_TRUE(waitSnack("Esta pantalla todavía no tiene pasos de la guía cargados."));
}

// The screen stands alone, outside a shell. Neither its scheduled check nor a direct start may
// open a tour, and the failed start must not mark the screen as seen.
TEST_F(Guides, NoHostNoTour) {
    auto* screen = guidedScreen(nullptr, true);
    screen->show();
    QTest::qWait(20);
    EXPECT_FALSE(GuideService::instance().startScreenGuide(kId, kAnchors));
    EXPECT_FALSE(prefs().contains(seenKey()));
    // It has no parent to delete it.
    delete screen;
}

TEST_F(Guides, ResetKeepsModeAndPendingTour) {
    auto& guides = GuideService::instance();
    guides.markGuideSeen("pos");
    guides.markGuideSeen("dashboard");
    guides.setPendingGuideModule("ajustes");
    guides.setGuideModeEnabled(false);
    // A key that begins like a guide's name and holds one as its value. The reset has to leave it
    // alone, so it must match the full prefix of the seen flags.
    prefs().setString("dashboard_shortcuts", "pos");
    guides.resetAllGuides();
    EXPECT_FALSE(guides.isGuideSeen("pos"));
    EXPECT_FALSE(guides.isGuideSeen("dashboard"));
    EXPECT_EQ(guides.peekPendingGuideModule(), "ajustes");
    EXPECT_FALSE(guides.isGuideModeEnabled());
    EXPECT_TRUE(prefs().contains("dashboard_shortcuts"));
    // Taking removes the pending module, so the second call finds none; the peek above left it in
    // place.
    EXPECT_EQ(guides.takePendingGuideModule(), "ajustes");
    EXPECT_EQ(guides.takePendingGuideModule(), std::nullopt);
}

}  // namespace
