/*
 * Converts between the stored business profile and the texts and switches of the settings form. On
 * the way in, loadSettingsForm turns absent values into plain text and replaces values outside the
 * choice lists with defaults. On the way out, profileFromForm trims the texts, turns blank
 * optional ones back into none and writes over a copy of a profile it is given. saveSettingsForm
 * checks the permission, then runs that second step over the record read at that moment, and
 * storesOtherValues uses the same step to compare two forms.
 */
#include "settings/settings_form.h"

#include "platform/core/errors.h"

#include <algorithm>

namespace bk::settings {

namespace {

// Only an absent value gives the fallback; a stored empty text comes back empty.
QString textOr(const std::optional<QString>& value, const QString& fallback = {}) {
    return value ? *value : fallback;
}

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// Compares the stored value, not the shown text, and exactly: "Responsable Inscripto" is a VAT
// condition choice, "Resp. Inscripto" is not.
bool isChoice(const std::vector<Choice>& list, const QString& value) {
    return std::any_of(list.begin(), list.end(), [&](const Choice& c) { return c.value == value; });
}

}  // namespace

// Rates are percentages. loadSettingsForm looks them up with ==, which works because 21, 10.5, 27
// and 0 all have exact binary values.
const std::vector<std::pair<QString, double>>& vatRateChoices() {
    static const std::vector<std::pair<QString, double>> list = {
        {QStringLiteral("21% (Tasa General)"), 21.0},
        {QStringLiteral("10.5% (Tasa Reducida)"), 10.5},
        {QStringLiteral("27% (Tasa Incrementada)"), 27.0},
        {QStringLiteral("0% (Exento / No Gravado)"), 0.0},
    };
    return list;
}

const std::vector<Choice>& paperWidthChoices() {
    static const std::vector<Choice> list = {
        {QStringLiteral("80 mm (Estándar)"), QStringLiteral("80mm")},
        {QStringLiteral("58 mm (Chica)"), QStringLiteral("58mm")},
    };
    return list;
}

const std::vector<Choice>& vatConditionChoices() {
    static const std::vector<Choice> list = {
        {QStringLiteral("Monotributo"), QStringLiteral("Monotributo")},
        {QStringLiteral("Resp. Inscripto"), QStringLiteral("Responsable Inscripto")},
        {QStringLiteral("IVA Exento"), QStringLiteral("Exento")},
    };
    return list;
}

// A theme missing from this list loads as "Claro", and the next save then stores "Claro" over it,
// so a new theme must be added here too.
const QStringList& storableThemeNames() {
    static const QStringList names = {
        QStringLiteral("Claro"),         QStringLiteral("Oscuro"),     QStringLiteral("Océano"),
        QStringLiteral("Bosque"),        QStringLiteral("Dorado & Azul"), QStringLiteral("Azul & Oro"),
    };
    return names;
}

// Does not look at profileLoaded, so it also works on a form already filled; edits to these four
// fields not yet saved are replaced.
void reloadPrintOptions(SettingsForm& form, const data::BusinessProfile& profile) {
    form.receiptFooter = textOr(profile.receiptFooter);
    form.paperWidth = isChoice(paperWidthChoices(), profile.paperWidth) ? profile.paperWidth : QStringLiteral("80mm");
    form.showTaxesOnTicket = profile.receiptShowTaxes;
    form.showDiscountsOnTicket = profile.receiptShowDiscounts;
}

void loadSettingsForm(SettingsForm& form, const data::BusinessProfile& p) {
    // Without this check a second load would overwrite what the user has typed since the first.
    if (form.profileLoaded) return;
    form.businessName = p.businessName;
    form.legalName = textOr(p.legalName);
    form.taxId = textOr(p.taxId);
    form.phone = textOr(p.phone);
    form.email = textOr(p.email);
    form.address = textOr(p.address);
    form.city = textOr(p.city);
    form.grossIncomeNumber = textOr(p.grossIncomeNumber);
    form.aiKey = textOr(p.geminiApiKey);
    form.storeUrl = textOr(p.wooStoreUrl);
    form.storeConsumerKey = textOr(p.wooConsumerKey);
    form.storeConsumerSecret = textOr(p.wooConsumerSecret);
    form.currencySymbol = textOr(p.currencySymbol, QStringLiteral("$"));
    form.pointOfSale = QString::number(p.pointOfSale.value_or(1));

    const QString vat = textOr(p.vatCondition);
    // An absent condition becomes an empty text, which is not in the list, so it also ends as
    // "Monotributo".
    form.vatCondition = isChoice(vatConditionChoices(), vat) ? vat : QStringLiteral("Monotributo");
    form.theme = storableThemeNames().contains(p.appTheme) ? p.appTheme : QStringLiteral("Claro");
    const double rate = p.defaultVatRate;
    // A stored 0 is a known rate and stays 0; a stored 19 matches none and becomes 21.
    const bool knownRate = std::any_of(vatRateChoices().begin(), vatRateChoices().end(),
                                       [&](const auto& c) { return c.second == rate; });
    form.defaultVatRate = knownRate ? rate : 21.0;

    reloadPrintOptions(form, p);
    form.electronicInvoicingOn = p.enableArcaBilling;
    form.productionEnvironment = p.isProduction;
    form.printAfterSale = p.printReceiptAfterSale;
    form.allowNegativeStock = p.allowNegativeStock;
    form.lowStockAlert = p.alertLowStockOnSale;
    form.storeSyncOn = p.wooEnableSync;
    form.logoPath = p.logoPath;
    form.certificatePath = p.certificatePath;
    form.privateKeyPath = p.privateKeyPath;
    form.profileLoaded = true;
}

int64_t pointOfSaleNumber(const QString& text) {
    bool ok = false;
    // Base 10 keeps leading zeros harmless: " 0005 " gives 5. Empty text, "12a" or a number beyond
    // 64 bits leaves ok false and gives 1.
    const qlonglong n = text.trimmed().toLongLong(&ok, 10);
    return ok ? n : 1;
}

// `p` is the caller's copy, so a property not assigned below keeps the value it came with.
data::BusinessProfile profileFromForm(const SettingsForm& f, data::BusinessProfile p) {
    p.id = 1;
    const QString name = f.businessName.trimmed();
    p.businessName = name.isEmpty() ? QStringLiteral("Mi Negocio") : name;
    p.legalName = trimmedOrNone(f.legalName);
    p.taxId = trimmedOrNone(f.taxId);
    p.phone = trimmedOrNone(f.phone);
    p.email = trimmedOrNone(f.email);
    p.address = trimmedOrNone(f.address);
    p.city = trimmedOrNone(f.city);
    p.grossIncomeNumber = trimmedOrNone(f.grossIncomeNumber);
    p.receiptFooter = trimmedOrNone(f.receiptFooter);
    const QString currency = f.currencySymbol.trimmed();
    p.currencySymbol = currency.isEmpty() ? QStringLiteral("$") : currency;
    p.pointOfSale = pointOfSaleNumber(f.pointOfSale);
    p.geminiApiKey = trimmedOrNone(f.aiKey);
    p.wooStoreUrl = trimmedOrNone(f.storeUrl);
    p.wooConsumerKey = trimmedOrNone(f.storeConsumerKey);
    p.wooConsumerSecret = trimmedOrNone(f.storeConsumerSecret);
    p.wooEnableSync = f.storeSyncOn;
    p.vatCondition = trimmedOrNone(f.vatCondition);
    p.paperWidth = f.paperWidth.trimmed();
    p.enableArcaBilling = f.electronicInvoicingOn;
    p.isProduction = f.productionEnvironment;
    p.printReceiptAfterSale = f.printAfterSale;
    p.receiptShowTaxes = f.showTaxesOnTicket;
    p.receiptShowDiscounts = f.showDiscountsOnTicket;
    p.appTheme = f.theme.trimmed();
    p.allowNegativeStock = f.allowNegativeStock;
    p.alertLowStockOnSale = f.lowStockAlert;
    p.defaultVatRate = f.defaultVatRate;
    p.logoPath = f.logoPath;
    p.certificatePath = f.certificatePath;
    p.privateKeyPath = f.privateKeyPath;
    return p;
}

// Both forms are laid over the same blank profile, so properties the form does not edit cancel
// out. Comparing the results ignores differences that saving would remove: "Ana " equals "Ana",
// and a blank currency symbol equals "$". Fields that stay in the form, such as guideMode, do not
// count.
bool storesOtherValues(const SettingsForm& form, const SettingsForm& saved) {
    const data::BusinessProfile base;
    return profileFromForm(form, base) != profileFromForm(saved, base);
}

QString fileNameOf(const QString& path) {
    // lastIndexOf gives -1 when a separator is absent, so a bare name is cut from 0 and returned
    // whole. For "a/b\c.crt" the positions are 1 and 3, and the text from 4 is "c.crt".
    const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

void saveSettingsForm(app::BusinessProfileRepository& repository, const SettingsForm& form,
                      const app::PermissionTest& allowed) {
    // A missing permission test counts as a refusal and is checked first, so an empty one is not
    // called. The throw comes before the repository is read or written.
    if (!allowed || !allowed(QStringLiteral("settings.manage"))) throw AppError(app::kSettingsManageDeniedText);
    // The stored record as it is now: values other screens stored meanwhile
    // (the template editor, the web store) are kept.
    data::BusinessProfile profile = profileFromForm(form, repository.businessProfileOrDefault());
    repository.saveBusinessProfile(profile);
}

}  // namespace bk::settings
