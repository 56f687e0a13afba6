#pragma once

// The settings of the one business this installation serves. Always stored
// under id 1, so every put replaces the stored profile whole.

#include <optional>

#include "platform/store/database.h"

namespace bk::data {

struct BusinessProfile {
    // Fixed: a put replaces the one stored profile instead of adding another.
    int64_t id = 1;

    std::optional<Instant> activityStartDate;
    std::optional<QString> address;
    bool alertLowStockOnSale = true;
    bool allowNegativeStock = true;
    QString appTheme = QStringLiteral("Claro");
    bool builderSyncCatalog = false;
    std::optional<QString> builderUrl;
    QString businessName;  // every writer sets it
    std::optional<QString> certificatePath;
    std::optional<QString> city;
    std::optional<QString> currencySymbol = QStringLiteral("$");
    QString defaultPrintFormat = QStringLiteral("ticket");
    double defaultVatRate = 21;
    std::optional<QString> email;
    bool enableArcaBilling = false;
    // Secret texts stay plain text properties; the profile repository
    // encrypts them before they are stored.
    std::optional<QString> geminiApiKey;
    std::optional<QString> grossIncomeNumber;
    bool isProduction = false;
    std::optional<QString> legalName;
    std::optional<QString> logoPath;
    QString paperWidth = QStringLiteral("80mm");
    std::optional<QString> phone;
    std::optional<int64_t> pointOfSale;
    bool printReceiptAfterSale = true;
    std::optional<QString> privateKeyPath;
    std::optional<QString> receiptFooter;
    bool receiptShowDiscounts = true;
    bool receiptShowTaxes = true;
    std::optional<QString> returnPolicyNotes;
    std::optional<QString> taxId;
    std::optional<QString> vatCondition;
    std::optional<QString> wooConsumerKey;     // secret: see geminiApiKey
    std::optional<QString> wooConsumerSecret;  // secret: see geminiApiKey
    bool wooEnableSync = false;
    std::optional<QString> wooStoreUrl;

    bool operator==(const BusinessProfile&) const = default;

    static const store::RecordSchema<BusinessProfile>& schema();
};

inline store::Collection<BusinessProfile> businessProfiles(store::Database& db) { return db.collection<BusinessProfile>(); }

}  // namespace bk::data
