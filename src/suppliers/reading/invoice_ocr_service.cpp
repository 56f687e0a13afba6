/*
 * Turns an invoice file into lines of text. readInvoiceText drives the rest: it awaits one source
 * after another and stops at the first that succeeds with at least one line, so an empty success
 * counts as a miss. Expected problems travel as failure results with a Spanish message, while
 * exceptions from the Gemini step are caught and logged there. Poppler's blocking work runs on a
 * pool thread and the OCR program in a child process, so the awaiting thread stays free. The
 * options are the only state, read before a coroutine's first wait.
 */
#include "suppliers/reading/invoice_ocr_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRectF>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>
#include <poppler-qt6.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>

#include "platform/ai/gemini_client.h"
#include "platform/core/errors.h"
#include "platform/system/log_categories.h"
#include "suppliers/reading/gemini_vision_service.h"

namespace bk::suppliers::reading {

namespace {

// AppError carries its message as a QString; other exceptions give only the bytes of what(), read
// here as UTF-8.
QString errorOf(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromUtf8(e.what());
}

// What the program wrote to its error stream says more than a number, so the exit code is shown
// only when that text is blank.
InvoiceTextResult exitFailure(int exitCode, const QString& errors) {
    const QString message = trimBlanks(errors);
    if (!message.isEmpty()) return InvoiceTextResult::failure(message);
    return InvoiceTextResult::failure(
        QStringLiteral("Error al procesar la imagen con el OCR nativo (Código %1).").arg(exitCode));
}

InvoiceTextResult missingProgram() {
#ifdef Q_OS_WIN
    return InvoiceTextResult::failure(QStringLiteral("No se encontró el ejecutable OCR de Windows (win_ocr.exe)."));
#else
    return InvoiceTextResult::failure(QStringLiteral("No se encontró el ejecutable OCR (win_ocr)."));
#endif
}

InvoiceTextResult statusFailure(int status) {
    // The answer's body stays out of the message: it may echo what was sent.
    return InvoiceTextResult::failure(QStringLiteral("Error en Gemini Vision API (%1)").arg(status));
}

// Keeps the point and lowers the case, so "Scan.PDF" gives ".pdf" and compares equal in
// readInvoiceText; a name without a point gives an empty text. Only the file name is searched, so
// a point in a folder name does not count.
QString extensionOf(const QString& filePath) {
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

}  // namespace

QString transcriptionPrompt() {
    return QStringLiteral(
        "Lee esta factura o comprobante de compra comercial. Transcribe y extrae exactamente cada línea de texto "
        "visible en orden, incluyendo número de factura, fecha, proveedor, productos, cantidades, precios y total. "
        "Devuelve las líneas separadas por salto de línea sin comentarios adicionales.");
}

QCoro::Task<InvoiceTextResult> InvoiceOcrService::readInvoiceText(QString filePath, std::optional<QString> apiKey) {
    if (!QFileInfo(filePath).isFile())
        co_return InvoiceTextResult::failure(QStringLiteral("El archivo seleccionado no existe en el disco."));
    const QString extension = extensionOf(filePath);
    // A key of blanks only becomes empty here and skips Gemini just like an absent one.
    const QString key = apiKey.value_or(QString()).trimmed();
    // Nothing of this object is read after the first wait.
    InvoiceOcrService self(options_);
    if (!key.isEmpty()) {
        try {
            auto transcription = self.transcribeInvoiceImage(filePath, key, extension);
            // There are two ways to miss: a raised error is logged below, while a failure result,
            // such as a status other than 200, falls through without that log entry.
            InvoiceTextResult result = co_await transcription;
            if (result.success && !result.lines.isEmpty()) co_return result;
        } catch (const std::exception& e) {
            qCWarning(lcSuppliers).noquote() << "Gemini Vision transcription failed, the local OCR goes on:" << errorOf(e);
        }
    }
    // A PDF made only of scanned pages has no text layer, so extraction fails and the file goes on
    // to the OCR program.
    if (extension == QStringLiteral(".pdf")) {
        auto extraction = self.extractPdfText(filePath);
        InvoiceTextResult result = co_await extraction;
        if (result.success && !result.lines.isEmpty()) co_return result;
    }
    auto ocr = self.runWindowsOcr(filePath);
    InvoiceTextResult result = co_await ocr;
    co_return result;
}

QCoro::Task<InvoiceTextResult> InvoiceOcrService::transcribeInvoiceImage(QString filePath, QString apiKey,
                                                                         QString extension) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("no se pudo leer el archivo: ") + file.errorString());
    ai::ContentRequest request;
    request.model = kTranscriptionModel;
    request.prompt = transcriptionPrompt();
    // The same media types as the structured request, by the extension.
    request.file = ai::InlineFile{invoiceMediaType(extension), file.readAll()};
    file.close();
    net::RequestOptions options;
    options.timeout = options_.aiTimeout;
    options.deadline = options_.aiTimeout;
    auto call = ai::generateContent(apiKey, std::move(request), options);
    const ai::GeminiAnswer answer = co_await call;
    // The status is tested before the candidates so that an HTTP error is reported by its number
    // and not as an empty answer.
    if (answer.status != 200) co_return statusFailure(answer.status);
    if (!answer.hasCandidates)
        co_return InvoiceTextResult::failure(QStringLiteral("Gemini no generó respuesta para este documento."));
    // An answer without text becomes a success with no lines, which readInvoiceText treats as
    // nothing found.
    co_return InvoiceTextResult::ok(textLines(answer.text.value_or(QString())));
}

InvoiceTextResult pdfTextLines(const QString& filePath) {
    try {
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(filePath);
        if (!document)
            return InvoiceTextResult::failure(
                QStringLiteral("Error leyendo PDF: el archivo no es un PDF válido o está dañado."));
        // A locked document loads without error, but its pages cannot be read until a password is
        // given, so it is told apart here.
        if (document->isLocked())
            return InvoiceTextResult::failure(QStringLiteral("Error leyendo PDF: el PDF está protegido con contraseña."));
        QStringList lines;
        for (int i = 0; i < document->numPages(); ++i) {
            const std::unique_ptr<Poppler::Page> page = document->page(i);
            // The physical layout keeps a table row's cells on one line.
            if (page) lines += textLines(page->text(QRectF(), Poppler::Page::PhysicalLayout));
        }
        if (lines.isEmpty())
            return InvoiceTextResult::failure(QStringLiteral("El PDF no contiene texto plano editable embebido."));
        return InvoiceTextResult::ok(lines);
    } catch (const std::exception& e) {
        return InvoiceTextResult::failure(QStringLiteral("Error leyendo PDF: ") + errorOf(e));
    }
}

QCoro::Task<InvoiceTextResult> InvoiceOcrService::extractPdfText(QString filePath) {
    auto job = QtConcurrent::run([filePath] { return pdfTextLines(filePath); });
    InvoiceTextResult result = co_await job;
    co_return result;
}

std::optional<QString> InvoiceOcrService::findOcrExecutable() const {
    const QDir folder(options_.applicationFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                           : options_.applicationFolder);
    // Tried in order, the packaged build's folder first; the first path that is an existing file
    // wins.
    const QString candidates[] = {
        folder.filePath(QStringLiteral("data/") + kPackagedAssetsFolder + QStringLiteral("/assets/bin/") +
                        kOcrProgramName),
        folder.filePath(QStringLiteral("assets/bin/") + kOcrProgramName),
        folder.filePath(kOcrProgramName),
    };
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) return QDir::toNativeSeparators(candidate);
    return std::nullopt;
}

QString InvoiceOcrService::decodeProcessOutput(const QByteArray& bytes) {
    // Invalid UTF-8 turns into replacement characters instead of an error, so a damaged stream
    // still yields its readable lines.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

QCoro::Task<InvoiceTextResult> InvoiceOcrService::runWindowsOcr(QString filePath) {
    const std::optional<QString> program = findOcrExecutable();
    const std::chrono::milliseconds timeout = options_.ocrTimeout;
    if (!program) co_return missingProgram();
    try {
        QProcess process;
        // Passed as a list, without a shell, so blanks or quotes in the path need no escaping.
        const QStringList arguments{filePath};
        auto starting = qCoro(process).start(*program, arguments);
        const bool started = co_await starting;
        if (!started)
            co_return InvoiceTextResult::failure(QStringLiteral("Excepción durante la ejecución de OCR: ") +
                                                 process.errorString());
        // A program that reads its standard input sees the end at once instead of waiting until
        // the time-out.
        process.closeWriteChannel();
        const bool finished = co_await qCoro(process).waitForFinished(timeout);
        if (!finished) {
            process.kill();
            // Gives the killed process up to five seconds to end before `process` is destroyed,
            // since QProcess's destructor blocks while its program is still running.
            co_await qCoro(process).waitForFinished(std::chrono::milliseconds(5'000));
            co_return InvoiceTextResult::failure(
                QStringLiteral("Error al procesar la imagen con el OCR nativo (tiempo agotado)."));
        }
        const QString output = decodeProcessOutput(process.readAllStandardOutput());
        const QString errors = decodeProcessOutput(process.readAllStandardError());
        // exitCode() means something only after a normal exit, so a crash is given -1 and takes
        // the failure path below.
        const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        if (exitCode != 0) co_return exitFailure(exitCode, errors);
        QStringList lines = textLines(output);
        if (lines.isEmpty())
            co_return InvoiceTextResult::failure(QStringLiteral("No se detectó texto legible en el documento."));
        co_return InvoiceTextResult::ok(std::move(lines));
    } catch (const std::exception& e) {
        co_return InvoiceTextResult::failure(QStringLiteral("Excepción durante la ejecución de OCR: ") + errorOf(e));
    }
}

}  // namespace bk::suppliers::reading
