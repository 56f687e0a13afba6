/*
 * Exercises themes at three levels: the mapping from a stored name to an AppTheme, the palette and
 * style as real widgets show them, and the provider that hands the stored name to the running
 * window. The applied theme is shared by the whole application, so tests that measure colours or
 * sizes apply the one they need first. Focus, activation and exposure arrive through the event
 * loop, so checks that depend on them come after a wait. The provider tests reach a store in a
 * temporary folder through the DatabaseService singleton.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/theme.h"
#include "app/ui/number_fields.h"
#include "app/ui/root_app.h"
#include "app/ui/theme_style.h"
#include "data/business_profile.h"
#include "data/database_service.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::app;

namespace {

// Keeps the top byte as alpha, which values such as 0x42000000 need; QColor's plain QRgb
// constructor ignores it and would make them opaque.
QColor argb(QRgb v) { return QColor::fromRgba(v); }

// Each row puts the same stored name through the resolver and the builder, so the two cannot drift
// apart. A name that matches nothing is not an error: "Bosque " with its trailing blank gives
// "Claro".
TEST(ThemeNames, ExactNamesOnlyWithTheOneAlias) {
    const struct {
        QString stored;
        QString resolved;
    } cases[] = {
        {"Claro", "Claro"},
        {"Oscuro", "Oscuro"},
        {"Océano", "Océano"},
        {"Bosque", "Bosque"},
        {"Dorado & Azul", "Dorado & Azul"},
        {"Azul & Oro", "Dorado & Azul"},
        // Letter case, accents, spacing: no match.
        {"oscuro", "Claro"},
        {"OSCURO", "Claro"},
        {"Oceano", "Claro"},
        {"océano", "Claro"},
        {QString::fromUtf8("Oce\xCC\x81" "ano"), "Claro"},  // decomposed accent
        {"Bosque ", "Claro"},
        {"azul & oro", "Claro"},
        {"Dorado y Azul", "Claro"},
        {"", "Claro"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveThemeName(c.stored), c.resolved) << c.stored.toStdString();
        EXPECT_EQ(buildAppTheme(c.stored).name, c.resolved) << c.stored.toStdString();
    }
    // Whole themes are compared here, so a fallback or alias must bring the same colours and not
    // just the same name. The last of the three lines proves that the comparison can tell two
    // themes apart.
    EXPECT_TRUE(buildAppTheme("oscuro") == buildAppTheme("Claro"));
    EXPECT_TRUE(buildAppTheme("Azul & Oro") == buildAppTheme("Dorado & Azul"));
    EXPECT_FALSE(buildAppTheme("Dorado & Azul") == buildAppTheme("Claro"));
}

// Colours are written 0xAARRGGBB: 0x42000000 is black at alpha 66 of 255, and 0xB3FFFFFF is white
// at alpha 179.
TEST(ThemeColours, NamedRolesAndComponentStyles) {
    const struct {
        QString name;
        Brightness brightness;
        // The ten colours of a row follow this order. A value put one place out would be checked
        // against another role and could still pass where two neighbours are equal.
        QRgb seed, surface, page, card, barBg, barIcons, shadow, indicator, selected, other;
        int elevation;
    } cases[] = {
        {"Claro", Brightness::light, 0xFF2563EB, 0xFFFFFFFF, 0xFFF8FAFC, 0xFFFFFFFF, 0xFF1E3A8A, 0xFFFFFFFF,
         0x42000000, 0xFF38BDF8, 0xFFFFFFFF, 0xFFBFDBFE, 2},
        {"Oscuro", Brightness::dark, 0xFFFFC107, 0xFF1E1E1E, 0xFF121212, 0xFF1E1E1E, 0xFF1E1E1E, 0xFFFFC107,
         0xFF000000, 0xFFFFC107, 0xFFFFC107, 0xB3FFFFFF, 1},
        {"Océano", Brightness::dark, 0xFF00B4D8, 0xFF112240, 0xFF0A192F, 0xFF112240, 0xFF112240, 0xFFFFFFFF,
         0x8A000000, 0xFF00E5FF, 0xFF00E5FF, 0xFF8892B0, 2},
        {"Bosque", Brightness::light, 0xFF16A34A, 0xFFFFFFFF, 0xFFF7FDF9, 0xFFFFFFFF, 0xFF14532D, 0xFFFFFFFF,
         0x42000000, 0xFF4ADE80, 0xFFFFFFFF, 0xFFBBF7D0, 2},
        {"Dorado & Azul", Brightness::light, 0xFF1E40AF, 0xFFFFFFFF, 0xFFF8FAFC, 0xFFFFFFFF, 0xFF1E3A8A,
         0xFFFCD34D, 0x42000000, 0xFFF59E0B, 0xFFFCD34D, 0xFF93C5FD, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const AppTheme t = buildAppTheme(c.name);
        EXPECT_EQ(t.brightness, c.brightness);
        EXPECT_EQ(t.seed, argb(c.seed));
        EXPECT_EQ(t.scheme.surface, argb(c.surface));
        EXPECT_EQ(t.pageBackground, argb(c.page));
        EXPECT_EQ(t.cardColor, argb(c.card));
        // The card elevation, the white title and the selected tab's 14 pixel bold label are
        // literals, not columns, because all five themes share them.
        EXPECT_EQ(t.cardElevation, 1);
        EXPECT_EQ(t.titleBar.background, argb(c.barBg));
        EXPECT_EQ(t.titleBar.titleColor, argb(0xFFFFFFFF));
        EXPECT_EQ(t.titleBar.iconColor, argb(c.barIcons));
        EXPECT_EQ(t.titleBar.elevation, c.elevation);
        EXPECT_EQ(t.titleBar.shadowColor, argb(c.shadow));
        EXPECT_EQ(t.tabs.indicator, argb(c.indicator));
        EXPECT_EQ(t.tabs.selectedLabel, argb(c.selected));
        EXPECT_EQ(t.tabs.unselectedLabel, argb(c.other));
        EXPECT_TRUE(t.tabs.indicatorFullWidth);
        EXPECT_EQ(t.tabs.selectedSize, 14);
        EXPECT_TRUE(t.tabs.selectedBold);
    }

    // Roles checked for single themes only, since the table has no column for them. In Océano the
    // primary is the bright 0xFF00E5FF and not the seed 0xFF00B4D8, so a theme can set its primary
    // apart from its seed.
    const AppTheme claro = buildAppTheme("Claro");
    EXPECT_EQ(claro.scheme.primary, argb(0xFF2563EB));
    EXPECT_EQ(claro.scheme.onPrimary, argb(0xFFFFFFFF));
    EXPECT_EQ(claro.scheme.secondary, argb(0xFF0284C7));
    const AppTheme oceano = buildAppTheme("Océano");
    EXPECT_EQ(oceano.scheme.primary, argb(0xFF00E5FF));
    EXPECT_EQ(oceano.scheme.onPrimary, argb(0xFF0A192F));
    const AppTheme bosque = buildAppTheme("Bosque");
    EXPECT_EQ(bosque.scheme.primary, argb(0xFF15803D));
    EXPECT_EQ(bosque.scheme.secondary, argb(0xFF0D9488));
    const AppTheme dorado = buildAppTheme("Dorado & Azul");
    EXPECT_EQ(dorado.scheme.secondary, argb(0xFFF59E0B));
    EXPECT_EQ(dorado.scheme.onSecondary, argb(0xFF000000));
    EXPECT_EQ(dorado.titleBar.titleSize, 19);
}

// Roles a theme leaves to the seed follow the theme's brightness.
TEST(ThemeColours, DerivedRolesFollowBrightness) {
    // Derived colours are held to ranges, not exact values, so the derivation may be tuned without
    // touching this test. For scale, qGray weighs a colour as (11R + 16G + 5B) / 32, which gives
    // 185 for the seed 0xFFFFC107.
    const AppTheme oscuro = buildAppTheme("Oscuro");
    EXPECT_GT(qGray(oscuro.scheme.primary.rgb()), 150);  // a light amber on dark
    EXPECT_LT(oscuro.scheme.onPrimary.lightnessF(), 0.3);
    // hueF runs from 0 to 1, so 360 turns it into degrees. The seed's own hue is 60 * (193 - 7) /
    // (255 - 7) = 45, and the derived amber may lie 15 degrees to either side.
    EXPECT_NEAR(oscuro.scheme.primary.hueF() * 360, 45, 15);
    EXPECT_GT(oscuro.scheme.onSurface.lightnessF(), 0.8);

    const AppTheme claro = buildAppTheme("Claro");
    EXPECT_LT(claro.scheme.onSurface.lightnessF(), 0.2);
    // On secondary is derived for Claro: readable on white-ish text or dark.
    EXPECT_GT(claro.scheme.onSecondary.lightnessF(), 0.9);
}

// "Claro" stays light and "Oscuro" stays dark whatever palette the system had.
TEST(ThemeStyle, ThemePaletteWinsOverTheSystemPalette) {
    // The starting palette is the opposite of the theme applied next, so a role the theme failed
    // to set would show here as a dark patch in "Claro" or a light one in "Oscuro".
    QPalette systemDark;
    systemDark.setColor(QPalette::Window, QColor(20, 20, 20));
    systemDark.setColor(QPalette::Base, QColor(30, 30, 30));
    systemDark.setColor(QPalette::Text, QColor(240, 240, 240));
    QApplication::setPalette(systemDark);
    // Created before the theme is applied: the checks cover a widget that has to be updated, not
    // one that is born with the new palette.
    QWidget window;
    ui::applyAppTheme(buildAppTheme("Claro"));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), argb(0xFFF8FAFC));
    EXPECT_GT(window.palette().color(QPalette::Base).lightnessF(), 0.9);
    EXPECT_LT(window.palette().color(QPalette::Text).lightnessF(), 0.3);

    QPalette systemLight;
    systemLight.setColor(QPalette::Window, QColor(250, 250, 250));
    systemLight.setColor(QPalette::Base, Qt::white);
    QApplication::setPalette(systemLight);
    ui::applyAppTheme(buildAppTheme("Oscuro"));
    QApplication::processEvents();
    EXPECT_EQ(window.palette().color(QPalette::Window), argb(0xFF121212));
    EXPECT_LT(window.palette().color(QPalette::Base).lightnessF(), 0.2);
    EXPECT_GT(window.palette().color(QPalette::Text).lightnessF(), 0.8);
    EXPECT_EQ(ui::appliedTheme().name, "Oscuro");
    // The applied theme outlives this test, so "Claro" is put back for whatever runs next in the
    // process.
    ui::applyAppTheme(buildAppTheme("Claro"));
}

// Turns the wheel one notch down over `w` as a mouse does: Qt first gives
// the focus to a control whose policy takes it from the wheel, then delivers.
void wheelOver(QWidget* w) {
    // WheelFocus is several bits, StrongFocus among them, so the whole mask is compared. Testing
    // for any common bit would also match a control that takes focus from a click or Tab but not
    // from the wheel.
    if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) w->setFocus(Qt::MouseFocusReason);
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // Angles come in eighths of a degree, so 120 is the usual 15 degree notch; the negative sign
    // means down. No scroll phase marks an ordinary mouse wheel as opposed to a touchpad gesture.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // Delivered before sendEvent returns, so callers can check the result on their next line. A
    // wheel event that the widget ignores is offered to its parents in turn, which is how it
    // reaches the scroll area.
    QApplication::sendEvent(w, &e);
}

// A form taller than its window: drop-down, spin box and slider at the top.
struct ScrolledForm {
    // Must stay the first member: the scroll area takes it as parent while the members are being
    // initialised. The controls pass to the page through its layout and the page to the area, so
    // destroying the window frees them all.
    QWidget window;
    QScrollArea* area = new QScrollArea(&window);
    QComboBox* combo = new QComboBox;
    QSpinBox* spin = new QSpinBox;
    QSlider* slider = new QSlider(Qt::Horizontal);
    QLineEdit* other = new QLineEdit;

    ScrolledForm() {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        combo->addItems({"21%", "10.5%", "0%"});
        spin->setValue(5);
        slider->setRange(0, 10);
        slider->setValue(5);
        // The casts give the braced list one element type; without them the loop could not deduce
        // it from four different pointer types.
        for (QWidget* w : {static_cast<QWidget*>(combo), static_cast<QWidget*>(spin),
                           static_cast<QWidget*>(slider), static_cast<QWidget*>(other)})
            layout->addWidget(w);
        // A fixed gap, 3000 pixels against a window 300 high, guarantees a range to scroll. A
        // stretch would not do, as it would shrink to fit in a resizable page.
        layout->addSpacing(3000);
        area->setWidget(page);
        area->setWidgetResizable(true);
        (new QVBoxLayout(&window))->addWidget(area);
        window.resize(400, 300);
    }
    int scrolled() const { return area->verticalScrollBar()->value(); }
};

TEST(ThemeStyle, TheWheelScrollsThePageUntilTheUserClicksIntoAControl) {
    ui::applyAppTheme(buildAppTheme("Claro"));
    ScrolledForm form;
    form.window.show();
    form.window.activateWindow();
    // Keyboard focus needs an active window, so the test stops here if activation fails instead of
    // reporting misleading focus errors later.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
    form.other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.other->hasFocus(); }, 30'000));

    // Over a closed drop-down, a spin box and a slider: the page moves, no value does.
    int before = form.scrolled();
    for (QWidget* w : {static_cast<QWidget*>(form.combo), static_cast<QWidget*>(form.spin),
                       static_cast<QWidget*>(form.slider)}) {
        // Every control starts with the page at the top, because the loop sets the bar back to 0.
        // A control that kept the event for itself would leave the position at 0 and fail the
        // comparison.
        wheelOver(w);
        EXPECT_GT(form.scrolled(), before) << w->metaObject()->className();
        before = form.scrolled();
        form.area->verticalScrollBar()->setValue(0);
        before = 0;
    }
    // These are the values the form started with. One notch taken by a control would show: index 1
    // in the drop-down, 4 in the spin box.
    EXPECT_EQ(form.combo->currentIndex(), 0);
    EXPECT_EQ(form.spin->value(), 5);
    EXPECT_EQ(form.slider->value(), 5);
    EXPECT_TRUE(form.other->hasFocus()) << "the wheel took the focus";

    // Reached by the keyboard, not clicked: still the page.
    form.combo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.combo->hasFocus(); }, 30'000));
    wheelOver(form.combo);
    EXPECT_EQ(form.combo->currentIndex(), 0);
    EXPECT_GT(form.scrolled(), 0);
    form.area->verticalScrollBar()->setValue(0);

    // Clicked into: the wheel changes the value and leaves the page.
    QTest::mouseClick(form.combo, Qt::LeftButton);
    // The click opens the list, which would cover the control. Closing it leaves the state under
    // test: a closed drop-down with the focus that came from a click.
    form.combo->hidePopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.combo->hasFocus(); }, 30'000));
    wheelOver(form.combo);
    EXPECT_EQ(form.combo->currentIndex(), 1);
    EXPECT_EQ(form.scrolled(), 0);

    // What a user clicks in a spin box is the line edit inside it. That edit has the spin box as
    // its focus proxy, so the wait below looks at the spin box and not at the edit.
    auto* spinEdit = form.spin->findChild<QLineEdit*>();
    ASSERT_NE(spinEdit, nullptr);
    QTest::mouseClick(spinEdit, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.spin->hasFocus(); }, 30'000));
    wheelOver(form.spin);
    EXPECT_EQ(form.spin->value(), 4);
    // The drop-down lost the focus to the spin box, so its earlier click no longer counts. Had it
    // been remembered, this notch would move the index from 1 to 2.
    wheelOver(form.combo);
    EXPECT_EQ(form.combo->currentIndex(), 1) << "the drop-down kept its click after the focus left";

    // Once the focus went elsewhere, the spin box is back to scrolling the page.
    QTest::mouseClick(form.other, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.other->hasFocus(); }, 30'000));
    wheelOver(form.spin);
    EXPECT_EQ(form.spin->value(), 4);
    EXPECT_GT(form.scrolled(), 0);
}

// A selected tab is drawn bold: its label still fits its tab whole.
TEST(ThemeStyle, ASelectedTabShowsItsWholeLabel) {
    ui::applyAppTheme(buildAppTheme("Claro"));
    QTabWidget tabs;
    tabs.setDocumentMode(true);
    // Without expansion a tab gets its own width and no share of the spare room in the bar, which
    // would otherwise hide a width worked out too small.
    tabs.tabBar()->setExpanding(false);
    tabs.tabBar()->setUsesScrollButtons(true);
    tabs.setIconSize(QSize(20, 20));
    const QStringList labels = {"Cuentas Corrientes", "Control Impositivo e IVA", "Agenda"};
    for (const QString& label : labels) tabs.addTab(new QWidget, QIcon(), label);
    tabs.resize(1366, 400);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    // Each tab is selected in turn because the bold font applies to the selected one.
    for (int i = 0; i < labels.size(); ++i) {
        tabs.setCurrentIndex(i);
        QApplication::processEvents();
        // Measures the label in the font the theme prescribes for a selected tab, then asks for 20
        // pixels on either side: a label 100 pixels wide needs a tab of at least 140.
        QFont bold = tabs.tabBar()->font();
        bold.setPixelSize(ui::appliedTheme().tabs.selectedSize);
        bold.setBold(ui::appliedTheme().tabs.selectedBold);
        const int text = QFontMetrics(bold).horizontalAdvance(labels[i]);
        EXPECT_GE(tabs.tabBar()->tabRect(i).width(), text + 2 * 20) << labels[i].toStdString();
    }
}

// A drop-down's list shows every choice whole: none half hidden at the bottom.
TEST(ThemeStyle, ADropDownListShowsItsLastChoiceWhole) {
    ui::applyAppTheme(buildAppTheme("Claro"));
    // Ten is QComboBox's default limit of visible items, so none of these lists should need
    // scrolling to reach its last row.
    for (const int count : {3, 6, 10}) {
        SCOPED_TRACE(count);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* combo = new QComboBox;
        for (int i = 0; i < count; ++i) combo->addItem(QStringLiteral("Opción %1").arg(i + 1));
        layout->addWidget(combo);
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
        QApplication::processEvents();
        // visualRect is in viewport coordinates, so it compares directly with the viewport's
        // rectangle. QRect's bottom is inclusive: a row at 60 that is 30 high ends at 89, the last
        // line of a viewport 90 high.
        const QRect last = view->visualRect(view->model()->index(count - 1, 0));
        EXPECT_LE(last.bottom(), view->viewport()->rect().bottom())
            << "last row " << last.top() << "-" << last.bottom() << " in a viewport of "
            << view->viewport()->height();
        combo->hidePopup();
    }
}

// A money field reads "8.900" as thousands and "1500,5" as a decimal comma, and shows two
// decimals; text it cannot read, or none, stays as it was. In a quantity field "1,500" is one and
// a half, shown without the trailing zeros.
TEST(ThemeStyle, MoneyAndQuantityFieldsShowWhatTheyReadOnLeaving) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* money = new QLineEdit;
    auto* quantity = new QLineEdit;
    auto* other = new QLineEdit;
    ui::makeMoneyField(money);
    ui::makeQuantityField(quantity);
    layout->addWidget(money);
    layout->addWidget(quantity);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const struct {
        QLineEdit* edit;
        const char* typed;
        const char* shown;
    } cases[] = {{money, "8.900", "8900.00"}, {money, "1500,5", "1500.50"}, {money, "abc", "abc"},
                 {money, "", ""},            {quantity, "1,500", "1.5"},   {quantity, "2", "2"}};
    for (const auto& c : cases) {
        c.edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.edit->hasFocus(); }, 30'000));
        c.edit->setText(c.typed);
        // Leaving the field is what rewrites its text, so the third edit exists to take the focus
        // away. Checking before it has arrived could still find the typed text.
        other->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 30'000));
        EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
}

class ThemeProviderTest : public test::TempDirTest {
protected:
    // The singleton lives on after the test, so it must let go of this test's store or the next
    // test would start with it.
    void TearDown() override { data::DatabaseService::instance().setForTesting(nullptr); }

    // The store knows the business profile schema alone, the one kind of record these tests write.
    void openStore() {
        data::DatabaseService::instance().setForTesting(
            store::Database::open(dir(), "default", {&data::BusinessProfile::schema()}));
    }
    // May be called again within a test; the theme stored last is the one a new scope reads.
    void storeTheme(const QString& name) {
        data::BusinessProfile profile;
        profile.businessName = "Mi Negocio";
        profile.appTheme = name;
        auto& db = data::database();
        db.write([&] { data::businessProfiles(db).put(profile); });
    }
};

// Walks from no database to no profile, an empty name and a real one. The provider reads its value
// once, so each stage needs a fresh AppScope; reusing one would repeat the first answer.
TEST_F(ThemeProviderTest, FirstValueComesFromTheStoredProfile) {
    {
        data::DatabaseService::instance().setForTesting(nullptr);
        state::AppScope scope;
        EXPECT_EQ(scope.get<ThemeProviders>().themeNameProvider.value(), "Claro");  // no database yet
    }
    openStore();
    {
        state::AppScope scope;
        EXPECT_EQ(scope.get<ThemeProviders>().themeNameProvider.value(), "Claro");  // no profile yet
    }
    storeTheme("");
    {
        state::AppScope scope;
        EXPECT_EQ(scope.get<ThemeProviders>().themeNameProvider.value(), "Claro");
    }
    storeTheme("Bosque");
    state::AppScope scope;
    auto& provider = scope.get<ThemeProviders>().themeNameProvider;
    EXPECT_EQ(provider.value(), "Bosque");
    // Read once: a later write does not change the name in use.
    storeTheme("Oscuro");
    EXPECT_EQ(provider.value(), "Bosque");
}

TEST_F(ThemeProviderTest, RootAppFollowsTheThemeNameAtOnceInEveryWindow) {
    openStore();
    storeTheme("Océano");
    // Declared before the window that is built on it, so it is destroyed after that window.
    state::AppScope scope;
    ui::RootApp root(scope);
    QApplication::processEvents();  // palette changes reach widgets through the event loop
    EXPECT_EQ(root.windowTitle(), "Brenca Korvat");
    EXPECT_EQ(ui::appliedTheme().name, "Océano");
    EXPECT_EQ(root.palette().color(QPalette::Window), argb(0xFF0A192F));

    root.resize(800, 600);
    root.show();
    QDialog other(&root);
    other.show();
    EXPECT_EQ(other.palette().color(QPalette::Base), argb(0xFF112240));
    scope.get<ThemeProviders>().themeNameProvider.set("Bosque");
    // Checked before the event loop runs: the theme is applied within set itself, and only the
    // widgets' palettes have to wait for processEvents.
    EXPECT_EQ(ui::appliedTheme().name, "Bosque");
    QApplication::processEvents();
    EXPECT_EQ(root.palette().color(QPalette::Window), argb(0xFFF7FDF9));
    EXPECT_EQ(other.palette().color(QPalette::Base), argb(0xFFFFFFFF));

    // The old alias has to work through the provider as well, where the applied theme carries the
    // resolved name. The last call leaves "Claro" behind for later tests.
    scope.get<ThemeProviders>().themeNameProvider.set("Azul & Oro");
    EXPECT_EQ(ui::appliedTheme().name, "Dorado & Azul");
    scope.get<ThemeProviders>().themeNameProvider.set("Claro");
}

}  // namespace
