// Sale documents produced as PDF bytes in memory: the roll ticket with 10,
// 100 and 500 lines and the A4 invoice with 30 lines (layout, fonts and
// serialisation included). Goal: under 100 ms for a 100-line ticket.
//
//   cmake --build build/release --target documents_bench && build/release/bench/documents_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QGuiApplication>

#include "documents/sale_document_service.h"

using namespace bk;
using documents::SaleDocumentService;

namespace {

// Constant business data, so that differences between runs come from the sale's lines and the page
// format alone.
data::BusinessProfile profile() {
    data::BusinessProfile p;
    p.businessName = QStringLiteral("Almacén Don Pepe");
    p.legalName = QStringLiteral("José Pérez S.R.L.");
    p.taxId = QStringLiteral("30-71234567-9");
    p.vatCondition = QStringLiteral("Responsable Inscripto");
    p.address = QStringLiteral("Av. Corrientes 1234, CABA");
    p.phone = QStringLiteral("11 4567-8901");
    p.receiptFooter = QStringLiteral("¡Gracias por su compra!");
    return p;
}

// Builds the same sale for the same line count, with the fields of a fiscal invoice filled in.
// Only the items and the total depend on the argument; the QR text stays fixed.
data::Sale sale(int lines) {
    data::Sale s;
    s.id = 1287;
    s.date = Instant::fromLocal(2025, 3, 14, 17, 42);
    s.paymentMethod = QStringLiteral("Tarjeta Débito");
    s.clientName = QStringLiteral("Ferretería El Tornillo S.A.");
    s.clientDocument = QStringLiteral("30-70987654-3");
    s.isFiscal = true;
    s.invoiceLetter = QStringLiteral("A");
    s.pointOfSale = 3;
    s.invoiceNumber = 125;
    s.cae = QStringLiteral("75112345678901");
    s.caeVoidDate = Instant::fromLocal(2025, 3, 24);
    s.qrDataUrl = QStringLiteral(
        "https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjEsImZlY2hhIjoiMjAyNS0wMy0xNCIsImN1aXQiOjMwNzEyMzQ1Njc5LCJwdG9W"
        "dGEiOjMsInRpcG9DbXAiOjEsIm5yb0NtcCI6MTI1LCJpbXBvcnRlIjoxMjEwLCJtb25lZGEiOiJQRVMiLCJjdHoiOjF9");
    double total = 0;
    for (int i = 0; i < lines; ++i) {
        data::SaleItem item;
        item.productName = QStringLiteral("Producto de almacén número %1").arg(i + 1);
        // Quantities run 1, 2, 3 and prices rise by one per line: the first three subtotals are
        // 100, 202 and 306, together 608.
        item.quantity = 1 + i % 3;
        item.unitPrice = 100 + i;
        // Quantity and unit price are dereferenced, so both must be set before this line.
        item.subtotal = *item.quantity * *item.unitPrice;
        // Every fourth line has the lower rate, so a document mixes two VAT rates: of 30 lines, 8
        // have 10.5 and 22 have 21.
        item.vatRate = i % 4 == 0 ? 10.5 : 21;
        total += *item.subtotal;
        s.items.push_back(item);
    }
    s.total = total;
    return s;
}

// Shared body of both benchmarks. The profile and the sale are built before the loop, so only the
// making of the document and its conversion to bytes are timed.
void run(benchmark::State& state, bool roll) {
    const data::BusinessProfile p = profile();
    const data::Sale s = sale(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = pdf::toPdf(SaleDocumentService::buildSaleDocumentPdf(false, roll, p, s));
        bytes = static_cast<size_t>(pdf.size());
        // Hands the result to the benchmark's keep helper, so that the work counts as used.
        bk::bench::keep(pdf.constData());
    }
    // The input does not change between iterations, so the size from the last one stands for the
    // run.
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

void BM_RollTicketPdf(benchmark::State& state) { run(state, true); }
void BM_A4InvoicePdf(benchmark::State& state) { run(state, false); }

// Each Arg is a run of its own and reaches run() as state.range(0), the number of lines; the three
// sizes show how the time grows with the ticket.
BENCHMARK(BM_RollTicketPdf)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_A4InvoicePdf)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Chosen before the application object exists, as Qt loads the platform plugin in its
    // constructor.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts need the GUI application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
