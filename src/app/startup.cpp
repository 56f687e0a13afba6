#include "app/startup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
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

bool useArgentineSpanish() {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    auto* translator = new QTranslator(app);
    // qtbase_es covers the dialogs, buttons and calendars of the widgets.
    if (!translator->load(QLocale(QLocale::Spanish, QLocale::Argentina), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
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
