/*
 * Builds a readiness report for electronic invoicing and turns it into plain text. A run first
 * lists what local records hold, which are authorised vouchers without a sale, unanswered requests
 * and damaged files, and then, if invoicing is on, goes through the key files, the login, the
 * point of sale and the voucher numbering. Each step appends one item to the report, and a failed
 * login ends the run there. The lines about vouchers without a sale also carry the record behind
 * them, so that one can be removed later from the preferences journal or from the service.
 */
#include "invoicing/arca_diagnostics.h"
#include "invoicing/voucher_classes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"

namespace bk::invoicing {

namespace {

// Shared by the two queries after the login, for the case where the call itself raised and there
// is no answer to explain.
const QString kRetryHint =
    QStringLiteral("Reintentá en unos minutos. Si persiste, revisá la configuración en ARCA.");

// Cuts the first "Exception: " marker, 11 characters long, out of the error text. Whatever stands
// before or after the marker stays, and the result can be empty, which the login check has to
// allow for.
QString failureText(const std::exception& e) {
    QString text = errorText(e);
    const int i = text.indexOf(QLatin1String("Exception: "));
    if (i >= 0) text.remove(i, 11);
    return text;
}

// Fills every field except `vouchers`, which stays empty unless the caller sets it. Without a
// hint, formatArcaDiagnosis prints no "Cómo solucionarlo" line for the item.
ArcaCheckItem item(QString title, ArcaCheckStatus status, QString detail, std::optional<QString> hint = {}) {
    ArcaCheckItem i;
    i.title = std::move(title);
    i.status = status;
    i.detail = std::move(detail);
    i.fixHint = std::move(hint);
    return i;
}

// "<date> | <voucher> | total <amount> | <error>" as one line of the report,
// the voucher named as the client's own ones are ("Factura B", no type code).
QString journalLine(const QString& entry) {
    const QStringList parts = entry.split(QStringLiteral(" | "));
    // An entry with fewer than three fields is shown as it stands, so a line in another format
    // still reaches the user instead of being lost.
    if (parts.size() < 3) return entry;
    static const QRegularExpression typeCode(QStringLiteral(" \\(tipo [0-9]+\\)"));
    QString voucher = parts[1];
    voucher.remove(typeCode);
    // The fields change order and the error is dropped: "<date> | Factura B (tipo 6) 12 | total
    // 100 | <error>" becomes "Factura B 12, fecha <date>, total 100".
    return voucher + QStringLiteral(", fecha ") + parts[0] + QStringLiteral(", ") + parts[2];
}

// The CAE a journal entry names; empty when it names none.
QString caeOfEntry(const QString& entry) {
    // Compiled once, on first use. Only digits right after "CAE " count, and the first such run in
    // the entry wins.
    static const QRegularExpression cae(QStringLiteral("CAE ([0-9]+)"));
    const auto m = cae.match(entry);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The day of a journal entry's document (its first field): its voucher was
// authorised that day or later, never before.
std::optional<QDate> dayOfEntry(const QString& entry) {
    const QDateTime t = QDateTime::fromString(entry.section(QStringLiteral(" | "), 0, 0).trimmed(),
                                              QStringLiteral("dd/MM/yyyy HH:mm"));
    // A first field that does not parse exactly as day, month, year, hour and minute gives no day,
    // so the search for a stored document then runs without this lower bound.
    if (!t.isValid()) return std::nullopt;
    return t.date();
}

// Describes a voucher held by the service with the data needed to enter the sale by hand. An
// invalid date is left out of the line rather than printed empty.
QString keptLine(const VoucherWithoutSale& v) {
    QString line = voucherTypeName(v.voucherType) + QStringLiteral(", punto de venta ") +
                   QString::number(v.pointOfSale) + QStringLiteral(", número ") + QString::number(v.number) +
                   QStringLiteral(", CAE ") + v.cae;
    if (v.date.isValid()) line += QStringLiteral(", fecha ") + v.date.toString(QStringLiteral("dd/MM/yyyy"));
    line += QStringLiteral(", total ") + formatMoney(v.total);
    return line;
}

}  // namespace

// A warning blocks readiness just as a failure does, so one voucher without a sale is enough to
// make the report not ready. A skipped check does not block it, and a report without checks counts
// as ready.
bool ArcaCheckReport::isReady() const {
    return std::all_of(checks.begin(), checks.end(), [](const ArcaCheckItem& i) {
        return i.status == ArcaCheckStatus::ok || i.status == ArcaCheckStatus::skipped;
    });
}

QString statusTag(ArcaCheckStatus status) {
    switch (status) {
        case ArcaCheckStatus::ok:
            return QStringLiteral("OK");
        case ArcaCheckStatus::fail:
            return QStringLiteral("FALTA");
        case ArcaCheckStatus::warning:
            return QStringLiteral("AVISO");
        case ArcaCheckStatus::skipped:
            return QStringLiteral("SALTADO");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers
    // that warn about unhandled enumerators can point here when a status is added.
    return {};
}

QString formatArcaDiagnosis(const ArcaCheckReport& report) {
    QString text = QStringLiteral("Diagnóstico de facturación ARCA\n");
    for (const auto& i : report.checks) {
        // A detail of several lines continues indented under its check.
        QString detail = i.detail;
        detail.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
        text += QLatin1Char('[') + statusTag(i.status) + QStringLiteral("] ") + i.title + QStringLiteral(": ") + detail +
                QLatin1Char('\n');
        // The hint is written as it is: unlike the detail, its line breaks are not indented.
        if (i.fixHint) text += QStringLiteral("  Cómo solucionarlo: ") + *i.fixHint + QLatin1Char('\n');
    }
    text += report.isReady() ? QStringLiteral("Estado: listo para facturar.\n")
                             : QStringLiteral("Estado: hay pasos pendientes.\n");
    return text;
}

std::optional<ArcaCheckItem> unsavedSetupCheck(const data::BusinessProfile& checked,
                                               const data::BusinessProfile& stored) {
    // A missing value, an empty one and one of blanks compare as equal, and so do values that
    // differ only in surrounding spaces; otherwise an untouched form field could be reported as a
    // change.
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()).trimmed(); };
    QStringList unsaved;
    if (checked.enableArcaBilling != stored.enableArcaBilling)
        unsaved << QStringLiteral("Facturación Electrónica ARCA");
    if (text(checked.taxId) != text(stored.taxId)) unsaved << QStringLiteral("CUIT");
    if (text(checked.vatCondition) != text(stored.vatCondition)) unsaved << QStringLiteral("Condición IVA");
    // An unset point of sale stands for 1, the same default runArcaChecks uses, so unset against 1
    // is no difference while unset against 2 is.
    if (checked.pointOfSale.value_or(1) != stored.pointOfSale.value_or(1)) unsaved << QStringLiteral("Pto. Venta");
    if (checked.isProduction != stored.isProduction) unsaved << QStringLiteral("Entorno de Producción");
    if (text(checked.certificatePath) != text(stored.certificatePath)) unsaved << QStringLiteral("Certificado (.crt)");
    if (text(checked.privateKeyPath) != text(stored.privateKeyPath)) unsaved << QStringLiteral("Clave Privada (.key)");
    if (unsaved.isEmpty()) return std::nullopt;
    return item(kUnsavedSetupTitle, ArcaCheckStatus::fail,
                QStringLiteral("Se verificó lo que está en pantalla, pero para facturar se usa lo guardado. Sin "
                               "guardar: ") +
                    unsaved.join(QStringLiteral(", ")) + QLatin1Char('.'),
                QStringLiteral("Tocá \"Guardar Cambios\" en Ajustes y volvé a verificar."));
}

// Merges two sources that may hold the same voucher, matching them by CAE so that it is listed
// once. The kept one wins over its journal entry. This only reads: entries left out of the list
// remain in the journal.
std::vector<UnsavedVoucher> unsavedVouchers(const ArcaService& service) {
    std::vector<UnsavedVoucher> out;
    const std::vector<VoucherWithoutSale> kept = service.vouchersWithoutSale();
    const auto journal = prefs::Preferences::instance().getStringList(QString::fromLatin1(kCaeRecoveryJournalKey));
    for (const QString& entry : journal.value_or(QStringList())) {
        if (entry.trimmed().isEmpty()) continue;
        // Adopted and stored since, or listed below as the voucher kept.
        const QString cae = caeOfEntry(entry);
        const bool listedBelow =
            std::any_of(kept.begin(), kept.end(), [&](const VoucherWithoutSale& k) { return k.cae == cae; });
        // An entry that names no CAE cannot be matched to anything, so it stays listed until it is
        // removed by hand. Stored documents are searched only if no kept voucher already has the
        // CAE.
        if (!cae.isEmpty() && (listedBelow || storedDocumentCarries(cae, dayOfEntry(entry))))
            continue;
        UnsavedVoucher v;
        v.text = journalLine(entry);
        // The raw entry travels with the line because removeUnsavedVoucher finds it again by its
        // exact text; the rewritten `text` would not match.
        v.journalEntry = entry;
        out.push_back(std::move(v));
    }
    for (const auto& k : kept) {
        UnsavedVoucher v;
        v.text = keptLine(k);
        v.kept = k;
        out.push_back(std::move(v));
    }
    return out;
}

QString unansweredLine(const UnansweredRequest& r) {
    QString asked;
    // The moment of asking is preferred and shown in local time. Without it the voucher's date is
    // used, and if that is invalid too, the "pedido el" part is omitted.
    if (r.askedAt) asked = r.askedAt->toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    else if (r.date.isValid()) asked = r.date.toString(QStringLiteral("dd/MM/yyyy"));
    QString line = QStringLiteral("Pedido sin respuesta: ") + voucherTypeName(r.voucherType) +
                   QStringLiteral(", punto de venta ") + QString::number(r.pointOfSale) + QStringLiteral(", total ") +
                   formatMoney(r.total);
    if (!asked.isEmpty()) line += QStringLiteral(", pedido el ") + asked;
    return line + QStringLiteral("; se consultará a ARCA.");
}

// Works on the journal as it is now, not as it was when the list was made, so entries added in
// between are preserved.
bool removeUnsavedVoucher(const ArcaService& service, const UnsavedVoucher& voucher) {
    auto& prefs = prefs::Preferences::instance();
    const QString key = QString::fromLatin1(kCaeRecoveryJournalKey);
    QStringList journal = prefs.getStringList(key).value_or(QStringList());
    const qsizetype before = journal.size();
    if (voucher.kept) {
        // The journal entries with this CAE go first. While the voucher is kept they are hidden
        // from the list, so any left behind could come back as a line of their own. If writing the
        // journal raises, the kept voucher has not been touched and is still listed.
        journal.removeIf([&](const QString& entry) { return caeOfEntry(entry) == voucher.kept->cae; });
        if (journal.size() != before) prefs.setStringList(key, journal);
        return service.removeVoucherWithoutSale(*voucher.kept);
    }
    if (!voucher.journalEntry) return false;
    // Of several identical entries only the first is removed, so each call takes away one. A text
    // no longer found means it is already gone, and nothing is written.
    const qsizetype at = journal.indexOf(*voucher.journalEntry);
    if (at < 0) return false;
    journal.removeAt(at);
    prefs.setStringList(key, journal);
    return true;
}

ArcaDiagnostics::ArcaDiagnostics() = default;
ArcaDiagnostics::ArcaDiagnostics(ArcaService service) : service_(std::move(service)) {}

// The profile is taken by value so that the coroutine owns its copy across every suspension; a
// reference could dangle while the agency is answering.
QCoro::Task<ArcaCheckReport> ArcaDiagnostics::runArcaChecks(data::BusinessProfile profile) {
    // The service's state outlives this object should the caller drop it.
    ArcaService service = service_;
    ArcaCheckReport report;

    // These local lists come before the test for disabled invoicing, so vouchers still waiting to
    // be recorded show up even after the feature was turned off.
    auto unsaved = unsavedVouchers(service);
    if (!unsaved.empty()) {
        QStringList lines;
        for (const auto& v : unsaved) lines << v.text;
        auto i = item(kUnsavedVouchersTitle, ArcaCheckStatus::warning, lines.join(QLatin1Char('\n')),
                      QStringLiteral("Registrá cada venta a mano con estos datos y después quitala de la lista."));
        // Moved only after the texts were copied into `lines`. The order is the same in both,
        // which keeps each voucher paired with its line of the detail.
        i.vouchers = std::move(unsaved);
        report.checks.push_back(std::move(i));
    }
    const std::vector<UnansweredRequest> unanswered = service.unansweredRequests();
    if (!unanswered.empty()) {
        QStringList lines;
        for (const auto& r : unanswered) lines << unansweredLine(r);
        report.checks.push_back(item(
            kUnansweredRequestsTitle, ArcaCheckStatus::warning, lines.join(QLatin1Char('\n')),
            QStringLiteral("Antes del próximo comprobante de ese tipo y punto de venta se le pregunta a ARCA qué pasó "
                           "con cada pedido. Si quedó autorizado y no es de esa venta, aparece en esta lista como "
                           "comprobante sin venta guardada.")));
    }
    const QStringList setAside = service.setAsideFiles();
    if (!setAside.isEmpty()) {
        report.checks.push_back(item(
            kSetAsideFilesTitle, ArcaCheckStatus::warning,
            QStringLiteral("No se podían leer y se apartaron sin cambios:\n") + setAside.join(QLatin1Char('\n')),
            QStringLiteral("Pueden tener comprobantes autorizados sin venta guardada: pasale estos archivos a soporte "
                           "técnico para revisarlos antes de borrarlos.")));
    }

    // With invoicing off nothing is asked of the agency. The skipped item alone leaves the report
    // ready, but any warning added above still makes it not ready.
    if (!profile.enableArcaBilling) {
        report.checks.push_back(item(QStringLiteral("Facturación electrónica ARCA"), ArcaCheckStatus::skipped,
                                     QStringLiteral("Desactivada. Las ventas se registran como Comprobante X.")));
        co_return report;
    }
    const QString env = profile.isProduction ? QStringLiteral("Producción") : QStringLiteral("Homologación");
    const int64_t n = profile.pointOfSale.value_or(1);
    const QString number = QString::number(n);

    // Tests only that the path exists; whether the files can be used for signing comes out in the
    // login below.
    auto present = [](const std::optional<QString>& path) {
        return path && !path->isEmpty() && QFileInfo::exists(*path);
    };
    const bool certificate = present(profile.certificatePath);
    const bool key = present(profile.privateKeyPath);
    const QString filesTitle = QStringLiteral("Certificado (.crt) y clave (.key)");
    if (certificate && key) {
        report.checks.push_back(
            item(filesTitle, ArcaCheckStatus::ok, QStringLiteral("Los archivos están presentes en este equipo.")));
    } else {
        // Names just what is absent. With both missing the text reads "Faltan archivos:
        // certificado .crt y clave .key.". The run goes on to the login regardless.
        QString missing = QStringLiteral("Faltan archivos: ");
        if (!certificate) missing += QStringLiteral("certificado .crt");
        if (!certificate && !key) missing += QStringLiteral(" y ");
        if (!key) missing += QStringLiteral("clave .key");
        missing += QLatin1Char('.');
        report.checks.push_back(item(filesTitle, ArcaCheckStatus::fail, missing,
                                     QStringLiteral("Cargalos en Ajustes → Fiscal → Certificados Digitales, o usá "
                                                    "el Asistente 1 Clic.")));
    }

    const QString authTitle = QStringLiteral("Autenticación con ARCA");
    // Doubles as the failure flag: empty means the login succeeded. That is why an exception
    // without text is given "Error desconocido." below; otherwise it would be reported as a valid
    // login.
    QString authFailure;
    try {
        auto login = service.getLoginTicket(profile);
        // The ticket itself is not needed here, only the fact that one was obtained.
        co_await login;
    } catch (const std::exception& e) {
        authFailure = failureText(e);
        if (authFailure.isEmpty()) authFailure = QStringLiteral("Error desconocido.");
    }
    if (!authFailure.isEmpty()) {
        // The same text serves as detail and as hint, since the login's messages often say
        // themselves what to do next. Returning here keeps one login problem from appearing again
        // as failures of the later checks.
        report.checks.push_back(item(authTitle, ArcaCheckStatus::fail, authFailure, authFailure));
        co_return report;
    }
    report.checks.push_back(item(authTitle, ArcaCheckStatus::ok,
                                 QStringLiteral("Certificado válido y WSFE delegado en ") + env + QLatin1Char('.')));

    const QString posTitle = QStringLiteral("Punto de venta ") + number + QStringLiteral(" habilitado");
    // Stays unset when the request raised, which is different from an answer with an empty list:
    // the first suggests trying again, the second tells the user to create a point of sale.
    std::optional<std::vector<ArcaPointOfSale>> points;
    QString pointsFailure;
    try {
        auto request = service.getPointsOfSale(profile);
        points = co_await request;
    } catch (const std::exception& e) {
        pointsFailure = failureText(e);
    }
    if (!points) {
        report.checks.push_back(item(QStringLiteral("Puntos de venta habilitados"), ArcaCheckStatus::fail,
                                     pointsFailure, kRetryHint));
    } else {
        const auto found = std::find_if(points->begin(), points->end(),
                                        [&](const ArcaPointOfSale& p) { return p.number == n; });
        if (found == points->end()) {
            QString detail;
            if (points->empty()) {
                detail = QStringLiteral("En ") + env +
                         QStringLiteral(" no hay ningún punto de venta de Web Services para este CUIT.");
            } else {
                QStringList list;
                // Padded to five digits, so 3 is listed as "00003".
                for (const auto& p : *points) list << QStringLiteral("%1").arg(p.number, 5, 10, QLatin1Char('0'));
                detail = QStringLiteral("El punto de venta ") + number + QStringLiteral(" no está habilitado. En ") +
                         env + QStringLiteral(" tenés: ") + list.join(QStringLiteral(", ")) + QLatin1Char('.');
            }
            report.checks.push_back(item(
                posTitle, ArcaCheckStatus::fail, detail,
                QStringLiteral("Creá un punto de venta de Web Services en ARCA → \"Administración de puntos de venta "
                               "y domicilios\" → \"A/B/M de puntos de venta\" → Agregar → Sistema: Web Services. Si "
                               "ya tenés uno de la lista, cambiá el número en \"Pto. Venta\" de Ajustes → Fiscal.")));
        } else if (found->blocked) {
            // A blocked point of sale is a warning, not a failure, yet it still keeps the report
            // from being ready. The drop date is added only when the agency gave one.
            QString hint = QStringLiteral("Contactá a ARCA para conocer el motivo del bloqueo");
            if (found->dropDate) hint += QStringLiteral(" (fecha de baja: ") + *found->dropDate + QLatin1Char(')');
            hint += QLatin1Char('.');
            report.checks.push_back(item(
                posTitle, ArcaCheckStatus::warning,
                QStringLiteral("El punto de venta ") + number + QStringLiteral(" está bloqueado en ARCA."), hint));
        } else {
            report.checks.push_back(
                item(posTitle, ArcaCheckStatus::ok,
                     QStringLiteral("Habilitado y activo para Web Services en ") + env + QLatin1Char('.')));
        }
    }

    // The invoice this business issues to a final consumer: B for a registered VAT payer, C otherwise.
    const int voucherType = shopDiscriminatesVat(profile.vatCondition) ? 6 : 11;
    const QString numberingTitle = QStringLiteral("Numeración de comprobantes");
    // Asked even if the point of sale check failed, so both results appear in one run. Unset means
    // the call raised; an answer may still carry an error message of its own, which gets a
    // different hint.
    std::optional<LastVoucherResult> last;
    QString lastFailure;
    try {
        auto request = service.queryLastAuthorizedVoucher(voucherType, static_cast<int>(n), profile);
        last = co_await request;
    } catch (const std::exception& e) {
        lastFailure = failureText(e);
    }
    if (!last) {
        report.checks.push_back(item(numberingTitle, ArcaCheckStatus::fail, lastFailure, kRetryHint));
    } else if (last->errorMessage) {
        report.checks.push_back(item(numberingTitle, ArcaCheckStatus::fail, *last->errorMessage,
                                     QStringLiteral("Verificá el punto de venta y el tipo de comprobante en ARCA.")));
    } else {
        // The next number is the last authorised one plus one, padded to eight digits: 41 gives
        // "00000042". When the answer has no number it counts as 0, giving "00000001".
        report.checks.push_back(
            item(numberingTitle, ArcaCheckStatus::ok,
                 QStringLiteral("Próximo comprobante disponible: ") +
                     QStringLiteral("%1").arg(last->number.value_or(0) + 1, 8, 10, QLatin1Char('0')) +
                     QLatin1Char('.')));
    }
    co_return report;
}

}  // namespace bk::invoicing
