#pragma once

// The text road's sources of invoice text, tried in order: a plain
// transcription by Gemini (only with a key), the text layer of a PDF, and our
// OCR program (tesseract behind `win_ocr`, beside the application). A source
// that fails or finds nothing hands over to the next; the last one's answer
// is final.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "suppliers/reading/invoice_types.h"

namespace bk::suppliers::reading {

inline const QString kTranscriptionModel = QStringLiteral("gemini-1.5-flash");
#ifdef Q_OS_WIN
inline const QString kOcrProgramName = QStringLiteral("win_ocr.exe");
#else
inline const QString kOcrProgramName = QStringLiteral("win_ocr");
#endif
// The folder, under "data", where a packaged desktop build keeps its assets.
inline const QString kPackagedAssetsFolder = QStringLiteral("brenca-korvat");

QString transcriptionPrompt();

struct InvoiceOcrOptions {
    std::chrono::milliseconds aiTimeout = kAiCallTimeout;
    std::chrono::milliseconds ocrTimeout = kOcrTimeout;
    // Where the application's executable lives; empty: the running one's.
    QString applicationFolder;
};

class InvoiceOcrService {
public:
    explicit InvoiceOcrService(InvoiceOcrOptions options = {}) : options_(std::move(options)) {}

    // The final answer of the sources for the file; the key as stored (it may
    // be absent or blank). Never raises.
    QCoro::Task<InvoiceTextResult> readInvoiceText(QString filePath, std::optional<QString> apiKey);
    // Raises on network or decoding errors.
    QCoro::Task<InvoiceTextResult> transcribeInvoiceImage(QString filePath, QString apiKey, QString extension);
    // The PDF's text layer, page by page. Never raises.
    QCoro::Task<InvoiceTextResult> extractPdfText(QString filePath);
    // Never raises.
    QCoro::Task<InvoiceTextResult> runWindowsOcr(QString filePath);

    // Only the application's own folders: never the working folder, where
    // anyone could leave a program of that name.
    std::optional<QString> findOcrExecutable() const;
    static QString decodeProcessOutput(const QByteArray& bytes);

private:
    InvoiceOcrOptions options_;
};

// The text layer of a PDF as trimmed non-empty lines (blocking).
InvoiceTextResult pdfTextLines(const QString& filePath);

}  // namespace bk::suppliers::reading
