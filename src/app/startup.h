#pragma once

#include <QString>
#include <optional>

#include "platform/prefs/preferences.h"

namespace bk::app {

// Debug output is switched off for the whole run: debug lines go nowhere,
// nor do info lines of other libraries. Warnings, and the program's own info
// lines, go to the log file once startLogFile has opened it.
void silenceDebugOutput();

// Opens the log file in the config folder's "logs" (older than a week
// removed first). False when it cannot be opened: the program runs without.
bool startLogFile();

// Dates, calendars and the toolkit's own dialogs and buttons in Spanish of
// Argentina ("Aceptar", "Cancelar", "Abrir"). Numbers stay locale-free.
// Call once the application object exists; returns whether the toolkit's
// translations were found.
bool useArgentineSpanish();

// The folder the database lives in: `directory`, or the Documents folder
// when empty. A first start on a new account has none yet: it is created
// for this account only (0700). Raises AppError, in words for the user, when
// there is no such folder or it cannot be created.
QString databaseFolder(const QString& directory = {});

// The database file of instance "default" in databaseFolder(directory).
QString defaultDatabaseFile(const QString& directory = {});

// Takes the lock of that database for the whole run, before it is opened:
// one program per database. Gives the text to show before stopping when
// another copy holds it or it cannot be taken; none when it is held. Raises
// as databaseFolder does.
std::optional<QString> lockDatabaseForThisRun(const QString& directory = {});

// Why the program cannot start with its database.
struct StartRefusal {
    QString text;
    // Another copy of the program has it: an information, not an error.
    bool alreadyOpen = false;
};

// The start's road to its database: its folder, the lock of this run and the
// open, in that order. What to show before stopping; none when the database
// is open and this copy holds it.
std::optional<StartRefusal> openDatabaseForThisRun(const QString& directory = {});

// Carries the two old onboarding flags over to the screen-guide keys, once.
void migrateGuidePreferences(prefs::Preferences& prefs);

}  // namespace bk::app
