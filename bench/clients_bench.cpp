// UI-thread work of the clients module's hot paths: a search keystroke over
// 20,000 clients, and a keystroke or chip change over a profile with 5,000
// sales (the filter runs over the precomputed lower-cased texts).

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QListView>

#include "bench/bench_main.h"
#include "clients/ui/client_profile.h"
#include "clients/ui/clients_screen.h"

using namespace bk;

namespace {

// Ids start at 1 and document numbers rise by 7 from 20000000, so the last of 20,000 clients has
// 20139993.
std::vector<data::Client> manyClients(int n) {
    std::vector<data::Client> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        out[size_t(i)].id = i + 1;
        out[size_t(i)].name = QStringLiteral("Cliente Número %1 Pérez").arg(i);
        out[size_t(i)].documentNumber = QString::number(20000000 + i * 7);
    }
    return out;
}

// Every tenth sale is negative and every odd one fiscal, so no negative sale is fiscal. Product
// numbers do not repeat: sale 2 holds products 6, 7 and 8.
std::vector<data::Sale> manySales(int n) {
    std::vector<data::Sale> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& s = out[size_t(i)];
        s.id = i + 1;
        s.total = i % 10 == 0 ? -150 : 1500;
        s.invoiceNumber = i;
        s.isFiscal = i % 2;
        s.paymentMethod = QStringLiteral("Efectivo");
        for (int k = 0; k < 3; ++k) {
            data::SaleItem item;
            item.productName = QStringLiteral("Producto %1").arg(i * 3 + k);
            s.items.push_back(item);
        }
    }
    return out;
}

// The model's filter and the list's layout and paint of the visible cards.
void BM_ClientSearchKeystroke(benchmark::State& state) {
    clients::ui::ClientListModel model;
    model.setClients(manyClients(20000));
    QListView view;
    // Lets the view measure one card for all 20,000 rows instead of asking the delegate for each.
    view.setUniformItemSizes(true);
    view.setModel(&model);
    // setItemDelegate() does not take ownership; the view as parent deletes the delegate.
    view.setItemDelegate(new clients::ui::ClientCardDelegate(&view));
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    // Broad and narrow searches alternate: "número 19" fits 1,111 of the names (19, 190 to 199,
    // 1900 to 1999 and 19000 to 19999).
    const QStringList texts = {"p", "pe", "pér", "pére", "pérez", "2000", "número 19"};
    int i = 0;
    for (auto _ : state) {
        model.setSearch(texts[i++ % texts.size()]);
        // repaint() paints at once, where update() would only queue the paint, so its cost falls
        // within this iteration.
        view.viewport()->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ClientSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_ProfileSaleFilter(benchmark::State& state) {
    clients::ui::SaleListModel model;
    model.setSales(manySales(5000));
    QListView view;
    // Lays the rows out in batches with event processing between them, so the 5,000 cards do not
    // hold up the first display.
    view.setLayoutMode(QListView::Batched);
    view.setModel(&model);
    view.setItemDelegate(new clients::ui::SaleCardDelegate(&view));
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    const QStringList keys = {"Todos", "Facturas", "Notas de Crédito", "Fiscales", "Comprobantes X"};
    const QStringList texts = {"", "1", "12", "producto 7", "efectivo"};
    int i = 0;
    for (auto _ : state) {
        // Both lists have five entries and share the index, so five fixed pairs are timed, not 25:
        // "Facturas" goes with "1", for example.
        model.setFilter(keys[i % keys.size()], texts[i % texts.size()]);
        bk::bench::keep(model.count(keys[i % keys.size()]));
        view.viewport()->repaint();
        QApplication::processEvents();
        ++i;
    }
}
BENCHMARK(BM_ProfileSaleFilter)->Unit(benchmark::kMillisecond);

}  // namespace

// The list views are widgets, so QGuiApplication would not be enough here.
BK_BENCHMARK_MAIN(QApplication)
