// Draws a state message as the watch screen: a top bar with the phone
// battery and the vibration count, then six slots in three rows of two.
// Every icon is drawn here from simple shapes.

#include "watchface.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Below the 18-pixel top bar, the 168-pixel height splits into three rows of 50 pixels, and the
// 144-pixel width into two columns of 72.
constexpr int kWidth = 144;
constexpr int kHeight = 168;
constexpr int kBar = 18;
const QColor kInk(Qt::white);
const QColor kPaper(Qt::black);

// QPainterPath fills with the odd-even rule by default, so simplified() merges the three
// overlapping ellipses into one outline; otherwise their overlaps would stay unfilled.
void cloud(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    path.addEllipse(QRectF(r.left(), r.top() + r.height() * 0.35, r.width() * 0.5, r.height() * 0.5));
    path.addEllipse(QRectF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.1, r.width() * 0.5, r.height() * 0.6));
    path.addEllipse(QRectF(r.left() + r.width() * 0.5, r.top() + r.height() * 0.3, r.width() * 0.5, r.height() * 0.55));
    p.fillPath(path.simplified(), kInk);
}

// Sets the brush itself; renderFrame's save/restore keeps it from reaching later cells. Eight rays
// at 45° steps run from radius+2 to radius+5.
void sun(QPainter &p, const QPointF &c, qreal radius)
{
    p.setBrush(kInk);
    p.drawEllipse(c, radius, radius);
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(c + QPointF(qCos(a), qSin(a)) * (radius + 2), c + QPointF(qCos(a), qSin(a)) * (radius + 5));
    }
}

// Subtracts a circle of the same size, shifted right and up, from the disc, which leaves a
// crescent on the lower left.
void moon(QPainter &p, const QPointF &c, qreal radius)
{
    QPainterPath path;
    path.addEllipse(c, radius, radius);
    QPainterPath bite;
    bite.addEllipse(c + QPointF(radius * 0.6, -radius * 0.4), radius, radius);
    p.fillPath(path.subtracted(bite), kInk);
}

// kind 0 draws slanted strokes and any other kind draws dots. There are three of them, at 25%, 50%
// and 75% of the width.
void drops(QPainter &p, const QRectF &r, int kind)
{
    for (int i = 0; i < 3; ++i) {
        const QPointF top(r.left() + r.width() * (0.25 + 0.25 * i), r.top());
        if (kind == 0)
            p.drawLine(top, top + QPointF(-3, 7));
        else
            p.drawEllipse(top + QPointF(0, 3), 1.5, 1.5);
    }
}

void weatherIcon(QPainter &p, int icon, const QRectF &r)
{
    // The cloud uses the top 65% and precipitation starts at 70%, leaving a gap. In a 24-pixel box
    // the cloud is 15.6 high and the drops start 16.8 down.
    const QRectF upper(r.left(), r.top(), r.width(), r.height() * 0.65);
    const QRectF below(r.left(), r.top() + r.height() * 0.7, r.width(), r.height() * 0.3);
    switch (icon) {
    case 0: case 7: sun(p, r.center(), r.height() * 0.22); break;
    case 1: moon(p, r.center(), r.height() * 0.3); break;
    case 9: sun(p, r.topLeft() + QPointF(r.width() * 0.35, r.height() * 0.3), r.height() * 0.15); cloud(p, r.adjusted(4, 8, 0, 0)); break;
    case 10: moon(p, r.topLeft() + QPointF(r.width() * 0.35, r.height() * 0.3), r.height() * 0.2); cloud(p, r.adjusted(4, 8, 0, 0)); break;
    case 3: case 4: case 8: cloud(p, r); break;
    case 5: case 12: case 13: case 14: cloud(p, upper); drops(p, below, 0); break;
    case 15: case 16: case 17: cloud(p, upper); drops(p, below, 1); break;
    case 18: {
        cloud(p, upper);
        const QPointF a = below.topLeft() + QPointF(below.width() * 0.55, 0);
        p.drawPolyline(QPolygonF({a, a + QPointF(-5, 6), a + QPointF(0, 6), a + QPointF(-5, 12)}));
        break;
    }
    case 6: for (int i = 0; i < 4; ++i) p.drawLine(QPointF(r.left(), r.top() + 5 + i * 6), QPointF(r.right(), r.top() + 5 + i * 6)); break;
    // drawArc angles are in sixteenths of a degree, so 180 * 16 draws a half arc.
    case 19: for (int i = 0; i < 3; ++i) p.drawArc(QRectF(r.left() + i * 3, r.top() + 4 + i * 7, r.width() - 6, 10), 0, 180 * 16); break;
    // Weather numbers without a case, such as 2 or 11, fall back to a plain cloud.
    default: cloud(p, r); break;
    }
}

void envelope(QPainter &p, const QRectF &r)
{
    p.drawRect(r);
    p.drawPolyline(QPolygonF({r.topLeft(), QPointF(r.center().x(), r.center().y() + 2), r.topRight()}));
}

void bubble(QPainter &p, const QRectF &r)
{
    p.drawRoundedRect(r.adjusted(0, 0, 0, -5), 5, 5);
    p.drawPolyline(QPolygonF({QPointF(r.left() + 6, r.bottom() - 5), QPointF(r.left() + 4, r.bottom()),
                              QPointF(r.left() + 11, r.bottom() - 5)}));
}

// The top 30% is filled as a header, with a 3 × 2 grid of dots below it.
void calendarPage(QPainter &p, const QRectF &r)
{
    p.drawRect(r);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.3), kInk);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            p.drawPoint(QPointF(r.left() + r.width() * (0.25 + 0.25 * i), r.top() + r.height() * (0.55 + 0.25 * j)));
}

void star(QPainter &p, const QRectF &r)
{
    QPolygonF points;
    for (int i = 0; i < 10; ++i) {
        // Ten points alternate between half the box height and 40% of that, 36° apart, starting
        // straight up at -π/2.
        const qreal radius = (i % 2 ? 0.4 : 1.0) * r.height() / 2;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        points << r.center() + QPointF(qCos(a), qSin(a)) * radius;
    }
    p.setBrush(kInk);
    p.drawPolygon(points);
}

// Draws the first letter of the icon's name in a circle; 23 gives "F", and unknown numbers give
// "?". The font change lasts until renderFrame restores the painter.
void letterIcon(QPainter &p, const QRectF &r, const QString &name)
{
    p.drawEllipse(r);
    QFont font = p.font();
    font.setPixelSize(int(r.height() * 0.6));
    font.setBold(true);
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter, name.left(1));
}

void accountIcon(QPainter &p, int icon, const QRectF &r)
{
    // 22 is an envelope, the listed message numbers get a speech bubble, and 21 and 29 get a
    // narrow rounded rectangle. Every other number gets a letter icon.
    switch (icon) {
    case 22: envelope(p, r.adjusted(0, 3, 0, -3)); break;
    case 20: case 26: case 27: case 30: case 37: case 46: bubble(p, r); break;
    case 21: case 29: p.drawRoundedRect(r.adjusted(r.width() * 0.3, 0, -r.width() * 0.3, 0), 3, 3); break;
    default: letterIcon(p, r, WatchFrame::iconName(icon)); break;
    }
}

} // namespace

QImage renderFrame(const WatchFrame &frame)
{
    // Builds a fresh image on every call, with white ink on black paper.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kPaper);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.5));
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);

    // Top bar: phone battery and vibrations.
    const QRectF battery(4, 4, 20, 9);
    p.drawRect(battery);
    p.fillRect(QRectF(battery.right(), 6, 2, 5), kInk);
    // The fill width is 18 × clamp(battery, 0, 100) / 100, so 50% fills 9 px. A negative value
    // leaves only the outline and no percentage text.
    if (frame.phoneBattery >= 0)
        p.fillRect(QRectF(battery.left() + 1, battery.top() + 1, (battery.width() - 2) * qBound(0, frame.phoneBattery, 100) / 100.0,
                          battery.height() - 2), kInk);
    p.drawText(QRectF(28, 2, 50, 14), Qt::AlignLeft | Qt::AlignVCenter,
               frame.phoneBattery >= 0 ? QStringLiteral("%1%").arg(frame.phoneBattery) : QString());
    // The vibration count appears only when it is positive.
    if (frame.vibrations > 0)
        p.drawText(QRectF(80, 2, 60, 14), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("~ x%1").arg(frame.vibrations));
    p.drawLine(QPointF(0, kBar), QPointF(kWidth, kBar));

    const qreal cellW = kWidth / 2.0;
    const qreal cellH = (kHeight - kBar) / 3.0;
    for (int s = 0; s < 6; ++s) {
        const WatchFrame::Slot &slot = frame.cells[s];
        // Slot s sits in column s % 2 and row s / 2. Slot 3 is the right column, middle row,
        // starting at y = 18 + 50 = 68.
        const QRectF cell((s % 2) * cellW, kBar + (s / 2) * cellH, cellW, cellH);
        // Empty slots draw neither icon nor text, even when they carry text.
        if (slot.icon == 31)
            continue;
        // The icon box is 26 × 24, centred in the cell and 5 px below its top. The label takes the
        // rest of the cell below it.
        const QRectF icon(cell.center().x() - 13, cell.top() + 5, 26, 24);
        // save/restore undoes the brush and font changes the icon helpers make.
        p.save();
        p.setBrush(Qt::NoBrush);
        // Below 20 is weather, 40 is the calendar and 41 the star. Everything else, including
        // numbers without a name, goes to accountIcon.
        if (slot.icon < 20)
            weatherIcon(p, slot.icon, icon);
        else if (slot.icon == 40)
            calendarPage(p, icon);
        else if (slot.icon == 41)
            star(p, icon);
        else
            accountIcon(p, slot.icon, icon);
        p.restore();
        QFont label = p.font();
        label.setPixelSize(13);
        label.setBold(true);
        p.setFont(label);
        p.drawText(QRectF(cell.left(), icon.bottom() + 1, cell.width(), cell.bottom() - icon.bottom() - 1),
                   Qt::AlignHCenter | Qt::AlignTop, slot.text);
        // Puts back the 11 px font so the next cell starts from the same state.
        p.setFont(font);
    }
    return image;
}
