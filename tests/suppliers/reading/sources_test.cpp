/*
 * Checks where an invoice's text comes from: the OCR program, the text layer of a PDF and the
 * Gemini transcription, each on its own, and the order in which readInvoiceText tries them. Shell
 * scripts play the OCR program and a local server plays Gemini, so each answer and failure can be
 * chosen. A script or an answer must be in place before the call that uses it.
 */
#include <gtest/gtest.h>

#include "fake_vision_server.h"
#include "reading_fixtures.h"
#include "suppliers/reading/invoice_ocr_service.h"
#include "support/await.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::suppliers::reading;
using namespace std::chrono_literals;

namespace {

// The application folder is a temporary one, so each test chooses which OCR
// program the reading finds.
class InvoiceTextSources : public test::TempDirTest {
protected:
    // Only a path: the folder comes into being when a test writes a script into it, so until then
    // no OCR program is found.
    QString appFolder() const { return file(QStringLiteral("app")); }
    // Each call builds a new service, and the shorter AI limit keeps a silent server from holding
    // up a test.
    InvoiceOcrService service(std::chrono::milliseconds ocrTimeout = kOcrTimeout) const {
        InvoiceOcrOptions options;
        options.applicationFolder = appFolder();
        options.ocrTimeout = ocrTimeout;
        options.aiTimeout = 2s;
        return InvoiceOcrService(options);
    }
    // Overwrites the script of the case before, so a loop can change the program's behaviour at
    // each turn.
    void ocrProgram(const QByteArray& body) { test::writeOcrScript(appFolder(), "assets/bin/win_ocr", body); }
    // The content is no real picture: the scripts never open the file, and the fake server only
    // records it. Later calls return the same path.
    QString picture() const {
        const QString path = file(QStringLiteral("factura.png"));
        if (!QFile::exists(path)) test::writeBytes(path, "png");
        return path;
    }
};

}  // namespace

TEST_F(InvoiceTextSources, WhatTheOcrProgramAnswers) {
    struct Case {
        const char* label;
        QByteArray script;
        QStringList lines;
        std::optional<QString> error;
    };
    // CR LF, a lone CR and a lone LF each end a line; lines are trimmed and blank ones dropped.
    // The printf escapes are octal bytes: \303\261 is a valid ñ, while \351 and \372 are
    // incomplete sequences and each becomes U+FFFD. On a failing exit, the trimmed text of
    // standard error is the message; only when there is none does the exit code appear.
    const Case cases[] = {
        {"Windows line ends and blank lines", R"(printf 'uno\r\n\r\n  dos  \r\ntres\rcuatro\n\n')",
         {"uno", "dos", "tres", "cuatro"}, std::nullopt},
        {"malformed UTF-8", R"(printf 'caf\351 \303\261and\372\n')", {QString("caf") + QChar(0xFFFD) + " ñand" + QChar(0xFFFD)},
         std::nullopt},
        {"the file is the one argument", R"(printf '%s|%s\n' "$#" "$1")", {}, std::nullopt},
        {"exit 3 and nothing on standard error", "exit 3", {},
         "Error al procesar la imagen con el OCR nativo (Código 3)."},
        {"its own reason", R"(printf '  La imagen está vacía. \n' >&2; exit 5)", {}, "La imagen está vacía."},
        {"no text", R"(printf '  \n\n\t\n')", {}, "No se detectó texto legible en el documento."},
    };
    for (const Case& c : cases) {
        ocrProgram(c.script);
        const InvoiceTextResult result = test::await(service().runWindowsOcr(picture()));
        QStringList expected = c.lines;
        // The temporary path is known only at run time, so this expectation is filled in here. The
        // leading 1 is the script's argument count.
        if (QByteArray(c.label) == "the file is the one argument") expected = {"1|" + picture()};
        EXPECT_EQ(result.success, !c.error) << c.label;
        EXPECT_EQ(result.lines, expected) << c.label;
        EXPECT_EQ(result.errorMessage, c.error) << c.label;
    }
}

TEST_F(InvoiceTextSources, AStalledOcrProgramIsStopped) {
    // exec puts sleep in the shell's place, so stopping the program stops the sleep itself and
    // leaves no child holding the output open.
    ocrProgram("exec sleep 30");
    const InvoiceTextResult result = test::await(service(300ms).runWindowsOcr(picture()));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorMessage, QString("Error al procesar la imagen con el OCR nativo (tiempo agotado)."));
}

TEST_F(InvoiceTextSources, TheOcrProgramIsLookedForOnlyInTheApplicationFolders) {
    // Planted in the working folder: never used.
    const QString previous = QDir::currentPath();
    QDir().mkpath(file("trabajo"));
    // With the working folder set here, a lookup by relative path would find the planted scripts.
    QDir::setCurrent(file("trabajo"));
    test::writeOcrScript(file("trabajo"), "win_ocr", "printf 'plantado\\n'");
    test::writeOcrScript(file("trabajo"), "assets/bin/win_ocr", "printf 'plantado\\n'");
    InvoiceTextResult result = test::await(service().runWindowsOcr(picture()));
    EXPECT_EQ(result.errorMessage, QString("No se encontró el ejecutable OCR (win_ocr)."));
    EXPECT_FALSE(service().findOcrExecutable());

    // From the least to the most preferred. Each turn adds one program and leaves the earlier ones
    // in place, so the newest must win: the one under data before assets/bin, and that before the
    // one beside the program. Each prints its own text, which shows which one ran.
    const std::pair<QString, QString> candidates[] = {
        {"win_ocr", "junto al programa"},
        {"assets/bin/win_ocr", "en assets"},
        {"data/brenca-korvat/assets/bin/win_ocr", "en el paquete"},
    };
    for (const auto& [relative, text] : candidates) {
        test::writeOcrScript(appFolder(), relative, "printf '" + text.toUtf8() + "\\n'");
        EXPECT_EQ(service().findOcrExecutable(), QDir::toNativeSeparators(QDir(appFolder()).filePath(relative)));
        result = test::await(service().runWindowsOcr(picture()));
        EXPECT_EQ(result.lines, QStringList{text});
    }
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(previous);
}

TEST_F(InvoiceTextSources, PdfTextLayer) {
    const QString textPdf = file("texto.pdf");
    // The line of blanks is there to be dropped from the result.
    test::writeTextPdf(textPdf, {"FACTURA B 0001-00000077", "   ", "3 MERMELADAS FRUTILLA 2.000,00 6.000,00"});
    InvoiceTextResult result = test::await(service().extractPdfText(textPdf));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.lines, (QStringList{"FACTURA B 0001-00000077", "3 MERMELADAS FRUTILLA 2.000,00 6.000,00"}));

    const QString imagePdf = file("escaneo.pdf");
    test::writeImagePdf(imagePdf, test::textImage({"ARROZ"}));
    result = test::await(service().extractPdfText(imagePdf));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorMessage, QString("El PDF no contiene texto plano editable embebido."));

    const QString broken = file("roto.pdf");
    test::writeBytes(broken, "esto no es un PDF");
    result = test::await(service().extractPdfText(broken));
    EXPECT_FALSE(result.success);
    // Only the start is compared, since the rest is the detail of the failure.
    EXPECT_TRUE(result.errorMessage.value_or("").startsWith("Error leyendo PDF: ")) << result.errorMessage->toStdString();
}

TEST_F(InvoiceTextSources, TheSourcesInTheirOrder) {
    // While this object lives, the Gemini endpoint points at it, so its log shows whether a
    // transcription was tried.
    test::FakeVisionServer server;
    const QString textPdf = file("texto.pdf");
    test::writeTextPdf(textPdf, {"desde el PDF"});
    const QString imagePdf = file("escaneo.pdf");
    test::writeImagePdf(imagePdf, test::textImage({"ARROZ"}));
    ocrProgram("printf 'desde el OCR\\n'");

    // A missing file is refused before any source is tried, even with a key.
    EXPECT_EQ(test::await(service().readInvoiceText(file("no-existe.pdf"), QStringLiteral("k"))).errorMessage,
              QString("El archivo seleccionado no existe en el disco."));
    // Without a key: the PDF's text, else the OCR program.
    EXPECT_EQ(test::await(service().readInvoiceText(textPdf, std::nullopt)).lines, QStringList{"desde el PDF"});
    // A key of blanks counts as no key.
    EXPECT_EQ(test::await(service().readInvoiceText(imagePdf, QStringLiteral("  "))).lines, QStringList{"desde el OCR"});
    EXPECT_EQ(test::await(service().readInvoiceText(picture(), std::nullopt)).lines, QStringList{"desde el OCR"});
    // Covers the missing file too: its key led to no request.
    EXPECT_TRUE(server.requests().empty());

    // With a key the transcription comes first; any failure or an empty
    // answer hands over.
    server.answerText("gemini-1.5-flash", QStringLiteral("desde Gemini\n\nlínea 2"));
    // The PDF has a text layer of its own, so getting Gemini's lines proves that the transcription
    // goes first. The blanks around the key are trimmed before it is sent.
    InvoiceTextResult result = test::await(service().readInvoiceText(textPdf, QStringLiteral(" k ")));
    EXPECT_EQ(result.lines, (QStringList{"desde Gemini", "línea 2"}));
    EXPECT_EQ(server.requests().back().keyHeader, "k");
    // The key travels in the header only, never in the address.
    EXPECT_EQ(server.requests().back().target.find("key="), std::string::npos);
    // In turn: an HTTP error, no candidates, a body that is not JSON, and a text of nothing but
    // blanks. Each must end in the PDF's own text.
    const test::FakeVisionServer::Answer failures[] = {
        {500, R"({"error":{"code":500}})", {}},
        {200, R"({"candidates": []})", {}},
        {200, "<html>no</html>", {}},
        {200, R"({"candidates": [{"content": {"parts": [{"text": " \n "}]}}]})", {}},
    };
    for (const auto& failure : failures) {
        server.answer("gemini-1.5-flash", failure);
        EXPECT_EQ(test::await(service().readInvoiceText(textPdf, QStringLiteral("k"))).lines, QStringList{"desde el PDF"})
            << failure.body;
    }
}

// Calls the transcription directly, without the hand-over to other sources, so its own errors can
// be seen.
TEST_F(InvoiceTextSources, TranscriptionAnswers) {
    test::FakeVisionServer server;
    server.answer("gemini-1.5-flash", {503, "sobrecargado", {}});
    InvoiceTextResult result = test::await(service().transcribeInvoiceImage(picture(), "k", ".png"));
    EXPECT_EQ(result.errorMessage, QString("Error en Gemini Vision API (503)"));
    server.answer("gemini-1.5-flash", {200, R"({"candidates": []})", {}});
    result = test::await(service().transcribeInvoiceImage(picture(), "k", ".png"));
    EXPECT_EQ(result.errorMessage, QString("Gemini no generó respuesta para este documento."));
    // A candidate without parts is a success with no lines, not an error, so a caller has to check
    // for empty lines as well as for success.
    server.answer("gemini-1.5-flash", {200, R"({"candidates": [{"content": {}}]})", {}});
    result = test::await(service().transcribeInvoiceImage(picture(), "k", ".png"));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.lines.isEmpty());
    server.answer("gemini-1.5-flash", {200, "no es JSON", {}});
    // A body that is not JSON throws instead of returning a failed result. readInvoiceText turns
    // the same case into a hand-over; a direct caller has to catch it.
    EXPECT_THROW(test::await(service().transcribeInvoiceImage(picture(), "k", ".png")), AppError);
}
