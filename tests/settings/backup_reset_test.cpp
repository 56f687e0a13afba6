/*
 * Exercises backup, restore and factory reset of the shop's database, both through the settings
 * screen and by direct calls into the settings functions. A restore runs in two stages:
 * prepareRestore checks a chosen file and leaves a copy beside the database, then
 * replaceDatabaseFile closes the database and puts that copy in its place, after which the process
 * is meant to end. The fixture stands in for the file dialogs and for the process end, and holds
 * the database lock that replacing and resetting demand. Many tests build a damaged or foreign
 * file with raw SQLite calls, then check the refusal text, that no copy remains and that the
 * running database is unchanged.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <sqlite3.h>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/database_guard.h"
#include "app/startup.h"
#include "app/ui/screen_guides.h"
#include "catalog/ui/product_form_screen.h"
#include "data/client.h"
#include "data/product.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"
#include "pos/ui/pos_screen.h"
#include "settings/database_file.h"
#include "settings/factory_reset.h"
#include "settings_fixture.h"
#include "support/await.h"
#include "support/whole_texts.h"

using namespace bk;
using namespace bk::test;

namespace {

class Backup : public SettingsFixture {
protected:
    // The base fixture comes first because the lock is taken on the path of the database it opens.
    void SetUp() override {
        SettingsFixture::SetUp();
        // Replacing the database file and resetting are refused unless this process holds the
        // lock, so without this line the tests of both would fail with the lock message.
        ASSERT_EQ(app::DatabaseLock::instance().acquire(db().path()), app::DatabaseLock::Outcome::taken);
        // In place of ending the process, a finished restore only raises a flag; otherwise the
        // test program itself would stop there.
        settings::setEndProcessAfterRestore([this] { ended = true; });
        // Answers the file dialogs without showing them. The title and the proposed path are kept
        // for the tests to inspect, while saveTo and openFrom are read at the moment of the
        // question, so a test has to set them before it clicks. With saveTo never set, the save
        // counts as cancelled.
        files.answer = [this](const test::FileAnswers::Question& q) {
            if (q.kind == test::FileAnswers::Question::Kind::save) {
                savedTitle = q.title;
                proposedPath = q.path;
                return QStringList{saveTo};
            }
            openTitle = q.title;
            return QStringList{openFrom};
        };
    }
    // Undoes what was set on objects shared by the whole process. The restore callback captures
    // this fixture, and a test may leave sync callbacks that refer to its own locals, so neither
    // may outlive the test. The lock is released before the base fixture takes its own state down.
    void TearDown() override {
        settings::setEndProcessAfterRestore(nullptr);
        app::SyncEngineHold::instance() = {};
        app::DatabaseLock::instance().release();
        SettingsFixture::TearDown();
    }

    // Opens the settings as the given user and returns the backup section, or null when the screen
    // did not open. Tests assert the result before clicking, since the buttons they look up belong
    // to that section.
    QWidget* backupSection(const data::User& as) {
        SettingsScreen* screen = openSettings(as);
        return screen ? section(screen, "respaldo") : nullptr;
    }

    // Starts from the default profile, so a call replaces the whole stored profile and not just
    // the name.
    void setBusinessName(const QString& name) {
        data::BusinessProfile p = app::defaultBusinessProfile();
        p.businessName = name;
        storeProfile(p);
    }

    // Stores a client with a document number of its own: the first call gives 20123457, the second
    // 20123458. The refusal texts quote that number, so the order of calls in a test matters.
    void addClient(const QString& name) {
        data::Client c;
        c.name = name;
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Factura B";
        // The counter is raised before it is added, which is why the second client ends in 58 and
        // matches 20123456 + 2 in the test of undecodable records.
        c.documentNumber = QString::number(20123456 + ++clientNumber);
        db().write([&] { data::clients(db()).put(c); });
    }

    // The text of the restore error dialog once it shows.
    QString restoreError() {
        // When no dialog shows, an empty text is returned, so the caller's comparison fails with a
        // message instead of a null pointer being followed.
        QDialog* dialog = waitDialog("bkRestoreErrorDialog");
        return dialog ? in<QLabel>(dialog, "bkRestoreErrorText")->text() : QString();
    }

    // Closes the window (which holds references into the database) and opens
    // the file at the database path again, as the next start does.
    void restart() {
        root.reset();
        scope.reset();
        // Runs the event loop once more, so deletions that were deferred happen before the
        // database is opened again.
        QTest::qWait(1);
        data::DatabaseService::instance().openDatabase(dir());
    }

    // What the sync engine derived from the data of this database.
    void keepSyncCursor() {
        // Both values describe how far the replaced data had been synchronized. Kept after a
        // restore or a reset they would speak of data that is no longer there, so a success must
        // remove them and a refusal must leave them.
        prefs().setString(QString::fromLatin1(prefs::keys::syncLastServerTimestamp), "2026-03-01T10:00:00.000Z");
        prefs().setString(QString::fromLatin1(app::kSyncPullProgressKey), "{}");
    }
    // True while either key remains. Expecting false therefore demands that both are gone, whereas
    // expecting true only shows that at least one stayed.
    bool keepsSyncCursor() {
        return prefs().contains(QString::fromLatin1(prefs::keys::syncLastServerTimestamp)) ||
               prefs().contains(QString::fromLatin1(app::kSyncPullProgressKey));
    }

    // Permission tests with a fixed answer, for calling the settings functions without a logged-in
    // user. They ignore which permission is asked for.
    static app::PermissionTest allowAll() {
        return [](const QString&) { return true; };
    }
    static app::PermissionTest allowNone() {
        return [](const QString&) { return false; };
    }

    // Raised by the callback that replaces the process end. Nothing lowers it, so within one test
    // it also tells that no restore has finished so far.
    bool ended = false;
    int clientNumber = 0;
    // The first two are what the dialogs will answer and are set by the test; the other three are
    // what the program passed to the dialogs.
    QString saveTo, openFrom, savedTitle, openTitle, proposedPath;
};

// The name is checked twice: from a fixed time through the function itself, and from the current
// time through the path the save dialog receives.
TEST_F(Backup, ProposedNameCarriesTheMillisecondsAndTheExtension) {
    EXPECT_EQ(settings::proposedBackupName(1700000000123), "backup_brenca_1700000000123.bkdb");
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    ASSERT_NE(backupSection(admin), nullptr);
    click("bkBackupCreate");  // the dialog is cancelled: nothing happens
    EXPECT_EQ(savedTitle, "Guardar copia de seguridad");
    // Thirteen digits without a leading zero is what a present-day time in milliseconds has, as in
    // 1700000000123. The same moment in seconds has ten digits and would not match.
    static const QRegularExpression name(QStringLiteral("/backup_brenca_[1-9][0-9]{12}\\.bkdb$"));
    EXPECT_TRUE(name.match(proposedPath).hasMatch()) << proposedPath.toStdString();
    EXPECT_EQ(snackText(), "");
    EXPECT_EQ(find<QPushButton>("bkBackupCreate")->text(), "Generar Backup (.bkdb)");
    EXPECT_EQ(find<QPushButton>("bkBackupRestore")->text(), "Restaurar Backup (.bkdb)");
}

// The whole path through the screen: make a copy, change the data, restore the copy, and open the
// database again as the next start would.
TEST_F(Backup, RestoringABackupBringsBackItsData) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    setBusinessName("Kiosco Sol");
    addClient("Cliente del respaldo");
    ASSERT_NE(backupSection(admin), nullptr);
    // The session has to exist beforehand, or its absence after the restore would prove nothing.
    ASSERT_TRUE(prefs().contains(sessionKey()));

    saveTo = file("copias/lunes");  // the extension is added
    // The folder has to exist before the click, because the copy is written into it.
    QDir().mkpath(file("copias"));
    click("bkBackupCreate");
    ASSERT_TRUE(waitSnack("Copia de seguridad guardada en:\n" + file("copias/lunes.bkdb")));
    // One self-contained file.
    EXPECT_FALSE(QFile::exists(file("copias/lunes.bkdb-wal")));

    // Later work, which the restore takes back.
    addUser("Beto", "beto@kiosco.com", "clave", "8888");
    setBusinessName("Otro nombre");
    // With the clients erased, the one found after the restart can only have come from the copy.
    db().write([&] { data::clients(db()).clear(); });

    // Set just before the restore, so that the later check shows the restore itself removing these
    // values.
    keepSyncCursor();
    openFrom = file("copias/lunes.bkdb");
    click("bkBackupRestore");
    EXPECT_EQ(openTitle, "Seleccionar archivo de recuperación (.bkdb)");
    // The copy is checked on a worker: meanwhile the section says so.
    EXPECT_TRUE(find<QLabel>("bkRestoreChecking")->isVisible());
    // The button is disabled while the check runs, so a second restore cannot be started over the
    // first.
    EXPECT_FALSE(find<QPushButton>("bkBackupRestore")->isEnabled());
    QDialog* warning = waitDialog("bkRestoreDialog");
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(find<QLabel>("bkRestoreChecking")->isVisible());
    EXPECT_EQ(in<QLabel>(warning, "bkRestoreDialogTitle")->text(), "¡ADVERTENCIA CRÍTICA!");
    EXPECT_EQ(in<QLabel>(warning, "bkRestoreSyncNote")->text(), settings::kRestoreSyncNote);
    QTest::mouseClick(in<QPushButton>(warning, "bkRestoreConfirm"), Qt::LeftButton);
    // The replacement goes on after the click, so the test waits for the flag, for up to 20
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
    // After a successful restore the database stays closed: the process is about to end, and the
    // next start opens the new file.
    EXPECT_FALSE(data::DatabaseService::instance().isOpen());
    // The restored users may not include the one who was logged in, so the stored session must not
    // carry over.
    EXPECT_FALSE(prefs().contains(sessionKey()));
    EXPECT_FALSE(keepsSyncCursor());
    // A write-ahead log left from the replaced file would lie beside a database it does not belong
    // to.
    EXPECT_FALSE(QFile::exists(file("default.bkdb-wal")));

    restart();
    // The user added after the copy was made is gone, which shows that the restore replaces the
    // data and does not merge it.
    EXPECT_EQ(data::users(db()).count(), 1u);
    EXPECT_EQ(storedProfile().businessName, "Kiosco Sol");
    ASSERT_EQ(data::clients(db()).count(), 1u);
    EXPECT_EQ(data::clients(db()).query().findFirst()->name, "Cliente del respaldo");
    // No copy is left behind.
    EXPECT_TRUE(QDir(dir()).entryList({"*.restore-*"}).isEmpty());
}

// The warning says what a restore cannot bring back, whole, on the smallest
// screen a shop uses.
TEST_F(Backup, TheRestoreWarningNamesWhatWillNotComeBackAndFitsAt1366x768) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    // Opened directly and not through backupSection, because the window needs a given size.
    SettingsScreen* screen = openSettings(admin, QSize(1366, 768));
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(section(screen, "respaldo"), nullptr);
    openFrom = file("cualquiera.bkdb");
    // Writes the copy straight from the store, so the test needs neither the create button nor its
    // worker.
    db().backupTo(openFrom);
    click("bkBackupRestore");
    QDialog* warning = waitDialog("bkRestoreDialog");
    ASSERT_NE(warning, nullptr);
    // Sizes and text cuts are only meaningful once the dialog is laid out and on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(warning));
    // Read from the label and not from the constant, so that the words are checked where the user
    // sees them.
    const QString note = in<QLabel>(warning, "bkRestoreSyncNote")->text();
    for (const char* lost : {"compras", "pagos a proveedores", "cupones de tarjeta", "cheques", "gastos"})
        EXPECT_TRUE(note.contains(QString::fromUtf8(lost))) << lost;
    // The cut texts are joined so that a failure prints which ones did not fit; an empty result
    // means every text checked is whole.
    EXPECT_EQ(cutTexts(warning).join('\n').toStdString(), "");
    // The frame geometry includes the window's title bar and borders, which take up screen height
    // as well.
    EXPECT_LE(warning->frameGeometry().height(), 768);
    QTest::mouseClick(in<QPushButton>(warning, "bkRestoreCancel"), Qt::LeftButton);
}

// The screen stops the sync engine, and waits for its cycle, while the
// database is still open; a restore refused after that starts it again.
TEST_F(Backup, ARestoreStopsTheSyncEngineBeforeTheDatabaseCloses) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    db().backupTo(file("copia.bkdb"));
    addClient("Despues");
    ASSERT_NE(backupSection(admin), nullptr);
    // Records the calls in the order they come. The callbacks below hold it by reference, and they
    // are dropped in TearDown.
    std::vector<QString> steps;
    auto& hold = app::SyncEngineHold::instance();
    // Notes whether the database is open at the moment of the call, which turns a wrong order into
    // a different text in the list. It completes without suspending, so the restore goes on at
    // once.
    hold.stopAndWait = [&steps]() -> QCoro::Task<bool> {
        steps.push_back(data::DatabaseService::instance().isOpen() ? "stop" : "stop after the close");
        co_return true;
    };
    hold.start = [&steps] { steps.push_back("start"); };

    // A reader in the middle of a read keeps the database from closing.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db().path()).constData(), &reader), SQLITE_OK);
    // BEGIN alone takes no read lock in SQLite; the SELECT does, and the transaction then keeps it
    // until COMMIT.
    sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM _schema;", nullptr, nullptr, nullptr);
    openFrom = file("copia.bkdb");
    click("bkBackupRestore");
    QTest::mouseClick(in<QPushButton>(waitDialog("bkRestoreDialog"), "bkRestoreConfirm"), Qt::LeftButton);
    EXPECT_TRUE(restoreError().startsWith("No se pudo cerrar la base de datos: "));
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    // Exactly one stop, made while the database was open, and then one start, because the restore
    // was refused after the engine had been stopped.
    EXPECT_EQ(steps, (std::vector<QString>{"stop", "start"}));
    find<QDialog>("bkRestoreErrorDialog")->accept();
    // The old dialog has to be gone before the next attempt, or a later lookup by name could find
    // it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QDialog>("bkRestoreErrorDialog") == nullptr; }));

    steps.clear();
    click("bkBackupRestore");
    QTest::mouseClick(in<QPushButton>(waitDialog("bkRestoreDialog"), "bkRestoreConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
    // No start follows a restore that succeeds: the process is to end, and the engine must not run
    // on a closed database.
    EXPECT_EQ(steps, std::vector<QString>{"stop"});
}

// The first page of a collection's table in a store file, and the file's
// page size; page 0 when it cannot be read.
std::pair<qint64, qint64> rootPage(const QString& path, const char* table) {
    std::pair<qint64, qint64> out{0, 0};
    sqlite3* raw = nullptr;
    // sqlite3_open usually hands back a handle even when it fails, and that handle has to be
    // closed too.
    if (sqlite3_open(QFile::encodeName(path).constData(), &raw) != SQLITE_OK) {
        sqlite3_close(raw);
        return out;
    }
    // Runs a query for a single number. A statement that does not prepare or yields no row gives
    // 0, which is how an unknown table becomes page 0. Finalizing a null statement does nothing,
    // so both paths share the same end.
    const auto number = [raw](const QByteArray& sql) {
        sqlite3_stmt* st = nullptr;
        qint64 n = 0;
        if (sqlite3_prepare_v2(raw, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    // sqlite_master lists the root page of each table and index. The callers use the pair to turn
    // a page number into a byte position in the file.
    out = {number(QByteArray("SELECT rootpage FROM sqlite_master WHERE name = '") + table + "'"),
           number("PRAGMA page_size")};
    sqlite3_close(raw);
    return out;
}

// Goes from files that are not a store at all to ones with a few damaged bytes. All are tried one
// after another on the same open screen, which also shows that a refusal leaves the section
// usable.
TEST_F(Backup, AFileThatIsNotOursIsRefusedAndTheDataStays) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    setBusinessName("Kiosco Sol");
    ASSERT_NE(backupSection(admin), nullptr);

    // A text file, another program's SQLite file, and one of ours that is damaged.
    QFile text(file("notas.bkdb"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no soy una base de datos");
    text.close();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file("otra.bkdb")).constData(), &other), SQLITE_OK);
    // A sound SQLite database that lacks the store's own tables, so it must be refused for what it
    // holds and not for its format.
    sqlite3_exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    db().backupTo(file("danada.bkdb"));
    {
        QFile f(file("danada.bkdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // Makes sure there is more than one block of 4096 bytes to overwrite; in a smaller file
        // the damage could be slight or nothing.
        ASSERT_GT(size, 8192);
        // The first 4096 bytes stay, with the SQLite header among them, so the file is still
        // recognized as a database and is refused as damaged, not as foreign.
        f.seek(4096);
        f.write(QByteArray(int(size - 4096), '\x5a'));
    }
    // Damage inside the clients' own page: the check names them.
    addClient("Juan");
    db().backupTo(file("clientes.bkdb"));
    {
        // Pages are numbered from 1, so page N covers the bytes from (N - 1) * size up to N * size
        // - 1. With pages of 4096 bytes, page 5 begins at 16384 and its last two bytes are at
        // 20478 and 20479.
        const auto [page, pageSize] = rootPage(file("clientes.bkdb"), "Client");
        ASSERT_GT(page, 0);
        QFile f(file("clientes.bkdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The end of its first row, whose columns its indexes hold too.
        f.seek(page * pageSize - 2);
        // SQLite fills a table page with rows from its end backwards, so the last two bytes of the
        // page belong to the row stored first. Only those two change, and the page's structure
        // stays readable.
        f.write(QByteArray(2, '\x01'));
    }

    // 256 random bytes over a products page.
    for (int i = 0; i < 20; ++i) {
        data::Product p;
        p.name = QStringLiteral("Yerba %1").arg(i);
        // Gives each product a barcode of its own, from 7790 to 77919.
        p.barcode = QStringLiteral("779%1").arg(i);
        p.price = 100;
        db().write([&] { data::products(db()).put(p); });
    }
    db().backupTo(file("productos.bkdb"));
    {
        const auto [page, pageSize] = rootPage(file("productos.bkdb"), "Product");
        ASSERT_GT(page, 0);
        // A fixed seed makes the noise the same in every run, so a failure can be repeated.
        QRandomGenerator random(119);
        QByteArray noise(256, '\0');
        for (char& c : noise) c = char(random.bounded(256));
        QFile f(file("productos.bkdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The beginning of the table's root page, where SQLite keeps the page header, unlike the
        // case above, which touches only the content of a row.
        f.seek((page - 1) * pageSize);
        f.write(noise);
    }

    // Only the beginning of each message is compared. The file overwritten from 4096 on is
    // expected to be called damaged, without any collection being required in the text.
    const std::pair<QString, QString> cases[] = {
        {"notas.bkdb", "El archivo elegido no es una copia de seguridad de Brenca Korvat."},
        {"otra.bkdb", "El archivo elegido no es una copia de seguridad de Brenca Korvat."},
        {"danada.bkdb", "El archivo elegido está dañado"},
        {"clientes.bkdb", "El archivo elegido está dañado en: clientes."},
        {"productos.bkdb", "El archivo elegido está dañado en: productos."},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name.toStdString());
        openFrom = file(name);
        click("bkBackupRestore");
        // Refused before the warning that nothing can be undone.
        const QString said = restoreError();
        EXPECT_TRUE(said.startsWith(reason)) << said.toStdString();
        EXPECT_TRUE(said.endsWith("\n\nLa base de datos actual no se modificó.")) << said.toStdString();
        // In the shop's words: nothing of the file's own make-up.
        for (const char* internal : {"integridad", "Product", "Client", "sqlite", "Tree", "page"})
            EXPECT_FALSE(said.contains(QLatin1String(internal))) << said.toStdString();
        // The warning asks for a decision, so it must not appear for a file that cannot be
        // restored.
        EXPECT_EQ(find<QDialog>("bkRestoreDialog"), nullptr);
        find<QDialog>("bkRestoreErrorDialog")->accept();
        // Each turn waits for its dialog to go, or the next turn could read the previous file's
        // message.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<QDialog>("bkRestoreErrorDialog") == nullptr; }));
        EXPECT_FALSE(ended);
        // The running database is untouched and still works.
        EXPECT_EQ(storedProfile().businessName, "Kiosco Sol");
        // A write, and not just a read, shows that the database still works after each refusal.
        addClient("Sigue andando");
        EXPECT_TRUE(find<QPushButton>("bkBackupRestore")->isEnabled());
    }
    EXPECT_TRUE(QDir(dir()).entryList({"*.restore-*"}).isEmpty());

    // A sound copy is warned about; cancelling the warning changes nothing
    // and leaves no checked copy behind.
    openFrom = file("sana.bkdb");
    db().backupTo(openFrom);
    click("bkBackupRestore");
    QTest::mouseClick(in<QPushButton>(waitDialog("bkRestoreDialog"), "bkRestoreCancel"), Qt::LeftButton);
    // The checked copy is removed some time after the click, so the folder is polled and not
    // looked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(dir()).entryList({"*.restore-*"}).isEmpty(); }));
    EXPECT_EQ(find<QDialog>("bkRestoreErrorDialog"), nullptr);
    EXPECT_TRUE(data::DatabaseService::instance().isOpen());
    EXPECT_FALSE(ended);
}

// The process a cut restore test ends: it opens the database of
// BK_RESTORE_CUT_DIR as a start does, prepares the restore of
// BK_RESTORE_CUT_FROM, says so and waits to be killed.
TEST(RestoreCutProcess, PreparesARestoreAndWaitsToBeKilled) {
    // In an ordinary run the variable is missing and this is skipped. Only
    // ARestoreCutShortLeavesNoCopyAtTheNextStart sets it, when it launches this same program as a
    // second process.
    const QString folder = qEnvironmentVariable("BK_RESTORE_CUT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "run only as the process a restore test kills";
    // Both folders are redirected before the database is opened, so this process works in the
    // folder of the calling test.
    system::overrideConfigFolder(folder);
    system::overrideDocumentsFolder(folder);
    const std::optional<app::StartRefusal> refused = app::openDatabaseForThisRun(folder);
    ASSERT_FALSE(refused.has_value()) << refused->text.toStdString();
    const QString copy = await(settings::prepareRestore(qEnvironmentVariable("BK_RESTORE_CUT_FROM"),
                                                        [](const QString&) { return true; }));
    // The calling test waits for this line. Ending it with std::endl flushes it, because output to
    // a pipe is otherwise held back in a buffer and the loop below never lets the program finish.
    std::cout << "prepared " << copy.toStdString() << std::endl;
    // Never returns, so no destructor or cleanup runs and the prepared copy is still there when
    // the process is killed.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A restore cut after its copy is prepared (the process killed while the
// warning waits), or while the copy was being written: the next start
// leaves no copy beside the database, and the store is the one before.
TEST_F(Backup, ARestoreCutShortLeavesNoCopyAtTheNextStart) {
    // Name and client identify the running store. Both have to be found unchanged after every
    // interrupted restore.
    setBusinessName("Kiosco Sol");
    addClient("Antes");
    {
        // The copy gets another business name and the store gets its own back, so a start that
        // wrongly took up the copy would show in the name.
        data::BusinessProfile p = storedProfile();
        p.businessName = "La copia";
        storeProfile(p);
        db().backupTo(file("copia.bkdb"));
        p.businessName = "Kiosco Sol";
        storeProfile(p);
    }
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed once its copy was prepared" : "cut while the copy was written");
        // This run ends: its window and its database closed, its lock released.
        root.reset();
        scope.reset();
        // The second process opens the same database and must be able to take its lock, so this
        // one gives up both first. The later start in this process takes them again.
        data::DatabaseService::instance().close();
        app::DatabaseLock::instance().release();
        if (killed) {
            QProcess run;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("BK_RESTORE_CUT_DIR", dir());
            env.insert("BK_RESTORE_CUT_FROM", file("copia.bkdb"));
            run.setProcessEnvironment(env);
            // Errors of the second process go to this test's own error output, which leaves
            // standard output free to be read for the signal.
            run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Starts this same test program, limited to the one test that prepares a restore and
            // waits.
            run.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_filter=RestoreCutProcess.PreparesARestoreAndWaitsToBeKilled"});
            ASSERT_TRUE(run.waitForStarted());
            // Output may arrive in pieces, so it is accumulated until the word appears. If the
            // process ends early, the loop ends too, and the assertion prints what it said.
            QByteArray said;
            while (!said.contains("prepared ") && run.state() == QProcess::Running)
                if (run.waitForReadyRead(60000)) said += run.readAllStandardOutput();
            ASSERT_TRUE(said.contains("prepared ")) << said.toStdString();
            // The copy exists at this moment, so its absence after the next start is that start's
            // doing.
            EXPECT_EQ(QDir(dir()).entryList({"default.restore-*.bkdb"}).size(), 1);
            run.kill();
            ASSERT_TRUE(run.waitForFinished());
        } else {
            // Imitates a copy cut off while being written: the first half of a good copy, under a
            // name of the shape a prepared copy has, with a journal file beside it.
            QFile copy(file("default.restore-0a1b2c3d.bkdb"));
            QFile from(file("copia.bkdb"));
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && from.open(QIODevice::ReadOnly));
            copy.write(from.read(from.size() / 2));
            copy.close();
            QFile log(file("default.restore-0a1b2c3d.bkdb-journal"));
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            log.write("x");
        }
        // Without leftovers at this point, the empty folder listing after the start would prove
        // nothing.
        ASSERT_FALSE(QDir(dir()).entryList({"default.restore-*"}).isEmpty());

        // The next start.
        ASSERT_FALSE(app::openDatabaseForThisRun(dir()).has_value());
        // The pattern covers the journal too, as any name containing the restore part counts. The
        // whole folder is printed on failure.
        EXPECT_TRUE(QDir(dir()).entryList({"*.restore-*"}).isEmpty()) << QDir(dir()).entryList().join(", ").toStdString();
        EXPECT_EQ(storedProfile().businessName, "Kiosco Sol");
        ASSERT_EQ(data::clients(db()).count(), 1u);
        EXPECT_EQ(data::clients(db()).query().findFirst()->name, "Antes");
    }
    // A copy another program left under a name of its own stays.
    QFile other(file("default.restore-mia.bkdb"));
    // This name has no run of eight hexadecimal digits as the one above does, so the cleanup at
    // the start must pass it over.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    data::DatabaseService::instance().close();
    ASSERT_FALSE(app::openDatabaseForThisRun(dir()).has_value());
    EXPECT_TRUE(QFile::exists(file("default.restore-mia.bkdb")));
}

TEST_F(Backup, AStoreFileWithoutEveryCollectionIsRefused) {
    {
        // Creates a valid store that holds only the users. The enclosing block closes it before
        // the file is examined.
        auto partial = store::Database::open(file("parcial"), "parcial", {&data::User::schema()});
    }
    try {
        // Called without a screen, because the refusal itself carries the text that is compared
        // below.
        await(settings::prepareRestore(file("parcial/parcial.bkdb"), allowAll()));
        FAIL() << "accepted";
    } catch (const settings::RestoreRefused& e) {
        EXPECT_TRUE(e.message().startsWith("Al archivo elegido le faltan datos del sistema: ")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("usuarios")) << e.message().toStdString();  // the file holds them
        EXPECT_TRUE(e.message().contains("datos del negocio")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("BusinessProfile")) << e.message().toStdString();
    }
}

// A replacement that fails half way must leave the old database open and in use, and must not
// leave its prepared copy behind.
TEST_F(Backup, AReplaceThatCannotCloseTheDatabaseLeavesItRunning) {
    addClient("Antes");
    db().backupTo(file("copia.bkdb"));
    const QString prepared = await(settings::prepareRestore(file("copia.bkdb"), allowAll()));
    ASSERT_TRUE(QFile::exists(prepared));
    // Written after the copy, so the two can be told apart by count: one client in the copy, two
    // in the running database.
    addClient("Despues");

    // Another connection in the middle of a read keeps the log from being emptied.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db().path()).constData(), &reader), SQLITE_OK);
    // The open read keeps its view of the database until COMMIT, as in the test through the
    // screen.
    sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM _schema;", nullptr, nullptr, nullptr);
    EXPECT_THROW(settings::replaceDatabaseFile(prepared, allowAll()), settings::RestoreRefused);
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    EXPECT_TRUE(data::DatabaseService::instance().isOpen());
    // The prepared copy is used up by the attempt even when it fails, so trying again means
    // preparing it again.
    EXPECT_FALSE(QFile::exists(prepared));
    // Two clients means this is the original database; the copy holds one.
    EXPECT_EQ(data::clients(db()).count(), 2u);
    addClient("Sigue");
    EXPECT_EQ(data::clients(db()).count(), 3u);
}

// One thread stays inside an open write transaction while a backup is made on another. The backup
// must neither wait for that transaction nor include its data.
TEST_F(Backup, TheCopyHoldsOnlyCommittedData) {
    addClient("Guardado");
    std::atomic<bool> inside{false}, copied{false};
    // Fetched before the thread starts, so both threads refer to the same store object.
    store::Database& database = db();
    std::thread writer([&] {
        database.write([&] {
            data::Client c;
            c.name = "Sin confirmar";
            c.accountType = "Consumidor Final";
            c.defaultInvoiceType = "Factura B";
            c.documentNumber = "1";
            data::clients(database).put(c);
            // Set after the client is stored but before the transaction ends, so the backup starts
            // while uncommitted data exists. The wait that follows keeps the transaction open
            // until the copy is finished.
            inside = true;
            while (!copied) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    });
    while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    await(settings::backupDatabase(file("copia.bkdb"), allowAll()));
    // Only now may the transaction commit. Had the backup waited for the writer, neither would
    // have gone on.
    copied = true;
    writer.join();
    // The transaction did commit afterwards, so the client missing from the copy is missing
    // because of timing and not because its write failed.
    EXPECT_EQ(data::clients(db()).count(), 2u);

    QFile f(file("copia.bkdb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An SQLite file begins with a header of 100 bytes. The byte at offset 18 is the write
    // version: 1 stands for the rollback journal and 2 for write-ahead logging.
    const QByteArray header = f.read(100);
    EXPECT_EQ(header.at(18), 1);  // rollback journal: nothing beside the file is needed
    EXPECT_FALSE(QFile::exists(file("copia.bkdb-wal")));
    EXPECT_EQ(store::Database::inspectFile(file("copia.bkdb")).integrity, "ok");
    // Opens the copy as a store of its own beside the running one, to read what it really holds.
    auto copy = data::openDatabase(dir(), "copia");
    ASSERT_EQ(data::clients(*copy).count(), 1u);
    EXPECT_EQ(data::clients(*copy).query().findFirst()->name, "Guardado");
}

TEST_F(Backup, ABackupFromAnotherComputerOpensWithItsKeysToTypeAgain) {
    // Made on another PC: its keys were sealed there, with another key file.
    system::SecretBox otherPc(file("otra-pc/secretos.key"));
    // The key is sealed with a key file that the running program does not use, so after the
    // restore it can no longer be unsealed.
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.businessName = "Kiosco Sol";
    p.geminiApiKey = otherPc.seal("AIza-de-la-otra-pc");
    storeProfile(p);
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    db().backupTo(file("otra-pc.bkdb"));
    // The running store returns to the defaults, so the business name shown after the restore must
    // come from the copy.
    storeProfile(app::defaultBusinessProfile());

    ASSERT_NE(backupSection(admin), nullptr);
    openFrom = file("otra-pc.bkdb");
    click("bkBackupRestore");
    QTest::mouseClick(in<QPushButton>(waitDialog("bkRestoreDialog"), "bkRestoreConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
    restart();

    // The shell carries the business; settings open, the key field empty and
    // marked to be typed again.
    SettingsScreen* screen = openSettings(admin);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(find<QLabel>("bkMenuBusinessName")->toolTip(), "Kiosco Sol");
    const auto& profile = scope->get<app::BusinessProfileProviders>().profile.value();
    // The provider has to deliver a profile even though one of its secrets cannot be opened; an
    // error here would keep the shell from showing the business.
    ASSERT_TRUE(profile.hasData());
    EXPECT_EQ(profile.data->businessName, "Kiosco Sol");
    // The unreadable key is reported as absent, and its sealed form is not passed on as if it were
    // a key.
    EXPECT_FALSE(profile.data->geminiApiKey);
    EXPECT_EQ(screen->form().businessName, "Kiosco Sol");
    EXPECT_TRUE(screen->form().aiKey.isEmpty());
    // Lists the secrets the form must ask for again, so a key that was lost differs from one that
    // was never entered.
    EXPECT_EQ(screen->form().secretsToReload, QStringList{"geminiApiKey"});
    EXPECT_EQ(app::kSecretFromOtherComputerText, "Volvé a cargar esta clave: se guardó en otra computadora.");
}

// A restore accepts only the tables and indexes the store itself makes, since a foreign trigger or
// view would go on acting inside the running database.
TEST_F(Backup, AFileWithObjectsThisProgramDoesNotCreateIsRefused) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    addClient("Juan");
    db().backupTo(file("base.bkdb"));
    // Copies the base file, runs one piece of SQL on the copy and returns its path. It uses EXPECT
    // and not ASSERT because an ASSERT can only be used in a function that returns nothing.
    auto variant = [&](const QString& name, const char* sql) {
        // QFile::copy does not overwrite an existing file, so each variant needs a name of its
        // own.
        QFile::copy(file("base.bkdb"), file(name));
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(file(name)).constData(), &raw), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(raw);
        return file(name);
    };
    // A trigger that would make every new client's writer an administrator.
    const QString trigger = variant("trigger.bkdb",
        "CREATE TRIGGER escalar AFTER INSERT ON \"Client\" BEGIN "
        "UPDATE \"User\" SET obj = obj WHERE id > 0; END;");
    const QString view = variant("vista.bkdb", "CREATE VIEW espia AS SELECT * FROM \"User\";");
    const QString table = variant("tabla.bkdb", "CREATE TABLE extra(x);");
    const QString index = variant("indice.bkdb", "CREATE INDEX raro ON \"Client\"(obj);");
    // What an earlier version leaves behind (a column and the index of a
    // property no longer queried) is ours and restores.
    const QString earlier = variant("anterior.bkdb",
        "ALTER TABLE \"Client\" ADD COLUMN \"p_viejo\" TEXT; "
        "CREATE INDEX \"Client_viejo\" ON \"Client\"(\"p_viejo\");");

    // The second text is the kind and the name of the object, as the refusal shows them in
    // parentheses.
    const std::pair<QString, QString> refused[] = {
        {trigger, "trigger escalar"}, {view, "view espia"}, {table, "table extra"}, {index, "index raro"}};
    for (const auto& [path, object] : refused) {
        SCOPED_TRACE(object.toStdString());
        try {
            await(settings::prepareRestore(path, allowAll()));
            ADD_FAILURE() << "accepted";
        } catch (const settings::RestoreRefused& e) {
            EXPECT_EQ(e.message(),
                      "El archivo elegido contiene elementos que Brenca Korvat no crea (" + object + ").");
        }
    }
    EXPECT_TRUE(QDir(dir()).entryList({"*.restore-*"}).isEmpty());
    // Accepted, and then discarded: the caller is responsible for the prepared copy, and this test
    // does not go on to replace the database.
    settings::discardPreparedRestore(await(settings::prepareRestore(earlier, allowAll())));

    // On screen: the reason, and the running database as it was.
    ASSERT_NE(backupSection(admin), nullptr);
    openFrom = trigger;
    click("bkBackupRestore");
    EXPECT_EQ(restoreError(), "El archivo elegido contiene elementos que Brenca Korvat no crea (trigger escalar)."
                              "\n\nLa base de datos actual no se modificó.");
    // The message quotes a name taken from the chosen file. Shown as plain text, any markup in
    // such a name stays literal.
    EXPECT_EQ(in<QLabel>(find<QDialog>("bkRestoreErrorDialog"), "bkRestoreErrorText")->textFormat(), Qt::PlainText);
    EXPECT_FALSE(ended);
    EXPECT_EQ(data::clients(db()).count(), 1u);
}

// A file whose records do not all decode would leave the lists showing the
// store's error once restored: refused before anything is replaced, naming
// the collections and their first damaged record by what of it still reads
// (its name and code), never by an id.
TEST_F(Backup, AFileWithRecordsThatDoNotDecodeIsRefusedNamingThem) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    // Stored in this order, the clients get the document numbers 20123457, 20123458 and 20123459.
    for (const char* name : {"Juan", "Marta", "Luis"}) addClient(name);
    data::Product p;
    p.name = "Yerba";
    p.barcode = "779";
    db().write([&] { data::products(db()).put(p); });
    // Position 1 is the second client and position 2 the third; the damage below picks its records
    // by these ids.
    const std::vector<int64_t> clientIds = data::clients(db()).query().findIds();
    ASSERT_EQ(clientIds.size(), 3u);
    db().backupTo(file("base.bkdb"));
    QFile::copy(file("base.bkdb"), file("danada.bkdb"));
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file("danada.bkdb")).constData(), &raw), SQLITE_OK);
        // One text of a record points past its end: the rest still reads.
        const auto breakText = [&](const store::RecordSchemaBase& schema, int64_t id, const char* property) {
            // Finds where in the record's bytes the property's slot lies, from the layout the open
            // store keeps for that schema.
            const uint32_t slot =
                db().info(&schema).offsets.positions[size_t(schema.propertyId(QString::fromLatin1(property)))];
            sqlite3_stmt* st = nullptr;
            const QByteArray select = "SELECT obj FROM \"" + schema.name().toUtf8() + "\" WHERE id = ?";
            ASSERT_EQ(sqlite3_prepare_v2(raw, select.constData(), -1, &st, nullptr), SQLITE_OK);
            sqlite3_bind_int64(st, 1, id);
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            // Copies the bytes before the statement is finalized, because SQLite's pointer to them
            // is not valid after that.
            QByteArray obj(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
            sqlite3_finalize(st);
            // Three bytes of 0xFF over the slot make its position far larger than the record. The
            // length of the record and its other slots do not change.
            obj.replace(int(slot), 3, QByteArray(3, '\xff'));
            const QByteArray update = "UPDATE \"" + schema.name().toUtf8() + "\" SET obj = ? WHERE id = ?";
            ASSERT_EQ(sqlite3_prepare_v2(raw, update.constData(), -1, &st, nullptr), SQLITE_OK);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes at once.
            sqlite3_bind_blob(st, 1, obj.constData(), int(obj.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, id);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
        };
        // The second client loses one text, but its name and document number still read, so the
        // message can identify it by them.
        breakText(data::Client::schema(), clientIds[1], "accountType");
        breakText(data::Product::schema(), p.id, "category");
        // The third client's whole record becomes six bytes in which no name can be found. It is
        // counted, and the client named is the other one.
        const QByteArray sql = QStringLiteral("UPDATE \"Client\" SET obj = X'FFFFFFFF0102' WHERE id = %1;")
                                   .arg(clientIds[2])
                                   .toUtf8();
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(raw);
    }
    // One damaged product and two damaged clients. The code in the text is 20123456 + 2 =
    // 20123458, the number of the second client stored.
    const QString expected = QStringLiteral("El archivo elegido tiene registros dañados que no se pueden leer: "
                                            "productos (1: «Yerba», código 779), clientes (2, el primero: «Marta», "
                                            "código %1).")
                                 .arg(20123456 + 2);
    try {
        await(settings::prepareRestore(file("danada.bkdb"), allowAll()));
        ADD_FAILURE() << "accepted";
    } catch (const settings::RestoreRefused& e) {
        EXPECT_EQ(e.message(), expected);
    }
    EXPECT_TRUE(QDir(dir()).entryList({"*.restore-*"}).isEmpty());
    // The same file whole restores.
    settings::discardPreparedRestore(await(settings::prepareRestore(file("base.bkdb"), allowAll())));

    ASSERT_NE(backupSection(admin), nullptr);
    openFrom = file("danada.bkdb");
    click("bkBackupRestore");
    EXPECT_EQ(restoreError(), expected + "\n\nLa base de datos actual no se modificó.");
    EXPECT_EQ(find<QDialog>("bkRestoreDialog"), nullptr);
    EXPECT_FALSE(ended);
    EXPECT_EQ(data::clients(db()).count(), 3u);
    // Counting does not decode the records, so they are also all read, to show that the running
    // store is whole.
    EXPECT_EQ(data::clients(db()).query().findAll().size(), 3u);
}

// The functions check the permission themselves and do not rely on the screen having hidden its
// buttons.
TEST_F(Backup, BackupRestoreAndResetCheckTheirOwnPermission) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave-ana", "1234");
    const data::User cashier = addUser("Caro", "caro@kiosco.com", "clave-caro", "5555", "CAJERO");
    // Has the administrator's role but is not active, to show that the role alone is not enough
    // for a reset.
    const data::User formerAdmin = addUser("Beto", "beto@kiosco.com", "clave-beto", "7777", "ADMIN", false);
    addClient("Juan");
    db().backupTo(file("copia.bkdb"));

    // Runs an action that must be refused and compares the text. An action that goes through is
    // reported as a failure, and the test continues.
    auto refusedWith = [](auto&& action, const QString& text) {
        try {
            action();
            ADD_FAILURE() << "allowed";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), text);
        }
    };
    refusedWith([&] { await(settings::backupDatabase(file("nueva.bkdb"), allowNone())); },
                app::kBackupManageDeniedText);
    // The refusal comes before any file is created.
    EXPECT_FALSE(QFile::exists(file("nueva.bkdb")));
    refusedWith([&] { await(settings::prepareRestore(file("copia.bkdb"), allowNone())); },
                app::kBackupManageDeniedText);
    const QString prepared = await(settings::prepareRestore(file("copia.bkdb"), allowAll()));
    // The permission is asked again at the replacement, so having been allowed to prepare a copy
    // is not enough. The refused copy is deleted as well.
    refusedWith([&] { settings::replaceDatabaseFile(prepared, allowNone()); }, app::kBackupManageDeniedText);
    EXPECT_TRUE(data::DatabaseService::instance().isOpen());
    EXPECT_FALSE(QFile::exists(prepared));

    // The reset: an active administrator, whose password matches.
    for (const data::User& u : {cashier, formerAdmin}) {
        SCOPED_TRACE(u.name.toStdString());
        // The passwords given here are the right ones, so the refusal can only come from the role
        // or the inactive account.
        refusedWith([&] { await(settings::factoryReset(db(), u.id, "clave-" + u.name.toLower())); },
                    "Solo un administrador activo puede restablecer de fábrica. No se realizó ningún cambio.");
    }
    EXPECT_EQ(data::users(db()).count(), 3u);
    EXPECT_EQ(data::clients(db()).count(), 1u);

    // The screens' test follows the logged-in user as stored now.
    openApp();
    ASSERT_TRUE(waitPage(LoginScreen::Page::form));
    // Obtained once, before anyone logs in, and used through all the changes below: each call has
    // to look at the current user again.
    const app::PermissionTest test = app::currentUserPermissions(*scope);
    // With nobody logged in, the answer is no.
    EXPECT_FALSE(test("backup.manage"));
    loginAs(cashier);
    EXPECT_FALSE(test("backup.manage"));
    EXPECT_TRUE(test("pos.sale"));
    loginAs(admin);
    EXPECT_TRUE(test("backup.manage"));
    data::User demoted = admin;
    demoted.isActive = false;
    // Changed only in the database, with the session left as it is. The answer must follow the
    // stored user at once, without a new login.
    db().write([&] { data::users(db()).put(demoted); });
    EXPECT_FALSE(test("backup.manage"));
}

// Damage the integrity check cannot see: a slot table that makes one field
// read another's bytes, or a query column that differs from its record. Each
// damaged file is refused naming what is damaged, before anything is
// replaced (the store keeps what was sold since the copy); the same file
// undamaged restores.
TEST_F(Backup, AFileWhoseSlotsOrQueryColumnsDisagreeWithItsRecordsIsRefused) {
    // Price and stock differ in both the product and its variant, so reading one in the place of
    // the other would show in the values.
    data::Product p;
    p.name = "Remera";
    p.barcode = "779";
    p.price = 2500;
    p.stock = 38;
    p.hasVariants = true;
    data::ProductVariant v;
    v.name = "Roja";
    v.sku = "REM-ROJA";
    v.price = 2600;
    v.stock = 3;
    p.variants = std::vector<data::ProductVariant>{v};
    db().write([&] { data::products(db()).put(p); });
    db().backupTo(file("base.bkdb"));
    // Sold since the copy: what a refused restore must leave in place.
    p.stock = 37;
    // Updates the same product. From here on, 38 in stock means the copy and 37 the running store.
    db().write([&] { data::products(db()).put(p); });
    // Makes a damaged copy of the base file by running one statement on it, and returns its path.
    const auto variantOf = [this](const char* name, const QByteArray& sql) {
        QFile::copy(file("base.bkdb"), file(name));
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(file(name)).constData(), &raw), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(raw);
        return file(name);
    };
    const QString misplaced = QStringLiteral("El archivo elegido tiene alterada la ubicación de los datos de sus "
                                             "registros, que se leerían unos en el lugar de otros: ");
    // Two slots of one owner swapped, each of one width: the tiles still fit.
    const auto swapped = [](const char* owner, const char* a, const char* b) {
        // Builds one UPDATE that gives each of two properties the other's slot. For Product, price
        // and stock, the price is then read from where the stock lies and the stock from where the
        // price lies.
        return QStringLiteral("UPDATE _schema SET slot = CASE property WHEN '%2' THEN (SELECT slot FROM _schema "
                              "WHERE owner = '%1' AND property = '%3') ELSE (SELECT slot FROM _schema WHERE owner = "
                              "'%1' AND property = '%2') END WHERE owner = '%1' AND property IN ('%2', '%3');")
            .arg(QString::fromLatin1(owner), QString::fromLatin1(a), QString::fromLatin1(b))
            .toUtf8();
    };
    // The first four put a slot on top of another, three bytes inside another, far outside the
    // record, or under a different storage kind. The next three swap two slots that both fit, so
    // the layout itself looks regular. The last changes the search column to 780 while the record
    // still says 779, and the message quotes the record's code.
    const struct {
        QString path;
        QString refusal;
    } cases[] = {
        {variantOf("sobre_otro.bkdb",
                   "UPDATE _schema SET slot = (SELECT slot FROM _schema WHERE owner = 'Product' AND property = 'price') "
                   "WHERE owner = 'Product' AND property = 'stock';"),
         misplaced + "productos."},
        {variantOf("dentro_de_otro.bkdb",
                   "UPDATE _schema SET slot = 3 + (SELECT slot FROM _schema WHERE owner = 'ProductVariant' AND "
                   "property = 'price') WHERE owner = 'ProductVariant' AND property = 'stock';"),
         misplaced + "variantes de productos."},
        {variantOf("fuera.bkdb",
                   "UPDATE _schema SET slot = 900 WHERE owner = 'ProductVariant' AND property = 'stock';"),
         misplaced + "variantes de productos."},
        {variantOf("otro_tipo.bkdb", "UPDATE _schema SET storage = 3 WHERE owner = 'Product' AND property = 'name';"),
         misplaced + "productos."},
        // The integrity check passes these, and every product would read wrong.
        {variantOf("precio_stock.bkdb", swapped("Product", "price", "stock")), misplaced + "productos."},
        {variantOf("precio_stock_variante.bkdb", swapped("ProductVariant", "price", "stock")),
         misplaced + "variantes de productos."},
        {variantOf("nombre_descripcion.bkdb", swapped("Product", "name", "shortDescription")),
         misplaced + "productos."},
        {variantOf("columna.bkdb", "UPDATE \"Product\" SET \"p_barcode\" = '780';"),
         QStringLiteral("El archivo elegido tiene índices de búsqueda que no coinciden con sus registros: "
                        "productos (1: «Remera», código 779).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            await(settings::prepareRestore(c.path, allowAll()));
            ADD_FAILURE() << "accepted";
        } catch (const settings::RestoreRefused& e) {
            EXPECT_EQ(e.message(), c.refusal);
        }
        EXPECT_TRUE(QDir(dir()).entryList({"*.restore-*"}).isEmpty());
        // After every refusal the running store still has the stock left by the later sale.
        EXPECT_EQ(data::products(db()).get(p.id)->stock, 37);
    }
    // The control restores, and reads as it was written.
    const QString prepared = await(settings::prepareRestore(file("base.bkdb"), allowAll()));
    settings::replaceDatabaseFile(prepared, allowAll());
    // Replacing leaves the service without an open database, so the new file is opened and handed
    // to it, as a start would do.
    data::DatabaseService::instance().setForTesting(data::openDatabase(dir()));
    const auto restored = data::productWithBarcode(data::products(data::database()).query(), "779").findFirst();
    ASSERT_TRUE(restored);
    // The stock at the time of the copy; 37 here would mean that the old file was still in place.
    EXPECT_EQ(restored->stock, 38);
    ASSERT_TRUE(restored->variants && restored->variants->size() == 1);
    EXPECT_EQ(restored->variants->front().stock, 3);
}

namespace {
// A product as an earlier version of the program kept it: fewer properties,
// each with the storage it has now.
struct EarlierProduct {
    // The members and the schema below must match in type, as each property is bound to a member
    // by pointer.
    int64_t id = store::autoIncrementId;
    QString barcode;
    QString companyId;
    bool isDeleted = false;
    bool isSynced = false;
    Instant lastUpdated;
    QString name;
    double price = 0;
    double stock = 0;
    std::optional<QString> syncId;
    static const store::RecordSchema<EarlierProduct>& schema() {
        using store::IndexSchema;
        using store::prop;
        using store::Queried;
        // One static instance, because the store identifies a schema by its address. It uses the
        // collection name Product, so its table stands where the current program looks for the
        // products.
        static const store::RecordSchema<EarlierProduct> s("Product", -6222113721139403729LL, {
            prop("barcode", &EarlierProduct::barcode, Queried),
            prop("companyId", &EarlierProduct::companyId, Queried),
            prop("isDeleted", &EarlierProduct::isDeleted, Queried),
            prop("isSynced", &EarlierProduct::isSynced, Queried),
            prop("lastUpdated", &EarlierProduct::lastUpdated),
            prop("name", &EarlierProduct::name),
            prop("price", &EarlierProduct::price),
            prop("stock", &EarlierProduct::stock),
            prop("syncId", &EarlierProduct::syncId, Queried),
        }, {
            IndexSchema::hash("barcode", 1156800733621869998LL, true),
            IndexSchema::hash("companyId", 482756417767355356LL, false),
            IndexSchema::hash("syncId", 7538593479801827566LL, true),
            IndexSchema::value("isSynced", -39763503327887510LL),
            IndexSchema::value("isDeleted", -786475870904832312LL),
        });
        return s;
    }
};
}  // namespace

// A backup an earlier version wrote, whose products lack the properties
// added since, restores: its slots go on where it left off, and its
// products read as they were, the newer properties by the absent rule.
TEST_F(Backup, ABackupOfAnEarlierVersionRestores) {
    // The other schemas stay as they are, because a file lacking a collection would be refused.
    // Only the first entry is exchanged, which relies on the product schema being first in the
    // list.
    std::vector<const store::RecordSchemaBase*> earlier = data::allSchemas();
    earlier.front() = &EarlierProduct::schema();
    {
        // The block limits the life of this store, so it is closed before its backup is examined.
        auto old = store::Database::open(file("anterior"), "anterior", earlier);
        EarlierProduct p;
        p.barcode = "770";
        p.companyId = data::kCompanyId;
        p.name = "Yerba de antes";
        p.price = 900;
        p.stock = 12;
        p.syncId = QStringLiteral("prod-antes");
        p.lastUpdated = Instant::fromLocal(2025, 6, 1);
        old->write([&] { old->collection<EarlierProduct>().put(p); });
        old->backupTo(file("anterior.bkdb"));
    }
    const QString prepared = await(settings::prepareRestore(file("anterior.bkdb"), allowAll()));
    settings::replaceDatabaseFile(prepared, allowAll());
    data::DatabaseService::instance().setForTesting(data::openDatabase(dir()));
    const auto restored = data::productWithBarcode(data::products(data::database()).query(), "770").findFirst();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->name, "Yerba de antes");
    EXPECT_EQ(restored->price, 900);
    EXPECT_EQ(restored->stock, 12);
    EXPECT_EQ(restored->syncId, QStringLiteral("prod-antes"));
    // The old record has no slot for this property. A missing number reads as NaN and not as 0,
    // which would look like a real rate.
    EXPECT_TRUE(std::isnan(restored->vatRate));
    EXPECT_FALSE(restored->variants.has_value());
    // Its own backup, the products written again since, restores as well.
    data::Product again = *restored;
    // Writes the product with today's schema over the one from the old layout, then checks that a
    // backup of the mixed result passes the same examination.
    again.stock = 11;
    data::database().write([&] { data::products(data::database()).put(again); });
    data::database().backupTo(file("despues.bkdb"));
    settings::discardPreparedRestore(await(settings::prepareRestore(file("despues.bkdb"), allowAll())));
}

// Another copy of the program took the database over (its lock file names
// another process): this copy neither restores nor resets, and says why.
TEST_F(Backup, RestoreAndResetRunOnlyWhileThisCopyHoldsTheLock) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    addClient("Juan");
    keepSyncCursor();
    db().backupTo(file("copia.bkdb"));
    // Prepared while the lock is still held, so the refusal that follows belongs to the
    // replacement.
    const QString prepared = await(settings::prepareRestore(file("copia.bkdb"), allowAll()));
    {
        QFile lock(app::databaseLockPath(db().path()));
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
        // Only the first line, which names the holding process, is changed; the others are written
        // back as they were.
        QList<QByteArray> lines = lock.readAll().split('\n');
        lock.close();
        lines[0] = "1";
        // The file is opened again with truncation, so no bytes of a longer old content remain at
        // the end.
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(lines.join('\n'));
    }
    try {
        settings::replaceDatabaseFile(prepared, allowAll());
        ADD_FAILURE() << "restored";
    } catch (const settings::RestoreRefused& e) {
        EXPECT_EQ(e.message(), app::kLockNotHeldText);
    }
    EXPECT_TRUE(data::DatabaseService::instance().isOpen());
    EXPECT_FALSE(QFile::exists(prepared));
    try {
        // The user is an active administrator and the password is right, so the lock is the only
        // reason left to refuse.
        await(settings::factoryReset(db(), admin.id, "clave"));
        ADD_FAILURE() << "reset";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), app::kLockNotHeldText);
    }
    EXPECT_EQ(data::users(db()).count(), 1u);
    EXPECT_EQ(data::clients(db()).count(), 1u);
    EXPECT_TRUE(keepsSyncCursor());
}

// Adds the reset dialog to the backup fixture, which already provides the lock, the section and
// the stored data.
class Reset : public Backup {
protected:
    // Opens the reset dialog, types the password and confirms. It returns an empty text once
    // confirmed and an error text when no dialog came, and it does not wait for the reset, so
    // callers wait for its result themselves. The expected label holds a fixed user name, so
    // callers have to log in under that name.
    QString confirmReset(const QString& password) {
        click("bkFactoryReset");
        QDialog* dialog = waitDialog("bkResetDialog");
        if (!dialog) return "no dialog";
        EXPECT_EQ(in<QLabel>(dialog, "bkResetPasswordLabel")->text(), "Contraseña de Ana");
        in<QLineEdit>(dialog, "bkResetPassword")->setText(password);
        QTest::mouseClick(in<QPushButton>(dialog, "bkResetConfirm"), Qt::LeftButton);
        return {};
    }
};

TEST_F(Reset, AWrongPasswordChangesNothing) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    addClient("Juan");
    setBusinessName("Kiosco Sol");
    ASSERT_NE(backupSection(admin), nullptr);
    EXPECT_EQ(confirmReset("mala"), "");
    EXPECT_TRUE(waitSnack("Contraseña incorrecta. No se realizó ningún cambio."));
    EXPECT_EQ(data::users(db()).count(), 1u);
    EXPECT_EQ(data::clients(db()).count(), 1u);
    EXPECT_EQ(storedProfile().businessName, "Kiosco Sol");
    // A failed attempt does not log the user out.
    EXPECT_EQ(login->page(), LoginScreen::Page::shell);

    // A user signed up through Google has no password and never passes.
    data::User google = addUser("Gabi", "gabi@gmail.com", "x", "6543");
    google.password.reset();
    db().write([&] { data::users(db()).put(google); });
    try {
        // An empty password given for an account that has none must not count as a match.
        await(settings::factoryReset(db(), google.id, ""));
        FAIL() << "reset without a password";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Contraseña incorrecta. No se realizó ningún cambio.");
    }
    // Both users are still there after the two refusals.
    EXPECT_EQ(data::users(db()).count(), 2u);
}

TEST_F(Reset, ErasesEverythingAndOpensTheWizard) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    addUser("Caro", "caro@kiosco.com", "clave", "5555", "CAJERO");
    addClient("Juan");
    setBusinessName("Kiosco Sol");
    ASSERT_NE(backupSection(admin), nullptr);
    // Written after the login and before the reset, so their absence later is the reset's work.
    keepSyncCursor();
    EXPECT_EQ(confirmReset("clave"), "");
    // No user is left: the first-run wizard creates the administrator and
    // the business again.
    ASSERT_TRUE(waitPage(LoginScreen::Page::wizard));
    // The session ends both in memory and in the preferences, so the next start does not look for
    // a user who was erased.
    EXPECT_FALSE(currentUser().has_value());
    EXPECT_FALSE(prefs().contains(sessionKey()));
    EXPECT_EQ(data::users(db()).count(), 0u);
    EXPECT_EQ(data::clients(db()).count(), 0u);
    EXPECT_EQ(data::roles(db()).count(), 0u);
    EXPECT_FALSE(keepsSyncCursor());
    // The old business is gone (a reader may have stored the defaults again).
    const auto profile = data::businessProfiles(db()).get(1);
    // Either no profile or a default one is accepted, because both show that the old business name
    // is gone.
    EXPECT_TRUE(!profile || profile->businessName != "Kiosco Sol");
}

// Right after a factory reset, in the same run, every field takes typing as
// after a fresh start: the wizard, then the sale screen's new product, typed
// into through the widget that holds the focus.
TEST_F(Reset, EveryFieldTakesTypingRightAfterTheReset) {
    // The two modules have to be installed before the settings open, as the shell later shows the
    // sale screen and its product form.
    pos::ui::install();
    catalog::ui::install();
    app::ui::GuideService::instance().setGuideModeEnabled(false);
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    ASSERT_NE(backupSection(admin), nullptr);
    EXPECT_EQ(confirmReset("clave"), "");
    ASSERT_TRUE(waitPage(LoginScreen::Page::wizard));
    // The window system hands the activation back to the window once the
    // dialog is gone; the offscreen one leaves that to the program.
    root->activateWindow();
    // Qt reports a focus widget only while one of the program's windows is active, so the checks
    // below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // Clicks a field and then types into whichever widget holds the focus, not into the field
    // directly. Keys sent straight to the field would arrive even if the focus had stayed
    // elsewhere. A failed ASSERT leaves only this helper, and the test goes on.
    const auto typeInto = [](QLineEdit* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        QTest::mouseClick(field, Qt::LeftButton);
        // A screen that takes the focus back does so queued after the click.
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), field)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        QTest::keyClicks(QApplication::focusWidget(), text);
        EXPECT_EQ(field->text(), text);
    };
    QLineEdit* business = in<QLineEdit>(login->wizard(), "bkWizardBusinessName");
    // The helper compares the whole text afterwards, so anything already in the field has to go
    // first.
    business->clear();
    typeInto(business, "Kiosco Sol");
    click("bkWizardContinue");
    typeInto(in<QLineEdit>(login->wizard(), "bkWizardAdminName"), "Ana");
    typeInto(in<QLineEdit>(login->wizard(), "bkWizardAdminEmail"), "ana@kiosco.com");
    typeInto(in<QLineEdit>(login->wizard(), "bkWizardPassword"), "clave123");
    typeInto(in<QLineEdit>(login->wizard(), "bkWizardPin"), "4321");
    click("bkWizardFinish");
    ASSERT_TRUE(waitPage(LoginScreen::Page::shell));

    // The empty shop's first product, from the sale screen.
    login->shell()->selectModule(1);
    QLineEdit* search = nullptr;
    // The sale screen gives the focus to its search field once it has started. Waiting for both
    // the field and its focus keeps the click from coming too early.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (search = root->findChild<QLineEdit*>("posSearch")) && QApplication::focusWidget() == search; },
        10000));
    QCoreApplication::processEvents();  // what the screen queued on its start, as before any click
    QTest::mouseClick(root->findChild<QPushButton*>("posNewProduct"), Qt::LeftButton);
    QLineEdit* name = nullptr;
    // The form is created after the click, so the field is looked up again in each round until it
    // exists and is visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (name = root->findChild<QLineEdit*>("productName")) && name->isVisible(); }, 5000));
    typeInto(name, "Medialunas");
    typeInto(root->findChild<QLineEdit*>("productPrice"), "350");
    // None of the keys typed into the product form ended up in the search field behind it, which
    // held the focus before.
    EXPECT_EQ(search->text(), "");
}

}  // namespace
