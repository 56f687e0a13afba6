/*
 * Connects the certificate wizard and the billing check to the app's UI registries by giving each
 * one a captureless opener, so callers go through app/ui/registries.h; the wizard receives the
 * caller's callback as its onFinish.
 */
#include "invoicing/ui/invoicing_install.h"

#include "app/ui/registries.h"
#include "invoicing/ui/arca_check_dialog.h"
#include "invoicing/ui/arca_setup_wizard.h"

namespace bk::invoicing::ui {

void install() {
    app::ui::setArcaSetupWizardOpener(
        [](QWidget* parent, const app::ui::ArcaWizardInput& input, app::ui::ArcaWizardDone done) {
            ArcaSetupWizard::open(parent, input.taxId, input.businessName, input.pointOfSale, input.production,
                                  std::move(done));
        });
    app::ui::setBillingCheckOpener(
        [](QWidget* parent, const data::BusinessProfile& profile, const data::BusinessProfile& stored) {
            ArcaCheckDialog::open(parent, profile, stored);
        });
}

}  // namespace bk::invoicing::ui
