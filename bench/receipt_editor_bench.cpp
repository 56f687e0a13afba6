// The receipt editor's preview rebuilt on every keystroke: a 20-line
// receipt with a 1 MB JPEG logo laid out and drawn at the preview's
// resolution, as an 80 mm roll and as an A4 page. Goal: under 50 ms once
// the first build has loaded the fonts and decoded the logo (the logo is
// read again only when its file changes). The first build is timed apart.
//
//   cmake --build build/rel --target receipt_editor_bench && build/rel/bench/receipt_editor_bench

#include <benchmark/benchmark.h>

#include "keep.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "documents/receipt_document_pdf.h"
#include "platform/pdf/resources.h"

using namespace bk;
using namespace bk::documents;

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// A photo-like JPEG of about 1 MB: noise compresses badly.
QString bigLogo() {
    static const QString path = [] {
        const QString file = folder().filePath(QStringLiteral("logo.jpg"));
        QImage picture(1100, 1100, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x + random.bounded(90)) & 255, (y + random.bounded(90)) & 255,
                                            random.bounded(256)));
        picture.save(file, "JPG", 92);
        return file;
    }();
    return path;
}

ReceiptDocument receipt(ExportFormat format) {
    ReceiptDocument d;
    d.number = QStringLiteral("1287");
    d.date = Instant::fromLocal(2025, 3, 14, 17, 42);
    d.title = QStringLiteral("FACTURA B Nº 0003-00000125");
    d.businessName = QStringLiteral("Almacén Don Pepe");
    d.businessTaxId = QStringLiteral("30-71234567-9");
    d.businessAddress = QStringLiteral("Av. Corrientes 1234, CABA");
    d.businessPhone = QStringLiteral("11 4567-8901");
    d.logoPath = bigLogo();
    d.clientName = QStringLiteral("Ferretería El Tornillo S.A.");
    d.clientDocument = QStringLiteral("30-70987654-3");
    for (int i = 0; i < 20; ++i)
        d.lines.push_back({QStringLiteral("Producto de almacén número %1 por unidad").arg(i + 1), double(i % 3 + 1),
                           1250.5, 0, 1250.5 * (i % 3 + 1)});
    d.netAmount = 41322.31;
    d.vatAmount = 8677.69;
    d.discountAmount = 500;
    d.total = 50000;
    d.paymentMethod = QStringLiteral("Efectivo");
    d.policyNotes = QStringLiteral("Cambios dentro de los 30 días con ticket.");
    d.footerText = QStringLiteral("¡Gracias por su compra!");
    d.format = format;
    return d;
}

QImage rebuild(const ReceiptDocument& d) {
    return pdf::toImage(receiptDocumentPage(d), previewDpiFor(d));
}

void keystrokes(benchmark::State& state, ExportFormat format) {
    ReceiptDocument d = receipt(format);
    bk::bench::keep(rebuild(d));  // fonts and logo, once
    int typed = 0;
    for (auto _ : state) {
        d.clientName = QStringLiteral("Ferretería El Tornillo S.A.").left(typed++ % 27 + 1);
        bk::bench::keep(rebuild(d));
    }
}

void BM_PreviewKeystrokeRoll80(benchmark::State& state) { keystrokes(state, ExportFormat::thermal80); }
void BM_PreviewKeystrokeA4(benchmark::State& state) { keystrokes(state, ExportFormat::a4Invoice); }
BENCHMARK(BM_PreviewKeystrokeRoll80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewKeystrokeA4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The first build of all: fonts registered, the 1 MB logo read and decoded.
    const ReceiptDocument roll = receipt(ExportFormat::thermal80);  // writes the logo file
    QElapsedTimer first;
    first.start();
    bk::bench::keep(rebuild(roll));
    std::printf("first build (80 mm, fonts and %lld KB logo): %lld ms\n",
                static_cast<long long>(QFileInfo(bigLogo()).size() / 1024), static_cast<long long>(first.elapsed()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
