#pragma once

// A document of several pages of fixed size: the same header at the top of
// every page and body blocks flowing below it. A block is kept whole and
// moves to the next page when it does not fit; a table may split between
// rows, its heading row staying on the first page only. Every block and
// every table row is measured once, so long tables cost one pass, and each
// page is written as soon as it is full.

#include <QByteArray>
#include <functional>
#include <optional>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/layout.h"

class QPagedPaintDevice;

namespace bk::pdf {

struct FlowBlock {
    NodePtr node;                    // a block kept whole
    std::optional<TableSpec> table;  // or a table split between rows
};

inline FlowBlock flowBlock(NodePtr node) { return {std::move(node), std::nullopt}; }
inline FlowBlock flowTable(TableSpec spec) { return {nullptr, std::move(spec)}; }

struct FlowDocument {
    PageFormat page;  // a height is required; A4 when none is given
    NodePtr header;   // may be null
    std::vector<FlowBlock> body;
    QString fontFamily;  // empty: documentFontFamily()
};

// The same document with its body made block by block while the pages are
// written: only the blocks of the page being filled are held, so a body of
// any length takes the memory of a page. `next` is called until it gives none.
struct FlowStream {
    PageFormat page;  // a height is required; A4 when none is given
    NodePtr header;   // may be null
    std::function<std::optional<FlowBlock>()> next;
    QString fontFamily;  // empty: documentFontFamily()
};

// The document as PDF bytes, one page after the other (fonts embedded).
QByteArray toPdf(const FlowDocument& document, const QString& title = {});
// The same for a stream, which is used up.
QByteArray toPdf(FlowStream document, const QString& title = {});
// Every page on the device (a printer, through pdf::print of the screens) as
// one job, at the document's paper size. False when the device cannot be
// painted on.
bool paintOn(const FlowDocument& document, QPagedPaintDevice& device);

}  // namespace bk::pdf
