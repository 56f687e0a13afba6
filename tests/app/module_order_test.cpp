// The modules' floors: src/CMakeLists.txt lists the modules lowest first, and
// no file of src/ includes a header of a module later in that list. Header
// includes form no cycle either. Every module names in CMake each module it
// includes: the test configuration links all modules into one library, so only
// this check shows a missing dependency before a release build fails to link.
// The checks read the tree itself, so a new include that runs upwards or past
// the module's dependencies fails here with its file and its line.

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
std::vector<Include> includes(const QString& srcDir) {
    static const QRegularExpression quoted(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    const QDir src(srcDir);
    std::vector<Include> out;
    QDirIterator it(srcDir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = src.relativeFilePath(path);
        const QString folder = QFileInfo(relative).path();
        const QStringList lines = readAll(path).split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n) {
            const QRegularExpressionMatch m = quoted.match(lines[n]);
            if (!m.hasMatch()) continue;
            const QString name = m.captured(1);
            QString target;
            if (QFileInfo::exists(src.filePath(name)))
                target = QDir::cleanPath(name);
            else if (QFileInfo::exists(src.filePath(folder + QLatin1Char('/') + name)))
                target = QDir::cleanPath(folder + QLatin1Char('/') + name);
            if (!target.isEmpty()) out.push_back({relative, n + 1, target});
        }
    }
    return out;
}

// One line per include that reaches a module later in the order.
QStringList upwardIncludes(const QString& srcDir) {
    const std::vector<QString> order = moduleOrder(srcDir);
    QStringList faults;
    for (const Include& inc : includes(srcDir)) {
        const int from = moduleOf(order, inc.file);
        const int to = moduleOf(order, inc.target);
        if (from >= 0 && to > from)
            faults << QStringLiteral("%1:%2 includes \"%3\" (%4 comes after %5)")
                          .arg(inc.file)
                          .arg(inc.line)
                          .arg(inc.target, order[size_t(to)], order[size_t(from)]);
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
// sources relative to src/ and the modules it names as dependencies.
struct Module {
    QString name;
    QStringList sources;
    QSet<QString> deps;
};

std::vector<Module> readManifest(const QString& path) {
    std::vector<Module> modules;
    for (const QString& line : readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3) continue;
        Module m{fields[0], fields[1].split(QLatin1Char(' '), Qt::SkipEmptyParts), {}};
        for (const QString& dep : fields[2].split(QLatin1Char(' '), Qt::SkipEmptyParts)) m.deps.insert(dep);
        modules.push_back(std::move(m));
    }
    return modules;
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
