#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <memory>
#include <optional>

#include "app/credentials.h"
#include "app/startup.h"
#include "app/ui/login_screen.h"
#include "app/ui/root_app.h"
#include "app/ui/startup_error.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/pdf/ui/printing.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "platform/system/log_categories.h"
#include "cash/ui/cash_register_screen.h"
#include "catalog/ui/product_form_screen.h"
#include "clients/ui/clients_screen.h"
#include "inventory/ui/inventory_screen.h"
#include "dashboard/ui/dashboard_module.h"
#include "documents/receipts/ui/receipts_screen.h"
#include "invoicing/vat_report/ui/vat_report_screen.h"
#include "documents/ui/print_template_editor.h"
#include "pos/ui/promotions_screen.h"
#include "pos/ui/pos_screen.h"
#include "reports/ui/date_range_dialog.h"
#include "settings/ui/settings_screen.h"
#include "invoicing/arca_setup.h"
#include "invoicing/ui/invoicing_install.h"
#include "settings/ui/help_desk_screen.h"
#include "logistics/ui/shipping_module.h"
#include "reports/ui/statistics_screen.h"
#include "suppliers/ui/suppliers_screen.h"
#include "sync/ui/sync_card.h"
#include "marketplace/stock_push.h"
#include "webstore/ui/webstore_install.h"
#include "webstore/ui/woo_settings_card.h"
#include "marketplace/ui/meli_screen.h"

int main(int argc, char* argv[]) {
    bk::app::silenceDebugOutput();
    QApplication app(argc, argv);
    // Work still running on the pool at exit (a preview being drawn) ends
    // before the application takes its fonts and screens away.
    struct PoolDrainedFirst {
        ~PoolDrainedFirst() { QThreadPool::globalInstance()->waitForDone(); }
    } poolDrainedFirst;
    QApplication::setApplicationName(QStringLiteral("Brenca Korvat"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brenca Korvat"));
    bk::app::useArgentineSpanish();
    bk::app::startLogFile();

    // One program per database, in a folder a new account may not have yet.
    // Without its database the program cannot do anything: say why and stop.
    if (const std::optional<bk::app::StartRefusal> refusal = bk::app::openDatabaseForThisRun()) {
        if (refusal->alreadyOpen) {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Brenca Korvat"), refusal->text, QMessageBox::Ok);
            box.setObjectName(QStringLiteral("alreadyOpen"));
            box.setTextFormat(Qt::PlainText);
            box.exec();
        } else {
            std::unique_ptr<QMessageBox> box(bk::app::ui::startupErrorBox(refusal->text));
            box->exec();
        }
        return 1;
    }
    // The guides' flags are moved again at the next start if this write fails.
    try {
        bk::app::migrateGuidePreferences(bk::prefs::Preferences::instance());
    } catch (const std::exception& e) {
        qCWarning(bk::lcApp).noquote() << "guide preferences not migrated:" << bk::errorText(e);
    }

    // Plain-text passwords and PINs from before hashing must not stay in the
    // file (nor in its backups) until their users log in again. A failure
    // here leaves them to be rewritten on their next use.
    try {
        bk::app::hashLegacySecrets(bk::data::database());
    } catch (const std::exception& e) {
        qCWarning(bk::lcApp).noquote() << "legacy secrets not hashed:" << bk::errorText(e);
    }

    bk::pdf::installSystemPrintService();
    // Each module puts its screen into the shell's menu.
    bk::dashboard::install();
    bk::pos::ui::install();
    bk::cash::ui::installCashModule();
    bk::pos::ui::installPromotionsModule();
    bk::settings::ui::install();
    bk::settings::ui::installHelpDesk();
    bk::catalog::ui::install();
    bk::inventory::ui::install();
    bk::clients::ui::install();
    bk::reports::ui::installReportsUi();
    bk::documents::receipts::installReceiptsTab();
    bk::invoicing::ui::installVatReportTab();
    bk::documents::ui::installPrintTemplateEditor();
    bk::invoicing::useInstalledOpenssl();
    bk::invoicing::ui::install();
    bk::logistics::ui::install();
    bk::reports::ui::installStatisticsModule();
    bk::suppliers::ui::install();
    bk::sync::ui::installSyncModule();

    bk::state::AppScope scope;
    bk::marketplace::installStockPush(scope);
    bk::webstore::ui::install(scope);
    bk::webstore::ui::installWooCommerce(scope);
    bk::marketplace::ui::install(scope);
    bk::app::ui::RootApp window(scope);
    // The log-in screen is the start gate and stays the home for the whole run.
    window.setHome(new bk::app::ui::LoginScreen(scope));
    bk::app::ui::showOnScreen(&window);
    return app.exec();
}
