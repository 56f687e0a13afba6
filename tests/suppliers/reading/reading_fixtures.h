#pragma once

// Products, documents and fake OCR programs for the reading tests.

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/product.h"
#include "suppliers/reading/invoice_ocr_service.h"

namespace bk::test {

inline data::Product readingProduct(const QString& name, const QString& barcode = {}, double price = 0,
                                    std::optional<double> costPrice = std::nullopt) {
    data::Product product;
    product.name = name;
    product.barcode = barcode;
    product.price = price;
    product.costPrice = costPrice;
    product.companyId = QStringLiteral("VERAVER_I");
    return product;
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file.write(bytes);
}

// A one-page PDF whose text layer holds `lines`.
inline void writeTextPdf(const QString& path, const QStringList& lines) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(12);
    painter.setFont(font);
    int y = 40;
    for (const QString& line : lines) {
        painter.drawText(40, y, line);
        y += 20;
    }
}

// A white picture with `lines` in large black letters, as a scanner gives.
inline QImage textImage(const QStringList& lines) {
    QImage image(2000, 140 * int(lines.size()) + 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 120;
    for (const QString& line : lines) {
        painter.drawText(40, y, line);
        y += 140;
    }
    return image;
}

// A PDF whose only page is `image`: no text layer at all.
inline void writeImagePdf(const QString& path, const QImage& image) {
    QPdfWriter writer(path);
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.drawImage(QRect(0, 0, image.width(), image.height()), image);
}

// A stand-in OCR program: a shell script at `folder`/`relativePath`.
inline void writeOcrScript(const QString& folder, const QString& relativePath, const QByteArray& body) {
    const QString path = QDir(folder).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    writeBytes(path, "#!/bin/sh\n" + body + "\n");
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace bk::test
