// The address search's answer: any body gives the names of a list of
// results, each one a "display_name" of the answer, or nothing.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "clients/address_search.h"
#include "fuzz/fuzz_target.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::address_search_target {

BK_FUZZ_TARGET(address_search) {
    const QByteArray body = bk::fuzz::bytes(data, size);
    const QStringList names = bk::clients::readAddressResults(body);
    if (names.isEmpty()) return;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    BK_FUZZ_CHECK(doc.isArray() && doc.array().size() == names.size(), std::to_string(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        BK_FUZZ_CHECK(doc.array().at(i).toObject().value(QStringLiteral("display_name")).toString() == names.at(i),
                      bk::fuzz::show(names.at(i)));
}

}  // namespace bk::fuzz::address_search_target
