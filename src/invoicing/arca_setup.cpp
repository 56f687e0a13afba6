/*
 * Creates the private key and the certificate request by running the OpenSSL executable twice, and
 * can point the ARCA client's default options at a configured executable. generateKeyAndCsr drives
 * the work: it checks the CUIT, finds the program, chooses folders and free names, then awaits one
 * run for the key and one for the request. That order is fixed because the second run reads the
 * key file written by the first. Each run goes through runOpenssl, which reports failure in a
 * RunResult instead of throwing, and the outcome reaches the caller as a CsrGenerationResult.
 */
#include "invoicing/arca_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <qcoro/qcoroprocess.h>

#include "invoicing/arca_messages.h"
#include "invoicing/arca_service.h"
#include "platform/core/errors.h"
#include "platform/core/private_files.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bk::invoicing {

namespace {

// exitCode stays -1 when the program does not start, runs out of time or crashes, so a caller only
// has to test for a value other than 0.
struct RunResult {
    int exitCode = -1;
    QString standardError;
};

// The parameters are taken by value because the coroutine suspends: its frame then owns them,
// whatever happens to the caller's variables.
QCoro::Task<RunResult> runOpenssl(QString program, QStringList arguments, std::chrono::milliseconds timeout) {
    QProcess process;
#ifdef Q_OS_UNIX
    // The key is the shop's secret: created readable by the owner only, and
    // no terminal to ask for anything.
    process.setChildProcessModifier([] {
        ::umask(077);
        (void)::setsid();
    });
#endif
    RunResult out;
    const bool started = co_await qCoro(process).start(program, arguments);
    if (!started) {
        out.standardError = process.errorString();
        co_return out;
    }
    // Closing standard input gives the child an end of file, so a prompt that reads it ends at
    // once instead of waiting for the timeout.
    process.closeWriteChannel();
    const bool finished = co_await qCoro(process).waitForFinished(timeout);
    if (!finished) {
        process.kill();
        // The killed process gets up to 5 seconds to be reaped here without blocking, since
        // destroying a QProcess that still runs blocks the thread.
        co_await qCoro(process).waitForFinished(std::chrono::milliseconds(5'000));
        out.standardError = QStringLiteral("OpenSSL no terminó a tiempo.");
        co_return out;
    }
    // After a crash QProcess has no valid exit code, so the -1 is left in place.
    if (process.exitStatus() == QProcess::NormalExit) out.exitCode = process.exitCode();
    out.standardError = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    co_return out;
}

// The request goes to Downloads; without one (or when it cannot be made), beside the key.
QString requestFolderFor(const QString& keyFolder) {
    const QString downloads = system::downloadsFolder();
    if (downloads.isEmpty()) return keyFolder;
    if (QFileInfo(downloads).isDir() || QDir().mkpath(downloads)) return downloads;
    return keyFolder;
}

}  // namespace

void useInstalledOpenssl() {
    const QString path =
        prefs::installationSetting(QString::fromLatin1(kOpensslPathSetting)).value_or(QString()).trimmed();
    // A relative name would be looked up from wherever the program was started.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) return;
    // Starts from the current defaults so that only the path changes and the other options keep
    // their values.
    ArcaOptions options = ArcaOptions::defaults();
    options.opensslPath = path;
    ArcaOptions::setDefaults(options);
}

// `digits` goes in unescaped, so the caller must have reduced it to digits already. A name
// "Pan/Sol" with 20123456789 gives "/C=AR/O=Pan\/Sol/CN=Pan\/Sol POS/serialNumber=CUIT
// 20123456789".
QString csrSubject(const QString& businessName, const QString& digits) {
    QString name;
    for (const QChar c : businessName.trimmed()) {
        if (c.category() == QChar::Other_Control) continue;
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char('=') || c == QLatin1Char('+'))
            name += QLatin1Char('\\');
        name += c;
    }
    // Trimmed again because dropping a control character at either end can expose a space that the
    // first trim did not reach.
    name = name.trimmed();
    if (name.isEmpty()) name = kDefaultCsrName;
    return QStringLiteral("/C=AR/O=") + name + QStringLiteral("/CN=") + name + QStringLiteral(" POS/serialNumber=CUIT ") +
           digits;
}

QCoro::Task<CsrGenerationResult> generateKeyAndCsr(QString businessName, QString cuit) {
    CsrGenerationResult out;
    try {
        QString digits;
        // Separators are ignored: "20-12345678-9" becomes 20123456789, which has the 11 digits
        // required below. Digits of other scripts are not counted.
        for (const QChar c : cuit)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
        if (digits.size() != 11) {
            out.message = kCuitDigitsText;
            co_return out;
        }
        const ArcaService service;
        const auto program = service.findOpenssl();
        if (!program) {
            out.message = opensslMissingMessage();
            co_return out;
        }

        const QString documents = system::documentsFolder();
        if (documents.isEmpty()) throw AppError(QStringLiteral("el equipo no tiene carpeta Documentos."));
        const QString keyFolder = documents + QStringLiteral("/arca_certs");
        if (!makePrivateFolder(keyFolder))
            throw AppError(QStringLiteral("no se pudo crear la carpeta ") + keyFolder + QLatin1Char('.'));
        const QString requestFolder = requestFolderFor(keyFolder);

        // The key of the certificate in use may be the one of that name:
        // a new pair never takes a name that is already there.
        QString keyPath, csrPath;
        // Both names must be free under the same suffix, so a pair always matches: if only the
        // ".key" without suffix exists, the key and the request both take "_2".
        for (int n = 1;; ++n) {
            const QString suffix = n == 1 ? QString() : QStringLiteral("_%1").arg(n);
            keyPath = keyFolder + QStringLiteral("/privada_") + digits + suffix + QStringLiteral(".key");
            csrPath = requestFolder + QStringLiteral("/pedido_arca_") + digits + suffix + QStringLiteral(".csr");
            if (!QFileInfo::exists(keyPath) && !QFileInfo::exists(csrPath)) break;
        }

        // The limit applies to each run separately, so the two together may take twice as long.
        const auto timeout = service.options().signingTimeout;
        const QStringList keyArguments{QStringLiteral("genrsa"), QStringLiteral("-out"), keyPath,
                                       QStringLiteral("2048")};
        auto keyRun = runOpenssl(*program, keyArguments, timeout);
        const RunResult key = co_await keyRun;
        if (key.exitCode != 0 || !QFileInfo::exists(keyPath)) {
            out.message = QStringLiteral("Error al generar la clave privada: ") + key.standardError;
            co_return out;
        }
        QFile::setPermissions(keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // "-utf8": the name reaches the request as typed, accents included.
        const QStringList requestArguments{QStringLiteral("req"),  QStringLiteral("-new"),
                                           QStringLiteral("-utf8"), QStringLiteral("-key"),
                                           keyPath,                 QStringLiteral("-subj"),
                                           csrSubject(businessName, digits), QStringLiteral("-out"),
                                           csrPath};
        auto requestRun = runOpenssl(*program, requestArguments, timeout);
        const RunResult request = co_await requestRun;
        if (request.exitCode != 0 || !QFileInfo::exists(csrPath)) {
            // The key was made for this request alone and nobody holds it yet.
            QFile::remove(keyPath);
            out.message = QStringLiteral("Error al generar la solicitud CSR: ") + request.standardError;
            co_return out;
        }
        // Set only once both files are known to exist, so the paths are filled whenever this is
        // true.
        out.generated = true;
        out.keyPath = keyPath;
        out.csrPath = csrPath;
        out.folder = requestFolder;
    } catch (const std::exception& e) {
        // Clears whatever was filled in before the exception, so a failure carries nothing but its
        // message.
        out = {};
        out.message = QStringLiteral("Excepción al generar certificados: ") + errorText(e);
    }
    co_return out;
}

}  // namespace bk::invoicing
