#pragma once

// Takes a finished document to the outside world: the system print dialog,
// or a PDF file saved where the user chooses. Both return at once and report
// through `done` when the user has finished (an empty text) or the output
// failed (the Spanish reason). The services hand their documents here; the
// system's own service opens dialogs, so it lives with the screens
// (platform/pdf/ui/printing.h), which install it at start. Tests install
// their own service.

#include <QByteArray>
#include <QString>
#include <functional>

#include "platform/pdf/document.h"
#include "platform/pdf/flow.h"

class QWidget;

namespace bk::pdf {

class PrintService {
public:
    using Done = std::function<void(const QString& error)>;

    virtual ~PrintService() = default;

    // Opens the print dialog for a job named `jobName` over `parent`; on
    // acceptance prints the page on the chosen printer at its own paper size.
    // A cancelled dialog is not an error.
    virtual void print(QWidget* parent, const QString& jobName, const Document& document, Done done) = 0;
    // The same for a document of several pages: one job holding them all.
    virtual void printPages(QWidget* parent, const QString& jobName, const FlowDocument& document, Done done) = 0;
    // Asks where to save `fileName` (in the Documents folder at first) and
    // writes the bytes there. A cancelled dialog is not an error.
    virtual void share(QWidget* parent, const QByteArray& pdf, const QString& fileName, Done done) = 0;
    // Opens the print dialog for a job named `jobName` and prints the pages
    // of a PDF that came from elsewhere (a carrier's label): A4 with 2 cm
    // margins, each page scaled to fit. A PDF that cannot be read is an
    // error; a cancelled dialog is not. Unless replaced, the system's.
    virtual void printPdf(QWidget* parent, const QString& jobName, const QByteArray& pdf, Done done);

    // The replacement when one is set, else the system's service.
    static PrintService& instance();
    // Replaces the service (null puts back the system one); the caller keeps
    // ownership.
    static void setInstance(PrintService* service);
    // The system's service, installed once at start by the screens; until
    // then every output fails with kNoPrinterText.
    static void setSystem(PrintService* service);
};

inline const QString kUnreadablePdfText = QStringLiteral("No se pudo leer el documento PDF.");
inline const QString kNoPrinterText = QStringLiteral("No hay un servicio de impresión disponible.");

}  // namespace bk::pdf
