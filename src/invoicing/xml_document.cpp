/*
 * Turns a reply's XML text into a flat, searchable list of elements, and builds request XML in
 * memory. Parsing fills one list of elements in document order and one string with all their text;
 * each element keeps only ranges into the two. Searches by name are therefore plain index loops,
 * and reading text is a substring. XmlOutput is used in order: construct, write through its
 * writer, then finish.
 */
#include "invoicing/xml_document.h"

#include <QXmlStreamReader>

#include "platform/core/errors.h"

namespace bk::invoicing {

std::optional<XmlDocument> XmlDocument::parse(const QString& text) {
    XmlDocument doc;
    QXmlStreamReader reader(text);
    std::vector<int> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                // Tested before the push, so 256 open elements pass and the 257th ends the parse.
                if (open.size() >= size_t(kMaxDepth)) return std::nullopt;
                open.push_back(static_cast<int>(doc.elements_.size()));
                doc.elements_.push_back({reader.qualifiedName().toString(), doc.text_.size(), 0, 0});
                break;
            case QXmlStreamReader::EndElement: {
                Element& e = doc.elements_[open.back()];
                // In <a><b>x</b><c>yz</c></a>, a is 0, b is 1 and c is 2; closing a gives it last
                // 2 and text range 0 to 3, while c keeps last 2 and range 1 to 3.
                e.last = static_cast<int>(doc.elements_.size()) - 1;
                e.textEnd = doc.text_.size();
                open.pop_back();
                break;
            }
            case QXmlStreamReader::Characters:
                if (!open.empty()) doc.text_ += reader.text();
                break;
            default:
                break;
        }
    }
    // A reader error also ends the loop, so elements collected before it are thrown away here.
    if (reader.hasError() || doc.elements_.empty()) return std::nullopt;
    return doc;
}

int XmlDocument::first(const QString& name, int within) const {
    // Starting at within + 1 leaves out the element itself; a leaf has last equal to its own
    // index, so its loop never runs.
    const int begin = within < 0 ? 0 : within + 1;
    const int end = within < 0 ? static_cast<int>(elements_.size()) - 1 : elements_[within].last;
    for (int i = begin; i <= end; ++i)
        if (elements_[i].name == name) return i;
    return -1;
}

QString XmlDocument::text(int element) const {
    const Element& e = elements_[element];
    return text_.mid(e.textBegin, e.textEnd - e.textBegin);
}

std::optional<QString> XmlDocument::firstText(const QString& name, int within) const {
    const int i = first(name, within);
    if (i < 0) return std::nullopt;
    return text(i);
}

std::vector<int> XmlDocument::all(const QString& name, int within) const {
    std::vector<int> out;
    const int begin = within < 0 ? 0 : within + 1;
    const int end = within < 0 ? static_cast<int>(elements_.size()) - 1 : elements_[within].last;
    for (int i = begin; i <= end; ++i)
        if (elements_[i].name == name) out.push_back(i);
    return out;
}

XmlOutput::XmlOutput(int indent) : buffer_(&bytes_), writer_(&buffer_) {
    buffer_.open(QIODevice::WriteOnly);
    if (indent > 0) {
        writer_.setAutoFormatting(true);
        writer_.setAutoFormattingIndent(indent);
    }
    writer_.writeStartDocument();
}

QByteArray XmlOutput::finish() {
    if (writer_.hasError())
        throw AppError(QStringLiteral(
            "No se pudo armar el pedido a ARCA: uno de los datos tiene caracteres que no se pueden enviar."));
    return bytes_;
}

}  // namespace bk::invoicing
