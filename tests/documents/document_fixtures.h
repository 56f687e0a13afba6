#pragma once

// Sales, profiles and a recording print service for the document tests, and
// reading produced PDFs back as text.

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <memory>
#include <poppler-qt6.h>
#include <vector>

#include "data/business_profile.h"
#include "data/sale.h"
#include "platform/pdf/print_service.h"
#include "support/recording_prints.h"

namespace bk::test {


struct PdfPage {
    int pages = 0;
    QSizeF size;   // points
    QString text;  // whitespace collapsed to single blanks
};

inline PdfPage readPdf(const QByteArray& bytes) {
    PdfPage result;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document) return result;
    result.pages = document->numPages();
    if (result.pages == 0) return result;
    std::unique_ptr<Poppler::Page> page = document->page(0);
    result.size = page->pageSizeF();
    result.text = page->text(QRectF()).simplified();
    return result;
}

// Where a word sits on the first page (points from the top left); an empty
// rectangle when it is not there.
inline QRectF wordBox(const QByteArray& bytes, const QString& word) {
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document || document->numPages() == 0) return {};
    for (const auto& box : document->page(0)->textList())
        if (box->text() == word) return box->boundingBox();
    return {};
}

inline data::BusinessProfile shopProfile() {
    data::BusinessProfile p;
    p.businessName = QStringLiteral("Almacén Don Pepe");
    p.legalName = QStringLiteral("José Pérez SRL");
    p.taxId = QStringLiteral("30-71234567-9");
    p.vatCondition = QStringLiteral("Responsable Inscripto");
    p.grossIncomeNumber = QStringLiteral("901-123456-7");
    p.address = QStringLiteral("Av. Corrientes 1234");
    p.phone = QStringLiteral("11 4567-8901");
    p.receiptFooter = QStringLiteral("Gracias por elegirnos");
    return p;
}

inline data::SaleItem line(const QString& name, double quantity, double unitPrice, std::optional<double> rate = 21) {
    data::SaleItem item;
    item.productName = name;
    item.quantity = quantity;
    item.unitPrice = unitPrice;
    item.subtotal = quantity * unitPrice;
    item.vatRate = rate;
    return item;
}

// An internal receipt of 1210 (no stored net or VAT).
inline data::Sale internalSale() {
    data::Sale s;
    s.id = 57;
    s.date = Instant::fromLocal(2025, 3, 5, 9, 7);
    s.paymentMethod = QStringLiteral("Efectivo");
    s.invoiceLetter = QStringLiteral("X");
    s.items = {line(QStringLiteral("Yerba Mate 1kg"), 2, 500), line(QStringLiteral("Azúcar 1kg"), 1, 210)};
    s.total = 1210;
    return s;
}

// Factura A 0003-00000125 with CAE, due date and fiscal QR link.
inline data::Sale fiscalSale() {
    data::Sale s = internalSale();
    s.id = 88;
    s.isFiscal = true;
    s.invoiceLetter = QStringLiteral("A");
    s.invoiceType = 1;
    s.pointOfSale = 3;
    s.invoiceNumber = 125;
    s.cae = QStringLiteral("75112345678901");
    s.caeVoidDate = Instant::fromLocal(2025, 3, 15);
    s.qrDataUrl = QStringLiteral("https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjEsImZlY2hhIjoiMjAyNS0wMy0wNSJ9");
    s.clientName = QStringLiteral("Ferretería El Tornillo SA");
    s.clientDocument = QStringLiteral("30-70987654-3");
    s.clientVatCondition = QStringLiteral("Responsable Inscripto");
    s.paymentMethod = QStringLiteral("Tarjeta Débito");
    s.netAmount = 1000;
    s.vatAmount = 210;
    return s;
}

// The dialog named `name` once it is shown, or null.
inline QDialog* shownDialog(const char* name) {
    QDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String(name) && w->isVisible())
                    return (found = qobject_cast<QDialog*>(w)) != nullptr;
            return false;
        },
        2000);
    return found;
}

}  // namespace bk::test
