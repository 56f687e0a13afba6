// The purchase page's product pane over a catalogue of 20,000 products: one
// keystroke refilters the list and the view takes the new rows.

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QListView>

#include "bench/bench_main.h"
#include "suppliers/ui/purchase_entry.h"

using namespace bk;

namespace {

// Times a search change in the purchase product model with a list view attached. The catalogue is
// generated and handed to the model before the loop, so the figure holds only the filtering, the
// row count and the events that follow. The search texts form a closed cycle, each one key away
// from the next.
constexpr int kProducts = 20000;

std::shared_ptr<const std::vector<data::Product>> catalogue() {
    auto list = std::make_shared<std::vector<data::Product>>();
    list->reserve(kProducts);
    const QStringList words = {QStringLiteral("Yerba"), QStringLiteral("Gaseosa"), QStringLiteral("Fideos"),
                               QStringLiteral("Azúcar"), QStringLiteral("Galletitas"), QStringLiteral("Queso")};
    for (int i = 0; i < kProducts; ++i) {
        data::Product p;
        p.id = i + 1;
        // The running number makes each name unique, and every sixth is a Galletitas, 3,333 in
        // all, which are the names holding "galle".
        p.name = words[i % words.size()] + QStringLiteral(" Marca %1 de %2 g").arg(i).arg(100 + i % 900);
        // Starting at 1000000 keeps the number at seven digits without padding.
        p.barcode = QStringLiteral("779%1").arg(1000000 + i);
        p.price = 1000 + i % 500;
        p.costPrice = 700 + i % 300;
        p.stock = i % 40;
        list->push_back(p);
    }
    return list;
}

// Typing "galle" one key at a time, then erasing it: ten keystrokes.
void BM_ProductPaneKeystroke(benchmark::State& state) {
    suppliers::ui::PurchaseProductModel model;
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    // The view doesn't take ownership of a delegate set on it, so the delegate gets the view as
    // parent to be deleted with it.
    view.setItemDelegate(new suppliers::ui::PurchaseProductDelegate(&view));
    view.resize(600, 700);
    model.setProducts(catalogue());
    const QString word = QStringLiteral("galle");
    std::vector<QString> steps;
    for (int i = 1; i <= word.size(); ++i) steps.push_back(word.left(i));
    // Goes on from four letters down to the empty text, after which the cycle starts again at "g".
    for (int i = word.size() - 1; i >= 0; --i) steps.push_back(word.left(i));
    size_t k = 0;
    for (auto _ : state) {
        model.setSearch(steps[k++ % steps.size()]);
        bk::bench::keep(model.rowCount());
        // Handles what the change left queued within the same iteration, so it is timed and
        // doesn't pile up.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ProductPaneKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BK_BENCHMARK_MAIN(QApplication)
