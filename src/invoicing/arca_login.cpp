// The WSAA login ticket: the signed ticket request, the login with its
// recovery from a lost reply, and the tickets kept per certificate.

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcoroprocess.h>

#include "invoicing/arca_service.h"
#include "invoicing/arca_service_parts.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace bk::invoicing {

namespace {

const QString kWsaaNs = QStringLiteral("http://wsaa.view.sua.dvadac.desein.afip.gov");
constexpr int64_t kRenewalMarginMicros = 10LL * 60 * 1'000'000;
constexpr int64_t kRequestedTicketLifeSeconds = 12LL * 3600;
// How far this computer's clock may have moved since a file was written.
constexpr int64_t kClockSlackSeconds = 10LL * 60;

const QString kMissingFiles =
    QStringLiteral("Los archivos de Certificado (.crt) o Clave (.key) no están configurados.");
const QString kInvalidWsaaReply = QStringLiteral("Respuesta inválida de WSAA.");
const QString kLoginNotSaved = QStringLiteral(
    " No se pudo guardar ese aviso en %1 (disco lleno o sin permiso): si cerrás el programa, no lo va a tener en "
    "cuenta.");

QString isoUtc(Instant t) {
    QString text = t.toUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int64_t micro = ((t.micros % 1000) + 1000) % 1000;
    if (micro != 0) text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

// A login whose answer never came in, the program cut while it was out:
// WSAA may have granted a ticket then, and gives no other one until it
// expires. Kept as a lost login of this computer, until a while after the
// request asked (WSAA counts the ticket's life from its own clock, a little
// later). Of two such logins the later tells: either may hold the ticket,
// and none outlasts the later's hour. Instants no run of this program could
// have written (beyond one ticket's life from now) are none.
void takeInterruptedLogin(detail::StoredLogin& stored, Instant now) {
    const Instant latest = now.plusSeconds(kRequestedTicketLifeSeconds + 2 * kClockSlackSeconds);
    if (stored.loginSentAt && *stored.loginSentAt > now.plusSeconds(kClockSlackSeconds)) stored.loginSentAt.reset();
    if (stored.lostLoginUntil && *stored.lostLoginUntil > latest) {
        stored.lostLoginUntil.reset();
        stored.lostLoginAskedAt.reset();
        stored.lostLoginInForce = false;
    }
    if (!stored.loginSentAt) return;
    // While a lost ticket WSAA said is in force it gives no other: a login
    // sent then (by an earlier version) was refused, and its hours are not
    // the ticket's.
    const bool earlierInForce =
        stored.lostLoginInForce && stored.lostLoginUntil && *stored.loginSentAt < *stored.lostLoginUntil;
    const Instant until = stored.loginSentAt->plusSeconds(kRequestedTicketLifeSeconds + kClockSlackSeconds);
    if (!earlierInForce && (!stored.lostLoginUntil || until >= *stored.lostLoginUntil)) {
        stored.lostLoginUntil = until;
        stored.lostLoginAskedAt = stored.loginSentAt;
        stored.lostLoginInForce = false;
    }
    stored.loginSentAt.reset();
}

// What the cashier is told while a lost ticket keeps WSAA from giving
// another: when it was asked (when known) and when invoicing comes back.
QString lockedOutText(const detail::StoredLogin& stored) {
    const QDateTime at = stored.lostLoginUntil->toLocal();
    if (stored.lostLoginAskedAt) {
        const QDateTime asked = stored.lostLoginAskedAt->toLocal();
        return QStringLiteral("El ticket de acceso que esta computadora le pidió a ARCA a las %1 del %2 se perdió "
                              "con el corte (el programa se cerró antes de guardarlo), y ARCA no da otro hasta que "
                              "venza. Vas a poder emitir facturas fiscales de nuevo desde las %3 del %4. Mientras "
                              "tanto, guardá la venta como Comprobante X y facturala después desde la Caja con "
                              "\"Facturar ARCA\".")
            .arg(asked.toString(QStringLiteral("HH:mm")), asked.toString(QStringLiteral("dd/MM/yyyy")),
                 at.toString(QStringLiteral("HH:mm")), at.toString(QStringLiteral("dd/MM/yyyy")));
    }
    return QStringLiteral("ARCA ya entregó un ticket de acceso para este certificado que todavía está vigente (su "
                          "respuesta no llegó) y no da otro hasta que venza. Volvé a intentar después de las %1 del "
                          "%2.")
        .arg(at.toString(QStringLiteral("HH:mm")), at.toString(QStringLiteral("dd/MM/yyyy")));
}

// A ticket lives what the request asked at most: one said to last longer
// was not written by this program.
bool withinAskedLife(const WsaaTicket& ticket, Instant now) {
    return ticket.expirationTime <= now.plusSeconds(kRequestedTicketLifeSeconds + kClockSlackSeconds);
}

}  // namespace

bool ArcaService::Impl::isTicketValid(const WsaaTicket& ticket) const {
    return ticket.expirationTime.isReadable() && now().micros < ticket.expirationTime.micros - kRenewalMarginMicros;
}

std::optional<QString> ArcaService::Impl::findOpenssl() const {
    if (!options_.opensslPath.isEmpty() && QFileInfo(options_.opensslPath).isFile()) return options_.opensslPath;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (!onPath.isEmpty()) return onPath;
#ifdef Q_OS_WIN
    for (const char* p :
         {"C:\\Program Files\\Git\\usr\\bin\\openssl.exe", "C:\\Program Files (x86)\\Git\\usr\\bin\\openssl.exe",
          "C:\\OpenSSL-Win64\\bin\\openssl.exe", "C:\\Program Files\\OpenSSL-Win64\\bin\\openssl.exe"}) {
        if (QFileInfo(QString::fromLatin1(p)).isFile()) return QString::fromLatin1(p);
    }
#endif
    return std::nullopt;
}

QString ArcaService::buildTra(Instant t) {
    XmlOutput out(2);
    QXmlStreamWriter& w = out.writer();
    w.writeStartElement(QStringLiteral("loginTicketRequest"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("header"));
    w.writeTextElement(QStringLiteral("uniqueId"), QString::number(t.micros / 1'000'000));
    w.writeTextElement(QStringLiteral("generationTime"), isoUtc(t.plusSeconds(-5 * 60)));
    w.writeTextElement(QStringLiteral("expirationTime"), isoUtc(t.plusSeconds(kRequestedTicketLifeSeconds)));
    w.writeEndElement();
    w.writeTextElement(QStringLiteral("service"), QStringLiteral("wsfe"));
    w.writeEndElement();
    return QString::fromUtf8(out.finish());
}

QCoro::Task<WsaaTicket> ArcaService::Impl::getLoginTicket(data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    const QString certificate = profile.certificatePath.value_or(QString());
    const QString privateKey = profile.privateKeyPath.value_or(QString());
    if (certificate.isEmpty() || privateKey.isEmpty() || !QFileInfo(certificate).isFile() ||
        !QFileInfo(privateKey).isFile())
        throw AppError(kMissingFiles);

    // One ticket per CUIT, environment and certificate: a ticket granted to one
    // of them is refused by WSFEv1 for any other.
    QFile certFile(certificate);
    if (!certFile.open(QIODevice::ReadOnly)) throw AppError(kMissingFiles);
    const QString key =
        detail::cuitOf(profile) +
        (profile.isProduction ? QStringLiteral("|produccion|") : QStringLiteral("|homologacion|")) +
        QString::fromLatin1(QCryptographicHash::hash(certFile.readAll(), QCryptographicHash::Sha256).toHex());
    certFile.close();

    auto usable = [this](const detail::HeldTicket& h) {
        return isTicketValid(h.ticket) || (h.renewalRefusedUntil && now().micros < h.renewalRefusedUntil->micros);
    };
    if (auto h = detail::heldTicket(key); h && usable(*h)) co_return h->ticket;

    AsyncMutex& lock = detail::lockFor(QStringLiteral("login|") + key);
    auto guard = co_await lock.lock();
    if (auto h = detail::heldTicket(key); h && usable(*h)) co_return h->ticket;
    const auto stored = detail::loadLogin(stateFolder(), key, secrets());
    if (stored.ticket && isTicketValid(*stored.ticket) && withinAskedLife(*stored.ticket, now())) {
        detail::holdTicket(key, {*stored.ticket, std::nullopt});
        co_return *stored.ticket;
    }
    // A lost ticket WSAA said is in force: no login before its hour, which
    // would only be refused; the same words at once.
    detail::StoredLogin lost = stored;
    takeInterruptedLogin(lost, now());
    if (lost.lostLoginInForce && lost.lostLoginUntil && now() < *lost.lostLoginUntil) {
        // Written only when a trace was taken in: a refused attempt writes nothing.
        const bool saved = !stored.loginSentAt || detail::saveLogin(stateFolder(), key, lost, secrets());
        throw AppError(lockedOutText(lost) +
                       (saved ? QString() : kLoginNotSaved.arg(detail::loginFilePath(stateFolder(), key))));
    }
    auto ticket = co_await login(std::move(profile), key);
    co_return ticket;
}

QCoro::Task<QByteArray> ArcaService::Impl::signTra(QString tra, QString certificatePath, QString privateKeyPath) {
    // A private folder per login (owner only), removed with its files.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw AppError(
            *opensslErrorMessage(-1, QStringLiteral("no se pudo crear la carpeta temporal: ") + dir.errorString()));
    const QString traPath = dir.filePath(QStringLiteral("tra.xml"));
    const QString cmsPath = dir.filePath(QStringLiteral("tra.cms"));
    {
        QFile file(traPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(tra.toUtf8()) < 0)
            throw AppError(
                *opensslErrorMessage(-1, QStringLiteral("no se pudo escribir tra.xml: ") + file.errorString()));
    }

    const QString program = findOpenssl().value_or(QStringLiteral("openssl"));
    const QStringList arguments{QStringLiteral("cms"),       QStringLiteral("-sign"),
                                QStringLiteral("-in"),       traPath,
                                QStringLiteral("-out"),      cmsPath,
                                QStringLiteral("-signer"),   certificatePath,
                                QStringLiteral("-inkey"),    privateKeyPath,
                                QStringLiteral("-outform"),  QStringLiteral("DER"),
                                QStringLiteral("-nodetach"), QStringLiteral("-md"),
                                QStringLiteral("sha256")};
    QProcess process;
#ifdef Q_OS_UNIX
    // Without a controlling terminal, a key with a pass phrase fails at once
    // instead of waiting for someone to type it.
    process.setChildProcessModifier([] { (void)::setsid(); });
#endif
    int exitCode = -1;
    QString standardError;
    const bool started = co_await qCoro(process).start(program, arguments);
    if (!started) {
        standardError = process.errorString();
    } else {
        process.closeWriteChannel();
        const bool finished = co_await qCoro(process).waitForFinished(options_.signingTimeout);
        if (!finished) {
            process.kill();
            co_await qCoro(process).waitForFinished(std::chrono::milliseconds(5'000));
            standardError = QStringLiteral("OpenSSL no terminó a tiempo.");
        } else {
            if (process.exitStatus() == QProcess::NormalExit) exitCode = process.exitCode();
            standardError = QString::fromLocal8Bit(process.readAllStandardError());
        }
    }
    if (auto message = opensslErrorMessage(exitCode, standardError)) {
        deleteFileQuietly(traPath);
        deleteFileQuietly(cmsPath);
        throw AppError(*message);
    }
    if (!QFile::exists(cmsPath))
        throw AppError(
            QStringLiteral("No se pudo firmar el comprobante: no se generó la firma. Revisá que el certificado (.crt) "
                           "y la clave (.key) estén bien cargados en Facturación."));
    QByteArray signature;
    {
        QFile file(cmsPath);
        if (file.open(QIODevice::ReadOnly)) signature = file.readAll();
    }
    deleteFileQuietly(traPath);
    deleteFileQuietly(cmsPath);
    if (auto message = checkCmsSignature(signature)) throw AppError(*message);
    co_return signature;
}

QCoro::Task<WsaaTicket> ArcaService::Impl::login(data::BusinessProfile profile, QString key) {
    const Instant started = now();
    const QString tra = buildTra(started);
    const QByteArray signature =
        co_await signTra(tra, profile.certificatePath.value_or(QString()), profile.privateKeyPath.value_or(QString()));

    XmlOutput out(2);
    QXmlStreamWriter& w = out.writer();
    w.writeNamespace(detail::kSoapNs, QStringLiteral("soapenv"));
    w.writeNamespace(kWsaaNs, QStringLiteral("wsaa"));
    w.writeStartElement(detail::kSoapNs, QStringLiteral("Envelope"));
    w.writeEmptyElement(detail::kSoapNs, QStringLiteral("Header"));
    w.writeStartElement(detail::kSoapNs, QStringLiteral("Body"));
    w.writeStartElement(kWsaaNs, QStringLiteral("loginCms"));
    w.writeTextElement(kWsaaNs, QStringLiteral("in0"), QString::fromLatin1(signature.toBase64()));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    const QByteArray request = out.finish();
    const net::Headers headers{{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", ""}};
    const QString folder = stateFolder();
    // Should the reply be lost, WSAA may still have granted a ticket and gives
    // no other one until it expires, at the latest when the request asked.
    const Instant lostBound = started.plusSeconds(kRequestedTicketLifeSeconds);

    // The trace of this login is on disk before the request leaves: a cut
    // while it is out leaves the next start knowing WSAA may hold a ticket
    // of this computer. The answer, whatever it is, replaces it.
    detail::StoredLogin stored = detail::loadLogin(folder, key, secrets());
    takeInterruptedLogin(stored, started);
    stored.loginSentAt = started;
    if (!detail::saveLogin(folder, key, stored, secrets()))
        throw AppError(QStringLiteral("No se pidió el ticket de acceso a ARCA: no se pudo guardar en %1 (disco lleno o "
                                      "sin permiso) el aviso de ese pedido, que hace falta si se corta la luz mientras "
                                      "ARCA responde. Liberá espacio o revisá los permisos y volvé a intentar.")
                           .arg(detail::loginFilePath(folder, key)));
    stored.loginSentAt.reset();

    RetriedReply result;
    std::optional<net::NetworkError> cut;
    try {
        result =
            co_await postWithRetry(options_.endpoints.loginCmsUrl(profile.isProduction), headers, request);
    } catch (const net::NetworkError& e) {
        if (!detail::mayHaveReachedServer(e)) {
            // Nothing reached WSAA. A trace left because this write fails
            // only makes a later refusal name the cut.
            (void)detail::saveLogin(folder, key, stored, secrets());
            throw;
        }
        cut = e;
    } catch (...) {
        // The transport tells every fate of a request that left as a
        // NetworkError: anything else was raised before it left or with its
        // answer in hand, and leaves no login of unknown outcome.
        (void)detail::saveLogin(folder, key, stored, secrets());
        throw;
    }
    if (cut) {
        stored.lostLoginUntil = lostBound;
        stored.lostLoginAskedAt.reset();
        stored.lostLoginInForce = false;
        const bool saved = detail::saveLogin(folder, key, stored, secrets());
        const QDateTime at = lostBound.toLocal();
        QString retry =
            QStringLiteral(" Volvé a intentar; si ARCA llegó a entregarlo, no da otro hasta las %1 del %2.")
                .arg(at.toString(QStringLiteral("HH:mm")), at.toString(QStringLiteral("dd/MM/yyyy")));
        if (!saved) retry += kLoginNotSaved.arg(detail::loginFilePath(folder, key));
        if (cut->kind() == net::NetworkError::Kind::timeout)
            throw AgencyError(AgencyFailure::timeout,
                              QStringLiteral("ARCA no respondió a tiempo el pedido del ticket de acceso (WSAA).") + retry);
        throw AgencyError(detail::agencyFailureOf(*cut),
                          QStringLiteral("Se cortó la conexión con ARCA antes de recibir el ticket de acceso (WSAA).") +
                              retry);
    }

    const QString body = detail::decodeBody(result.reply);
    if (result.reply.status == 200 && !body.toLower().contains(QLatin1String("faultcode"))) {
        // A grant that cannot be read may still be a ticket WSAA holds: kept
        // as a login whose answer did not come through.
        const auto unreadable = [&](const QString& message) {
            stored.lostLoginUntil = lostBound;
            stored.lostLoginAskedAt.reset();
            stored.lostLoginInForce = false;
            (void)detail::saveLogin(folder, key, stored, secrets());
            return AppError(message);
        };
        const auto doc = XmlDocument::parse(body);
        const auto ticketText = doc ? doc->firstText(QStringLiteral("loginCmsReturn")) : std::nullopt;
        if (!ticketText) throw unreadable(kInvalidWsaaReply);
        const auto ticketDoc = XmlDocument::parse(*ticketText);
        if (!ticketDoc) throw unreadable(kInvalidWsaaReply);
        const auto token = ticketDoc->firstText(QStringLiteral("token"));
        const auto sign = ticketDoc->firstText(QStringLiteral("sign"));
        const auto expiration = ticketDoc->firstText(QStringLiteral("expirationTime"));
        if (!token || !sign || !expiration) throw unreadable(kInvalidWsaaReply);
        const auto expires =
            Instant::readable(QDateTime::fromString(expiration->trimmed(), Qt::ISODateWithMs));
        if (!expires)
            throw unreadable(QStringLiteral("WSAA devolvió un vencimiento ilegible: ") +
                             expiration->trimmed().left(80));
        WsaaTicket ticket{token->trimmed(), sign->trimmed(), *expires};
        // Held for this run either way; WSAA gives no other one until it
        // expires, so a ticket that is not on disk is said at once.
        detail::holdTicket(key, {ticket, std::nullopt});
        detail::StoredLogin granted;
        granted.ticket = ticket;
        if (!detail::saveLogin(folder, key, granted, secrets()))
            throw AppError(QStringLiteral("ARCA entregó el ticket de acceso, pero no se pudo guardar en %1 (disco "
                                          "lleno o sin permiso). Sirve mientras el programa siga abierto: volvé a "
                                          "intentar ahora. Si cerrás el programa, ARCA no da otro ticket hasta que "
                                          "venza, hasta 12 horas.")
                               .arg(detail::loginFilePath(folder, key)));
        co_return ticket;
    }

    if (isAlreadyAuthenticatedFault(body)) {
        // WSAA keeps the ticket it gave until it expires: the one in hand is
        // still good for the minutes left before its expiration.
        std::optional<WsaaTicket> inHand;
        if (stored.ticket && withinAskedLife(*stored.ticket, now())) inHand = stored.ticket;
        if (auto h = detail::heldTicket(key)) inHand = h->ticket;
        if (inHand && now() < inHand->expirationTime) {
            (void)detail::saveLogin(folder, key, stored, secrets());
            detail::holdTicket(key, {*inHand, inHand->expirationTime});
            co_return *inHand;
        }
        if (result.attemptLost) {
            stored.lostLoginUntil = lostBound;
            stored.lostLoginAskedAt.reset();
            stored.lostLoginInForce = false;
        }
        // Refused because of the lost ticket: it is in force, and the
        // next attempts are told so without asking WSAA again.
        const bool lockedOut = stored.lostLoginUntil && now() < *stored.lostLoginUntil;
        if (lockedOut) stored.lostLoginInForce = true;
        const bool saved = detail::saveLogin(folder, key, stored, secrets());
        if (lockedOut)
            throw AppError(lockedOutText(stored) +
                           (saved ? QString() : kLoginNotSaved.arg(detail::loginFilePath(folder, key))));
        // A ticket this computer asked may outlast the hour it gave it (WSAA's
        // clock ahead of this one): never said to be another's.
        if (stored.lostLoginAskedAt) {
            const QDateTime asked = stored.lostLoginAskedAt->toLocal();
            throw AppError(QStringLiteral("ARCA ya entregó un ticket de acceso vigente para este certificado, puede "
                                          "que el que esta computadora le pidió a las %1 del %2 (su respuesta no "
                                          "llegó), y no da otro hasta que venza. Volvé a intentar en unos minutos.")
                               .arg(asked.toString(QStringLiteral("HH:mm")), asked.toString(QStringLiteral("dd/MM/yyyy"))));
        }
        if (stored.lostLoginUntil)
            throw AppError(QStringLiteral("ARCA ya entregó un ticket de acceso vigente para este certificado, puede que "
                                          "el que esta computadora pidió cuando se cortó la conexión, y no da otro "
                                          "hasta que venza. Volvé a intentar en unos minutos."));
        throw AppError(QStringLiteral(
            "ARCA ya entregó un ticket de acceso vigente para este certificado, pedido desde otra sesión o desde "
            "otra computadora con el mismo certificado, y no da otro hasta que venza. Volvé a intentar en unos "
            "minutos; puede demorar hasta 12 horas desde ese pedido."));
    }
    (void)detail::saveLogin(folder, key, stored, secrets());
    throw AgencyError(result.reply.status >= 500 ? AgencyFailure::unavailable : AgencyFailure::refused,
                      wsaaFaultMessage(result.reply.status, body, profile.isProduction));
}

}  // namespace bk::invoicing
