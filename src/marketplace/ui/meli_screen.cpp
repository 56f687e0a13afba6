/*
 * Runs the Mercado Libre screen: a title bar, four tabs and the requests that fill and change
 * them. The constructor builds the pages and starts the status load; the first tab comes from that
 * load, while the other three fetch their data when first opened. Replies are checked for success,
 * stored in the shared state_ and shown through redraw, which repaints just the parts it is given.
 * Sales and listing actions go through two runners that admit one action at a time and turn
 * exceptions into snack bars. Linking an account continues in the browser, so a timer polls the
 * status until the account count rises or the polls run out.
 */
#include "marketplace/ui/meli_screen.h"
#include "platform/core/numbers.h"

#include <limits>
#include <algorithm>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <qcoro/qcorosignal.h>

#include "app/permissions.h"
#include "app/ui/await_dialog.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/plain_text.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "marketplace/marketplace_orders.h"
#include "marketplace/meli_view_rules.h"
#include "marketplace/ui/meli_parts.h"
#include "marketplace/ui/meli_publish_dialog.h"
#include "marketplace/ui/meli_tabs.h"
#include "sales/service/imported_sales.h"
#include "platform/core/errors.h"
#include "platform/pdf/print_service.h"
#include "platform/state/providers.h"
#include "platform/system/url_launcher.h"
#include "sales/service/sales_service.h"

namespace bk::marketplace::ui {

namespace {

const QString kManagePermission = QStringLiteral("marketplace.manage");
const QString kSuccess = QStringLiteral("success");

// Only a JSON boolean true counts as success. A missing field, the number 1 or the text "true" has
// another type and compares unequal.
bool succeeded(const QJsonObject& reply) { return reply.value(kSuccess) == QJsonValue(true); }

// The reply's "error", or `fallback` when it has none.
QString replyError(const QJsonObject& reply, const QString& fallback) {
    // An empty error text is treated like a missing one, so the user gets the caller's fallback
    // and not a blank message.
    const std::optional<QString> error = jsonText(reply.value(QLatin1String("error")));
    return error && !error->isEmpty() ? *error : fallback;
}

// A count the relay sends as a number: cut to an integer, 0 when missing.
int countOf(const QJsonValue& value) {
    const std::optional<double> d = jsonDecimal(value);
    // The fraction is cut before the integer conversion, and the clamp then makes the narrowing to
    // int lossless: 3.9 gives 3, -2 gives 0, and 5000000000 gives the largest int. A number
    // checkedInt64 rejects also ends as 0.
    const std::optional<int64_t> n = d ? checkedInt64(std::trunc(*d)) : std::nullopt;
    return n ? int(std::clamp<int64_t>(*n, 0, std::numeric_limits<int>::max())) : 0;
}

QString shownError(const std::exception& e) { return withoutExceptionPrefix(errorText(e)); }

// Failures shown in the default colour still turn red when the relay timed out.
app::ui::SnackKind defaultOrTimeout(const std::exception& e) {
    // The cast yields null for errors that are not network errors, so those keep the info colour,
    // as do network errors of a kind other than timeout.
    const auto* network = dynamic_cast<const net::NetworkError*>(&e);
    return network && network->kind() == net::NetworkError::Kind::timeout ? app::ui::SnackKind::error
                                                                          : app::ui::SnackKind::info;
}

// Turns a failed shipments request into an ordinary reply with success false, so loadMeliOrders
// can still show the orders when only the shipments fail. The client is taken by value, which
// keeps it alive in the coroutine frame until the reply arrives.
QCoro::Task<QJsonObject> shipmentsOrRefusal(std::shared_ptr<MarketplaceClient> client) {
    try {
        auto fetch = client->fetchMeliShipments(false);
        co_return co_await fetch;
    } catch (const std::exception&) {
        co_return QJsonObject{{kSuccess, false}};
    }
}

QCoro::Task<bool> confirm(QWidget* parent, QString objectName, QString title, QString text, QString action) {
    return app::ui::confirmDanger(parent, objectName, objectName, title, text, action, 460);
}

}  // namespace

MercadoLibreScreen::MercadoLibreScreen(state::AppScope& scope, QWidget* parent, MeliScreenDeps deps)
    : QWidget(parent), scope_(scope), deps_(std::move(deps)) {
    // Callers may supply their own client factory and URL opener; empty ones get the real
    // implementation here. After these two lines both can be called without a check, which the
    // rest of the class relies on.
    if (!deps_.makeClient) deps_.makeClient = [] { return createMarketplaceClient(); };
    if (!deps_.openUrl) deps_.openUrl = [](const QUrl& url) { return system::openUrl(url); };
    setObjectName(QStringLiteral("meliScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The same three keys go to the guide button, the target registrations and the scheduled guide
    // below, so a key added here also needs a registerTarget call.
    const QStringList anchors{meliAccountsGuideKey, meliPublishGuideKey, meliSalesGuideKey};
    auto bar = app::ui::makeModuleTitleBar(QStringLiteral("Mercado Libre"), QStringLiteral("storefront"),
                                           QStringLiteral("meli"));
    bar.actions->addWidget(new app::ui::ScreenGuideButton(kMeliGuideId, anchors));
    root->addWidget(bar.bar);

    tabs_ = new QTabBar;
    tabs_->setObjectName(QStringLiteral("meliTabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    // The order of these tabs is a contract: tabPages_ adds its pages in the same order, redraw
    // renames tab 1 as the questions tab, and onMeliTabChanged picks the load by index.
    tabs_->addTab(QStringLiteral("Cuentas"));
    tabs_->addTab(questionsTabLabel());
    tabs_->addTab(QStringLiteral("Publicaciones"));
    tabs_->addTab(QStringLiteral("Ventas"));
    root->addWidget(tabs_);

    // Page positions in body_ are fixed by the order of insertion: 0 is the progress page, 1 the
    // error page, 2 the tab pages. redraw selects them by these numbers.
    body_ = new QStackedWidget;
    body_->setObjectName(QStringLiteral("meliBody"));
    body_->addWidget(app::ui::progressPage());

    auto* errorPage = new QWidget;
    errorPage->setObjectName(QStringLiteral("meliStatusError"));
    auto* errorColumn = new QVBoxLayout(errorPage);
    errorColumn->addStretch(1);
    auto* cloud = new QLabel;
    cloud->setPixmap(app::ui::materialPixmap(QStringLiteral("cloud_off"), QColor(0x9e, 0x9e, 0x9e), 72));
    errorColumn->addWidget(cloud, 0, Qt::AlignHCenter);
    errorText_ = app::ui::plainText(QString(), errorPage, QStringLiteral("meliStatusErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorText_);
    auto* retry = meliFilledButton(QStringLiteral("Reintentar"), QStringLiteral("refresh"), QStringLiteral("meliRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { loadMeliStatus(); });
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(2);
    body_->addWidget(errorPage);

    tabPages_ = new QStackedWidget;
    accounts_ = new MeliAccountsTab(*this);
    questions_ = new MeliQuestionsTab(*this);
    listings_ = new MeliListingsTab(*this);
    sales_ = new MeliSalesTab(*this);
    tabPages_->addWidget(accounts_);
    tabPages_->addWidget(questions_);
    tabPages_->addWidget(listings_);
    tabPages_->addWidget(sales_);
    body_->addWidget(tabPages_);
    root->addWidget(body_, 1);

    // Connected only once the pages exist. QTabBar emits currentChanged when its first tab is
    // added, and an earlier connection would run onMeliTabChanged while tabPages_ was still null.
    connect(tabs_, &QTabBar::currentChanged, this, [this] { onMeliTabChanged(); });
    lastCanManage_ = canManage();
    // The permission set can change without affecting the one permission this screen uses.
    // Comparing with the last answer avoids a full redraw, with data, for unrelated changes.
    connect(&scope_.get<app::PermissionProviders>().permissionSet, &state::Provider::changed, this, [this] {
        const bool now = canManage();
        if (now == lastCanManage_) return;
        lastCanManage_ = now;
        redraw(all, true);
    });

    // The guide registry is a singleton and its callbacks can be called after this screen is
    // destroyed. They hold a QPointer and answer null in that case, so no callback reaches a
    // deleted tab.
    QPointer<MercadoLibreScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    // Targets left by an earlier instance of this screen are dropped before the new ones are
    // registered under the same guide id.
    guides.clearScreen(kMeliGuideId);
    guides.registerTarget(kMeliGuideId,
                          {meliAccountsGuideKey, {},
                           QStringLiteral("Vinculá tu cuenta de vendedor de Mercado Libre con un clic: se abre el "
                                          "navegador, autorizás y la cuenta queda conectada."),
                           [self]() -> QWidget* { return self ? self->accounts_->linkButton() : nullptr; }});
    guides.registerTarget(kMeliGuideId,
                          {meliPublishGuideKey, {},
                           QStringLiteral("Publicá un producto de tu catálogo en Mercado Libre: elegís el producto, "
                                          "revisás precio y stock y sale el anuncio."),
                           [self]() -> QWidget* { return self ? self->listings_->publishButton() : nullptr; }});
    guides.registerTarget(kMeliGuideId,
                          {meliSalesGuideKey, {},
                           QStringLiteral("Acá se centralizan tus ventas de Mercado Libre: traé las órdenes para "
                                          "registrarlas como ventas del POS y bajá los envíos."),
                           [self]() -> QWidget* { return self ? self->sales_->buttonRow() : nullptr; }});
    app::ui::GuideService::instance().scheduleScreenGuide(this, kMeliGuideId, anchors);

    // The first full redraw gives the tabs a defined look before any reply exists; the status load
    // then starts and shows the progress page until it ends.
    redraw(all, true);
    loadMeliStatus();
}

MercadoLibreScreen::~MercadoLibreScreen() {
    // Stopping the timer first means no further poll begins while the screen is being torn down. A
    // poll already waiting for its reply notices the destruction through its own QPointer.
    if (state_.linkPollTimer) state_.linkPollTimer->stop();
}

bool MercadoLibreScreen::canManage() const { return app::hasPermission(scope_, kManagePermission); }

QString MercadoLibreScreen::questionsTabLabel() const {
    // The count appears only from 1 upwards: 0 unanswered gives "Preguntas", 3 gives "Preguntas
    // (3)".
    if (state_.unansweredCount < 1) return QStringLiteral("Preguntas");
    return QStringLiteral("Preguntas (%1)").arg(state_.unansweredCount);
}

// `parts` is a bit mask, so callers combine values, as in frame | accountsPart. `data` is handed
// on to the tabs: callers here pass true after storing new replies, at construction and on a
// permission change, and leave it false when only a busy flag or the filter changed.
void MercadoLibreScreen::redraw(int parts, bool data) {
    if (parts & frame) {
        tabs_->setTabText(1, questionsTabLabel());
        // Loading wins over an error, and an error wins over the tabs. The presence of statusError
        // selects the error page, not its text, so an error with an empty message still shows,
        // with a generic wording.
        if (state_.loadingStatus) {
            body_->setCurrentIndex(0);
        } else if (state_.statusError) {
            errorText_->setText(state_.statusError->isEmpty() ? QStringLiteral("Error desconocido") : *state_.statusError);
            body_->setCurrentIndex(1);
        } else {
            body_->setCurrentIndex(2);
        }
        tabPages_->setCurrentIndex(tabs_->currentIndex());
    }
    if (parts & accountsPart) accounts_->redraw(data);
    if (parts & questionsPart) questions_->redraw(data);
    if (parts & listingsPart) listings_->redraw(data);
    if (parts & salesPart) sales_->redraw(data);
}

void MercadoLibreScreen::onMeliTabChanged() {
    const int index = tabs_->currentIndex();
    tabPages_->setCurrentIndex(index);
    // Each tab loads when first selected. The loaded flag is set only by a successful reply, so
    // after a failure selecting the tab again retries, while a request still in progress is not
    // repeated. Index 0 has no entry because loadMeliStatus feeds the accounts tab.
    if (index == 1 && !state_.questionsLoaded && !state_.loadingQuestions) loadMeliQuestions();
    if (index == 2 && !state_.listingsLoaded && !state_.loadingListings) loadMeliListings();
    if (index == 3 && !state_.ordersLoaded && !state_.loadingOrders) loadMeliOrders();
}

// The result can be null; both sync actions test it and report an error to the user before
// building anything on it.
std::shared_ptr<sales::SalesService> MercadoLibreScreen::salesService() {
    return scope_.get<sales::SalesProviders>().salesService.value();
}

QCoro::Task<void> MercadoLibreScreen::ensureMarketplaceClient() {
    // The client is created once and then shared by all later requests of the screen. This
    // coroutine finishes without really waiting, which is why most callers read state_.client
    // straight after it without checking that the screen still exists. If it ever suspends, those
    // callers need that check first.
    if (!state_.client) state_.client = deps_.makeClient();
    co_return;
}

// ------------------------------------------------------------------ status

QCoro::Task<void> MercadoLibreScreen::loadMeliStatus() {
    // The screen may be closed while a request is pending. The QPointer becomes null then, and the
    // test after the await leaves the coroutine before any member is touched. The other request
    // methods follow the same pattern.
    QPointer<MercadoLibreScreen> self(this);
    state_.loadingStatus = true;
    // The old error is cleared before the redraw, so pressing retry replaces the error page with
    // the progress page.
    state_.statusError.reset();
    redraw(frame);
    try {
        auto building = ensureMarketplaceClient();
        co_await building;
        // The local shared_ptr keeps the client alive for the whole request, even if the screen
        // and its state_ disappear in the meantime.
        std::shared_ptr<MarketplaceClient> client = state_.client;
        auto fetch = client->fetchMeliStatus();
        const QJsonObject reply = co_await fetch;
        if (!self) co_return;
        // A refusal from the relay is thrown as an exception so that it meets transport failures
        // in the one handler below, which stores the text for the error page.
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("No se pudo consultar el estado")));
        state_.meliStatus = reply;
        // This count is also the baseline for linking: linkPollTick reports success only when a
        // later status shows more accounts than this.
        state_.linkedAccountCount = countOf(reply.value(QLatin1String("used")));
    } catch (const std::exception& e) {
        if (!self) co_return;
        state_.statusError = shownError(e);
    }
    if (!self) co_return;
    state_.loadingStatus = false;
    // Success and failure both end here. The frame bit leaves the progress page for the tabs or
    // the error page, and the accounts tab is redrawn with the current status.
    redraw(frame | accountsPart, true);
}

// ------------------------------------------------------------------ sales

QCoro::Task<void> MercadoLibreScreen::loadMeliOrders(bool sync) {
    // A call made while a load is running returns at once, without queuing a second request and
    // without changing `sync` for the running one.
    if (state_.loadingOrders) co_return;
    QPointer<MercadoLibreScreen> self(this);
    state_.loadingOrders = true;
    redraw(salesPart);
    try {
        auto building = ensureMarketplaceClient();
        co_await building;
        std::shared_ptr<MarketplaceClient> client = state_.client;
        // Both requests are started before either is awaited, since a QCoro task begins running
        // when it is called. The wait is therefore about that of the slower one, not the sum.
        // Awaiting between these two lines would make them sequential.
        auto ordersFetch = client->fetchMeliOrders(sync);
        auto shipmentsFetch = shipmentsOrRefusal(client);
        const QJsonObject ordersReply = co_await ordersFetch;
        const QJsonObject shipmentsReply = co_await shipmentsFetch;
        if (!self) co_return;
        if (!succeeded(ordersReply))
            throw AppError(replyError(ordersReply, QStringLiteral("No se pudieron cargar las órdenes")));
        // A refused shipments reply becomes an empty list, so orders still appear, just without
        // shipment data.
        const QJsonArray shipments =
            succeeded(shipmentsReply) ? shipmentsReply.value(QLatin1String("shipments")).toArray() : QJsonArray();
        // Builds a lookup from order id to shipment, so an order's shipment is found without
        // scanning the list. Entries whose order id is not a JSON number are skipped, and if two
        // shipments name the same order the later one replaces the earlier.
        QHash<qint64, QJsonObject> index;
        for (const QJsonValue& s : shipments) {
            const QJsonValue id = s.toObject().value(QLatin1String("meli_order_id"));
            if (id.isDouble()) index.insert(checkedInt64(std::trunc(id.toDouble())).value_or(0), s.toObject());
        }
        // State is assigned only after both replies are in and the orders were accepted. A failed
        // reload therefore leaves the previous orders, shipments and lookup untouched and
        // consistent with each other.
        state_.orders = ordersReply.value(QLatin1String("orders")).toArray();
        state_.pendingOrderCount = countOf(ordersReply.value(QLatin1String("pending")));
        state_.shipments = shipments;
        state_.shipmentsByOrderId = std::move(index);
        state_.ordersLoaded = true;
        // The flag is cleared before the redraw so the tab is painted once, with the new data and
        // no longer loading. The early return skips the failure ending below.
        state_.loadingOrders = false;
        redraw(salesPart, true);
        co_return;
    } catch (const std::exception& e) {
        if (!self) co_return;
        app::ui::showSnackBar(this, shownError(e), app::ui::SnackKind::error);
    }
    if (!self) co_return;
    state_.loadingOrders = false;
    redraw(salesPart);
}

// One sales action at a time: the flag greys the sales buttons while `action`
// runs, and what it throws shows as a red snack.
QCoro::Task<void> MercadoLibreScreen::runSalesAction(std::function<QCoro::Task<void>()> action) {
    // The action is held by value in this coroutine's frame until it completes. That matters
    // because the callers pass lambdas that are coroutines themselves: their captures live in the
    // function object, not in their own frame, and would dangle if it were destroyed at the first
    // suspension.
    if (state_.salesBusy) co_return;
    QPointer<MercadoLibreScreen> self(this);
    state_.salesBusy = true;
    redraw(salesPart);
    try {
        auto run = action();
        co_await run;
    } catch (const std::exception& e) {
        // Actions signal failure by throwing, so they need no error display of their own. If the
        // screen is gone the message is dropped.
        if (self) app::ui::showSnackBar(this, shownError(e), app::ui::SnackKind::error);
    }
    // The flag is released on success and on failure alike; skipping this for a living screen
    // would leave the sales actions blocked, because the guard at the top would keep returning.
    if (!self) co_return;
    state_.salesBusy = false;
    redraw(salesPart);
}

QCoro::Task<void> MercadoLibreScreen::syncMeliSales() {
    return runSalesAction([this]() -> QCoro::Task<void> {
        QPointer<MercadoLibreScreen> self(this);
        std::shared_ptr<sales::SalesService> service = salesService();
        // Thrown inside the action, so runSalesAction shows it and frees the busy flag.
        if (!service) throw AppError(QStringLiteral("Tu usuario no tiene permiso para emitir comprobantes en blanco."));
        // The import object stays in the coroutine frame during the await. It receives the client
        // factory, not the client already kept in state_.
        MarketplaceOrders orders(service, deps_.makeClient);
        auto import = orders.importMarketplaceOrders();
        const MarketplaceImportCounts counts = co_await import;
        if (!self) co_return;
        // A partly failed import is not an exception: with 3 created and 1 failed the user sees a
        // warning with both counts and the failed references, and the orders are still reloaded.
        if (counts.failed < 1)
            app::ui::showSnackBar(this,
                                  QStringLiteral("%1 venta(s) importadas a la caja del POS.").arg(counts.created),
                                  app::ui::SnackKind::success);
        else
            app::ui::showSnackBar(this,
                                  QStringLiteral("%1 venta(s) importadas, %2 con error: %3 (revisá las órdenes marcadas).")
                                      .arg(counts.created)
                                      .arg(counts.failed)
                                      .arg(sales::failedReferencesText(counts.failedReferences)),
                                  app::ui::SnackKind::warning);
        // Awaiting the reload within the action keeps the sales buttons grey until the refreshed
        // orders are shown. loadMeliOrders reports its own failures, so they do not surface here
        // as a failed import.
        auto reloading = loadMeliOrders();
        co_await reloading;
    });
}

QCoro::Task<void> MercadoLibreScreen::syncMeliShipments() {
    return runSalesAction([this]() -> QCoro::Task<void> {
        QPointer<MercadoLibreScreen> self(this);
        std::shared_ptr<sales::SalesService> service = salesService();
        if (!service) throw AppError(QStringLiteral("No se pudieron obtener los envíos de Mercado Libre."));
        MarketplaceOrders orders(service, deps_.makeClient);
        auto sync = orders.syncShipmentsIntoSales();
        const ShipmentSyncCounts counts = co_await sync;
        if (!self) co_return;
        // The note on shipments without a local sale is added only when there are some: 5 updated
        // and 0 missing gives the short text, 5 and 2 the longer one. Both count as success.
        const QString text =
            counts.noSale < 1
                ? QStringLiteral("%1 venta(s) actualizadas con datos de envío.").arg(counts.updated)
                : QStringLiteral("%1 venta(s) actualizadas con datos de envío (%2 sin venta local todavía).")
                      .arg(counts.updated)
                      .arg(counts.noSale);
        app::ui::showSnackBar(this, text, app::ui::SnackKind::success);
        auto reloading = loadMeliOrders();
        co_await reloading;
    });
}

QCoro::Task<void> MercadoLibreScreen::prepareMeliShipment(QJsonObject order) {
    // An order without a usable id, or with one below 1, is ignored silently before the busy flag
    // is set.
    const std::optional<qint64> orderId = jsonIntegerText(order.value(QLatin1String("meli_order_id")));
    if (!orderId || *orderId < 1) co_return;
    auto run = runSalesAction([this, id = *orderId]() -> QCoro::Task<void> {
        QPointer<MercadoLibreScreen> self(this);
        std::shared_ptr<MarketplaceClient> client = state_.client;
        // Unlike the loads, this does not create a client; it expects one from an earlier load and
        // reports an error otherwise.
        if (!client) throw AppError(QStringLiteral("No se pudo preparar el envío"));
        auto create = client->createMeliShipment(id);
        const QJsonObject reply = co_await create;
        if (!self) co_return;
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("No se pudo preparar el envío")));
        // The relay can answer with a new shipment or one that already existed. Both are successes
        // and only the wording differs; the reload that follows brings the shipment into the
        // lookup by order.
        app::ui::showSnackBar(this,
                              reply.value(QLatin1String("created")) == QJsonValue(true)
                                  ? QStringLiteral("Envío creado en Mercado Libre.")
                                  : QStringLiteral("Envío encontrado en Mercado Libre."),
                              app::ui::SnackKind::success);
        auto reloading = loadMeliOrders();
        co_await reloading;
    });
    co_await run;
}

QCoro::Task<void> MercadoLibreScreen::showShipmentLabel(QJsonObject shipment) {
    const QJsonValue idValue = shipment.value(QLatin1String("meli_shipment_id"));
    // The test is made on the truncated value, the same one that is sent: 0.7 becomes 0 and is
    // refused, 12.9 becomes 12 and passes.
    if (!idValue.isDouble() || std::trunc(idValue.toDouble()) < 1) co_return;
    const qint64 shipmentId = checkedInt64(std::trunc(idValue.toDouble())).value_or(0);
    auto run = runSalesAction([this, shipmentId]() -> QCoro::Task<void> {
        QPointer<MercadoLibreScreen> self(this);
        std::shared_ptr<MarketplaceClient> client = state_.client;
        if (!client) throw AppError(QStringLiteral("No se pudo obtener la etiqueta"));
        auto fetch = client->fetchShipmentLabel(shipmentId);
        const QJsonObject reply = co_await fetch;
        if (!self) co_return;
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("No se pudo obtener la etiqueta")));
        // Decoding stops at the first invalid character. The lenient default would skip it and
        // hand damaged bytes to the image reader or the printer.
        const auto decoded = QByteArray::fromBase64Encoding(
            reply.value(QLatin1String("label_base64")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw AppError(kLabelNotValidText);
        const QByteArray bytes = *decoded;
        // A PNG label is shown in a dialog; any other content type goes to the print service as a
        // PDF.
        if (reply.value(QLatin1String("content_type")).toString() == QLatin1String("image/png")) {
            const QImage image = QImage::fromData(bytes, "PNG");
            if (image.isNull()) throw AppError(kLabelNotValidText);
            app::ui::DialogParts parts = app::ui::makeDialog(this, QStringLiteral("meliLabelDialog"),
                                                             QStringLiteral("Etiqueta de envío"), 560);
            auto* scroll = new QScrollArea(parts.dialog);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setAlignment(Qt::AlignCenter);
            auto* picture = new QLabel;
            picture->setObjectName(QStringLiteral("meliLabelImage"));
            picture->setPixmap(QPixmap::fromImage(image));
            scroll->setWidget(picture);
            // The picture's height plus a small margin, up to a limit: an image 300 pixels high
            // asks for 308, one of 900 asks for 520 and is scrolled.
            scroll->setMinimumHeight(std::min(image.height() + 8, 520));
            parts.body->addWidget(scroll);
            QPushButton* close = app::ui::dialogButton(parts, QStringLiteral("Cerrar"), QStringLiteral("meliLabelClose"));
            connect(close, &QPushButton::clicked, parts.dialog, &QDialog::accept);
            parts.dialog->open();
            auto closing = app::ui::awaitDialog(parts.dialog);
            // The action lasts as long as the dialog is open, so the other sales actions stay
            // blocked until it is closed. No member is used after this point, hence no check of
            // the screen.
            co_await closing;
        } else {
            // Bridges the print callback to co_await. The object has no parent, so closing the
            // screen does not delete it while the coroutine still needs it; it is released by hand
            // below. The callback holds a guarded pointer in case it is called after that release.
            auto* waiter = new DoneSignal;
            QPointer<DoneSignal> guard(waiter);
            pdf::PrintService::instance().printPdf(this, QStringLiteral("Document"), bytes,
                                                   [guard](const QString& error) {
                                                       if (guard) guard->finish(error);
                                                   });
            // The callback may already have run inside printPdf. Its signal would then be in the
            // past and awaiting it would never end, so the stored result is looked at first.
            if (!waiter->result) {
                auto printed = qCoro(waiter, &DoneSignal::done);
                co_await printed;
            }
            // The text is copied before the waiter is scheduled for deletion. An empty text means
            // printing reported no error.
            const QString error = waiter->result.value_or(QString());
            waiter->deleteLater();
            if (!error.isEmpty()) throw AppError(error);
        }
    });
    co_await run;
}

// ------------------------------------------------------------------ questions

void MercadoLibreScreen::setQuestionFilter(const QString& filter) {
    // The filter is stored before the load starts, because loadMeliQuestions reads it from state_
    // when it builds the request.
    state_.questionFilter = filter;
    redraw(questionsPart);
    loadMeliQuestions();
}

QCoro::Task<void> MercadoLibreScreen::loadMeliQuestions(bool sync) {
    // A plain load in progress turns away every new call, while a running sync turns away only
    // another sync. The two have separate flags so the view can tell them apart.
    if (state_.loadingQuestions || (sync && state_.syncingQuestions)) co_return;
    QPointer<MercadoLibreScreen> self(this);
    (sync ? state_.syncingQuestions : state_.loadingQuestions) = true;
    redraw(questionsPart);
    try {
        auto building = ensureMarketplaceClient();
        co_await building;
        std::shared_ptr<MarketplaceClient> client = state_.client;
        auto fetch = client->fetchQuestions(state_.questionFilter, sync);
        const QJsonObject reply = co_await fetch;
        if (!self) co_return;
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("No se pudieron cargar las preguntas")));
        state_.questions = reply.value(QLatin1String("questions")).toArray();
        state_.unansweredCount = countOf(reply.value(QLatin1String("unanswered")));
        state_.questionsLoaded = true;
        // The frame is included because the unanswered count is part of the tab's label, outside
        // the questions tab itself.
        redraw(frame | questionsPart, true);
        if (sync) {
            const int rows = countOf(reply.value(QLatin1String("synced_rows")));
            // A missing row count reads as 0 and so gives the "nothing new" message. Only a sync
            // shows either message; ordinary loads stay quiet on success.
            if (rows < 1)
                app::ui::showSnackBar(this, QStringLiteral("Sin novedades: MELI no devolvió preguntas nuevas."),
                                      hueColor(MeliHue::blueGrey));
            else
                app::ui::showSnackBar(
                    this, QStringLiteral("Sincronización completa: %1 pregunta(s) traída(s) de MELI.").arg(rows),
                    app::ui::SnackKind::success);
        }
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, shownError(e), defaultOrTimeout(e));
    }
    if (!self) co_return;
    state_.loadingQuestions = false;
    state_.syncingQuestions = false;
    redraw(questionsPart);
}

QCoro::Task<void> MercadoLibreScreen::replyToMeliQuestion(QJsonObject question) {
    QPointer<MercadoLibreScreen> self(this);
    app::ui::DialogParts parts = app::ui::makeDialog(this, QStringLiteral("meliAnswerDialog"),
                                                     QStringLiteral("Responder pregunta"), 520);
    auto* asked = app::ui::plainText(question.value(QLatin1String("question_text")).toString(), parts.dialog,
                                     QStringLiteral("meliAnswerQuestion"));
    // Room for about five lines of the question, so a long one cannot push the answer field and
    // buttons out of view.
    asked->setMaximumHeight(asked->fontMetrics().lineSpacing() * 5 + 2);
    parts.body->addWidget(asked);
    auto* field = new QPlainTextEdit(parts.dialog);
    field->setObjectName(QStringLiteral("meliAnswerField"));
    field->setPlaceholderText(QStringLiteral("Tu respuesta para el comprador…"));
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 4 + 18);
    connect(field, &QPlainTextEdit::textChanged, field, [field] {
        constexpr int kMax = 1000;
        const QString text = field->toPlainText();
        // Limits the answer to 1000 UTF-16 units, pasted text included: 1005 are cut to 1000.
        // setPlainText emits textChanged again, and this test ends that nested call because the
        // text now fits.
        if (text.size() <= kMax) return;
        field->setPlainText(text.left(kMax));
        // setPlainText moves the cursor to the start, so it is put back at the end for the user to
        // go on typing there.
        QTextCursor cursor = field->textCursor();
        cursor.movePosition(QTextCursor::End);
        field->setTextCursor(cursor);
    });
    parts.body->addWidget(field);
    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("meliAnswerCancel"));
    QPushButton* send = app::ui::primaryButton(parts, QStringLiteral("Enviar a MELI"), QStringLiteral("meliAnswerSend"));
    connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    connect(send, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    // The text as it was when the dialog closed; the field goes with the dialog.
    auto typed = std::make_shared<QString>();
    // Connected before the dialog opens, so the text is captured however it is closed. The shared
    // string is owned by both the lambda and this coroutine and outlives the field.
    connect(parts.dialog, &QDialog::finished, field, [field, typed] { *typed = field->toPlainText(); });
    parts.dialog->open();
    field->setFocus();
    auto closing = app::ui::awaitDialog(parts.dialog);
    const int result = co_await closing;
    // The screen may have been closed along with the dialog, so it is checked before the result is
    // used. Cancelling ends here without a message.
    if (!self || result != QDialog::Accepted) co_return;
    const QString answer = typed->trimmed();
    // Length is measured after trimming, so spaces alone or a single letter never reach the
    // marketplace.
    if (answer.size() < 2) {
        app::ui::showSnackBar(this, QStringLiteral("La respuesta es demasiado corta."), app::ui::SnackKind::warning);
        co_return;
    }
    try {
        const QJsonValue questionId = question.value(QLatin1String("question_id"));
        // The question id is required and its absence is an error, whereas a missing connection id
        // is sent as 0.
        if (!questionId.isDouble()) throw AppError(QStringLiteral("La pregunta no tiene un número válido."));
        const QJsonValue connection = question.value(QLatin1String("connection_id"));
        const qint64 connectionId = connection.isDouble() ? checkedInt64(std::trunc(connection.toDouble())).value_or(0) : 0;
        std::shared_ptr<MarketplaceClient> client = state_.client;
        if (!client) throw AppError(QStringLiteral("No se pudo enviar la respuesta"));
        auto send = client->answerQuestion(answer, connectionId, checkedInt64(std::trunc(questionId.toDouble())).value_or(0));
        const QJsonObject reply = co_await send;
        if (!self) co_return;
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("No se pudo enviar la respuesta")));
        app::ui::showSnackBar(this, QStringLiteral("Respuesta enviada a Mercado Libre."), app::ui::SnackKind::success);
        // The reload uses the filter in force, and it refreshes both the list and the unanswered
        // count in the tab label.
        auto reloading = loadMeliQuestions();
        co_await reloading;
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, shownError(e), defaultOrTimeout(e));
    }
}

// ------------------------------------------------------------------ listings

QCoro::Task<void> MercadoLibreScreen::loadMeliListings() {
    if (state_.loadingListings) co_return;
    QPointer<MercadoLibreScreen> self(this);
    state_.loadingListings = true;
    redraw(listingsPart);
    try {
        auto building = ensureMarketplaceClient();
        co_await building;
        std::shared_ptr<MarketplaceClient> client = state_.client;
        auto fetch = client->fetchItemsMap();
        const QJsonObject reply = co_await fetch;
        if (!self) co_return;
        if (!succeeded(reply))
            throw AppError(replyError(reply, QStringLiteral("No se pudo cargar el mapa de publicaciones")));
        state_.listings = reply.value(QLatin1String("items")).toArray();
        state_.listingsLoaded = true;
        // Cleared ahead of the redraw so the new list is not painted as still loading; the return
        // then avoids a second redraw.
        state_.loadingListings = false;
        redraw(listingsPart, true);
        co_return;
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, shownError(e), app::ui::SnackKind::error);
    }
    if (!self) co_return;
    state_.loadingListings = false;
    redraw(listingsPart);
}

QCoro::Task<void> MercadoLibreScreen::runListingAction(QString successMessage,
                                                       std::function<QCoro::Task<QJsonObject>()> operation) {
    // Pausing, archiving and price updates share this one flag, so a second listing action started
    // meanwhile is dropped, not queued. The operation returns the relay's reply, and this method
    // alone judges it and words the result.
    if (state_.listingBusy) co_return;
    QPointer<MercadoLibreScreen> self(this);
    state_.listingBusy = true;
    redraw(listingsPart);
    bool reload = false;
    try {
        auto run = operation();
        const QJsonObject reply = co_await run;
        if (!self) co_return;
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("La acción falló")));
        app::ui::showSnackBar(this, successMessage, app::ui::SnackKind::success);
        // Only noted here and acted on after the try block, so the reload is not covered by the
        // action's error handler. A failed action leaves the list as it was.
        reload = true;
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, shownError(e), app::ui::SnackKind::error);
    }
    if (!self) co_return;
    if (reload) {
        auto reloading = loadMeliListings();
        co_await reloading;
    }
    // Checked again because the reload was another await during which the screen could have
    // closed. The busy flag is held until here, so no new action starts on rows about to be
    // replaced.
    if (!self) co_return;
    state_.listingBusy = false;
    redraw(listingsPart);
}

QCoro::Task<void> MercadoLibreScreen::toggleListingPaused(QJsonObject listing) {
    // The direction comes from the status the card shows: PAUSED is activated, and every other
    // status is paused.
    const bool pause = listingCardView(listing).status != QLatin1String("PAUSED");
    std::shared_ptr<MarketplaceClient> client = state_.client;
    if (!client) co_return;
    const QString itemId = jsonText(listing.value(QLatin1String("ml_item_id"))).value_or(QString());
    const QString message = pause ? QStringLiteral("Anuncio pausado.") : QStringLiteral("Anuncio activado.");
    // The operation captures copies and not the screen, so it stays valid if the screen closes
    // during the request.
    std::function<QCoro::Task<QJsonObject>()> operation = [client, itemId, pause] {
        return client->setItemStatus(itemId, pause ? QStringLiteral("paused") : QStringLiteral("active"));
    };
    auto run = runListingAction(message, operation);
    co_await run;
}

QCoro::Task<void> MercadoLibreScreen::archiveListing(QJsonObject listing) {
    QPointer<MercadoLibreScreen> self(this);
    const QString itemId = jsonText(listing.value(QLatin1String("ml_item_id"))).value_or(QString());
    // Falls back to the item id, so the confirmation can still identify a listing that has no
    // name.
    const QString name = jsonText(listing.value(QLatin1String("name"))).value_or(itemId);
    auto ask = confirm(this, QStringLiteral("meliArchiveDialog"), QStringLiteral("Despublicar anuncio"),
                       QStringLiteral("Se archivará en Mercado Libre el anuncio de \"%1\". Podés volver a publicarlo "
                                      "más adelante desde el ERP.")
                           .arg(name),
                       QStringLiteral("Despublicar"));
    const bool yes = co_await ask;
    if (!self || !yes) co_return;
    // The client is read after the dialog, once the screen is known to exist, because state_
    // belongs to the screen.
    std::shared_ptr<MarketplaceClient> client = state_.client;
    if (!client) co_return;
    const QString message = QStringLiteral("Anuncio archivado (CLOSED).");
    std::function<QCoro::Task<QJsonObject>()> operation = [client, itemId] { return client->unpublishItem(itemId); };
    auto run = runListingAction(message, operation);
    co_await run;
}

QCoro::Task<void> MercadoLibreScreen::pushListingPriceStock(QJsonObject listing) {
    const QString syncId = jsonText(listing.value(QLatin1String("product_sync_id"))).value_or(QString());
    const std::optional<double> price = jsonDecimal(listing.value(QLatin1String("sale_price")));
    // Absent and zero stay distinct: a missing stock remains empty, while 0 is sent as a real
    // quantity. Fractions are cut, so 4.7 becomes 4.
    std::optional<int64_t> stock;
    if (const auto s = jsonDecimal(listing.value(QLatin1String("stock_quantity")))) stock = checkedInt64(std::trunc(*s)).value_or(0);
    // A push needs the product's sync id and at least one of price and stock. With only a price,
    // the stock is passed on empty, and the other way round.
    if (syncId.isEmpty() || (!price && !stock)) co_return;
    std::optional<int64_t> connectionId;
    if (const auto c = jsonDecimal(listing.value(QLatin1String("connection_id")))) connectionId = checkedInt64(std::trunc(*c)).value_or(0);
    std::shared_ptr<MarketplaceClient> client = state_.client;
    if (!client) co_return;
    const QString message = QStringLiteral("Precio/stock enviados a MELI.");
    std::function<QCoro::Task<QJsonObject>()> operation = [client, syncId, price, stock, connectionId] {
        return client->updateItemPriceStock(syncId, price, stock, connectionId);
    };
    auto run = runListingAction(message, operation);
    co_await run;
}

QCoro::Task<void> MercadoLibreScreen::openMeliPublishDialog() {
    QPointer<MercadoLibreScreen> self(this);
    try {
        auto building = ensureMarketplaceClient();
        co_await building;
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, shownError(e), app::ui::SnackKind::error);
        co_return;
    }
    if (!self || !state_.client) co_return;
    // Collects the products that already have a listing, for the dialog to take into account. It
    // is built from the listings loaded so far, and rows without a product id add nothing.
    QSet<QString> published;
    for (const QJsonValue& l : state_.listings) {
        const QString id = jsonText(l.toObject().value(QLatin1String("product_sync_id"))).value_or(QString());
        if (!id.isEmpty()) published.insert(id);
    }
    auto open = openPublishDialog(this, scope_, state_.client, std::nullopt, published);
    const std::optional<QJsonObject> result = co_await open;
    // No result means the dialog was closed without publishing, which needs neither a message nor
    // a reload.
    if (!self || !result || !succeeded(*result)) co_return;
    const QString itemId =
        jsonText(result->value(QLatin1String("item")).toObject().value(QLatin1String("ml_item_id"))).value_or(QString());
    app::ui::showSnackBar(this, QStringLiteral("¡Publicado en MELI! ") + itemId, app::ui::SnackKind::success);
    auto reloading = loadMeliListings();
    co_await reloading;
}

// ------------------------------------------------------------------ accounts

QCoro::Task<void> MercadoLibreScreen::startMeliLinking() {
    // Linking relies on the client made by an earlier load and does nothing without one. The flag
    // covers only the start of the link, up to the opening of the browser; the wait for
    // authorisation belongs to the timer.
    if (!state_.client || state_.linkingAccount) co_return;
    QPointer<MercadoLibreScreen> self(this);
    state_.linkingAccount = true;
    redraw(accountsPart);
    try {
        std::shared_ptr<MarketplaceClient> client = state_.client;
        auto start = client->startMeliConnect();
        const QJsonObject reply = co_await start;
        if (!self) co_return;
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("No se pudo iniciar la vinculación")));
        const QUrl url(reply.value(QLatin1String("auth_url")).toString(), QUrl::StrictMode);
        // The order of the conditions matters: the opener runs last, so it is called only with a
        // valid absolute URL, and its own false result produces the same message.
        if (!url.isValid() || url.isRelative() || !deps_.openUrl(url))
            throw AppError(QStringLiteral("No se pudo abrir el navegador."));
        app::ui::showSnackBar(this, QStringLiteral("Autorizá la cuenta en el navegador. Esperando confirmación..."),
                              hueColor(MeliHue::blue));
        // Reached only when the browser was opened, so a failed start leaves no timer polling.
        startLinkPoll();
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, shownError(e), app::ui::SnackKind::error);
    }
    if (!self) co_return;
    state_.linkingAccount = false;
    redraw(accountsPart);
}

void MercadoLibreScreen::startLinkPoll() {
    // Starting over replaces the previous timer and resets the count, so a second attempt gets its
    // full number of polls and two timers do not run side by side.
    if (state_.linkPollTimer) {
        state_.linkPollTimer->stop();
        state_.linkPollTimer->deleteLater();
    }
    state_.linkPollCount = 0;
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("meliLinkPoll"));
    timer->setInterval(int(deps_.linkPollInterval.count()));
    // The screen is the context object, so the connection ends with it. The timer is passed along
    // so that a tick stops the timer it came from, not one started later.
    connect(timer, &QTimer::timeout, this, [this, timer] { linkPollTick(timer); });
    state_.linkPollTimer = timer;
    timer->start();
}

QCoro::Task<void> MercadoLibreScreen::linkPollTick(QTimer* timer) {
    QPointer<MercadoLibreScreen> self(this);
    // While the reply is awaited, a new link attempt may delete this timer. The guarded pointer
    // then reads null and the stop below is skipped.
    QPointer<QTimer> fired(timer);
    ++state_.linkPollCount;
    // Ticks are counted, not replies, so failed requests also use up the allowance. The tick after
    // the last allowed one stops the timer without asking the relay.
    if (state_.linkPollCount > kMaxLinkPolls) {
        if (fired) {
            fired->stop();
            fired->deleteLater();
        }
        app::ui::showSnackBar(this,
                              QStringLiteral("Se aguardó 2 minutos sin detectar la vinculación. Revisá el navegador "
                                             "o intentá de nuevo."),
                              app::ui::SnackKind::warning);
        co_return;
    }
    try {
        std::shared_ptr<MarketplaceClient> client = state_.client;
        if (!client) co_return;
        auto fetch = client->fetchMeliStatus();
        const QJsonObject reply = co_await fetch;
        if (!self) co_return;
        const int used = countOf(reply.value(QLatin1String("used")));
        // Only a rise in the count proves a new account: with a baseline of 1, a reply of 1 keeps
        // polling and a reply of 2 finishes.
        if (!succeeded(reply) || used <= state_.linkedAccountCount) co_return;
        if (fired) {
            fired->stop();
            fired->deleteLater();
        }
        state_.meliStatus = reply;
        // Raising the baseline also silences a slower reply from an earlier tick: it shows the
        // same count, fails the test above and does not announce the account twice.
        state_.linkedAccountCount = used;
        redraw(accountsPart, true);
        app::ui::showSnackBar(this, QStringLiteral("¡Cuenta de Mercado Libre vinculada!"), app::ui::SnackKind::success);
    } catch (const std::exception&) {
        // The next tick asks again.
    }
}

QCoro::Task<void> MercadoLibreScreen::confirmMeliDisconnect(QJsonObject connection) {
    QPointer<MercadoLibreScreen> self(this);
    const QString name = jsonText(connection.value(QLatin1String("nickname"))).value_or(QStringLiteral("sin nombre"));
    auto ask = confirm(this, QStringLiteral("meliDisconnectDialog"), QStringLiteral("Desvincular cuenta"),
                       QStringLiteral("Se desconectará la cuenta \"%1\" de Mercado Libre. Las preguntas y ventas ya "
                                      "registradas se conservan, pero el ERP dejará de sincronizar hasta volver a "
                                      "vincularla.")
                           .arg(name),
                       QStringLiteral("Desvincular"));
    const bool yes = co_await ask;
    if (!self || !yes || !state_.client) co_return;
    try {
        std::shared_ptr<MarketplaceClient> client = state_.client;
        const std::optional<double> id = jsonDecimal(connection.value(QLatin1String("id")));
        // The id is cut to an integer; a missing or unusable one is sent as 0, leaving the relay
        // to answer for it.
        auto disconnect = client->disconnectMeliAccount(id ? checkedInt64(std::trunc(*id)).value_or(0) : 0);
        const QJsonObject reply = co_await disconnect;
        if (!self) co_return;
        if (!succeeded(reply)) throw AppError(replyError(reply, QStringLiteral("No se pudo desvincular")));
        // The reload lowers linkedAccountCount as well as refreshing the tab. Going from 2
        // accounts to 1 must be recorded, or linking one again would give 2, not above the old
        // baseline, and the poll would never see it.
        auto reloading = loadMeliStatus();
        co_await reloading;
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, shownError(e), app::ui::SnackKind::error);
    }
}

}  // namespace bk::marketplace::ui
