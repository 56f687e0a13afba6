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
    QSizeF code;   // the code's size; a classic code's width follows its length
};
LabelGeometry labelGeometry(LabelCode code);

// Why labels of this barcode cannot carry a code a scanner reads, or none.
// A classic code takes the widest modules (whole dots of a 203 dpi label
// printer, two at least) at which it fits the label with its quiet zones;
// what does not fit at two dots, and anything beyond plain ASCII, goes on
// the QR label instead.
std::optional<QString> labelCodeRefusal(const QString& barcode, LabelCode code);

// The printed width of the classic code of `barcode`, in points; none when
// it is refused.
std::optional<qreal> classicCodeWidth(const QString& barcode);

// How many labels the typed text asks for: 1 for text that is not a whole
// number or is below 1, at most kMaxLabels.
int labelQuantity(const QString& text);

// The labels laid out in lines, page after page; none when the code is
// refused (labelCodeRefusal says why).
std::optional<pdf::FlowDocument> buildProductLabels(const data::Product& product, int quantity, LabelCode code);

// "Etiquetas_" + the barcode.
QString labelJobName(const data::Product& product);

inline const QString kLabelWithoutCode =
    QStringLiteral("El producto no tiene código de barras: cargalo en el producto para imprimir sus etiquetas.");
inline const QString kLabelCodeNotAscii = QStringLiteral(
    "Este código tiene tildes, eñes o símbolos que los lectores no leen igual en el Código Clásico. "
    "Elegí Código QR Moderno.");
inline const QString kLabelCodeTooLong = QStringLiteral(
    "Este código es demasiado largo para que un lector lo lea como Código Clásico en la etiqueta. "
    "Elegí Código QR Moderno.");
inline const QString kLabelQrTooLong =
    QStringLiteral("Este código es demasiado largo para que un lector lo lea en la etiqueta QR.");

}  // namespace bk::inventory
