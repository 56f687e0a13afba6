// Typing in the search of the shift's receipts on the cash register screen:
// filter and search over a shift of 5,000 receipts, with the list resized and
// the visible cards painted again, per keystroke.
//   cmake --build build/rel --target shift_receipts_bench && build/rel/bench/shift_receipts_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include "cash/shift_receipts.h"
#include "cash/ui/shift_receipts_section.h"

using namespace bk;

namespace {

// Times how fast the receipts model takes a new search text or filter, first under a visible list
// that is fitted and painted again, then on its own. The data comes from shift, which picks
// refunds, fiscal receipts, clients and methods by remainders of the id, so each run sees the same
// mix. Sales are made newest first and six seconds apart: of 5,000, the first has id 5000 and is
// dated 30,000 seconds after 8:00, at 16:20. Both benchmarks load the model once, outside the
// loop, and then cycle through a fixed list of inputs.
std::vector<data::Sale> shift(int count) {
    static const char* methods[] = {"Efectivo", "Tarjeta Débito", "Tarjeta Crédito", "Transferencia", "Cheque"};
    static const char* names[] = {"Juan Pérez", "María Gómez", "Ferretería Sur S.R.L.", "", "Xavier López",
                                  "Distribuidora El Progreso"};
    std::vector<data::Sale> sales;
    const Instant start = Instant::fromLocal(2024, 5, 10, 8, 0);
    for (int i = count; i >= 1; --i) {
        data::Sale s;
        s.id = i;
        s.date = start.plusSeconds(i * 6);
        s.total = i % 23 == 0 ? -(100 + i % 900) : 100 + i % 900;
        s.isFiscal = i % 3 == 0;
        // The sign is tested before isFiscal, so sale 69, divisible by both 23 and 3, gets NC-X
        // and still carries a cae and a number.
        s.invoiceLetter = s.total < 0 ? QStringLiteral("NC-X") : s.isFiscal ? QStringLiteral("B") : QStringLiteral("X");
        if (s.isFiscal) {
            s.cae = QString::number(75000000000000LL + i);
            s.invoiceNumber = i;
            s.pointOfSale = 3;
        }
        // Names repeat every six sales: ids divisible by 6 are Juan Pérez, 833 of 5,000, and ids
        // that leave 3 have no client name.
        s.clientName = QString::fromUtf8(names[i % 6]);
        s.clientDocument = i % 4 == 0 ? QStringLiteral("20-%1-3").arg(10000000 + i) : QString();
        s.paymentMethod = QString::fromUtf8(methods[i % 5]);
        // One to four blank items; only their number differs between sales.
        s.items.resize(size_t(1 + i % 4));
        sales.push_back(std::move(s));
    }
    return sales;
}

void BM_ShiftReceiptsKeystroke(benchmark::State& state) {
    // Declared before the page so that it outlives the view, which keeps a pointer to it.
    cash::ShiftReceiptsModel model;
    model.setReceipts(std::make_shared<const cash::ShiftReceipts>(cash::shiftReceipts(shift(5000))));
    QScrollArea page;
    page.setWidgetResizable(true);
    auto* host = new QWidget;
    auto* column = new QVBoxLayout(host);
    auto* view = new cash::ui::ShiftReceiptsView;
    view->setModel(&model);
    // A view does not take ownership of its delegate, so the view is also passed as the parent
    // that deletes it.
    view->setItemDelegate(new cash::ui::ShiftReceiptDelegate([] { return true; }, view));
    column->addWidget(view);
    page.setWidget(host);
    page.resize(1100, 700);
    page.show();
    view->fitRows();
    // Lets the first layout and painting finish before the timing starts.
    QApplication::processEvents();

    // Types "juan" and deletes it again. Neighbouring entries differ, also from the last back to
    // the first, so each iteration really changes the search.
    const QString keys[] = {QStringLiteral("j"), QStringLiteral("ju"), QStringLiteral("jua"), QStringLiteral("juan"),
                            QStringLiteral("jua"), QStringLiteral("ju"), QStringLiteral("j"), QString()};
    size_t k = 0;
    for (auto _ : state) {
        model.setFilter(cash::kReceiptFilterAll, keys[k++ % 8]);
        // The view is fitted to the rows the filter left before the host shrinks or grows around
        // it. repaint() then paints at once, inside the timed iteration, where update() would only
        // queue it.
        view->fitRows();
        host->adjustSize();
        page.viewport()->repaint();
        bk::bench::keep(model.rowCount());
    }
}
BENCHMARK(BM_ShiftReceiptsKeystroke)->Unit(benchmark::kMillisecond);

void BM_ShiftReceiptsChip(benchmark::State& state) {
    cash::ShiftReceiptsModel model;
    model.setReceipts(std::make_shared<const cash::ShiftReceipts>(cash::shiftReceipts(shift(5000))));
    const QString chips[] = {cash::kReceiptFilterInternal, cash::kReceiptFilterFiscal, cash::kReceiptFilterRefund,
                             cash::kReceiptFilterAll};
    size_t k = 0;
    for (auto _ : state) {
        // The text stays the same, so only the filter changes between iterations.
        model.setFilter(chips[k++ % 4], QStringLiteral("x"));
        bk::bench::keep(model.rowCount());
    }
}
BENCHMARK(BM_ShiftReceiptsChip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
