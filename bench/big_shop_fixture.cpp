/*
 * Fills a new database in a temporary folder with generated shop records, and reopens such a
 * folder as the process database on request. Records are computed from their index by modulo
 * arithmetic, so amounts, links and proportions repeat from run to run, while sync ids are new and
 * dates hang on the clock. Products and clients go in first, because sales, quotes and payments
 * need the ids the store gave them. The open shift is stored before the last few sales go through
 * SalesService.
 */
#include "bench/big_shop_fixture.h"

#include <QFile>
#include <qcoro/qcorotask.h>

#include "data/database_service.h"
#include "data/cash_register.h"
#include "data/operating_expense.h"
#include "data/payment_records.h"
#include "data/quote.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "platform/core/ids.h"
#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"
#include "sales/service/sales_service.h"

namespace bk::bench {

namespace {

// Direct sales pick by index modulo 8, so three in eight are cash. "Cuenta Corriente" sits at the
// even index 6 and even-numbered sales name a client, so a sale on account has one whenever the
// shop has clients; reordering the entries can break that.
const char* const kMethods[] = {"Efectivo", "Efectivo", "Efectivo", "Tarjeta Débito", "Tarjeta Crédito",
                                "Transferencia", "Cuenta Corriente", "Mercado Pago"};
const char* const kCategories[] = {"Almacén", "Bebidas", "Limpieza", "Perfumería", "Librería",
                                   "Ferretería", "Indumentaria", "Golosinas", "Lácteos", "Congelados"};

constexpr int kChunk = 20'000;

// Calls make(i) in ascending order from 0, so a maker can also append to a vector of its own and
// keep it aligned with the indexes. With kChunk at 20,000, 50,000 products take three
// transactions: 20,000, 20,000 and 10,000. A count of zero stores nothing.
template <class T, class Make>
void putInChunks(store::Database& db, int count, Make make, std::vector<int64_t>* ids = nullptr) {
    for (int from = 0; from < count; from += kChunk) {
        std::vector<T> rows;
        const int to = std::min(count, from + kChunk);
        rows.reserve(size_t(to - from));
        for (int i = from; i < to; ++i) rows.push_back(make(i));
        // The rows are built before the transaction starts, so it spans only the storing.
        db.write([&] {
            const auto stored = db.collection<T>().putAll(rows);
            if (ids) ids->insert(ids->end(), stored.begin(), stored.end());
        });
    }
}

}  // namespace

ShopSize bigShop() {
    ShopSize s;
    s.products = 50'000;
    s.clients = 5'000;
    s.sales = 300'000;
    s.salesToday = 2'000;
    s.quotes = 2'000;
    s.reminders = 40;
    s.servicedSales = 20;
    return s;
}

ShopSize smallShop() {
    ShopSize s;
    s.products = 500;
    s.clients = 50;
    s.sales = 600;
    s.salesToday = 40;
    s.quotes = 20;
    s.reminders = 4;
    s.servicedSales = 5;
    return s;
}

std::unique_ptr<SeededShop> seedShop(const ShopSize& size) {
    auto shop = std::make_unique<SeededShop>();
    shop->size = size;
    const Instant now = SystemClock::instance().now();
    shop->shiftOpened = now.plusSeconds(-4 * 3600);
    auto db = data::openDatabase(shop->dir.path());

    std::vector<data::Product> products;
    products.reserve(size_t(size.products));
    putInChunks<data::Product>(*db, size.products, [&](int i) {
        data::Product p;
        p.name = QStringLiteral("%1 marca%2 %3").arg(QString::fromUtf8(kCategories[i % 10])).arg(i % 97).arg(i);
        p.barcode = QStringLiteral("779%1").arg(i, 10, 10, QLatin1Char('0'));
        p.companyId = QStringLiteral("VERAVER_I");
        p.category = QString::fromUtf8(kCategories[i % 10]);
        p.brand = QStringLiteral("Marca %1").arg(i % 97);
        // Prices run from 100 to 9,099: product 300 gives 11,100 % 9,000 = 2,100, hence 2,200.
        p.price = 100 + (i * 37) % 9000;
        p.costPrice = p.price * 0.6;
        p.stock = 1'000'000;
        p.vatRate = i % 5 == 0 ? 10.5 : 21;
        p.syncId = newId();
        p.isSynced = true;
        if (i % 20 == 0) p.customPrices = std::vector<data::PriceTier>{{QStringLiteral("Mayorista"), p.price * 0.9}};
        if (i % 10 == 0 && size.variantShare > 0) {
            p.hasVariants = true;
            p.variants = std::vector<data::ProductVariant>(3);
            for (int v = 0; v < 3; ++v) {
                (*p.variants)[size_t(v)].name = QStringLiteral("Talle %1").arg(v);
                (*p.variants)[size_t(v)].sku = QStringLiteral("SKU-%1-%2").arg(i).arg(v);
                (*p.variants)[size_t(v)].stock = 300'000;
            }
        }
        products.push_back(p);
        return p;
    }, &shop->productIds);
    // The copies were taken before the store assigned ids. Filling them in by position relies on
    // putAll returning ids in row order; the sales and quotes below link through these copies.
    for (size_t i = 0; i < products.size(); ++i) products[i].id = shop->productIds[i];

    std::vector<data::Client> clients;
    putInChunks<data::Client>(*db, size.clients, [&](int i) {
        data::Client c;
        c.name = QStringLiteral("Cliente %1 Apellido%2").arg(i).arg(i % 131);
        c.documentNumber = QString::number(20'000'000 + i);
        c.accountType = i % 4 == 0 ? QStringLiteral("Cuenta Corriente") : QStringLiteral("Consumidor Final");
        c.defaultInvoiceType = QStringLiteral("B");
        c.syncId = newId();
        c.isSynced = true;
        clients.push_back(c);
        return c;
    }, &shop->clientIds);
    for (size_t i = 0; i < clients.size(); ++i) clients[i].id = shop->clientIds[i];
    // The middle client gets an even share: in the big shop 149,990 direct sales name one of 5,000
    // clients in turn, which gives this one 30.
    shop->typicalClientId = shop->clientIds.empty() ? 0 : shop->clientIds[shop->clientIds.size() / 2];

    // Sales: the history spread evenly over the past year, then today's in
    // the open shift. Every other sale names a client; each has 3 or 4 lines
    // and one "Venta" movement per line.
    const int history = size.sales - size.salesToday;
    // The serviced sales are held back from today's share, so servicedSales must not exceed
    // salesToday. In the big shop 298,000 sales are history, 1,980 of today's are put directly and
    // 20 go through the service.
    const int direct = size.sales - size.servicedSales;
    const int64_t yearMicros = 365LL * 24 * 3600 * 1'000'000;
    // Today's sales start 10 seconds after the opening and end at least 50 seconds before now, so
    // none lies in the future. With 2,000 sales over 14,340 seconds the step is 7.17 seconds.
    const int64_t todayMicros = now.micros - 60'000'000 - shop->shiftOpened.micros;
    auto saleDate = [&](int i) {
        // Dividing before multiplying keeps this within 64 bits: the year in microseconds times
        // 297,999 would overflow. The big shop's step is about 105.8 seconds, and the last of
        // these sales falls just before the shift opens.
        if (i < history) return shop->shiftOpened.plusMicros(-yearMicros + yearMicros / history * i);
        const int k = i - history;
        return shop->shiftOpened.plusMicros(10'000'000 + todayMicros / std::max(1, size.salesToday) * k);
    };
    for (int from = 0; from < direct; from += kChunk) {
        const int to = std::min(direct, from + kChunk);
        std::vector<data::Sale> sales;
        std::vector<data::StockMovement> movements;
        sales.reserve(size_t(to - from));
        for (int i = from; i < to; ++i) {
            data::Sale s;
            s.date = saleDate(i);
            s.lastUpdated = s.date;
            s.paymentMethod = QString::fromUtf8(kMethods[i % 8]);
            s.syncId = newId();
            s.isSynced = i < history;
            if (i % 2 == 0 && !clients.empty()) {
                // Only even i get here, so halving it walks through the clients one by one; i
                // itself would skip every second client when their number is even.
                const auto& c = clients[size_t((i / 2) % clients.size())];
                s.clientId = c.id;
                s.clientName = c.name;
                s.clientDocument = c.documentNumber;
            }
            const int lines = 3 + i % 2;
            double total = 0;
            for (int l = 0; l < lines; ++l) {
                // The catalogue must not be empty, as its size is the divisor. The stride of 1,013
                // keeps the lines of one sale on different products in both shops: in the small
                // one they lie 13 apart.
                const auto& p = products[size_t((i * 7 + l * 1013) % products.size())];
                data::SaleItem item;
                item.productId = p.id;
                item.productName = p.name;
                item.quantity = 1 + l % 2;
                item.unitPrice = p.price;
                item.subtotal = p.price * *item.quantity;
                item.vatRate = p.vatRate;
                item.lastUpdated = s.date;
                total += *item.subtotal;
                s.items.push_back(item);
                data::StockMovement m;
                m.date = s.date;
                m.description = QStringLiteral("Venta");
                m.productId = p.id;
                m.productName = p.name;
                m.productSyncId = p.syncId;
                m.quantityChange = -*item.quantity;
                // Counted from the starting stock for each line, not carried over from earlier
                // sales, and the product record itself is left unchanged.
                m.resultingStock = p.stock - *item.quantity;
                m.originSaleSyncId = s.syncId;
                m.syncId = newId();
                m.isSynced = s.isSynced;
                m.lastUpdated = s.date;
                movements.push_back(std::move(m));
            }
            s.total = total;
            // One sale per step gets a reminder: 300,000 / 40 gives a step of 7,500, so sales 7,
            // 7,507 and so on. The step must be at least 8, or no remainder is ever 7.
            if (size.reminders > 0 && i % std::max(1, size.sales / size.reminders) == 7) {
                // Most reminders lie ahead; one in four is due within a day.
                const int r = i / std::max(1, size.sales / size.reminders);
                // Every fourth reminder falls between 10 hours ago and 6 hours ahead: r = 0 gives
                // -10 hours, r = 12 gives +2. The others are 2 to 31 days ahead, so r = 1 gives 3
                // days.
                s.deliveryReminderDate = now.plusSeconds(r % 4 == 0 ? 3600 * (r % 20) - 36'000 : 86'400 * (2 + r % 30));
                s.deliveryReminderNotes = QStringLiteral("Entregar por la tarde");
                s.shippingProvider = QStringLiteral("Correo");
            }
            sales.push_back(std::move(s));
        }
        // A chunk's sales and their movements share one transaction, so neither is stored without
        // the other.
        db->write([&] {
            data::sales(*db).putAll(sales);
            data::stockMovements(*db).putAll(movements);
        });
    }

    putInChunks<data::Quote>(*db, size.quotes, [&](int i) {
        data::Quote q;
        q.date = shop->shiftOpened.plusMicros(-yearMicros + yearMicros / std::max(1, size.quotes) * i);
        q.lastUpdated = q.date;
        q.syncId = newId();
        q.isSynced = true;
        q.isConvertedToSale = i % 3 == 0;
        if (i % 2 == 0 && !clients.empty()) {
            const auto& c = clients[size_t(i % clients.size())];
            q.clientId = c.id;
            q.clientName = c.name;
        }
        for (int l = 0; l < 3; ++l) {
            const auto& p = products[size_t((i * 13 + l * 211) % products.size())];
            data::QuoteItem item;
            item.productId = p.id;
            item.productName = p.name;
            item.quantity = 1 + l;
            item.unitPrice = p.price;
            item.subtotal = p.price * (1 + l);
            q.total += *item.subtotal;
            q.items.push_back(item);
        }
        return q;
    });

    // A closed shift a day for the past year, the open one, and the money
    // moved through the drawer.
    putInChunks<data::CashRegister>(*db, 365, [&](int day) {
        data::CashRegister r;
        r.openedAt = shop->shiftOpened.plusDays(-(day + 1));
        r.openedBy = QStringLiteral("Ana");
        r.initialAmount = 5000;
        r.status = QStringLiteral("CLOSED");
        // Ten hours open and a day between openings leave a gap of 14 hours, so no two shifts
        // overlap, the open one included.
        r.closedAt = r.openedAt.plusSeconds(10 * 3600);
        r.closedBy = QStringLiteral("Ana");
        return r;
    });
    db->write([&] {
        data::CashRegister open;
        open.openedAt = shop->shiftOpened;
        open.openedBy = QStringLiteral("Ana");
        open.initialAmount = 5000;
        open.status = QStringLiteral("OPEN");
        data::cashRegisters(*db).put(open);
    });
    putInChunks<data::PaymentRecord>(*db, size.clients, [&](int i) {
        data::PaymentRecord p;
        p.amount = 500 + i % 300;
        p.clientId = shop->clientIds[size_t(i)];
        // One payment per client, with every fiftieth inside the open shift. In the big shop the
        // latest of those, i = 4,950, comes 5,010 seconds after the opening, well within its four
        // hours.
        p.date = i % 50 == 0 ? shop->shiftOpened.plusSeconds(60 + i) : saleDate((i * 37) % std::max(1, history));
        p.syncId = newId();
        return p;
    });
    putInChunks<data::OperatingExpense>(*db, size.sales / 300, [&](int i) {
        data::OperatingExpense e;
        e.date = i % 30 == 0 ? shop->shiftOpened.plusSeconds(120 + i) : saleDate((i * 301) % std::max(1, history));
        e.category = i % 2 ? QStringLiteral("Retiro Personal") : QStringLiteral("Fletes / Logística");
        e.description = e.category;
        e.amount = 50;
        e.paymentMethod = QStringLiteral("Efectivo");
        e.paidFromCashRegister = true;
        return e;
    });

    // The last of today's sales through the program's own path.
    if (size.servicedSales > 0) {
        state::FakeScheduler scheduler;
        // Declared before the service, which receives a pointer to it through env, so that it is
        // destroyed after the service.
        state::ChangeNotes notes{scheduler};
        sales::SalesServiceEnvironment env;
        env.notes = &notes;
        auto service = std::make_shared<sales::SalesService>([](const QString&) { return true; },
                                                           [] { return std::optional<data::User>(); }, *db,
                                                           invoicing::ArcaService(), env);
        for (int i = 0; i < size.servicedSales; ++i) {
            sales::SaleRequest r;
            for (int l = 0; l < 3; ++l) {
                sales::CartLine line;
                // Read from the store for each line, because the copies in products would miss
                // whatever earlier sales in this loop changed.
                line.product = *data::products(*db).get(products[size_t((i * 31 + l * 7) % products.size())].id);
                if (line.product.variants && !line.product.variants->empty()) line.variant = line.product.variants->front();
                line.quantity = 1;
                line.unitPrice = line.product.price;
                r.lines.push_back(line);
                r.total += line.unitPrice;
            }
            if (i % 2 == 0 && !clients.empty()) r.client = clients[size_t(i % clients.size())];
            r.receiptType = QStringLiteral("Comprobante X (Uso Interno)");
            // Modulo 3 reaches only the first three entries, so these sales are all cash.
            r.paymentMethod = QString::fromUtf8(kMethods[i % 3]);
            // Waits for each sale to finish before the next one is built, so they are stored one
            // at a time.
            QCoro::waitFor(service->createSale(std::move(r)));
        }
    }
    db->checkpoint();
    return shop;
}

// The first call lets go of the current database before openDatabase runs; otherwise the same
// folder could be opened while still in use, as benchmarks reuse a shop. What a benchmark writes
// stays in the folder for the next one. Don't keep the returned reference past another call, which
// replaces the database.
store::Database& useShop(const SeededShop& shop) {
    data::DatabaseService::instance().setForTesting(nullptr);
    data::DatabaseService::instance().setForTesting(data::openDatabase(shop.dir.path()));
    return data::database();
}

}  // namespace bk::bench
