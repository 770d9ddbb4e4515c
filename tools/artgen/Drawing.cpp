/*
 * Turns vector shapes into lit, coloured layers and stacks them on a canvas. A path in logical
 * pixels is mapped through the Grid and rasterised to a coverage Field; that mask gives a layer
 * its alpha, while a blurred copy serves as the height map behind a Relief. The layers come back
 * premultiplied at the grid's pixel size, ready for compose to paint over the target.
 */
#include "Drawing.h"

#include "Relief.h"

#include <QFont>
#include <QPainterPathStroker>

#include <algorithm>

namespace drawing {

float smoothstep(float edge0, float edge1, float x)
{
    // The two edges must differ, as their distance is the divisor. With edges 0.55 and 0.75, x =
    // 0.65 gives t = 0.5 and a result of 0.5.
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

QRgb mix(QRgb a, QRgb b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    const auto blend = [t](int p, int q) { return int(float(p) + (float(q) - float(p)) * t + 0.5f); };
    return qRgba(blend(qRed(a), qRed(b)), blend(qGreen(a), qGreen(b)), blend(qBlue(a), qBlue(b)),
                 blend(qAlpha(a), qAlpha(b)));
}

QRgb scaled(QRgb colour, float k)
{
    const auto channel = [k](int c) { return std::clamp(int(float(c) * k + 0.5f), 0, 255); };
    return qRgba(channel(qRed(colour)), channel(qGreen(colour)), channel(qBlue(colour)), qAlpha(colour));
}

QRgb added(QRgb a, QRgb b, float k)
{
    const auto channel = [k](int p, int q) { return std::clamp(int(float(p) + float(q) * k + 0.5f), 0, 255); };
    return qRgba(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)), channel(qBlue(a), qBlue(b)),
                 qAlpha(a));
}

QImage canvas(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

Field coverage(const QPainterPath &path, const Grid &grid)
{
    return Field::coverage(grid.mapped(path), grid.size());
}

QImage pixels(QSize size, const std::function<QRgb(int x, int y)> &colour)
{
    // The new image starts with undefined contents, which is harmless because the loops write each
    // pixel.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qPremultiply(colour(x, y));
    }
    return image;
}

void compose(QImage &target, const QImage &layer, qreal opacity, QPainter::CompositionMode mode)
{
    QPainter painter(&target);
    painter.setCompositionMode(mode);
    painter.setOpacity(opacity);
    painter.drawImage(0, 0, layer);
}

QPainterPath text_path(const QString &text, const QFont &font)
{
    QPainterPath path;
    path.addText(0.0, 0.0, font, text);
    return path;
}

QPainterPath fitted(const QPainterPath &path, const QRectF &box)
{
    const QRectF bounds = path.boundingRect();
    // A path without width or height would make the scale below divide by zero, so it is returned
    // as it came.
    if (bounds.isEmpty())
        return path;
    const qreal scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform transform;
    // QTransform applies the last call first: the path's centre moves to the origin, is scaled
    // there, then moves to the centre of the box.
    transform.translate(box.center().x(), box.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

namespace {

QPainterPath edge_band(const QPainterPath &path, qreal distance)
{
    QPainterPathStroker stroker;
    // A stroke straddles the outline, half inside and half outside, so a reach of 1.2 needs a pen
    // 2.4 wide.
    stroker.setWidth(2.0 * distance);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(8.0);
    return stroker.createStroke(path);
}

} // namespace

QPainterPath shrunk(const QPainterPath &path, qreal distance)
{
    // Parts of the path narrower than twice the distance vanish, as the band covers them from both
    // sides.
    return path.subtracted(edge_band(path, distance)).simplified();
}

QPainterPath grown(const QPainterPath &path, qreal distance)
{
    return path.united(edge_band(path, distance)).simplified();
}

// c should stay within half the shorter side; beyond that the cut corners overlap and the outline
// crosses itself.
QPainterPath chamfered(const QRectF &r, qreal c)
{
    QPainterPath path;
    path.moveTo(r.left() + c, r.top());
    path.lineTo(r.right() - c, r.top());
    path.lineTo(r.right(), r.top() + c);
    path.lineTo(r.right(), r.bottom() - c);
    path.lineTo(r.right() - c, r.bottom());
    path.lineTo(r.left() + c, r.bottom());
    path.lineTo(r.left(), r.bottom() - c);
    path.lineTo(r.left(), r.top() + c);
    path.closeSubpath();
    return path;
}

QImage metal(const Field &coverage, const Relief &relief, const Finish &finish,
             const std::function<QRgb(int x, int y, QRgb lit)> &tint)
{
    return pixels(QSize(coverage.width(), coverage.height()), [&](int x, int y) -> QRgb {
        const float alpha = coverage(x, y);
        if (alpha <= 0.0f)
            return qRgba(0, 0, 0, 0);
        // Halving maps a light of 1 to the ramp's middle, the flat face, and a light of 2 to its
        // bright end.
        QRgb lit = finish.ramp.at(0.5f * relief.light(x, y));
        lit = added(lit, finish.glint, finish.gloss * relief.specular(x, y, finish.shininess));
        if (tint)
            lit = tint(x, y, lit);
        // The lit colour's own alpha multiplies the coverage, so a tint can also make the surface
        // more transparent.
        return qRgba(qRed(lit), qGreen(lit), qBlue(lit), int(std::min(alpha, 1.0f) * float(qAlpha(lit)) + 0.5f));
    });
}

QImage metal(const QPainterPath &shape, const Grid &grid, const Finish &finish,
             const std::function<QRgb(int x, int y, QRgb lit)> &tint)
{
    // The sharp mask keeps the silhouette crisp; blurring goes into the relief alone, so a wide
    // bevel does not soften the edge.
    const Field cover = coverage(shape, grid);
    // Slopes are height per pixel: at twice the pixels a bevel twice as wide needs twice the depth
    // to light the same.
    const Relief relief(cover.blurred(grid.pixels(finish.bevel)), grid.pixels(finish.depth));
    return metal(cover, relief, finish, tint);
}

QImage glow(const QPainterPath &shape, const Grid &grid, int radius, QRgb colour, float strength)
{
    // A strength above 1 saturates the core: at 1.6, blurred coverage from 0.625 up becomes fully
    // opaque.
    return coverage(shape, grid).blurred(grid.pixels(radius)).tinted(colour, strength);
}

} // namespace drawing
