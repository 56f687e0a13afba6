#include <gtest/gtest.h>

#include <QUrl>

#include "app/startup.h"
#include "platform/system/url_launcher.h"
#include "support/temp_dir.h"

using namespace bk;

class Startup : public test::TempDirTest {};

TEST_F(Startup, GuideFlagsMigrateOnce) {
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
        prefs::Preferences p(file(QString("p%1.ini").arg(n++)));
        if (c.migrated) p.setBool("guide_migrated_v1", *c.migrated);
        if (c.seen) p.setBool("hasSeenOnboarding", *c.seen);
        if (c.seenPos) p.setBool("hasSeenPosOnboarding", *c.seenPos);
        app::migrateGuidePreferences(p);
        EXPECT_EQ(p.getBool("guide_seen_dashboard"), c.dashboard) << n;
        EXPECT_EQ(p.getBool("guide_seen_pos"), c.pos) << n;
        EXPECT_EQ(p.getBool("guide_migrated_v1"), true);
        // The old flags stay as they were.
        EXPECT_EQ(p.getBool("hasSeenOnboarding"), c.seen);
    }
}

namespace {
QStringList captured;
void capture(QtMsgType, const QMessageLogContext&, const QString& m) { captured << m; }
}  // namespace

TEST(DebugOutput, DebugLinesGoNowhereWarningsStillDo) {
    QtMessageHandler old = qInstallMessageHandler(capture);
    app::silenceDebugOutput();
    qDebug() << "secreto";
    qInfo() << "info";
    qWarning() << "aviso";
    qInstallMessageHandler(old);
    EXPECT_EQ(captured, QStringList{"aviso"});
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
    EXPECT_FALSE(system::isLaunchable(QUrl("https://")));
    EXPECT_FALSE(system::openUrl(QUrl("file:///tmp")));
}
