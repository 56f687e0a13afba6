// Loading the candidates of a new route sheet: 10,000 sales of the last 30
// days (a tenth on open sheets, some with a carrier) and 3,000 clients with
// addresses and zones, read from a real store. Also the search keystroke and
// the zone filter over the loaded candidates.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QTemporaryDir>

#include "clients/clients_repository.h"
#include "data/database_service.h"
#include "data/records.h"
#include "logistics/delivery_service.h"
#include "logistics/route_candidates.h"
#include "logistics/ui/route_sheet.h"
#include "platform/core/ids.h"

using namespace bk;

namespace {

// The store is filled in the order clients, sales, routes, since each step uses the ids that the
// rows before it have after putAll. Moving a write later would leave the links without real ids.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;

    Shop() {
        db = data::openDatabase(dir.path());
        const Instant now = SystemClock::instance().now();
        std::vector<data::Client> clients(3000);
        for (int i = 0; i < 3000; ++i) {
            auto& c = clients[size_t(i)];
            c.name = QStringLiteral("Cliente %1 Pérez").arg(i);
            c.documentNumber = QString::number(20000000 + i);
            c.accountType = QStringLiteral("Consumidor Final");
            c.defaultInvoiceType = QStringLiteral("Factura B");
            c.address = QStringLiteral("Calle %1 nro %2, Rosario").arg(i % 300).arg(i);
            c.phone = QStringLiteral("341-%1").arg(5000000 + i);
            // Zone is the client number modulo 12 and street modulo 300. As 300 is a multiple of
            // 12, a street lies wholly in one zone: clients 123 and 423 are both on Calle 123 in
            // Zona 3.
            c.zone = QStringLiteral("Zona %1").arg(i % 12);
            c.syncId = newId();
        }
        db->write([&] { data::clients(*db).putAll(clients); });
        std::vector<data::Sale> sales(10000);
        for (int i = 0; i < 10000; ++i) {
            auto& s = sales[size_t(i)];
            // Sale 0 is the newest and the last is 2,499,750 seconds back, about 28.9 days, which
            // stays inside the 30 days.
            s.date = now.plusSeconds(-int64_t(i) * 250);  // spread over 29 days
            s.total = 1000 + i % 500;
            s.isFiscal = i % 2;
            s.paymentMethod = QStringLiteral("Efectivo");
            // Clients 0 to 999 get four sales and the other 2,000 get three.
            s.clientId = clients[size_t(i % 3000)].id;
            // Gives 400 sales a carrier; 40 of them are also among the first 1,000, which go on
            // the sheets below.
            if (i % 25 == 0) s.shippingProvider = QStringLiteral("Andreani");
            s.syncId = newId();
            data::SaleItem item;
            item.productName = QStringLiteral("Producto %1").arg(i);
            item.quantity = 1;
            item.subtotal = s.total;
            s.items.push_back(item);
        }
        db->write([&] { data::sales(*db).putAll(sales); });
        std::vector<data::DeliveryRoute> routes(20);
        for (int r = 0; r < 20; ++r) {
            auto& route = routes[size_t(r)];
            route.date = now;
            route.driverName = QStringLiteral("Chofer");
            route.status = r % 2 ? QStringLiteral("PENDIENTE") : QStringLiteral("EN_CURSO");
            // Sheet r takes sales r * 50 to r * 50 + 49, so the 20 sheets hold the 1,000 newest
            // sales and none is on two sheets.
            for (int k = 0; k < 50; ++k) route.saleIds.push_back(sales[size_t(r * 50 + k)].id);
        }
        db->write([&] { data::deliveryRoutes(*db).putAll(routes); });
    }
};

// Built on first use and shared by the benchmarks here. They only read; one that wrote would
// change what the later ones measure.
Shop& shop() {
    static Shop instance;
    return instance;
}

void BM_LoadRouteCandidates(benchmark::State& state) {
    Shop& s = shop();
    logistics::DeliveryService delivery(*s.db);
    clients::ClientsRepository clients(*s.db);
    size_t found = 0;
    for (auto _ : state) {
        // The services are made once outside the loop, but the candidates are loaded anew on each
        // turn, so the store reads are timed.
        const auto candidates = logistics::loadRouteCandidates(delivery, clients);
        found = candidates.sales.size();
        bk::bench::keep(found);
    }
    state.counters["candidates"] = double(found);
}
BENCHMARK(BM_LoadRouteCandidates)->Unit(benchmark::kMillisecond);

void BM_FilterRouteCandidates(benchmark::State& state) {
    Shop& s = shop();
    logistics::DeliveryService delivery(*s.db);
    clients::ClientsRepository clients(*s.db);
    // Loaded before the loop, so only the filtering is timed.
    const auto candidates = logistics::loadRouteCandidates(delivery, clients);
    for (auto _ : state) {
        // Both texts are in lower case while the stored ones start with a capital. Matched as part
        // of the address, "calle 12" fits streets 12 and 120 to 129, of which only 123 lies in
        // Zona 3.
        auto rows = logistics::filterRouteCandidates(candidates, QStringLiteral("zona 3"), QStringLiteral("calle 12"));
        bk::bench::keep(rows);
    }
}
BENCHMARK(BM_FilterRouteCandidates)->Unit(benchmark::kMillisecond);

// Opening a route sheet of 200 stops: its sales and their clients read in one
// batch each, then the shared text, the directions link and the QR attempt.
void BM_OpenRouteSheet200(benchmark::State& state) {
    Shop& s = shop();
    logistics::DeliveryService delivery(*s.db);
    data::DeliveryRoute route;
    // Relies on the store numbering sales from 1. The ids run from 37 to 7400, within the 10,000
    // sales, and the step of 37 gives each of the 200 stops a different client. The route itself
    // isn't stored.
    for (int64_t id = 1; id <= 200; ++id) route.saleIds.push_back(id * 37);
    size_t bytes = 0;
    for (auto _ : state) {
        const auto read = logistics::ui::readRouteStops(delivery, route);
        const auto share = logistics::ui::routeShareText(read.stops, read.clients);
        const QImage qr = logistics::ui::routeQrImage(share.link);
        // Counts the UTF-16 units of the text, not bytes, hence the counter's name.
        bytes = size_t(share.text.size());
        bk::bench::keep(qr);
    }
    state.counters["text_chars"] = double(bytes);
}
BENCHMARK(BM_OpenRouteSheet200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
