/*
 * Exercises user and role administration both through the dialogs and directly on the UsersAdmin
 * service, because the rules must hold even where the dialog would not offer the action. A usual
 * path opens the section, waits for a row, opens its dialog, waits until the roles are loaded,
 * fills the fields and waits for the dialog to close or show an error. The result is then read
 * from the store and not from the widgets. Cases also cover writes made by others during a save
 * and names that contain markup.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include "app/credentials.h"
#include "app/permissions.h"
#include "app/user_repository.h"
#include "settings/ui/permission_editors.h"
#include "settings/users_admin.h"
#include "settings_fixture.h"
#include "support/await.h"
#include "support/hostile_text.h"

using namespace bk;
using namespace bk::test;
using settings::ui::PermissionStateRow;

namespace {

class Users : public SettingsFixture {
protected:
    QWidget* usersSection(const data::User& as) {
        SettingsScreen* screen = openSettings(as);
        if (!screen) return nullptr;
        QWidget* page = section(screen, "usuarios");
        (void)QTest::qWaitFor([&] { return page->findChild<QWidget*>(rowName(as)) != nullptr; });
        return page;
    }

    static QString rowName(const data::User& u) { return QStringLiteral("bkUserRow_") + QString::number(u.id); }

    // Null while the list does not show the user, so tests use it to wait for a row to appear or
    // to go.
    QWidget* row(const data::User& u) { return find<QWidget>(rowName(u)); }

    QDialog* openNewUser() {
        click("bkUsersNew");
        QDialog* dialog = waitDialog("bkNewUserDialog");
        // The roles arrive after the dialog opens. Choosing one before the loading mark is hidden
        // would find an empty list.
        if (dialog) (void)QTest::qWaitFor([&] { return !in<QWidget>(dialog, "bkNewUserRoleLoading")->isVisible(); });
        return dialog;
    }

    QDialog* openEditor(const data::User& u) {
        clickOn(in<QToolButton>(row(u), "bkUserEdit"));
        QDialog* dialog = waitDialog("bkEditUserDialog");
        if (dialog) (void)QTest::qWaitFor([&] { return !in<QWidget>(dialog, "bkEditUserRoleLoading")->isVisible(); });
        return dialog;
    }

    static void fill(QDialog* d, const QString& name, const QString& text) { d->findChild<QLineEdit*>(name)->setText(text); }

    static void chooseRole(QComboBox* combo, const QString& code) {
        const int i = combo->findData(code);
        // Ends just this helper when the role is not offered; the test itself goes on with the
        // failure recorded.
        ASSERT_GE(i, 0) << code.toStdString();
        combo->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, so the signal a user's choice would send is
        // emitted here.
        emit combo->activated(i);
    }

    // Waits for the dialog to close or show an error; gives the error.
    QString waitOutcome(QDialog* dialog, const QString& errorName) {
        // The dialog may delete itself once it closes; the guarded pointer then turns null where a
        // plain one would dangle.
        QPointer<QDialog> guard(dialog);
        QString text;
        (void)QTest::qWaitFor([&] {
            if (!guard || !guard->isVisible()) return true;
            auto* error = guard->findChild<QLabel*>(errorName);
            // An error left from an earlier attempt would be returned at once, so callers clear
            // the label before they click. An empty result stands for a closed dialog, and also
            // for a wait that ran out without a message.
            text = error && error->isVisible() ? error->text() : QString();
            return !text.isEmpty();
        }, 20000);
        return text;
    }

    // Reads the row afresh on each call, so it shows what was written and not what a list or
    // dialog still holds.
    std::optional<data::User> stored(const data::User& u) { return data::users(db()).get(u.id); }

    data::User admin;
    // The usual pair: an administrator with PIN 1234 and a cashier with PIN 5555. Both PINs are
    // relied on by the tests for duplicates.
    void adminAndCashier() {
        admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
        cashier = addUser("Caro", "caro@kiosco.com", "clave", "5555", "CAJERO");
    }
    data::User cashier;
};

// Tries the invalid inputs one after another in the same dialog, which must stay open each time,
// then a valid one that closes it.
TEST_F(Users, NewUserRulesAndMessages) {
    adminAndCashier();
    addUser("Viejo", "viejo@kiosco.com", "clave", "7777", "CAJERO", /*active=*/false);
    // A legacy plain PIN counts as well.
    data::User legacy = addUser("Leo", "leo@kiosco.com", "clave", "0000", "CAJERO");
    // Written over the stored value without hashing, so the duplicate check has to recognise a
    // plain PIN as well as a hashed one.
    legacy.pinCode = "4321";
    db().write([&] { data::users(db()).put(legacy); });
    ASSERT_NE(usersSection(admin), nullptr);

    struct Case {
        QString name, email, password, pin, role, error;
    };
    // Each case leaves just the named rule to fail. The password 1234567 has seven characters, one
    // too few. PIN 1234 is the administrator's and 4321 the plain one. The last email differs from
    // the administrator's in case alone, and its PIN 7777 belongs to an inactive user, so the PIN
    // check passes and the email check is reached.
    const Case cases[] = {
        {"", "x@k.com", "clave", "1111", "CAJERO", "Nombre, email y contraseña son obligatorios."},
        {"Ema", "x@k.com", "", "1111", "CAJERO", "Nombre, email y contraseña son obligatorios."},
        {"Ema", "x@k.com", "clave", "1111", "", "Seleccioná un rol."},
        {"Ema", "x@k.com", "clave-segura", "12", "CAJERO", "El PIN debe tener al menos 4 dígitos."},
        {"Ema", "x@k.com", "1234567", "7777", "CAJERO", "La contraseña debe tener al menos 8 caracteres."},
        {"Ema", "x@k.com", "clave-segura", "1234", "CAJERO", "El PIN 1234 ya está en uso por otro usuario activo."},
        {"Ema", "x@k.com", "clave-segura", "4321", "CAJERO", "El PIN 4321 ya está en uso por otro usuario activo."},
        {"Ema", "ANA@kiosco.com", "clave-segura", "7777", "CAJERO", "Ya existe otro usuario con ese email."},
    };
    QDialog* dialog = openNewUser();
    ASSERT_NE(dialog, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        fill(dialog, "bkNewUserName", c.name);
        fill(dialog, "bkNewUserEmail", c.email);
        fill(dialog, "bkNewUserPassword", c.password);
        fill(dialog, "bkNewUserPin", c.pin);
        auto* combo = dialog->findChild<QComboBox*>("bkNewUserRole");
        // Index -1 leaves no role selected, which a user gets by not choosing one.
        if (c.role.isEmpty()) combo->setCurrentIndex(-1);
        else chooseRole(combo, c.role);
        // waitOutcome would otherwise return the message of the previous case.
        in<QLabel>(dialog, "bkNewUserError")->clear();
        QTest::mouseClick(in<QPushButton>(dialog, "bkNewUserCreate"), Qt::LeftButton);
        EXPECT_EQ(waitOutcome(dialog, "bkNewUserError"), c.error);
        ASSERT_TRUE(dialog->isVisible());
    }
    // Digits only, six at most.
    auto* pin = dialog->findChild<QLineEdit*>("bkNewUserPin");
    pin->clear();
    // The letter and the blank are dropped, which leaves 1234567; the seventh digit no longer
    // fits.
    QTest::keyClicks(pin, "12a 34567");
    EXPECT_EQ(pin->text(), "123456");

    // The inactive user's PIN is free; the new user lands at the end of the list.
    fill(dialog, "bkNewUserEmail", "ema@kiosco.com");
    fill(dialog, "bkNewUserPin", "7777");
    in<QLabel>(dialog, "bkNewUserError")->clear();
    QTest::mouseClick(in<QPushButton>(dialog, "bkNewUserCreate"), Qt::LeftButton);
    EXPECT_EQ(waitOutcome(dialog, "bkNewUserError"), "");
    const auto created = data::users(db()).query().filter(store::QueryCondition::equalTo("email", "ema@kiosco.com")).findFirst();
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->role, "CAJERO");
    // The PIN is stored hashed like the password, so it is verified and not compared.
    EXPECT_TRUE(app::verifyPassword("7777", created->pinCode));
    EXPECT_TRUE(app::isHashedSecret(created->password));
    EXPECT_EQ(created->companyId, "VERAVER_I");
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(*created) != nullptr; }));
}

// An administrator may change their own name but not their own role, and leaving the PIN field
// empty must not erase the PIN.
TEST_F(Users, AdministratorEditingTheirOwnAccountKeepsTheRole) {
    adminAndCashier();
    ASSERT_NE(usersSection(admin), nullptr);
    EXPECT_NE(in<QLabel>(row(admin), "bkUserYouBadge"), nullptr);
    EXPECT_EQ(in<QLabel>(row(cashier), "bkUserYouBadge"), nullptr);
    EXPECT_EQ(in<QLabel>(row(cashier), "bkUserRole")->text(), "Rol: Cajero");

    QDialog* dialog = openEditor(admin);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(in<QLabel>(dialog, "bkEditUserDialogTitle")->text(), "Editar Usuario: Ana");
    EXPECT_FALSE(in<QComboBox>(dialog, "bkEditUserRole")->isEnabled());
    EXPECT_EQ(in<QLabel>(dialog, "bkEditUserOwnNote")->text(),
              "No podés cambiar tu propio rol. Solicitá los cambios a otro administrador.");
    // The field starts empty because the stored hash could not be shown as a PIN.
    EXPECT_TRUE(in<QLineEdit>(dialog, "bkEditUserPin")->text().isEmpty());
    fill(dialog, "bkEditUserName", "Ana María");
    const QString pinBefore = stored(admin)->pinCode;
    QTest::mouseClick(in<QPushButton>(dialog, "bkEditUserSave"), Qt::LeftButton);
    EXPECT_EQ(waitOutcome(dialog, "bkEditUserError"), "");
    EXPECT_TRUE(waitSnack("Usuario \"Ana María\" actualizado con éxito."));
    EXPECT_EQ(stored(admin)->role, "ADMIN");
    EXPECT_EQ(stored(admin)->pinCode, pinBefore);  // an empty PIN keeps the stored one
    // The session has to pick up the new name too, not just the stored row.
    EXPECT_EQ(currentUser()->name, "Ana María");
}

// Covers users whose stored PIN is plain or missing, and the three states a permission can have on
// top of the role.
TEST_F(Users, EditRulesForPinsAndCustomPermissions) {
    adminAndCashier();
    data::User plain = addUser("Pao", "pao@kiosco.com", "clave", "0", "CAJERO");
    plain.pinCode = "2468";  // legacy plain value
    // One extra code is enough for the list to call the permissions customised.
    plain.permissionExtras = QStringList{"reports.view"};
    data::User nopin = addUser("Nico", "nico@kiosco.com", "clave", "0", "CAJERO");
    // With no stored PIN there is nothing an empty field could keep, so the first save below must
    // ask for one.
    nopin.pinCode.clear();
    db().write([&] {
        data::users(db()).put(plain);
        data::users(db()).put(nopin);
    });
    ASSERT_NE(usersSection(admin), nullptr);
    EXPECT_EQ(in<QLabel>(row(plain), "bkUserRole")->text(), "Rol: Cajero • permisos personalizados");

    QDialog* dialog = openEditor(nopin);
    QTest::mouseClick(in<QPushButton>(dialog, "bkEditUserSave"), Qt::LeftButton);
    EXPECT_EQ(waitOutcome(dialog, "bkEditUserError"), "Definí un PIN de caja.");
    fill(dialog, "bkEditUserPin", "55");
    in<QLabel>(dialog, "bkEditUserError")->clear();
    QTest::mouseClick(in<QPushButton>(dialog, "bkEditUserSave"), Qt::LeftButton);
    EXPECT_EQ(waitOutcome(dialog, "bkEditUserError"), "El PIN debe tener al menos 4 dígitos.");
    fill(dialog, "bkEditUserPin", "5555");
    in<QLabel>(dialog, "bkEditUserError")->clear();
    QTest::mouseClick(in<QPushButton>(dialog, "bkEditUserSave"), Qt::LeftButton);
    // 5555 is long enough but belongs to the active cashier.
    EXPECT_EQ(waitOutcome(dialog, "bkEditUserError"), "El PIN 5555 ya está en uso por otro usuario activo.");
    // Closes without saving, so the next editor is the one dialog of that name.
    dialog->reject();

    // The legacy PIN is hashed by a save; "Restablecer" clears the custom codes.
    dialog = openEditor(plain);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(in<QPushButton>(dialog, "bkEditUserPermToggle"), Qt::LeftButton);
    QTest::qWait(20);  // the panel lays out
    EXPECT_EQ(in<QLabel>(dialog, "bkUserPermCount")->text(), "1 permisos personalizados sobre el rol.");
    auto* perm = in<PermissionStateRow>(dialog, "bkPerm_reports.view");
    EXPECT_EQ(perm->state(), PermissionStateRow::State::granted);
    QTest::mouseClick(in<QPushButton>(dialog, "bkUserPermReset"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* c = in<QLabel>(dialog, "bkUserPermCount");
        return c && c->text() == "Hereda todos los permisos del rol.";
    }));
    // A tap cycles inherited -> revoked -> granted.
    clickOn(in<PermissionStateRow>(dialog, "bkPerm_pos.refund"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The row is looked up again on each poll, since the panel may replace its rows when a
        // state changes.
        auto* r = in<PermissionStateRow>(dialog, "bkPerm_pos.refund");
        return r && r->state() == PermissionStateRow::State::revoked;
    }));
    clickOn(in<PermissionStateRow>(dialog, "bkPerm_pos.refund"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* r = in<PermissionStateRow>(dialog, "bkPerm_pos.refund");
        return r && r->state() == PermissionStateRow::State::granted;
    }));
    // The third tap brings the code back to inherited, so the save has no customised codes left to
    // store.
    clickOn(in<PermissionStateRow>(dialog, "bkPerm_pos.refund"));
    QTest::mouseClick(in<QPushButton>(dialog, "bkEditUserSave"), Qt::LeftButton);
    EXPECT_EQ(waitOutcome(dialog, "bkEditUserError"), "");
    const auto saved = stored(plain);
    // The PIN field was left empty, yet the plain 2468 is replaced by its hash and still verifies.
    EXPECT_TRUE(app::isHashedSecret(saved->pinCode));
    EXPECT_TRUE(app::verifyPassword("2468", saved->pinCode));
    // Inheriting everything is stored as no value, not as an empty list.
    EXPECT_EQ(saved->permissionExtras, std::nullopt);
    EXPECT_EQ(saved->permissionDenies, std::nullopt);
}

// Checks the two limits on deletion in the list and then the last-administrator rule in the
// service itself.
TEST_F(Users, DeletionProtectsTheOwnAccountAndTheLastAdministrator) {
    adminAndCashier();
    ASSERT_NE(usersSection(admin), nullptr);
    auto* deleteMine = in<QToolButton>(row(admin), "bkUserDelete");
    EXPECT_EQ(deleteMine->toolTip(), "Único administrador (requiere otro para eliminar)");
    // The button still reacts for the own account: it explains the refusal and opens no
    // confirmation.
    clickOn(deleteMine);
    EXPECT_TRUE(waitSnack("No podés eliminar tu propia cuenta."));
    EXPECT_EQ(find<QDialog>("bkDeleteUserDialog"), nullptr);

    // Two administrators: one may go, and the other is then the only one.
    data::User second = addUser("Beto", "beto@kiosco.com", "clave", "8888");
    // addUser writes to the store behind the provider's back, so its cached list must be dropped
    // before the new row can appear.
    scope->get<app::UserProviders>().usersList.invalidate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(second) != nullptr; }));
    EXPECT_EQ(in<QToolButton>(row(second), "bkUserDelete")->toolTip(), "Eliminar usuario");
    clickOn(in<QToolButton>(row(second), "bkUserDelete"));
    QDialog* confirm = waitDialog("bkDeleteUserDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(in<QLabel>(confirm, "bkDeleteUserDialogTitle")->text(), "Eliminar a Beto");
    QTest::mouseClick(in<QPushButton>(confirm, "bkDeleteUserConfirm"), Qt::LeftButton);
    EXPECT_TRUE(waitSnack("Usuario \"Beto\" eliminado correctamente."));
    EXPECT_FALSE(stored(second).has_value());
    // No invalidation by hand this time: the deletion has to refresh the list, and the remaining
    // administrator's tooltip with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(second) == nullptr; }));
    EXPECT_EQ(in<QToolButton>(row(admin), "bkUserDelete")->toolTip(),
              "Único administrador (requiere otro para eliminar)");

    // The service refuses the last administrator whoever asks.
    data::User third = addUser("Cami", "cami@kiosco.com", "clave", "9999");
    // Added and removed again, so one administrator remains when the service is asked.
    db().write([&] { data::users(db()).remove(third.id); });
    settings::UsersAdmin service(db(), scope->get<app::UserProviders>().repository(),
                                 scope->get<app::PermissionProviders>().repository());
    try {
        // The first id is the one who acts, the second the account to delete. The cashier has no
        // right to manage users, yet the expected message is the one about the last administrator,
        // so that rule is checked first.
        service.deleteUser(cashier.id, admin.id);
        FAIL() << "deleted the only administrator";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(),
                  "No es posible eliminar al único Administrador activo. Crea o asigna otro Administrador primero.");
    }
    EXPECT_TRUE(stored(admin).has_value());
}

// "users.manage" lets this role handle ordinary accounts but gives no way to full access: not by
// creating, promoting, editing or deleting, nor by widening a role. A second administrator exists
// so that deletions are refused for the manager's lack of rights and not by the last-administrator
// rule.
TEST_F(Users, AManagerWhoIsNotAnAdministratorCannotTouchAdministrators) {
    adminAndCashier();
    addRole("ENCARGADO", {"settings.view", "users.manage"});
    data::User manager = addUser("Eli", "eli@kiosco.com", "clave", "3333", "ENCARGADO");
    data::User admin2 = addUser("Beto", "beto@kiosco.com", "clave", "8888");
    ASSERT_NE(usersSection(manager), nullptr);

    // The role list lacks the full-access role; the editor's role and codes are locked.
    QDialog* dialog = openNewUser();
    auto* roles = in<QComboBox>(dialog, "bkNewUserRole");
    // findData gives -1 for a role that is not offered.
    EXPECT_EQ(roles->findData("ADMIN"), -1);
    EXPECT_GE(roles->findData("CAJERO"), 0);
    dialog->reject();
    dialog = openEditor(cashier);
    EXPECT_FALSE(in<QComboBox>(dialog, "bkEditUserRole")->isEnabled());
    QTest::mouseClick(in<QPushButton>(dialog, "bkEditUserPermToggle"), Qt::LeftButton);
    QTest::qWait(20);
    auto* perm = in<PermissionStateRow>(dialog, "bkPerm_pos.refund");
    // The row is shown but locked, so the tap must leave it inherited.
    clickOn(perm);
    QTest::qWait(20);
    EXPECT_EQ(in<PermissionStateRow>(dialog, "bkPerm_pos.refund")->state(), PermissionStateRow::State::inherited);
    dialog->reject();

    // An administrator's account cannot be taken over through the dialog.
    dialog = openEditor(admin);
    fill(dialog, "bkEditUserPassword", "robada");
    fill(dialog, "bkEditUserEmail", "eli2@kiosco.com");
    QTest::mouseClick(in<QPushButton>(dialog, "bkEditUserSave"), Qt::LeftButton);
    EXPECT_EQ(waitOutcome(dialog, "bkEditUserError"),
              "Solo un administrador puede modificar la cuenta de un administrador.");
    // Neither the email nor the password typed in the dialog may reach the store, not even in
    // part.
    EXPECT_EQ(stored(admin)->email, "ana@kiosco.com");
    EXPECT_TRUE(app::verifyPassword("clave", stored(admin)->password));
    dialog->reject();

    // Nor through the service: no full-access role, no role or code changes, no deletion.
    settings::UsersAdmin service(db(), scope->get<app::UserProviders>().repository(),
                                 scope->get<app::PermissionProviders>().repository());
    // Expects an AppError with exactly this text, so a refusal for another reason fails as well.
    // An action that goes through is recorded as a failure and the remaining checks still run.
    auto refused = [](auto&& action, const QString& text) {
        try {
            action();
            ADD_FAILURE() << "allowed: " << text.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), text);
        }
    };
    // The await belongs inside the action: the error of an asynchronous save comes out there,
    // within the helper's try block.
    refused([&] { await(service.createUser(manager.id, {"Zoe", "zoe@k.com", "clave", "6060", "ADMIN"})); },
            "Solo un administrador puede crear usuarios con acceso total.");
    // The values run name, email, password, PIN, role and then the permission lists. An empty
    // password or PIN means keep the stored one, so the role is the one thing this changes.
    settings::UserChanges promote{cashier.name, cashier.email, {}, {}, "ADMIN", {}, {}};
    refused([&] { await(service.saveUser(manager.id, cashier.id, promote)); },
            "Solo un administrador puede cambiar roles y permisos.");
    settings::UserChanges extras{cashier.name, cashier.email, {}, {}, "CAJERO", {"users.manage"}, {}};
    refused([&] { await(service.saveUser(manager.id, cashier.id, extras)); },
            "Solo un administrador puede cambiar roles y permisos.");
    settings::UserChanges takeover{admin2.name, admin2.email, "robada", "4040", "ADMIN", {}, {}};
    refused([&] { await(service.saveUser(manager.id, admin2.id, takeover)); },
            "Solo un administrador puede modificar la cuenta de un administrador.");
    refused([&] { service.deleteUser(manager.id, admin2.id); },
            "Solo un administrador puede eliminar la cuenta de un administrador.");
    auto role = scope->get<app::PermissionProviders>().repository().findRoleByCode("CAJERO");
    // Widening the cashier role would hand the right to everyone who has it, so it is guarded like
    // a change to a user's own codes.
    refused([&] { service.saveRolePermissions(manager.id, *role, {"users.manage"}); },
            "Solo un administrador puede cambiar roles y permisos.");
    // Someone without "users.manage" cannot write at all.
    refused([&] { service.deleteUser(cashier.id, manager.id); }, "Tu usuario no tiene permiso para administrar usuarios.");

    // What the manager may do: account data of a user without full access.
    settings::UserChanges rename{"Carolina", cashier.email, {}, {}, "CAJERO", {}, {}};
    EXPECT_EQ(await(service.saveUser(manager.id, cashier.id, rename)).name, "Carolina");
    EXPECT_EQ(stored(admin2)->role, "ADMIN");
    EXPECT_EQ(stored(cashier)->role, "CAJERO");
}

// The save hashes the new PIN off the UI thread; what other writers stored
// meanwhile (a deactivation, a password set from another window) stays, and
// only what this save changed is written.
TEST_F(Users, ASaveKeepsWhatOthersStoredWhileItHashed) {
    adminAndCashier();
    // No window is opened here, so the service is built on repositories of its own over the same
    // store.
    app::UserRepository users(db());
    app::RoleRepository roles(db());
    settings::UsersAdmin service(db(), users, roles);
    // Just the name and the PIN differ from the stored user; the empty password asks for no
    // change.
    settings::UserChanges changes{"Carolina", cashier.email, {}, "7777", "CAJERO", {}, {}};
    // The save is started but not awaited, which leaves room for the write below to land before
    // its result is taken.
    auto saving = service.saveUser(admin.id, cashier.id, changes);

    data::User meanwhile = *stored(cashier);
    meanwhile.isActive = false;
    // The same row gets a new password and loses its active flag. Writing back the whole user as
    // read at the start would undo both.
    meanwhile.password = app::hashPassword("otra-clave");
    db().write([&] { data::users(db()).put(meanwhile); });

    const data::User saved = await(std::move(saving));
    const data::User now = *stored(cashier);
    EXPECT_EQ(now.name, "Carolina");
    EXPECT_TRUE(app::verifyPassword("7777", now.pinCode));
    EXPECT_FALSE(now.isActive);
    EXPECT_TRUE(app::verifyPassword("otra-clave", now.password));
    EXPECT_EQ(now.role, "CAJERO");
    // The returned user must be the merged one, so a caller that shows it does not bring old
    // values back.
    EXPECT_EQ(saved.isActive, now.isActive);
    EXPECT_EQ(saved.password, now.password);
}

class Roles : public SettingsFixture {};

// Opens the role dialog three times: the locked administrator role, a change that is cancelled and
// a change that is saved.
TEST_F(Roles, SelectAllThenSaveStoresEveryCodeSorted) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    SettingsScreen* screen = openSettings(admin);
    ASSERT_NE(screen, nullptr);
    QWidget* page = section(screen, "roles");
    ASSERT_TRUE(QTest::qWaitFor([&] { return in<QWidget>(page, "bkRoleCard_CAJERO") != nullptr; }));

    // The administrator role is read-only and stores no codes.
    clickOn(in<QWidget>(page, "bkRoleCard_ADMIN"));
    QDialog* dialog = waitDialog("bkRoleDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(in<QLabel>(dialog, "bkRoleDialogTitle")->text(), "Permisos: Administrador");
    EXPECT_NE(in<QFrame>(dialog, "bkFullAccessNote"), nullptr);
    // A missing save button, not a disabled one, is what makes the dialog read-only.
    EXPECT_EQ(in<QPushButton>(dialog, "bkRoleSave"), nullptr);
    EXPECT_FALSE(in<QCheckBox>(dialog, "bkPerm_pos.view")->isEnabled());
    EXPECT_FALSE(in<QCheckBox>(dialog, "bkPerm_pos.view")->isChecked());
    dialog->reject();
    // Lets the closed dialog go before another one with the same object name is looked up.
    QTest::qWait(1);

    // "Cancelar" after changes leaves the role as it was.
    clickOn(in<QWidget>(page, "bkRoleCard_CAJERO"));
    dialog = waitDialog("bkRoleDialog");
    QTest::mouseClick(in<QPushButton>(dialog, "bkPermSelectNone"), Qt::LeftButton);
    EXPECT_FALSE(in<QCheckBox>(dialog, "bkPerm_pos.view")->isChecked());
    QTest::mouseClick(in<QPushButton>(dialog, "bkRoleCancel"), Qt::LeftButton);
    auto& roles = scope->get<app::PermissionProviders>().repository();
    // Deselecting everything touched the dialog alone; the role in the store still has its code.
    EXPECT_TRUE(roles.findRoleByCode("CAJERO")->permissions.contains("pos.view"));
    QTest::qWait(1);

    clickOn(in<QWidget>(page, "bkRoleCard_CAJERO"));
    dialog = waitDialog("bkRoleDialog");
    QTest::mouseClick(in<QPushButton>(dialog, "bkPermSelectAll"), Qt::LeftButton);
    EXPECT_TRUE(in<QCheckBox>(dialog, "bkPerm_backup.manage")->isChecked());
    QTest::mouseClick(in<QPushButton>(dialog, "bkRoleSave"), Qt::LeftButton);
    EXPECT_TRUE(waitSnack("Permisos de \"Cajero\" actualizados."));
    const auto cajero = roles.findRoleByCode("CAJERO");
    QStringList expected = app::allPermissionKeys();
    // The stored list is sorted, whatever order the catalogue or the clicks had, so the expected
    // list is sorted the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cajero->permissions, expected);
    // Fixes the size of the permission catalogue. A new permission key changes this number and the
    // one in the card's subtitle below.
    EXPECT_EQ(cajero->permissions.size(), 39);
    // Holding every code is not the same as full access, which is a flag of its own and must not
    // be switched on by this save.
    EXPECT_FALSE(cajero->grantsAll);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The card is fetched anew on each poll because the list may rebuild it after the save.
        auto* card = in<QWidget>(page, "bkRoleCard_CAJERO");
        auto* sub = card ? in<settings::ui::TwoLineLabel>(card, "bkRoleSubtitle") : nullptr;
        return sub && sub->fullText() == "39 permisos • Solo ventas y caja, con devoluciones. Sin edición de catálogo.";
    }));
}

// Names with markup (a user or a role from another terminal) show as typed in
// the lists and in the dialogs titled with them.
TEST_F(Users, NamesWithMarkupShowAsTyped) {
    HostileText hostile;
    adminAndCashier();
    const data::User other = addUser(hostile.name("Beto"), "beto@kiosco.com", "clave", "8888");
    ASSERT_NE(usersSection(admin), nullptr);
    // The check looks at what is on screen, so the row has to be there first or it would have
    // nothing to find.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(other) != nullptr; }));
    everyShownAsPlainText(hostile);

    clickOn(in<QToolButton>(row(other), "bkUserDelete"));
    QDialog* confirm = waitDialog("bkDeleteUserDialog");
    ASSERT_NE(confirm, nullptr);
    everyShownAsPlainText(hostile);
    // Cancelled, not confirmed, because the same user is needed again for the editor.
    confirm->reject();
    QTest::qWait(1);
    QDialog* editor = openEditor(other);
    ASSERT_NE(editor, nullptr);
    everyShownAsPlainText(hostile);
    editor->reject();
}

// The role is written straight to the store, as one arriving from another terminal would be, with
// markup in both its name and its description. The card and the dialog opened from it have to show
// the text literally.
TEST_F(Roles, ANameWithMarkupShowsAsTyped) {
    HostileText hostile;
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    data::Role role;
    role.code = "HOSTIL";
    role.name = hostile.name("Repositor");
    role.description = hostile.name("Ordena la góndola");
    role.isSystem = false;
    role.permissions = QStringList{"pos.view"};
    db().write([&] { data::roles(db()).put(role); });
    SettingsScreen* screen = openSettings(admin);
    ASSERT_NE(screen, nullptr);
    QWidget* page = section(screen, "roles");
    ASSERT_TRUE(QTest::qWaitFor([&] { return in<QWidget>(page, "bkRoleCard_HOSTIL") != nullptr; }));
    everyShownAsPlainText(hostile);
    clickOn(in<QWidget>(page, "bkRoleCard_HOSTIL"));
    QDialog* dialog = waitDialog("bkRoleDialog");
    ASSERT_NE(dialog, nullptr);
    everyShownAsPlainText(hostile);
    dialog->reject();
}

}  // namespace
