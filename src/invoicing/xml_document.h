#pragma once

// Read-only view of a SOAP reply: elements in document order, each with its
// name as written (prefix included) and the text of everything beneath it.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace bk::invoicing {

class XmlDocument {
public:
    // None when the text is not a well-formed document with a root element.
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
    struct Element {
        QString name;
        QString text;
        int last = 0;  // index of the last element beneath it (itself when a leaf)
    };
    std::vector<Element> elements_;
};

// The characters XML reserves in text, escaped.
QString xmlEscape(const QString& text);

}  // namespace bk::invoicing
