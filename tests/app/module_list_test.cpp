// The program's start-up list: every module's install on it once, none left
// out, and the gallery installing only from it, by name. The list is the
// table the configure step writes from the modules' CMake calls, so these
// checks read the tree for install functions the list does not run.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <map>
#include <set>
#include <stdexcept>

#include "app/module_list.h"
#include "app/periodic_jobs.h"
#include "app/sync_status.h"
#include "app/ui/registries.h"
#include "dashboard/ui/dashboard_cards.h"
#include "platform/pdf/print_service.h"
#include "platform/state/providers.h"
#include "support/store_test.h"
#include "sync/sync_service.h"

namespace {

QString fileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(f.readAll());
}

void writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(text.toUtf8());
}

QStringList filesUnder(const QString& dir, const QStringList& patterns) {
    QStringList out;
    QDirIterator it(dir, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
}

struct Declared {
    QString qualified;  // "bk::pos::ui::install"
    QString header;     // relative to src/
};

// The install functions the headers under `srcDir` declare at namespace
// scope ("void install…(" at the start of a line, inside "namespace x {").
std::vector<Declared> declaredInstalls(const QString& srcDir) {
    static const QRegularExpression opened(QStringLiteral(R"(^namespace\s+([\w:]+)\s*\{)"));
    static const QRegularExpression declared(QStringLiteral(R"(^void\s+(install\w*)\s*\()"));
    const QDir src(srcDir);
    std::vector<Declared> out;
    for (const QString& path : filesUnder(srcDir, {QStringLiteral("*.h")})) {
        QString ns;
        for (const QString& line : fileText(path).split(QLatin1Char('\n'))) {
            if (const auto m = opened.match(line); m.hasMatch()) ns = m.captured(1);
            if (const auto m = declared.match(line); m.hasMatch() && !ns.isEmpty())
                out.push_back({ns + QStringLiteral("::") + m.captured(1), src.relativeFilePath(path)});
        }
    }
    return out;
}

QString lastName(const QString& qualified) { return qualified.section(QStringLiteral("::"), -1); }

// Whether a source of the module that declares `header` (its folder, less a
// trailing "ui", and below) calls `name`: "name(" or "ns::name(", not its
// definition "void name(" nor a member call "x.name(".
bool calledInModule(const QString& srcDir, const QString& header, const QString& name) {
    const QRegularExpression call(QStringLiteral(R"((?<!void )(?<![\w:.>])(?:[\w:]*::)?%1\s*\()")
                                      .arg(QRegularExpression::escape(name)));
    QString folder = QFileInfo(header).path();
    if (folder == QStringLiteral("ui") || folder.endsWith(QStringLiteral("/ui"))) folder.chop(3);
    for (const QString& path : filesUnder(QDir(srcDir).filePath(folder), {QStringLiteral("*.cpp")}))
        if (call.match(fileText(path)).hasMatch()) return true;
    return false;
}

// One line per install function of the tree that is neither on `listed`
// (qualified names) nor run by another install of its module.
QStringList unlistedInstalls(const QString& srcDir, const std::set<QString>& listed) {
    QStringList faults;
    for (const Declared& d : declaredInstalls(srcDir)) {
        if (listed.contains(d.qualified) || calledInModule(srcDir, d.header, lastName(d.qualified))) continue;
        faults << QStringLiteral("%1 (%2) is not on the start-up list").arg(d.qualified, d.header);
    }
    faults.sort();
    return faults;
}

// One line per call of an install function in the gallery's sources: a shot
// installs from the program's list, by name. A line defining a helper of
// such a name is not a call.
QStringList handInstalls(const QString& galleryDir, const std::vector<Declared>& installs,
                         const std::set<QString>& listed) {
    QStringList names;
    for (const Declared& d : installs) names << QRegularExpression::escape(lastName(d.qualified));
    for (const QString& q : listed) names << QRegularExpression::escape(lastName(q));
    names.removeDuplicates();
    const QRegularExpression call(
        QStringLiteral(R"((?<![\w.>])(?:[\w:]*::)?(%1)\s*\()").arg(names.join(QLatin1Char('|'))));
    QStringList faults;
    for (const QString& path : filesUnder(galleryDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")})) {
        const QStringList lines = fileText(path).split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n) {
            if (lines[n].trimmed().startsWith(QStringLiteral("void "))) continue;
            auto it = call.globalMatch(lines[n]);
            while (it.hasNext())
                faults << QStringLiteral("%1:%2 calls %3")
                              .arg(QFileInfo(path).fileName())
                              .arg(n + 1)
                              .arg(it.next().captured(1));
        }
    }
    faults.sort();
    return faults;
}

std::set<QString> listedFunctions(const std::vector<bk::app::ModuleInstall>& list) {
    std::set<QString> out;
    for (const auto& entry : list) out.insert(QString::fromLatin1(entry.function));
    return out;
}

class ModuleListTest : public bk::test::StoreTest {
protected:
    void TearDown() override {
        using namespace bk;
        app::ui::ModuleRegistry::instance().clear();
        app::ui::TrackingTabRegistry::instance().clear();
        app::ui::SettingsSectionRegistry::instance().clear();
        app::PeriodicJobs::instance().clear();
        dashboard::DashboardCardRegistry::instance().clear();
        app::SyncStatusSource::instance().provider = {};
        delete sync::SyncService::instance();
        sync::SyncService::setInstance(nullptr);
        pdf::PrintService::setSystem(nullptr);
        scope.reset();
        StoreTest::TearDown();
    }

    std::unique_ptr<bk::state::AppScope> scope = std::make_unique<bk::state::AppScope>();
};

class ModuleListTreeTest : public bk::test::TempDirTest {};

}  // namespace

// Each entry run alone over empty registries: every module of the shell's
// menu (0 to 14) and every follow-ups tab (1 to 8) comes from exactly one
// entry, no settings section from two, and the names and functions are unique.
TEST_F(ModuleListTest, TheProgramsListInstallsEachModuleOnce) {
    using namespace bk::app;
    const std::vector<ModuleInstall>& list = programModules();
    ASSERT_GE(list.size(), 20u);
    EXPECT_STREQ(list.front().name, "print_service") << "the print service comes before every screen";

    std::map<QString, int> names, functions;
    std::map<int, QStringList> modules, tabs;
    std::map<QString, QStringList> sections;
    for (const ModuleInstall& entry : list) {
        ++names[QString::fromLatin1(entry.name)];
        ++functions[QString::fromLatin1(entry.function)];
        ui::ModuleRegistry::instance().clear();
        ui::TrackingTabRegistry::instance().clear();
        ui::SettingsSectionRegistry::instance().clear();
        entry.install(*scope);
        for (const ui::ModuleEntry* m : ui::ModuleRegistry::instance().all()) modules[m->index] << entry.name;
        for (const ui::TrackingTabEntry* t : ui::TrackingTabRegistry::instance().all()) tabs[t->position] << entry.name;
        for (const ui::SettingsSectionEntry* s : ui::SettingsSectionRegistry::instance().all())
            sections[s->key] << entry.name;
    }
    for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name.toStdString();
    for (const auto& [function, count] : functions) EXPECT_EQ(count, 1) << function.toStdString();
    for (int index = 0; index <= 14; ++index)
        EXPECT_EQ(modules[index].size(), 1) << "module " << index << ": " << modules[index].join(' ').toStdString();
    EXPECT_EQ(modules.size(), 15u);
    for (int position = 1; position <= 8; ++position)
        EXPECT_EQ(tabs[position].size(), 1) << "tab " << position << ": " << tabs[position].join(' ').toStdString();
    EXPECT_EQ(tabs.size(), 8u);
    for (const auto& [key, by] : sections) EXPECT_EQ(by.size(), 1) << key.toStdString() << ": " << by.join(' ').toStdString();
    EXPECT_FALSE(sections.empty());
}

// Every install function a header declares is on the list or run by one that
// is, so a new module cannot be forgotten; the gallery calls none by hand.
TEST(ModuleList, NoInstallOfTheTreeIsLeftOffAndTheGalleryInstallsByName) {
    const QString srcDir = QStringLiteral(BK_SOURCE_DIR);
    const std::set<QString> listed = listedFunctions(bk::app::programModules());
    const std::vector<Declared> installs = declaredInstalls(srcDir);
    ASSERT_GE(installs.size(), 25u);
    // Each entry's library owns its header's folder: the table's order is the
    // order of the libraries that declare the entries.
    std::map<QString, QStringList> folders;
    for (const QString& line : fileText(QStringLiteral(BK_MODULE_MANIFEST)).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3) continue;
        for (const QString& source : fields[1].split(QLatin1Char(' '), Qt::SkipEmptyParts))
            folders[fields[0]] << QFileInfo(source).path();
    }
    for (const bk::app::ModuleInstall& entry : bk::app::programModules()) {
        const QString function = QString::fromLatin1(entry.function);
        const QString header = QString::fromLatin1(entry.header);
        EXPECT_TRUE(folders[QString::fromLatin1(entry.library)].contains(QFileInfo(header).path()))
            << entry.name << ": " << entry.library << " has no source beside " << entry.header;
        // One entry is a service's set-up of another name (the tax agency client's openssl).
        if (!lastName(function).startsWith(QStringLiteral("install"))) continue;
        EXPECT_TRUE(std::any_of(installs.begin(), installs.end(),
                                [&](const Declared& d) { return d.qualified == function && d.header == header; }))
            << entry.name << ": " << entry.header << " does not declare " << entry.function;
    }
    const QStringList unlisted = unlistedInstalls(srcDir, listed);
    EXPECT_TRUE(unlisted.isEmpty()) << unlisted.join(QLatin1Char('\n')).toStdString();
    const QStringList byHand = handInstalls(QStringLiteral(BK_GALLERY_DIR), installs, listed);
    EXPECT_TRUE(byHand.isEmpty()) << byHand.join(QLatin1Char('\n')).toStdString();
}

// A small tree shows what the checks catch: an install nobody lists or runs,
// in a nested namespace; one run by a listed install passes, as does a
// member function of that name; a gallery file's call of an install by hand
// fails, its own helper of that name does not.
TEST_F(ModuleListTreeTest, NamesTheForgottenInstallAndTheHandCall) {
    writeFile(file("src/shop/ui/shop_screen.h"), "#pragma once\nnamespace bk::shop::ui {\nvoid install();\n"
                                             "void installShopTab();\nvoid installFresh(state::AppScope& scope);\n}\n");
    writeFile(file("src/shop/ui/shop_screen.cpp"), "namespace bk::shop::ui {\nvoid installShopTab() {}\n"
                                               "void install() {\n    installShopTab();\n}\n"
                                               "void installFresh(state::AppScope&) {}\n}\n");
    writeFile(file("src/shop/ui/widget.h"), "#pragma once\nnamespace bk::shop::ui {\nclass W {\n"
                                        "    void installFilter();\n};\n}\n");
    const std::set<QString> listed{QStringLiteral("bk::shop::ui::install")};
    EXPECT_EQ(unlistedInstalls(file("src"), listed),
              (QStringList{"bk::shop::ui::installFresh (shop/ui/shop_screen.h) is not on the start-up list"}));
    EXPECT_TRUE(unlistedInstalls(file("src"), {"bk::shop::ui::install", "bk::shop::ui::installFresh"}).isEmpty());

    writeFile(file("tools/gallery/shop_shots.cpp"), "void install() {}\nvoid shots(SeededApp& app) {\n"
                                                "    app.install({\"shop\"});\n    install();\n"
                                                "    bk::shop::ui::installShopTab();\n}\n");
    const std::vector<Declared> installs = declaredInstalls(file("src"));
    EXPECT_EQ(handInstalls(file("tools/gallery"), installs, listed),
              (QStringList{"shop_shots.cpp:4 calls install", "shop_shots.cpp:5 calls installShopTab"}));
    writeFile(file("tools/gallery/shop_shots.cpp"), "void shots(SeededApp& app) {\n    app.install({\"shop\"});\n}\n");
    EXPECT_TRUE(handInstalls(file("tools/gallery"), installs, listed).isEmpty());
}

// A named subset runs in the list's order, each entry once; a name the list
// does not hold is refused before anything runs.
TEST(ModuleList, InstallsANamedSubsetInTheListsOrder) {
    static std::vector<QString> ran;
    ran.clear();
    const std::vector<bk::app::ModuleInstall> list{
        {"first", "a", "a.h", "a::first", [](bk::state::AppScope&) { ran.push_back(QStringLiteral("first")); }},
        {"second", "b", "b.h", "b::second", [](bk::state::AppScope&) { ran.push_back(QStringLiteral("second")); }},
        {"third", "c", "c.h", "c::third", [](bk::state::AppScope&) { ran.push_back(QStringLiteral("third")); }},
    };
    bk::state::AppScope scope;
    bk::app::installModules(list, scope, {QStringLiteral("third"), QStringLiteral("first"), QStringLiteral("third")});
    EXPECT_EQ(ran, (std::vector<QString>{"first", "third"}));

    ran.clear();
    EXPECT_THROW(bk::app::installModules(list, scope, {QStringLiteral("first"), QStringLiteral("fourth")}),
                 std::invalid_argument);
    EXPECT_TRUE(ran.empty());
    bk::app::installModules(list, scope);
    EXPECT_EQ(ran, (std::vector<QString>{"first", "second", "third"}));
}
