#pragma once

// A test's own preferences file and terminal, so that nothing it runs reads
// or writes the user's real configuration; both put back as they were.

#include <QString>
#include <optional>

#include "platform/prefs/preferences.h"
#include "sync/terminal.h"

namespace bk::test {

// The process-wide preferences live in `iniPath` while this lives.
class OwnPreferences {
public:
    explicit OwnPreferences(const QString& iniPath) : previous_(prefs::Preferences::installedPath()) {
        prefs::Preferences::setInstancePath(iniPath);
    }
    ~OwnPreferences() { prefs::Preferences::setInstancePath(previous_); }
    OwnPreferences(const OwnPreferences&) = delete;
    OwnPreferences& operator=(const OwnPreferences&) = delete;

private:
    QString previous_;
};

// This installation is a fixed terminal while this lives: the store alone
// numbers its sales, and nothing draws an identifier into the preferences.
class OwnTerminal {
public:
    explicit OwnTerminal(QString id = QStringLiteral("WIN-7E57-0000-0001"), int counterNumber = 1)
        : previous_(sync::setThisTerminalForTesting(sync::TerminalIdentity{std::move(id), counterNumber, nullptr})) {}
    ~OwnTerminal() { sync::setThisTerminalForTesting(previous_); }
    OwnTerminal(const OwnTerminal&) = delete;
    OwnTerminal& operator=(const OwnTerminal&) = delete;

private:
    std::optional<sync::TerminalIdentity> previous_;
};

// A terminal of a shop with a cloud account while this lives: its counter
// number kept in `preferences`, asked before its first sale.
class CloudTerminal {
public:
    CloudTerminal(const QString& id, prefs::Preferences& preferences) {
        sync::TerminalIdentity terminal;
        terminal.id = id;
        terminal.preferences = &preferences;
        previous_ = sync::setThisTerminalForTesting(terminal);
        sync::setCloudAccountInUseForTesting([] { return true; });
    }
    ~CloudTerminal() {
        sync::setCloudAccountInUseForTesting({});
        sync::setThisTerminalForTesting(previous_);
        sync::setTerminalNoticeShown({}, false);
    }
    CloudTerminal(const CloudTerminal&) = delete;
    CloudTerminal& operator=(const CloudTerminal&) = delete;

private:
    std::optional<sync::TerminalIdentity> previous_;
};

}  // namespace bk::test
