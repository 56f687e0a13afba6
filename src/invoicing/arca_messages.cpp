/*
 * Turns what the WSAA login, the ARCA invoicing service and the openssl process answer into
 * Spanish text for the user. The functions keep no changing state: the text depends on the
 * arguments and, for a missing OpenSSL, on the platform built for. Free text is lowercased and
 * searched for known fragments, and the first check that matches decides, so the order of the
 * checks matters. Functions returning an optional use an empty one for "nothing wrong".
 * Unrecognised answers still come out with their original detail. For rejected vouchers,
 * explainArcaRejection picks a code out of the text and lets arcaErrorMessage translate it.
 */
#include "invoicing/arca_messages.h"

#include <QRegularExpression>

namespace bk::invoicing {

namespace {

// The comparison is case-sensitive and callers pass an already lowercased key, so a word written
// with a capital would never match. One hit is enough.
bool containsAny(const QString& key, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (key.contains(QLatin1String(w))) return true;
    return false;
}

}  // namespace

QString wsaaFaultMessage(int status, const QString& body, bool isProduction) {
    // Carries the HTTP status, and goes only on the fallback texts; recognised faults return
    // advice without it.
    const QString prefix = QStringLiteral("Error en WSAA (%1): ").arg(status);
    const auto doc = XmlDocument::parse(body);
    // A body that is not XML, such as an HTML error page, is shown as it came, trimmed and cut to
    // 300 characters plus "..." so it cannot flood the message.
    if (!doc) {
        QString text = body.trimmed();
        if (text.size() > 300) text = text.left(300) + QStringLiteral("...");
        return prefix + text;
    }
    const QString faultCode = doc->firstText(QStringLiteral("faultcode")).value_or(QString()).trimmed();
    const QString faultString = doc->firstText(QStringLiteral("faultstring")).value_or(QString()).trimmed();
    // XML without a fault text, or with a blank one, has no detail worth showing, even if a fault
    // code is present.
    if (faultString.isEmpty()) return prefix + QStringLiteral("respuesta inesperada del servicio de ARCA.");

    // Code and text are searched as one lowercase string, so a fragment may sit in either: a
    // faultcode of "ns1:coe.notAuthorized" is found as "coe.notauthorized".
    const QString key = (faultCode + QLatin1Char(' ') + faultString).toLower();
    if (key.contains(QLatin1String("coe.notauthorized"))) {
        // The same fault code covers two causes. This narrower one, a certificate from the other
        // environment, has to be tested before the general advice about delegating the service,
        // which would otherwise answer both.
        if (key.contains(QLatin1String("servicios de arca"))) {
            return isProduction
                       ? QStringLiteral(
                             "ARCA no reconoce el certificado: estás en Producción con un certificado de Prueba. Cargá "
                             "el certificado (.crt) y la clave (.key) emitidos para Producción en Facturación.")
                       : QStringLiteral(
                             "ARCA no reconoce el certificado: estás en Prueba con un certificado que no es de "
                             "homologación. Cargá los archivos emitidos en el entorno de Pruebas o desactivá "
                             "\"Prueba\" en Facturación.");
        }
        return isProduction
                   ? QStringLiteral(
                         "El certificado fiscal no está autorizado para emitir facturas. Ingresá a AFIP con la clave "
                         "fiscal → Administrador de relaciones de clave fiscal → Servicios → WSFE y autorizá (delegá) "
                         "el certificado. Si recién lo emitiste, esperá unos minutos y volvé a intentar.")
                   : QStringLiteral(
                         "ARCA no autorizó este certificado en Prueba: revisá que el .crt y el .key sean los emitidos "
                         "en homologación y que esa clave fiscal tenga habilitado el WSFE.");
    }
    // isProduction does not affect whether the fault matches, only which of the two mismatches the
    // text describes.
    if (containsAny(key, {"cms.cert.untrusted", "certificado no emitido"})) {
        return isProduction
                   ? QStringLiteral(
                         "ARCA no confía en el certificado cargado: estás en Producción con un certificado que no es "
                         "de Producción. Cargá el .crt emitido para Producción junto a su .key en Facturación.")
                   : QStringLiteral(
                         "ARCA no confía en el certificado cargado: estás en Prueba con un certificado que no es de "
                         "homologación. Cargá el .crt emitido en el entorno de Pruebas junto a su .key, o desactivá "
                         "\"Prueba\" en Facturación para emitir en Producción.");
    }
    if (containsAny(key, {"wsaa.unavailable", "wsn.unavailable"}))
        return QStringLiteral(
            "El servicio de ARCA está fuera de servicio momentáneamente. Esperá unos minutos y volvé a intentar.");
    if (key.contains(QLatin1String("wsn.notfound")))
        return QStringLiteral(
            "ARCA no encuentra el servicio WSFE para este punto de venta. Revisá la configuración fiscal en Ajustes.");
    if (containsAny(key, {"cms.bad", "bad.base64"}))
        return QStringLiteral(
            "ARCA rechazó la firma del comprobante. Volvé a cargar el certificado (.crt) y la clave (.key) en "
            "Facturación y probá de nuevo.");
    // Uses faultString rather than key, so the service's own capitals are kept.
    return prefix + faultString;
}

// Searches the raw body without parsing it, so it also works on a body that is not well-formed
// XML. Either the fault code or the Spanish phrase is enough.
bool isAlreadyAuthenticatedFault(const QString& body) {
    const QString key = body.toLower();
    return key.contains(QLatin1String("coe.alreadyauthenticated")) ||
           key.contains(QLatin1String("ya posee un ta valido"));
}

QString opensslMissingMessage() {
    const QString first = QStringLiteral("No se encontró OpenSSL en el equipo para la firma criptográfica.");
#ifdef Q_OS_WIN
    return first + QStringLiteral("\nInstala Git for Windows o utiliza el Modo Cloud de Korvat.");
#else
    return first + QStringLiteral("\nInstalá el paquete openssl del sistema.");
#endif
}

std::optional<QString> opensslErrorMessage(int exitCode, const QString& standardError) {
    // The exit code alone decides success; warnings that openssl printed while exiting with 0 are
    // ignored.
    if (exitCode == 0) return std::nullopt;
    const QString text = standardError.trimmed();
    const QString key = text.toLower();
    // Tested before the file errors below: output that mentions both a pass phrase and a file it
    // cannot open is reported as a key with a password.
    if (containsAny(key, {"pass phrase", "passphrase", "encrypted"}))
        return QStringLiteral(
            "La clave fiscal (.key) tiene contraseña y el POS no puede usarla. Quitale la contraseña o generá una "
            "clave nueva con el Asistente de Facturación.");
    if (containsAny(key, {"does not match certificate", "key values mismatch"}))
        return QStringLiteral(
            "El certificado (.crt) y la clave (.key) no son de la misma clave fiscal. Volvé a cargar los dos archivos "
            "que corresponden juntos.");
    if (containsAny(key, {"no such file", "cannot open", "no such certificate", "problems opening"}))
        return QStringLiteral(
            "No se pudieron leer los archivos del certificado fiscal. Volvé a cargarlos en Facturación.");
    // Appends the trimmed output in its original case, since key was lowercased only for
    // searching.
    return QStringLiteral("No se pudo firmar el comprobante con el certificado fiscal. Detalle: ") + text;
}

std::optional<QString> checkCmsSignature(const QByteArray& signature) {
    // Has to come before the first byte is read, because at(0) needs a non-empty array.
    if (signature.isEmpty())
        return QStringLiteral(
            "La firma del comprobante quedó vacía. Revisá que el certificado (.crt) y la clave (.key) estén bien "
            "cargados en Facturación.");
    // DER data for a CMS message opens with a SEQUENCE, whose tag byte is 0x30. PEM text starts
    // with '-' (0x2D) and so falls through to the format error. Only this first byte is looked at;
    // the signature itself is not verified.
    if (static_cast<unsigned char>(signature.at(0)) == 0x30) return std::nullopt;
    return QStringLiteral("La firma del comprobante tiene un formato inválido. Actualizá el POS a la última versión.");
}

// Known codes get a fixed text and error.message is ignored for them; it is used only in the
// default branch.
QString arcaErrorMessage(const ArcaError& error) {
    static const QString notEnabledForType = QStringLiteral(
        "No estás habilitado para emitir ese tipo de comprobante con tu condición frente al IVA. Revisá el tipo de "
        "comprobante elegido (A, B o C).");
    switch (error.code) {
        case 1431:
            return QStringLiteral(
                "El punto de venta no está dado de alta en el impuesto correspondiente. Dalo de alta en ARCA y volvé a "
                "intentar.");
        case 1442:
            return QStringLiteral("No se puede informar el punto de venta de contingencia en este comprobante.");
        case 10000:
        case 10007:
            return notEnabledForType;
        case 10004:
            return QStringLiteral("El punto de venta informado está fuera del rango permitido (de 1 a 99998).");
        case 10005:
            return QStringLiteral(
                "El punto de venta no está dado de alta para facturar por Web Services en ARCA. Entrá a ARCA con clave "
                "fiscal → \"Administración de puntos de venta y domicilios\" → \"A/B/M de puntos de venta\" → Agregar "
                "→ Sistema: Web Services. Verificá desde Ajustes → Fiscal → \"Verificar facturación\".");
        case 10016:
            return QStringLiteral(
                "La numeración no es la esperada: el número debe ser el siguiente al último comprobante autorizado. "
                "Reintentá; si persiste, consultá a ARCA.");
        case 11002:
            return QStringLiteral(
                "El punto de venta no está habilitado para usar este servicio (WSFE). Debe estar dado de alta como "
                "punto de venta de Web Services en ARCA.");
        // Both default texts start with "Código ARCA", and explainArcaRejection relies on that
        // prefix to tell an unknown code from a translated one. Keep the two in step, and don't
        // start a translated text with it.
        default:
            // With code 999 and no message this gives "Código ARCA 999: error sin detalle."
            if (error.message.isEmpty()) return QStringLiteral("Código ARCA %1: error sin detalle.").arg(error.code);
            return QStringLiteral("Código ARCA %1: ").arg(error.code) + error.message;
    }
}

QString explainArcaRejection(const QString& observations, const QString& errors) {
    // Observations go first, so when both texts hold a code the one in the observations is
    // explained.
    const QString joined = (observations + QLatin1Char(' ') + errors).trimmed();
    // Takes the first run of four or five digits: "10016: numero invalido" gives 10016, while a
    // three-digit code such as 602 is not picked up and leads to the raw text below.
    static const QRegularExpression code(QStringLiteral("[0-9]{4,5}"));
    const auto match = code.match(joined);
    if (match.hasMatch()) {
        // At most five digits are captured, so toInt cannot overflow.
        const QString text = arcaErrorMessage({match.captured(0).toInt(), joined});
        // A text with the default prefix means the code has no translation; it is dropped in
        // favour of the full rejection below, which also points to the settings check.
        if (!text.startsWith(QStringLiteral("Código ARCA"))) return text;
    }
    return QStringLiteral("Rechazo ARCA: ") + joined +
           QStringLiteral("\nVerificá la configuración desde Ajustes → Fiscal → \"Verificar facturación\".");
}

}  // namespace bk::invoicing
