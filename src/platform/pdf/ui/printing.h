#pragma once

// The documents on a real printer, and the system's print service that asks
// for the printer or the file through the system dialogs. The services build
// the documents (platform/pdf/document.h, flow.h); the screens print them.

#include <QByteArray>
#include <QString>

#include "platform/pdf/document.h"
#include "platform/pdf/flow.h"

class QPrinter;

namespace bk::pdf {

// Sets the printer's paper to the page and prints it at the printer's
// resolution. False when the printer cannot be painted on. With `trace`, what
// was painted is recorded there.
bool print(const Document& document, QPrinter& printer, PaintTrace* trace = nullptr);
// Every page on the printer as one job, at the document's paper size. False
// when the printer cannot be painted on.
bool print(const FlowDocument& document, QPrinter& printer);

// The page layout of printPdf: A4 portrait with 2 cm margins.
void useA4WithMargins(QPrinter& printer);
// Draws every page of `pdf` on `printer`, each scaled into the printable
// area; an empty text when done, else the Spanish reason.
QString printPdfPages(const QByteArray& pdf, QPrinter& printer);

// Makes the system's print dialogs the print service of the run.
void installSystemPrintService();

}  // namespace bk::pdf
