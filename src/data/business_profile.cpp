/*
 * Ties each settings member of BusinessProfile to the property name it is stored under, in the one
 * schema object that describes the record to the store.
 */
#include "data/business_profile.h"

namespace bk::data {

using namespace store;

// The schema is a function-local static: built once on the first call, even with several threads
// calling, and the returned reference stays valid until the program ends.
const RecordSchema<BusinessProfile>& BusinessProfile::schema() {
    using P = BusinessProfile;
    // Each text name is paired with its member by hand. The compiler checks that the member
    // exists, not that the text fits it, so two swapped members of the same type would compile and
    // exchange their values. A new setting needs a line here as well as the member. The secret
    // texts are listed like plain ones, because nothing at this level encrypts: that must be done
    // before the put.
    static const RecordSchema<P> s("BusinessProfile", 8791508697407836855LL, {
        prop("activityStartDate", &P::activityStartDate),
        prop("address", &P::address),
        prop("alertLowStockOnSale", &P::alertLowStockOnSale),
        prop("allowNegativeStock", &P::allowNegativeStock),
        prop("appTheme", &P::appTheme),
        prop("builderSyncCatalog", &P::builderSyncCatalog),
        prop("builderUrl", &P::builderUrl),
        prop("businessName", &P::businessName),
        prop("certificatePath", &P::certificatePath),
        prop("city", &P::city),
        prop("currencySymbol", &P::currencySymbol),
        prop("defaultPrintFormat", &P::defaultPrintFormat),
        prop("defaultVatRate", &P::defaultVatRate),
        prop("email", &P::email),
        prop("enableArcaBilling", &P::enableArcaBilling),
        prop("geminiApiKey", &P::geminiApiKey),
        prop("grossIncomeNumber", &P::grossIncomeNumber),
        prop("isProduction", &P::isProduction),
        prop("legalName", &P::legalName),
        prop("logoPath", &P::logoPath),
        prop("paperWidth", &P::paperWidth),
        prop("phone", &P::phone),
        prop("pointOfSale", &P::pointOfSale),
        prop("printReceiptAfterSale", &P::printReceiptAfterSale),
        prop("privateKeyPath", &P::privateKeyPath),
        prop("receiptFooter", &P::receiptFooter),
        prop("receiptShowDiscounts", &P::receiptShowDiscounts),
        prop("receiptShowTaxes", &P::receiptShowTaxes),
        prop("returnPolicyNotes", &P::returnPolicyNotes),
        prop("taxId", &P::taxId),
        prop("vatCondition", &P::vatCondition),
        prop("wooConsumerKey", &P::wooConsumerKey),
        prop("wooConsumerSecret", &P::wooConsumerSecret),
        prop("wooEnableSync", &P::wooEnableSync),
        prop("wooStoreUrl", &P::wooStoreUrl),
    });
    return s;
}

}  // namespace bk::data
