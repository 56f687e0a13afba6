// The modules' floors: src/CMakeLists.txt lists the modules lowest first, and
// no file of src/ includes a header of a module later in that list. Header
// includes form no cycle either. The checks read the tree itself, so a new
// include that runs upwards fails here with its file and its line.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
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
