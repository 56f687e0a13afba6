/*
 * Turns typed text into a sub-domain and reply data from the store service into the Spanish
 * messages shown to the user. Each function works from its arguments alone and keeps no state, so
 * callers may use them in any order. The message functions read reply fields leniently: a missing
 * or unsuitable field gives a shorter, general sentence instead of an error.
 */
#include "webstore/store_setup.h"

#include <QJsonValue>

#include "platform/core/text_folding.h"
#include "sync/wire_json.h"

namespace bk::webstore {

namespace {

void trimDashes(QString& s) {
    while (s.startsWith(QLatin1Char('-'))) s.remove(0, 1);
    while (s.endsWith(QLatin1Char('-'))) s.chop(1);
}

// A missing or null field counts as empty, and other JSON types become text, so callers need only
// test isEmpty().
QString textOf(const QJsonObject& data, const char* key) {
    const QJsonValue v = data.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? QString() : sync::jsonTextForm(v);
}

}  // namespace

QString slugify(const QString& text) {
    // The letters a sub-domain folds; any other breaks the run.
    const QString lower = foldLetters(text.trimmed().toLower(), u"áàäâéèëêíìïîóòöôúùüûñ");
    QString out;
    out.reserve(lower.size());
    bool gap = false;
    for (QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            // The dash is written only when the next kept character arrives, so a whole run costs
            // one: "Café & Té 24" gives "cafe-te-24".
            if (gap) out += QLatin1Char('-');
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    if (gap) out += QLatin1Char('-');
    trimDashes(out);
    if (out.size() > kSlugMaxLength) {
        // The cut can fall just after a dash, which must not end the result, so the end is trimmed
        // again.
        out.truncate(kSlugMaxLength);
        while (out.endsWith(QLatin1Char('-'))) out.chop(1);
    }
    return out;
}

QString domainResultText(const QJsonObject& data) {
    // Only a JSON true counts; the text "true" or the number 1 falls through to the detail.
    if (data.value(QLatin1String("verified")) == QJsonValue(true)) return QStringLiteral("Dominio verificado.");
    const QString detail = textOf(data, "detail");
    if (!detail.isEmpty()) return QStringLiteral("Dominio agregado: ") + detail;
    return QStringLiteral("Dominio agregado.");
}

QString dnsInstruction(const std::optional<QString>& siteIp, const std::optional<QString>& baseDomain) {
    const QString ip = siteIp.value_or(QString()).trimmed();
    const QString domain = baseDomain.value_or(QString()).trimmed();
    if (!ip.isEmpty() && !domain.isEmpty())
        return QStringLiteral("DNS: registro A hacia %1 o CNAME hacia %2.").arg(ip, domain);
    if (!ip.isEmpty()) return QStringLiteral("DNS: registro A hacia %1.").arg(ip);
    if (!domain.isEmpty())
        return QStringLiteral("DNS: CNAME hacia %1 (o registro A con la IP del servidor).").arg(domain);
    return QStringLiteral("Apuntá el registro A/CNAME del dominio hacia el servidor.");
}

QString publishedText(const QJsonObject& data) {
    const QJsonValue v = data.value(QLatin1String("publishedVersion"));
    // A version sent as text is not used; the number 3 gives "versión 3".
    if (!v.isDouble()) return QStringLiteral("Sitio publicado.");
    return QStringLiteral("Sitio publicado (versión %1).").arg(qint64(v.toDouble()));
}

QString subdomainChangedText(const QJsonObject& data) {
    const QString slug = textOf(data, "slug");
    if (slug.isEmpty()) return QStringLiteral("Subdominio actualizado.");
    return QStringLiteral("Tu web ahora vive en ") + slug + QStringLiteral(" (el anterior dejó de funcionar).");
}

QString storeCreatedText(const QJsonObject& data) {
    const QString slug = textOf(data, "slug");
    if (slug.isEmpty()) return QStringLiteral("Tienda creada.");
    return QStringLiteral("Tienda creada en ") + slug + QStringLiteral(" (aún sin publicar).");
}

}  // namespace bk::webstore
