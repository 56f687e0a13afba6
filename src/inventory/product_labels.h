#pragma once

// Shelf and package labels for one product: its name and a code of its
// barcode, as many as asked, laid out on A4 pages.

#include <QSizeF>
#include <QString>
#include <optional>

#include "data/product.h"
#include "platform/pdf/flow.h"

namespace bk::inventory {

// "1D": Code 128; "QR": a QR code.
enum class LabelCode { classic, qr };

inline constexpr int kMaxLabels = 1000;

struct LabelGeometry {
    QSizeF label;  // points
    QSizeF code;
};
LabelGeometry labelGeometry(LabelCode code);

// How many labels the typed text asks for: 1 for text that is not a whole
// number or is below 1, at most kMaxLabels.
int labelQuantity(const QString& text);

// The labels laid out in lines, page after page; none when the classic code
// cannot carry the barcode (empty, or characters outside Code 128).
std::optional<pdf::FlowDocument> buildProductLabels(const data::Product& product, int quantity, LabelCode code);

// "Etiquetas_" + the barcode.
QString labelJobName(const data::Product& product);

inline const QString kLabelCodeRefused =
    QStringLiteral("Este código no se puede imprimir como Código Clásico. Elegí Código QR Moderno.");

}  // namespace bk::inventory
