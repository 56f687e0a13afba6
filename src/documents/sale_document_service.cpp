#include "documents/sale_document_service.h"

#include <QFuture>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>

#include "documents/sale_document_pages.h"
#include "platform/core/errors.h"
#include "platform/pdf/print_service.h"
#include "platform/pdf/resources.h"

namespace bk::documents {

namespace {

// A long sale shrinks to this size on one A4 page before it takes several.
constexpr qreal kA4MinZoom = 0.65;

// Awaits one call of a print-service operation; its error text becomes an AppError.
template <class Start>
QCoro::Task<void> awaitService(Start start) {
    auto promise = std::make_shared<QPromise<void>>();
    auto error = std::make_shared<QString>();
    QFuture<void> finished = promise->future();
    promise->start();
    start([promise, error](const QString& text) {
        *error = text;
        promise->finish();
    });
    co_await finished;
    if (!error->isEmpty()) throw AppError(*error);
}

// The items of a sale too long for one A4 page, spread over as many pages
// at full size as they need: each page takes as many as fit, so that none
// but the last is left half empty; the last takes the totals and the CAE
// beside what is left, or on a page of their own when they do not fit there.
std::vector<A4PageSlice> a4PageSlices(const pdf::Document& format, const SaleDocumentData& data) {
    const size_t n = data.sale.items.size();
    pdf::Document probe = format;
    probe.minZoom = 1;
    // The page line's numbers do not change its height: any count above one
    // measures the same.
    auto fits = [&](size_t first, size_t end, bool isFirst, bool isLast) {
        const int number = isFirst ? 1 : 2;
        probe.content = documents::buildA4InvoicePage(data, A4PageSlice{first, end, number, isLast ? number : 3});
        return pdf::fitsPage(probe);
    };
    std::vector<A4PageSlice> slices;
    size_t first = 0;
    while (true) {
        const bool isFirst = slices.empty();
        if (fits(first, n, isFirst, true)) {
            slices.push_back({first, n});
            break;
        }
        // The most items this page holds without the totals: at least one,
        // so that a page always moves on.
        size_t low = first + 1, high = n;
        if (fits(first, high, isFirst, false)) {
            low = high;
        } else {
            while (low + 1 < high) {
                const size_t middle = (low + high) / 2;
                if (fits(first, middle, isFirst, false))
                    low = middle;
                else
                    high = middle;
            }
        }
        slices.push_back({first, low});
        first = low;
        if (first == n) {
            // Every item is placed, the totals did not fit beside the last ones.
            slices.push_back({n, n});
            break;
        }
    }
    const int count = int(slices.size());
    for (int i = 0; i < count; ++i) {
        slices[size_t(i)].number = i + 1;
        slices[size_t(i)].count = count;
    }
    return slices;
}

}  // namespace

pdf::Document SaleDocumentService::buildSaleDocumentPdf(bool gift, bool roll, const data::BusinessProfile& profile,
                                                        const data::Sale& sale) {
    const QImage logo = hasText(profile.logoPath) ? pdf::cachedImage(*profile.logoPath) : QImage();
    const SaleDocumentData data = makeSaleDocumentData(gift, profile, sale, logo);
    pdf::Document document;
    if (roll) {
        document.page = {pdf::mm(kRollWidthMm), std::nullopt, pdf::Insets::all(pdf::mm(kRollMarginMm))};
        document.content = buildRollTicketPage(data);
        return document;
    }
    document.page = {pdf::kA4Width, pdf::kA4Height, pdf::Insets::all(kA4Margin)};
    document.minZoom = kA4MinZoom;
    document.content = buildA4InvoicePage(data);
    if (pdf::fitsPage(document)) return document;
    const std::vector<A4PageSlice> slices = a4PageSlices(document, data);
    document.content = documents::buildA4InvoicePage(data, slices.front());
    for (size_t i = 1; i < slices.size(); ++i)
        document.morePages.push_back(documents::buildA4InvoicePage(data, slices[i]));
    return document;
}

pdf::Document SaleDocumentService::buildVoucherTicketPdf(const data::BusinessProfile& profile,
                                                         const data::Voucher& voucher) {
    pdf::Document document;
    document.page = {pdf::mm(kVoucherWidthMm), std::nullopt, pdf::Insets::all(kVoucherMargin)};
    document.content = buildVoucherTicketPage(profile, voucher);
    document.fontFamily = pdf::builtinFontFamily();
    return document;
}

QCoro::Task<void> SaleDocumentService::shareSaleDocumentPdf(data::BusinessProfile profile, data::Sale sale,
                                                            bool gift) {
    const pdf::Document document = buildSaleDocumentPdf(gift, true, profile, sale);
    const QString name = shareFileName(sale);
    co_await sharePdf(nullptr, pdf::toPdf(document, name), name);
}

QCoro::Task<void> SaleDocumentService::printVoucherTicket(data::BusinessProfile profile, data::Voucher voucher,
                                                          QWidget* parent) {
    co_await printDocument(parent, voucherJobName(voucher), buildVoucherTicketPdf(profile, voucher));
}

QString printJobName(bool gift, const data::Sale& sale) {
    const QString id = QString::number(sale.id);
    if (gift) return QStringLiteral("Ticket_Cambio_") + id + QStringLiteral(".pdf");
    if (isCreditNote(sale)) return QStringLiteral("Nota_de_Credito_") + id + QStringLiteral(".pdf");
    return QStringLiteral("Comprobante_") + id + QStringLiteral(".pdf");
}

QString shareFileName(const data::Sale& sale) { return printJobName(false, sale); }

QString voucherJobName(const data::Voucher& voucher) {
    return QStringLiteral("Voucher_") + voucher.code + QStringLiteral(".pdf");
}

QCoro::Task<void> printDocument(QWidget* parent, QString jobName, pdf::Document document) {
    co_await awaitService([&](pdf::PrintService::Done done) {
        pdf::PrintService::instance().print(parent, jobName, document, std::move(done));
    });
}

QCoro::Task<void> sharePdf(QWidget* parent, QByteArray pdf, QString fileName) {
    co_await awaitService([&](pdf::PrintService::Done done) {
        pdf::PrintService::instance().share(parent, pdf, fileName, std::move(done));
    });
}

}  // namespace bk::documents
