// The sync push on a shop of real size: 20,000 products, 10,000 clients and
// 100,000 sales, of which 10,000 products wait to be sent. They go to a fake
// cloud service on 127.0.0.1 in pushes of 200 (read, rows, request,
// marking). Counters give the slowest and the mean push; the time of an
// iteration is all 10,000 marked. An idle push (nothing waiting) is timed on
// its own.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "bench/bench_main.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "sync/sync_push.h"
#include "sync/sync_rows.h"

using namespace bk;

namespace {

struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    std::vector<int64_t> waiting;  // the products to send
    test::FakeCloudServer cloud;
};

Shop& shop() {
    static std::unique_ptr<Shop> s = [] {
        auto shop = std::make_unique<Shop>();
        shop->db = data::openDatabase(shop->dir.path());
        store::Database& db = *shop->db;
        const Instant day = Instant::fromLocal(2025, 1, 1, 9);
        db.write([&] {
            for (int i = 0; i < 20; ++i) {
                data::TaxonomyItem c;
                c.type = QStringLiteral("category");
                c.name = QStringLiteral("Categoría %1").arg(i);
                c.normalized = c.name.toLower();
                c.companyId = data::kCompanyId;
                c.syncId = newId();
                c.isSynced = true;
                data::taxonomyItems(db).put(c);
            }
            std::vector<data::Product> products(20'000);
            for (int i = 0; i < int(products.size()); ++i) {
                data::Product& p = products[size_t(i)];
                p.barcode = QStringLiteral("779%1").arg(i, 8, 10, QLatin1Char('0'));
                p.name = QStringLiteral("Producto de prueba %1").arg(i);
                p.description = QStringLiteral("Descripción del producto %1").arg(i);
                p.companyId = data::kCompanyId;
                p.price = 100 + i % 900;
                p.costPrice = 60 + i % 500;
                p.stock = i % 50;
                p.category = QStringLiteral("Categoría %1").arg(i % 20);
                p.syncId = newId();
                p.isSynced = i % 2 == 0;
            }
            data::products(db).putAll(products);
            for (const auto& p : products)
                if (!p.isSynced) shop->waiting.push_back(p.id);
            std::vector<data::Client> clients(10'000);
            for (int i = 0; i < int(clients.size()); ++i) {
                data::Client& c = clients[size_t(i)];
                c.name = QStringLiteral("Cliente %1").arg(i);
                c.documentNumber = QString::number(20'000'000 + i);
                c.accountType = QStringLiteral("Consumidor Final");
                c.defaultInvoiceType = QStringLiteral("Factura B");
                c.syncId = newId();
                c.isSynced = true;
            }
            data::clients(db).putAll(clients);
            std::vector<data::Sale> sales(100'000);
            for (int i = 0; i < int(sales.size()); ++i) {
                data::Sale& s = sales[size_t(i)];
                s.date = day.plusSeconds(i * 300);
                s.paymentMethod = QStringLiteral("Efectivo");
                s.total = 200;
                s.syncId = newId();
                s.isSynced = true;
                s.items.resize(2);
                for (auto& line : s.items) {
                    line.productId = products[size_t(i % 20'000)].id;
                    line.productName = products[size_t(i % 20'000)].name;
                    line.quantity = 1;
                    line.unitPrice = 100;
                    line.subtotal = 100;
                    line.syncId = newId();
                }
            }
            data::sales(db).putAll(sales);
        });
        return shop;
    }();
    return *s;
}

void markWaiting(Shop& s, bool synced) {
    s.db->write([&] {
        for (auto& p : data::products(*s.db).getAll(s.waiting)) {
            p->isSynced = synced;
            data::products(*s.db).put(*p);
        }
    });
}

sync::SyncPushResult pushOnce(Shop& s) {
    sync::SyncPushBuilder builder(*s.db, s.cloud.baseUrl(), QStringLiteral("WIN-AAAA-BBBB-CCCC"),
                                  QStringLiteral("LIC-BENCH"));
    return test::await(builder.pushChanges());
}

void BM_PushTenThousandProducts(benchmark::State& state) {
    Shop& s = shop();
    double slowest = 0, total = 0;
    int pushes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        markWaiting(s, false);
        state.ResumeTiming();
        for (;;) {
            QElapsedTimer timer;
            timer.start();
            const sync::SyncPushResult r = pushOnce(s);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (r.results.empty()) break;
            slowest = std::max(slowest, ms);
            total += ms;
            ++pushes;
        }
    }
    state.counters["pushes"] = pushes / double(state.iterations());
    state.counters["slowest_push_ms"] = slowest;
    state.counters["mean_push_ms"] = total / std::max(1, pushes);
    state.counters["still_unsynced"] =
        double(data::productNotSynced(data::products(*s.db).query()).count());
}
BENCHMARK(BM_PushTenThousandProducts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IdlePush(benchmark::State& state) {
    Shop& s = shop();
    markWaiting(s, true);
    for (auto _ : state) bk::bench::keep(pushOnce(s));
}
BENCHMARK(BM_IdlePush)->Unit(benchmark::kMillisecond);

// The request alone, with the body of a push of 200 products: through the
// pooled client (0), and written in one piece on a connection of its own
// (1). On loopback the pooled client's separate head and body writes wait
// for a delayed ACK.
void BM_RequestOnly(benchmark::State& state) {
    Shop& s = shop();
    QByteArray body = R"({"machine_id":"WIN-AAAA-BBBB-CCCC","license_key":"LIC-BENCH","data":{"products":[)";
    for (int i = 0; i < 200; ++i)
        body += QByteArray(i ? "," : "") + R"({"local_id":")" + QByteArray::number(i) + R"(","name":")" +
                QByteArray(250, 'x') + R"("})";
    body += "]}}";
    net::HttpClient client;
    const QUrl url(s.cloud.baseUrl() + QStringLiteral("/sync/push"));
    for (auto _ : state) {
        const net::Headers headers{{"Content-Type", "application/json"}};
        auto request = state.range(0) ? net::postOnce(url, headers, body) : client.post(url, headers, body);
        bk::bench::keep(test::await(std::move(request)));
    }
}
BENCHMARK(BM_RequestOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor under every push that marks something: one committed write
// transaction (the store syncs its log to disk on every commit).
void BM_OneWriteTransaction(benchmark::State& state) {
    Shop& s = shop();
    auto product = data::products(*s.db).get(s.waiting.front());
    for (auto _ : state) s.db->write([&] { data::products(*s.db).put(*product); });
}
BENCHMARK(BM_OneWriteTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

BK_BENCHMARK_MAIN(QCoreApplication)
