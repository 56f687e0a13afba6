#pragma once

// The text of every page of a PDF, each page's text simplified, as poppler reads it.

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <memory>
#include <poppler/qt6/poppler-qt6.h>

namespace bk::test {

inline QString pdfText(const QByteArray& bytes) {
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    QString text;
    if (!document) return text;
    for (int i = 0; i < document->numPages(); ++i) text += document->page(i)->text(QRectF()).simplified() + " ";
    return text;
}

}  // namespace bk::test
