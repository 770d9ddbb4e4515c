// The two pictures of the progress bar: an empty recessed track in a metal rim, and the same track
// brim-full of molten metal. The window draws the full one over the empty one, revealed from the
// left, and writes the percentage in white over the centre, so the fill keeps its middle at a
// mid orange that white text stands out on.

#include "Artwork.h"
#include "Drawing.h"
#include "Noise.h"
#include "Palette.h"
#include "Relief.h"

#include <cmath>

namespace {

using namespace drawing;

constexpr qreal chamfer = 10.0;
constexpr qreal rim_width = 4.0;
// The channel is inset a little beyond the rim so that a thin dark gap outlines the fill.
constexpr qreal channel_inset = 5.0;

QRectF outer_rect()
{
    return QRectF(0.5, 0.5, artwork::bar_size.width() - 1.0, artwork::bar_size.height() - 1.0);
}

QPainterPath outer_shape()
{
    return chamfered(outer_rect(), chamfer);
}

QPainterPath channel_shape()
{
    return chamfered(outer_rect().adjusted(channel_inset, channel_inset, -channel_inset, -channel_inset),
                     chamfer - channel_inset * 0.414);
}

// The rim is the same in both pictures, except that molten metal lights its inner edge.
QImage rim(bool lit_by_fill, const Grid &grid)
{
    const QPainterPath ring = outer_shape().subtracted(
        chamfered(outer_rect().adjusted(rim_width, rim_width, -rim_width, -rim_width),
                  chamfer - rim_width * 0.414));
    const Finish finish{ColorRamp({{0.0f, palette::iron_black},
                                   {0.35f, palette::iron_dark},
                                   {0.5f, palette::bronze_dark},
                                   {0.75f, palette::bronze},
                                   {1.0f, palette::bronze_light}}),
                        1, 5.0f, 0.55f, 24.0f, palette::gold_light};
    const Field spill = coverage(channel_shape(), grid).blurred(grid.pixels(2));
    return metal(ring, grid, finish, [&](int x, int y, QRgb lit) {
        return lit_by_fill ? added(lit, palette::molten_orange, 0.8f * spill(x, y)) : lit;
    });
}

} // namespace

namespace artwork {

QImage bar_empty(int scale)
{
    const Grid grid(bar_size, scale);
    const QSize size = grid.size();
    const Field channel = coverage(channel_shape(), grid);
    // Light falls into the recess from above: the upper wall casts a shadow onto the floor.
    const Field wall = coverage(outer_shape().subtracted(channel_shape()), grid).blurred(grid.pixels(3));
    const Noise grain(0x5eed0b01);
    const QRectF box = channel_shape().boundingRect();

    QImage image = canvas(size);
    compose(image, pixels(size, [&](int x, int y) -> QRgb {
                const float a = channel(x, y);
                if (a <= 0.0f)
                    return qRgba(0, 0, 0, 0);
                const qreal ly = grid.logical_x(y);
                const float v = float((ly - box.top()) / box.height());
                QRgb c = mix(qRgb(5, 2, 1), qRgb(30, 12, 7), smoothstep(0.1f, 1.0f, v));
                c = scaled(c, 0.85f + 0.3f * grain.fbm(float(grid.logical_x(x)) * 0.08f, float(ly) * 0.6f, 3));
                c = scaled(c, 1.0f - 0.6f * wall(x, y) * (1.0f - v));
                // A faint ember reflection along the floor's lower edge.
                c = added(c, palette::ember_deep, 0.25f * smoothstep(0.7f, 1.0f, v));
                return qRgba(qRed(c), qGreen(c), qBlue(c), int(a * 255.0f + 0.5f));
            }));
    compose(image, rim(false, grid));
    return image;
}

QImage bar_full(int scale)
{
    const Grid grid(bar_size, scale);
    const QSize size = grid.size();
    const Field channel = coverage(channel_shape(), grid);
    const Field wall = coverage(outer_shape().subtracted(channel_shape()), grid).blurred(grid.pixels(2));
    const Noise flow(0x5eed0b02);
    const Noise sparks(0x5eed0b03);
    const QRectF box = channel_shape().boundingRect();
    // Across the channel: a bright skin on top, the molten body, a cooler, darker bottom.
    const ColorRamp depth({{0.0f, palette::white_hot},
                           {0.16f, palette::ember_yellow},
                           {0.4f, palette::molten_amber},
                           {0.62f, palette::molten_orange},
                           {0.85f, palette::ember_red},
                           {1.0f, palette::ember_deep}});

    QImage image = canvas(size);
    compose(image, pixels(size, [&](int x, int y) -> QRgb {
                const float a = channel(x, y);
                if (a <= 0.0f)
                    return qRgba(0, 0, 0, 0);
                const qreal ly = grid.logical_x(y);
                const float fx = float(grid.logical_x(x));
                const float fy = float(ly);
                const float v = float((ly - box.top()) / box.height());
                // Streaks drawn out along the bar, as if the metal flowed in from the left.
                const float streak = flow.fbm(fx * 0.012f, fy * 0.16f, 4);
                QRgb c = depth.at(v + 0.2f * (streak - 0.5f));
                c = scaled(c, 0.92f + 0.16f * streak);
                const float ridge = 1.0f - std::abs(sparks.signed_fbm(fx * 0.02f, fy * 0.12f, 3));
                c = added(c, palette::ember_yellow, 0.3f * smoothstep(0.93f, 0.995f, ridge) * (1.0f - v));
                // The rim's shadow keeps the fill from looking pasted on.
                c = scaled(c, 1.0f - 0.45f * wall(x, y));
                return qRgba(qRed(c), qGreen(c), qBlue(c), int(a * 255.0f + 0.5f));
            }));
    // A soft gloss over the upper half, like light on a liquid surface.
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(grid.transform());
        painter.setClipPath(channel_shape());
        QLinearGradient gloss(0.0, box.top(), 0.0, box.center().y());
        gloss.setColorAt(0.0, QColor(255, 255, 240, 90));
        gloss.setColorAt(1.0, QColor(255, 255, 240, 0));
        painter.fillRect(QRectF(box.left(), box.top(), box.width(), box.height() * 0.5), gloss);
    }
    compose(image, rim(true, grid));
    return image;
}

} // namespace artwork
