/*
 * Paints the badge once as a pixmap and hands it out as an icon, which makeGoogleButton() puts on
 * an outlined button. The colours are fixed, so a theme change needs no redraw.
 */
#include "app/ui/google_badge.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "app/ui/theme_style.h"

namespace bk::app::ui {

QIcon googleBadgeIcon(int size) {
    const qreal ratio = 2.0;
    // Twice the size in device pixels: 20 becomes 40 x 40, still drawn in 20 x 20 coordinates.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Inset by half the pen's width, so the ring is not clipped at the edge: for size 20 the disc
    // spans 0.5 to 19.5.
    const QRectF disc(0.5, 0.5, size - 1.0, size - 1.0);
    p.setPen(QPen(QColor(0xDA, 0xDC, 0xE0), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(disc);
    QFont font(QStringLiteral("Roboto"));
    font.setBold(true);
    font.setPixelSize(qRound(size * 0.62));
    p.setFont(font);
    p.setPen(QColor(0x42, 0x85, 0xF4));
    p.drawText(disc, Qt::AlignCenter, QStringLiteral("G"));
    p.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // Without its own pixmap for this mode, Qt would derive a greyed one.
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

QPushButton* makeGoogleButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(googleBadgeIcon(20), text, parent);
    button->setObjectName(objectName);
    button->setProperty(kVariantProperty, QStringLiteral("outlined"));
    button->setIconSize(QSize(20, 20));
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace bk::app::ui
