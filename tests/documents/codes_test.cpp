// Code 128 and QR symbols through zint, painted at any size.

#include <gtest/gtest.h>

#include <QPainter>

#include "platform/codes/codes.h"

using namespace bk;

TEST(Codes, EncodesWhatEachSymbologyCarriesAndRefusesTheRest) {
    const codes::Symbol bars = codes::encode(codes::Symbology::code128, QStringLiteral("VCH-3F9A1C2B"));
    ASSERT_TRUE(bars.isValid());
    EXPECT_GT(bars.size.width(), bars.size.height() / 2);
    // Every bar spans the symbol's height.
    for (const QRectF& r : bars.rects) EXPECT_DOUBLE_EQ(r.height(), bars.size.height());

    const codes::Symbol qr = codes::encode(codes::Symbology::qr, QString(300, QLatin1Char('a')));
    ASSERT_TRUE(qr.isValid());
    EXPECT_DOUBLE_EQ(qr.size.width(), qr.size.height());

    EXPECT_FALSE(codes::encode(codes::Symbology::code128, QString()).isValid());
    EXPECT_FALSE(codes::encode(codes::Symbology::code128, QStringLiteral("ticket ✔")).isValid());
    // Latin-1 letters need a mark common readers drop ("CAFÉ" would read "CAFI").
    EXPECT_FALSE(codes::encode(codes::Symbology::code128, QStringLiteral("CAFÉ-500")).isValid());
    EXPECT_TRUE(codes::encode(codes::Symbology::qr, QStringLiteral("CAFÉ-500")).isValid());
    EXPECT_FALSE(codes::encode(codes::Symbology::qr, QString(8000, QLatin1Char('x'))).isValid());
}

TEST(Codes, PaintsInsideTheTargetKeepingAQrSquare) {
    QImage picture(300, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    codes::paint(painter, codes::encode(codes::Symbology::qr, QStringLiteral("https://example.com")),
                 QRectF(100, 0, 200, 100));
    painter.end();
    QRect dark;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) < 128) dark |= QRect(x, y, 1, 1);
    ASSERT_FALSE(dark.isEmpty());
    // A 100 x 100 square centred in the 200 x 100 target.
    EXPECT_GE(dark.left(), 148);
    EXPECT_LE(dark.right(), 251);
    EXPECT_NEAR(dark.width(), dark.height(), 2);

    const QImage bars = codes::toImage(codes::Symbology::code128, QStringLiteral("123"), QSize(120, 40));
    EXPECT_EQ(bars.size(), QSize(120, 40));
    EXPECT_LT(qGray(bars.pixel(0, 20)), 128);  // a linear code fills the width
    EXPECT_LT(qGray(bars.pixel(119, 20)), 128);
}

TEST(Codes, QrLevelChangesTheSymbolSize) {
    // 30 bytes: version 2 at level L, version 3 at level M.
    const QString data(30, QLatin1Char('a'));
    const codes::Symbol low = codes::encode(codes::Symbology::qr, data, codes::ErrorCorrection::L);
    const codes::Symbol medium = codes::encode(codes::Symbology::qr, data);
    ASSERT_TRUE(low.isValid() && medium.isValid());
    EXPECT_LT(low.size.width(), medium.size.width());
}
