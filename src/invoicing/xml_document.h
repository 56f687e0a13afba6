#pragma once

// Read-only view of a SOAP reply: elements in document order, each with its
// name as written (prefix included) and the text of everything beneath it;
// and the writer of the requests sent to the agency.

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>
#include <optional>
#include <vector>

namespace bk::invoicing {

class XmlDocument {
public:
    // Elements nest at most this deep; deeper documents are refused.
    static constexpr int kMaxDepth = 256;

    // None when the text is not a well-formed document with a root element,
    // or nests deeper than kMaxDepth. Memory grows with the text, not with
    // its nesting.
    static std::optional<XmlDocument> parse(const QString& text);

    // Index of the first element named `name` in document order, searched
    // through the whole document or only beneath element `within`; -1 when none.
    int first(const QString& name, int within = -1) const;
    // The concatenated text and CDATA beneath an element, at any depth.
    QString text(int element) const;
    // text(first(name, within)), or none when there is no such element.
    std::optional<QString> firstText(const QString& name, int within = -1) const;
    // Indexes of every element named `name`, in document order.
    std::vector<int> all(const QString& name, int within = -1) const;

private:
    // The text beneath an element is one stretch of the document's text in
    // document order, so each element keeps only where its stretch lies.
    struct Element {
        QString name;
        qsizetype textBegin = 0;
        qsizetype textEnd = 0;
        int last = 0;  // index of the last element beneath it (itself when a leaf)
    };
    std::vector<Element> elements_;
    QString text_;
};

// A document written with QXmlStreamWriter, which escapes every text and
// attribute, as UTF-8 after its XML declaration. Namespaces declared with
// writeNamespace before an element starts go on that element, under the
// prefix given.
class XmlOutput {
public:
    // `indent`: spaces per level, each element on a line of its own; 0 writes
    // the document on one line.
    explicit XmlOutput(int indent = 0);
    XmlOutput(const XmlOutput&) = delete;
    XmlOutput& operator=(const XmlOutput&) = delete;

    QXmlStreamWriter& writer() { return writer_; }
    // The bytes written, once the caller closed its elements. Raises AppError
    // when a text held a character XML cannot carry (the writer leaves it out,
    // and the request would not say what it was asked to).
    QByteArray finish();

private:
    QByteArray bytes_;
    QBuffer buffer_;
    QXmlStreamWriter writer_;
};

}  // namespace bk::invoicing
