// The suppliers module with a supplier of 20,000 purchase orders: the
// history's "Facturas / Remitos" list and the due-invoice list, each read
// from the store and filled into its view; and a statement PDF of 2,000 rows.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>
#include <QTreeView>

#include "bench/bench_main.h"
#include "data/records.h"
#include "suppliers/supplier_reports.h"
#include "suppliers/suppliers_repository.h"
#include "suppliers/ui/supplier_dialogs.h"

using namespace bk;

namespace {

constexpr int kOrders = 20000;

// One store for every benchmark: a supplier with 20,000 orders of three
// lines, all on current account with due dates from 300 days ago to 20 ahead.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    data::Supplier supplier;

    // Fills the store in one write. The supplier goes in first because every order copies its id,
    // which is there only after the put.
    Shop() {
        db = data::openDatabase(dir.path());
        supplier.name = QStringLiteral("Distribuidora Sur SA");
        supplier.documentNumber = QStringLiteral("30-71234567-9");
        const Instant now = SystemClock::instance().now();
        std::vector<data::PurchaseOrder> orders(kOrders);
        db->write([&] {
            data::suppliers(*db).put(supplier);
            for (int i = 0; i < kOrders; ++i) {
                auto& o = orders[size_t(i)];
                // Orders are 23 minutes apart, starting 320 days ago. The last one, i = 19,999,
                // falls about 319.4 days after the first, so roughly half a day before now; due
                // dates then run from 290 days ago to about 29 days ahead.
                o.date = now.plusDays(-320).plusSeconds(int64_t(i) * 1380);
                o.dueDate = o.date.plusDays(30);
                o.invoiceNumber = QStringLiteral("0003-%1").arg(i, 8, 10, QLatin1Char('0'));
                o.paymentMethod = QStringLiteral("Cuenta Corriente");
                o.supplierId = supplier.id;
                o.supplierName = supplier.name;
                // Ranges from 1000 to 1699 and is set independently of the lines, whose subtotals
                // add up to 600.
                o.total = 1000 + i % 700;
                for (int k = 0; k < 3; ++k) {
                    data::PurchaseItem item;
                    item.productId = 1 + (i * 3 + k) % 5000;
                    item.productName = QStringLiteral("Producto %1").arg((i * 3 + k) % 5000);
                    item.quantity = 1 + k;
                    item.costPrice = 100;
                    item.subtotal = 100.0 * (1 + k);
                    o.items.push_back(item);
                }
            }
            data::purchaseOrders(*db).putAll(orders);
        });
    }
};

// Built on the first call. The benchmarks call it before their loop, so filling the store is never
// timed.
Shop& shop() {
    static Shop instance;
    return instance;
}

void BM_HistoryOrdersReadAndFilled(benchmark::State& state) {
    Shop& s = shop();
    QTreeView view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    // The view does not take ownership of a delegate, so the view is passed as parent to have it
    // deleted.
    view.setItemDelegate(new suppliers::ui::HistoryRowDelegate(&view));
    suppliers::ui::PurchaseOrderTreeModel model;
    view.setModel(&model);
    view.resize(620, 500);
    view.show();
    // Handles the events of the first show before the loop, so that opening the window is not
    // counted.
    QApplication::processEvents();
    suppliers::SuppliersRepository repo(*s.db);
    for (auto _ : state) {
        model.setOrders(repo.purchaseOrdersOf(s.supplier.id));
        // repaint draws at once, whereas update would only queue the drawing. processEvents then
        // runs whatever the new rows left queued, so each iteration ends with its work done.
        view.viewport()->repaint();
        QApplication::processEvents();
    }
    state.counters["orders"] = double(model.rowCount());
}
BENCHMARK(BM_HistoryOrdersReadAndFilled)->Unit(benchmark::kMillisecond);

void BM_DueInvoicesReadAndFilled(benchmark::State& state) {
    Shop& s = shop();
    QListView view;
    // Lets the view assume one size for all items instead of asking the delegate about each.
    view.setUniformItemSizes(true);
    view.setItemDelegate(new suppliers::ui::HistoryRowDelegate(&view));
    suppliers::ui::DueInvoiceModel model;
    view.setModel(&model);
    view.resize(520, 380);
    view.show();
    QApplication::processEvents();
    suppliers::SuppliersRepository repo(*s.db);
    for (auto _ : state) {
        // The clock is read on every pass because the model takes the current time along with the
        // orders.
        model.setOrders(repo.dueInvoices(), SystemClock::instance().now());
        view.viewport()->repaint();
        QApplication::processEvents();
    }
    state.counters["due"] = double(model.rowCount());
}
BENCHMARK(BM_DueInvoicesReadAndFilled)->Unit(benchmark::kMillisecond);

void BM_StatementPdf2000Rows(benchmark::State& state) {
    Shop& s = shop();
    suppliers::SuppliersRepository repo(*s.db);
    auto orders = repo.purchaseOrdersOf(s.supplier.id);
    // Cuts the 20,000 orders down to 2,000. With fewer in the shop, resize would instead pad the
    // list with blank orders.
    orders.resize(2000);
    // Prepared once outside the loop, so the time covers building the document and turning it into
    // PDF bytes. The date passed there is fixed, which keeps the output the same from day to day.
    const auto rows = suppliers::statementRows(orders, {});
    for (auto _ : state) {
        const QByteArray bytes = pdf::toPdf(suppliers::buildSupplierStatement(s.supplier, rows, QDate(2026, 3, 5)));
        bk::bench::keep(bytes.data());
    }
}
BENCHMARK(BM_StatementPdf2000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

// The views are widgets, so they need a QApplication; the two sync benchmarks do with a
// QCoreApplication.
BK_BENCHMARK_MAIN(QApplication)
