/*
 * Works out which counter this computer is after a backup made by another computer is restored.
 * Two steps are kept apart: askCounterOfRestoredBackup reads the copy on a worker, asks in up to
 * two dialogs and returns the answer, and keepCounterOfRestoredBackup later writes that answer to
 * the preferences. The asking half is a chain of coroutines, so the parent widget may disappear at
 * each wait and is checked again afterwards. An empty optional means the restore was given up,
 * while an empty RestoredCounter means it goes on with nothing to keep.
 */
#include "settings/ui/restore_terminal.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/ui/await_dialog.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"
#include "data/database_service.h"
#include "platform/store/database.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/state/worker.h"
#include "platform/system/log_categories.h"
#include "sync/machine_id.h"
#include "sync/terminal.h"

namespace bk::settings::ui {

namespace {

// Used as dialog result codes. kGiveUp is 0 like QDialog::Rejected, so closing the dialog with
// Escape counts as giving up.
enum Answer { kGiveUp = 0, kTakesItsPlace = 1, kOwnCounter = 2 };

// The terminal is taken by reference although this is a coroutine: the caller keeps the backup in
// its own frame while it waits. The result is one of the Answer values.
QCoro::Task<int> askTakesItsPlace(QWidget* parent, const sync::StoredTerminal& terminal) {
    const QString counter = sync::counterName(terminal.counterNumber);
    auto parts = app::ui::makeDialog(parent, QStringLiteral("bkRestoreTerminalDialog"),
                                     QStringLiteral("¿Esta computadora reemplaza a la %1 de la copia?").arg(counter),
                                     520, QStringLiteral("point_of_sale"), app::ui::appliedTheme().scheme.primary);
    auto* text = app::ui::plainLabel(
        QStringLiteral("La copia la hizo otra computadora del comercio, la %1.\n\nSi esta computadora toma su lugar "
                       "(por ejemplo, porque se cambió de computadora), sigue como la %1: con su turno abierto y su "
                       "numeración.\n\nSi es otra caja del comercio, conserva su identidad y elegís para ella un "
                       "número de caja que ninguna otra use.")
            .arg(counter),
        parts.dialog);
    text->setObjectName(QStringLiteral("bkRestoreTerminalText"));
    text->setWordWrap(true);
    app::ui::scrollingBody(parts, QStringLiteral("bkRestoreTerminalBody"))->addWidget(text);
    QDialog* dialog = parts.dialog;
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("bkRestoreTerminalCancel"));
    auto* own = app::ui::dialogButton(parts, QStringLiteral("No, es otra caja"), QStringLiteral("bkRestoreTerminalOwn"));
    auto* takes = app::ui::primaryButton(parts, QStringLiteral("Sí, la reemplaza"), QStringLiteral("bkRestoreTerminalTakes"));
    // Each button ends the dialog with its own code instead of accept or reject, because there are
    // three outcomes to tell apart.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(kGiveUp); });
    QObject::connect(own, &QPushButton::clicked, dialog, [dialog] { dialog->done(kOwnCounter); });
    QObject::connect(takes, &QPushButton::clicked, dialog, [dialog] { dialog->done(kTakesItsPlace); });
    app::ui::fitDialogHeight(dialog);
    auto waiting = app::ui::awaitDialog(dialog);
    co_return co_await waiting;
}

// The counter number this computer keeps, one no other terminal's sale in the
// copy uses; none when the user gave up.
QCoro::Task<std::optional<int>> askFreeCounterNumber(QWidget* parent, sync::BackupTerminal backup) {
    // The backup came in by value, so the coroutine owns its list of used numbers for as long as
    // the dialog is open.
    auto parts = app::ui::makeDialog(parent, QStringLiteral("bkRestoreCounterDialog"),
                                     QStringLiteral("Número de caja de esta computadora"), 460,
                                     QStringLiteral("point_of_sale"), app::ui::appliedTheme().scheme.primary);
    auto* text = app::ui::plainLabel(QStringLiteral("Elegí un número que no use ninguna otra computadora del "
                                                    "comercio: los comprobantes de esta caja lo imprimen."),
                                     parts.dialog);
    text->setWordWrap(true);
    parts.body->addWidget(text);
    auto* number = new QSpinBox(parts.dialog);
    number->setObjectName(QStringLiteral("bkRestoreCounterNumber"));
    // The range starts at 1, which leaves 0 free to mean that no number was chosen.
    number->setRange(1, sync::kMaxCounterNumber);
    number->setPrefix(QStringLiteral("Caja "));
    // A suggestion below 1 is raised to 1: a freeCounterNumber of 4 shows "Caja 4", and 0 shows
    // "Caja 1".
    number->setValue(std::max(1, backup.freeCounterNumber));
    parts.body->addWidget(number, 0, Qt::AlignLeft);
    QLabel* refused = app::ui::errorLine(parts.dialog, QStringLiteral("bkRestoreCounterRefused"));
    parts.body->addWidget(refused);
    QDialog* dialog = parts.dialog;
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("bkRestoreCounterCancel"));
    auto* use = app::ui::primaryButton(parts, QStringLiteral("Usar este número"), QStringLiteral("bkRestoreCounterUse"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const std::vector<int> used = backup.usedElsewhere;
    // The dialog goes with its spin box when it closes: the number is taken first.
    auto chosen = std::make_shared<int>(0);
    QObject::connect(use, &QPushButton::clicked, dialog, [dialog, number, refused, used, chosen] {
        // A number another terminal uses only fills the error line. The dialog stays open and
        // chosen stays 0, so the user can try another one.
        if (std::find(used.begin(), used.end(), number->value()) != used.end()) {
            app::ui::setError(refused, sync::counterNumberTakenText(number->value()));
            return;
        }
        *chosen = number->value();
        dialog->accept();
    });
    auto waiting = app::ui::awaitDialog(dialog);
    const int result = co_await waiting;
    // Both must hold: the dialog was accepted and the click handler stored a number.
    if (result != QDialog::Accepted || *chosen == 0) co_return std::nullopt;
    co_return *chosen;
}

}  // namespace

// Runs the whole conversation: read the copy, ask whether this computer replaces the other, and
// ask for a number only if it does not. The path is taken by value because the coroutine outlives
// the call that started it.
QCoro::Task<std::optional<RestoredCounter>> askCounterOfRestoredBackup(QWidget* parent, QString preparedCopy) {
    // The parent can be destroyed during each co_await, so it is reached through this pointer and
    // tested after every one.
    QPointer<QWidget> guard(parent);
    const QString here = sync::thisTerminal().id;
    std::optional<sync::BackupTerminal> backup;
    try {
        // What this store knows of counters that joined after the copy was made counts too.
        store::Database* current = &data::database();
        // Reading the copy is left to a worker so the window keeps responding. The lambda holds
        // its own copies of the path and the id.
        auto finding = state::onWorkerOwning(
            [preparedCopy, here, current] { return sync::backupOfAnotherTerminal(preparedCopy, here, current); });
        backup = co_await finding;
    } catch (const std::exception& e) {
        // The restore goes on: the next start keeps this computer's identity.
        qCWarning(lcSettings).noquote() << "terminal of the backup unreadable:" << errorText(e);
        co_return RestoredCounter{};
    }
    if (!guard) co_return std::nullopt;
    // No other terminal was found in the copy, so there is nothing to ask or to keep.
    if (!backup) co_return RestoredCounter{};
    auto asking = askTakesItsPlace(guard, backup->terminal);
    const int answer = co_await asking;
    if (!guard || answer == kGiveUp) co_return std::nullopt;
    // At most one field of the answer is filled: the terminal here, or the number at the end.
    if (answer == kTakesItsPlace) co_return RestoredCounter{backup->terminal, std::nullopt};
    auto choosing = askFreeCounterNumber(guard, *backup);
    const std::optional<int> number = co_await choosing;
    if (!guard || !number) co_return std::nullopt;
    co_return RestoredCounter{std::nullopt, *number};
}

// An answer with both fields empty writes nothing, so callers can pass on whatever the question
// returned.
void keepCounterOfRestoredBackup(const RestoredCounter& answer) {
    prefs::Preferences& preferences = prefs::Preferences::instance();
    if (answer.takesPlaceOf) {
        sync::SystemHardwareIdSource source;
        sync::adoptBackupTerminal(preferences, source, *answer.takesPlaceOf, sync::cloudAccountInUse());
    } else if (answer.ownNumber) {
        // With a cloud account it prints once the cloud confirms that no
        // counter missing from the copy uses it.
        sync::setCounterNumber(preferences, *answer.ownNumber, sync::cloudAccountInUse());
    }
}

}  // namespace bk::settings::ui
