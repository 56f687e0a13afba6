#pragma once

// This terminal as the records it makes name it: its sync identifier and its
// counter number ("Caja N"), which the shop chooses per terminal so that a
// receipt number names one sale shop-wide.

#include <QString>

namespace bk::prefs {
class Preferences;
}

namespace bk::sync {

inline constexpr const char* kCounterNumberKey = "counter_number";
inline constexpr int kMaxCounterNumber = 99;

struct TerminalIdentity {
    QString id;
    int counterNumber = 1;
};

// The counter number kept in the preferences; 1 when none was chosen.
int counterNumber(const prefs::Preferences& preferences);
// Keeps it; raises AppError (a text for the user) outside 1 to 99 or when
// it cannot be written.
void setCounterNumber(prefs::Preferences& preferences, int number);
// "Caja 2".
QString counterName(int number);

// This installation: getMachineId() and the program's preferences.
TerminalIdentity thisTerminal();

}  // namespace bk::sync
