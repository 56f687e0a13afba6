// The modules' two ladders: src/CMakeLists.txt lists the modules lowest
// first. A service (a module's own folder) includes and links only services
// of its floor or below, never a screen; a screen (a module's ui/ folder)
// may use any service, and screens of its floor or below, and only a screen
// links a Qt library that brings widgets. Header includes form no cycle either. Every module names in CMake each module it includes:
// the test configuration links all modules into one library, so only this
// check shows a missing or upward dependency before a release build fails to
// link. The checks read the tree and the manifest the configure step writes
// from the targets' own dependencies, so a new include or link that breaks a
// ladder fails here with its file and line, or its library.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "support/temp_dir.h"

namespace {

QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(f.readAll());
}

// The module folders in build order, as src/CMakeLists.txt adds them.
std::vector<QString> moduleOrder(const QString& srcDir) {
    static const QRegularExpression added(QStringLiteral(R"(^\s*add_subdirectory\(\s*([^\s)]+)\s*\))"),
                                          QRegularExpression::MultilineOption);
    std::vector<QString> order;
    auto it = added.globalMatch(readAll(srcDir + QStringLiteral("/CMakeLists.txt")));
    while (it.hasNext()) order.push_back(it.next().captured(1));
    return order;
}

// The module of a path relative to src/: the longest listed folder it lies
// in ("documents/receipts/ui/x.h" is in documents/receipts, not documents);
// -1 for files outside every module (main.cpp).
int moduleOf(const std::vector<QString>& order, const QString& relative) {
    int found = -1;
    qsizetype longest = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const QString folder = order[i] + QLatin1Char('/');
        if (relative.startsWith(folder) && folder.size() > longest) {
            found = int(i);
            longest = folder.size();
        }
    }
    return found;
}

struct Include {
    QString file;    // relative to src/
    int line = 0;
    QString target;  // relative to src/, an existing file
};

// Every #include "…" of the sources under src/ that names a file of src/
// (from src/ or from the including file's folder); generated files are left out.
// The includes of one file that name a file of src/, from src/ or from
// `folder` (relative to src/); `shown` is the file's name in the results.
void includesOf(const QString& path, const QString& shown, const QString& folder, const QDir& src,
                std::vector<Include>& out) {
    static const QRegularExpression quoted(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    const QStringList lines = readAll(path).split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QRegularExpressionMatch m = quoted.match(lines[n]);
        if (!m.hasMatch()) continue;
        const QString name = m.captured(1);
        QString target;
        if (QFileInfo::exists(src.filePath(name)))
            target = QDir::cleanPath(name);
        else if (!folder.isEmpty() && QFileInfo::exists(src.filePath(folder + QLatin1Char('/') + name)))
            target = QDir::cleanPath(folder + QLatin1Char('/') + name);
        if (!target.isEmpty()) out.push_back({shown, n + 1, target});
    }
}

std::vector<Include> includes(const QString& srcDir) {
    const QDir src(srcDir);
    std::vector<Include> out;
    QDirIterator it(srcDir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = src.relativeFilePath(path);
        includesOf(path, relative, QFileInfo(relative).path(), src, out);
    }
    return out;
}

// A file of a screen folder ("pos/ui/x.cpp", "app/ui/y.h").
bool isScreenFile(const QString& relative) {
    return relative.startsWith(QStringLiteral("ui/")) || relative.contains(QStringLiteral("/ui/"));
}

// Why a service or screen of floor `from` may not use one of floor `to`, or
// empty when its ladder allows it.
QString ladderFault(const std::vector<QString>& order, int from, bool fromScreen, int to, bool toScreen) {
    if (!fromScreen && toScreen) return QStringLiteral("a service uses a screen");
    if (fromScreen && !toScreen) return {};  // screens use any service
    if (to > from) return QStringLiteral("%1 comes after %2").arg(order[size_t(to)], order[size_t(from)]);
    return {};
}

// One line per include that breaks a ladder.
QStringList upwardIncludes(const QString& srcDir) {
    const std::vector<QString> order = moduleOrder(srcDir);
    QStringList faults;
    for (const Include& inc : includes(srcDir)) {
        const int from = moduleOf(order, inc.file);
        const int to = moduleOf(order, inc.target);
        if (from < 0 || to < 0) continue;
        const QString why = ladderFault(order, from, isScreenFile(inc.file), to, isScreenFile(inc.target));
        if (!why.isEmpty())
            faults << QStringLiteral("%1:%2 includes \"%3\" (%4)").arg(inc.file).arg(inc.line).arg(inc.target, why);
    }
    faults.sort();
    return faults;
}

// A cycle of header includes, as the headers in turn ("a.h -> b.h -> a.h");
// empty when there is none.
QString headerCycle(const QString& srcDir) {
    std::map<QString, std::set<QString>> edges;
    for (const Include& inc : includes(srcDir))
        if (inc.file.endsWith(QStringLiteral(".h")) && inc.target.endsWith(QStringLiteral(".h")))
            edges[inc.file].insert(inc.target);
    enum Mark { unseen, open, done };
    std::map<QString, Mark> marks;
    std::vector<QString> path;
    QString cycle;
    std::function<bool(const QString&)> visit = [&](const QString& header) {
        marks[header] = open;
        path.push_back(header);
        for (const QString& next : edges[header]) {
            if (marks[next] == open) {
                QStringList shown;
                for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) shown << *at;
                shown << next;
                cycle = shown.join(QStringLiteral(" -> "));
                return true;
            }
            if (marks[next] == unseen && visit(next)) return true;
        }
        path.pop_back();
        marks[header] = done;
        return false;
    };
    for (const auto& [header, targets] : edges)
        if (marks[header] == unseen && visit(header)) break;
    return cycle;
}

// One library of the build, as CMake's configure step writes them: its
// sources relative to src/, the modules it names as dependencies and the Qt
// libraries it links (a fourth field the test programs' manifest has not).
struct Module {
    QString name;
    QStringList sources;
    QSet<QString> deps;
    QStringList qt;
};

std::vector<Module> readManifest(const QString& path) {
    std::vector<Module> modules;
    for (const QString& line : readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3 && fields.size() != 4) continue;
        Module m{fields[0], fields[1].split(QLatin1Char(' '), Qt::SkipEmptyParts), {}, {}};
        for (const QString& dep : fields[2].split(QLatin1Char(' '), Qt::SkipEmptyParts)) m.deps.insert(dep);
        if (fields.size() == 4) m.qt = fields[3].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        modules.push_back(std::move(m));
    }
    return modules;
}

// A Qt library that is widgets or brings them: every *Widgets library,
// printing with its dialogs, charts, and the designer's and help's.
bool bringsWidgets(const QString& qt) {
    static const QSet<QString> others{QStringLiteral("Qt6::PrintSupport"), QStringLiteral("Qt6::Charts"),
                                      QStringLiteral("Qt6::UiTools"), QStringLiteral("Qt6::Designer"),
                                      QStringLiteral("Qt6::Help")};
    return qt.endsWith(QStringLiteral("Widgets")) || others.contains(qt);
}

// One line per widget library a service (a library not named "_ui") links:
// services produce, screens show and print.
QStringList serviceWidgetLinks(const QString& manifestPath) {
    QStringList faults;
    for (const Module& m : readManifest(manifestPath)) {
        if (m.name.endsWith(QStringLiteral("_ui"))) continue;
        for (const QString& qt : m.qt)
            if (bringsWidgets(qt)) faults << QStringLiteral("%1 links %2 (a service links widgets)").arg(m.name, qt);
    }
    faults.sort();
    return faults;
}

// The library a file of src/ belongs to: the one that lists it, else the one
// that lists its .cpp, else the one with most sources in its folder; empty
// for a file no library or several libraries list (the shared empty.cpp).
class Owners {
public:
    explicit Owners(const std::vector<Module>& modules) {
        for (const Module& m : modules)
            for (const QString& source : m.sources) {
                auto [at, added] = owner_.try_emplace(source, m.name);
                if (!added && at->second != m.name) shared_.insert(source);
            }
        for (const auto& [source, name] : owner_)
            if (!shared_.contains(source)) ++perFolder_[QFileInfo(source).path()][name];
    }

    QString of(const QString& file) const {
        if (shared_.contains(file)) return {};
        if (auto at = owner_.find(file); at != owner_.end()) return at->second;
        const QString base = file.left(file.lastIndexOf(QLatin1Char('.')));
        const QString cpp = base + QStringLiteral(".cpp");
        if (auto at = owner_.find(cpp); at != owner_.end() && !shared_.contains(cpp)) return at->second;
        const auto folder = perFolder_.find(QFileInfo(file).path());
        if (folder == perFolder_.end()) return {};
        QString best;
        int most = 0;
        for (const auto& [name, count] : folder->second)
            if (count > most) best = name, most = count;
        return best;
    }

private:
    std::map<QString, QString> owner_;
    QSet<QString> shared_;
    std::map<QString, std::map<QString, int>> perFolder_;
};

// One line per dependency a library names that breaks a ladder: a library's
// floor is its sources' module, and a "_ui" library is a screen.
QStringList upwardLinks(const QString& srcDir, const QString& manifestPath) {
    const std::vector<QString> order = moduleOrder(srcDir);
    const std::vector<Module> modules = readManifest(manifestPath);
    struct Place {
        int floor = -1;
        bool screen = false;
    };
    std::map<QString, Place> places;
    for (const Module& m : modules)
        for (const QString& source : m.sources)
            if (moduleOf(order, source) >= 0 && !source.startsWith(QStringLiteral("platform/empty"))) {
                places[m.name] = {moduleOf(order, source), m.name.endsWith(QStringLiteral("_ui"))};
                break;
            }
    QStringList faults;
    for (const Module& m : modules) {
        const auto from = places.find(m.name);
        if (from == places.end()) continue;
        for (const QString& dep : m.deps) {
            const auto to = places.find(dep);
            if (to == places.end()) continue;
            const QString why =
                ladderFault(order, from->second.floor, from->second.screen, to->second.floor, to->second.screen);
            if (!why.isEmpty()) faults << QStringLiteral("%1 links %2 (%3)").arg(m.name, dep, why);
        }
    }
    faults.sort();
    return faults;
}

// One line per include of another library that the including library does not name.
QStringList undeclaredIncludes(const QString& srcDir, const QString& manifestPath) {
    const std::vector<Module> modules = readManifest(manifestPath);
    std::map<QString, const Module*> byName;
    for (const Module& m : modules) byName[m.name] = &m;
    const Owners owners(modules);
    QStringList faults;
    for (const Include& inc : includes(srcDir)) {
        const QString from = owners.of(inc.file);
        const QString to = owners.of(inc.target);
        if (from.isEmpty() || to.isEmpty() || from == to) continue;
        if (!byName.at(from)->deps.contains(to))
            faults << QStringLiteral("%1:%2 includes \"%3\" (%4 does not name %5 among its dependencies)")
                          .arg(inc.file)
                          .arg(inc.line)
                          .arg(inc.target, from, to);
    }
    faults.sort();
    return faults;
}

// One line per include of a test program's source whose module the program
// does not link, directly or through the modules it names: such a program
// links only in the one-library build.
QStringList unlinkedTestIncludes(const QString& rootDir, const QString& moduleManifest,
                                 const QString& testManifest) {
    const std::vector<Module> modules = readManifest(moduleManifest);
    std::map<QString, const Module*> byName;
    for (const Module& m : modules) byName[m.name] = &m;
    const Owners owners(modules);
    const QDir root(rootDir);
    const QDir src(root.filePath(QStringLiteral("src")));
    QStringList faults;
    for (const Module& program : readManifest(testManifest)) {
        QSet<QString> linked;
        std::vector<QString> pending(program.deps.begin(), program.deps.end());
        while (!pending.empty()) {
            const QString name = pending.back();
            pending.pop_back();
            if (linked.contains(name)) continue;
            linked.insert(name);
            if (auto at = byName.find(name); at != byName.end())
                pending.insert(pending.end(), at->second->deps.begin(), at->second->deps.end());
        }
        std::vector<Include> found;
        for (const QString& source : program.sources) includesOf(root.filePath(source), source, {}, src, found);
        for (const Include& inc : found) {
            const QString to = owners.of(inc.target);
            if (!to.isEmpty() && !linked.contains(to))
                faults << QStringLiteral("%1:%2 includes \"%3\" (%4 does not link %5)")
                              .arg(inc.file)
                              .arg(inc.line)
                              .arg(inc.target, program.name, to);
        }
    }
    faults.sort();
    return faults;
}

void write(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    f.write(text.toUtf8());
}

class ModuleOrderFixture : public bk::test::TempDirTest {};

}  // namespace

TEST(ModuleOrder, TheTreeIncludesOnlyDownwardsAndHasNoHeaderCycle) {
    const QString srcDir = QStringLiteral(BK_SOURCE_DIR);
    const std::vector<QString> order = moduleOrder(srcDir);
    // The list is read, not assumed: the lowest floor first, the nested folders found.
    ASSERT_GE(order.size(), 20u);
    EXPECT_EQ(order.front(), "platform");
    EXPECT_NE(std::find(order.begin(), order.end(), "documents/receipts"), order.end());
    EXPECT_GT(includes(srcDir).size(), 1000u);

    const QStringList faults = upwardIncludes(srcDir);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    const QString cycle = headerCycle(srcDir);
    EXPECT_TRUE(cycle.isEmpty()) << cycle.toStdString();
}

TEST(ModuleOrder, EveryModuleNamesTheModulesItIncludes) {
    const QString manifest = QStringLiteral(BK_MODULE_MANIFEST);
    const std::vector<Module> modules = readManifest(manifest);
    ASSERT_GE(modules.size(), 30u) << manifest.toStdString();
    const QStringList faults = undeclaredIncludes(QStringLiteral(BK_SOURCE_DIR), manifest);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    const QStringList links = upwardLinks(QStringLiteral(BK_SOURCE_DIR), manifest);
    EXPECT_TRUE(links.isEmpty()) << links.join(QLatin1Char('\n')).toStdString();

    const QString tests = QStringLiteral(BK_TEST_MANIFEST);
    ASSERT_GE(readManifest(tests).size(), 100u) << tests.toStdString();
    const QStringList unlinked =
        unlinkedTestIncludes(QStringLiteral(BK_SOURCE_DIR) + QStringLiteral("/.."), manifest, tests);
    EXPECT_TRUE(unlinked.isEmpty()) << unlinked.join(QLatin1Char('\n')).toStdString();
}

// No service library links widgets: the manifest holds each library's Qt
// libraries (the screens' among them, so the check reads them), and none of
// a service brings widgets.
TEST(ModuleOrder, NoServiceLinksAWidgetLibrary) {
    const QString manifest = QStringLiteral(BK_MODULE_MANIFEST);
    const std::vector<Module> modules = readManifest(manifest);
    const auto appUi = std::find_if(modules.begin(), modules.end(), [](const Module& m) { return m.name == "app_ui"; });
    ASSERT_NE(appUi, modules.end()) << manifest.toStdString();
    EXPECT_TRUE(appUi->qt.contains("Qt6::Widgets")) << appUi->qt.join(' ').toStdString();
    const QStringList faults = serviceWidgetLinks(manifest);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// A service that links widgets, printing, charts or a *Widgets library
// fails; a screen may, Qt's libraries without widgets pass, and a line
// without the Qt field (the test programs' manifest) is still read.
TEST_F(ModuleOrderFixture, NamesTheServiceThatLinksWidgets) {
    const QString manifest = file("manifest.tsv");
    write(manifest, "low\tlow/a.cpp\t\tQt6::Core Qt6::Gui Qt6::Charts\n"
                    "low_ui\tlow/ui/v.cpp\tlow\tQt6::Widgets Qt6::PrintSupport Qt6::Charts\n"
                    "mid\tmid/b.cpp\tlow\tQt6::PrintSupport Qt6::Svg Qt6::SvgWidgets\n"
                    "top\ttop/c.cpp\tmid\tQt6::Widgets\n"
                    "old\told/d.cpp\tlow\n");
    EXPECT_EQ(serviceWidgetLinks(manifest), (QStringList{
                                                "low links Qt6::Charts (a service links widgets)",
                                                "mid links Qt6::PrintSupport (a service links widgets)",
                                                "mid links Qt6::SvgWidgets (a service links widgets)",
                                                "top links Qt6::Widgets (a service links widgets)",
                                            }));
    EXPECT_EQ(readManifest(manifest).size(), 5u);

    write(manifest, "low\tlow/a.cpp\t\tQt6::Core Qt6::Gui\nlow_ui\tlow/ui/v.cpp\tlow\tQt6::Widgets Qt6::Charts\n"
                    "mid\tmid/b.cpp\tlow\tQt6::Svg Qt6::Multimedia Qt6::Network\nold\told/d.cpp\tlow\n");
    EXPECT_TRUE(serviceWidgetLinks(manifest).isEmpty());
}

// A small tree shows what the check catches: an include of a later module,
// also through a nested module folder and from the including file's own
// folder, and a cycle of headers; includes downwards and of outside
// headers pass.
TEST_F(ModuleOrderFixture, NamesTheFileTheIncludeAndTheCycle) {
    write(file("CMakeLists.txt"), "add_subdirectory(low)\nadd_subdirectory(mid)\n  add_subdirectory( top/inner )\n"
                                  "add_subdirectory(top)\n");
    write(file("low/a.h"), "#pragma once\n#include <vector>\n#include \"mid/b.h\"\n");
    write(file("mid/b.h"), "#pragma once\n#include \"low/c.h\"\n");
    write(file("low/c.h"), "#pragma once\n#include \"a.h\"\n");
    write(file("mid/b.cpp"), "#include \"mid/b.h\"\n#include \"missing/gone.h\"\n\n  #  include \"top/inner/d.h\"\n");
    write(file("top/inner/d.h"), "#pragma once\n#include \"top/e.h\"\n");
    write(file("top/e.h"), "#pragma once\n#include \"top/inner/d.h\"\n#include \"low/c.h\"\n");
    write(file("main.cpp"), "#include \"top/e.h\"\n");

    EXPECT_EQ(moduleOrder(dir()), (std::vector<QString>{"low", "mid", "top/inner", "top"}));
    EXPECT_EQ(upwardIncludes(dir()), (QStringList{
                                         "low/a.h:3 includes \"mid/b.h\" (mid comes after low)",
                                         "mid/b.cpp:4 includes \"top/inner/d.h\" (top/inner comes after mid)",
                                         "top/inner/d.h:2 includes \"top/e.h\" (top comes after top/inner)",
                                     }));
    EXPECT_EQ(headerCycle(dir()), "low/a.h -> mid/b.h -> low/c.h -> low/a.h");

    write(file("low/a.h"), "#pragma once\n");
    write(file("top/inner/d.h"), "#pragma once\n");
    write(file("mid/b.cpp"), "#include \"mid/b.h\"\n");
    EXPECT_TRUE(upwardIncludes(dir()).isEmpty());
    EXPECT_TRUE(headerCycle(dir()).isEmpty());
}

// The two ladders on a small tree: a service that includes or links a
// screen, or a later service, fails; a screen that uses a later service
// passes, one that uses a later screen fails.
TEST_F(ModuleOrderFixture, ServicesAndScreensClimbTheirOwnLadders) {
    write(file("CMakeLists.txt"), "add_subdirectory(low)\nadd_subdirectory(top)\n");
    write(file("low/a.h"), "#pragma once\n");
    write(file("low/a.cpp"), "#include \"low/a.h\"\n#include \"low/ui/v.h\"\n");
    write(file("low/ui/v.h"), "#pragma once\n#include \"top/b.h\"\n");
    write(file("low/ui/v.cpp"), "#include \"low/ui/v.h\"\n#include \"top/ui/w.h\"\n");
    write(file("top/b.h"), "#pragma once\n#include \"low/a.h\"\n");
    write(file("top/b.cpp"), "#include \"top/b.h\"\n");
    write(file("top/ui/w.h"), "#pragma once\n#include \"low/ui/v.h\"\n");
    write(file("top/ui/w.cpp"), "#include \"top/ui/w.h\"\n#include \"low/a.h\"\n");
    EXPECT_EQ(upwardIncludes(dir()), (QStringList{
                                         "low/a.cpp:2 includes \"low/ui/v.h\" (a service uses a screen)",
                                         "low/ui/v.cpp:2 includes \"top/ui/w.h\" (top comes after low)",
                                     }));

    const QString manifest = file("manifest.tsv");
    write(manifest, "low\tlow/a.cpp\tlow_ui top\nlow_ui\tlow/ui/v.cpp\tlow top top_ui\ntop\ttop/b.cpp\tlow\n"
                    "top_ui\ttop/ui/w.cpp\ttop low low_ui\n");
    EXPECT_EQ(upwardLinks(dir(), manifest), (QStringList{
                                                "low links low_ui (a service uses a screen)",
                                                "low links top (top comes after low)",
                                                "low_ui links top_ui (top comes after low)",
                                            }));
    write(manifest, "low\tlow/a.cpp\t\nlow_ui\tlow/ui/v.cpp\tlow top\ntop\ttop/b.cpp\tlow\n"
                    "top_ui\ttop/ui/w.cpp\ttop low low_ui\n");
    EXPECT_TRUE(upwardLinks(dir(), manifest).isEmpty());
}

// An include of a library the includer does not name fails, from a source, a
// header without its own .cpp and a screen folder of its own; the shared
// empty source and includes inside one library pass.
TEST_F(ModuleOrderFixture, NamesTheIncludeOfAnUndeclaredModule) {
    write(file("low/a.h"), "#pragma once\n");
    write(file("low/a.cpp"), "#include \"low/a.h\"\n");
    write(file("low/only.h"), "#pragma once\n");
    write(file("mid/b.h"), "#pragma once\n#include \"low/only.h\"\n");
    write(file("mid/b.cpp"), "#include \"mid/b.h\"\n#include \"low/a.h\"\n#include \"b.h\"\n");
    write(file("mid/ui/c.cpp"), "#include \"mid/b.h\"\n#include \"low/a.h\"\n");
    write(file("empty.cpp"), "#include \"low/a.h\"\n");
    const QString manifest = file("manifest.tsv");
    write(manifest, "low\tlow/a.cpp empty.cpp\t\nmid\tmid/b.cpp empty.cpp\t\nmid_ui\tmid/ui/c.cpp\tmid\n");

    EXPECT_EQ(undeclaredIncludes(dir(), manifest),
              (QStringList{
                  "mid/b.cpp:2 includes \"low/a.h\" (mid does not name low among its dependencies)",
                  "mid/b.h:2 includes \"low/only.h\" (mid does not name low among its dependencies)",
                  "mid/ui/c.cpp:2 includes \"low/a.h\" (mid_ui does not name low among its dependencies)",
              }));

    write(manifest, "low\tlow/a.cpp empty.cpp\t\nmid\tmid/b.cpp empty.cpp\tlow\nmid_ui\tmid/ui/c.cpp\tmid low\n");
    EXPECT_TRUE(undeclaredIncludes(dir(), manifest).isEmpty());
}

// A test program must link the module of every header it includes: through
// the modules it names and theirs, not only in the one-library build.
TEST_F(ModuleOrderFixture, NamesTheTestProgramThatDoesNotLinkAnIncludedModule) {
    write(file("src/low/a.h"), "#pragma once\n");
    write(file("src/low/a.cpp"), "#include \"low/a.h\"\n");
    write(file("src/mid/b.h"), "#pragma once\n");
    write(file("src/mid/b.cpp"), "#include \"mid/b.h\"\n");
    write(file("src/top/c.h"), "#pragma once\n");
    write(file("src/top/c.cpp"), "#include \"top/c.h\"\n");
    write(file("tests/mid/b_test.cpp"),
          "#include \"mid/b.h\"\n#include \"low/a.h\"\n#include \"support/temp_dir.h\"\n#include \"top/c.h\"\n");
    const QString modules = file("modules.tsv");
    write(modules, "low\tlow/a.cpp\t\nmid\tmid/b.cpp\tlow\ntop\ttop/c.cpp\tmid\n");
    const QString tests = file("tests.tsv");
    write(tests, "mid_b_test\ttests/mid/b_test.cpp\tmid\n");

    EXPECT_EQ(unlinkedTestIncludes(dir(), modules, tests),
              (QStringList{"tests/mid/b_test.cpp:4 includes \"top/c.h\" (mid_b_test does not link top)"}));
    write(tests, "mid_b_test\ttests/mid/b_test.cpp\ttop\n");
    EXPECT_TRUE(unlinkedTestIncludes(dir(), modules, tests).isEmpty());
}
