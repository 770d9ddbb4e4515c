// The QUORVANE word mark: letters of molten metal, white-hot at the top and cooling to deep red
// at the foot, set in a dark cast-iron outline; above them an emblem (a flame inside a diamond
// ring with blade-like wings) and below them a thin underline blade. The window scales the logo to
// 220 pixels high and adds an orange glow around it, so it is drawn exactly that high, on a
// transparent ground, without a glow of its own.

#include "Artwork.h"
#include "Drawing.h"
#include "FontBook.h"
#include "Noise.h"
#include "Palette.h"
#include "Relief.h"

#include <algorithm>

namespace {

using namespace drawing;

constexpr qreal centre_x = artwork::logo_size.width() / 2.0;
constexpr QPointF emblem_centre(centre_x, 47.0);
constexpr qreal emblem_radius = 43.0;   // half diagonal of the diamond ring
constexpr qreal ring_width = 7.5;
constexpr qreal wing_reach = 250.0;     // from the centre to a wing's tip
constexpr QRectF wordmark_box(14.0, 96.0, 712.0, 96.0);
constexpr qreal underline_y = 207.0;
constexpr qreal underline_reach = 236.0;
constexpr qreal wordmark_spacing = 5.0;

QPainterPath diamond(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - radius);
    path.lineTo(centre.x() + radius, centre.y());
    path.lineTo(centre.x(), centre.y() + radius);
    path.lineTo(centre.x() - radius, centre.y());
    path.closeSubpath();
    return path;
}

// A blade from `root` toward `tip`, `thickness` wide at the root, curving to a point.
QPainterPath blade(QPointF root, QPointF tip, qreal thickness)
{
    const qreal half = thickness / 2.0;
    const qreal dx = tip.x() - root.x();
    QPainterPath path;
    path.moveTo(root.x(), root.y() - half);
    path.cubicTo(root.x() + dx * 0.45, root.y() - half, root.x() + dx * 0.8, tip.y() - half * 0.35, tip.x(), tip.y());
    path.cubicTo(root.x() + dx * 0.8, tip.y() + half * 0.6, root.x() + dx * 0.45, root.y() + half, root.x(), root.y() + half);
    path.closeSubpath();
    return path;
}

QPainterPath mirrored_pair(const QPainterPath &left)
{
    QTransform mirror;
    mirror.translate(centre_x, 0.0);
    mirror.scale(-1.0, 1.0);
    mirror.translate(-centre_x, 0.0);
    return left.united(mirror.map(left));
}

QPainterPath emblem_metal()
{
    const QPainterPath ring = diamond(emblem_centre, emblem_radius)
                                  .subtracted(diamond(emblem_centre, emblem_radius - ring_width * 1.414));
    const qreal root = emblem_centre.x() - emblem_radius + 4.0;
    QPainterPath wings = blade(QPointF(root, emblem_centre.y()), QPointF(centre_x - wing_reach, emblem_centre.y()), 13.0);
    // A second, thinner feather below the first.
    wings = wings.united(blade(QPointF(root - 18.0, emblem_centre.y() + 15.0),
                               QPointF(centre_x - wing_reach * 0.68, emblem_centre.y() + 19.0), 5.0));
    wings = wings.united(diamond(QPointF(centre_x - wing_reach * 0.52, emblem_centre.y()), 7.0));
    return ring.united(mirrored_pair(wings)).simplified();
}

QPainterPath flame(QPointF base, qreal height, qreal width)
{
    const qreal h = height;
    const qreal w = width / 2.0;
    QPainterPath path;
    path.moveTo(base);
    path.cubicTo(base.x() - w * 1.25, base.y() - h * 0.05, base.x() - w * 1.15, base.y() - h * 0.5, base.x() - w * 0.35, base.y() - h * 0.72);
    path.cubicTo(base.x() - w * 0.1, base.y() - h * 0.82, base.x() - w * 0.35, base.y() - h * 0.92, base.x() + w * 0.05, base.y() - h);
    path.cubicTo(base.x() + w * 0.25, base.y() - h * 0.8, base.x() + w * 1.3, base.y() - h * 0.6, base.x() + w * 1.05, base.y() - h * 0.22);
    path.cubicTo(base.x() + w * 0.95, base.y() - h * 0.05, base.x() + w * 0.5, base.y(), base.x(), base.y());
    path.closeSubpath();
    return path;
}

QPainterPath underline()
{
    const QPointF middle(centre_x, underline_y);
    const QPainterPath left = blade(QPointF(centre_x - 10.0, underline_y), QPointF(centre_x - underline_reach, underline_y), 4.5);
    return mirrored_pair(left).united(diamond(middle, 8.0)).simplified();
}

} // namespace

namespace artwork {

QImage logo(const FontBook &fonts, int scale)
{
    const Grid grid(logo_size, scale);
    const QSize size = grid.size();
    const QPainterPath letters =
        fitted(text_path(QStringLiteral("QUORVANE"), fonts.display(120.0, wordmark_spacing)), wordmark_box);
    const QPainterPath ornament = emblem_metal().united(underline());
    const QPainterPath outer_flame = flame(QPointF(centre_x, emblem_centre.y() + 27.0), 56.0, 30.0);
    const QPainterPath inner_flame = flame(QPointF(centre_x + 1.0, emblem_centre.y() + 25.0), 30.0, 15.0);

    QImage image = canvas(size);

    // A dark cast-iron backing that outlines everything, so the logo reads on any ground.
    const QPainterPath everything = letters.united(ornament).united(outer_flame);
    compose(image, glow(everything.translated(0.0, 4.0), grid, 5, qRgb(0, 0, 0), 1.3f));
    const Finish iron{ColorRamp({{0.0f, palette::iron_black}, {0.5f, qRgb(52, 20, 8)}, {1.0f, qRgb(150, 70, 30)}}),
                      2, 5.0f, 0.25f, 18.0f, palette::bronze_light};
    compose(image, metal(grown(letters, 3.6).united(grown(ornament, 2.2)).united(grown(outer_flame, 2.2)), grid, iron));

    // The emblem's socket: a dark hollow inside the ring, glowing red from the flame.
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(grid.transform());
        QRadialGradient hollow(emblem_centre + QPointF(0.0, 8.0), emblem_radius);
        hollow.setColorAt(0.0, QColor::fromRgb(palette::ember_deep));
        hollow.setColorAt(0.7, QColor::fromRgb(palette::ember_crust));
        hollow.setColorAt(1.0, QColor::fromRgb(palette::iron_black));
        painter.fillPath(diamond(emblem_centre, emblem_radius - 2.0), hollow);
    }

    // Gilded metal of the emblem and the underline.
    const Finish gilt{ColorRamp({{0.0f, qRgb(60, 22, 4)},
                                 {0.3f, qRgb(150, 72, 14)},
                                 {0.5f, palette::gold},
                                 {0.75f, palette::gold_light},
                                 {1.0f, palette::white_hot}}),
                      2, 6.0f, 0.7f, 28.0f, palette::white_hot};
    compose(image, metal(ornament, grid, gilt));

    // The flame: orange outside, white-hot inside.
    const Finish fire{ColorRamp({{0.0f, palette::ember_red}, {0.5f, palette::molten_orange}, {1.0f, palette::ember_yellow}}),
                      2, 4.0f, 0.3f, 16.0f, palette::white_hot};
    compose(image, metal(outer_flame, grid, fire));
    const Finish core{ColorRamp({{0.0f, palette::ember_yellow}, {0.5f, qRgb(255, 232, 150)}, {1.0f, palette::white_hot}}),
                      2, 3.0f, 0.2f, 16.0f, palette::white_hot};
    compose(image, metal(inner_flame, grid, core));

    // Molten letters: hottest at the top, cooling toward the foot, with slow swirls of heat.
    const QRectF box = letters.boundingRect();
    const ColorRamp heat({{0.0f, palette::white_hot},
                          {0.22f, palette::ember_yellow},
                          {0.45f, palette::molten_amber},
                          {0.68f, palette::molten_orange},
                          {0.9f, palette::ember_red},
                          {1.0f, palette::ember_deep}});
    const Noise swirl(0x10601a1aU);
    const Field cover = coverage(letters, grid);
    const Relief relief(cover.blurred(grid.pixels(3)), grid.pixels(7.0f));
    compose(image, pixels(size, [&](int x, int y) -> QRgb {
                const float a = cover(x, y);
                if (a <= 0.0f)
                    return qRgba(0, 0, 0, 0);
                const qreal ly = grid.logical_x(y);
                const float v = float((ly - box.top()) / box.height());
                const float s = swirl.fbm(float(grid.logical_x(x)) * 0.02f, float(ly) * 0.05f, 3);
                QRgb c = heat.at(v * 1.05f + 0.25f * (s - 0.5f));
                c = scaled(c, 0.3f + 0.7f * relief.light(x, y));
                c = added(c, palette::white_hot, 0.6f * relief.specular(x, y, 22.0f));
                return qRgba(qRed(c), qGreen(c), qBlue(c), int(std::min(a, 1.0f) * 255.0f + 0.5f));
            }));
    return image;
}

} // namespace artwork
