/*
 * Pictures the promotions module in two separate app sessions. The first stores five products and
 * six promotions, then goes through the list, the editor for each type, the product picker, the
 * delete confirmation, the date picker and a narrow copy of the screen. Its dialogs are closed by
 * rejecting them, so the six promotions stay as stored and later steps can count on them. The
 * second session stores none and shows the empty list. Most steps wait for a named widget to
 * appear or vanish before the picture is taken, as the screens fill in after they open.
 */
#include "gallery.h"

#include <QListWidget>

#include "platform/core/ids.h"
#include "sales/promotions.h"
#include "pos/ui/promotion_editor.h"
#include "pos/ui/promotions_screen.h"

namespace gallery {

namespace {

// Counts its own failures, both for a failed login and for a module that is not the promotions
// screen, so callers just return on null. The promotions module must be installed before this is
// called.
pos::ui::PromotionsScreen* openPromotions(SeededApp& app, Gallery& g) {
    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return nullptr;
    }
    shell->selectModule(5);
    // Gives null if the module at that index shows another kind of screen.
    auto* screen = qobject_cast<pos::ui::PromotionsScreen*>(shell->moduleScreen());
    if (!screen) ++g.failures;
    return screen;
}

// Returns the first editor found in the window, or null if none appeared during the wait. An
// earlier editor must therefore be gone before a new one is opened, or this could return the old
// one.
pos::ui::PromotionEditor* findEditor(SeededApp& app) {
    pos::ui::PromotionEditor* editor = nullptr;
    SeededApp::waitFor([&] { return (editor = app.window->findChild<pos::ui::PromotionEditor*>()) != nullptr; });
    return editor;
}

// A field that is absent is passed over without counting a failure. The name must match the
// widget's object name exactly.
void setField(QWidget* in, const char* name, const QString& text) {
    if (auto* edit = in->findChild<QLineEdit*>(QString::fromLatin1(name))) edit->setText(text);
}

}  // namespace

// The promotions list with every state, the editor for each type, the
// product picker, the narrow title bar and the empty list.
void promotionShots(Gallery& g) {
    namespace t = sales::promotion_types;
    g.setTheme(QStringLiteral("Claro"));
    {
        SeededApp app(true, kWindowSize);
        app.install({"promotions"});
        store::Database& db = data::database();
        std::vector<data::Product> products;
        // Stores the product first and returns the copy afterwards, because the promotions below
        // refer to products by id and name.
        auto product = [&](const QString& name, const QString& barcode, double price) {
            data::Product p;
            p.name = name;
            p.barcode = barcode;
            p.companyId = QStringLiteral("VERAVER_I");
            p.price = price;
            p.stock = 20;
            db.write([&] { data::products(db).put(p); });
            products.push_back(p);
            return p;
        };
        const auto yerba = product(QStringLiteral("Yerba Mate Playadito 1kg"), QStringLiteral("7790387000016"), 4200);
        const auto bizcochos = product(QStringLiteral("Bizcochos Don Satur"), QStringLiteral("7795735000014"), 1100);
        const auto alfajor = product(QStringLiteral("Alfajor Jorgito"), QStringLiteral("7790040000021"), 900);
        product(QStringLiteral("Galletitas Criollitas"), QStringLiteral("7790040000038"), 1350);
        product(QStringLiteral("Dulce de Leche La Serenísima"), QStringLiteral("7790742000017"), 2300);

        // Read once, so that all the dates below are counted from the same day even if midnight
        // passes during the run.
        const QDate today = QDate::currentDate();
        // Fills in what all promotions share, lets change set the fields of the type, and only
        // then writes, so each promotion is stored once and complete.
        auto promo = [&](const QString& name, const QString& type, auto change) {
            data::Promotion p;
            p.name = name;
            p.type = type;
            p.companyId = QStringLiteral("VERAVER_I");
            p.syncId = newId();
            change(p);
            db.write([&] { data::promotions(db).put(p); });
            return p;
        };
        promo(QStringLiteral("3x2 en Galletitas"), t::nForM, [](auto& p) {
            // For every 3 units taken, 2 are paid, as the name says.
            p.triggerQty = 3;
            p.payQty = 2;
        });
        promo(QStringLiteral("Mayorista 10% x 6"), t::percentageVol, [](auto& p) {
            p.minQty = 6;
            p.discountPercent = 10;
            p.applicablePriceTier = QStringLiteral("Mayorista");
        });
        promo(QStringLiteral("Yerba a precio fijo"), t::fixedPriceVol, [&](auto& p) {
            p.minQty = 3;
            p.fixedUnitPrice = 3899.9;
            // Ended two days ago, which gives the list an expired promotion.
            p.endsAt = Instant::endOfLocalDay(today.addDays(-2));
        });
        promo(QStringLiteral("Alfajor de regalo"), t::bonusProduct, [&](auto& p) {
            p.triggerQty = 2;
            p.bonusProductId = alfajor.id;
            p.bonusProductName = alfajor.name;
            p.bonusQty = 1;
        });
        promo(QStringLiteral("2da unidad al 50%"), t::secondUnitDiscount, [](auto& p) {
            p.discountPercent = 50;
            // Switched off by hand and without dates, a different state from the expired one
            // above.
            p.isActive = false;
        });
        // Kept, unlike the others, because the editor is later opened on it.
        const auto combo = promo(QStringLiteral("Combo matero"), t::combo, [&](auto& p) {
            p.comboProductIds = std::vector<int64_t>{yerba.id, bizcochos.id, alfajor.id};
            // Same order as the ids above, so that position n in both lists means the same
            // product.
            p.comboProductNames = QStringList{yerba.name, bizcochos.name, alfajor.name};
            p.discountPercent = 15;
            // From yesterday to 30 days ahead: the period surely contains today, so the combo is
            // dated and current.
            p.startsAt = Instant::startOfLocalDay(today.addDays(-1));
            p.endsAt = Instant::endOfLocalDay(today.addDays(30));
        });

        auto* screen = openPromotions(app, g);
        if (!screen) return;
        // One tile for each promotion stored above; a picture taken earlier could show a
        // half-filled list.
        SeededApp::waitFor([&] { return screen->findChildren<pos::ui::PromotionTile*>().size() == 6; });
        g.save(app.window.get(), QStringLiteral("promotions_list"));

        // The editor for each type, new unless said otherwise.
        struct EditorShot {
            QString name;
            QString type;
            // Run after the type is set. Lambdas that capture by reference use alfajor and today,
            // which outlive the list of shots.
            std::function<void(pos::ui::PromotionEditor*)> fill;
        };
        // Five of the six types; the combo has its own steps below, since it is opened with
        // products already chosen.
        const std::vector<EditorShot> editors = {
            {QStringLiteral("promotion_editor_n_for_m"), t::nForM,
             [](auto* e) { setField(e, "promoName", QStringLiteral("3x2 en Galletitas")); }},
            {QStringLiteral("promotion_editor_percentage"), t::percentageVol,
             [](auto* e) {
                 setField(e, "promoName", QStringLiteral("Mayorista 10% x 6"));
                 setField(e, "promoMin", QStringLiteral("6"));
             }},
            {QStringLiteral("promotion_editor_fixed_price"), t::fixedPriceVol,
             [](auto* e) {
                 setField(e, "promoName", QStringLiteral("Yerba a precio fijo"));
                 setField(e, "promoMin", QStringLiteral("3"));
                 setField(e, "promoPrice", QStringLiteral("3899.90"));
             }},
            {QStringLiteral("promotion_editor_bonus"), t::bonusProduct,
             [&](auto* e) {
                 setField(e, "promoName", QStringLiteral("Alfajor de regalo"));
                 e->setGiftProduct(alfajor);
             }},
            {QStringLiteral("promotion_editor_second_unit"), t::secondUnitDiscount,
             [&](auto* e) {
                 setField(e, "promoName", QStringLiteral("2da unidad al 50%"));
                 setField(e, "promoPercent", QStringLiteral("50"));
                 e->setStartDay(today);
                 e->setEndDay(today.addDays(14));
             }},
        };
        for (const auto& shot : editors) {
            screen->openEditor(std::nullopt);
            auto* editor = findEditor(app);
            if (!editor) {
                ++g.failures;
                continue;
            }
            // The type comes first, so that fill works on the form of that type; setField would
            // silently skip a field not yet there.
            editor->setType(shot.type);
            shot.fill(editor);
            // Here the wait is for a widget to go away: while the loading marker exists, the
            // product part of the form is not ready to be pictured.
            SeededApp::waitFor([&] { return editor->findChild<QWidget*>(QStringLiteral("promoProductsLoading")) == nullptr; });
            g.save(editor, shot.name);
            editor->reject();
            // Without this wait the next turn's findEditor could return the editor just rejected
            // and fill in the wrong one.
            SeededApp::waitFor([&] { return app.window->findChild<pos::ui::PromotionEditor*>() == nullptr; });
        }

        // An existing combo with its chips, then the picker over it.
        screen->openEditor(combo);
        if (auto* editor = findEditor(app)) {
            // The first chip shows that the combo's products have reached the form.
            SeededApp::waitFor([&] { return editor->findChild<QWidget*>(QStringLiteral("promoComboChip_0")) != nullptr; });
            g.save(editor, QStringLiteral("promotion_editor_combo"));
            // If the button is missing, the wait below finds no picker and the failure is counted
            // there.
            if (auto* add = editor->findChild<QPushButton*>(QStringLiteral("promoComboAdd"))) add->click();
            QDialog* picker = nullptr;
            SeededApp::waitFor([&] {
                return (picker = editor->findChild<QDialog*>(QStringLiteral("promotionProductPicker"))) != nullptr;
            });
            if (picker) {
                g.save(picker, QStringLiteral("promotion_product_picker"));
                if (auto* search = picker->findChild<QLineEdit*>(QStringLiteral("promotionProductSearch")))
                    search->setText(QStringLiteral("ga"));
                g.save(picker, QStringLiteral("promotion_product_picker_search"));
                picker->reject();
            } else {
                ++g.failures;
            }
            g.wait(50);
            editor->reject();
            SeededApp::waitFor([&] { return app.window->findChild<pos::ui::PromotionEditor*>() == nullptr; });
        }

        // The delete confirmation.
        if (auto* del = screen->findChild<QToolButton*>(QStringLiteral("promotionDelete"))) {
            del->click();
            QDialog* dialog = nullptr;
            SeededApp::waitFor([&] {
                return (dialog = screen->findChild<QDialog*>(QStringLiteral("promotionDeleteDialog"))) != nullptr;
            });
            if (dialog) {
                g.save(dialog, QStringLiteral("promotion_delete"));
                dialog->reject();
            }
            g.wait(50);
        }

        // The date picker of "Hasta", at the day chosen before.
        screen->openEditor(std::nullopt);
        if (auto* editor = findEditor(app)) {
            // Must come before the click, so that the picker opens on a day already chosen.
            editor->setEndDay(today.addDays(10));
            if (auto* until = editor->findChild<QPushButton*>(QStringLiteral("promoEndDate"))) until->click();
            QDialog* picker = nullptr;
            SeededApp::waitFor([&] {
                return (picker = editor->findChild<QDialog*>(QStringLiteral("datePickerDialog"))) != nullptr;
            });
            if (picker) {
                g.save(picker, QStringLiteral("promotion_date_picker"));
                picker->reject();
            } else {
                ++g.failures;
            }
            g.wait(50);
            editor->reject();
            SeededApp::waitFor([&] { return app.window->findChild<pos::ui::PromotionEditor*>() == nullptr; });
        }

        // Narrower than the window allows: the screen on its own.
        {
            // A second screen with no parent, built on the same scope, so it reads the same six
            // promotions but can be sized freely. It is destroyed at the end of the block, before
            // the app whose scope it uses.
            pos::ui::PromotionsScreen narrow(*app.scope);
            narrow.resize(480, 640);
            narrow.show();
            SeededApp::waitFor([&] { return narrow.findChildren<pos::ui::PromotionTile*>().size() == 6; });
            g.save(&narrow, QStringLiteral("promotions_narrow"));
        }
    }
    {
        // The first app has left its block by now, so the two never exist at once. Nothing is
        // stored in this one, which is what brings up the empty-list widget awaited below.
        SeededApp app(true, kWindowSize);
        app.install({"promotions"});
        auto* screen = openPromotions(app, g);
        if (!screen) return;
        SeededApp::waitFor([&] { return screen->findChild<QWidget*>(QStringLiteral("promotionsEmpty")) != nullptr; });
        g.save(app.window.get(), QStringLiteral("promotions_empty"));
    }
}

}  // namespace gallery
