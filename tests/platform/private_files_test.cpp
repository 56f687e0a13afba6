// What holds the shop's data is for the shop's own account only, whatever
// the umask: folders 0700 and files 0600 from the moment they exist.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/records.h"
#include "data/user.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"
#include "support/temp_dir.h"

using namespace bk;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

class PrivateFiles : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        previous_ = ::umask(022);
    }
    void TearDown() override { ::umask(previous_); }

private:
    mode_t previous_ = 022;
};

TEST_F(PrivateFiles, DatabaseLogsBackupsPreferencesAndKeyAreOwnerOnly) {
    const QString data = file("Documentos/BrencaKorvat");
    {
        auto db = data::openDatabase(data);
        data::User u;
        u.name = "Ana";
        u.email = "ana@kiosco.com";
        u.companyId = "VERAVER_I";
        u.pinCode = "x";
        u.role = "ADMIN";
        db->write([&] { data::users(*db).put(u); });
        db->backupTo(file("lunes.bkdb"));
        const QString path = db->path();
        // Open, with its log and shared memory beside it.
        for (const QString& f : {path, path + "-wal", path + "-shm"}) {
            SCOPED_TRACE(f.toStdString());
            ASSERT_TRUE(QFileInfo::exists(f));
            EXPECT_EQ(modeOf(f), 0600);
        }
    }
    EXPECT_EQ(modeOf(data), 0700);
    EXPECT_EQ(modeOf(file("Documentos")), 0700);
    EXPECT_EQ(modeOf(file("lunes.bkdb")), 0600);

    // A database file an older version left readable is narrowed when opened.
    QFile::setPermissions(data + "/default.bkdb", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    data::openDatabase(data);
    EXPECT_EQ(modeOf(data + "/default.bkdb"), 0600);

    // Preferences: created 0600 in a new 0700 folder, and still 0600 after
    // the settings rewrite the file.
    {
        prefs::Preferences prefs(file("config/BrencaKorvat/preferencias.ini"));
        prefs.setBool("require_login_on_start", true);
        prefs.setString("otra", "cosa");
    }
    EXPECT_EQ(modeOf(file("config/BrencaKorvat")), 0700);
    EXPECT_EQ(modeOf(file("config/BrencaKorvat/preferencias.ini")), 0600);

    // The key file is whole and private as soon as it exists.
    const QString keyPath = file("config/BrencaKorvat/secretos.key");
    const system::SecretBox box(keyPath);
    EXPECT_EQ(modeOf(keyPath), 0600);
    EXPECT_EQ(system::SecretBox(keyPath).open(box.seal("hola")), "hola");
    EXPECT_TRUE(QDir(file("config/BrencaKorvat")).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A config folder that cannot be written keeps the key beside the database
// (private, and found again at the next start); when neither can, a key for
// the run: what is sealed opens until the program ends, and nothing raises.
TEST_F(PrivateFiles, TheLocalKeyGoesBesideTheDatabaseOrLivesForTheRun) {
    QFile blocker(file("bloqueado"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString kept = file("bloqueado/BrencaKorvat/secretos.key");
    const QString beside = file("Documentos/.secretos.key");
    QDir().mkpath(file("Documentos"));
    const QString sealed = system::SecretBox::keptWhereItCan(kept, beside).seal("sesión");
    EXPECT_EQ(modeOf(beside), 0600);
    EXPECT_EQ(system::SecretBox::keptWhereItCan(kept, beside).open(sealed), "sesión");

    const QString nowhere = file("bloqueado/.secretos.key");
    const system::SecretBox run = system::SecretBox::keptWhereItCan(kept, nowhere);
    EXPECT_EQ(run.open(run.seal("sesión")), "sesión");
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

}  // namespace

// A test run never reaches the account's own configuration: the platform's
// folders of a run, the key file's among them, lie in a home of that run.
TEST(TestRun, KeepsTheAccountsConfigurationOutOfReach) {
    const struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const QString own = QDir(QString::fromLocal8Bit(account->pw_dir)).canonicalPath();
    for (const QString& place : {system::configFolder(), system::documentsFolder(), system::downloadsFolder()}) {
        SCOPED_TRACE(place.toStdString());
        const QString at = QFileInfo(place).absoluteFilePath();
        EXPECT_FALSE(at == own || at.startsWith(own + QLatin1Char('/')));
    }
}
