#include "app/startup.h"

#include <QtGlobal>

namespace bk::app {

namespace {
QtMessageHandler previousHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (previousHandler) previousHandler(type, context, message);
}
}  // namespace

void silenceDebugOutput() {
    QtMessageHandler old = qInstallMessageHandler(quietHandler);
    if (old != quietHandler) previousHandler = old;
}

void migrateGuidePreferences(prefs::Preferences& prefs) {
    using namespace prefs::keys;
    if (prefs.getBool(guideMigratedV1, false)) return;
    if (prefs.getBool(hasSeenOnboarding, false))
        prefs.setBool(QString::fromLatin1(guideSeenPrefix) + "dashboard", true);
    if (prefs.getBool(hasSeenPosOnboarding, false))
        prefs.setBool(QString::fromLatin1(guideSeenPrefix) + "pos", true);
    prefs.setBool(guideMigratedV1, true);
}

}  // namespace bk::app
