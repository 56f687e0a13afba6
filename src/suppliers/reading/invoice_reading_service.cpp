/*
 * Chooses between the two roads and turns a raised error into a message in the InvoiceReading. The
 * structured answer is taken only when it holds lines; otherwise readInvoiceText supplies text and
 * InvoiceTextParser makes the invoice from it, so with a key Gemini may be asked twice about one
 * file.
 */
#include "suppliers/reading/invoice_reading_service.h"

#include <QFileInfo>

#include "platform/core/errors.h"
#include "suppliers/reading/invoice_text_parser.h"

namespace bk::suppliers::reading {

QCoro::Task<InvoiceReading> InvoiceReadingService::readInvoice(QString filePath, data::Supplier supplier,
                                                               ProductList products, std::optional<QString> apiKey) {
    // A null list becomes an empty one, so `*products` at the parser call below is valid and the
    // lines simply stay unlinked.
    if (!products) products = std::make_shared<const std::vector<data::Product>>();
    // Nothing of the service is read after the first wait.
    const InvoiceOcrOptions options = options_;
    QString failure;
    try {
        const QString key = apiKey.value_or(QString()).trimmed();
        // A missing file skips the AI call; readInvoiceText then gives the message that it does
        // not exist.
        if (!key.isEmpty() && QFileInfo(filePath).isFile()) {
            GeminiVisionService vision(options.aiTimeout);
            auto extraction = vision.extractStructuredInvoice(key, supplier, products, filePath);
            std::optional<ParsedInvoice> invoice = co_await extraction;
            // Without lines the AI's number, date and total go too: the text
            // road supplies all four.
            if (invoice && !invoice->lines.empty()) co_return InvoiceReading{std::move(invoice), std::nullopt};
        }
        InvoiceOcrService sources(options);
        auto reading = sources.readInvoiceText(filePath, apiKey);
        const InvoiceTextResult text = co_await reading;
        if (!text.success)
            co_return InvoiceReading{std::nullopt,
                                     text.errorMessage.value_or(QStringLiteral("No se detectó texto legible en el documento."))};
        // Text with no recognisable item still counts as read: the invoice comes back without
        // lines and without an error.
        co_return InvoiceReading{InvoiceTextParser::parseInvoiceText(*products, text.lines), std::nullopt};
    } catch (const AppError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    co_return InvoiceReading{std::nullopt, QStringLiteral("Error al procesar el archivo: ") + failure};
}

}  // namespace bk::suppliers::reading
