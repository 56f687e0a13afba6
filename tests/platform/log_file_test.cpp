// The log file a shop sends when it calls: what reaches it, what never does,
// and how far it grows.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <sys/stat.h>
#include <thread>

#include "platform/system/log_categories.h"
#include "platform/system/log_file.h"
#include "support/temp_dir.h"

using namespace bk;

namespace {

// Logs through Qt's own macros with the log writer installed as message handler, then reads the
// files back from a temporary folder. The handler, the open log and the umask belong to the whole
// process, so the fixture sets up the handler and the mask before each test and undoes all three
// afterwards. Each test opens the log itself, because its limits and any files already in the
// folder have to be in place first. The scrubbing test needs none of this and calls the scrubber
// on plain strings.
int permissionBitsOf(const QString& path) {
    struct stat st {};
    // A missing path gives -1, which equals no mode, so a permission check on it fails.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

QString logTextOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

void writeAgedLog(const QString& path, const QByteArray& text, int daysAgo) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text), text.size());
    // Written out before the time is set, because a later write would make the file new again.
    ASSERT_TRUE(f.flush());
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo), QFileDevice::FileModificationTime));
}

class LogFile : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        folder_ = file(QStringLiteral("config/logs"));
        // With this mask new folders normally get 0755 and new files 0644, so the 0700 and 0600
        // checked below can come only from the log writer itself.
        previousMask_ = ::umask(022);
        previous_ = qInstallMessageHandler(system::writeToLogFile);
    }
    // Messages stop going to the writer before its file closes. The first test has closed the log
    // already, so closing twice must do no harm.
    void TearDown() override {
        qInstallMessageHandler(previous_);
        system::closeLogFile();
        ::umask(previousMask_);
    }
    QString folder() const { return folder_; }
    QString logPath(int index = 0) const {
        const QString base = QDir(folder_).filePath(system::logFileName());
        return index == 0 ? base : base + QLatin1Char('.') + QString::number(index);
    }

private:
    QString folder_;
    QtMessageHandler previous_ = nullptr;
    mode_t previousMask_ = 022;
};

TEST_F(LogFile, WarningsAndOwnInfoLinesReachTheFileOneLineEach) {
    ASSERT_TRUE(system::openLogFile(folder()));
    EXPECT_EQ(system::logFilePath(), logPath());
    // Info lines are kept for the program's own categories, so the one sent here is dropped; the
    // warning without a category is kept.
    const QLoggingCategory foreign("otra.biblioteca");

    qCWarning(lcSync).noquote() << "sin conexión con la nube";
    qCInfo(lcSync).noquote() << "ciclo terminado";
    qCDebug(lcSync).noquote() << "detalle de depuración";
    qCInfo(foreign).noquote() << "ajeno informativo";
    qDebug().noquote() << "depuración suelta";
    qWarning().noquote() << "aviso sin categoría";
    // Without noquote QDebug would escape the newline itself. This way it reaches the writer raw,
    // which must turn it into a backslash and an n to keep one line for each message.
    qCCritical(lcWebstore).noquote() << "primera\nsegunda";
    qCWarning(lcPos).noquote() << "tarjeta 4111111111111111 rechazada";
    qCWarning(lcSync).noquote() << QString(10000, QLatin1Char('x'));

    // Read while the log is still open, so the lines must have left the writer's buffer without
    // waiting for the close.
    const QString text = logTextOf(logPath());
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << text.toStdString();
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )"));
    for (const QString& line : lines) EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" WARNING bk.sync: sin conexión con la nube")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" INFO bk.sync: ciclo terminado")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" WARNING default: aviso sin categoría")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" CRITICAL bk.webstore: primera\\nsegunda")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" WARNING bk.pos: tarjeta ************1111 rechazada")));
    EXPECT_FALSE(text.contains(QStringLiteral("4111111111111111")));
    EXPECT_LT(lines[5].size(), 2100);
    EXPECT_FALSE(text.contains(QStringLiteral("depuración")));
    EXPECT_FALSE(text.contains(QStringLiteral("ajeno")));

    EXPECT_EQ(permissionBitsOf(folder()), 0700);
    EXPECT_EQ(permissionBitsOf(logPath()), 0600);

    system::closeLogFile();
    EXPECT_TRUE(system::logFilePath().isEmpty());
    // The handler is still installed here, so the writer gets this message with no file open and
    // must not write it to the old one.
    qCWarning(lcSync) << "después de cerrar";
    EXPECT_FALSE(logTextOf(logPath()).contains(QStringLiteral("después de cerrar")));
}

TEST_F(LogFile, LinesFromSeveralThreadsStayWhole) {
    ASSERT_TRUE(system::openLogFile(folder()));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) qCWarning(lcSync).noquote() << QStringLiteral("hilo %1 línea %2 fin").arg(t).arg(i);
        });
    for (std::thread& w : writers) w.join();
    const QStringList lines = logTextOf(logPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four writers with 200 lines each. Two lines run together could still match the pattern below
    // at their end, so it is the count that catches them.
    ASSERT_EQ(lines.size(), 800);
    const QRegularExpression whole(QStringLiteral(R"( WARNING bk\.sync: hilo \d línea \d+ fin$)"));
    for (const QString& line : lines) ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

// What support reads stays readable (amounts, dates, CAEs, voucher numbers);
// what names a person or opens an account does not.
TEST(LogScrub, NumbersKeepTheirLastFourDigitsAndSecretsTheirNameOnly) {
    // Long digit runs keep their last four digits and their separators: 12.345.678 becomes
    // **.**5.678, while the six digits of 123456 stay. The words around a number decide too:
    // 12345678 is masked after DNI and kept after punto de venta.
    const struct {
        const char* in;
        // A secret becomes three stars whatever its length, so the log does not tell how long it
        // was. After contraseña, hunter2 is masked but incorrecta is not, which keeps the
        // program's own messages readable.
        const char* out;
    } cases[] = {
        {"tarjeta 4111 1111 1111 1111 rechazada", "tarjeta **** **** **** 1111 rechazada"},
        {"CUIT 20-12345678-9", "CUIT **-*****678-9"},
        {"DNI 12.345.678", "DNI **.**5.678"},
        {"DNI número 12345678", "DNI número ****5678"},
        {"venta 123456 por $ 1500,50 del 2026-12-24 10:15", "venta 123456 por $ 1500,50 del 2026-12-24 10:15"},
        // Amounts, CAEs and voucher numbers.
        {"total $100,000.00 cobrado", "total $100,000.00 cobrado"},
        {"total $100000.00 cobrado", "total $100000.00 cobrado"},
        {"saldo $ -1.500.000,50", "saldo $ -1.500.000,50"},
        {"importe 250000.00 en efectivo", "importe 250000.00 en efectivo"},
        {"CAE 74123456789012 vence 2026-12-31", "CAE 74123456789012 vence 2026-12-31"},
        {"<CAE>74123456789012</CAE>", "<CAE>74123456789012</CAE>"},
        {"{\"cae\":\"74123456789012\"}", "{\"cae\":\"74123456789012\"}"},
        {"comprobante 0001-00001234", "comprobante 0001-00001234"},
        {"Factura B (tipo 6), punto de venta 3, número 12345678", "Factura B (tipo 6), punto de venta 3, número 12345678"},
        {"<CbteDesde>10000001</CbteDesde>", "<CbteDesde>10000001</CbteDesde>"},
        // Keys, tokens and passwords, in English and Spanish.
        {"key=abc123&x=1", "key=***&x=1"},
        {"api_key: \"s3cr3t\"", "api_key: \"***\""},
        {"{\"access_token\":\"APP_USR-99\",\"n\":1}", "{\"access_token\":\"***\",\"n\":1}"},
        {"Authorization: Bearer eyJhbGciOi.x.y", "Authorization: ***"},
        {"Bearer eyJhbGciOi.x.y", "Bearer ***"},
        {"refresh token 9f8e7d6c5b4a3f2e1d vencido", "refresh token *** vencido"},
        {"password=hunter2 client_secret=zz", "password=*** client_secret=***"},
        {"clave: Tigre2024 guardada", "clave: *** guardada"},
        {"Clave fiscal=abc", "Clave fiscal=***"},
        {"contraseña hunter2 rechazada", "contraseña *** rechazada"},
        {"Contraseña: perro", "Contraseña: ***"},
        {"Contraseña incorrecta. No se realizó ningún cambio.", "Contraseña incorrecta. No se realizó ningún cambio."},
        {"<token>PD94bWwgdmVy</token><sign>QUJDREVG==</sign>", "<token>***</token><sign>***</sign>"},
        {"<ar:Token>PD94</ar:Token><ar:Sign>QUJD</ar:Sign><ar:Cuit>20123456789</ar:Cuit>",
         "<ar:Token>***</ar:Token><ar:Sign>***</ar:Sign><ar:Cuit>*******6789</ar:Cuit>"},
        {"&lt;token&gt;PD94bWw&lt;/token&gt;", "&lt;token&gt;***&lt;/token&gt;"},
        {"GET https://relay.test/hooks/a9F3kL0pQ7zX2vB8nM4sT6w/orders falló",
         "GET https://relay.test/hooks/***/orders falló"},
        {"POST https://api.test/token/abc/renew", "POST https://api.test/token/***/renew"},
        {"https://cloud.test/api/sync/sales/550e8400-e29b-41d4-a716-446655440000 404",
         "https://cloud.test/api/sync/sales/550e8400-e29b-41d4-a716-446655440000 404"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(system::scrubForLog(QString::fromUtf8(c.in)).toStdString(), std::string(c.out)) << c.in;
}

TEST_F(LogFile, RotationKeepsEachFileAndTheirCountWithinBoundsAndTheNewestLines) {
    system::LogLimits limits;
    // Small enough to rotate several times: each line takes over 110 bytes, so 600 lines make over
    // 66000, more than twice what three files may hold.
    limits.fileBytes = 10000;
    limits.keptFiles = 2;
    ASSERT_TRUE(system::openLogFile(folder(), limits));
    const QString filler(60, QLatin1Char('a'));
    for (int i = 0; i < 600; ++i) qCWarning(lcSync).noquote() << QStringLiteral("línea %1 %2").arg(i).arg(filler);

    const QStringList files = QDir(folder()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{system::logFileName(), system::logFileName() + ".1", system::logFileName() + ".2"}));
    qint64 total = 0;
    for (const QString& f : files) {
        const qint64 size = QFileInfo(QDir(folder()).filePath(f)).size();
        // Holds only if the writer rotates before a line that would pass the limit, not after it.
        EXPECT_LE(size, limits.fileBytes) << f.toStdString();
        total += size;
    }
    EXPECT_LE(total, 3 * limits.fileBytes);

    // Oldest first, the kept lines follow each other without a gap up to the last one.
    const QRegularExpression number(QStringLiteral(R"(línea (\d+) )"));
    std::vector<int> seen;
    for (int index : {2, 1, 0})
        for (const QString& line : logTextOf(logPath(index)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            seen.push_back(number.match(line).captured(1).toInt());
    ASSERT_GT(seen.size(), 200u);
    EXPECT_EQ(seen.back(), 599);
    // Steps of exactly one rule out lost, repeated and swapped lines at a rotation. A line without
    // a number would count as 0 and break the run.
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i], seen[i - 1] + 1) << i;
}

TEST_F(LogFile, FilesLastWrittenOverAWeekAgoOrPastTheCountGoAtOpen) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Eight days is past the week, so even the current file starts afresh when the log opens.
    writeAgedLog(logPath(), "vieja\n", 8);
    writeAgedLog(logPath(1), "reciente\n", 1);
    writeAgedLog(logPath(2), "de hace seis días\n", 6);
    writeAgedLog(logPath(3), "de hace ocho días\n", 8);
    // Written today, yet it goes: its number is beyond the files kept under the default limits.
    writeAgedLog(logPath(5), "fuera de la cuenta\n", 0);
    // Thirty days old but kept, since the name is not one the writer gives its files.
    writeAgedLog(QDir(folder()).filePath(system::logFileName() + ".bak"), "no es nuestro\n", 30);
    writeAgedLog(QDir(folder()).filePath(QStringLiteral("otro.txt")), "tampoco\n", 30);

    ASSERT_TRUE(system::openLogFile(folder()));
    qCWarning(lcApp).noquote() << "arranque";

    EXPECT_EQ(QDir(folder()).entryList(QDir::Files, QDir::Name),
              (QStringList{system::logFileName(), system::logFileName() + ".1", system::logFileName() + ".2",
                           system::logFileName() + ".bak", QStringLiteral("otro.txt")}));
    const QString current = logTextOf(logPath());
    EXPECT_FALSE(current.contains(QStringLiteral("vieja")));
    EXPECT_TRUE(current.contains(QStringLiteral("arranque")));
    // Opening removes files without renumbering the rest: the six-day-old text is still under .2.
    EXPECT_EQ(logTextOf(logPath(2)), QStringLiteral("de hace seis días\n"));
}

}  // namespace
