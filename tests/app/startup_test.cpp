/*
 * Tests the way from launch to an open database: locking the database file, refusing a second
 * copy, creating the folders of a new account, carrying over old guide flags and routing log
 * output, plus the rule for which links may be opened. The lock, the database service, the folder
 * overrides and the message handler are shared by the whole process, so fixtures and tests put
 * them back when done. Other programs are played within this process by a second lock object, a
 * raw QLockFile or a lock file rewritten with a different process id.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

#include "app/database_guard.h"
#include "app/startup.h"
#include "app/ui/startup_error.h"
#include "data/database_service.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "platform/core/errors.h"
#include "platform/system/log_categories.h"
#include "platform/system/log_file.h"
#include "platform/system/paths.h"
#include "platform/system/url_launcher.h"
#include "support/temp_dir.h"

using namespace bk;

class Startup : public test::TempDirTest {
protected:
    // Runs also when an ASSERT has ended the test early, so the process-wide lock does not stay
    // held for the next test.
    void TearDown() override { app::DatabaseLock::instance().release(); }

    // Rewrites the process id a lock file names, as another program's lock would read.
    static void lockFileNames(const QString& lockPath, const QByteArray& pid) {
        QFile f(lockPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // QLockFile keeps the process id on the first line. Only that line is replaced, so the
        // remaining details still match this computer. A final newline gives an empty last item,
        // which the join below turns back into the same newline.
        QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        lines[0] = pid;
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join('\n'));
    }
    // A lock file as a program that died left it.
    void leaveLockOfADeadProgram(const QString& lockPath) {
        {
            // QLockFile deletes its own file when it is destroyed, so a real lock is made under
            // another name and copied while it is still held. The copy keeps the genuine format
            // and stays behind after the block.
            QLockFile left(lockPath + QStringLiteral(".tmp"));
            ASSERT_TRUE(left.tryLock(0));
            QFile::copy(lockPath + QStringLiteral(".tmp"), lockPath);
        }
        // Above the kernel's largest process id: no process has it.
        lockFileNames(lockPath, "4194305");
    }
};

TEST_F(Startup, ASecondCopyOnTheSameDatabaseIsRefused) {
    const QString db = app::defaultDatabaseFile(dir());
    EXPECT_EQ(db, QDir(dir()).filePath(QStringLiteral("default.bkdb")));
    const QString lockPath = app::databaseLockPath(db);
    EXPECT_EQ(lockPath, db + QStringLiteral(".lock"));

    // No value means no refusal: the lock was taken and the start may go on.
    EXPECT_EQ(app::lockDatabaseForThisRun(dir()), std::nullopt);
    EXPECT_TRUE(app::DatabaseLock::instance().holds(db));
    EXPECT_TRUE(QFile::exists(lockPath));
    // Throws when the lock is not held, so simply returning is the check here.
    app::requireDatabaseLock(db);
    EXPECT_FALSE(app::DatabaseLock::instance().holds(QDir(dir()).filePath(QStringLiteral("otra.bkdb"))));

    // Another copy of the program, also when the lock is days old.
    {
        QFile aged(lockPath);
        ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
        // Three days is far beyond the age at which QLockFile would by default consider a lock
        // stale, so the refusal below shows that a long-running copy does not lose its lock
        // through age.
        ASSERT_TRUE(aged.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    }
    app::DatabaseLock second;
    EXPECT_EQ(second.acquire(db), app::DatabaseLock::Outcome::heldElsewhere);
    QLockFile raw(lockPath);
    // Zero turns off expiry by age, so this attempt fails because the process named in the file is
    // alive.
    raw.setStaleLockTime(0);
    EXPECT_FALSE(raw.tryLock(0));
    EXPECT_TRUE(app::DatabaseLock::instance().holds(db));

    // Closing the program frees it.
    app::DatabaseLock::instance().release();
    EXPECT_FALSE(QFile::exists(lockPath));

    // A start while another program holds it says so and holds nothing.
    ASSERT_TRUE(raw.tryLock(0));
    // The raw lock refused above could be taken once the file was gone, and it now plays the other
    // program. The text is compared with the constant and then literally, so a change of wording
    // is noticed.
    EXPECT_EQ(app::lockDatabaseForThisRun(dir()), app::kAlreadyOpenText);
    EXPECT_EQ(*app::lockDatabaseForThisRun(dir()), "Brenca Korvat ya está abierto en esta computadora.");
    EXPECT_FALSE(app::DatabaseLock::instance().holds(db));
    EXPECT_THROW(app::requireDatabaseLock(db), AppError);
}

TEST_F(Startup, ALockLeftByAProgramThatDiedIsTakenOver) {
    const QString db = app::defaultDatabaseFile(dir());
    const QString lockPath = app::databaseLockPath(db);
    // The file has just been written, so it is the dead process id and not its age that lets the
    // lock be taken over.
    leaveLockOfADeadProgram(lockPath);
    ASSERT_TRUE(QFile::exists(lockPath));
    EXPECT_EQ(app::lockDatabaseForThisRun(dir()), std::nullopt);
    EXPECT_TRUE(app::DatabaseLock::instance().holds(db));
}

// The lock file decides: removed and taken by another program while this
// one runs, this copy no longer holds the database.
TEST_F(Startup, ALockTakenByAnotherProgramIsNoLongerHeld) {
    const QString db = app::defaultDatabaseFile(dir());
    ASSERT_EQ(app::lockDatabaseForThisRun(dir()), std::nullopt);
    // The lock object in this process has not been told anything, so the answer below can only
    // come from reading the file again.
    lockFileNames(app::databaseLockPath(db), "1");
    EXPECT_FALSE(app::DatabaseLock::instance().holds(db));
    try {
        app::requireDatabaseLock(db);
        // Reached only if nothing was thrown. The exception is caught by hand because its message
        // is compared as well.
        ADD_FAILURE() << "held";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), app::kLockNotHeldText);
    }
    // Closing this copy leaves the other program's lock in place.
    app::DatabaseLock::instance().release();
    EXPECT_TRUE(QFile::exists(app::databaseLockPath(db)));
}

// A new user account: its home holds nothing yet, no Documents and no
// configuration folder.
class FirstStart : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TempDirTest::SetUp();
        // Saved before anything is unset. An unset variable gives a null QByteArray, which
        // TearDown tells apart from one set to an empty value.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) saved_.emplace_back(name, qgetenv(name));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        // With the overrides cleared and the XDG variables unset, the folders are derived from
        // HOME, which each test then points below its temporary folder.
        system::overrideDocumentsFolder({});
        system::overrideConfigFolder({});
    }
    void TearDown() override {
        app::DatabaseLock::instance().release();
        // Drops the database that a successful start left open in the shared service, so the next
        // test does not find one in a deleted folder.
        data::DatabaseService::instance().setForTesting(nullptr);
        for (const auto& [name, value] : saved_) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }

private:
    // The names are string literals, so keeping bare pointers to them is enough.
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(FirstStart, AnEmptyHomeGetsItsFoldersTheDatabaseAndTheLock) {
    const QString home = file(QStringLiteral("ana"));
    ASSERT_TRUE(QDir().mkdir(home));
    qputenv("HOME", home.toUtf8());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops here if HOME was not followed, before the start below could create files in the real
    // user's folders.
    ASSERT_TRUE(documents.startsWith(home)) << documents.toStdString();
    ASSERT_FALSE(QFileInfo::exists(documents));

    const std::optional<app::StartRefusal> refusal = app::openDatabaseForThisRun();
    // The text is read only if the assertion fails, which is exactly when the refusal has a value.
    ASSERT_EQ(refusal, std::nullopt) << refusal->text.toStdString();
    const QString db = QDir(documents).filePath(QStringLiteral("default.bkdb"));
    EXPECT_TRUE(QFileInfo(db).isFile());
    EXPECT_EQ(data::DatabaseService::instance().handle().path(), db);
    EXPECT_TRUE(app::DatabaseLock::instance().holds(db));
    // The folder is made for its owner: the mask picks reading by the group, and reading and
    // entering by others, and none of these may be set.
    EXPECT_EQ(QFileInfo(documents).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    // The preferences' folder comes next on the same road.
    prefs::Preferences preferences(system::configFolder() + QStringLiteral("/preferencias.ini"));
    app::migrateGuidePreferences(preferences);
    // Writes the file now, which needs its folder, so that the folder can be checked right after.
    preferences.sync();
    EXPECT_TRUE(QFileInfo(system::configFolder()).isDir());
    EXPECT_TRUE(system::configFolder().startsWith(home));
    EXPECT_EQ(preferences.getBool("guide_migrated_v1"), true);
}

TEST_F(FirstStart, AFolderThatCannotBeMadeIsSaidInTheStartBox) {
    // A home that is a file: nothing can be made below it, not even by root.
    const QString home = file(QStringLiteral("no-es-carpeta"));
    {
        // Opening for writing and closing leaves an empty regular file, and a folder cannot be
        // created below a file.
        QFile f(home);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    qputenv("HOME", home.toUtf8());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    const std::optional<app::StartRefusal> refusal = app::openDatabaseForThisRun();
    ASSERT_TRUE(refusal.has_value());
    // Tells this refusal apart from the one given when another copy holds the database.
    EXPECT_FALSE(refusal->alreadyOpen);
    EXPECT_EQ(refusal->text, QStringLiteral("No se pudo crear la carpeta ") + QDir::toNativeSeparators(documents) +
                                 QStringLiteral(", donde Brenca Korvat guarda sus datos. Revisá que tu usuario pueda "
                                                "escribir ahí (o creá esa carpeta) y volvé a abrir el programa."));
    EXPECT_FALSE(data::DatabaseService::instance().isOpen());
    // The box is built but not executed, so the test can read its text without waiting for someone
    // to close it.
    std::unique_ptr<QMessageBox> box(app::ui::startupErrorBox(refusal->text));
    EXPECT_TRUE(box->text().contains(refusal->text));
    // The message names the folder the user can act on, not the lock or database file inside it.
    EXPECT_FALSE(box->text().contains(QStringLiteral(".lock")));
    EXPECT_FALSE(box->text().contains(QStringLiteral("default.bkdb")));
}

TEST_F(Startup, GuideFlagsMigrateOnce) {
    // An empty optional means the key is absent, which differs from a stored false.
    struct Case {
        std::optional<bool> migrated, seen, seenPos;
        std::optional<bool> dashboard, pos;  // expected guide_seen_ values
    } cases[] = {
        {true, true, true, std::nullopt, std::nullopt},  // already migrated: nothing read or written
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, false, false, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, true, std::nullopt, true},
        {false, true, true, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own file, so no flag leaks into the next one. The counter is raised
        // here, so failure messages number the cases from 1.
        prefs::Preferences p(file(QString("p%1.ini").arg(n++)));
        if (c.migrated) p.setBool("guide_migrated_v1", *c.migrated);
        if (c.seen) p.setBool("hasSeenOnboarding", *c.seen);
        if (c.seenPos) p.setBool("hasSeenPosOnboarding", *c.seenPos);
        app::migrateGuidePreferences(p);
        // Only a true flag is carried over: old flags that are false write nothing, and in the
        // fourth case only the second guide gets a value. A migration mark stored as false counts
        // as not migrated, so the last case carries over both.
        EXPECT_EQ(p.getBool("guide_seen_dashboard"), c.dashboard) << n;
        EXPECT_EQ(p.getBool("guide_seen_pos"), c.pos) << n;
        EXPECT_EQ(p.getBool("guide_migrated_v1"), true);
        // The old flags stay as they were.
        EXPECT_EQ(p.getBool("hasSeenOnboarding"), c.seen);
    }
}

namespace {
// A message handler is a plain function pointer and cannot capture a local variable, so the lines
// are collected at file level.
QStringList captured;
void capture(QtMsgType, const QMessageLogContext&, const QString& m) { captured << m; }
}  // namespace

TEST(DebugOutput, DebugLinesGoNowhereWarningsStillDo) {
    QtMessageHandler old = qInstallMessageHandler(capture);
    // Called after capture is installed, so the lines it lets through still end up in the list.
    app::silenceDebugOutput();
    qDebug() << "secreto";
    qInfo() << "info";
    qWarning() << "aviso";
    qInstallMessageHandler(old);
    // Information lines are dropped together with debug lines, so the warning is the only one
    // left.
    EXPECT_EQ(captured, QStringList{"aviso"});
}

// The running program's handler feeds the log file in the config folder.
TEST_F(Startup, WarningsOfTheRunReachTheLogFileInTheConfigFolder) {
    // Set before the log is started, because that is when the file is placed in the config folder.
    system::overrideConfigFolder(dir());
    ASSERT_TRUE(app::startLogFile());
    // An empty handler below the program's own keeps the warning out of the test output, so the
    // file is the only place it is looked for.
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    app::silenceDebugOutput();
    qCWarning(lcSync).noquote() << "sync log not written: disco lleno";
    qCDebug(lcSync).noquote() << "depuración";
    qDebug().noquote() << "depuración suelta";
    qInstallMessageHandler(old);
    // Closed before the file is read, so the lines are on disk by then.
    system::closeLogFile();
    system::overrideConfigFolder({});

    QFile f(QDir(dir()).filePath(QStringLiteral("logs/brenca-korvat.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" WARNING bk.sync: sync log not written: disco lleno\n"))) << text.toStdString();
    // Both debug messages begin with this word, so one check covers the categorised and the plain
    // one.
    EXPECT_FALSE(text.contains(QStringLiteral("depuración")));
}

TEST(UrlLauncher, OnlyWebMailPhoneAndWhatsAppAreOpened) {
    EXPECT_TRUE(system::isLaunchable(QUrl("https://wa.me/5491122334455?text=Hola")));
    EXPECT_TRUE(system::isLaunchable(QUrl("http://example.com")));
    EXPECT_TRUE(system::isLaunchable(QUrl("mailto:a@b.com")));
    EXPECT_TRUE(system::isLaunchable(QUrl("tel:+541144445555")));
    EXPECT_TRUE(system::isLaunchable(QUrl("whatsapp://send?phone=549")));
    EXPECT_FALSE(system::isLaunchable(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(system::isLaunchable(QUrl("javascript:alert(1)")));
    EXPECT_FALSE(system::isLaunchable(QUrl("calc.exe")));
    // An allowed scheme is not enough: a web address without a host is refused too.
    EXPECT_FALSE(system::isLaunchable(QUrl("https://")));
    // The opening function itself reports false for a refused scheme.
    EXPECT_FALSE(system::openUrl(QUrl("file:///tmp")));
}
