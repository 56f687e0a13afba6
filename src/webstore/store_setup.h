#pragma once

// The rules of the store's setup: the sub-domain a typed text becomes, the
// message of a custom-domain reply, the DNS instruction that fits the
// service's data and the messages of the site actions.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace bk::webstore {

inline constexpr int kSlugMaxLength = 60;

// Lower case, Spanish accents folded, every other run of characters that are
// not a-z or 0-9 one "-", no "-" at either end, at most 60 characters.
QString slugify(const QString& text);

// "Dominio verificado.", or "Dominio agregado" with the service's detail.
QString domainResultText(const QJsonObject& data);

// How to point a custom domain at the site.
QString dnsInstruction(const std::optional<QString>& siteIp, const std::optional<QString>& baseDomain);

// The green messages of the site actions, from the reply's data.
QString publishedText(const QJsonObject& data);
QString subdomainChangedText(const QJsonObject& data);
QString storeCreatedText(const QJsonObject& data);

}  // namespace bk::webstore
