#pragma once

// The working view of one route sheet: its stops with client, address,
// phone, amount and state, the stop actions (delivered, failed, reopened,
// note), calling and notifying the client, the maps, the sheet's status and
// sharing it as a WhatsApp text with a directions link and its QR code.

#include <QHash>
#include <QImage>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/client.h"
#include "data/delivery_route.h"
#include "data/sale.h"
#include "logistics/ui/logistics_parts.h"

class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::logistics {
class DeliveryService;
}

namespace bk::logistics::ui {

inline const QString kMapsBase = QStringLiteral("https://www.google.com/maps");
inline const QString kWhatsAppBase = QStringLiteral("https://wa.me");
// The most a QR code holds (binary, level L).
inline constexpr int kQrMaxBytes = 2953;

// Percent-encoded as a URI component (UTF-8; - _ . ! ~ * ' ( ) kept).
QString encodeUriComponent(const QString& text);
// A WhatsApp number for Argentina: digits only, "549" put in front unless it
// already starts with "54" (a leading "0" and then "15" dropped first).
QString whatsAppNumber(const QString& phone);

struct RouteFigures {
    int stops = 0, done = 0, failed = 0, pending = 0;
    double progress = 0, collected = 0, toCollect = 0;
};
RouteFigures routeFigures(const std::vector<data::Sale>& stops);

// The stops of a sheet in visiting order and their clients, read in one
// batch each.
struct RouteStops {
    std::vector<data::Sale> stops;
    QHash<int64_t, data::Client> clients;
};
RouteStops readRouteStops(const DeliveryService& service, const data::DeliveryRoute& route);

struct RouteShare {
    QString text;  // empty when no stop has an address
    QString link;  // the directions link
    int stops = 0;
};
RouteShare routeShareText(const std::vector<data::Sale>& stops, const QHash<int64_t, data::Client>& clients);
// The directions link as a QR code (level L, 190 px, margin 10); a null image
// when the link is too long for one.
QImage routeQrImage(const QString& link);

class RouteSheetScreen : public LogisticsPage {
    Q_OBJECT
public:
    RouteSheetScreen(state::AppScope& scope, data::DeliveryRoute route, QWidget* parent = nullptr);

    const data::DeliveryRoute& route() const { return route_; }
    const QString& statusCopy() const { return status_; }
    const std::vector<data::Sale>& stops() const { return stops_; }
    const QHash<int64_t, data::Client>& clients() const { return clients_; }
    QWidget* stopCard(int i) const;
    QLabel* progressText() const { return progressText_; }
    QLabel* toCollectText() const { return toCollect_; }
    QLabel* collectedText() const { return collected_; }

    QString stopName(int i) const;
    QString stopAddress(int i) const;
    std::optional<QString> stopPhone(int i) const;

    QCoro::Task<void> deliver(int i);
    QCoro::Task<void> fail(int i);
    QCoro::Task<void> reopen(int i);
    QCoro::Task<void> editNote(int i);
    QCoro::Task<void> changeStatus(QString status);
    void callClient(int i);
    void notifyClientOnTheWay(int i);
    void openAddressInMaps(int i);
    void shareRouteOnWhatsApp();

private:
    void loadRouteData();
    void redraw();
    QWidget* buildCard(int i);
    bool store(int i, const data::Sale& edited);
    QCoro::Task<void> checkAllStopsDone();
    void snack(const QString& text);

    state::AppScope& scope_;
    data::DeliveryRoute route_;
    QString status_;
    std::vector<data::Sale> stops_;
    QHash<int64_t, data::Client> clients_;
    QStackedWidget* pages_ = nullptr;
    QLabel* statusChip_ = nullptr;
    QLabel* zone_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* collected_ = nullptr;
    QLabel* toCollect_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* cardsHost_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
};

RouteSheetScreen* openRouteSheet(state::AppScope& scope, const data::DeliveryRoute& route, QWidget* from);

}  // namespace bk::logistics::ui
