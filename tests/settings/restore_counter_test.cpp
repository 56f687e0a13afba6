// Restoring a backup another computer of the shop made: the screen asks
// whether this computer takes that counter's place (its identity and counter
// number from the next start on) or stays a counter of its own, with a
// number no other terminal's sale in the copy uses.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSpinBox>

#include "app/database_guard.h"
#include "data/sale.h"
#include "platform/core/ids.h"
#include "settings/database_file.h"
#include "settings_fixture.h"
#include "sync/machine_id.h"
#include "sync/terminal.h"

using namespace bk;
using namespace bk::test;

namespace bk::restore_counter_test {

const QString kHere = QStringLiteral("WIN-AAAA-0000-0001");
const QString kCopied = QStringLiteral("WIN-BBBB-0000-0002");

class RestoreCounter : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_EQ(app::DatabaseLock::instance().acquire(db().path()), app::DatabaseLock::Outcome::taken);
        settings::setEndProcessAfterRestore([this] { ended = true; });
        files.answer = [this](const FileAnswers::Question&) { return QStringList{file("copia.bkdb")}; };
        prefs().setString(QString::fromLatin1(sync::kTerminalIdKey), kHere);
        sync::setThisTerminalForTesting(sync::TerminalIdentity{kHere, 1, &prefs()});
        // The copy: the other computer, Caja 3, and a sale of another counter, Caja 1.
        sync::keepStoredTerminal(db(), {kCopied, 3});
        data::Sale sale;
        sale.date = SystemClock::instance().now();
        sale.total = 100;
        sale.paymentMethod = QStringLiteral("Efectivo");
        sale.syncId = newId();
        sale.terminalId = QStringLiteral("WIN-CCCC-0000-0003");
        sale.counterNumber = 1;
        sale.counterSequence = 40;
        db().write([&] { data::sales(db()).put(sale); });
        db().backupTo(file("copia.bkdb"));
        sync::keepStoredTerminal(db(), {kHere, 1});
    }
    void TearDown() override {
        sync::setThisTerminalForTesting(std::nullopt);
        settings::setEndProcessAfterRestore(nullptr);
        app::SyncEngineHold::instance() = {};
        app::DatabaseLock::instance().release();
        SettingsFixture::TearDown();
    }

    // Up to the question, through the backup section.
    QDialog* askedAfterRestore() {
        const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
        SettingsScreen* screen = openSettings(admin);
        if (!screen || !section(screen, "respaldo")) return nullptr;
        click("bkBackupRestore");
        QDialog* warning = waitDialog("bkRestoreDialog");
        if (!warning) return nullptr;
        QTest::mouseClick(in<QPushButton>(warning, "bkRestoreConfirm"), Qt::LeftButton);
        return waitDialog("bkRestoreTerminalDialog");
    }
    QString kept(const char* key) { return prefs().getString(QString::fromLatin1(key)).value_or(QString()); }

    bool ended = false;
};

TEST_F(RestoreCounter, ThisComputerTakesTheCopiedCounterOver) {
    QDialog* asked = askedAfterRestore();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(in<QLabel>(asked, "bkRestoreTerminalDialogTitle")->text(),
              "¿Esta computadora reemplaza a la Caja 3 de la copia?");
    clickOn(in<QPushButton>(asked, "bkRestoreTerminalTakes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
    EXPECT_EQ(kept(sync::kTerminalIdKey), kCopied);
    EXPECT_EQ(sync::counterNumber(prefs()), 3);
}

TEST_F(RestoreCounter, ACounterOfItsOwnGetsANumberNoOtherSaleUses) {
    QDialog* asked = askedAfterRestore();
    ASSERT_NE(asked, nullptr);
    clickOn(in<QPushButton>(asked, "bkRestoreTerminalOwn"));
    QDialog* number = waitDialog("bkRestoreCounterDialog");
    ASSERT_NE(number, nullptr);
    auto* spin = in<QSpinBox>(number, "bkRestoreCounterNumber");
    // Caja 1 prints the other sale and Caja 3 is the copied computer's.
    EXPECT_EQ(spin->text(), "Caja 2");
    for (const int taken : {1, 3}) {
        spin->setValue(taken);
        clickOn(in<QPushButton>(number, "bkRestoreCounterUse"));
        EXPECT_EQ(in<QLabel>(number, "bkRestoreCounterRefused")->text(), sync::counterNumberTakenText(taken));
        EXPECT_FALSE(ended);
    }
    spin->setValue(2);
    clickOn(in<QPushButton>(number, "bkRestoreCounterUse"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
    EXPECT_EQ(kept(sync::kTerminalIdKey), kHere);
    EXPECT_EQ(sync::counterNumber(prefs()), 2);
}

TEST_F(RestoreCounter, GivingUpTheQuestionLeavesTheDatabaseAsItWas) {
    QDialog* asked = askedAfterRestore();
    ASSERT_NE(asked, nullptr);
    clickOn(in<QPushButton>(asked, "bkRestoreTerminalCancel"));
    // The prepared copy goes once the flow has given up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(dir()).entryList({"*.restore-*"}).isEmpty(); }, 20000));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(data::DatabaseService::instance().isOpen());
    EXPECT_EQ(kept(sync::kTerminalIdKey), kHere);
}

// The answer is kept only once the copy is in place: a refused replace
// leaves this computer the terminal it was.
TEST_F(RestoreCounter, ARefusedReplaceKeepsThisComputersOwnTerminal) {
    QDialog* asked = askedAfterRestore();
    ASSERT_NE(asked, nullptr);
    // Another copy of the program took the database meanwhile: the replace is refused.
    app::DatabaseLock::instance().release();
    clickOn(in<QPushButton>(asked, "bkRestoreTerminalTakes"));
    QDialog* refused = waitDialog("bkRestoreErrorDialog");
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(in<QLabel>(refused, "bkRestoreErrorText")->text().endsWith("La base de datos actual no se modificó."));
    EXPECT_FALSE(ended);
    EXPECT_EQ(kept(sync::kTerminalIdKey), kHere);
    EXPECT_EQ(sync::counterNumber(prefs()), 1);
    EXPECT_FALSE(sync::counterNumberChosen(prefs()));
}

}  // namespace bk::restore_counter_test
