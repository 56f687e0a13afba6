#pragma once

// Which fiscal voucher class a shop may issue to a buyer. A shop that is not
// a Responsable Inscripto (Monotributo, Exento) issues class C only and
// charges no VAT. A Responsable Inscripto issues A to a buyer with a CUIT
// who is Responsable Inscripto or Monotributo, and B to every other buyer;
// never B to a Responsable Inscripto, never A without a CUIT. The payment
// dialog, the later invoicing and imported orders all ask here, and the
// sales service refuses anything else before the agency is called.

#include <QString>
#include <QStringList>
#include <optional>

namespace bk::invoicing {

inline const QString kResponsableInscripto = QStringLiteral("Responsable Inscripto");
inline const QString kMonotributo = QStringLiteral("Monotributo");
inline const QString kInvoiceACuitText =
    QStringLiteral("Para emitir Factura A es obligatorio ingresar un CUIT fiscal válido de 11 dígitos.");

// The shop discriminates VAT (issues A and B): only a Responsable Inscripto.
bool shopDiscriminatesVat(const std::optional<QString>& shopCondition);
// The voucher classes the shop issues at all, as one phrase in the order the
// texts name them, the last joined by `lastJoin`: "A, B o M" for a
// Responsable Inscripto, "C" for every other shop.
QString issuedVoucherLettersText(const std::optional<QString>& shopCondition, const QString& lastJoin);

// The letters valid for this shop and buyer, in the order they are offered:
// {"C"}, {"A"}, {"B"}, or none (a Responsable Inscripto buyer without a CUIT).
// `buyerDocument` as stored or typed; only its digits count.
QStringList validVoucherLetters(const std::optional<QString>& shopCondition,
                                const std::optional<QString>& buyerCondition, const QString& buyerDocument);

// Why `letter` may not be issued to this buyer, in the words the cashier
// reads; none when it may.
std::optional<QString> voucherLetterRefusal(const std::optional<QString>& shopCondition,
                                            const std::optional<QString>& buyerCondition,
                                            const QString& buyerDocument, const QString& letter);

// "Factura A" gives "A"; none for a receipt type that is not a fiscal invoice.
std::optional<QString> letterOfReceiptType(const QString& receiptType);

}  // namespace bk::invoicing
