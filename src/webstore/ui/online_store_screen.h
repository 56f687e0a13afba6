#pragma once

// The "De Zavuvi" module: the web store's site (state, creation, linking,
// sub-domain, publication, custom domains), its visual editor, the web
// orders and the catalog push. Every remote step goes through the store
// service client; the screen keeps only its state and the automatic-sync
// switch, which lives in the business profile. Changing anything needs
// "webstore.manage"; viewing, refreshing, copying and opening the site do not.

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "webstore/store_client.h"

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QLabel;
class QDialog;

namespace bk::state {
class AppScope;
}

namespace bk::webstore {
class SiteCatalogSync;
class WebOrderImporter;
}  // namespace bk::webstore

namespace bk::webstore::ui {

inline const QString kStoreGuideId = QStringLiteral("mitienda");
inline const QString kStoreCreateGuideKey = QStringLiteral("storeCreate");
inline const QString kStoreStatusGuideKey = QStringLiteral("storeStatus");
inline const QString kStoreCatalogGuideKey = QStringLiteral("storeCatalog");
inline const QString kStoreEditorGuideKey = QStringLiteral("storeEditor");
QStringList storeGuideAnchors();

inline const QString kStoreManagePermission = QStringLiteral("webstore.manage");

// What the screen talks to; empty members take the root scope's web store services,
// the allow-listed launcher and the installation's store domain.
struct OnlineStoreDeps {
    SiteCatalogSyncService* service = nullptr;
    SiteCatalogSync* push = nullptr;
    WebOrderImporter* importer = nullptr;
    std::function<bool(const QUrl&)> openUrl;
    std::function<QString()> defaultStoreDomain;
};

struct OnlineStoreScreenState {
    QString domainText;  // the custom-domain field, kept across rebuilds
    bool autoSyncEnabled = false;
    bool busy = false;
    bool loading = true;
    std::optional<SiteStatus> siteStatus;
    std::optional<QString> storeUrl;
    int productCount = 0;
    std::vector<QJsonObject> siteList;
    std::optional<QString> selectedSiteId;
};

class OnlineStoreScreen : public QWidget {
    Q_OBJECT
public:
    explicit OnlineStoreScreen(state::AppScope& scope, QWidget* parent = nullptr, OnlineStoreDeps deps = {});

    const OnlineStoreScreenState& state() const { return state_; }
    bool siteLinked() const { return state_.siteStatus && state_.siteStatus->slug.has_value(); }
    bool canManage() const;

    QCoro::Task<void> refreshSiteStatus(bool silent = false);
    QCoro::Task<StoreActionResult> runStoreOperation(std::function<QCoro::Task<StoreActionResult>()> action);
    QCoro::Task<void> openStoreEditor();
    QCoro::Task<void> linkChosenSite();
    QCoro::Task<void> copySiteLink();
    void openPublishedSite();
    QCoro::Task<void> addCustomDomain();
    QCoro::Task<void> verifyCustomDomain(QString domain);
    QCoro::Task<void> removeCustomDomain(QString domain);
    QCoro::Task<void> publishSite();
    QCoro::Task<void> unpublishSite();
    QCoro::Task<void> changeSubdomain();
    QCoro::Task<void> createStore();
    QCoro::Task<void> importOrders();
    QCoro::Task<void> pushCatalog();
    QCoro::Task<void> setAutoSync(bool on);

    void showStoreMessage(const QString& text, bool ok);

signals:
    // Every message as it is shown.
    void storeMessage(const QString& text, bool ok);

private:
    QCoro::Task<void> loadStoreScreen();
    QCoro::Task<void> saveAutoSyncSetting();
    // Saves the switch, then marks the screen busy; false when the screen went away meanwhile.
    QCoro::Task<bool> beginBusy();
    QCoro::Task<void> ensureAutoSyncOn();
    QCoro::Task<void> pushAfterRefresh();
    QCoro::Task<StoreActionResult> runAction(QString action, StoreFields fields,
                                             std::function<QString(const QJsonObject&)> okText);
    QString storeLink() const;
    QString defaultDomain() const;
    bool launch(const QUrl& url) const;

    void rebuild();
    QWidget* statusCard();
    QWidget* publicationCard();
    QWidget* domainCard();
    QWidget* catalogCard();
    QWidget* ordersCard();
    QWidget* editorCard();

    state::AppScope& scope_;
    OnlineStoreDeps deps_;
    OnlineStoreScreenState state_;
    QScrollArea* scroll_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* refreshButton_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QWidget> statusCard_;
    QPointer<QWidget> createButton_;
    QPointer<QWidget> catalogButton_;
    QPointer<QWidget> editorButton_;
};

// The dialogs of the setup, opened over `parent`; they are modal and delete
// themselves. The sub-domain dialog starts from `slug`; `suffix` follows the
// typed text.
// What the user left in a setup dialog; filled while it is open.
struct SetupDialogValues {
    QString name;
    QString subdomain;
    QString templateKey;
};
QDialog* subdomainDialog(QWidget* parent, const QString& slug, const QString& suffix,
                         std::shared_ptr<SetupDialogValues> values);
// `templates` may be empty (no "Plantilla" box).
QDialog* storeCreationDialog(QWidget* parent, const std::vector<QJsonObject>& templates, const QString& defaultDomain,
                             const std::optional<QString>& baseDomain, std::shared_ptr<SetupDialogValues> values);

void installOnlineStoreModule();

}  // namespace bk::webstore::ui
