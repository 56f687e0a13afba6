// The files read again after a restart reach the disk name and all: data
// synced, renamed over the old file, folder synced, in this order.

#include "platform/core/durable_file.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/system/secret_box.h"
#include "support/temp_dir.h"

using namespace bk;
using Kind = durable::Step::Kind;

namespace {

class DurableFile : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        durable::setStepHook([this](const durable::Step& s) {
            steps.push_back(s);
            return !failOn || *failOn != s.kind;
        });
    }
    void TearDown() override {
        durable::setStepHook(nullptr);
        prefs::Preferences::setInstancePath({});
    }
    static QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }
    bool hasStep(Kind kind, const QString& path) const {
        return std::any_of(steps.begin(), steps.end(), [&](const durable::Step& s) {
            return s.kind == kind && QFileInfo(s.path).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
        });
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    std::vector<durable::Step> steps;
    std::optional<Kind> failOn;
};

TEST_F(DurableFile, DataIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    const QString path = file("estado/pendientes.json");
    durable::writeFile(path, "[1]");
    EXPECT_EQ(read(path), "[1]");
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The folder was new: its own name is synced in its parent first.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].kind, Kind::syncFolder);
    EXPECT_EQ(steps[0].path, folderOf(folderOf(path)));
    EXPECT_EQ(steps[1].kind, Kind::write);
    EXPECT_EQ(folderOf(steps[1].path), folderOf(path));
    EXPECT_EQ(steps[1].bytes, "[1]");
    EXPECT_EQ(steps[2].kind, Kind::syncFile);
    EXPECT_EQ(steps[2].path, steps[1].path);
    EXPECT_EQ(steps[3].kind, Kind::rename);
    EXPECT_EQ(steps[3].path, steps[1].path);
    EXPECT_EQ(steps[3].target, path);
    EXPECT_EQ(steps[4].kind, Kind::syncFolder);
    EXPECT_EQ(steps[4].path, folderOf(path));

    steps.clear();
    durable::writeFile(path, "[1,2]");
    EXPECT_EQ(read(path), "[1,2]");
    EXPECT_EQ(steps.size(), 4u);  // the folder is there already
}

TEST_F(DurableFile, AStepThatFailsRaisesAndLeavesTheOldFileWhole) {
    const QString path = file("ticket.json");
    durable::writeFile(path, "viejo");
    for (const Kind kind : {Kind::write, Kind::syncFile, Kind::rename}) {
        failOn = kind;
        EXPECT_THROW(durable::writeFile(path, "nuevo"), AppError);
        EXPECT_EQ(read(path), "viejo");
        // No half-written copy is left beside it.
        EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"ticket.json"});
    }
    failOn = Kind::syncFolder;
    EXPECT_THROW(durable::writeFile(path, "nuevo"), AppError);  // in place, but not known to be kept
}

TEST_F(DurableFile, PreferencesAndTheSecretsKeyGoThroughIt) {
    prefs::Preferences::setInstancePath(file("config/preferencias.ini"));
    auto& prefs = prefs::Preferences::instance();
    const QString ini = prefs.path();

    // A short value (the recovery journal): the settings file and its folder.
    steps.clear();
    prefs.setStringList("cae_recovery_journal", {"24/12/2026 10:00 | Factura B | total $1.00 | disco lleno"});
    EXPECT_TRUE(hasStep(Kind::syncFile, ini));
    EXPECT_TRUE(hasStep(Kind::syncFolder, folderOf(ini)));

    // A long value: its own file, written whole.
    steps.clear();
    const QString big(prefs::Preferences::kLongValueChars + 1, QLatin1Char('x'));
    prefs.setString("site_sync_catalog_state", big);
    const QString own = ini + ".d/site_sync_catalog_state.txt";
    EXPECT_EQ(prefs.getString("site_sync_catalog_state"), big);
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(),
                            [&](const durable::Step& s) { return s.kind == Kind::rename && s.target == own; }));
    EXPECT_TRUE(hasStep(Kind::syncFolder, folderOf(own)));
    // Back to a short value: the file goes, and its folder says so.
    steps.clear();
    prefs.setString("site_sync_catalog_state", "corto");
    EXPECT_TRUE(hasStep(Kind::remove, own));
    EXPECT_EQ(prefs.getString("site_sync_catalog_state"), "corto");

    // A settings file that cannot be kept is said, as any failed write.
    failOn = Kind::syncFolder;
    EXPECT_THROW(prefs.setBool("guide_mode_enabled", true), AppError);
    failOn.reset();

    steps.clear();
    const QString keyFile = file("claves/secretos.key");
    system::SecretBox box(keyFile);
    EXPECT_TRUE(hasStep(Kind::syncFolder, folderOf(keyFile)));
}

// A cut between a write and its rename leaves the temporary file (for the
// secrets key, a copy of the key). The next start of each writer removes
// those of its own names, once a minute old, and nothing else.
TEST_F(DurableFile, AStartRemovesTheLeftoverTemporaryFilesOfItsOwnWritesOnly) {
    const QString config = file("config");
    ASSERT_TRUE(QDir().mkpath(config + "/preferencias.ini.d"));
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    auto put = [&](const QString& path, bool aged) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dato");
        f.close();
        if (aged) {
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
            f.close();
        }
        return path;
    };
    // A temporary name as a durable write of it makes.
    const QString made = durable::temporaryPathFor(config + "/secretos.key");
    EXPECT_EQ(QFileInfo(made).path(), config);
    EXPECT_TRUE(QFileInfo(made).fileName().startsWith(".secretos.key."));
    const QStringList leftovers{put(made, true),
                                put(config + "/preferencias.ini.d/.site_sync_catalog_state.txt.0123456789ab.tmp", true)};
    const QStringList kept{
        put(config + "/.secretos.key.abcdef012345.tmp", false),          // being written right now
        put(config + "/notas.tmp", true),                                // not one of its names
        put(config + "/secretos.key.abcdef012345.tmp", true),            // no leading point
        put(config + "/.secretos.key.ABCDEF012345.tmp", true),           // not its digits
        put(config + "/.secretos.key.abcdef01234.tmp", true),            // one digit short
        put(config + "/preferencias.ini.d/site_sync_catalog_state.txt", true),
    };
    EXPECT_EQ(durable::removeLeftovers(file("nada")), 0);  // a folder that does not exist

    system::SecretBox box(config + "/secretos.key");
    prefs::Preferences::setInstancePath(config + "/preferencias.ini");
    (void)prefs::Preferences::instance().path();
    for (const QString& f : leftovers) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& f : kept) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(hasStep(Kind::syncFolder, config));
}

}  // namespace
