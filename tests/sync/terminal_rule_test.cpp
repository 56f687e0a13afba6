// Which terminal a start finds this computer to be, and who of two
// computers keeps a counter number, from what each saw.

#include <gtest/gtest.h>

#include <optional>

#include "sync/terminal_rule.h"

using namespace bk;
using namespace bk::sync::rule;

namespace {

// The last characters matter: kId sorts below kOther, and the tie rows of the second test rest on
// that order.
const QString kId = QStringLiteral("WIN-0000-0000-00A1");
const QString kOther = QStringLiteral("WIN-0000-0000-00B2");
const QString kSystem = QStringLiteral("WIN-AAAA-AAAA-AAAA");
const QString kNewSystem = QStringLiteral("WIN-BBBB-BBBB-BBBB");
// Two entries, so that a case can change one and keep the other, or change both.
const QStringList kHardware{QStringLiteral("card1"), QStringLiteral("firmware1")};

// One row of the table: what a start sees, and the whole decision expected from it, flags that
// must stay false included.
struct ComputerCase {
    const char* name;
    ComputerSeen seen;
    // Also says whether the question may be put at all: left empty, the rule must decide without
    // asking.
    std::optional<bool> answer;  // to "does it replace that counter?", when asked
    Terminal terminal;
    bool systemChanged = false;
    bool otherHardware = false;
    bool reconfirm = false;
    bool replaces = false;
};

// A computer with its own kept identity and no stored one; the cases vary what it sees now against
// kSystem and kHardware.
ComputerSeen kept(const QString& system, const QStringList& hardware, bool cloud) {
    ComputerSeen s;
    s.system = system;
    s.hardware = hardware;
    s.keptId = kId;
    s.keptSystem = kSystem;
    s.keptHardware = kHardware;
    s.cloud = cloud;
    return s;
}

// Nothing is kept here, and neither the system nor card9 matches the stored values, so only
// `cloud` separates the outcomes: with an account the user is asked, without one the terminal is
// KeptByStore.
ComputerSeen restored(bool cloud) {
    ComputerSeen s;
    s.system = kNewSystem;
    s.hardware = {QStringLiteral("card9")};
    s.stored = true;
    s.storedId = kOther;
    s.storedSystem = kSystem;
    s.storedHardware = kHardware;
    s.cloud = cloud;
    return s;
}

TEST(TerminalRule, KnowsTheComputerByItsSystemOrItsHardware) {
    // Shares card1 with kHardware: one match out of two is enough to stay Kept under a new system,
    // with otherHardware false.
    const QStringList oneCardKept{QStringLiteral("card1"), QStringLiteral("card7")};
    // Shares nothing with kHardware. Under the same system that is still Kept, with otherHardware
    // set; under a new one it is a Copy.
    const QStringList allChanged{QStringLiteral("card8"), QStringLiteral("firmware8")};
    const ComputerCase cases[] = {
        // name, seen, answer, terminal, systemChanged, otherHardware, reconfirm, replaces
        {"same machine-id, same hardware", kept(kSystem, kHardware, true), {}, Terminal::Kept, false, false, false,
         false},
        {"machine-id made anew, a card kept", kept(kNewSystem, oneCardKept, true), {}, Terminal::Kept, true, false,
         false, false},
        {"same machine-id, all hardware changed, no account", kept(kSystem, allChanged, false), {}, Terminal::Kept,
         false, true, false, false},
        {"same machine-id, all hardware changed, an account", kept(kSystem, allChanged, true), {}, Terminal::Kept,
         false, true, true, false},
        {"machine-id and hardware changed", kept(kNewSystem, allChanged, true), {}, Terminal::Copy, false, false,
         false, false},
        {"a first start", ComputerSeen{kSystem, kHardware, {}, {}, {}, false, {}, {}, {}, true}, {}, Terminal::New,
         false, false, false, false},
        {"restored file of another computer: Sí, la reemplaza", restored(true), true, Terminal::OtherStore, false,
         false, false, true},
        {"restored file of another computer: No, es otra caja", restored(true), false, Terminal::OtherStore, false,
         false, false, false},
        {"restored file, a shop without account", restored(false), {}, Terminal::KeptByStore, false, false, false,
         false},
    };
    for (const ComputerCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        // An unexpected question gets false, so the call still returns and the check on `asked`
        // reports it.
        const TerminalDecision d = whichTerminal(c.seen, [&] {
            asked = true;
            return c.answer.value_or(false);
        });
        EXPECT_EQ(d.terminal, c.terminal);
        EXPECT_EQ(asked, c.answer.has_value());
        EXPECT_EQ(d.systemChanged, c.systemChanged);
        EXPECT_EQ(d.otherHardware, c.otherHardware);
        EXPECT_EQ(d.reconfirm, c.reconfirm);
        EXPECT_EQ(d.replaces, c.replaces);
    }
}

TEST(TerminalRule, TheFirstToPrintANumberKeepsIt) {
    // The earlier print has the higher id, so a rule that compared ids before times would fail the
    // first two rows.
    const Holding printedEarly{true, Instant::fromMicros(100), kOther};
    const Holding printedLate{true, Instant::fromMicros(200), kId};
    // Confirmed at 50, before the print at 200, and under the same id: only the missing receipt
    // can make it lose.
    const Holding confirmedUnprinted{false, Instant::fromMicros(50), kId};
    const Holding sameTimeLower{false, Instant::fromMicros(100), kId};
    const Holding sameTimeHigher{false, Instant::fromMicros(100), kOther};
    struct {
        const char* name;
        Holding theirs, here;
        // Seen from `here`: true means this computer gives the number up. Each pair runs both ways
        // round with opposite answers, so exactly one side keeps the number.
        bool yields;
    } const cases[] = {
        {"their first receipt came first", printedEarly, printedLate, true},
        {"this one's first receipt came first", printedLate, printedEarly, false},
        {"confirmed with no receipt yields to one printed under", printedLate, confirmedUnprinted, true},
        {"one printed under keeps it from one confirmed earlier", confirmedUnprinted, printedLate, false},
        {"a tie goes to the lower terminal id", sameTimeLower, sameTimeHigher, true},
        {"a tie keeps it for the lower terminal id", sameTimeHigher, sameTimeLower, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(yieldsTo(QStringLiteral("Caja 1:"), c.theirs, c.here), c.yields);
    }
}

}  // namespace
