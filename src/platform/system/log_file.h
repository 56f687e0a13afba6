#pragma once

// The program's log file: what a shop sends when it calls about a problem.
// Warnings, criticals and fatals are always written; info lines only from the
// program's own categories (log_categories.h); debug lines never. One line
// per message: local date-time, level, category, text. Long digit runs (card
// numbers, CUIT, DNI) keep only their last four digits, and keys, tokens,
// passwords and authorization values are masked before anything is written.

#include <QString>
#include <QtGlobal>

namespace bk::system {

struct LogLimits {
    qint64 fileBytes = 1024 * 1024;  // one file never grows past this
    int keptFiles = 3;               // older files: name.1 (newest) .. name.N
    int keptDays = 7;                // files last written before this go at open
};

// <config folder>/logs: private to the shop's account.
QString logFolder();
// "brenca-korvat.log"
QString logFileName();

// Opens (creating, owner-only) the log in `folder`, after removing the
// program's log files last written more than `keptDays` ago and those past
// `keptFiles`. False when the file cannot be opened: the program runs
// without it. Opening again closes the previous file first.
bool openLogFile(const QString& folder, const LogLimits& limits = {});
void closeLogFile();
// The file being written; empty when none is open.
QString logFilePath();

// A Qt message handler: writes the message when its level and category call
// for it and a file is open. Safe from any thread; never throws.
void writeToLogFile(QtMsgType type, const QMessageLogContext& context, const QString& message) noexcept;

// The text as the log writes it: secrets and long numbers masked.
QString scrubForLog(const QString& text);

}  // namespace bk::system
