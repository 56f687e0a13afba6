// "Respaldo": backup, restore and factory reset of the database.

#include <QDateTime>
#include <QDir>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "app/database_guard.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/form_field.h"
#include "app/ui/main_shell.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "app/ui/progress_ring.h"
#include "app/user_repository.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/system/paths.h"
#include "app/business_profile_repository.h"
#include "settings/database_file.h"
#include "settings/factory_reset.h"
#include "settings/ui/restore_terminal.h"
#include "settings/ui/sections.h"
#include "settings/ui/settings_screen.h"
#include "settings/ui/settings_widgets.h"
#include "sync/terminal.h"

namespace bk::settings::ui {

namespace {

// Builds the backup page, whose buttons copy the database to a file, replace it from a file or
// wipe it. The jobs are static coroutines that hold the page through a QPointer, as it may be
// destroyed while they wait, and that disable the buttons meanwhile. A restore is a chain: the
// file is checked into a prepared copy, the user confirms, the counter question is answered, sync
// stops, the database is replaced, the answer is kept and the process ends. Giving up before the
// replacement is tried discards the prepared copy.
const QColor kDarkButton(0x26, 0x32, 0x38);

QString extension() { return store::Database::fileExtension(); }
QString fileFilter() {
    // The file dialog takes its pattern from the parentheses, so an extension of ".x" gives "Base
    // de datos (*.x)". extension() has to bring its own dot: none is added here or in
    // backupDatabase().
    return QStringLiteral("Base de datos (*") + extension() + ')';
}

// Binds nothing to the settings form, so it is a plain QWidget without a sync() and keeps the
// application scope in place of the screen.
class BackupSection : public QWidget {
public:
    BackupSection(SettingsScreen& screen, QWidget* parent, bool wide) : QWidget(parent), scope_(screen.scope()) {
        setObjectName(QStringLiteral("bkSettingsBackup"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 32);
        column->setSpacing(16);
        column->addWidget(sectionHeading(QStringLiteral("Copias de Seguridad (Base de Datos)"), this));
        column->addWidget(mutedText(QStringLiteral("Genera un archivo único (") + extension() +
                                        QStringLiteral(") con todos tus productos, ventas, comprobantes, clientes y "
                                                       "proveedores para guardarlo en un pendrive o nube."),
                                    this));
        backup_ = iconButton(QStringLiteral("Generar Backup (") + extension() + ')', QStringLiteral("cloud_download"),
                             QStringLiteral("bkBackupCreate"), this);
        paintButton(backup_, kDarkButton);
        backup_->setMinimumHeight(48);
        restore_ = iconButton(QStringLiteral("Restaurar Backup (") + extension() + ')',
                              QStringLiteral("settings_backup_restore"), QStringLiteral("bkBackupRestore"), this,
                              QStringLiteral("outlined"));
        restore_->setMinimumHeight(48);
        restore_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; }").arg(dangerRed().name()));
        app::ui::setThemedIcon(restore_, QStringLiteral("settings_backup_restore"), QStringLiteral("error"), 18);
        if (wide) {
            auto* row = new QHBoxLayout;
            row->setSpacing(16);
            row->addWidget(backup_, 1);
            row->addWidget(restore_, 1);
            column->addLayout(row);
        } else {
            column->addWidget(backup_);
            column->addWidget(restore_);
        }
        // A year's copy takes a while to check: the section says it is at it.
        checking_ = mutedText(QStringLiteral("Revisando el archivo elegido antes de restaurarlo…"), this);
        checking_->setObjectName(QStringLiteral("bkRestoreChecking"));
        checking_->hide();
        column->addWidget(checking_);
        restoreBusy_ = new app::ui::ButtonBusyIcon(restore_);
        column->addSpacing(8);
        column->addWidget(divider(this));
        auto* danger = sectionHeading(QStringLiteral("Zona Peligrosa"), this, dangerRed().name());
        danger->setObjectName(QStringLiteral("bkBackupDangerZone"));
        column->addWidget(danger);
        column->addWidget(
            mutedText(QStringLiteral("Borrado total de la base de datos local para reiniciar el sistema desde cero."),
                      this));
        reset_ = iconButton(QStringLiteral("Restablecer de Fábrica"), QStringLiteral("delete_forever"),
                            QStringLiteral("bkFactoryReset"), this);
        paintButton(reset_, dangerRed());
        reset_->setMinimumHeight(48);
        if (wide) {
            // The fixed width applies to the wide layout alone; in the narrow one the button fills
            // the column like the two above it.
            reset_->setFixedWidth(350);
            column->addWidget(reset_, 0, Qt::AlignLeft);
        } else {
            column->addWidget(reset_);
        }
        column->addStretch(1);

        // The task is dropped: a QCoro task starts when called and runs to its end without an
        // owner. No caller sees its exceptions, so each job catches them itself.
        connect(backup_, &QPushButton::clicked, this, [this] { backupDatabase(QPointer<BackupSection>(this)); });
        connect(restore_, &QPushButton::clicked, this, [this] { restoreDatabase(); });
        connect(reset_, &QPushButton::clicked, this, [this] { factoryResetClicked(); });
    }

private:
    // The buttons go on and off together because the three jobs work on the same database. This is
    // a switch and not a counter: one setBusy(false) enables them whatever else may still be
    // running, so jobs must not overlap.
    void setBusy(bool busy) {
        for (QPushButton* b : {backup_, restore_, reset_}) b->setEnabled(!busy);
    }
    // Note, busy icon and buttons change as one. Each call with true needs a later call with false
    // while the page lives; checkThenWarn() makes it both after an error and before the warning
    // dialog.
    void setChecking(bool checking) {
        checking_->setVisible(checking);
        if (checking) restoreBusy_->start();
        else restoreBusy_->stop();
        setBusy(checking);
    }

    // ------------------------------------------------------------ backup

    static QCoro::Task<void> backupDatabase(QPointer<BackupSection> self) {
        const QString name = proposedBackupName(QDateTime::currentMSecsSinceEpoch());
        const QString folder = system::documentsFolder();
        // With no documents folder the bare file name is proposed and the choice of folder is left
        // to the dialog.
        QString path = app::ui::askFileToSave(self, QStringLiteral("Guardar copia de seguridad"),
                                              folder.isEmpty() ? name : QDir(folder).filePath(name), fileFilter());
        // An empty path means the user cancelled. The page is checked too, since it may have been
        // destroyed while the file dialog was open.
        if (path.isEmpty() || !self) co_return;
        // A name typed without the extension gets it, so "copia" becomes "copia" plus the
        // extension; one that ends in it in capitals is kept as typed.
        if (!path.endsWith(extension(), Qt::CaseInsensitive)) path += extension();
        self->setBusy(true);
        std::optional<QString> failure;
        try {
            auto task = settings::backupDatabase(path, app::currentUserPermissions(self->scope_));
            co_await task;
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        // If the page went away during the copy, the outcome has no place to be shown and the job
        // ends silently.
        if (!self) co_return;
        self->setBusy(false);
        if (failure) {
            app::ui::showSnackBar(self, QStringLiteral("Error al crear backup: ") + *failure, app::ui::SnackKind::error);
            co_return;
        }
        app::ui::showSnackBar(self, QStringLiteral("Copia de seguridad guardada en:\n") + path,
                              app::ui::SnackKind::success, 5000);
    }

    // ------------------------------------------------------------ restore

    // The file is checked whole first: only one that would restore is
    // warned about, and what is damaged in another is said at once.
    void restoreDatabase() {
        const QString chosen = app::ui::askFileToOpen(
            this, QStringLiteral("Seleccionar archivo de recuperación (") + extension() + ')',
            system::documentsFolder(), fileFilter());
        if (chosen.isEmpty()) return;
        checkThenWarn(QPointer<BackupSection>(this), chosen);
    }

    // The path is taken by value because the caller's string is gone once this coroutine first
    // suspends. On success the prepared copy belongs to this chain, which has to use it or discard
    // it.
    static QCoro::Task<void> checkThenWarn(QPointer<BackupSection> self, QString chosen) {
        self->setChecking(true);
        QString prepared;
        try {
            auto task = prepareRestore(chosen, app::currentUserPermissions(self->scope_));
            prepared = co_await task;
        } catch (const std::exception& e) {
            // No prepared copy was handed over when the check threw, so there is nothing to
            // discard here. If the page is gone too, the error is not shown.
            if (self) {
                self->setChecking(false);
                showRestoreError(self, errorText(e) + QStringLiteral("\n\nLa base de datos actual no se modificó."),
                                 false);
            }
            co_return;
        }
        // Without the page nobody can confirm the restore, so the copy just made is removed
        // instead of being left behind.
        if (!self) {
            discardPreparedRestore(prepared);
            co_return;
        }
        // The buttons come back before the warning opens; the dialog is modal to the window and
        // keeps them out of reach while it is up.
        self->setChecking(false);
        self->warnBeforeReplacing(prepared);
    }

    void warnBeforeReplacing(const QString& prepared) {
        auto parts = makeDialog(this, QStringLiteral("bkRestoreDialog"), QStringLiteral("¡ADVERTENCIA CRÍTICA!"), 560,
                                QStringLiteral("warning"), dangerRed());
        // Sized to its text, and scrolling past the window on a small screen.
        QVBoxLayout* body = app::ui::scrollingBody(parts, QStringLiteral("bkRestoreBody"));
        auto* text = app::ui::plainLabel(QStringLiteral("Estás a punto de reemplazar TODA la base de datos actual (inventario, "
                                               "ventas, clientes) por la que se encuentra en el archivo seleccionado."
                                               "\n\nEsta acción NO se puede deshacer.\n\nAl confirmar, el sistema se "
                                               "cerrará automáticamente y deberás volver a abrirlo para aplicar los "
                                               "cambios."),
                                parts.dialog);
        text->setObjectName(QStringLiteral("bkRestoreText"));
        text->setWordWrap(true);
        body->addWidget(text);
        // What a restore cannot bring back, and what the cloud does.
        auto* synced = app::ui::plainLabel(kRestoreSyncNote, parts.dialog);
        synced->setObjectName(QStringLiteral("bkRestoreSyncNote"));
        synced->setWordWrap(true);
        body->addWidget(synced);
        auto* cancel = dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("bkRestoreCancel"));
        auto* confirm = dialogButton(parts, QStringLiteral("Restaurar y Cerrar"), QStringLiteral("bkRestoreConfirm"),
                                     dangerRed());
        connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
        connect(confirm, &QPushButton::clicked, parts.dialog, &QDialog::accept);
        QPointer<BackupSection> self(this);
        // The checked copy goes unless it is used, also with the screen.
        auto answered = std::make_shared<bool>(false);
        // finished comes for both buttons and for Esc, with Accepted for the confirm button. The
        // flag is set first, so the destroyed handler below knows the copy was dealt with. On
        // Cancel the copy is discarded here, and the later destruction of the dialog finds true
        // and does nothing. The dialog is the context object, so the handler still runs and
        // discards the copy if the page is already gone.
        connect(parts.dialog, &QDialog::finished, parts.dialog, [self, prepared, answered](int result) {
            *answered = true;
            if (self && result == QDialog::Accepted) replaceDatabase(self, prepared);
            else discardPreparedRestore(prepared);
        });
        // Covers a dialog destroyed without having finished, as when its parent goes away. The
        // lambda captures no widget, only the path and the shared flag, because nothing of the
        // dialog may be used by then.
        connect(parts.dialog, &QObject::destroyed, [prepared, answered] {
            if (!*answered) discardPreparedRestore(prepared);
        });
        // Called once the texts and buttons are in, as the height is to fit that content.
        app::ui::fitDialogHeight(parts.dialog);
        parts.dialog->open();
    }

    // Carries out the confirmed restore. Until replaceDatabaseFile() gets past its refusals, each
    // way out leaves the current database in use and the program running. After that point each
    // way out leads to the end of the process, at once or when the user closes the message.
    static QCoro::Task<void> replaceDatabase(QPointer<BackupSection> self, QString prepared) {
        self->setBusy(true);
        // Taken before the first suspension, while the page is sure to exist, though it is used
        // only at the replacement.
        const app::PermissionTest allowed = app::currentUserPermissions(self->scope_);
        // A backup of another computer: whether this one takes its counter's place.
        std::optional<RestoredCounter> counter;
        std::optional<QString> unkept;
        try {
            auto asking = askCounterOfRestoredBackup(self, prepared);
            counter = co_await asking;
        } catch (const std::exception& e) {
            unkept = errorText(e);
        }
        // Three cases meet here: the page is gone, the question threw, or no answer came back.
        // With an error text the user is shown it; without one the buttons are simply enabled
        // again. From here on counter holds a value, which keepCounterOfRestoredBackup() relies
        // on.
        if (!self || !counter) {
            discardPreparedRestore(prepared);
            if (self) {
                self->setBusy(false);
                if (unkept)
                    showRestoreError(self, *unkept + QStringLiteral("\n\nLa base de datos actual no se modificó."), false);
            }
            co_return;
        }
        // No sync cycle may go on into the closed database, nor store the
        // cursor of the data being replaced.
        auto stopping = app::stopSyncEngine();
        // The result goes back to resumeSyncEngine() on the paths where the old database stays in
        // use, so that sync returns to the state it was in.
        const bool syncWasStarted = co_await stopping;
        // The page may have gone while sync was stopping. Nothing has been replaced yet, so the
        // copy is discarded and sync resumed.
        if (!self) {
            discardPreparedRestore(prepared);
            app::resumeSyncEngine(syncWasStarted);
            co_return;
        }
        try {
            // Nothing is awaited from here to the end, so the check on self just above holds for
            // the rest of the method.
            replaceDatabaseFile(prepared, allowed);
        } catch (const RestoreRefused& e) {
            // A refusal is handled apart from other errors, and its handler has to stand first:
            // here the current database is still usable, so sync resumes, the buttons return and
            // the program goes on. The general handler below has no such way back.
            app::resumeSyncEngine(syncWasStarted);
            self->setBusy(false);
            showRestoreError(self, errorText(e) + QStringLiteral("\n\nLa base de datos actual no se modificó."), false);
            co_return;
        } catch (const std::exception& e) {
            // The database is closed: nothing may use it any more, so the
            // background jobs stop before the message waits for the user.
            if (auto* shell = app::ui::MainShell::enclosing(self)) shell->shutdown();
            showRestoreError(self,
                             errorText(e) + QStringLiteral("\n\nLa base de datos anterior quedó intacta. El sistema "
                                                           "se cerrará; volvé a abrirlo."),
                             true);
            co_return;
        }
        // The answer is kept only now that the copy is in place.
        try {
            keepCounterOfRestoredBackup(*counter);
        } catch (const std::exception& e) {
            // The replacement has already happened, so this path cannot return to the page either:
            // background work stops and the process ends after the message.
            if (auto* shell = app::ui::MainShell::enclosing(self)) shell->shutdown();
            // Preferences that lost this computer's identity make the next
            // start ask again; with a cloud account it never takes the copy's.
            const QString next =
                sync::cloudAccountInUse()
                    ? QStringLiteral("Al volver a abrir el programa conserva su identidad de antes, la %1; si no la "
                                     "tiene guardada, pregunta de nuevo si reemplaza a la caja de la copia y, mientras "
                                     "no pueda guardar la respuesta, vende con números de comprobante provisorios, sin "
                                     "usar la identidad de otra computadora.")
                    : QStringLiteral("Al volver a abrir el programa sigue siendo la %1, con su identidad de antes; si "
                                     "otra computadora usa ese número, elegí otro en «Sincronización entre "
                                     "terminales».");
            // The two-argument arg() fills both places in one pass, so a "%1" or "%2" that happens
            // to be in the error text is not taken for a placeholder. The title differs from the
            // default because the restore itself succeeded and only the counter was not kept.
            showRestoreError(self,
                             QStringLiteral("La copia se restauró, pero no se pudo guardar qué caja es esta "
                                            "computadora. %1\n\n%2 El sistema se cerrará; volvé a abrirlo.")
                                 .arg(errorText(e),
                                      next.arg(sync::counterName(sync::thisTerminal().counterNumber))),
                             true, QStringLiteral("Copia restaurada"));
            co_return;
        }
        // Success shows no message: the warning dialog has already said that the system would
        // close.
        endProcessAfterRestore();
    }

    // Static and given its parent, so the coroutines can call it with the page they hold. It
    // returns as soon as the dialog is open; code after the call runs before the user has read
    // anything, and so the end of the process is tied to the dialog.
    static void showRestoreError(QWidget* parent, const QString& text, bool thenEnd,
                                 const QString& title = QStringLiteral("No se pudo restaurar")) {
        auto parts = makeDialog(parent, QStringLiteral("bkRestoreErrorDialog"), title, 460, QStringLiteral("error"),
                                dangerRed());
        auto* label = new QLabel(parts.dialog);
        // Part of the text comes from the chosen file: never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setObjectName(QStringLiteral("bkRestoreErrorText"));
        label->setWordWrap(true);
        parts.body->addWidget(label);
        auto* ok = dialogButton(parts, QStringLiteral("Entendido"), QStringLiteral("bkRestoreErrorOk"),
                                app::ui::appliedTheme().scheme.primary);
        QObject::connect(ok, &QPushButton::clicked, parts.dialog, &QDialog::accept);
        // Bound to finished and not to the button, so closing the dialog with Esc ends the process
        // as well.
        if (thenEnd) QObject::connect(parts.dialog, &QDialog::finished, [] { endProcessAfterRestore(); });
        parts.dialog->open();
    }

    // ------------------------------------------------------------ factory reset

    void factoryResetClicked() {
        const auto current = scope_.get<app::Session>().currentUser.value();
        // The password asked for below is that of the logged-in user, so without one there is
        // nothing to ask and the click does nothing.
        if (!current) return;
        auto parts = makeDialog(this, QStringLiteral("bkResetDialog"), QStringLiteral("¿Restablecer de Fábrica?"), 480,
                                QStringLiteral("warning"), dangerRed());
        auto* text = app::ui::plainLabel(QStringLiteral("Esta acción BORRARÁ COMPLETAMENTE:\n"
                                               "• Todas las Ventas y Estadísticas\n"
                                               "• Todo el Inventario y Productos\n"
                                               "• Todos los Clientes y Proveedores\n"
                                               "• Todos los Usuarios (se creará admin inicial)\n"),
                                parts.dialog);
        text->setWordWrap(true);
        parts.body->addWidget(text);
        auto password = app::ui::makeFormField(QStringLiteral("Contraseña de ") + current->name,
                                               QStringLiteral("bkResetPassword"), parts.dialog);
        password.edit->setEchoMode(QLineEdit::Password);
        password.edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));  // "•"
        app::ui::addLeadingIcon(password.edit, QStringLiteral("lock"));
        parts.body->addWidget(password.container);
        auto* cancel = dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("bkResetCancel"));
        auto* confirm =
            dialogButton(parts, QStringLiteral("Sí, Borrar Todo"), QStringLiteral("bkResetConfirm"), dangerRed());
        connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
        connect(confirm, &QPushButton::clicked, parts.dialog, &QDialog::accept);
        QPointer<BackupSection> self(this);
        QLineEdit* edit = password.edit;
        const int64_t userId = current->id;
        // The page is the context object, so the connection goes when the page does. The user's id
        // is copied because current is a local that no longer exists when the dialog finishes.
        connect(parts.dialog, &QDialog::finished, this, [self, edit, userId](int result) {
            if (!self || result != QDialog::Accepted) return;
            // The password is read while finished is being sent, when the dialog and its field
            // still exist. It is not compared here: the text goes to factoryReset() together with
            // the user's id.
            runFactoryReset(self, userId, edit->text());
        });
        parts.dialog->open();
    }

    static QCoro::Task<void> runFactoryReset(QPointer<BackupSection> self, int64_t userId, QString typed) {
        // The scope is taken before the first suspension, because a successful reset goes on
        // through it even when the page is gone. After the await self is used only in the error
        // path, and there behind a check.
        state::AppScope& scope = self->scope_;
        self->setBusy(true);
        try {
            auto task = factoryReset(data::database(), userId, typed);
            co_await task;
        } catch (const std::exception& e) {
            if (self) {
                self->setBusy(false);
                app::ui::showSnackBar(self, errorText(e), app::ui::SnackKind::error);
            }
            co_return;
        }
        // These values were read from the database that has just been wiped, so they are marked
        // stale before anything shows them again. The buttons stay disabled on this path, as the
        // log-out takes the page away.
        scope.get<app::BusinessProfileProviders>().profile.invalidate();
        scope.get<app::UserProviders>().usersList.invalidate();
        scope.get<app::PermissionProviders>().roles.invalidate();
        auto& session = scope.get<app::Session>();
        // Made stale before the log-out, so the log-in form that comes up does not go by the
        // answer from before the reset.
        session.usersExist.invalidate();
        // The log-in form takes the place of the shell.
        session.logout();
        session.currentUser.invalidate();
    }

    // A reference, so the scope must outlive the page; runFactoryReset() needs it to outlive the
    // running job as well.
    state::AppScope& scope_;
    QPushButton* backup_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* checking_ = nullptr;
    app::ui::ButtonBusyIcon* restoreBusy_ = nullptr;
};

}  // namespace

// The new page belongs to parent by Qt's parent rule, so the caller must not delete it while the
// parent lives on to do so.
QWidget* buildBackupSection(SettingsScreen& screen, QWidget* parent, bool wide) {
    return new BackupSection(screen, parent, wide);
}

}  // namespace bk::settings::ui
