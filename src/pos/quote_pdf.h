#pragma once

// The printed quote "PRESUPUESTO / COTIZACIÓN": A4 pages with the header
// repeated on each, the item table flowing over as many pages as it needs,
// then the total box and the validity note. Built as bytes in memory; the
// screens hand them to the print and share service.

#include <QByteArray>
#include <QString>
#include <vector>

#include "data/quote.h"
#include "platform/core/instant.h"
#include "platform/pdf/document.h"

namespace bk::pos {

inline const QString kQuotePdfTitle = QStringLiteral("PRESUPUESTO / COTIZACIÓN");

// The quote as pages, each a complete A4 document (header, its rows, and on
// the last one the total and the validity note).
std::vector<pdf::Document> buildQuotePdf(const data::Quote& quote);

// The pages written as one PDF.
QByteArray quotePdfBytes(const data::Quote& quote);

// "Presupuesto_" + id + "_" + milliseconds since the epoch + ".pdf".
QString quotePdfFileName(const data::Quote& quote, Instant now);

}  // namespace bk::pos
