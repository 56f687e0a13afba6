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

// A long sale shrinks to this size on the A4 page before lines are left out.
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
    // One page only: keep as many lines as fit, so that the totals and the
    // CAE stay on the page, and say how many were left out.
    size_t low = 0, high = sale.items.size();
    while (low + 1 < high) {
        const size_t middle = (low + high) / 2;
        document.content = documents::buildA4InvoicePage(data, middle);
        if (pdf::fitsPage(document))
            low = middle;
        else
            high = middle;
    }
    document.content = documents::buildA4InvoicePage(data, low);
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
