#pragma once

// The sales service the tests ring sales through: over a real store, for a
// user who holds the given permission codes (every one when no set is
// given), with the tax agency, the clock and the change notes the test
// wants. One builder instead of a copy per test.

#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "data/user.h"
#include "invoicing/arca_service.h"
#include "sales/service/sales_service.h"

namespace bk::test {

struct SalesServiceFor {
    // None: the user may do anything; an empty set: nothing.
    std::optional<QSet<QString>> codes = std::nullopt;
    std::optional<data::User> user = std::nullopt;
    // The agency's real addresses when none are given.
    std::optional<invoicing::ArcaOptions> arca = std::nullopt;
    sales::SalesServiceEnvironment environment = {};
};

inline std::shared_ptr<sales::SalesService> salesService(store::Database& db, SalesServiceFor with = {}) {
    const std::optional<QSet<QString>> codes = std::move(with.codes);
    const std::optional<data::User> user = std::move(with.user);
    return std::make_shared<sales::SalesService>(
        [codes](const QString& c) { return !codes || codes->contains(c); }, [user] { return user; }, db,
        with.arca ? invoicing::ArcaService(std::move(*with.arca)) : invoicing::ArcaService(), with.environment);
}

}  // namespace bk::test
