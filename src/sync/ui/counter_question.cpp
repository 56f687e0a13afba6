/*
 * Asks for a counter number in a dialog, as a coroutine the caller can await before it goes on
 * with the sale. The second function takes this installation's terminal, database and preferences
 * and passes them to the first. The first ends at once when no number is due; else it proposes
 * one, saves the chosen one inside the button's handler and, once the dialog is accepted, requests
 * a sync. Neither returns a result, so the caller cannot tell a chosen number from a postponed
 * one.
 */
#include "sync/ui/counter_question.h"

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
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/system/log_categories.h"
#include "sync/sync_service.h"
#include "sync/terminal.h"

namespace bk::sync::ui {

QCoro::Task<void> askCounterNumberBeforeSale(QWidget* parent, store::Database& db, prefs::Preferences& preferences,
                                             TerminalIdentity terminal) {
    if (!counterNumberToAsk(terminal)) co_return;
    // Stays 1 when the database cannot be read, so the question opens all the same. The max below
    // keeps the proposal at the lowest value the box accepts: a 0 would become 1.
    int proposed = 1;
    try {
        proposed = std::max(1, freeCounterNumber(db, terminal.id));
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "free counter number unreadable:" << errorText(e);
    }
    auto parts = app::ui::makeDialog(parent, QStringLiteral("bkCounterQuestion"),
                                     QStringLiteral("Número de caja de esta computadora"), 480,
                                     QStringLiteral("point_of_sale"), app::ui::appliedTheme().scheme.primary);
    auto* text = app::ui::plainLabel(
        QStringLiteral("Elegí un número de caja que no use ninguna otra computadora del comercio: los comprobantes "
                       "de esta caja lo imprimen. La nube del comercio lo confirma en la próxima sincronización; "
                       "hasta entonces los comprobantes llevan un número provisorio."),
        parts.dialog);
    text->setWordWrap(true);
    parts.body->addWidget(text);
    auto* number = new QSpinBox(parts.dialog);
    number->setObjectName(QStringLiteral("bkCounterQuestionNumber"));
    number->setRange(1, kMaxCounterNumber);
    number->setPrefix(QStringLiteral("Caja "));
    number->setValue(proposed);
    parts.body->addWidget(number, 0, Qt::AlignLeft);
    QLabel* refused = app::ui::errorLine(parts.dialog, QStringLiteral("bkCounterQuestionRefused"));
    parts.body->addWidget(refused);
    QDialog* dialog = parts.dialog;
    auto* later = app::ui::dialogButton(parts, QStringLiteral("Ahora no"), QStringLiteral("bkCounterQuestionLater"));
    auto* use = app::ui::primaryButton(parts, QStringLiteral("Usar este número"), QStringLiteral("bkCounterQuestionUse"));
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    // The handler keeps bare pointers to the database and the preferences, so both must outlive
    // the dialog.
    store::Database* on = &db;
    prefs::Preferences* kept = &preferences;
    const QString id = terminal.id;
    QObject::connect(use, &QPushButton::clicked, dialog, [dialog, number, refused, on, kept, id] {
        // A refused number arrives as an exception: its text goes to the error line and the dialog
        // stays open for another try. Only a number that was saved reaches accept().
        try {
            chooseCounterNumber(*on, *kept, id, number->value(), true);
        } catch (const std::exception& e) {
            app::ui::setError(refused, errorText(e));
            return;
        }
        dialog->accept();
    });
    number->setFocus();
    app::ui::fitDialogHeight(dialog);
    auto waiting = app::ui::awaitDialog(dialog);
    // Suspends until the dialog closes. Nothing after this point touches the dialog or its
    // widgets, only the result.
    const int result = co_await waiting;
    // Published at once, so the cloud can confirm it before the next sales.
    if (result == QDialog::Accepted)
        if (SyncService* service = SyncService::instance()) service->requestSync(QStringLiteral("número de caja"), true);
}

QCoro::Task<void> askThisCounterNumberBeforeSale(QWidget* parent) {
    const TerminalIdentity terminal = thisTerminal();
    if (!counterNumberToAsk(terminal)) co_return;
    // The terminal is passed by value, so the awaited coroutine works on its own copy for as long
    // as the dialog is open.
    auto asking = askCounterNumberBeforeSale(parent, data::database(), prefs::Preferences::instance(), terminal);
    co_await asking;
}

}  // namespace bk::sync::ui
