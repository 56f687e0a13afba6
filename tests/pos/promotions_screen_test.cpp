// The promotions screen and its editor over a real store: the list's state
// labels, what the editor stores for each type, dates that cover their whole
// last day, switching and soft deletion reaching the engine's list, and a
// user without "promotions.manage" who can only look.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "app/ui/screen_guides.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "app/ui/controls.h"
#include "pos/promotion_providers.h"
#include "pos/ui/promotion_editor.h"
#include "pos/ui/promotions_screen.h"
#include "support/await.h"
#include "support/hostile_text.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::pos::ui;

namespace {

// Drives a real PromotionsScreen against the test store. Rows are put in directly, logIn() sets
// the role, open() shows the screen, and the helpers below find widgets by object name and act on
// them with mouse and keys. Because dialogs and provider updates arrive through the event loop,
// lookups mostly poll with a time limit. The screen is built from scope and clock, so it is
// declared after both and is destroyed before them.
class PromotionsScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        clock.set(Instant::fromLocal(2025, 3, 10, 12, 0));
    }
    void TearDown() override {
        // The screen goes first, while the store it reads from is still there. The short wait lets
        // pending events run before the base class tears down.
        screen.reset();
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    void logIn(const QString& role) {
        data::User user;
        user.name = role;
        user.email = role.toLower() + "@kiosco.com";
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    // A null at means the fixture's own clock. Because the assertions only leave this function,
    // callers wrap it in ASSERT_NO_FATAL_FAILURE; otherwise a test would carry on with a screen
    // that never loaded.
    void open(QSize size = QSize(1000, 700), const Clock* at = nullptr) {
        screen = std::make_unique<PromotionsScreen>(scope, nullptr, at ? *at : clock);
        screen->resize(size);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scope.get<pos::PromotionProviders>().allPromotions.value().isLoading(); },
                                    5000));
    }
    // Writes past the repository, so no permission is needed and a seller's test can still have
    // data. Company and sync id are overwritten, while an empty type becomes "N_FOR_M". The
    // argument is a copy: callers need the returned value to get the assigned id.
    data::Promotion put(data::Promotion p) {
        p.companyId = "VERAVER_I";
        p.syncId = newId();
        if (p.type.isEmpty()) p.type = "N_FOR_M";
        db().write([&] { data::promotions(db()).put(p); });
        return p;
    }
    data::Product product(const QString& name, const QString& barcode) {
        data::Product p;
        p.name = name;
        p.barcode = barcode;
        p.price = 1000;
        p.companyId = "VERAVER_I";
        p.syncId = newId();
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    std::vector<data::Promotion> stored() { return data::promotionList(db()).findAll(); }
    std::optional<data::Promotion> storedNamed(const QString& name) {
        for (const auto& p : stored())
            if (p.name == name) return p;
        return std::nullopt;
    }

    // Searches the whole subtree again on every poll, so a widget created or rebuilt meanwhile is
    // found and no old pointer is kept. After 5 seconds without a visible match it returns null,
    // which callers have to check before use.
    template <class T>
    T* visible(QObject* in, const QString& name) {
        T* w = nullptr;
        if (!QTest::qWaitFor([&] { return (w = in->findChild<T*>(name)) && w->isVisible(); }, 5000)) return nullptr;
        return w;
    }
    PromotionTile* tile(int64_t id) { return visible<PromotionTile>(screen.get(), QString("promotionTile_%1").arg(id)); }
    // A missing tile yields a text that matches no state, so the comparison fails with a readable
    // message instead of a null dereference.
    QString stateOf(int64_t id) {
        auto* t = tile(id);
        return t ? t->findChild<QLabel*>("promotionState")->text() : QString("(sin tarjeta)");
    }
    PromotionEditor* editor() { return visible<PromotionEditor>(screen.get(), "promotionEditor"); }
    PromotionEditor* openNew() {
        auto* button = visible<QPushButton>(screen.get(), "promotionsNew");
        if (!button) return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        return editor();
    }
    void typeInto(QWidget* in, const char* name, const QString& text) {
        auto* edit = visible<QLineEdit>(in, name);
        ASSERT_NE(edit, nullptr) << name;
        // Clearing first removes the preset value; the new text then arrives key by key, passing
        // through whatever the field does with real typing.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // An unknown code gives index -1, which clears the selection, and the assertion on type() then
    // stops the caller. It returns void because a fatal assertion requires that.
    void chooseType(PromotionEditor* e, const QString& code) {
        auto* box = e->findChild<QComboBox*>("promoType");
        box->setCurrentIndex(box->findData(code));
        ASSERT_EQ(e->type(), code);
    }
    // Opens the picker from `button`, searches and taps the product.
    void pick(PromotionEditor* e, const char* button, const QString& search, const QString& name) {
        auto* b = visible<QPushButton>(e, button);
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
        auto* picker = visible<QDialog>(e, "promotionProductPicker");
        ASSERT_NE(picker, nullptr);
        QTest::keyClicks(picker->findChild<QLineEdit*>("promotionProductSearch"), search);
        auto* list = picker->findChild<QListWidget*>("promotionProductList");
        const auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        // Together with the exact match above, a count of one shows that the search hid the other
        // products, not just that the wanted one is present.
        ASSERT_EQ(list->count(), 1) << "the search keeps only " << name.toStdString();
        // List items are not widgets, so the click goes to the viewport at the centre of the
        // item's rectangle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return e->findChild<QDialog*>("promotionProductPicker") == nullptr; }, 5000));
        // The editor takes the product once the picker has closed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return showsProduct(e, name); }, 3000)) << name.toStdString();
    }
    // Whether the editor shows `name` as its gift or among its combo's products.
    static bool showsProduct(PromotionEditor* e, const QString& name) {
        if (auto* gift = e->findChild<QPushButton*>("promoGiftSelector"); gift && gift->text() == name) return true;
        // A label counts only when its parent is a combo chip; the same name shown elsewhere in
        // the editor would otherwise pass as chosen.
        for (auto* label : e->findChildren<QLabel*>())
            if (label->text() == name && label->parentWidget() &&
                label->parentWidget()->objectName().startsWith("promoComboChip_"))
                return true;
        return false;
    }
    // Opens the picker from `button` and chooses by keys alone: Down from the
    // search to the list, Down `more` times, Enter. The name chosen.
    QString pickByKeys(PromotionEditor* e, const char* button, int more) {
        QTest::mouseClick(visible<QPushButton>(e, button), Qt::LeftButton);
        auto* picker = visible<QDialog>(e, "promotionProductPicker");
        if (!picker) return "(sin selector)";
        picker->activateWindow();
        // Qt reports a focus widget only for the active window, so the focus check below would be
        // meaningless before this.
        if (!QTest::qWaitForWindowActive(picker)) return "(inactivo)";
        auto* search = picker->findChild<QLineEdit*>("promotionProductSearch");
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, 3000)) return "(sin foco)";
        auto* list = picker->findChild<QListWidget*>("promotionProductList");
        // Runs more + 1 times: with more = 1, one Down moves the focus into the list and one moves
        // within it. The focus widget is asked for again on each turn, since it changes from the
        // search field to the list.
        for (int i = 0; i <= more; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        if (QApplication::focusWidget() != list || !list->currentItem()) return "(lista sin foco)";
        // Copied before Enter, because the list goes away with the picker.
        const QString chosen = list->currentItem()->text();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return e->findChild<QDialog*>("promotionProductPicker") == nullptr; }, 5000))
            return "(abierto)";
        // The editor takes the product once the picker has closed.
        if (!QTest::qWaitFor([&] { return showsProduct(e, chosen); }, 3000)) return "(no tomado)";
        return chosen;
    }
    // The picker starts at `starts`; then `day` is chosen.
    void pickDate(PromotionEditor* e, const char* button, QDate starts, QDate day, bool confirm = true) {
        QTest::mouseClick(visible<QPushButton>(e, button), Qt::LeftButton);
        auto* picker = visible<QDialog>(e, "datePickerDialog");
        ASSERT_NE(picker, nullptr);
        auto* calendar = picker->findChild<QCalendarWidget*>("datePickerCalendar");
        EXPECT_EQ(calendar->selectedDate(), starts);
        EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
        EXPECT_EQ(calendar->maximumDate(), QDate(2035, 1, 1));
        calendar->setSelectedDate(day);
        QTest::mouseClick(picker->findChild<QPushButton*>(confirm ? "datePickerAccept" : "datePickerCancel"),
                          Qt::LeftButton);
        // The dialog must be gone before returning. Tests open the picker several times in a row,
        // and a leftover one would be found under the same name.
        ASSERT_TRUE(QTest::qWaitFor([&] { return e->findChild<QDialog*>("datePickerDialog") == nullptr; }, 5000));
    }
    // True once no editor is left under the screen. A refused save keeps its editor open and would
    // use up the full 5 seconds, so the tests for refusals click the button themselves.
    bool save(PromotionEditor* e) {
        QTest::mouseClick(e->findChild<QPushButton*>("promoSave"), Qt::LeftButton);
        return QTest::qWaitFor([&] { return screen->findChild<PromotionEditor*>() == nullptr; }, 5000);
    }

    state::AppScope scope;
    FakeClock clock;
    std::unique_ptr<PromotionsScreen> screen;
};

// Pure text functions, so no store or screen is set up. Each case fills in only some fields, and
// the empty ones show the fallback wording for a promotion that is not complete.
TEST(PromotionTexts, SummariesAndBadges) {
    struct Case {
        QString type;
        std::function<void(data::Promotion&)> set;
        QString summary;
        QString badge;
    };
    // Percentages are rounded for display, 12.5 giving "13%", while prices keep two decimals, 80
    // giving "$80.00". Missing values fall back by type: N, M or X as letters, a gift quantity of
    // 1, 50% for the second unit. The badge depends on the type alone, so "3x2" appears whatever
    // the quantities are. An unknown type shows its own code and a star.
    const std::vector<Case> cases = {
        {"N_FOR_M", [](auto&) {}, "Llevando N paga M", "3x2"},
        {"N_FOR_M", [](auto& p) { p.triggerQty = 3; p.payQty = 2; }, "Llevando 3 paga 2", "3x2"},
        {"PERCENTAGE_VOL", [](auto& p) { p.discountPercent = 12.5; p.minQty = 6; }, "13% dto. comprando 6+ u.", "%"},
        {"PERCENTAGE_VOL", [](auto&) {}, "X% dto. comprando N+ u.", "%"},
        {"FIXED_PRICE_VOL", [](auto& p) { p.fixedUnitPrice = 80; p.minQty = 3; },
         "Precio especial $80.00 c/u desde 3+ u.", "$"},
        {"FIXED_PRICE_VOL", [](auto&) {}, "Precio especial $X c/u desde N+ u.", "$"},
        {"BONUS_PRODUCT", [](auto& p) { p.bonusProductName = "Alfajor"; p.bonusQty = 2; }, "Alfajor x2 GRATIS", "🎁"},
        {"BONUS_PRODUCT", [](auto&) {}, "Producto x1 GRATIS", "🎁"},
        {"SECOND_UNIT_DISCOUNT", [](auto&) {}, "2da unidad al 50% de dto.", "½"},
        {"SECOND_UNIT_DISCOUNT", [](auto& p) { p.discountPercent = 100; }, "2da unidad al 100% de dto.", "½"},
        {"COMBO", [](auto& p) { p.comboProductNames = QStringList{"Yerba", "Bizcochos"}; p.discountPercent = 15; },
         "Combo: Yerba + Bizcochos → 15% dto.", "📦"},
        {"COMBO", [](auto&) {}, "Combo: productos → X% dto.", "📦"},
        {"TWO_FOR_ONE", [](auto&) {}, "TWO_FOR_ONE", "★"},
    };
    for (const auto& c : cases) {
        data::Promotion p;
        p.type = c.type;
        c.set(p);
        EXPECT_EQ(describePromotion(p), c.summary) << c.type.toStdString();
        EXPECT_EQ(promotionTypeBadge(p.type), c.badge) << c.type.toStdString();
    }
}

TEST_F(PromotionsScreenTest, ListShowsEachPromotionsState) {
    logIn("ADMIN");
    // Taken from the fixture's clock, fixed at 10 March 2025, so the expected states do not depend
    // on the day the test runs.
    const QDate today = clock.now().toLocal().date();
    auto promo = [&](const QString& name, bool active, std::optional<Instant> ends, std::optional<Instant> starts = {}) {
        data::Promotion p;
        p.name = name;
        p.isActive = active;
        p.endsAt = ends;
        p.startsAt = starts;
        return put(p);
    };
    struct Case {
        data::Promotion promotion;
        QString state;
    };
    // Two cases settle precedence. Switched off wins over expired, so the second reads
    // "Desactivada"; and a promotion starting tomorrow already reads "Activa", because the label
    // does not look at the start date.
    const std::vector<Case> cases = {
        {promo("Vencida ayer", true, Instant::endOfLocalDay(today.addDays(-1))), "Expirada"},
        {promo("Apagada y vencida", false, Instant::endOfLocalDay(today.addDays(-1))), "Desactivada"},
        {promo("Sin fin", true, std::nullopt), "Activa"},
        {promo("Hasta hoy", true, Instant::endOfLocalDay(today)), "Activa"},
        {promo("Desde mañana", true, std::nullopt, Instant::startOfLocalDay(today.addDays(1))), "Activa"},
    };
    // Written by hand because put() would replace the company with the user's own.
    data::Promotion other;
    other.name = "De otra empresa";
    other.type = "N_FOR_M";
    other.companyId = "OTRA";
    db().write([&] { data::promotions(db()).put(other); });
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request
    for (const auto& c : cases) EXPECT_EQ(stateOf(c.promotion.id), c.state) << c.promotion.name.toStdString();
    // As many tiles as cases means the other company's promotion got none.
    EXPECT_EQ(screen->findChildren<PromotionTile*>().size(), cases.size());
    auto* first = tile(cases[0].promotion.id);
    EXPECT_EQ(first->findChild<QLabel*>("promotionSummary")->text(), "Llevando N paga M");
    EXPECT_EQ(first->findChild<QLabel*>("promotionBadge")->text(), "3x2");

    // The next day the promotion that ran until today has expired.
    FakeClock tomorrow(Instant::fromLocal(today.addDays(1).year(), today.addDays(1).month(), today.addDays(1).day(), 0, 0, 1));
    // The old screen is dropped first and a new one is built with the later clock. It stands one
    // second past midnight on 11 March, just after the end of the day stored for "Hasta hoy".
    screen.reset();
    ASSERT_NO_FATAL_FAILURE(open(QSize(1000, 700), &tomorrow));
    EXPECT_EQ(stateOf(cases[3].promotion.id), "Expirada");
}

// One screen serves every case: open a new editor, choose the type, let fill() type into its
// controls, save, then let check() read the stored row.
TEST_F(PromotionsScreenTest, EditorStoresWhatEachTypeShows) {
    namespace t = sales::promotion_types;
    logIn("ADMIN");
    const auto yerba = product("Yerba Playadito", "7790387000016");
    const auto alfajor = product("Alfajor Jorgito", "ALF-1");
    ASSERT_NO_FATAL_FAILURE(open());

    struct Case {
        QString name;
        QString type;
        std::function<void(PromotionEditor*)> fill;
        std::function<void(const data::Promotion&)> check;
    };
    const std::vector<Case> cases = {
        {"3x2 con los valores de inicio", t::nForM, [](PromotionEditor*) {},
         [](const data::Promotion& p) {
             // Nothing was typed, so these are the form's starting values. Fields that the type
             // does not show, such as the percent of 10 and the minimum of 2, are stored as well.
             EXPECT_EQ(p.triggerQty, 3);
             EXPECT_EQ(p.payQty, 2);
             EXPECT_EQ(p.discountPercent, 10);
             EXPECT_EQ(p.minQty, 2);
             EXPECT_EQ(p.bonusQty, 1);
             EXPECT_FALSE(p.fixedUnitPrice);
             EXPECT_TRUE(p.isActive);
             EXPECT_FALSE(p.bonusProductId || p.comboProductIds || p.comboProductNames);
             EXPECT_FALSE(p.applicablePriceTier || p.startsAt || p.endsAt);
             EXPECT_FALSE(p.applicableProductIds || p.applicableCategories || p.applicableBrands);
             EXPECT_FALSE(p.isAccumulable || p.bonusIsService || p.description);
             EXPECT_TRUE(p.syncId && !p.syncId->isEmpty());
         }},
        {"Volumen", t::percentageVol,
         [&](PromotionEditor* e) {
             typeInto(e, "promoMin", "4");
             // The blanks are part of the test: they are ignored and 15 is stored.
             typeInto(e, "promoPercent", " 15 ");
         },
         [](const data::Promotion& p) {
             EXPECT_EQ(p.minQty, 4);
             EXPECT_EQ(p.discountPercent, 15);
             EXPECT_EQ(p.triggerQty, 3);  // every field of the form is stored
         }},
        {"Precio fijo", t::fixedPriceVol,
         [&](PromotionEditor* e) {
             typeInto(e, "promoMin", "3");
             // One digit after a point makes it a decimal point, so 1299.5 stays 1299.5. In the
             // cases below, "1.500,50" becomes 1500.5 and "8.900" becomes 8900, since three digits
             // after the point mark thousands.
             typeInto(e, "promoPrice", "1299.5");
         },
         [](const data::Promotion& p) {
             EXPECT_EQ(p.minQty, 3);
             EXPECT_EQ(p.fixedUnitPrice, 1299.5);
         }},
        {"Precio con coma", t::fixedPriceVol,
         [&](PromotionEditor* e) {
             typeInto(e, "promoPrice", "99,90");
             typeInto(e, "promoMin", "inf");  // would break every rule of the engine
         },
         [](const data::Promotion& p) {
             EXPECT_EQ(p.fixedUnitPrice, 99.9);
             // An unreadable quantity is stored as absent and the save still goes through. A price
             // is stricter: the same text there keeps the editor open.
             EXPECT_FALSE(p.minQty);
         }},
        {"Precio con miles", t::fixedPriceVol,
         [&](PromotionEditor* e) { typeInto(e, "promoPrice", "1.500,50"); },
         [](const data::Promotion& p) { EXPECT_EQ(p.fixedUnitPrice, 1500.5); }},
        {"Precio con punto de miles", t::fixedPriceVol,
         [&](PromotionEditor* e) { typeInto(e, "promoPrice", "8.900"); },
         [](const data::Promotion& p) { EXPECT_EQ(p.fixedUnitPrice, 8900); }},
        {"Regalo elegido con las flechas y Enter", t::bonusProduct,
         [&](PromotionEditor* e) {
             typeInto(e, "promoTrigger", "2");
             // Chosen without typing a search, so the list is unfiltered and the row reached
             // depends on the number of Downs.
             const QString chosen = pickByKeys(e, "promoGiftSelector", 1);
             EXPECT_EQ(chosen.toStdString(), "Alfajor Jorgito");
             EXPECT_TRUE(QTest::qWaitFor([&] {
                 auto* selector = e->findChild<QPushButton*>("promoGiftSelector");
                 return selector && selector->text() == chosen;
             }, 2000));
         },
         [&](const data::Promotion& p) { EXPECT_EQ(p.bonusProductId, alfajor.id); }},
        {"Alfajor de regalo", t::bonusProduct,
         [&](PromotionEditor* e) {
             typeInto(e, "promoTrigger", "2");
             // The lower-case fragment has to match inside "Alfajor Jorgito", so the search
             // ignores case and is not tied to the start of the name.
             pick(e, "promoGiftSelector", "jorg", "Alfajor Jorgito");
             EXPECT_TRUE(QTest::qWaitFor([&] {
                 auto* selector = e->findChild<QPushButton*>("promoGiftSelector");
                 return selector && selector->text() == "Alfajor Jorgito";
             }, 2000));
             // Exactly one set of type controls may remain after the pick; with a second one, the
             // quantity typed next could land in a field that is no longer in use.
             EXPECT_EQ(e->findChildren<QWidget*>("promoTypeControls").size(), 1);
             typeInto(e, "promoGiftQty", "2");
         },
         [&](const data::Promotion& p) {
             EXPECT_EQ(p.triggerQty, 2);
             EXPECT_EQ(p.bonusProductId, alfajor.id);
             EXPECT_EQ(p.bonusProductName, "Alfajor Jorgito");
             EXPECT_EQ(p.bonusQty, 2);
         }},
        {"2da al 70", t::secondUnitDiscount,
         [&](PromotionEditor* e) {
             auto* field = visible<QLineEdit>(e, "promoPercent");
             // The form starts at 10 for this type too, although describePromotion() assumes 50
             // when no percent is stored.
             EXPECT_EQ(field->text(), "10");
             EXPECT_TRUE(e->findChild<QLabel*>("promoPercentHelper"));
             typeInto(e, "promoPercent", "70");
         },
         [](const data::Promotion& p) { EXPECT_EQ(p.discountPercent, 70); }},
        {"Combo matero", t::combo,
         [&](PromotionEditor* e) {
             pick(e, "promoComboAdd", "yerba", "Yerba Playadito");
             // The same product again, searched in another case. It must not be added twice: three
             // picks give chips 0 and 1 and no chip 2.
             pick(e, "promoComboAdd", "YERBA", "Yerba Playadito");
             pick(e, "promoComboAdd", "alfa", "Alfajor Jorgito");
             EXPECT_TRUE(visible<QWidget>(e, "promoComboChip_1"));
             EXPECT_FALSE(e->findChild<QWidget*>("promoComboChip_2"));
             typeInto(e, "promoPercent", "20");
         },
         [&](const data::Promotion& p) {
             // The ids follow the order of picking, and the names below run parallel to them.
             EXPECT_EQ(p.comboProductIds, (std::vector<int64_t>{yerba.id, alfajor.id}));
             EXPECT_EQ(p.comboProductNames, (QStringList{"Yerba Playadito", "Alfajor Jorgito"}));
             EXPECT_EQ(p.discountPercent, 20);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        PromotionEditor* e = openNew();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->findChild<QPushButton*>("promoSave")->text(), "Guardar");
        // The type comes before fill(), because the fields that fill() types into are shown for
        // the chosen type.
        ASSERT_NO_FATAL_FAILURE(chooseType(e, c.type));
        // The blanks around the name must be trimmed on saving; storedNamed() compares exactly and
        // would find nothing otherwise.
        typeInto(e, "promoName", "  " + c.name + " ");
        c.fill(e);
        ASSERT_TRUE(save(e));
        const auto p = storedNamed(c.name);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, c.type);
        EXPECT_EQ(p->companyId, "VERAVER_I");
        c.check(*p);
    }
    EXPECT_EQ(screen->findChildren<PromotionTile*>().size(), cases.size());
}

// The stored row holds values the form shows rounded, values it shows only for other types and
// values it never shows. Saving after several changes of type has to treat each kind differently.
TEST_F(PromotionsScreenTest, EditingLoadsWholeNumbersAndKeepsWhatTheFormDoesNotShow) {
    logIn("ADMIN");
    data::Promotion p;
    p.name = "Vieja";
    p.type = "N_FOR_M";
    // Quantities load as whole numbers: 2.5 shows as "3" and 1.4 as "1". Saving then stores what
    // was shown, so the row ends with 3 and 1.
    p.triggerQty = 2.5;
    p.payQty = 1.4;
    p.fixedUnitPrice = 80;
    // No product with this id is put in the store, so the name on the gift button comes from the
    // promotion itself.
    p.bonusProductId = 42;
    p.bonusProductName = "Alfajor";
    p.comboProductIds = std::vector<int64_t>{1, 2};
    p.comboProductNames = QStringList{"Yerba", "Bizcochos"};
    p.applicableProductIds = std::vector<int64_t>{7};
    p.applicableCategories = QStringList{"Bebidas"};
    p.applicableBrands = QStringList{"Marolio"};
    p.description = "Interna";
    p.isAccumulable = true;
    p.applicablePriceTier = "Mayorista";
    p = put(p);
    ASSERT_NO_FATAL_FAILURE(open());
    QTest::mouseClick(tile(p.id)->findChild<QToolButton*>("promotionEdit"), Qt::LeftButton);
    PromotionEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->findChild<QLabel*>("promoEditorTitle")->text(), "Editar Promoción");
    EXPECT_EQ(e->findChild<QPushButton*>("promoSave")->text(), "Actualizar");
    EXPECT_EQ(visible<QLineEdit>(e, "promoTrigger")->text(), "3");
    EXPECT_EQ(visible<QLineEdit>(e, "promoPay")->text(), "1");
    EXPECT_EQ(e->findChild<QComboBox*>("promoPriceList")->currentText(), "Mayorista");

    // The stored gift shows until another is picked.
    ASSERT_NO_FATAL_FAILURE(chooseType(e, "BONUS_PRODUCT"));
    EXPECT_EQ(visible<QPushButton>(e, "promoGiftSelector")->text(), "Alfajor");
    ASSERT_NO_FATAL_FAILURE(chooseType(e, "FIXED_PRICE_VOL"));
    EXPECT_EQ(visible<QLineEdit>(e, "promoPrice")->text(), "80.00");

    // Removing every combo product leaves no combo lists at all.
    ASSERT_NO_FATAL_FAILURE(chooseType(e, "COMBO"));
    // Index 0 both times: once the first chip is removed, the remaining product moves up to that
    // place.
    for (int i = 0; i < 2; ++i) {
        auto* remove = visible<QToolButton>(e, "promoComboRemove_0");
        ASSERT_NE(remove, nullptr);
        QTest::mouseClick(remove, Qt::LeftButton);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return e->findChild<QWidget*>("promoComboChip_0") == nullptr; }, 2000));
    ASSERT_TRUE(save(e));

    const data::Promotion s = *data::promotions(db()).get(p.id);
    // The type selected last is the one stored, though the price and gift seen under the other
    // types are kept along with it.
    EXPECT_EQ(s.type, "COMBO");
    EXPECT_EQ(s.triggerQty, 3);
    EXPECT_EQ(s.payQty, 1);
    EXPECT_EQ(s.fixedUnitPrice, 80);
    // Absent, not an empty list, which is how a promotion that never had a combo is stored.
    EXPECT_FALSE(s.comboProductIds);
    EXPECT_FALSE(s.comboProductNames);
    EXPECT_EQ(s.bonusProductId, 42);
    EXPECT_EQ(s.bonusProductName, "Alfajor");
    EXPECT_EQ(s.applicableProductIds, std::vector<int64_t>{7});
    EXPECT_EQ(s.applicableCategories, QStringList{"Bebidas"});
    EXPECT_EQ(s.applicableBrands, QStringList{"Marolio"});
    EXPECT_EQ(s.description, "Interna");
    EXPECT_TRUE(s.isAccumulable);
    EXPECT_EQ(s.applicablePriceTier, "Mayorista");
    EXPECT_EQ(s.syncId, p.syncId);
    // Still one row, so the save replaced the promotion it had loaded instead of adding a copy.
    EXPECT_EQ(data::promotions(db()).count(), 1u);
}

TEST_F(PromotionsScreenTest, DatesCoverWholeDaysAndAnEmptyNameSavesNothing) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    PromotionEditor* e = openNew();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->findChild<QPushButton*>("promoStartDate")->text(), "Desde");
    EXPECT_EQ(e->findChild<QPushButton*>("promoEndDate")->text(), "Hasta");

    // The system's date, not the fixture clock's 10 March 2025, because a picker with no day
    // chosen yet opens on the real today.
    const QDate today = QDate::currentDate();
    ASSERT_NO_FATAL_FAILURE(pickDate(e, "promoStartDate", today, QDate(2025, 1, 10)));
    ASSERT_NO_FATAL_FAILURE(pickDate(e, "promoEndDate", today, today));
    // Cancelling the picker keeps the day chosen before.
    ASSERT_NO_FATAL_FAILURE(pickDate(e, "promoEndDate", today, today.addDays(5), false));
    // Reopened to check the starting day: the calendar now begins at the date already chosen
    // instead of today.
    ASSERT_NO_FATAL_FAILURE(pickDate(e, "promoStartDate", QDate(2025, 1, 10), QDate(2025, 1, 10)));
    EXPECT_EQ(e->findChild<QPushButton*>("promoStartDate")->text(), "10/01/2025");
    EXPECT_EQ(e->findChild<QPushButton*>("promoEndDate")->text(), today.toString("dd/MM/yyyy"));
    auto* lists = e->findChild<QComboBox*>("promoPriceList");
    EXPECT_EQ(lists->currentText(), "Todas las listas");
    lists->setCurrentIndex(lists->findText("Minorista"));
    QTest::mouseClick(e->findChild<app::ui::Toggle*>("promoActive"), Qt::LeftButton);

    // Blanks only: nothing happens and the dialog stays.
    typeInto(e, "promoName", "   ");
    QTest::mouseClick(e->findChild<QPushButton*>("promoSave"), Qt::LeftButton);
    // Gives a wrongly accepted save time to close the editor or write, so the two checks below are
    // not passed merely by being early.
    QTest::qWait(50);
    EXPECT_EQ(screen->findChild<PromotionEditor*>(), e);
    EXPECT_TRUE(stored().empty());

    // The same editor goes on after the refusal, so the dates, list and switch set before it must
    // still be there when this save succeeds.
    typeInto(e, "promoName", "Semana");
    ASSERT_TRUE(save(e));
    const auto p = storedNamed("Semana");
    ASSERT_TRUE(p);
    // The chosen days become instants: the start is the first moment of 10 January and the end the
    // last moment of today, so the promotion still runs during its final day.
    EXPECT_EQ(p->startsAt, Instant::startOfLocalDay(QDate(2025, 1, 10)));
    EXPECT_EQ(p->endsAt, Instant::endOfLocalDay(today));
    EXPECT_EQ(p->applicablePriceTier, "Minorista");
    EXPECT_FALSE(p->isActive);

    // A cancelled editor stores nothing.
    e = openNew();
    ASSERT_NE(e, nullptr);
    typeInto(e, "promoName", "No va");
    QTest::mouseClick(e->findChild<QPushButton*>("promoCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<PromotionEditor*>() == nullptr; }, 2000));
    EXPECT_EQ(stored().size(), 1u);
}

// Follows one promotion through off, on, two cancelled deletions and a confirmed one, comparing
// the tile, the stored row and the provider's active list.
TEST_F(PromotionsScreenTest, SwitchAndDeleteReachTheEnginesList) {
    logIn("ADMIN");
    data::Promotion p;
    p.name = "3x2";
    p = put(p);
    auto& providers = scope.get<pos::PromotionProviders>();
    // Read before the screen opens, so the provider already holds a value. The later counts then
    // show that changes made on the screen refresh it, not that it was first loaded afterwards.
    ASSERT_EQ(test::await(providers.activePromotions.future()).size(), 1u);
    ASSERT_NO_FATAL_FAILURE(open());
    // Waits out a reload before counting. 99 stands for a time-out and equals none of the expected
    // sizes.
    auto activeCount = [&] {
        if (!QTest::qWaitFor([&] { return providers.activePromotions.value().hasData(); }, 5000)) return size_t(99);
        return providers.activePromotions.value().data->size();
    };

    QTest::mouseClick(tile(p.id)->findChild<app::ui::Toggle*>("promotionSwitch"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateOf(p.id) == "Desactivada"; }, 5000));
    EXPECT_FALSE(data::promotions(db()).get(p.id)->isActive);
    // The tile is looked up again after every change, since the list may have rebuilt it and an
    // earlier pointer would be stale.
    EXPECT_FALSE(tile(p.id)->findChild<app::ui::Toggle*>("promotionSwitch")->isChecked());
    EXPECT_EQ(activeCount(), 0u);
    QTest::mouseClick(tile(p.id)->findChild<app::ui::Toggle*>("promotionSwitch"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateOf(p.id) == "Activa"; }, 5000));
    EXPECT_EQ(activeCount(), 1u);

    auto askDelete = [&] {
        QTest::mouseClick(tile(p.id)->findChild<QToolButton*>("promotionDelete"), Qt::LeftButton);
        return visible<QDialog>(screen.get(), "promotionDeleteDialog");
    };
    QDialog* dialog = askDelete();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("promotionDeleteText")->text(), "¿Deseas eliminar \"3x2\"?");
    QTest::mouseClick(dialog->findChild<QPushButton*>("promotionDeleteCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>("promotionDeleteDialog"); }, 2000));
    EXPECT_FALSE(data::promotions(db()).get(p.id)->isDeleted);
    dialog = askDelete();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();  // closed without choosing counts as cancel
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>("promotionDeleteDialog"); }, 2000));
    EXPECT_FALSE(data::promotions(db()).get(p.id)->isDeleted);

    dialog = askDelete();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("promotionDeleteConfirm"), Qt::LeftButton);
    // This was the last promotion, so the empty state with its create button replaces the list.
    ASSERT_TRUE(visible<QPushButton>(screen.get(), "promotionsCreateFirst"));
    EXPECT_TRUE(screen->findChildren<PromotionTile*>().empty());
    // The row can still be read and carries the flag: deletion hides it from the lists but keeps
    // it in the store.
    EXPECT_TRUE(data::promotions(db()).get(p.id)->isDeleted);
    EXPECT_EQ(activeCount(), 0u);
}

TEST_F(PromotionsScreenTest, WithoutManagePermissionTheListIsReadOnly) {
    logIn("VENDEDOR");
    data::Promotion p;
    p.name = "3x2";
    p = put(p);
    const auto before = *data::promotions(db()).get(p.id);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(tile(p.id), nullptr);
    // Two ways of withholding an action: the screen's own buttons exist but are hidden, whereas a
    // tile is built without its edit and delete buttons.
    EXPECT_FALSE(screen->findChild<QPushButton*>("promotionsNew")->isVisible());
    EXPECT_FALSE(screen->findChild<QToolButton*>("promotionsNewIcon")->isVisible());
    EXPECT_FALSE(tile(p.id)->findChild<QToolButton*>("promotionEdit"));
    EXPECT_FALSE(tile(p.id)->findChild<QToolButton*>("promotionDelete"));

    auto* toggle = tile(p.id)->findChild<app::ui::Toggle*>("promotionSwitch");
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(stateOf(p.id), "Activa");
    const auto after = *data::promotions(db()).get(p.id);
    EXPECT_TRUE(after.isActive);
    // An unchanged stamp shows that the click wrote nothing at all, which the active flag alone
    // would not prove if it had been switched and switched back.
    EXPECT_EQ(after.lastUpdated, before.lastUpdated);

    // Called directly, past the hidden buttons, for a new and for an existing promotion:
    // openEditor() has to refuse by itself.
    screen->openEditor(std::nullopt);
    screen->openEditor(p);
    QTest::qWait(20);
    EXPECT_EQ(screen->findChild<PromotionEditor*>(), nullptr);

    // The empty list offers nothing to create either.
    db().write([&] { data::promotions(db()).remove(p.id); });
    // The row was really removed by a direct write, so the list is told to read again and the
    // empty state can appear.
    scope.get<pos::PromotionProviders>().allPromotions.invalidate();
    ASSERT_NE(visible<QLabel>(screen.get(), "promotionsEmptyTitle"), nullptr);
    EXPECT_EQ(screen->findChild<QLabel*>("promotionsEmptyTitle")->text(), "No hay promociones creadas");
    EXPECT_FALSE(screen->findChild<QPushButton*>("promotionsCreateFirst"));
}

// The permission is taken away while the editor is open: the store refuses,
// the error shows and the form stays as typed.
TEST_F(PromotionsScreenTest, RefusedSaveKeepsTheEditorOpen) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    PromotionEditor* e = openNew();
    ASSERT_NE(e, nullptr);
    typeInto(e, "promoName", "Finde largo");
    // Changes the session's user under the open editor. The form was opened with the permission,
    // so the refusal has to come at the moment of saving.
    logIn("VENDEDOR");
    QTest::mouseClick(e->findChild<QPushButton*>("promoSave"), Qt::LeftButton);
    EXPECT_TRUE(test::waitForSnack("Tu usuario no tiene permiso para gestionar promociones.")) << test::lastSnack().toStdString();
    EXPECT_EQ(screen->findChild<PromotionEditor*>(), e);
    EXPECT_EQ(e->findChild<QLineEdit*>("promoName")->text(), "Finde largo");
    EXPECT_TRUE(stored().empty());
}

// A percent is what the shop typed, with a decimal comma or point; above
// 100 it would take the line below zero and is refused in the editor.
TEST_F(PromotionsScreenTest, APercentIsTakenAsTypedAndRefusedAbove100) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    // An absent stored value means the editor must refuse the text. "100,01" lies just above the
    // limit, so a check on the rounded percent would let it through.
    const struct {
        QString typed;
        std::optional<double> stored;
    } cases[] = {{"12,5", 12.5}, {"12.5", 12.5}, {"125", std::nullopt}, {"100,01", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        PromotionEditor* e = openNew();
        ASSERT_NE(e, nullptr);
        ASSERT_NO_FATAL_FAILURE(chooseType(e, sales::promotion_types::combo));
        // The typed text is part of the name, which lets named() find this round's row among those
        // saved earlier.
        typeInto(e, "promoName", "Combo " + c.typed);
        typeInto(e, "promoPercent", c.typed);
        EXPECT_EQ(visible<QLineEdit>(e, "promoPercent")->text(), c.typed);
        const auto named = [&] {
            for (const auto& p : stored())
                if (p.name == "Combo " + c.typed) return std::optional<data::Promotion>(p);
            return std::optional<data::Promotion>();
        };
        if (c.stored) {
            ASSERT_TRUE(save(e));
            ASSERT_TRUE(named());
            EXPECT_EQ(named()->discountPercent, *c.stored);
            continue;
        }
        // Drops messages from earlier rounds; otherwise the wait below could be met by the
        // previous refusal.
        test::forgetSnacks();
        QTest::mouseClick(e->findChild<QPushButton*>("promoSave"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::lastSnack().contains("\"% Descuento en combo\""); }, 30'000))
            << test::lastSnack().toStdString();
        EXPECT_TRUE(e->isVisible());
        EXPECT_FALSE(named());
        // The pointer turns null if closing destroys the dialog, so the wait can accept either a
        // deleted or a hidden editor without touching freed memory.
        const QPointer<PromotionEditor> closing(e);
        e->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull() || !closing->isVisible(); }, 30'000));
    }
    // Opened again, the percent shows as stored, not rounded.
    const data::Promotion kept = stored().front();
    // Either of the two stored promotions would do here, since "12,5" and "12.5" were both kept as
    // 12.5.
    QTest::mouseClick(tile(kept.id)->findChild<QToolButton*>("promotionEdit"), Qt::LeftButton);
    PromotionEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(visible<QLineEdit>(e, "promoPercent")->text(), "12.5");
    // Saved without touching the percent: loading and saving alone must not change 12.5, unlike
    // the quantities, which load rounded.
    ASSERT_TRUE(save(e));
    EXPECT_EQ(data::promotions(db()).get(kept.id)->discountPercent, 12.5);
}

TEST_F(PromotionsScreenTest, APriceThatIsNoAmountIsRefusedByName) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    // A word, infinity, a huge but finite number, a negative and a thousand million. Each must be
    // refused with a message naming the field, and the text stays in place to be corrected.
    for (const char* bad : {"ochenta", "inf", "1e308", "-5", "1000000000"}) {
        PromotionEditor* e = openNew();
        ASSERT_NE(e, nullptr);
        ASSERT_NO_FATAL_FAILURE(chooseType(e, sales::promotion_types::fixedPriceVol));
        typeInto(e, "promoName", "Precio raro");
        typeInto(e, "promoPrice", bad);
        test::forgetSnacks();
        QTest::mouseClick(e->findChild<QPushButton*>("promoSave"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::lastSnack().contains("\"Precio especial c/u\""); }, 30'000))
            << test::lastSnack().toStdString();
        EXPECT_TRUE(e->isVisible());
        EXPECT_EQ(visible<QLineEdit>(e, "promoPrice")->text(), bad);
        // Checked in every round, so one accepted value fails at its own entry and not at the end.
        EXPECT_TRUE(stored().empty());
        const QPointer<PromotionEditor> closing(e);
        e->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull() || !closing->isVisible(); }, 30'000));
    }
}

TEST_F(PromotionsScreenTest, ModuleGuideTargetsLayoutsAndLoadError) {
    // The registry is shared by the whole process. Emptied first, it can only find module 5 if
    // installPromotionsModule() registered it; emptied again afterwards, it leaves nothing for
    // other tests.
    app::ui::ModuleRegistry::instance().clear();
    installPromotionsModule();
    const auto* module = app::ui::ModuleRegistry::instance().find(5);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->viewPermission, "promotions.view");
    EXPECT_EQ(module->title, "Promociones");
    app::ui::ModuleRegistry::instance().clear();

    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open(QSize(1000, 700)));
    auto& guides = app::ui::GuideTargetRegistry::instance();
    // Asks the target for its widget at each call, so the answer follows the layout: the same
    // anchor gives the text button at 1000 pixels wide and the icon button at 500.
    auto target = [&](const QString& anchor) -> QWidget* {
        for (const auto& t : guides.targets("promociones"))
            if (t.anchor == anchor) return t.widget();
        return nullptr;
    };
    EXPECT_EQ(target(kGuideNewPromotion), screen->findChild<QPushButton*>("promotionsNew"));
    EXPECT_EQ(target(kGuidePromotionList), nullptr);  // no list while it is empty
    ASSERT_TRUE(visible<QPushButton>(screen.get(), "promotionsCreateFirst"));

    // Narrow enough for the compact layout, in which the icon button takes over from the text
    // button.
    screen->resize(500, 700);
    ASSERT_TRUE(visible<QToolButton>(screen.get(), "promotionsNewIcon"));
    EXPECT_FALSE(screen->findChild<QPushButton*>("promotionsNew")->isVisible());
    EXPECT_EQ(target(kGuideNewPromotion), screen->findChild<QToolButton*>("promotionsNewIcon"));
    EXPECT_EQ(screen->findChild<QToolButton*>("promotionsNewIcon")->toolTip(), "Nueva Promoción");
    QTest::mouseClick(screen->findChild<QToolButton*>("promotionsNewIcon"), Qt::LeftButton);
    PromotionEditor* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->findChild<QLabel*>("promoEditorTitle")->text(), "Nueva Promoción");
    e->reject();
    // Closed before the store is taken away below, so this screen does not meet the missing
    // database.
    screen.reset();

    // Without the store the list cannot load.
    data::DatabaseService::instance().setForTesting(nullptr);
    // A fresh scope holds no promotions loaded earlier, so the second screen has to go to the
    // store and fail.
    state::AppScope bare;
    PromotionsScreen failing(bare);
    failing.show();
    auto* error = visible<QLabel>(&failing, "promotionsError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().startsWith("Error: ")) << error->text().toStdString();
    // "Error: " is 7 characters long, so a longer text means that an actual reason follows the
    // prefix.
    EXPECT_GT(error->text().size(), 7);
}

}  // namespace

// The name reaches the screen in two places, the tile and the question before deleting. Both must
// show its characters literally instead of rendering them as rich text.
TEST_F(PromotionsScreenTest, ANameWithMarkupShowsAsTyped) {
    test::HostileText hostile;
    logIn("ADMIN");
    data::Promotion p;
    p.name = hostile.name("3x2");
    p = put(p);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(tile(p.id), nullptr);
    EXPECT_EQ(tile(p.id)->findChild<QLabel*>("promotionName")->text(), p.name);
    test::everyShownAsPlainText(hostile);

    QTest::mouseClick(tile(p.id)->findChild<QToolButton*>("promotionDelete"), Qt::LeftButton);
    ASSERT_NE(visible<QDialog>(screen.get(), "promotionDeleteDialog"), nullptr);
    // Run a second time because the dialog, with the name inside its question, did not exist at
    // the first check.
    test::everyShownAsPlainText(hostile);
}
