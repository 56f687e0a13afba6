#pragma once

// The in-memory form of the settings screen: filled once from the stored
// business profile, edited by every section, and turned back into the
// profile by "Guardar Cambios".

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "data/business_profile.h"

namespace bk::settings {

struct SettingsForm {
    // Texts as typed.
    QString businessName;
    QString legalName;
    QString taxId;
    QString phone;
    QString email;
    QString address;
    QString city;
    QString grossIncomeNumber;
    QString receiptFooter;
    QString currencySymbol = QStringLiteral("$");
    QString pointOfSale = QStringLiteral("1");
    QString aiKey;
    QString storeUrl;
    QString storeConsumerKey;
    QString storeConsumerSecret;

    bool storeSyncOn = false;
    QString vatCondition = QStringLiteral("Monotributo");
    QString paperWidth = QStringLiteral("80mm");
    bool electronicInvoicingOn = false;
    bool productionEnvironment = false;
    bool printAfterSale = true;
    bool showTaxesOnTicket = true;
    bool showDiscountsOnTicket = true;
    QString theme = QStringLiteral("Claro");
    bool allowNegativeStock = true;
    bool lowStockAlert = true;
    double defaultVatRate = 21.0;
    std::optional<QString> logoPath;
    std::optional<QString> certificatePath;
    std::optional<QString> privateKeyPath;

    // Key fields whose stored value was sealed on another computer; they
    // read empty and show kSecretFromOtherComputerText until typed again.
    QStringList secretsToReload;

    bool profileLoaded = false;
    bool loginOnStart = true;  // preference require_login_on_start
    bool guideMode = true;     // preference guide_mode_enabled
    bool fiscalGuideScheduled = false;
};

// Shown text and stored value of the choice lists.
struct Choice {
    QString text;
    QString value;
};
const std::vector<std::pair<QString, double>>& vatRateChoices();
const std::vector<Choice>& paperWidthChoices();
const std::vector<Choice>& vatConditionChoices();
// The theme names a stored profile may keep ("Azul & Oro" included).
const QStringList& storableThemeNames();

// Fills the form from the profile once; later calls do nothing.
void loadSettingsForm(SettingsForm& form, const data::BusinessProfile& profile);

// The print options the template editor also stores (paper width, footer,
// the two ticket switches) taken again from the stored profile.
void reloadPrintOptions(SettingsForm& form, const data::BusinessProfile& profile);

// The profile to store: `current` with every property the form edits set
// from the form (texts trimmed, empty texts as none, the defaults of an
// empty business name, currency symbol and point of sale), id 1.
data::BusinessProfile profileFromForm(const SettingsForm& form, data::BusinessProfile current);

// Whether saving `form` would store something else than saving `saved`, the
// form as it was loaded or last saved.
bool storesOtherValues(const SettingsForm& form, const SettingsForm& saved);

// A point-of-sale text as a whole number; 1 when it is not one.
int64_t pointOfSaleNumber(const QString& text);

// The part of a path after its last "/" or "\".
QString fileNameOf(const QString& path);

// "Guardar Cambios": the form over the stored profile, stored. Needs
// "settings.manage"; raises AppError with the notice text otherwise.
void saveSettingsForm(app::BusinessProfileRepository& repository, const SettingsForm& form,
                      const app::PermissionTest& allowed);

}  // namespace bk::settings
