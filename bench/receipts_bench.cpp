// The receipts list over a month of 10,000 sales: the period's query with
// the search texts (worker thread), and the UI-thread work of a refresh
// (model, counts, layout and paint of the visible cards), a chip change and
// a search keystroke.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>

#include "bench/bench_main.h"
#include "data/database_service.h"
#include "data/records.h"
#include "documents/receipts/receipt_rows.h"
#include "documents/receipts/ui/receipts_screen.h"
#include "platform/core/ids.h"

using namespace bk;
using namespace bk::documents::receipts;

namespace {

const Instant kMonthStart = Instant::fromLocal(2026, 3, 1, 8, 0);

std::vector<data::Sale> monthOfSales(int n) {
    std::vector<data::Sale> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& s = out[size_t(i)];
        s.date = kMonthStart.plusSeconds(int64_t(i) * 230);  // about 26 days
        s.total = i % 12 == 0 ? -1500 : 1500 + i % 700;
        s.isFiscal = i % 3 == 0;
        s.invoiceLetter = s.total < 0 ? QStringLiteral("NC-X") : (s.isFiscal ? QStringLiteral("B") : QStringLiteral("X"));
        if (s.isFiscal) {
            s.pointOfSale = 3;
            s.invoiceNumber = 1000 + i;
            s.cae = QStringLiteral("7512345678%1").arg(i, 4, 10, QLatin1Char('0'));
        }
        s.clientName = QStringLiteral("Cliente Número %1 Pérez").arg(i % 900);
        s.clientDocument = QString::number(20000000 + i * 7);
        s.paymentMethod = QStringLiteral("Efectivo");
        s.syncId = newId();
        for (int k = 0; k < 3; ++k) {
            data::SaleItem item;
            item.productName = QStringLiteral("Producto %1").arg(i * 3 + k);
            item.quantity = 1;
            item.subtotal = 500;
            item.syncId = newId();
            s.items.push_back(item);
        }
    }
    return out;
}

// Off the UI thread: the query of the period and the rows' search texts.
void BM_PeriodQueryAndRows(benchmark::State& state) {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = data::openDatabase(dir.path());
    std::vector<data::Sale> sales = monthOfSales(10000);
    db->write([&] {
        for (auto& s : sales) data::sales(*db).put(s);
    });
    FakeClock clock(Instant::fromLocal(2026, 3, 28, 12, 0));
    const reports::ReportPeriod period = reports::ReportPeriod::quick(reports::AnalyticsPeriod::thisMonth);
    for (auto _ : state) {
        SharedReceipts rows = receiptEntries(reports::readPeriodSales(*db, period, std::nullopt, clock));
        bk::bench::keep(rows->size());
    }
}
BENCHMARK(BM_PeriodQueryAndRows)->Unit(benchmark::kMillisecond);

struct ListFixture {
    ReceiptListModel model;
    QListView view;
    SharedReceipts rows = receiptEntries(monthOfSales(10000));

    explicit ListFixture(QListView::LayoutMode mode = QListView::Batched) {
        view.setLayoutMode(mode);
        view.setBatchSize(200);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModel(&model);
        view.setItemDelegate(new ReceiptCardDelegate(&view));
        view.resize(1000, 700);
        view.show();
        model.setEntries(rows);
        QApplication::processEvents();
    }
    void paint() {
        view.viewport()->repaint();
        QApplication::processEvents();
    }
};

// A reload of the list: the new rows, their counts, layout and paint.
void BM_ListRefresh(benchmark::State& state) {
    ListFixture f;
    for (auto _ : state) {
        f.model.setEntries(f.rows);
        bk::bench::keep(f.model.counts().all);
        f.paint();
    }
}
BENCHMARK(BM_ListRefresh)->Unit(benchmark::kMillisecond);

// The same with the whole list laid out at once, as the batches add up to.
void BM_ListRefreshWholeLayout(benchmark::State& state) {
    ListFixture f(QListView::SinglePass);
    for (auto _ : state) {
        f.model.setEntries(f.rows);
        bk::bench::keep(f.model.counts().all);
        f.paint();
    }
}
BENCHMARK(BM_ListRefreshWholeLayout)->Unit(benchmark::kMillisecond);

void BM_ChipChange(benchmark::State& state) {
    ListFixture f;
    const QStringList filters = {kFilterAll, kFilterInvoices, kFilterCreditNotes, kFilterFiscal, kFilterInternal};
    int i = 0;
    for (auto _ : state) {
        f.model.setFilter(filters[i++ % filters.size()], {});
        f.paint();
    }
}
BENCHMARK(BM_ChipChange)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
    ListFixture f;
    const QStringList texts = {"p", "pé", "pér", "pérez", "2000", "75123", "nc-x", "cliente número 1"};
    int i = 0;
    for (auto _ : state) {
        f.model.setFilter(kFilterAll, texts[i++ % texts.size()]);
        f.paint();
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BK_BENCHMARK_MAIN(QApplication)
