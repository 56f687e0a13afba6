/*
 * Stands up a product editor on a real database, with recorders in place of the outgoing pushes.
 * SetUp swaps the push hooks before a page exists, so a save leaves product copies in two vectors.
 * A test then logs a role in, seeds rows and opens the page; the helpers find widgets by object
 * name under the current page and wait for dialogs that appear later. The page refers to the scope
 * and the scope's repositories to the store, so teardown runs in that order.
 */
#pragma once

// The product editor page over a real store, with the sale screen to open it from.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QScrollBar>
#include <QScrollArea>
#include <QTextBrowser>

#include "app/ui/screen_guides.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "inventory/taxonomy_repository.h"
#include "catalog/ui/product_form_screen.h"
#include "catalog/ui/product_sections.h"
#include "catalog/ui/sales_channels_card.h"
#include "platform/system/url_launcher.h"
#include <QUrlQuery>
#include "catalog/ai_description.h"
#include "app/business_profile_repository.h"
#include "support/fake_gemini_server.h"
#include "support/file_answers.h"
#include "platform/system/secret_box.h"
#include "platform/system/paths.h"
#include <QDir>
#include <QImage>
#include <QToolButton>
#include "catalog/ui/suggestion_text_field.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "pos/ui/pos_screen.h"
#include "support/await.h"
#include "support/keys.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/snacks.h"

namespace bk::test::product_form {

using namespace bk::catalog;
using namespace bk::catalog::ui;

class ProductFormScreenTest : public test::StoreTest {
protected:
    // Each hook takes the product by value, so its coroutine owns what it records. The vectors
    // show both how often a push ran and which figures it was given.
    void SetUp() override {
        StoreTest::SetUp();
        auto& hooks = scope.get<ProductPushHooks>();
        hooks.pushProductToWoo = [this](data::Product p) -> QCoro::Task<void> {
            wooPushes.push_back(p);
            co_return;
        };
        hooks.pushMarketplaceListing = [this](data::Product p) -> QCoro::Task<void> {
            marketPushes.push_back(p);
            co_return;
        };
    }
    // Both screens hold a reference to the scope, so they are destroyed while it still exists.
    void TearDown() override {
        screen.reset();
        pos.reset();
        // The scope's repositories (and a backfill still running) go before the store.
        scopeHolder.reset();
        app::ui::setProductFormOpener(nullptr);
        // One turn of the event loop lets deferred deletions run before the store closes.
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    // Users are kept per role, so switching back to a role reuses the stored user instead of
    // adding a second one. Both paths wait for the permission set, so a page opened next already
    // sees the new role's rights.
    void logIn(const QString& role) {
        if (users.count(role)) {
            scope.get<app::Session>().setSessionUser(users[role]);
            test::await(scope.get<app::PermissionProviders>().permissionSet.future());
            return;
        }
        data::User user;
        user.name = role;
        user.email = role.toLower() + "@kiosco.com";
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        db().write([&] { data::users(db()).put(user); });
        // Kept after the put, so that the copy has the id the store gave it.
        users[role] = user;
        scope.get<app::Session>().setSessionUser(user);
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    // The returned copy carries its id. A test that changes it afterwards must put it again before
    // the store sees the change.
    data::Product storeProduct(const QString& name, const QString& barcode) {
        data::Product p;
        p.name = name;
        p.barcode = barcode;
        p.price = 100;
        p.companyId = "VERAVER_I";
        p.syncId = newId();
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    // The save bypasses the provider, so its value is invalidated and loaded again; an open page
    // then follows the new condition.
    void shopCondition(const QString& condition) {
        app::BusinessProfileRepository repo(data::database(), system::SecretBox::instance());
        data::BusinessProfile profile = repo.businessProfileOrDefault();
        profile.vatCondition = condition;
        repo.saveBusinessProfile(profile);
        scope.get<app::BusinessProfileProviders>().profile.invalidate();
        test::await(scope.get<app::BusinessProfileProviders>().profile.future());
    }
    // The texts of the page's labels the user can see.
    QStringList visibleTexts() {
        // A label inside a hidden panel also counts as not visible, so collapsed sections add
        // nothing.
        QStringList out;
        for (auto* l : screen->findChildren<QLabel*>())
            if (l->isVisible()) out << l->text();
        return out;
    }
    // Returns null when no visible dialog turns up within 3 seconds; callers check for that before
    // using it.
    QDialog* discardDialog() {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("productDiscardDialog")) && d->isVisible(); }, 3000);
        return d && d->isVisible() ? d : nullptr;
    }
    void back() { QTest::mouseClick(screen->findChild<QToolButton*>("productFormBack"), Qt::LeftButton); }
    void taxonomy(const QString& kind, const QString& name) {
        scope.get<inventory::TaxonomyProviders>().repository().ensureTaxonomyItem(kind, name);
    }
    // The assertion only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. An
    // earlier page is replaced once the new one is built, and pointers into it dangle.
    void open(std::optional<data::Product> product = std::nullopt, QSize size = QSize(900, 700)) {
        screen = std::make_unique<ProductFormScreen>(scope, std::move(product));
        screen->resize(size);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    QLineEdit* field(const char* name) { return screen->findChild<QLineEdit*>(name); }
    // Replaces the field's text through key events, as a user would, so validators and edit
    // signals take part.
    void type(const char* name, const QString& text) {
        auto* edit = field(name);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    QPushButton* button(QWidget* in, const char* name) { return in->findChild<QPushButton*>(name); }
    QString snackText() {
        return test::lastSnack();
    }
    QDialog* similarDialog() {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("similarNameDialog")) && d->isVisible(); }, 3000);
        return d && d->isVisible() ? d : nullptr;
    }
    std::vector<data::Product> products() { return data::products(db()).query().findAll(); }
    // The click only starts the save; the caller waits for the page to hide or for a snack.
    void save() { QTest::mouseClick(button(screen.get(), "productSave"), Qt::LeftButton); }

    std::map<QString, data::User> users;
    std::unique_ptr<state::AppScope> scopeHolder = std::make_unique<state::AppScope>();
    // Bound to the holder's object, so the holder must be declared first; unusable once TearDown
    // resets it.
    state::AppScope& scope = *scopeHolder;
    std::unique_ptr<ProductFormScreen> screen;
    std::unique_ptr<pos::ui::PosScreen> pos;
    std::vector<data::Product> wooPushes;
    std::vector<data::Product> marketPushes;
};

}  // namespace bk::test::product_form
