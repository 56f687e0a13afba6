#pragma once

// Products and clients stored as a shop would have them, for the tests of
// selling, cancelling and returning.

#include <QString>

#include "data/client.h"
#include "data/product.h"
#include "platform/core/ids.h"
#include "platform/store/database.h"

namespace bk::test {

inline data::Product storeProduct(store::Database& db, const QString& name, double price, double stock,
                                  double vatRate = 21) {
    data::Product p;
    p.name = name;
    p.barcode = newId();
    p.companyId = "VERAVER_I";
    p.price = price;
    p.stock = stock;
    p.vatRate = vatRate;
    p.syncId = newId();
    db.write([&] { data::products(db).put(p); });
    return p;
}

// A shirt in sizes "REM-S" (5 in stock) and "REM-M" (4): 9 in all.
inline data::Product storeShirt(store::Database& db, const QString& name, double price) {
    data::Product p = storeProduct(db, name, price, 9);
    p.hasVariants = true;
    p.variants = std::vector<data::ProductVariant>(2);
    (*p.variants)[0].name = "Talle S";
    (*p.variants)[0].sku = "REM-S";
    (*p.variants)[0].stock = 5;
    (*p.variants)[1].name = "Talle M";
    (*p.variants)[1].sku = "REM-M";
    (*p.variants)[1].stock = 4;
    db.write([&] { data::products(db).put(p); });
    return p;
}

// Already synced, so a test sees the writes that mark it again.
inline data::Client storeClient(store::Database& db, const QString& name, double balance,
                                const QString& document = "30111222") {
    data::Client c;
    c.name = name;
    c.documentNumber = document;
    c.accountType = "Consumidor Final";
    c.defaultInvoiceType = "B";
    c.balance = balance;
    c.isSynced = true;
    db.write([&] { data::clients(db).put(c); });
    return c;
}

}  // namespace bk::test
