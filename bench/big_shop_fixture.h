#pragma once

// A shop's database as a busy year leaves it, for the benchmarks that time
// the screens on real sizes: the catalogue with variants, the clients, a
// year of sales with their "Venta" stock movements, quotes, closed shifts
// and an open shift with the day's sales. Records are put directly in big
// write transactions; a sample of the day's sales goes through the real
// SalesService so their shape is the program's own.

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/core/instant.h"
#include "bench/probes.h"
#include "platform/store/database.h"

namespace bk::bench {

struct ShopSize {
    int products = 0;
    double variantShare = 0.1;  // products sold by variants, 3 each
    int clients = 0;
    int sales = 0;       // the whole history, today's included
    int salesToday = 0;  // inside the open shift
    int quotes = 0;
    int reminders = 0;   // sales with a delivery reminder, a few due today
    int servicedSales = 0;  // of today's, stored through SalesService
};

// 50,000 products, 5,000 clients, 300,000 sales (1,050,000 movements),
// 2,000 quotes, 2,000 sales in the open shift.
ShopSize bigShop();
// A shop in its first weeks.
ShopSize smallShop();

struct SeededShop {
    QTemporaryDir dir;
    ShopSize size;
    Instant shiftOpened;
    std::vector<int64_t> productIds;
    std::vector<int64_t> clientIds;
    int64_t typicalClientId = 0;  // a client with an average share of the sales
};

// Seeds a new shop in a temporary folder; the store is closed afterwards.
std::unique_ptr<SeededShop> seedShop(const ShopSize& size);

// Opens the shop's store as the process database.
store::Database& useShop(const SeededShop& shop);


}  // namespace bk::bench
