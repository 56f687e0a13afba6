/*
 * Gives report tests an opened database, a settable clock and short ways to fill the store, plus a
 * reader that turns PDF bytes into comparable text. A test builds records with the helpers, which
 * write them through db, and then runs the code under test against that same db and clock. Derived
 * fixtures that override SetUp must call this one first, since db is null until it has run.
 */
#pragma once

// A real store in a temporary folder with the clock held at Wednesday
// 15 May 2024 14:30, and helpers that seed sales, products, stock movements
// and purchase orders.

#include <gtest/gtest.h>

#include <QDir>
#include <memory>
#include <poppler-qt6.h>

#include "data/product.h"
#include "data/purchase_order.h"
#include "data/records.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "pos/pos_records.h"
#include "reports/report_period.h"
#include "support/temp_dir.h"

namespace bk::test {

inline Instant may(int day, int hour = 12, int minute = 0, int second = 0, int micro = 0) {
    return Instant::fromLocal(2024, 5, day, hour, minute, second, micro);
}

// One sale line for the sale helpers. The subtotal is the amount of the whole line, not a unit
// price, and is stored as given.
struct Line {
    Line(std::optional<int64_t> id, QString productName, double quantity, double lineTotal,
         std::optional<double> rate = std::nullopt)
        : productId(id), name(std::move(productName)), qty(quantity), subtotal(lineTotal), vatRate(rate) {}
    std::optional<int64_t> productId;
    QString name;
    double qty = 1;
    double subtotal = 0;
    std::optional<double> vatRate;
};

class ReportsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The base SetUp has to come first, as dir() is its folder.
        db = data::openDatabase(dir());
        clock.set(may(15, 14, 30));
    }

    // Takes the sale by reference and returns the same object, so the caller can read its id once
    // it is stored.
    data::Sale& put(data::Sale& s) {
        db->write([&] { data::sales(*db).put(s); });
        return s;
    }

    // Only builds the sale; nothing is stored until put. The total is not derived from the lines,
    // so a sale may have a total and no items.
    data::Sale sale(Instant date, double total, std::vector<Line> lines = {},
                    const QString& method = QStringLiteral("Efectivo")) {
        data::Sale s;
        s.date = date;
        s.total = total;
        s.paymentMethod = method;
        for (const Line& l : lines) {
            data::SaleItem item;
            item.productId = l.productId;
            // An empty name leaves the item's productName untouched, which lets a test create a
            // line without one.
            if (!l.name.isEmpty()) item.productName = l.name;
            item.quantity = l.qty;
            item.subtotal = l.subtotal;
            item.vatRate = l.vatRate;
            s.items.push_back(item);
        }
        return s;
    }

    data::Sale addSale(Instant date, double total, std::vector<Line> lines = {},
                       const QString& method = QStringLiteral("Efectivo")) {
        data::Sale s = sale(date, total, std::move(lines), method);
        return put(s);
    }

    data::Product addProduct(const QString& name, std::optional<double> cost, std::optional<QString> category = {}) {
        data::Product p = storeProduct(*db, name, 100, 10);
        p.costPrice = cost;
        p.category = category;
        // Cost and category are set after storeProduct has returned, so a second write is needed
        // to store them.
        db->write([&] { data::products(*db).put(p); });
        return p;
    }

    void addMovement(Instant date, int64_t productId, double change, const QString& reason) {
        data::StockMovement m;
        m.date = date;
        m.productId = productId;
        // A fixed name, not looked up from productId, so tests should identify movements by the
        // id.
        m.productName = QStringLiteral("x");
        m.quantityChange = change;
        m.description = reason;
        db->write([&] { data::stockMovements(*db).put(m); });
    }

    void addPurchase(Instant date, int64_t supplierId, const QString& name, double total) {
        data::PurchaseOrder o;
        o.date = date;
        o.supplierId = supplierId;
        o.supplierName = name;
        o.total = total;
        o.paymentMethod = QStringLiteral("Contado");
        db->write([&] { data::purchaseOrders(*db).put(o); });
    }

    // Builds a user in memory without storing it; the other fields keep their defaults.
    static data::User userWith(int64_t id, const QString& role) {
        data::User u;
        u.id = id;
        u.role = role;
        return u;
    }

    std::unique_ptr<store::Database> db;
    FakeClock clock;
};

// Every page's text (whitespace collapsed) of a PDF, with the "fi" and "fl"
// ligatures the text shaper uses written as letters.
inline QStringList pdfPages(const QByteArray& bytes) {
    QStringList pages;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    // Bytes that cannot be read as a PDF give an empty list, so a test that asserts its page count
    // fails there.
    if (!document) return pages;
    for (int i = 0; i < document->numPages(); ++i) {
        // An empty rectangle selects the whole page. Collapsing the whitespace puts a table row on
        // one line, such as "Pan 3 $500.00 $50.00 10.0%", whatever the gaps between columns.
        QString text = document->page(i)->text(QRectF()).simplified();
        text.replace(QChar(0xFB01), QStringLiteral("fi")).replace(QChar(0xFB02), QStringLiteral("fl"));
        pages << text;
    }
    return pages;
}

}  // namespace bk::test
