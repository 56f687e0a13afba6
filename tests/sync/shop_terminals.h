#pragma once

// Terminals of one shop, each with its own store and terminal id, kept in
// step through the fake cloud service by the program's own writers, push and
// pull, and the checks their stock must pass.

#include <gtest/gtest.h>

#include <QDir>

#include "data/client.h"
#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "platform/core/ids.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/own_preferences.h"
#include "support/temp_dir.h"
#include "sync/sync_pull.h"
#include "sync/sync_push.h"

namespace bk::shop_test {

using bk::test::await;
using bk::test::FakeCloudServer;
using namespace bk::sync;

inline const QString kKey = QStringLiteral("LIC-SHOP");

struct Terminal {
    explicit Terminal(QString id) : machine(std::move(id)) {}
    QString machine;
    std::unique_ptr<store::Database> db;
    state::ChangeNotes notes;

    std::optional<data::Product> product(const QString& barcode) const {
        return data::productWithBarcode(data::products(*db).query(), barcode).findFirst();
    }
};

// One shop: the cloud service and two terminals.
struct Shop {
    explicit Shop(const QString& folder) {
        a.db = data::openDatabase(folder + "/a");
        b.db = data::openDatabase(folder + "/b");
    }

    // Pushes everything, then pulls until the sequence is whole, each pull
    // going on from where the previous one stopped, as the engine does.
    void cycle(Terminal& t, int maxPages = kPullMaxPages) {
        for (bool more = true; more;) {
            SyncPushBuilder push(*t.db, fake.baseUrl(), t.machine, kKey);
            more = await(push.pushChanges()).morePending;
        }
        std::optional<PullProgress> progress;
        for (int pulls = 0; pulls < 100; ++pulls) {
            SyncPullApplier pull(*t.db, fake.baseUrl(), t.machine, kKey);
            pull.maxPages = maxPages;
            SyncPullResult r = await(pull.pullChanges(kPullFromTheStart, progress));
            if (r.complete) return;
            ASSERT_TRUE(r.progress);
            progress = r.progress;
        }
        FAIL() << "the pull sequence never ended";
    }

    data::Product newProduct(Terminal& t, const QString& barcode, double stock, double price = 100) {
        data::Product p;
        p.barcode = barcode;
        p.name = "Producto " + barcode;
        p.companyId = data::kCompanyId;
        p.price = price;
        p.stock = stock;
        save(t, p);
        return p;
    }
    void save(Terminal& t, data::Product& p) {
        inventory::ProductRepository(*t.db, SystemClock::instance(), t.notes).saveProduct(p);
    }

    // A sale of the products by barcode and quantity, its stock recorded as
    // the till records it; on account when a client is given.
    data::Sale sell(Terminal& t, const std::vector<std::pair<QString, double>>& lines,
                    const std::optional<data::Client>& client = std::nullopt) {
        data::Sale sale;
        sale.syncId = newId();
        sale.date = SystemClock::instance().now();
        sale.paymentMethod = client ? QStringLiteral("Cuenta Corriente") : QStringLiteral("Efectivo");
        sale.total = 0;
        if (client) {
            sale.clientId = client->id;
            sale.clientName = client->name;
            sale.clientDocument = client->documentNumber;
        }
        t.db->write([&] {
            for (const auto& [barcode, qty] : lines) {
                data::Product p = *t.product(barcode);
                data::SaleItem line;
                line.syncId = newId();
                line.productId = p.id;
                line.productName = p.name;
                line.quantity = qty;
                line.unitPrice = p.price;
                line.subtotal = p.price * qty;
                sale.items.push_back(line);
                sale.total += p.price * qty;
                p.stock -= qty;
                inventory::recordStockMovement(*t.db, -qty, QStringLiteral("Venta"), p,
                                               {.originSaleSyncId = sale.syncId, .variantSku = std::nullopt});
            }
            data::sales(*t.db).put(sale);
            if (client) {
                data::Client c = *data::clients(*t.db).get(client->id);
                c.balance += sale.total;
                c.isSynced = false;
                c.lastUpdated = SystemClock::instance().now();
                data::clients(*t.db).put(c);
            }
        });
        return sale;
    }

    data::Client newClient(Terminal& t, const QString& document) {
        data::Client c;
        c.name = "Cliente " + document;
        c.documentNumber = document;
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Ticket Interno";
        c.syncId = newId();
        t.db->write([&] { data::clients(*t.db).put(c); });
        return c;
    }
    data::Client client(Terminal& t, const QString& document) {
        return *data::clientWithDocumentNumber(data::clients(*t.db).query(), document).findFirst();
    }

    FakeCloudServer fake;
    Terminal a{QStringLiteral("WIN-CAJA-A")}, b{QStringLiteral("WIN-CAJA-B")};
};

class Terminals : public test::TempDirTest {
protected:
    std::unique_ptr<Shop> newShop(const QString& name) {
        QDir(dir()).mkpath(name);
        return std::make_unique<Shop>(dir() + "/" + name);
    }
    // What the services read of the installation stays in the test's folder.
    test::OwnPreferences programPreferences{file("program.ini")};
    test::OwnTerminal terminal;
};

// Every product's movements add up to its stock.
inline void expectLedgerMatchesStock(store::Database& db) {
    for (const data::Product& p : data::products(db).query().findAll()) {
        double sum = 0;
        for (const data::StockMovement& m : data::stockMovementsOfProduct(db, p.id).findAll()) sum += m.quantityChange;
        EXPECT_EQ(sum, p.stock) << p.name.toStdString();
    }
}

}  // namespace bk::shop_test
