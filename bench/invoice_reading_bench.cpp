// Local invoice text parser.
//
// parseInvoiceText of 300 OCR lines (letterhead, tax data, headers, item rows,
// descriptions over two lines, totals) against 20,000 products. Goal: under
// 1 s. parseItemLine of a line of 100 (and 300) numbers: must stay small.
//
//   cmake --build build/rel --target invoice_reading_bench && build/rel/bench/invoice_reading_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QRandomGenerator>
#include <QStringList>

#include "data/product.h"
#include "suppliers/reading/invoice_text_parser.h"

using namespace bk;
using namespace bk::suppliers::reading;

namespace {

// Shared by the product catalogue and the invoice rows, so the item descriptions are made of the
// same words as the product names they are matched against.
const QStringList kWords = {"ACEITE",   "GIRASOL", "YERBA",   "MATE",    "SUAVE",     "ARROZ",    "LARGO",
                            "FINO",     "HARINA",  "LEUDANTE", "FIDEOS", "TALLARIN",  "GALLETITAS", "DULCES",
                            "SURTIDAS", "AZUCAR",  "BLANCA",  "LECHE",   "ENTERA",    "QUESO",    "RALLADO",
                            "TOMATE",   "PURE",    "ATUN",    "LOMITOS", "JABON",     "POLVO",    "LAVANDINA",
                            "DETERGENTE", "LIMON", "GASEOSA", "COLA",    "AGUA",      "MINERAL",  "CAFE",
                            "MOLIDO",   "CACAO",   "MERMELADA", "DURAZNO", "FRUTILLA"};
const QStringList kSizes = {"500G", "1KG", "900ML", "1.5L", "2L", "250G", "X12", "X6"};

// Two to four words and a size, such as "YERBA MATE SUAVE 1KG"; a word may come twice. It advances
// the caller's generator, so an added or dropped draw changes every name after it.
QString productName(QRandomGenerator& random) {
    QStringList parts;
    const int count = 2 + int(random.bounded(3));
    for (int i = 0; i < count; ++i) parts << kWords[int(random.bounded(kWords.size()))];
    parts << kSizes[int(random.bounded(kSizes.size()))];
    return parts.join(' ');
}

// The fixed seed gives the same products on each run, which keeps timings comparable. The index at
// the end of the name keeps names apart when the words repeat, and barcodes run from 7791000000000
// to 7791000019999.
std::vector<data::Product> catalogue() {
    QRandomGenerator random(41);
    std::vector<data::Product> products;
    products.reserve(20'000);
    for (int i = 0; i < 20'000; ++i) {
        data::Product product;
        product.name = productName(random) + QStringLiteral(" %1").arg(i);
        product.barcode = QStringLiteral("779%1").arg(1'000'000'000 + i);
        product.price = 1000 + i % 500;
        product.costPrice = 700 + i % 300;
        products.push_back(std::move(product));
    }
    return products;
}

// Works in whole cents so that rounding happens once. Expects zero or more, since the remainder of
// a negative amount would bring its own minus sign.
QString amount(double value) {
    // Argentine style: 1.250,00
    const qint64 cents = qRound64(value * 100);
    QString whole = QString::number(cents / 100);
    // Goes from the right, so a dot put in doesn't shift the places still to come: 1234567 becomes
    // 1234.567, then 1.234.567.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, '.');
    return whole + ',' + QString::number(cents % 100).rightJustified(2, '0');
}

// Gives exactly 300 lines from a fixed seed, which differs from the catalogue's so that the names
// aren't drawn in the same sequence.
QStringList ocrLines() {
    QRandomGenerator random(7);
    QStringList lines = {"DISTRIBUIDORA EL SOL S.A.", "C.U.I.T. 30-12345678-9", "Ingresos Brutos: 901-123456-7",
                         "Av. Corrientes 1234 Capital Federal", "Tel: 4567-8901", "FACTURA A Nº 0003-00029154",
                         "Fecha 15/03/2024", "Cód. Cant. Detalle P.Unit Total"};
    // A turn adds one or two lines, so the loop ends at 290 or 291; the three totals and the
    // filler below make up the 300.
    while (lines.size() < 290) {
        const int quantity = 1 + int(random.bounded(20));
        const double price = 100 + random.bounded(5000);
        const QString name = productName(random);
        if (random.bounded(6) == 0) {
            // The description on its own line, the figures on the next.
            lines << name << QStringLiteral("%1 %2 %3").arg(quantity).arg(amount(price), amount(quantity * price));
        } else if (random.bounded(10) == 0) {
            // Reached by a tenth of the turns that didn't split their row, about one in twelve
            // overall. It carries figures but no product.
            lines << QStringLiteral("Percepción IIBB 3,00 %1").arg(amount(price));
        } else {
            // Once %1 holds the quantity, the three texts fill %2 to %4 in a single pass.
            lines << QStringLiteral("%1 %2 %3 %4").arg(quantity).arg(name, amount(price), amount(quantity * price));
        }
    }
    // Fixed text that agrees with itself (21% of 1.234.567,00 is 259.259,07) but isn't summed from
    // the rows above.
    lines << "SUBTOTAL 1.234.567,00" << "IVA 21% 259.259,07" << "TOTAL $ 1.493.826,07";
    while (lines.size() < 300) lines << "Documento no válido como factura";
    return lines;
}

void BM_ParseInvoiceText(benchmark::State& state) {
    const std::vector<data::Product> products = catalogue();
    const QStringList lines = ocrLines();
    size_t read = 0;
    for (auto _ : state) {
        const ParsedInvoice invoice = InvoiceTextParser::parseInvoiceText(products, lines);
        read = invoice.lines.size();
        bk::bench::keep(invoice);
    }
    // The input never changes, so the last turn's count stands for the run; a drop here means a
    // faster time came from reading fewer rows.
    state.counters["lines_read"] = double(read);
}
BENCHMARK(BM_ParseInvoiceText)->Unit(benchmark::kMillisecond);

// The same lines against an empty product list: the gap to BM_ParseInvoiceText is what the
// products cost.
void BM_ParseInvoiceTextWithoutProducts(benchmark::State& state) {
    const QStringList lines = ocrLines();
    for (auto _ : state) bk::bench::keep(InvoiceTextParser::parseInvoiceText({}, lines));
}
BENCHMARK(BM_ParseInvoiceTextWithoutProducts)->Unit(benchmark::kMillisecond);

// Builds "CAJA 1000 1007 1014 ...". Comparing 100 with 300 numbers shows the growth: about three
// times the time is linear, about nine times quadratic.
void BM_ParseItemLineOfManyNumbers(benchmark::State& state) {
    QStringList tokens{"CAJA"};
    for (int i = 0; i < state.range(0); ++i) tokens << QString::number(1000 + i * 7);
    const QString line = tokens.join(' ');
    for (auto _ : state) bk::bench::keep(InvoiceTextParser::parseItemLine(line));
}
BENCHMARK(BM_ParseItemLineOfManyNumbers)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
