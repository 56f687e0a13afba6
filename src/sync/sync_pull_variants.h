#pragma once

// A product row's variants as the pull reads and merges them.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/product.h"
#include "platform/store/database.h"
#include "sync/sync_pull_parts.h"

namespace bk::sync::pull {

// The longest text a variant keeps from a row (a SKU, a name, an identity):
// the editor's bound.
using data::kMaxRemovedVariantIds;
using data::kMaxVariantText;

struct PulledVariant {
    data::ProductVariant variant;  // stock: what a terminal new to it starts from
};

struct PulledVariants {
    std::optional<bool> hasVariants;
    std::optional<std::vector<data::ProductAttributeDefinition>> attributes;
    std::optional<std::vector<PulledVariant>> variants;
    // The identities of the variants the sender removed; none from a
    // terminal that sends no identities (its list then replaces ours).
    std::optional<QStringList> removedIds;
    bool inBounds = true;
    // The list gave one identity to two variants: it, and what describes
    // it (the flag and the attributes), are left out.
    bool variantsRefused = false;
};

// Variants as a product row carries them. A row without the members (from a
// terminal that sends none) leaves the variants alone.
PulledVariants readPulledVariants(const QJsonObject& row);
// The row's flag, attributes and variants over the product's; its stock
// is then its variants' sum. Held variants a removal in the row took with
// stock go to `dropped`.
void applyPulledVariants(store::Database& db, data::Product& p, const PulledVariants& row,
                         std::vector<data::ProductVariant>* dropped = nullptr);
void adoptUnknownVariants(store::Database& db, const QString& localId, const PulledVariants& row);
void settlePulledVariantSets(Page& page, const QString& localId, const PulledVariants& row);

}  // namespace bk::sync::pull
