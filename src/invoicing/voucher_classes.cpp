/*
 * Decides which voucher letter a shop may issue to a buyer, from both VAT conditions and the
 * buyer's document, and words the refusal of any other letter. validVoucherLetters holds the rule;
 * voucherLetterRefusal asks it first and only then looks for the text that explains the refusal.
 * Nothing is kept between calls.
 */
#include "invoicing/voucher_classes.h"

#include "invoicing/arca_types.h"

namespace bk::invoicing {

namespace {

enum class Buyer { registered, monotributo, other };

// Matches by substring, ignoring case; missing or unrecognised text counts as other.
Buyer buyerKind(const std::optional<QString>& condition) {
    const QString c = condition.value_or(QString()).trimmed().toLower();
    if (c.contains(QLatin1String("inscripto"))) return Buyer::registered;
    if (c.contains(QLatin1String("monotribut"))) return Buyer::monotributo;
    return Buyer::other;
}

// Type 80 needs exactly 11 digits; the check digit is not tested here. Callers have a parameter
// that hides the buyerDocument function, so they reach it through this helper.
bool hasCuit(const QString& document) { return buyerDocument(document).type == 80; }

QString shownCondition(const std::optional<QString>& condition, const QString& fallback) {
    const QString c = condition.value_or(QString()).trimmed();
    return c.isEmpty() || c == QLatin1String("CF") ? fallback : c;
}

}  // namespace

// Unlike buyerKind, needs the exact text once trimmed, case included; a missing condition gives
// false, which leaves only C.
bool shopDiscriminatesVat(const std::optional<QString>& shopCondition) {
    return shopCondition.value_or(QString()).trimmed() == kResponsableInscripto;
}

QString issuedVoucherLettersText(const std::optional<QString>& shopCondition, const QString& lastJoin) {
    if (!shopDiscriminatesVat(shopCondition)) return QStringLiteral("C");
    return QStringLiteral("A, B ") + lastJoin + QStringLiteral(" M");
}

// An empty list means no letter fits yet: a registered buyer without a CUIT. A monotributista
// without one still gets B.
QStringList validVoucherLetters(const std::optional<QString>& shopCondition,
                                const std::optional<QString>& buyerCondition, const QString& buyerDocument) {
    if (!shopDiscriminatesVat(shopCondition)) return {QStringLiteral("C")};
    const Buyer buyer = buyerKind(buyerCondition);
    if (buyer != Buyer::other && hasCuit(buyerDocument)) return {QStringLiteral("A")};
    if (buyer == Buyer::registered) return {};
    return {QStringLiteral("B")};
}

std::optional<QString> voucherLetterRefusal(const std::optional<QString>& shopCondition,
                                            const std::optional<QString>& buyerCondition,
                                            const QString& buyerDocument, const QString& letter) {
    const QString l = letter.trimmed().toUpper();
    if (validVoucherLetters(shopCondition, buyerCondition, buyerDocument).contains(l)) return std::nullopt;
    // Goes before the letter checks, whose texts assume a Responsable Inscripto shop.
    if (!shopDiscriminatesVat(shopCondition))
        return QStringLiteral("Tu negocio está registrado como %1 en IVA: solo puede emitir Factura C.")
            .arg(shownCondition(shopCondition, kMonotributo));
    if (l == QLatin1String("C"))
        return QStringLiteral("Un Responsable Inscripto no emite Factura C: corresponde Factura A o B según el cliente.");
    if (l == QLatin1String("M"))
        return QStringLiteral("La Factura M solo la emiten los Responsables Inscriptos que ARCA designa: corresponde "
                              "Factura A o B según el cliente.");
    const Buyer buyer = buyerKind(buyerCondition);
    if (l == QLatin1String("A")) {
        if (buyer == Buyer::other)
            return QStringLiteral("La Factura A es para clientes Responsables Inscriptos o Monotributistas: a un "
                                  "cliente %1 le corresponde Factura B.")
                .arg(shownCondition(buyerCondition, QStringLiteral("Consumidor Final")));
        // The buyer's condition allows A, so only the missing CUIT can have refused it.
        return kInvoiceACuitText;
    }
    // B with a CUIT is refused to registered and monotributo buyers; without one, only to
    // registered buyers, so the last text names that condition outright.
    if (hasCuit(buyerDocument))
        return QStringLiteral("A un cliente %1 con CUIT le corresponde Factura A, no Factura B.")
            .arg(shownCondition(buyerCondition, kResponsableInscripto));
    return QStringLiteral("A un cliente Responsable Inscripto le corresponde Factura A: cargá su CUIT de 11 dígitos.");
}

// The prefix is case-sensitive and the rest is not checked: "Factura b" gives "B", "Factura " an
// empty string, "Nota de Crédito A" nothing.
std::optional<QString> letterOfReceiptType(const QString& receiptType) {
    static const QString prefix = QStringLiteral("Factura ");
    if (!receiptType.startsWith(prefix)) return std::nullopt;
    return receiptType.mid(prefix.size()).trimmed().toUpper();
}

}  // namespace bk::invoicing
