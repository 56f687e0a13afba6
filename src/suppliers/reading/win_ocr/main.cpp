// win_ocr: the text of an image or PDF file by OCR, for the invoice reader.
// Called with one argument, the file's path. Prints the recognised text in
// UTF-8, line by line, and exits with 0; or exits non-zero with the reason,
// in Spanish, on standard error. Each image (each PDF page rendered at
// 300 dpi) is read by tesseract with the Spanish data.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <poppler-qt6.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

constexpr int kDpi = 300;
// The reader stops this program after two minutes; tesseract gets a little
// less, so the reason reaches the reader.
constexpr int kBudgetMs = 110'000;

// Raised to end the program with a reason; the temporary files go first.
struct Failure {
    int code;
    QString reason;
};

[[noreturn]] void fail(int code, const QString& reason) { throw Failure{code, reason}; }

bool looksLikePdf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.read(1024).contains("%PDF-");
}

// The pages of a PDF as PNG files in `folder`.
QStringList renderPdf(const QString& path, const QDir& folder) {
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document) fail(5, QStringLiteral("No se pudo abrir el PDF: el archivo está dañado o no es un PDF."));
    if (document->isLocked()) fail(5, QStringLiteral("No se pudo abrir el PDF: está protegido con contraseña."));
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    QStringList images;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page) continue;
        const QImage image = page->renderToImage(kDpi, kDpi);
        const QString target = folder.filePath(QStringLiteral("pagina-%1.png").arg(i + 1));
        if (image.isNull() || !image.save(target, "PNG"))
            fail(5, QStringLiteral("No se pudo convertir la página %1 del PDF en imagen.").arg(i + 1));
        images.append(target);
    }
    if (images.isEmpty()) fail(5, QStringLiteral("El PDF no tiene páginas."));
    return images;
}

// The image as a PNG tesseract reads, turned upright as the camera recorded it.
QString normalisedImage(const QString& path, const QDir& folder) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) fail(5, QStringLiteral("El archivo no es una imagen ni un PDF que se pueda leer."));
    const QString target = folder.filePath(QStringLiteral("imagen.png"));
    if (!image.save(target, "PNG")) fail(4, QStringLiteral("No se pudo preparar la imagen para el OCR."));
    return target;
}

QByteArray recognise(const QString& tesseract, const QString& image, bool rendered, QDeadlineTimer deadline) {
    QProcess process;
#ifdef Q_OS_LINUX
    // When this program is stopped, tesseract goes with it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    QStringList arguments{image, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("spa"),
                          // One block of text: the rows of a table stay on one line.
                          QStringLiteral("--psm"), QStringLiteral("6")};
    if (rendered) arguments << QStringLiteral("--dpi") << QString::number(kDpi);
    process.start(tesseract, arguments);
    if (!process.waitForStarted(10'000))
        fail(3, QStringLiteral("No se pudo iniciar tesseract: ") + process.errorString());
    process.closeWriteChannel();
    if (!process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        process.kill();
        process.waitForFinished(5'000);
        fail(6, QStringLiteral("El OCR tardó demasiado en leer el documento."));
    }
    const QByteArray errors = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (errors.contains("Failed loading language") || errors.contains("Error opening data file"))
            fail(3, QStringLiteral("Falta el idioma español de tesseract (paquete tesseract-ocr-spa)."));
        fail(6, QStringLiteral("tesseract no pudo leer la imagen (código %1).")
                    .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1));
    }
    QByteArray text = process.readAllStandardOutput();
    text.replace('\f', '\n');
    return text;
}

int run(const QStringList& arguments) {
    if (arguments.size() != 2) fail(2, QStringLiteral("Uso: win_ocr <archivo de imagen o PDF>"));
    const QString path = arguments.at(1);
    if (!QFileInfo(path).isFile()) fail(2, QStringLiteral("No se encontró el archivo a leer."));
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty())
        fail(3, QStringLiteral("No se encontró tesseract: instalá los paquetes tesseract-ocr y tesseract-ocr-spa."));
    QTemporaryDir folder;
    if (!folder.isValid()) fail(4, QStringLiteral("No se pudo crear una carpeta temporal para el OCR."));

    const QDeadlineTimer deadline(kBudgetMs);
    const bool pdf = looksLikePdf(path);
    const QDir work(folder.path());
    const QStringList images = pdf ? renderPdf(path, work) : QStringList{normalisedImage(path, work)};
    QByteArray text;
    for (const QString& image : images) {
        text += recognise(tesseract, image, pdf, deadline);
        if (!text.endsWith('\n')) text += '\n';
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return run(QCoreApplication::arguments());
    } catch (const Failure& failure) {
        const QByteArray bytes = failure.reason.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
        return failure.code;
    }
}
