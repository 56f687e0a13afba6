// "Roles y Permisos": which codes each stored role grants.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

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

// A card that opens its role on a tap anywhere.
class RoleCard : public QFrame {
public:
    // The callback is called without a null check, so it must hold a function.
    RoleCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The tap counts on release and only inside the card, so dragging off it before letting go
        // cancels. The role dialog is shown with open(), which returns at once, so the card is
        // still there for the base handler.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
        QFrame::mouseReleaseEvent(e);
    }

private:
    std::function<void()> onTap_;
};

// Lists the stored roles as cards and edits one role in a dialog. A stack holds three pages, the
// progress ring, a message and the list, and refresh() picks one from the state of the roles
// provider. Saving does not touch the cards: it invalidates the providers, and their change signal
// brings the section back to refresh().
class RolesSection : public QWidget {
public:
    RolesSection(SettingsScreen& screen, QWidget* parent) : QWidget(parent), scope_(screen.scope()) {
        setObjectName(QStringLiteral("bkSettingsRoles"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 32);
        stack_ = new QStackedWidget(this);
        loading_ = app::ui::progressPage(stack_);
        stack_->addWidget(loading_);
        message_ = app::ui::plainLabel({}, stack_);
        message_->setObjectName(QStringLiteral("bkRolesMessage"));
        message_->setAlignment(Qt::AlignCenter);
        message_->setWordWrap(true);
        stack_->addWidget(message_);
        list_ = new QWidget(stack_);
        listColumn_ = new QVBoxLayout(list_);
        listColumn_->setContentsMargins(0, 0, 0, 0);
        listColumn_->setSpacing(10);
        stack_->addWidget(list_);
        column->addWidget(stack_);
        column->addStretch(1);
        connect(&scope_.get<app::PermissionProviders>().roles, &state::Provider::changed, this, &RolesSection::refresh);
        // Card icons are pixmaps painted in the theme's colors, so a theme change needs the cards
        // built again.
        app::ui::followTheme(scope_, this, [this] { refresh(); });
        // The roles may be loaded already, in which case no change signal would come to fill the
        // page.
        refresh();
    }

private:
    // Tests loading, then error, then an empty list. The order matters because value.data is
    // dereferenced only once the first two are ruled out.
    void refresh() {
        const auto& value = scope_.get<app::PermissionProviders>().roles.value();
        if (value.isLoading()) {
            stack_->setCurrentWidget(loading_);
            return;
        }
        if (value.hasError()) {
            message_->setText(QStringLiteral("Error: ") + value.error);
            stack_->setCurrentWidget(message_);
            return;
        }
        if (value.data->empty()) {
            message_->setText(QStringLiteral("No hay roles definidos."));
            stack_->setCurrentWidget(message_);
            return;
        }
        // takeAt hands over the layout item but not its widget, so both are released here. The
        // card goes with deleteLater because it may still be handling an event.
        while (QLayoutItem* item = listColumn_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        for (const auto& role : *value.data) listColumn_->addWidget(roleCard(role));
        stack_->setCurrentWidget(list_);
    }

    // The card's callback captures the role by value: a reference into the provider's list could
    // dangle once the roles are loaded again.
    QWidget* roleCard(const data::Role& role) {
        const auto& theme = app::ui::appliedTheme();
        auto* box = new RoleCard([this, role] { showRolePermissionsDialog(role); }, list_);
        box->setObjectName(QStringLiteral("bkRoleCard_") + role.code);
        box->setProperty(app::ui::kRoleProperty, QStringLiteral("card"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(14);
        auto* icon = new QLabel(box);
        icon->setStyleSheet(QStringLiteral("border: none;"));
        icon->setPixmap(app::ui::materialPixmap(
            role.grantsAll ? QStringLiteral("admin_panel_settings") : QStringLiteral("badge"),
            role.grantsAll ? theme.scheme.primary : theme.scheme.onSurfaceVariant, 28));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = app::ui::plainLabel(role.name, box);
        name->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px; border: none;"));
        texts->addWidget(name);
        QString subtitle;
        // A role that grants everything shows its description or a fixed text, since a count of
        // codes would say nothing about it. Others show the count first: 12 codes and the
        // description "Turno tarde" give "12 permisos • Turno tarde".
        if (role.grantsAll) {
            subtitle = role.description ? *role.description : QStringLiteral("Acceso total a todos los módulos");
        } else {
            subtitle = QString::number(role.permissions.size()) + QStringLiteral(" permisos • ") +
                       role.description.value_or(QString());
        }
        auto* sub = new TwoLineLabel(box);
        sub->setObjectName(QStringLiteral("bkRoleSubtitle"));
        sub->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
        sub->setStyleSheet(QStringLiteral("font-size: 13px; border: none;"));
        sub->setFullText(subtitle);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        auto* edit = new QLabel(box);
        edit->setStyleSheet(QStringLiteral("border: none;"));
        edit->setPixmap(app::ui::materialPixmap(QStringLiteral("edit"), theme.scheme.primary, 22));
        row->addWidget(edit, 0, Qt::AlignVCenter);
        return box;
    }

    // Opens the editor for one role. Edits gather in a working set and reach the database only
    // through the save button, so cancelling just drops them.
    void showRolePermissionsDialog(const data::Role& role) {
        const auto current = scope_.get<app::Session>().currentUser.value();
        // With nobody signed in admin is false, and the dialog opens read-only.
        const bool admin = current && app::isAdministrator(*current);
        // Only an administrator changes roles; others see them read-only.
        const bool readOnly = role.grantsAll || !admin;

        auto parts = makeDialog(this, QStringLiteral("bkRoleDialog"), QStringLiteral("Permisos: ") + role.name, 560);
        QDialog* dialog = parts.dialog;
        // Shared by the editor's callback and the save button, which both run after this function
        // has returned.
        auto working = std::make_shared<QSet<QString>>(role.permissions.begin(), role.permissions.end());

        auto* area = new QScrollArea(dialog);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The height is capped at 520: a scaled height of 390 is used as it is, and 650 becomes
        // 520. Longer content scrolls.
        area->setFixedHeight(std::min(520, app::scaledPanelHeight(this, 0.65)));
        auto* content = new QWidget(area);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(10);
        if (role.description && !role.description->isEmpty()) {
            auto* description = app::ui::plainLabel(*role.description, content);
            description->setObjectName(QStringLiteral("bkRoleDescription"));
            description->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
            description->setAlignment(Qt::AlignCenter);
            description->setWordWrap(true);
            column->addWidget(description);
        }
        // Left out for a role that grants everything, because that one is read-only for
        // administrators too and the note would give the wrong reason.
        if (!role.grantsAll && !admin) {
            auto* note = new QLabel(kOnlyAdminRolesText, content);
            note->setObjectName(QStringLiteral("bkRoleAdminOnly"));
            note->setWordWrap(true);
            note->setStyleSheet(QStringLiteral("color: %1; font-weight: 500;").arg(warningOrange().name()));
            column->addWidget(note);
        }
        // The callback is an argument of the editor's own constructor, so it cannot capture the
        // finished pointer. It captures this shared slot instead, filled once the constructor
        // returns.
        auto editor = std::make_shared<PermissionEditor*>(nullptr);
        *editor = new PermissionEditor(
            *working,
            [working, editor](const QSet<QString>& codes) {
                *working = codes;
                // The slot is still null if the callback runs during construction. Otherwise the
                // new set is handed back so the editor redraws its rows.
                if (*editor) (*editor)->setCodes(codes);
            },
            readOnly, content);
        (*editor)->setObjectName(QStringLiteral("bkRolePermEditor"));
        column->addWidget(*editor);
        column->addStretch(1);
        area->setWidget(content);
        makeTransparent(area);
        parts.body->addWidget(area);

        auto* cancel = dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("bkRoleCancel"));
        connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        // A read-only dialog gets no save button, so no path leads from it to saveRolePermissions.
        if (!readOnly) {
            auto* save = dialogButton(parts, QStringLiteral("Guardar"), QStringLiteral("bkRoleSave"),
                                      app::ui::appliedTheme().scheme.primary);
            QPointer<RolesSection> self(this);
            QPointer<QDialog> guard(dialog);
            // The connection belongs to the dialog, and the section may go first, hence the
            // guarded pointers. The working set is read at the click and so holds the last edit.
            connect(save, &QPushButton::clicked, dialog, [self, guard, role, working] {
                if (self) self->saveRolePermissions(guard, role, *working);
            });
        }
        // open() does not block. What the handlers need later is therefore captured by value or
        // shared, not kept in locals.
        dialog->open();
    }

    // Stores the set, then refreshes what depends on it, then closes the dialog. The dialog and
    // role are taken by value, so they stay valid while the refresh runs.
    void saveRolePermissions(QPointer<QDialog> dialog, data::Role role, const QSet<QString>& working) {
        auto& permissions = scope_.get<app::PermissionProviders>();
        auto& session = scope_.get<app::Session>();
        const auto current = session.currentUser.value();
        try {
            UsersAdmin admin(data::database(), scope_.get<app::UserProviders>().repository(), permissions.repository());
            // The id of the signed-in user goes along with the change, or 0 when there is none.
            admin.saveRolePermissions(current ? current->id : 0, role, working);
        } catch (const std::exception& e) {
            // On failure the dialog stays open with the working set intact and no provider is
            // invalidated, so the user can try again.
            app::ui::showSnackBar(this, QStringLiteral("No se pudieron guardar los permisos: ") + errorText(e),
                                  app::ui::SnackKind::error);
            return;
        }
        // The settings screen rebuilds its tabs when the permission set changes and may drop this
        // section, so it is checked before the final message.
        QPointer<RolesSection> self(this);
        permissions.roles.invalidate();
        permissions.rolesByCode.invalidate();
        permissions.permissionSet.invalidate();
        // The signed-in user may hold the role just changed, so the session's user is read again.
        app::reloadCurrentUser(session);
        if (dialog) dialog->accept();
        if (self)
            app::ui::showSnackBar(self, QStringLiteral("Permisos de \"") + role.name + QStringLiteral("\" actualizados."),
                                  app::ui::SnackKind::success);
    }

    // Held by reference: the scope must outlive the section.
    state::AppScope& scope_;
    QStackedWidget* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
};

}  // namespace

// The width flag is ignored because the cards are laid out the same way at both widths.
QWidget* buildRolesSection(SettingsScreen& screen, QWidget* parent, bool) { return new RolesSection(screen, parent); }

}  // namespace bk::settings::ui
