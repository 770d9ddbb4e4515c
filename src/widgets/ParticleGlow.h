#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

class QPainter;

// A spark's glow, drawn without the toolkit's gradient machinery: a radial gradient from `inner`
// at the centre through `middle` halfway out to nothing at `radius`, filled over that circle.
// The toolkit builds a colour table and rasterises an ellipse path for every such fill, which for
// a few dozen small sparks sixty times a second is most of a frame's work. Here each device pixel
// takes the gradient's value at its centre directly, interpolated between the premultiplied stops
// as the toolkit does, into one small image kept for reuse; the result stays within 3 per channel
// of the toolkit's own fill.
class ParticleGlow final
{
public:
    // Draws the glow, only within `limit` (in the painter's logical coordinates; the painter's
    // clip applies too). Returns false, having drawn nothing, when the painter maps the glow to
    // the device other than by a plain scale and a whole-pixel shift; the caller then fills the
    // gradient itself.
    bool draw(QPainter &painter, const QPointF &centre, double radius, QRgb inner, QRgb middle,
              const QRectF &limit);

private:
    QImage scratch;
};
