#include <QByteArray>
#include <charconv>
#include <cmath>

#include "sales/sale_amounts.h"
#include "data/tax_id.h"
#include "invoicing/arca_types.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"

namespace bk::invoicing {

std::optional<int> invoiceTypeForLetter(const QString& letter) {
    const QString l = letter.trimmed().toUpper();
    if (l == QLatin1String("A")) return 1;
    if (l == QLatin1String("B")) return 6;
    if (l == QLatin1String("C")) return 11;
    if (l == QLatin1String("M")) return 51;
    return std::nullopt;
}

int creditNoteTypeFor(int invoiceType) {
    switch (invoiceType) {
        case 1:
            return 3;
        case 6:
            return 8;
        case 51:
            return 53;
        default:
            return 13;
    }
}

QString voucherTypeName(int voucherType) {
    switch (voucherType) {
        case 1:
            return QStringLiteral("Factura A");
        case 6:
            return QStringLiteral("Factura B");
        case 11:
            return QStringLiteral("Factura C");
        case 51:
            return QStringLiteral("Factura M");
        case 3:
            return QStringLiteral("Nota de Crédito A");
        case 8:
            return QStringLiteral("Nota de Crédito B");
        case 13:
            return QStringLiteral("Nota de Crédito C");
        case 53:
            return QStringLiteral("Nota de Crédito M");
        default:
            return QStringLiteral("tipo %1").arg(voucherType);
    }
}

BuyerDocument buyerDocument(const QString& document) {
    // The agency's DocNro is a number: whatever separates the groups goes.
    const QString digits = data::asciiDigitsOf(document);
    if (digits.size() == 11) return {80, digits};
    if (digits.size() == 7 || digits.size() == 8) return {96, digits};
    // A final consumer (99) goes with 0: ARCA refuses any other number.
    return {99, QStringLiteral("0")};
}

std::optional<QString> buyerDocumentRefusal(const QString& document, const QString& clientName) {
    const QString converted = data::withAsciiDigits(document);
    const QString digits = data::asciiDigitsOf(converted);
    const QString name = clientName.trimmed();
    const QString field = digits.size() == 11 ? QStringLiteral("CUIT") : QStringLiteral("documento");
    const QString subject = name.isEmpty() ? QStringLiteral("El %1 ingresado").arg(field)
                                           : QStringLiteral("El %1 del cliente %2").arg(field, name);
    if (converted != document)
        return subject + QStringLiteral(" no es válido: escribilo solo con los dígitos del 0 al 9");
    if (digits.size() == 11 && !data::hasValidCheckDigit(digits))
        return subject + QStringLiteral(" no es válido: revisá el dígito verificador");
    return std::nullopt;
}

int vatRateId(double rate) {
    if (rate >= 26.5) return 6;  // 27 %
    if (rate >= 20.5) return 5;  // 21 %
    if (rate >= 10) return 4;    // 10.5 %
    if (rate >= 3.75) return 8;  // 5 %
    if (rate > 0) return 9;      // 2.5 %
    return 3;                    // 0 %
}

bool hasVatDetail(int voucherType) {
    switch (voucherType) {
        case 1:
        case 2:
        case 3:  // A
        case 6:
        case 7:
        case 8:  // B
        case 51:
        case 52:
        case 53:  // M: discriminated VAT like A
            return true;
        default:
            return false;
    }
}

int receiverVatConditionId(const std::optional<QString>& condition, int voucherType) {
    const QString c = condition.value_or(QString()).trimmed().toLower();
    if (c.contains(QLatin1String("inscripto"))) return 1;
    if (c.contains(QLatin1String("exento"))) return 4;
    if (c.contains(QLatin1String("consumidor final"))) return 5;
    if (c.contains(QLatin1String("monotribut"))) return 6;
    // Unknown: letters A and M are only issued to registered taxpayers.
    switch (voucherType) {
        case 1:
        case 2:
        case 3:
        case 51:
        case 52:
        case 53:
            return 1;
        default:
            return 5;
    }
}

VoucherAmounts voucherAmounts(int voucherType, Money total, const sales::RateTable* rates) {
    VoucherAmounts out;
    out.total = total;
    if (!hasVatDetail(voucherType)) {
        out.net = total;
        return out;
    }
    // What each rate's lines cost together (exempt: rate 0). The agency
    // checks each AlicIva's VAT against its base times the rate, so base and
    // VAT come from that rate's total, never from sums of rounded lines.
    struct Rate {
        double rate;
        Money total;
    };
    // Highest rate first: an invoice and its credit note list their rates,
    // and place a leftover cent, alike whatever order their lines had.
    std::vector<Rate> parts;
    Money sum;
    if (rates) {
        for (auto it = rates->rbegin(); it != rates->rend(); ++it) {
            const auto& [rate, amounts] = *it;
            if (rate < 0 || (amounts.base.isZero() && amounts.vat.isZero())) continue;
            parts.push_back({rate, rate > 0 ? amounts.base + amounts.vat : amounts.base});
            sum += parts.back().total;
        }
    }

    if (parts.empty() || (sum.isZero() && !total.isZero())) {
        // No usable breakdown: the whole total at 21 %.
        const sales::RateParts whole = sales::splitAtRate(21, total);
        out.net = whole.base;
        out.vat = whole.vat;
        out.alicIva.push_back({5, out.net, out.vat});
        out.hasVatBlock = true;
        return out;
    }

    if (sum != total) {
        // The breakdown must add up to the total to the cent: spread the
        // difference (a global discount) over the rates in proportion, and
        // the last cents onto the largest.
        Money scaled;
        for (Rate& r : parts) {
            r.total = r.total.scaled(total.cents(), sum.cents());
            scaled += r.total;
        }
        size_t largest = 0;
        for (size_t i = 1; i < parts.size(); ++i)
            if (parts[i].total.abs() > parts[largest].total.abs()) largest = i;
        parts[largest].total += total - scaled;
    }

    for (const Rate& r : parts) {
        if (r.rate == 0) {
            out.exempt += r.total;
            continue;
        }
        const sales::RateParts split = sales::splitAtRate(r.rate, r.total);
        out.net += split.base;
        out.vat += split.vat;
        out.alicIva.push_back({vatRateId(r.rate), split.base, split.vat});
    }
    // An all-exempt voucher has no VAT line, and ARCA refuses an empty Iva.
    out.hasVatBlock = !out.alicIva.empty();
    return out;
}

namespace {

QByteArray jsonNumber(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    QByteArray text(buf, static_cast<int>(res.ptr - buf));
    if (std::isfinite(value) && !text.contains('.') && !text.contains('e')) text += ".0";
    return text;
}

int64_t integerOrZero(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

}  // namespace

QByteArray fiscalQrJson(const FiscalQrData& d) {
    QByteArray json;
    json += "{\"ver\":1";
    json += ",\"fecha\":\"" + d.date.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + '"';
    json += ",\"cuit\":" + QByteArray::number(integerOrZero(d.cuit));
    json += ",\"ptoVta\":" + QByteArray::number(d.pointOfSale);
    json += ",\"tipoCmp\":" + QByteArray::number(d.voucherType);
    json += ",\"nroCmp\":" + QByteArray::number(d.voucherNumber);
    json += ",\"importe\":" + jsonNumber(d.total);
    json += ",\"moneda\":\"PES\",\"ctz\":1";
    json += ",\"tipoDocRec\":" + QByteArray::number(d.documentType);
    json += ",\"nroDocRec\":" + QByteArray::number(integerOrZero(d.documentNumber));
    json += ",\"tipoCodAut\":\"E\"";
    json += ",\"codAut\":" + QByteArray::number(integerOrZero(d.cae));
    json += '}';
    return json;
}

QString fiscalQrUrl(const QString& base, const FiscalQrData& data) {
    QString root = base;
    while (root.endsWith(QLatin1Char('/'))) root.chop(1);
    return root + QStringLiteral("/fe/qr/?p=") + QString::fromLatin1(fiscalQrJson(data).toBase64());
}

}  // namespace bk::invoicing
