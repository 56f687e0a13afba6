// "Usuarios": the shop's accounts.

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "app/credentials.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "app/user_repository.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "settings/ui/permission_editors.h"
#include "settings/ui/sections.h"
#include "settings/ui/settings_screen.h"
#include "settings/ui/settings_widgets.h"
#include "settings/users_admin.h"

namespace bk::settings::ui {

namespace {

// Shows the shop's active accounts as a column of cards and runs the dialogs that create, edit and
// delete them. The list is never patched in place: provider changes and theme changes lead to one
// rebuild routine, which reads the current values and makes the cards anew. Writes go through a
// short-lived admin object; when one succeeds, the affected providers are invalidated, so the new
// data comes back by the same route as an outside change. Creating and saving are coroutines that
// may outlast the dialog or the section, so they hold guarded pointers and test them again after
// waiting. Dialog state lives in shared objects because the functions that open the dialogs return
// at once.
constexpr int kHeaderRowMinWidth = 450;
// Compared exactly, including case, with the role code stored in a user. It decides the card's
// avatar and which accounts count as administrators when a deletion is checked.
const QString kAdminCode = QStringLiteral("ADMIN");

// An absent list and an empty one both give an empty set, so callers cannot tell "never
// customised" from "customised with nothing". Duplicate keys collapse into one.
QSet<QString> setOf(const std::optional<QStringList>& list) {
    if (!list) return {};
    return QSet<QString>(list->begin(), list->end());
}

// Built afresh for each operation from the database and the two repositories of the scope, so no
// admin object is kept between calls. A coroutine that uses one has to hold it in a local for as
// long as the operation runs.
UsersAdmin usersAdmin(state::AppScope& scope) {
    return UsersAdmin(data::database(), scope.get<app::UserProviders>().repository(),
                      scope.get<app::PermissionProviders>().repository());
}

// Limits typing to at most six ASCII digits and returns the same edit. The pattern also matches
// the empty text, which the edit dialog relies on: there an empty PIN means "no change". With "12"
// entered the field is still acceptable to the validator, so the lower bound of four digits is not
// decided here.
QLineEdit* pinEdit(QLineEdit* edit) {
    static const QRegularExpression digits(QStringLiteral("[0-9]{0,6}"));
    edit->setValidator(new QRegularExpressionValidator(digits, edit));
    edit->setMaxLength(6);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    return edit;
}

// The "Rol" drop-down of both dialogs: a thin progress bar while the roles
// load, "No hay roles disponibles." when there are none.
struct RolePicker {
    // All members are children of the dialog's widget tree. The struct only carries plain
    // pointers, so lambdas copy it freely but must not use it once the dialog is gone.
    QWidget* container = nullptr;
    QComboBox* combo = nullptr;
    QProgressBar* loading = nullptr;
    QLabel* none = nullptr;
    QLabel* description = nullptr;
};

// Builds the picker in its loading state: the bar is visible, while the combo, the "none" label
// and the description are hidden. The caller must later hide the bar and show either the combo or
// the label. Child names derive from the given one, so "bkNewUserRole" also yields
// "bkNewUserRoleLoading" and "bkNewUserRoleNone".
RolePicker makeRolePicker(QWidget* parent, const QString& objectName) {
    RolePicker p;
    p.container = new QWidget(parent);
    auto* column = new QVBoxLayout(p.container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("Rol"), p.container);
    label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    column->addWidget(label);
    p.loading = new QProgressBar(p.container);
    p.loading->setObjectName(objectName + QStringLiteral("Loading"));
    // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, which shows activity
    // without a percentage.
    p.loading->setRange(0, 0);
    p.loading->setTextVisible(false);
    p.loading->setFixedHeight(4);
    column->addWidget(p.loading);
    p.combo = new QComboBox(p.container);
    p.combo->setObjectName(objectName);
    p.combo->setMinimumHeight(40);
    p.combo->hide();
    label->setBuddy(p.combo);
    column->addWidget(p.combo);
    p.none = new QLabel(QStringLiteral("No hay roles disponibles."), p.container);
    p.none->setObjectName(objectName + QStringLiteral("None"));
    p.none->hide();
    column->addWidget(p.none);
    p.description = app::ui::plainLabel({}, p.container);
    p.description->setObjectName(objectName + QStringLiteral("Description"));
    p.description->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
    p.description->setAlignment(Qt::AlignCenter);
    p.description->setWordWrap(true);
    p.description->hide();
    column->addWidget(p.description);
    return p;
}

// Declares no signals or slots of its own and so needs no Q_OBJECT; its connections use member
// pointers and lambdas. The section itself is the receiver or context of the provider connections,
// so Qt drops them when it is destroyed.
class UsersSection : public QWidget {
public:
    UsersSection(SettingsScreen& screen, QWidget* parent) : QWidget(parent), screen_(screen), scope_(screen.scope()) {
        setObjectName(QStringLiteral("bkSettingsUsers"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 32);
        column->setSpacing(16);

        header_ = new QWidget(this);
        headerGrid_ = new QVBoxLayout(header_);
        headerGrid_->setContentsMargins(0, 0, 0, 0);
        title_ = sectionHeading(QStringLiteral("Gestión de Usuarios y Cajeros"), header_);
        newButton_ = iconButton(QStringLiteral("Nuevo Empleado"), QStringLiteral("person_add"),
                                QStringLiteral("bkUsersNew"), header_);
        connect(newButton_, &QPushButton::clicked, this, [this] { showNewUserDialog(); });
        column->addWidget(header_);
        column->addWidget(divider(this));

        // One page shows at a time: progress, a message for errors or an empty list, or the cards.
        // The refresh picks the page on each run.
        list_ = new QStackedWidget(this);
        loading_ = app::ui::progressPage(list_);
        list_->addWidget(loading_);
        message_ = app::ui::plainLabel({}, list_);
        message_->setObjectName(QStringLiteral("bkUsersMessage"));
        message_->setAlignment(Qt::AlignCenter);
        message_->setWordWrap(true);
        list_->addWidget(message_);
        rows_ = new QWidget(list_);
        rowsColumn_ = new QVBoxLayout(rows_);
        rowsColumn_->setContentsMargins(0, 0, 0, 0);
        rowsColumn_->setSpacing(10);
        list_->addWidget(rows_);
        column->addWidget(list_);
        column->addStretch(1);

        auto& users = scope_.get<app::UserProviders>();
        auto& permissions = scope_.get<app::PermissionProviders>();
        auto& session = scope_.get<app::Session>();
        // Three sources feed the cards: the users themselves, the role names, and the signed-in
        // user who gets the "Vos" badge. A change in one of them rebuilds the list, so the order
        // in which they finish loading does not matter.
        connect(&users.usersList, &state::Provider::changed, this, &UsersSection::refresh);
        connect(&permissions.rolesByCode, &state::Provider::changed, this, &UsersSection::refresh);
        connect(&session.currentUser, &state::Provider::changed, this, &UsersSection::refresh);
        // Cards bake theme colours into style sheets, icons and pixmaps when they are made, so a
        // theme change has to rebuild them.
        app::ui::followTheme(scope_, this, [this] { refresh(); });
        // The final width is not known yet, so the header starts as a row; the resize handler then
        // switches it if the section turns out narrow. The refresh afterwards fills the list from
        // whatever the providers already hold, without waiting for a change signal.
        arrangeHeader(true);
        refresh();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // At a width of 450 the title and button share a row; at 449 they are stacked.
        arrangeHeader(width() >= kHeaderRowMinWidth);
    }

private:
    // Moves the same two widgets between a row and a stack. Only layout items are destroyed on the
    // way: the title and the button stay children of the header widget and are added to the new
    // arrangement.
    void arrangeHeader(bool wide) {
        // Resize events come often, so an unchanged mode returns early. The second flag is needed
        // for the very first call: the row flag starts as true, and without it the constructor's
        // call with true would return and leave the header empty.
        if (headerRow_ == wide && headerArranged_) return;
        headerArranged_ = true;
        headerRow_ = wide;
        while (QLayoutItem* item = headerGrid_->takeAt(0)) {
            // In row mode the single item is itself a layout. Its inner items are taken out and
            // deleted first; deleting a layout item does not delete the widget it refers to. The
            // nested layout then goes with the outer delete, as a layout is its own item.
            if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) delete inner;
            }
            delete item;
        }
        if (wide) {
            auto* row = new QHBoxLayout;
            row->addWidget(title_, 1);
            row->addWidget(newButton_);
            headerGrid_->addLayout(row);
        } else {
            headerGrid_->setSpacing(12);
            headerGrid_->addWidget(title_);
            headerGrid_->addWidget(newButton_);
        }
    }

    // Rebuilds the visible page from the providers' current values. Loading and error are handled
    // first because the user list is dereferenced after them. On those early returns the old cards
    // stay in their hidden page until the next successful run.
    void refresh() {
        const auto& value = scope_.get<app::UserProviders>().usersList.value();
        // Role names: read the roles once when the section needs them.
        if (value.isLoading()) {
            list_->setCurrentWidget(loading_);
            return;
        }
        if (value.hasError()) {
            message_->setText(QStringLiteral("Error: ") + value.error);
            list_->setCurrentWidget(message_);
            return;
        }
        // Inactive accounts are dropped before anything is counted, so a shop with only inactive
        // accounts shows the "no users" message, and an inactive administrator does not count as
        // another administrator below.
        std::vector<data::User> active;
        for (const auto& u : *value.data)
            if (u.isActive) active.push_back(u);
        if (active.empty()) {
            message_->setText(QStringLiteral("No hay usuarios registrados."));
            list_->setCurrentWidget(message_);
            return;
        }
        // With two active administrators and one cashier this gives 2, and either administrator
        // passes the count check for deletion. With one it gives 1, and that administrator's
        // delete button is greyed.
        int activeAdmins = 0;
        for (const auto& u : active)
            if (u.role == kAdminCode) ++activeAdmins;
        const auto me = scope_.get<app::Session>().currentUser.value();
        const auto& roles = scope_.get<app::PermissionProviders>().rolesByCode.value();

        while (QLayoutItem* item = rowsColumn_->takeAt(0)) {
            // Deferred deletion lets an event handler of an old card that is still on the call
            // stack finish before the card goes. The layout item is not a widget and can be
            // deleted at once.
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        for (const auto& user : active) rowsColumn_->addWidget(userCard(user, me && me->id == user.id, roles, activeAdmins));
        list_->setCurrentWidget(rows_);
    }

    // Builds one card as a snapshot: the badge, role name and administrator count are fixed at
    // this moment and change only when the list is rebuilt. The caller adds the card to the
    // column.
    QWidget* userCard(const data::User& user, bool isMe, const QHash<QString, data::Role>& roles, int activeAdmins) {
        const auto& theme = app::ui::appliedTheme();
        auto* box = card(rows_);
        box->setObjectName(QStringLiteral("bkUserRow_") + QString::number(user.id));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(14);
        auto* avatar = new QLabel(box);
        // The fixed side of 44 and the radius of 22 belong together: the radius is half the side,
        // which makes the background a circle.
        avatar->setFixedSize(44, 44);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px; border: none;")
                                  .arg(theme.scheme.primaryContainer.name()));
        avatar->setPixmap(app::ui::materialPixmap(
            user.role == kAdminCode ? QStringLiteral("admin_panel_settings") : QStringLiteral("person"),
            theme.scheme.onPrimaryContainer, 24));
        row->addWidget(avatar, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(8);
        auto* name = app::ui::plainLabel(user.name, box);
        name->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px; border: none;"));
        nameRow->addWidget(name);
        if (isMe) {
            auto* badge = new QLabel(QStringLiteral("Vos"), box);
            badge->setObjectName(QStringLiteral("bkUserYouBadge"));
            badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 1px 8px; "
                                                "font-size: 11px; font-weight: bold; border: none;")
                                     .arg(theme.scheme.secondaryContainer.name(),
                                          theme.scheme.onSecondaryContainer.name()));
            nameRow->addWidget(badge);
        }
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        auto* email = mutedText(user.email, box);
        email->setStyleSheet(QStringLiteral("font-size: 13px; border: none;"));
        texts->addWidget(email);
        const auto role = roles.find(user.role);
        // Falls back to the raw role code when the role is not in the map, for instance while the
        // roles are still loading. The change signal of the role map later triggers a rebuild with
        // the proper name.
        QString roleLine = QStringLiteral("Rol: ") + (role != roles.end() ? role->name : user.role);
        if (!setOf(user.permissionExtras).isEmpty() || !setOf(user.permissionDenies).isEmpty())
            roleLine += QStringLiteral(" • permisos personalizados");
        auto* roleLabel = app::ui::plainLabel(roleLine, box);
        roleLabel->setObjectName(QStringLiteral("bkUserRole"));
        roleLabel->setStyleSheet(QStringLiteral("font-size: 13px; border: none;"));
        texts->addWidget(roleLabel);
        row->addLayout(texts, 1);

        auto* edit = new QToolButton(box);
        edit->setObjectName(QStringLiteral("bkUserEdit"));
        edit->setToolTip(QStringLiteral("Editar usuario"));
        edit->setIcon(app::ui::materialIcon(QStringLiteral("edit"), theme.scheme.primary, 22));
        edit->setIconSize(QSize(22, 22));
        auto* remove = new QToolButton(box);
        remove->setObjectName(QStringLiteral("bkUserDelete"));
        // The same condition is tested again when the button is clicked. Here it only affects the
        // look and the tooltip: the button stays enabled, so a click can still explain the refusal
        // in a snack bar.
        const bool onlyAdmin = user.role == kAdminCode && activeAdmins <= 1;
        remove->setToolTip(onlyAdmin ? QStringLiteral("Único administrador (requiere otro para eliminar)")
                                     : QStringLiteral("Eliminar usuario"));
        QColor grey = theme.scheme.onSurface;
        grey.setAlphaF(0.3);
        remove->setIcon(app::ui::materialIcon(QStringLiteral("delete"), onlyAdmin ? grey : dangerRed(), 22));
        remove->setIconSize(QSize(22, 22));
        remove->setProperty("bkGreyed", onlyAdmin);
        row->addWidget(edit, 0, Qt::AlignVCenter);
        row->addWidget(remove, 0, Qt::AlignVCenter);
        // The user is captured by value because the vector it comes from is local to the refresh
        // and is gone by the time of a click.
        connect(edit, &QToolButton::clicked, this, [this, user] { showUserEditor(user); });
        connect(remove, &QToolButton::clicked, this, [this, user, activeAdmins] { deleteUser(user, activeAdmins); });
        return box;
    }

    // Reads the session anew on each call and returns a copy; the result is empty when nobody is
    // signed in. Callers then pass 0 as the id of the acting user.
    std::optional<data::User> me() { return scope_.get<app::Session>().currentUser.value(); }

    // ------------------------------------------------------------ delete

    void deleteUser(const data::User& user, int activeAdmins) {
        // One's own account is tested before the administrator count, so a sole administrator who
        // clicks their own card gets the message about deleting oneself, not the one about the
        // last administrator.
        const auto current = me();
        if (current && current->id == user.id) {
            app::ui::showSnackBar(this, kDeleteSelfText, app::ui::SnackKind::warning);
            return;
        }
        // The count comes from the moment the card was built. A count of 1 stops here, while 2
        // goes on to the confirmation dialog.
        if (user.role == kAdminCode && activeAdmins <= 1) {
            app::ui::showSnackBar(this, kDeleteLastAdminText, app::ui::SnackKind::warning);
            return;
        }
        auto parts = makeDialog(this, QStringLiteral("bkDeleteUserDialog"), QStringLiteral("Eliminar a ") + user.name,
                                460, QStringLiteral("delete"), dangerRed());
        auto* text = app::ui::plainLabel(QStringLiteral("¿Estás seguro de que deseas eliminar permanentemente al usuario \"") +
                                    user.name + QStringLiteral("\" (") + user.email +
                                    QStringLiteral(")?\n\nLa cuenta se borrará de la base de datos y ya no podrá "
                                                   "ingresar al sistema."),
                                parts.dialog);
        text->setWordWrap(true);
        parts.body->addWidget(text);
        auto* cancel = dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("bkDeleteUserCancel"));
        auto* confirm = dialogButton(parts, QStringLiteral("Eliminar Definitivamente"),
                                     QStringLiteral("bkDeleteUserConfirm"), dangerRed());
        connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
        connect(confirm, &QPushButton::clicked, parts.dialog, &QDialog::accept);
        QPointer<UsersSection> self(this);
        // The dialog opens without blocking, so the answer arrives through this signal after the
        // function has returned. Cancelling, or closing in another way that does not accept, ends
        // here without a change. The user is copied into the handler for the same reason.
        connect(parts.dialog, &QDialog::finished, this, [self, user](int result) {
            if (!self || result != QDialog::Accepted) return;
            self->deleteConfirmed(user);
        });
        parts.dialog->open();
    }

    // Runs the deletion synchronously and turns a thrown exception into a warning, leaving the
    // list as it was. The acting user is read again here, as the session may have changed while
    // the confirmation was open. Only a successful deletion invalidates the user list.
    void deleteConfirmed(const data::User& user) {
        const auto current = me();
        try {
            usersAdmin(scope_).deleteUser(current ? current->id : 0, user.id);
        } catch (const std::exception& e) {
            app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::warning);
            return;
        }
        scope_.get<app::UserProviders>().usersList.invalidate();
        app::ui::showSnackBar(this,
                              QStringLiteral("Usuario \"") + user.name + QStringLiteral("\" eliminado correctamente."),
                              app::ui::SnackKind::success);
    }

    // ------------------------------------------------------------ new user

    void showNewUserDialog() {
        // Opens the dialog at once with the role picker still loading; the roles follow from a
        // zero timer. Whether the current user is an administrator is settled here, at opening,
        // and decides which roles are offered.
        const auto current = me();
        const bool admin = current && app::isAdministrator(*current);
        auto parts = makeDialog(this, QStringLiteral("bkNewUserDialog"), QStringLiteral("Nuevo Usuario / Cajero"), 460);
        QDialog* dialog = parts.dialog;
        auto name = app::ui::makeFormField(QStringLiteral("Nombre"), QStringLiteral("bkNewUserName"), dialog);
        auto email = app::ui::makeFormField(QStringLiteral("Email"), QStringLiteral("bkNewUserEmail"), dialog);
        email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        auto password = app::ui::makeFormField(QStringLiteral("Contraseña"), QStringLiteral("bkNewUserPassword"), dialog);
        app::ui::addVisibilityToggle(password.edit, QStringLiteral("bkNewUserPasswordEye"));
        auto pin = app::ui::makeFormField(QStringLiteral("PIN de Caja"), QStringLiteral("bkNewUserPin"), dialog,
                                          QStringLiteral("4 a 6 números"));
        pinEdit(pin.edit);
        for (auto* c : {name.container, email.container, password.container, pin.container}) parts.body->addWidget(c);
        RolePicker picker = makeRolePicker(dialog, QStringLiteral("bkNewUserRole"));
        picker.combo->setPlaceholderText(QStringLiteral("Seleccioná un rol"));
        parts.body->addWidget(picker.container);
        QLabel* error = errorLine(dialog, QStringLiteral("bkNewUserError"));
        parts.body->addWidget(error);
        auto* cancel = dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("bkNewUserCancel"));
        auto* create = dialogButton(parts, QStringLiteral("Crear Usuario"), QStringLiteral("bkNewUserCreate"),
                                    app::ui::appliedTheme().scheme.primary);
        connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

        // The roles are read once per opening.
        auto roles = std::make_shared<std::vector<data::Role>>();
        QPointer<QDialog> guard(dialog);
        // A zero timer puts the synchronous read off until control is back in the event loop, so
        // the read does not delay the opening of the dialog. The dialog is the timer's context, so
        // the callback is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [this, guard, picker, roles, admin] {
            if (!guard) return;
            try {
                for (auto& role : scope_.get<app::PermissionProviders>().repository().listRoles())
                    if (admin || !role.grantsAll) roles->push_back(role);
            } catch (const std::exception&) {
            }
            picker.loading->hide();
            // A failed read is swallowed above and leaves the vector empty, so it ends in the same
            // "no roles" label as a shop without roles. The combo then stays hidden and the
            // request carries an empty role code.
            if (roles->empty()) {
                picker.none->show();
                return;
            }
            for (const auto& role : *roles) picker.combo->addItem(role.name, role.code);
            // Leaves nothing selected so that the placeholder shows and the role has to be a
            // deliberate choice. Until then the create handler sends an empty role code.
            picker.combo->setCurrentIndex(-1);
            picker.combo->show();
        });
        connect(picker.combo, &QComboBox::currentIndexChanged, dialog, [picker, roles](int index) {
            // The index is -1 when nothing is selected, so it is checked before the vector is
            // read. A missing description and an empty one both hide the label.
            const bool has = index >= 0 && index < int(roles->size()) && (*roles)[size_t(index)].description &&
                             !(*roles)[size_t(index)].description->isEmpty();
            picker.description->setText(has ? *(*roles)[size_t(index)].description : QString());
            picker.description->setVisible(has);
        });

        QPointer<UsersSection> self(this);
        connect(create, &QPushButton::clicked, dialog, [=] {
            // The field texts are copied at the moment of the click, so later typing does not
            // alter a request that is already running.
            NewUserRequest request{name.edit->text(), email.edit->text(), password.edit->text(), pin.edit->text(),
                                   picker.combo->currentIndex() >= 0 ? picker.combo->currentData().toString()
                                                                     : QString()};
            runCreate(self, guard, create, error, request);
        });
        dialog->open();
    }

    // The parameters are taken by value on purpose: the coroutine's frame outlives the click
    // handler that started it, and references to that handler's locals would dangle after the
    // first suspension. The button and error label are plain pointers owned by the dialog, so they
    // may be touched only while the dialog guard holds.
    static QCoro::Task<void> runCreate(QPointer<UsersSection> self, QPointer<QDialog> dialog, QPushButton* button,
                                       QLabel* error, NewUserRequest request) {
        if (!self || !dialog) co_return;
        // Fetched before the wait, because the section may be gone afterwards and the scope is
        // still needed to invalidate the providers.
        state::AppScope& scope = self->scope_;
        const auto current = self->me();
        // Disabled while the request runs, so a second click cannot start a second creation. It is
        // enabled again on success and on failure alike.
        button->setEnabled(false);
        std::optional<QString> failure;
        try {
            // Both the admin object and the task are locals of the coroutine and therefore stay
            // alive in its frame while it is suspended.
            UsersAdmin admin = usersAdmin(scope);
            auto task = admin.createUser(current ? current->id : 0, request);
            co_await task;
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        // The dialog may have been closed during the wait, taking the button and the error label
        // with it. This test must come before either is used.
        if (!dialog) co_return;
        button->setEnabled(true);
        // On failure the dialog stays open with the entered values and the message, so the user
        // can correct them and try again.
        if (failure) {
            setError(error, *failure);
            co_return;
        }
        scope.get<app::UserProviders>().usersList.invalidate();
        // A new account can change whether the shop has users at all, so the session's answer to
        // that is refreshed along with the list.
        scope.get<app::Session>().usersExist.invalidate();
        if (self) dialog->accept();
    }

    // ------------------------------------------------------------ edit

    struct EditState {
        // Working copy behind one open edit dialog, shared by its handlers. Edits stay here until
        // the save button sends them; cancelling leaves the stored user untouched.
        data::User user;
        QString roleCode;
        // Permissions granted on top of the role and permissions taken away from it. They are kept
        // apart from the role's own set, so switching the role changes the base and leaves both as
        // they are.
        QSet<QString> extras, denies;
        // Same order as the combo entries, so a combo index can be used directly. Empty until the
        // loader has run, and also when the read fails.
        std::vector<data::Role> roles;
        bool ownAccount = false;
        bool admin = false;
        bool expanded = false;
    };

    // Fills the shared state from the stored user, builds the form around it and opens the dialog
    // without blocking. Name, email, password and PIN are read from their fields on saving,
    // whereas role, extras and denies come from the state, which the picker and the permission
    // editor keep up to date.
    void showUserEditor(const data::User& user) {
        const auto current = me();
        auto st = std::make_shared<EditState>();
        st->user = user;
        st->roleCode = user.role;
        st->extras = setOf(user.permissionExtras);
        st->denies = setOf(user.permissionDenies);
        st->ownAccount = current && current->id == user.id;
        st->admin = current && app::isAdministrator(*current);

        auto parts = makeDialog(this, QStringLiteral("bkEditUserDialog"), QStringLiteral("Editar Usuario: ") + user.name,
                                520);
        QDialog* dialog = parts.dialog;
        auto name = app::ui::makeFormField(QStringLiteral("Nombre"), QStringLiteral("bkEditUserName"), dialog);
        name.edit->setText(user.name);
        auto email = app::ui::makeFormField(QStringLiteral("Email"), QStringLiteral("bkEditUserEmail"), dialog);
        email.edit->setText(user.email);
        email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        auto password = app::ui::makeFormField(QStringLiteral("Nueva Contraseña (opcional)"),
                                               QStringLiteral("bkEditUserPassword"), dialog);
        app::ui::addVisibilityToggle(password.edit, QStringLiteral("bkEditUserPasswordEye"));
        auto pin = app::ui::makeFormField(QStringLiteral("PIN de Caja"), QStringLiteral("bkEditUserPin"), dialog,
                                          QStringLiteral("4 a 6 números (vacío = sin cambio)"));
        pinEdit(pin.edit);
        RolePicker picker = makeRolePicker(dialog, QStringLiteral("bkEditUserRole"));

        // Everything but the actions scrolls: the permission list is long.
        auto* scroll = new QScrollArea(dialog);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget(scroll);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(12);
        for (auto* c : {name.container, email.container, password.container, pin.container, picker.container})
            column->addWidget(c);

        // "Permisos personalizados", collapsed at first.
        auto* panel = new QFrame(content);
        panel->setObjectName(QStringLiteral("bkEditUserPermPanel"));
        panel->setProperty(app::ui::kRoleProperty, QStringLiteral("card"));
        auto* panelColumn = new QVBoxLayout(panel);
        panelColumn->setContentsMargins(12, 8, 12, 8);
        auto* toggle = new QPushButton(panel);
        toggle->setObjectName(QStringLiteral("bkEditUserPermToggle"));
        toggle->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
        toggle->setCheckable(true);
        toggle->setStyleSheet(QStringLiteral("text-align: left;"));
        toggle->setText(QStringLiteral("Permisos personalizados"));
        app::ui::setThemedIcon(toggle, QStringLiteral("expand_more"), QStringLiteral("onSurfaceVariant"), 20);
        panelColumn->addWidget(toggle);
        panelColumn->addWidget(mutedText(QStringLiteral("Otorgá o quitá permisos puntuales por encima del rol."), panel));
        auto* editorBox = new QWidget(panel);
        auto* editorColumn = new QVBoxLayout(editorBox);
        editorColumn->setContentsMargins(0, 4, 0, 0);
        editorBox->hide();
        panelColumn->addWidget(editorBox);
        column->addWidget(panel);

        if (st->ownAccount) {
            auto* note = app::ui::plainLabel(QStringLiteral("No podés cambiar tu propio rol. Solicitá los cambios a otro "
                                                   "administrador."),
                                    content);
            note->setObjectName(QStringLiteral("bkEditUserOwnNote"));
            note->setWordWrap(true);
            note->setStyleSheet(QStringLiteral("color: %1; font-weight: 500;").arg(warningOrange().name()));
            column->addWidget(note);
        }
        QLabel* error = errorLine(content, QStringLiteral("bkEditUserError"));
        column->addWidget(error);
        column->addStretch(1);
        scroll->setWidget(content);
        makeTransparent(scroll);
        content->setAutoFillBackground(false);
        // Takes 70 % of the scaled panel height as the helper reports it, capped at 560: a result
        // of 490 gives 490, a result of 700 gives 560.
        scroll->setMinimumHeight(std::min(560, app::scaledPanelHeight(this, 0.7)));
        parts.body->addWidget(scroll);

        auto* cancel = dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("bkEditUserCancel"));
        auto* save = dialogButton(parts, QStringLiteral("Guardar Cambios"), QStringLiteral("bkEditUserSave"),
                                  app::ui::appliedTheme().scheme.primary);
        connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

        // Looks up the permissions of the currently chosen role. A role that grants everything
        // yields the full key list instead of its own. With no matching role, as before the roles
        // have loaded, the result is empty.
        auto baseSet = [st]() -> QSet<QString> {
            for (const auto& role : st->roles)
                if (role.code == st->roleCode) {
                    if (role.grantsAll) {
                        const QStringList& all = app::allPermissionKeys();
                        return QSet<QString>(all.begin(), all.end());
                    }
                    return QSet<QString>(role.permissions.begin(), role.permissions.end());
                }
            return {};
        };
        // The editor's callback needs the refresh function, which in turn needs the editor, and
        // that does not exist yet. The shared slot breaks the circle: it starts as null, is filled
        // right after construction, and the refresh function does nothing while it is null.
        auto editor = std::make_shared<UserPermissionEditor*>(nullptr);
        auto refreshEditor = [st, editor, baseSet] {
            if (*editor) (*editor)->setValues(baseSet(), st->extras, st->denies);
        };
        *editor = new UserPermissionEditor(
            {}, st->extras, st->denies,
            [st, refreshEditor](const QSet<QString>& extras, const QSet<QString>& denies) {
                // The edited sets go into the state first, then the editor is given its values
                // again from there. The state stays the one source for both the display and the
                // save.
                st->extras = extras;
                st->denies = denies;
                refreshEditor();
            },
            st->admin, editorBox);
        (*editor)->setObjectName(QStringLiteral("bkEditUserPermEditor"));
        editorColumn->addWidget(*editor);
        connect(toggle, &QPushButton::toggled, dialog, [st, editorBox, toggle](bool on) {
            st->expanded = on;
            app::ui::setThemedIcon(toggle, on ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                   QStringLiteral("onSurfaceVariant"), 20);
            editorBox->setVisible(on);
        });

        QPointer<QDialog> guard(dialog);
        QTimer::singleShot(0, dialog, [this, guard, picker, st, refreshEditor] {
            if (!guard) return;
            try {
                st->roles = scope_.get<app::PermissionProviders>().repository().listRoles();
            } catch (const std::exception&) {
            }
            picker.loading->hide();
            if (st->roles.empty()) {
                picker.none->show();
                refreshEditor();
                return;
            }
            // Filling the combo changes its current index; blocking its signals keeps that from
            // looking like a selection. The block ends with this callback.
            const QSignalBlocker block(picker.combo);
            int shown = 0;
            for (size_t i = 0; i < st->roles.size(); ++i) {
                picker.combo->addItem(st->roles[i].name, st->roles[i].code);
                // Finds the position of the user's present role. If the roles are A, B, C and the
                // user has C, the index becomes 2.
                if (st->roles[i].code == st->roleCode) shown = int(i);
            }
            picker.combo->setCurrentIndex(shown);
            // The role can be changed only by an administrator and only on someone else's account.
            // Otherwise the combo shows the role but is disabled.
            picker.combo->setEnabled(st->admin && !st->ownAccount);
            picker.combo->show();
            // The editor was created with an empty base set because the roles were unknown; now it
            // gets the real permissions of the role.
            refreshEditor();
        });
        // This signal comes only from a user's choice, not from setting the index in code, so
        // filling the picker cannot overwrite the role code.
        connect(picker.combo, &QComboBox::activated, dialog, [st, refreshEditor](int index) {
            if (index < 0 || index >= int(st->roles.size())) return;
            st->roleCode = st->roles[size_t(index)].code;
            refreshEditor();
        });

        QPointer<UsersSection> self(this);
        connect(save, &QPushButton::clicked, dialog, [=] {
            UserChanges changes{name.edit->text(), email.edit->text(), password.edit->text(), pin.edit->text(),
                                st->roleCode, st->extras, st->denies};
            runSave(self, guard, save, error, st->user, changes, st->ownAccount);
        });
        dialog->open();
    }

    // Follows the same pattern as creation: parameters by value, scope fetched before the wait,
    // dialog tested after it. It differs in what must be refreshed afterwards and in reporting
    // success with a snack bar.
    static QCoro::Task<void> runSave(QPointer<UsersSection> self, QPointer<QDialog> dialog, QPushButton* button,
                                     QLabel* error, data::User user, UserChanges changes, bool ownAccount) {
        if (!self || !dialog) co_return;
        state::AppScope& scope = self->scope_;
        const auto current = self->me();
        button->setEnabled(false);
        std::optional<QString> failure;
        data::User saved;
        try {
            UsersAdmin admin = usersAdmin(scope);
            auto task = admin.saveUser(current ? current->id : 0, user.id, changes);
            // The stored user comes back from the call, so the success message shows the name as
            // saved and not as it was when the dialog opened.
            saved = co_await task;
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!dialog) co_return;
        button->setEnabled(true);
        if (failure) {
            setError(error, *failure);
            co_return;
        }
        scope.get<app::UserProviders>().usersList.invalidate();
        // The role, extras or denies may have changed, so the effective permission set is worked
        // out again as well as the list.
        scope.get<app::PermissionProviders>().permissionSet.invalidate();
        // The session holds its own copy of the signed-in user, which would keep the old name and
        // email after editing one's own account.
        if (ownAccount) app::reloadCurrentUser(scope.get<app::Session>());
        // The section is tested separately from the dialog, since the snack bar is shown on the
        // section and not on the dialog.
        if (!self) co_return;
        dialog->accept();
        app::ui::showSnackBar(self, QStringLiteral("Usuario \"") + saved.name + QStringLiteral("\" actualizado con éxito."),
                              app::ui::SnackKind::success);
    }

    SettingsScreen& screen_;
    state::AppScope& scope_;
    QWidget* header_ = nullptr;
    QVBoxLayout* headerGrid_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* newButton_ = nullptr;
    // Together with the next flag this records the arrangement in force; the value has no meaning
    // until the header has been arranged once.
    bool headerRow_ = true;
    bool headerArranged_ = false;
    QStackedWidget* list_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
};

}  // namespace

// The last argument is ignored: the section adapts to its own width in the resize handler. The
// parent owns the returned widget.
QWidget* buildUsersSection(SettingsScreen& screen, QWidget* parent, bool) { return new UsersSection(screen, parent); }

}  // namespace bk::settings::ui
