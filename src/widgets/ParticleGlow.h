#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

class QPainter;

// A spark's glow (looks::spark), drawn without the toolkit's gradient machinery, which builds a
// colour table and rasterises an ellipse path for every fill: each device pixel takes the
// gradient's value at its centre, into one small image kept for reuse. The result stays within
// 3 per channel of the toolkit's own fill.
class ParticleGlow final
{
public:
    // Draws the glow, only within `limit` (in the painter's logical coordinates; the painter's
    // clip applies too). Returns false, having drawn nothing, when the painter maps it to the
    // device other than by a plain scale and a whole-pixel shift.
    bool draw(QPainter &painter, const QPointF &centre, double radius, QRgb inner, QRgb middle,
              const QRectF &limit);

private:
    QImage scratch;
};
