/*
 * Sends an invoice file to Gemini together with a Spanish prompt and turns the JSON answer into a
 * ParsedInvoice. The service method builds the prompt and the request, awaits the answer and hands
 * its text to readStructuredInvoice, which reads the header fields and passes each item through
 * lineOfItem. There the amounts are parsed and reconciled, and the line is matched against a
 * product index built once per invoice. Parsing problems are thrown as AppError; the service
 * method catches them, logs them and returns no invoice.
 */
#include "suppliers/reading/gemini_vision_service.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>
#include <cmath>

#include "platform/ai/gemini_client.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/system/log_categories.h"
#include "suppliers/reading/product_match_index.h"

namespace bk::suppliers::reading {

namespace {

// The prompt has a fixed head and tail; structuredInvoicePrompt puts the supplier's name and rules
// between them.
const char* const kPromptHead =
    "Eres un auditor contable experto en comprobantes comerciales y facturación argentina (Facturas A, B, C, M, "
    "Tickets, Remitos).\n"
    "Analiza cuidadosamente esta imagen de factura comercial y extrae los datos de forma exacta.\n";

// The key names in the JSON sample are a contract with the reading code below: invoiceNumber,
// invoiceDate, total and items, and in an item name, quantity, costPrice, subtotal and code.
// Renaming one here without changing its reader would lose that value without an error.
const char* const kPromptTail = R"PROMPT(REGLAS FUNDAMENTALES Y OBLIGATORIAS:
1. TABLA DE ÍTEMS / PRODUCTOS:
   - Extrae ÚNICAMENTE los productos o artículos reales comprados.
   - NUNCA incluyas como producto: el nombre de la empresa emisora/proveedor (ej: "NELCORI S.R.L.", "MUNDO", "FANTUR"), el tipo de factura (ej: "FACTURA A", "ORIGINAL"), condiciones de pago (ej: "CONTADO", "CTA CTE"), datos del cliente ni resúmenes de impuestos o subtotales (ej: "SUBTOTAL", "IVA 21%", "TOTAL").
2. DESCRIPCIONES EN VARIOS RENGLONES:
   - Si la descripción de un producto abarca 2 renglones (ej: "10,00 KG ESTAB CREM X" y abajo "DE LECHE X 10 KG"), COMBÍNALAS en un único producto con su nombre completo: "ESTABILIZANTE CREMA DE LECHE X 10 KG". No crees dos ítems separados.
3. PRECIO UNITARIO Y MATEMÁTICA:
   - "quantity": Cantidad comprada (número real, ej: 10, 5, 4, 1, 0.5).
   - "costPrice": Precio Unitario Neto Real de costo del producto (ej: 746.00, 2142.47, 910.33).
     ¡CUIDADO! NO uses el código de IVA (ej: 3, 4, 5, 21), el número de renglón o el % de descuento como precio unitario.
   - "subtotal": Importe total de la fila. Se debe cumplir siempre: (quantity * costPrice = subtotal).
4. NÚMERO Y TOTAL DE FACTURA:
   - "invoiceNumber": Número en formato 0000-00000000 (o 003-00029154).
   - "total": Importe final a pagar de la factura.

Responde ÚNICAMENTE con un objeto JSON con este formato exacto:
{
  "invoiceNumber": "string",
  "invoiceType": "string",
  "invoiceDate": "YYYY-MM-DD",
  "supplierName": "string",
  "supplierTaxId": "string",
  "total": 0.0,
  "items": [
    {
      "code": "string",
      "name": "string",
      "quantity": 1.0,
      "unit": "UN/KG",
      "costPrice": 0.0,
      "subtotal": 0.0,
      "vatRate": 21.0
    }
  ]
}
)PROMPT";

// QJsonObject gives Undefined for a missing key and Null for an explicit null; both count as
// absent, so that a fallback key can be tried.
bool present(const QJsonValue& value) { return !value.isUndefined() && !value.isNull(); }

// A JSON value as text: none when missing or null.
std::optional<QString> jsonText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String: return value.toString();
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // Whole numbers are printed as integers, so a code sent as the number 29154 becomes
            // "29154". The limit stays just under 2^53, about 9.007e15, beyond which a double
            // cannot hold every integer exactly.
            if (const auto whole = checkedInt64(number); whole && std::abs(number) < 9.0e15)
                return QString::number(*whole);
            return shortestDecimal(number);
        }
        case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        default: return std::nullopt;
    }
}

// A "YYYY-MM-DD" date, or an ISO date and time.
std::optional<QDate> isoDate(const std::optional<QString>& text) {
    // Text that is not a date gives none, and the rest of the invoice is still read.
    if (!text) return std::nullopt;
    const QString trimmed = trimBlanks(*text);
    const QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (date.isValid()) return date;
    const QDateTime dateTime = QDateTime::fromString(trimmed, Qt::ISODate);
    if (dateTime.isValid()) return dateTime.date();
    return std::nullopt;
}

std::optional<double> readPlainDecimal(const QString& text) {
    // Digits with at most one point, such as "1500", "1.5", ".5" or "5.".
    if (text.isEmpty() || text == QStringLiteral(".") || text.count(QLatin1Char('.')) > 1) return std::nullopt;
    // parseAmount, the caller, has already dropped everything except digits and points, so no
    // sign, blank or exponent reaches the conversion.
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Gives none for an item that is not a usable product line: a name under two characters, a name
// starting with an ignored word, or no positive amount at all.
std::optional<InvoiceLine> lineOfItem(const QJsonObject& item, const ProductMatchIndex& index) {
    const QJsonValue nameValue = present(item.value(QStringLiteral("name"))) ? item.value(QStringLiteral("name"))
                                                                               : item.value(QStringLiteral("description"));
    const QString name = trimBlanks(jsonText(nameValue).value_or(QString()));
    if (name.size() < 2) return std::nullopt;
    // The ignored words are compared as lower-case prefixes, so "SUBTOTAL GRAVADO" is dropped
    // because of "subtotal".
    const QString lowerName = name.toLower();
    for (const QString& word : invoiceIgnoredWords())
        if (lowerName.startsWith(word)) return std::nullopt;

    double quantity = parseAmount(item.value(QStringLiteral("quantity"))).value_or(1);
    // A quantity of zero or less becomes 1, as a missing one does, so the divisions by quantity
    // below never divide by zero.
    if (!(quantity > 0)) quantity = 1;
    QJsonValue costValue;
    // The first key that is present wins, even if its value then fails to parse; in that case the
    // unit cost is 0.
    for (const char* key : {"costPrice", "unitPrice", "price"}) {
        const QJsonValue value = item.value(QLatin1String(key));
        if (present(value)) {
            costValue = value;
            break;
        }
    }
    double unitCost = parseAmount(costValue).value_or(0);
    const QJsonValue subtotalValue = present(item.value(QStringLiteral("subtotal"))) ? item.value(QStringLiteral("subtotal"))
                                                                                       : item.value(QStringLiteral("total"));
    // Without a readable subtotal the product of quantity and unit cost takes its place, which
    // agrees with itself and leaves the unit cost alone.
    double subtotal = parseAmount(subtotalValue).value_or(quantity * unitCost);

    // The line amount is the more reliable figure: a unit cost that does not
    // agree with it within 5 % is recomputed from it.
    if (subtotal > 0 && unitCost > 0) {
        // With quantity 10, unit cost 21 and subtotal 7460, the product 210 is about 97 % off, so
        // the unit cost becomes 7460 / 10 = 746.
        if (std::abs(quantity * unitCost - subtotal) / subtotal > 0.05) unitCost = subtotal / quantity;
    } else if (subtotal > 0) {
        unitCost = subtotal / quantity;
    } else if (unitCost > 0) {
        // Reached when the answer gave a subtotal of zero or less next to a positive unit cost.
        subtotal = quantity * unitCost;
    }
    if (!(subtotal > 0 || unitCost > 0)) return std::nullopt;

    InvoiceLine line;
    line.description = name;
    line.name = name;
    line.quantity = quantity;
    line.unitCost = unitCost;
    line.subtotal = subtotal;
    // The code goes through jsonText because the answer may carry it as a number instead of a
    // string.
    matchInvoiceItem(line, index, jsonText(item.value(QStringLiteral("code"))));
    return line;
}

}  // namespace

// Entries must be in lower case, since lineOfItem compares them with a lower-cased name. The list
// is built on the first call and shared afterwards.
const QStringList& invoiceIgnoredWords() {
    static const QStringList words = {
        QStringLiteral("factura"),          QStringLiteral("remito"),
        QStringLiteral("original"),         QStringLiteral("duplicado"),
        QStringLiteral("triplicado"),       QStringLiteral("nelcori"),
        QStringLiteral("subtotal"),         QStringLiteral("total neto"),
        QStringLiteral("total factura"),    QStringLiteral("total comprobante"),
        QStringLiteral("iva resp"),         QStringLiteral("responsable inscripto"),
        QStringLiteral("percepcion"),       QStringLiteral("percep"),
        QStringLiteral("condicion de venta"), QStringLiteral("condiciones de venta"),
        QStringLiteral("cond. venta"),      QStringLiteral("domicilio"),
        QStringLiteral("cuit"),             QStringLiteral("iibb"),
        QStringLiteral("ingresos brutos"),  QStringLiteral("fecha comprobante"),
        QStringLiteral("punto de venta"),   QStringLiteral("transporte"),
        QStringLiteral("comprobante"),      QStringLiteral("pagina"),
        QStringLiteral("hoja"),
    };
    return words;
}

// The type is chosen from the extension alone, in any letter case. A path without a dot or with
// another extension is sent as JPEG.
QString invoiceMediaType(const QString& filePath) {
    const qsizetype dot = filePath.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : filePath.mid(dot + 1).toLower();
    if (extension == QStringLiteral("pdf")) return QStringLiteral("application/pdf");
    if (extension == QStringLiteral("webp")) return QStringLiteral("image/webp");
    if (extension == QStringLiteral("png")) return QStringLiteral("image/png");
    return QStringLiteral("image/jpeg");
}

QString structuredInvoicePrompt(const data::Supplier& supplier) {
    QString prompt = QString::fromUtf8(kPromptHead);
    prompt += QStringLiteral("\nATENCIÓN: EL PROVEEDOR DE ESTA FACTURA ES: ") + supplier.name + QLatin1Char('\n');
    // Rules that are missing or blank add no section, so the model is not told to apply an empty
    // set of rules.
    if (supplier.aiParsingContext && !supplier.aiParsingContext->trimmed().isEmpty())
        prompt += QStringLiteral("REGLAS ESPECÍFICAS CONFIGURADAS PARA ESTE PROVEEDOR:\n\"") + *supplier.aiParsingContext +
                  QStringLiteral("\"\nDEBES APLICAR ESTAS REGLAS OBLIGATORIAMENTE.\n");
    prompt += QStringLiteral("\n\n") + QString::fromUtf8(kPromptTail);
    return prompt;
}

// Reads an amount given as a JSON number or as text with currency signs or blanks. For "-$ 12,50"
// the comma becomes a point, the kept part is "12.50" and the result is -12.5. Text without
// digits, or with more than one point, gives none.
std::optional<double> parseAmount(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    QString text = value.toString();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    QString kept;
    bool negative = false;
    bool seenDigit = false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // A minus sign counts only before the first digit; a later one is dropped like any other
        // character.
        if (c == QLatin1Char('-') && !seenDigit) negative = true;
        if (digit) seenDigit = true;
        if (digit || c == QLatin1Char('.')) kept += c;
    }
    const std::optional<double> amount = readPlainDecimal(kept);
    if (!amount) return std::nullopt;
    return negative ? -*amount : *amount;
}

// Builds an index for a single line. To match many lines against the same products, build one
// index and call the other overload, as readStructuredInvoice does.
void matchInvoiceItem(InvoiceLine& line, const std::vector<data::Product>& products, const std::optional<QString>& code) {
    const ProductMatchIndex index(products);
    matchInvoiceItem(line, index, code);
}

// Tries the barcode first, then the exact name, then containment of one name in the other, and
// stops at the first that finds a product. A matched line takes the product's price; an unmatched
// one gets its price from the unit cost times 1.3, so a cost of 100 gives 130.
void matchInvoiceItem(InvoiceLine& line, const ProductMatchIndex& index, const std::optional<QString>& code) {
    // Clears an earlier match, so a line that is matched again and finds nothing does not keep its
    // old product.
    line.matchedProduct.reset();
    if (index.empty()) {
        line.suggestedSalePrice = line.unitCost * 1.3;
        return;
    }
    int match = -1;
    // The code is trimmed and lower-cased before the lookup; a blank code goes straight to the
    // name.
    if (code && !trimBlanks(*code).isEmpty()) match = index.firstWithBarcode(trimBlanks(*code).toLower());
    const QString lowerName = trimBlanks(line.name.toLower());
    if (match < 0) match = index.firstWithTrimmedName(lowerName);
    if (match < 0) {
        const TextSignature signature = textSignature(lowerName);
        for (int i = 0; i < int(index.keys().size()); ++i) {
            const ProductKeys& keys = index.keys()[size_t(i)];
            if (!keys.containable) continue;
            // Containment counts in both directions: the product's name may hold the line's name
            // or the reverse. The length and signature tests come first, so the substring search
            // runs only for pairs that pass both.
            if ((keys.lowerTrimmedName.size() >= lowerName.size() && mayContain(keys.trimmedNameSignature, signature) &&
                 keys.lowerTrimmedName.contains(lowerName)) ||
                (lowerName.size() >= keys.lowerTrimmedName.size() && mayContain(signature, keys.trimmedNameSignature) &&
                 lowerName.contains(keys.lowerTrimmedName))) {
                // The first product in index order wins, not the longest or closest name, so the
                // order of the products decides between several candidates.
                match = i;
                break;
            }
        }
    }
    if (match < 0) {
        // Without a positive unit cost there is nothing to derive a price from, and it is set to
        // 0.
        line.suggestedSalePrice = line.unitCost > 0 ? line.unitCost * 1.3 : 0;
        return;
    }
    // Keys and products share their positions, so an index found among the keys also selects the
    // product.
    const data::Product& product = index.products()[size_t(match)];
    line.matchedProduct = product;
    line.suggestedSalePrice = product.price;
}

ParsedInvoice readStructuredInvoice(const QString& text, const std::vector<data::Product>& products) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("la respuesta no es JSON válido (") + error.errorString() + QStringLiteral(")."));
    if (!document.isObject()) throw AppError(QStringLiteral("la respuesta no es un objeto JSON."));
    const QJsonObject object = document.object();
    const QJsonValue items = object.value(QStringLiteral("items"));
    // Missing or null items are accepted and give an invoice without lines; any other value that
    // is not a list is an error.
    if (present(items) && !items.isArray()) throw AppError(QStringLiteral("\"items\" no es una lista."));

    ParsedInvoice invoice;
    invoice.invoiceNumber = jsonText(object.value(QStringLiteral("invoiceNumber")));
    invoice.date = isoDate(jsonText(object.value(QStringLiteral("invoiceDate"))));
    invoice.total = parseAmount(object.value(QStringLiteral("total")));
    // A total beyond what an amount can be is no total.
    if (invoice.total && !amountInRange(*invoice.total)) invoice.total.reset();
    // One index serves all lines, so the products are prepared once and not again for each item.
    const ProductMatchIndex index(products);
    for (const QJsonValue& item : items.toArray()) {
        // An entry that is not an object is skipped and the remaining items are still read.
        if (!item.isObject()) continue;
        if (auto line = lineOfItem(item.toObject(), index)) invoice.lines.push_back(std::move(*line));
    }
    return invoice;
}

// The arguments are taken by value because the coroutine outlives the call that starts it;
// references could dangle after the first suspension.
QCoro::Task<std::optional<ParsedInvoice>> GeminiVisionService::extractStructuredInvoice(QString apiKey,
                                                                                        data::Supplier supplier,
                                                                                        ProductList products,
                                                                                        QString filePath) {
    try {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("no se pudo leer el archivo: ") + file.errorString());
        ai::ContentRequest request;
        request.model = kStructuredInvoiceModel;
        request.prompt = structuredInvoicePrompt(supplier);
        // The whole file is read into memory and sent inside the request itself.
        request.file = ai::InlineFile{invoiceMediaType(filePath), file.readAll()};
        file.close();
        // Asks the model for bare JSON, which readStructuredInvoice parses as it comes, and for a
        // low temperature, so that answers vary less.
        request.generationConfig = QJsonObject{{QStringLiteral("response_mime_type"), QStringLiteral("application/json")},
                                               {QStringLiteral("temperature"), 0.1}};
        net::RequestOptions options;
        // The same duration sets both limits of the request.
        options.timeout = timeout_;
        options.deadline = timeout_;
        auto call = ai::generateContent(apiKey, std::move(request), options);
        const ai::GeminiAnswer answer = co_await call;
        if (answer.status != 200) {
            // The answer's body stays out of the log: it may echo what was sent.
            qCWarning(lcSuppliers).noquote() << "Gemini Vision answered" << answer.status;
            co_return std::nullopt;
        }
        // An answer without candidates or without text ends as no invoice and writes no warning
        // here.
        if (!answer.hasCandidates) co_return std::nullopt;
        const QString text = answer.text.value_or(QString());
        if (text.isEmpty()) co_return std::nullopt;
        static const std::vector<data::Product> noProducts;
        // A null product list is read as an empty one, so the lines stay unmatched and are priced
        // from their cost. The call is inside the try block, so malformed JSON ends in the handler
        // below.
        co_return readStructuredInvoice(text, products ? *products : noProducts);
    } catch (const AppError& e) {
        // Failures do not reach the caller as exceptions: an unreadable file or a malformed answer
        // is logged, and the result is none.
        qCWarning(lcSuppliers).noquote() << "Gemini Vision invoice reading:" << e.message();
    } catch (const std::exception& e) {
        qCWarning(lcSuppliers).noquote() << "Gemini Vision invoice reading:" << QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

}  // namespace bk::suppliers::reading
