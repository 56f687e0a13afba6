#pragma once

// "Mercado Libre": module 14 of the shell. Four tabs over one state object
// (accounts, questions, listings, sales); every datum comes from the cloud
// service's relay through the screen's one client, and every action is a
// relay request under its own busy flag.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "marketplace/marketplace_client.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTimer;

namespace bk::state {
class AppScope;
}
namespace bk::sales {
class SalesService;
}

namespace bk::marketplace::ui {

inline const QString kMeliGuideId = QStringLiteral("meli");
inline const QString meliAccountsGuideKey = QStringLiteral("meli_accounts");
inline const QString meliPublishGuideKey = QStringLiteral("meli_publish");
inline const QString meliSalesGuideKey = QStringLiteral("meli_sales");
inline constexpr int kMeliModuleIndex = 14;
inline constexpr int kMaxLinkPolls = 40;
inline const QString kLabelNotValidText = QStringLiteral("La etiqueta recibida no es válida.");

struct MercadoLibreScreenState {
    std::shared_ptr<MarketplaceClient> client;
    bool loadingStatus = true;
    std::optional<QString> statusError;
    std::optional<QJsonObject> meliStatus;
    bool linkingAccount = false;
    QPointer<QTimer> linkPollTimer;
    int linkPollCount = 0;
    int linkedAccountCount = 0;
    QJsonArray questions;
    int unansweredCount = 0;
    bool loadingQuestions = false;
    bool syncingQuestions = false;
    bool questionsLoaded = false;
    QString questionFilter = QStringLiteral("UNANSWERED");
    QJsonArray listings;
    bool loadingListings = false;
    bool listingsLoaded = false;
    bool listingBusy = false;
    QJsonArray orders;
    int pendingOrderCount = 0;
    bool loadingOrders = false;
    bool ordersLoaded = false;
    bool salesBusy = false;
    QJsonArray shipments;
    QHash<qint64, QJsonObject> shipmentsByOrderId;
};

// What the screen reaches outside itself; tests put fakes here.
struct MeliScreenDeps {
    std::function<std::shared_ptr<MarketplaceClient>()> makeClient;  // createMarketplaceClient
    std::function<bool(const QUrl&)> openUrl;                         // the allow-listed launcher
    std::chrono::milliseconds linkPollInterval{3000};
};

class MeliAccountsTab;
class MeliQuestionsTab;
class MeliListingsTab;
class MeliSalesTab;

class MercadoLibreScreen : public QWidget {
    Q_OBJECT
public:
    explicit MercadoLibreScreen(state::AppScope& scope, QWidget* parent = nullptr, MeliScreenDeps deps = {});
    ~MercadoLibreScreen() override;

    MercadoLibreScreenState& state() { return state_; }
    state::AppScope& scope() { return scope_; }
    // The permission set holds "marketplace.manage" (false while it loads or failed).
    bool canManage() const;
    QTabBar* tabBar() const { return tabs_; }
    QStackedWidget* body() const { return body_; }
    MeliAccountsTab* accountsTab() const { return accounts_; }
    MeliQuestionsTab* questionsTab() const { return questions_; }
    MeliListingsTab* listingsTab() const { return listings_; }
    MeliSalesTab* salesTab() const { return sales_; }

    QCoro::Task<void> ensureMarketplaceClient();
    QCoro::Task<void> loadMeliStatus();
    // Sales
    QCoro::Task<void> loadMeliOrders(bool sync = false);
    QCoro::Task<void> syncMeliSales();
    QCoro::Task<void> syncMeliShipments();
    QCoro::Task<void> prepareMeliShipment(QJsonObject order);
    QCoro::Task<void> showShipmentLabel(QJsonObject shipment);
    // Questions
    QCoro::Task<void> loadMeliQuestions(bool sync = false);
    QCoro::Task<void> replyToMeliQuestion(QJsonObject question);
    void setQuestionFilter(const QString& filter);
    // Listings
    QCoro::Task<void> loadMeliListings();
    QCoro::Task<void> runListingAction(QString successMessage, std::function<QCoro::Task<QJsonObject>()> operation);
    QCoro::Task<void> toggleListingPaused(QJsonObject listing);
    QCoro::Task<void> archiveListing(QJsonObject listing);
    QCoro::Task<void> pushListingPriceStock(QJsonObject listing);
    QCoro::Task<void> openMeliPublishDialog();
    // Accounts
    QCoro::Task<void> startMeliLinking();
    void startLinkPoll();
    QCoro::Task<void> linkPollTick(QTimer* timer);
    QCoro::Task<void> confirmMeliDisconnect(QJsonObject connection);

    // The tab label of the questions: "Preguntas" or "Preguntas (3)".
    QString questionsTabLabel() const;

private:
    void onMeliTabChanged();
    // Redraws the frame and the tabs named; `data` rebuilds their cards.
    enum Part { frame = 1, accountsPart = 2, questionsPart = 4, listingsPart = 8, salesPart = 16, all = 31 };
    void redraw(int parts, bool data = false);
    std::shared_ptr<sales::SalesService> salesService();
    QCoro::Task<void> runSalesAction(std::function<QCoro::Task<void>()> action);

    state::AppScope& scope_;
    MeliScreenDeps deps_;
    MercadoLibreScreenState state_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* errorText_ = nullptr;
    MeliAccountsTab* accounts_ = nullptr;
    MeliQuestionsTab* questions_ = nullptr;
    MeliListingsTab* listings_ = nullptr;
    MeliSalesTab* sales_ = nullptr;
    QStackedWidget* tabPages_ = nullptr;
    bool lastCanManage_ = false;

    friend class MeliSalesTab;
    friend class MeliQuestionsTab;
    friend class MeliListingsTab;
    friend class MeliAccountsTab;
};

// Registers module 14 and fills the product editor's Mercado Libre hooks:
// the price and stock push after a save and the channel row's publish
// dialog.
void install(state::AppScope& scope);

}  // namespace bk::marketplace::ui
