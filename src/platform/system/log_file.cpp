#include "platform/system/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <mutex>

#include "platform/core/private_files.h"
#include "platform/system/log_categories.h"
#include "platform/system/paths.h"

namespace bk {

// Debug lines of our own categories are off at the source: they are never
// formatted, let alone written.
Q_LOGGING_CATEGORY(lcApp, "bk.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "bk.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "bk.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPos, "bk.pos", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDocuments, "bk.documents", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInvoicing, "bk.invoicing", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCash, "bk.cash", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCatalog, "bk.catalog", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInventory, "bk.inventory", QtInfoMsg)
Q_LOGGING_CATEGORY(lcClients, "bk.clients", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSuppliers, "bk.suppliers", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReports, "bk.reports", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogistics, "bk.logistics", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "bk.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWebstore, "bk.webstore", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMarketplace, "bk.marketplace", QtInfoMsg)

}  // namespace bk

namespace bk::system {

namespace {

constexpr qsizetype kMaxMessageChars = 2000;
constexpr int kMaskedDigitsFrom = 7;  // DNI, CUIT, card and document numbers
constexpr int kShownDigits = 4;

struct LogState {
    std::mutex mutex;
    QFile file;
    QString base;
    LogLimits limits;
    qint64 size = 0;
    bool open = false;
};

// Never destroyed: messages may still come from other objects' destructors at exit.
LogState& logState() {
    static LogState* const state = new LogState;
    return *state;
}

QString numberedName(const QString& base, int index) {
    return index == 0 ? base : base + QLatin1Char('.') + QString::number(index);
}

bool reopen(LogState& s) {
    s.open = false;
    if (!makePrivateFile(s.base)) return false;
    s.file.setFileName(s.base);
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    s.size = s.file.size();
    s.open = true;
    return true;
}

// Removes the files last written before the kept days and those past the kept count.
void prune(const LogState& s) {
    const QFileInfo baseInfo(s.base);
    const QString name = baseInfo.fileName();
    const QDateTime oldest = QDateTime::currentDateTime().addDays(-s.limits.keptDays);
    const QFileInfoList files =
        QDir(baseInfo.path()).entryInfoList({name, name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files) {
        int index = 0;
        if (f.fileName() != name) {
            bool numbered = false;
            index = f.fileName().mid(name.size() + 1).toInt(&numbered);
            if (!numbered || index < 1) continue;  // not one of ours
        }
        if (index > s.limits.keptFiles || f.lastModified() < oldest) QFile::remove(f.filePath());
    }
}

void rotate(LogState& s) {
    s.file.close();
    s.open = false;
    const int kept = s.limits.keptFiles;
    if (kept > 0) {
        QFile::remove(numberedName(s.base, kept));
        for (int i = kept - 1; i >= 0; --i)
            if (QFile::exists(numberedName(s.base, i))) QFile::rename(numberedName(s.base, i), numberedName(s.base, i + 1));
    }
    // A rename that failed leaves the file in place: dropping it keeps the bound.
    if (QFile::exists(s.base)) QFile::remove(s.base);
    reopen(s);
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isGroupSeparator(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.'); }

// yyyy-MM-dd standing on its own: dates stay readable.
bool isIsoDateAt(const QString& text, qsizetype at) {
    if (at + 10 > text.size()) return false;
    for (qsizetype k = 0; k < 10; ++k) {
        const bool dash = k == 4 || k == 7;
        if (dash ? text[at + k] != QLatin1Char('-') : !isDigit(text[at + k])) return false;
    }
    const qsizetype after = at + 10;
    if (after < text.size() && isDigit(text[after])) return false;
    return !(after + 1 < text.size() && text[after] == QLatin1Char('-') && isDigit(text[after + 1]));
}

// The length of the amount that starts at `at`, 0 when none does: after a
// "$", any digits grouped by points and commas ("$100,000.00", "$ 1.500,50");
// elsewhere only a whole number with two decimals, grouped in thousands or
// not ("150000.00", "1.500.000,50"), which no card or document number is.
qsizetype amountLengthAt(const QString& text, qsizetype at) {
    qsizetype back = at;
    while (back > 0 && (text[back - 1] == QLatin1Char(' ') || text[back - 1] == QLatin1Char('-'))) --back;
    const auto amountChar = [&](qsizetype k) {
        return k < text.size() && (isDigit(text[k]) || text[k] == QLatin1Char('.') || text[k] == QLatin1Char(','));
    };
    qsizetype end = at;
    while (amountChar(end)) ++end;
    while (end > at && !isDigit(text[end - 1])) --end;
    if (back > 0 && text[back - 1] == QLatin1Char('$')) return end - at;
    static const QRegularExpression decimals(QStringLiteral(R"(^(?:\d+|\d{1,3}(?:([.,])\d{3})(?:\1\d{3})*)[.,]\d\d$)"));
    return decimals.match(QStringView(text).mid(at, end - at)).hasMatch() ? end - at : 0;
}

// Whether the digits at `at` are a tax-agency authorisation (CAE) or a
// voucher number: "CAE 74123456789012", "<CbteDesde>1234</CbteDesde>",
// "comprobante 0001-00001234", "número 120". A document or card named just
// before ("DNI número ...") is not one.
bool isVoucherNumberAt(const QString& text, qsizetype at, qsizetype end, int digits) {
    static const QRegularExpression pointAndNumber(QStringLiteral(R"(^\d{4,5}-\d{8}$)"));
    const QStringView run = QStringView(text).mid(at, end - at);
    if (pointAndNumber.match(run).hasMatch()) return true;
    static const QRegularExpression label(
        QStringLiteral(R"((?:^|[^\w])(cae|caea|cbtedesde|cbtehasta|cbtenro|comprobante|número|numero|nro\.?|n[º°])[\s:="'>#]{0,4}$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString before = text.mid(std::max<qsizetype>(0, at - 40), std::min<qsizetype>(at, 40));
    const QRegularExpressionMatch m = label.match(before);
    if (!m.hasMatch()) return false;
    const QString word = m.captured(1).toLower();
    if (word.startsWith(QStringLiteral("cae"))) return digits <= 14;
    static const QRegularExpression person(
        QStringLiteral(R"(\b(dni|cuit|cuil|documento|tarjeta|tel[ée]fono|celular)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (person.match(before.left(m.capturedStart(1))).hasMatch()) return false;
    return digits <= 8 && !run.contains(QLatin1Char(' ')) && !run.contains(QLatin1Char('.'));
}

// Runs of digits, possibly grouped by single spaces, dashes or dots, keep
// their last four digits once they are long enough to name a card, a person
// or a document. Amounts, CAEs and voucher numbers stay readable.
void maskDigitRuns(QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    static const QRegularExpression uuid(
        QStringLiteral(R"(\G[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}(?![0-9a-z]))"),
        QRegularExpression::CaseInsensitiveOption);
    while (i < n) {
        // A record's identity names nobody: it stays whole.
        if ((i == 0 || !text[i - 1].isLetterOrNumber()) && text[i].isLetterOrNumber() &&
            uuid.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                .hasMatch()) {
            i += 36;
            continue;
        }
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        if (isIsoDateAt(text, i)) {
            i += 10;
            continue;
        }
        if (const qsizetype amount = amountLengthAt(text, i)) {
            i += amount;
            continue;
        }
        qsizetype end = i;
        int digits = 0;
        while (end < n) {
            if (isDigit(text[end])) {
                ++digits;
                ++end;
            } else if (isGroupSeparator(text[end]) && end + 1 < n && isDigit(text[end + 1])) {
                ++end;
            } else {
                break;
            }
        }
        if (digits >= kMaskedDigitsFrom && !isVoucherNumberAt(text, i, end, digits)) {
            int toMask = digits - kShownDigits;
            for (qsizetype k = i; k < end && toMask > 0; ++k)
                if (isDigit(text[k])) {
                    text[k] = QLatin1Char('*');
                    --toMask;
                }
        }
        i = end;
    }
}

// A path segment of a web address that is a credential: the one after a
// segment named like one ("/token/abc"), or a long run of letters and digits
// that is not a record's identity (a UUID).
void maskUrlPathTokens(QString& text) {
    static const QRegularExpression url(QStringLiteral(R"(\b[a-z][a-z0-9+.-]*://[^\s"'<>]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression secretName(QStringLiteral(R"(^(?:\w*(?:token|key|secret|sign)|clave)$)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression longToken(QStringLiteral(R"(^(?=[^/]*[A-Za-z])(?=[^/]*\d)[A-Za-z0-9._~+=-]{20,}$)"));
    static const QRegularExpression uuid(
        QStringLiteral(R"(^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = url.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString address = m.captured(0);
        const qsizetype hostStart = address.indexOf(QStringLiteral("://")) + 3;
        const qsizetype pathStart = address.indexOf(QLatin1Char('/'), hostStart);
        if (pathStart < 0) continue;
        qsizetype pathEnd = address.size();
        for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')})
            if (const qsizetype at = address.indexOf(stop, pathStart); at >= 0) pathEnd = std::min(pathEnd, at);
        QStringList segments = address.mid(pathStart, pathEnd - pathStart).split(QLatin1Char('/'));
        bool afterName = false;
        for (QString& segment : segments) {
            const bool named = secretName.match(segment).hasMatch();
            if (!segment.isEmpty() && !named &&
                (afterName || (longToken.match(segment).hasMatch() && !uuid.match(segment).hasMatch())))
                segment = QStringLiteral("***");
            afterName = named;
        }
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += address.left(pathStart) + segments.join(QLatin1Char('/')) + address.mid(pathEnd);
        last = m.capturedEnd(0);
    }
    if (last == 0) return;
    out += QStringView(text).mid(last);
    text = out;
}

QLatin1StringView levelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return QLatin1StringView("DEBUG");
        case QtInfoMsg: return QLatin1StringView("INFO");
        case QtWarningMsg: return QLatin1StringView("WARNING");
        case QtCriticalMsg: return QLatin1StringView("CRITICAL");
        case QtFatalMsg: return QLatin1StringView("FATAL");
    }
    return QLatin1StringView("WARNING");
}

QByteArray logLine(QtMsgType type, const char* category, const QString& message) {
    QString text = scrubForLog(message.left(2 * kMaxMessageChars));
    if (text.size() > kMaxMessageChars) text = text.left(kMaxMessageChars) + QStringLiteral("…");
    // One message, one line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                         QLatin1Char(' ') + levelName(type) + QLatin1Char(' ') +
                         QString::fromUtf8(category && *category ? category : "default") + QStringLiteral(": ") +
                         text + QLatin1Char('\n');
    return line.toUtf8();
}

}  // namespace

QString logFolder() { return QDir(configFolder()).filePath(QStringLiteral("logs")); }

QString logFileName() { return QStringLiteral("brenca-korvat.log"); }

bool openLogFile(const QString& folder, const LogLimits& limits) {
    LogState& s = logState();
    const std::lock_guard lock(s.mutex);
    if (s.open) s.file.close();
    s.open = false;
    s.limits.fileBytes = std::max<qint64>(limits.fileBytes, 4 * kMaxMessageChars + 256);
    s.limits.keptFiles = std::max(limits.keptFiles, 0);
    s.limits.keptDays = std::max(limits.keptDays, 1);
    if (folder.isEmpty() || !makePrivateFolder(folder)) return false;
    s.base = QDir(folder).filePath(logFileName());
    prune(s);
    return reopen(s);
}

void closeLogFile() {
    LogState& s = logState();
    const std::lock_guard lock(s.mutex);
    if (s.open) s.file.close();
    s.open = false;
}

QString logFilePath() {
    LogState& s = logState();
    const std::lock_guard lock(s.mutex);
    return s.open ? s.base : QString();
}

void writeToLogFile(QtMsgType type, const QMessageLogContext& context, const QString& message) noexcept {
    if (type == QtDebugMsg) return;
    if (type == QtInfoMsg && (!context.category || std::strncmp(context.category, "bk.", 3) != 0)) return;
    // A message raised while writing one (by the file itself) is not written again.
    thread_local bool writing = false;
    if (writing) return;
    writing = true;
    try {
        LogState& s = logState();
        const std::lock_guard lock(s.mutex);
        if (s.open) {
            const QByteArray line = logLine(type, context.category, message);
            if (s.size + line.size() > s.limits.fileBytes) rotate(s);
            if (s.open && s.size + line.size() <= s.limits.fileBytes && s.file.write(line) == line.size()) {
                s.size += line.size();
                s.file.flush();
            }
        }
    } catch (...) {
    }
    writing = false;
}

QString scrubForLog(const QString& text) {
    // "Authorization: Bearer x", "Bearer x": everything up to the end of the value.
    static const QRegularExpression authorization(
        QStringLiteral(R"(\b(authorization|bearer)\b(["']?\s*[:=]?\s*)[^\r\n,;"'}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // key=, api_key:, "token": "...", password=, client_secret=, clave: , contraseña=
    static const QRegularExpression assigned(
        QStringLiteral(R"((\w*(?:key|token|password|secret)|\b(?:clave|contraseña|contrasena)(?:\s+fiscal)?)(["']?\s*[:=]\s*["']?)[^\s,;&"'}<]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // "token abc123..." without a sign between them.
    static const QRegularExpression spaced(QStringLiteral(R"(\b(token)(\s+)[A-Za-z0-9._~+/=-]{12,})"),
                                           QRegularExpression::CaseInsensitiveOption);
    // "contraseña hunter2", "clave fiscal X": the word after it, unless it
    // says something about the secret rather than being it.
    static const QRegularExpression spacedSpanish(
        QStringLiteral(R"(\b((?:clave|contraseña|contrasena|password)(?:\s+fiscal)?)(\s+)(?!(?:fiscal|incorrecta|incorrecto|inválida|invalida|vacía|vacia|nueva|actual|guardada|vencida|requerida|de|del|para|no|es|y|o|con|sin|en|la|el)\b)[^\s,;]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // <token>…</token>, <ar:Sign>…</ar:Sign>, and the same escaped inside a reply.
    static const QRegularExpression xmlSecret(
        QStringLiteral(R"(((?:<|&lt;)(?:[\w-]+:)?(?:token|sign)\b[^<>&]*(?:>|&gt;))[^<&]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(authorization, QStringLiteral("\\1\\2***"));
    out.replace(xmlSecret, QStringLiteral("\\1***"));
    out.replace(assigned, QStringLiteral("\\1\\2***"));
    out.replace(spaced, QStringLiteral("\\1\\2***"));
    out.replace(spacedSpanish, QStringLiteral("\\1\\2***"));
    maskUrlPathTokens(out);
    maskDigitRuns(out);
    return out;
}

}  // namespace bk::system
