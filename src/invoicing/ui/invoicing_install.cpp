#include "invoicing/ui/invoicing_install.h"

#include "invoicing/ui/arca_check_dialog.h"
#include "invoicing/ui/arca_setup_wizard.h"
#include "settings/ui/settings_widgets.h"

namespace bk::invoicing::ui {

void install() {
    auto& hooks = settings::ui::SettingsHooks::instance();
    hooks.arcaSetupWizard = [](QWidget* parent, const settings::ui::SettingsHooks::ArcaWizardInput& input,
                               settings::ui::SettingsHooks::ArcaWizardDone done) {
        ArcaSetupWizard::open(parent, input.taxId, input.businessName, input.pointOfSale, input.production,
                              std::move(done));
    };
    hooks.billingCheck = [](QWidget* parent, const data::BusinessProfile& profile) {
        ArcaCheckDialog::open(parent, profile);
    };
}

}  // namespace bk::invoicing::ui
