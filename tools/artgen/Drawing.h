#pragma once

#include "ColorRamp.h"
#include "Field.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>

class QFont;
class Relief;

// Small painting helpers shared by the pictures.
namespace drawing {

// The pixels a picture is painted on: its size in the window's logical pixels times a whole scale.
// Every shape is laid out in logical pixels and only meets the scale when it is rasterised, so the
// 2x picture is the 1x one drawn at twice the resolution, and the 1x one is exactly as before.
class Grid final
{
public:
    constexpr Grid(QSize logical_size, int scale)
        : logical(logical_size)
        , factor(scale)
    {
    }

    constexpr int scale() const { return factor; }
    // The size in pixels.
    constexpr QSize size() const { return logical * factor; }
    // A length in pixels for a logical length (blur radii, bevels).
    constexpr int pixels(int logical_length) const { return logical_length * factor; }
    constexpr float pixels(float logical_length) const { return logical_length * float(factor); }
    // The logical position of a pixel's centre, measured as the 1x picture counts its pixels
    // (there pixel x is at x).
    constexpr qreal logical_x(int pixel) const { return (pixel + 0.5) / factor - 0.5; }
    QTransform transform() const { return QTransform::fromScale(factor, factor); }
    QPainterPath mapped(const QPainterPath &path) const { return transform().map(path); }

private:
    QSize logical;
    int factor;
};

float smoothstep(float edge0, float edge1, float x);
// Blend of two colours, t = 0 gives a; alpha is blended too.
QRgb mix(QRgb a, QRgb b, float t);
// The colour's RGB times k, clamped; alpha kept.
QRgb scaled(QRgb colour, float k);
// a plus k times b's RGB, clamped; a's alpha kept.
QRgb added(QRgb a, QRgb b, float k);

// A transparent premultiplied picture.
QImage canvas(QSize size);
// The antialiased coverage of a path given in logical pixels.
Field coverage(const QPainterPath &path, const Grid &grid);
// A picture filled pixel by pixel; `colour` gives straight (not premultiplied) ARGB.
QImage pixels(QSize size, const std::function<QRgb(int x, int y)> &colour);
// Paints `layer` over `target` at the origin.
void compose(QImage &target, const QImage &layer, qreal opacity = 1.0,
             QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

// The outline of a text, at the origin's baseline.
QPainterPath text_path(const QString &text, const QFont &font);
// The path scaled uniformly and centred so that it fits the box.
QPainterPath fitted(const QPainterPath &path, const QRectF &box);
// The path moved inward by `distance` on every side.
QPainterPath shrunk(const QPainterPath &path, qreal distance);
// The path moved outward by `distance` on every side.
QPainterPath grown(const QPainterPath &path, qreal distance);
// A convex polygon with its corners cut at 45 degrees by `chamfer`.
QPainterPath chamfered(const QRectF &rect, qreal chamfer);

// How a bevelled metal (or molten) surface looks: the bevel's softness and height, a ramp from
// shadow (0) through the flat face (0.5) to full light (1), and the glint.
struct Finish
{
    ColorRamp ramp;
    int bevel = 3;
    float depth = 6.0f;
    float gloss = 0.5f;
    float shininess = 30.0f;
    QRgb glint = qRgb(255, 246, 224);
};

// A surface of the given finish in the shape of `coverage` (which also gives its alpha), lit by
// `relief`. `tint` may recolour each pixel after lighting (for heat or reflections).
QImage metal(const Field &coverage, const Relief &relief, const Finish &finish,
             const std::function<QRgb(int x, int y, QRgb lit)> &tint = {});
// The same for a path in logical pixels, with the relief made from the path's own bevel (the
// finish's bevel and depth are logical too).
QImage metal(const QPainterPath &shape, const Grid &grid, const Finish &finish,
             const std::function<QRgb(int x, int y, QRgb lit)> &tint = {});

// A soft glow of the path's shape: its coverage blurred by `radius` logical pixels, in `colour`.
QImage glow(const QPainterPath &shape, const Grid &grid, int radius, QRgb colour, float strength = 1.0f);

} // namespace drawing
