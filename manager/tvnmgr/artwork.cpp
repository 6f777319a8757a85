// SPDX-License-Identifier: MIT
#include "artwork.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A folder with an arrow up and an arrow down: files going both ways. The scalable icon that is
// installed (data/icons/org.tolvane.Manager.svg) draws the same shapes; keep the two in step.
void PaintServer(QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = r.width() / 16.0;
    QLinearGradient back(r.topLeft(), r.bottomRight());
    back.setColorAt(0, QColor(0x2f, 0x6f, 0xbf));
    back.setColorAt(1, QColor(0x1b, 0x3f, 0x7a));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(r, 3 * u, 3 * u);

    QPainterPath folder;
    folder.moveTo(r.left() + 2 * u, r.top() + 5 * u);
    folder.lineTo(r.left() + 6 * u, r.top() + 5 * u);
    folder.lineTo(r.left() + 7 * u, r.top() + 6 * u);
    folder.lineTo(r.left() + 14 * u, r.top() + 6 * u);
    folder.lineTo(r.left() + 14 * u, r.top() + 13 * u);
    folder.lineTo(r.left() + 2 * u, r.top() + 13 * u);
    folder.closeSubpath();
    p.setBrush(QColor(0xf6, 0xc8, 0x4c));
    p.drawPath(folder);

    auto arrow = [&](qreal x, bool up, const QColor& color) {
        QPolygonF a;
        const qreal top = r.top() + 7 * u, bottom = r.top() + 12 * u;
        if (up)
            a << QPointF(x, top) << QPointF(x + 2 * u, top + 2 * u)
              << QPointF(x + 0.8 * u, top + 2 * u) << QPointF(x + 0.8 * u, bottom)
              << QPointF(x - 0.8 * u, bottom) << QPointF(x - 0.8 * u, top + 2 * u)
              << QPointF(x - 2 * u, top + 2 * u);
        else
            a << QPointF(x, bottom) << QPointF(x + 2 * u, bottom - 2 * u)
              << QPointF(x + 0.8 * u, bottom - 2 * u) << QPointF(x + 0.8 * u, top)
              << QPointF(x - 0.8 * u, top) << QPointF(x - 0.8 * u, bottom - 2 * u)
              << QPointF(x - 2 * u, bottom - 2 * u);
        p.setBrush(color);
        p.drawPolygon(a);
    };
    arrow(r.left() + 5.5 * u, true, QColor(0x2e, 0x9e, 0x4f));
    arrow(r.left() + 10.5 * u, false, QColor(0xd0, 0x4a, 0x2a));
}

// An image, not a pixmap: it needs no display, so the build draws the installed icons with it.
QImage Draw(int size, bool sparkle) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintServer(p, QRectF(0, 0, size, size));
    if (sparkle) {
        // The wizard's mark: a star in the upper right corner.
        const qreal u = size / 16.0;
        const QPointF c(12.5 * u, 2.8 * u);
        QPolygonF star;
        for (int i = 0; i < 8; ++i) {
            const qreal radius = (i % 2 ? 0.7 : 2.2) * u;
            const qreal angle = i * 3.14159265 / 4;
            star << c + QPointF(radius * std::sin(angle), -radius * std::cos(angle));
        }
        p.setPen(QPen(QColor(0x80, 0x60, 0x00), 0.3 * u));
        p.setBrush(QColor(0xff, 0xf1, 0x76));
        p.drawPolygon(star);
    }
    p.end();
    return image;
}

QIcon IconOf(bool sparkle) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(Draw(size, sparkle)));
    return icon;
}

} // namespace

QImage TolvaneIconImage(int size) {
    return Draw(size, false);
}

QIcon TolvaneIcon() {
    return IconOf(false);
}

QIcon WizardIcon() {
    return IconOf(true);
}

QPixmap WizardPicture(int size) {
    return QPixmap::fromImage(Draw(size, true));
}
