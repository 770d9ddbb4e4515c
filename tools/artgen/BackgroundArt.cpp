// The background: a shaped slab of obsidian in a bronze-and-iron frame, floating on the desktop
// (everything around it is transparent, with a soft shadow and ember halo at its edge). Lava light
// seeps through cracks near its edges, a forge grate at its foot glows where the window's fire
// particles rise, smoke drifts across it, and the places where the window puts its controls are
// kept calm and dark so that text stays readable.

#include "Artwork.h"
#include "Drawing.h"
#include "Layout.h"
#include "Noise.h"
#include "Palette.h"
#include "Relief.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace drawing;

// The slab's outline. Its centre line is the column's, so the controls sit centred on it.
constexpr qreal centre_x = layout::column.x() + layout::column.width() / 2.0;
constexpr qreal slab_left = 252.0;
constexpr qreal slab_right = 2.0 * centre_x - slab_left;
constexpr qreal slab_top = 64.0;
constexpr qreal slab_bottom = 966.0;
constexpr qreal corner_cut = 44.0;
constexpr qreal crest_half_width = 214.0;
constexpr qreal crest_rise = 20.0;
constexpr qreal peak_rise = 14.0;
constexpr qreal foot_half_width = 334.0;
constexpr qreal foot_drop = 22.0;
constexpr qreal buttress_out = 8.0;
constexpr qreal buttress_top = 330.0;
constexpr qreal buttress_bottom = 702.0;
constexpr qreal rim_width = 18.0;

// The forge grate at the foot, where the rising particles start.
constexpr QRectF forge_slot(centre_x - 270.0, 822.0, 540.0, 112.0);
constexpr qreal forge_lip = 11.0;
constexpr int grate_bars = 9;
constexpr qreal grate_pitch = 54.0;
constexpr qreal grate_bar_width = 11.0;

// The plate that the window's minimise and close buttons sit on.
constexpr QRectF control_plate(1119.0, 253.0, 98.0, 54.0);

QPainterPath slab_outline()
{
    const qreal l = slab_left;
    const qreal r = slab_right;
    const qreal t = slab_top;
    const qreal b = slab_bottom;
    const qreal c = corner_cut;
    const qreal cx = centre_x;
    const QVector<QPointF> points = {
        {l, t + c}, {l + c, t},
        {cx - crest_half_width - crest_rise, t}, {cx - crest_half_width, t - crest_rise},
        {cx - 30.0, t - crest_rise}, {cx, t - crest_rise - peak_rise}, {cx + 30.0, t - crest_rise},
        {cx + crest_half_width, t - crest_rise}, {cx + crest_half_width + crest_rise, t},
        {r - c, t}, {r, t + c},
        {r, buttress_top}, {r + buttress_out, buttress_top + 12.0},
        {r + buttress_out, buttress_bottom - 12.0}, {r, buttress_bottom},
        {r, b - c}, {r - c, b},
        {cx + foot_half_width, b}, {cx + foot_half_width - foot_drop, b + foot_drop},
        {cx - foot_half_width + foot_drop, b + foot_drop}, {cx - foot_half_width, b},
        {l + c, b}, {l, b - c},
        {l, buttress_bottom}, {l - buttress_out, buttress_bottom - 12.0},
        {l - buttress_out, buttress_top + 12.0}, {l, buttress_top},
    };
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

// How strongly lava cracks may show at a point: fully near the frame and around the forge,
// faintly in the open field, hardly at all behind the logo and the status panel.
float crack_allowance(float x, float y)
{
    const float edge_distance = std::min({x - float(slab_left), float(slab_right) - x, y - float(slab_top),
                                          float(slab_bottom) - y});
    const float near_edge = 1.0f - smoothstep(24.0f, 64.0f, edge_distance);
    const float near_forge = smoothstep(780.0f, 880.0f, y);
    float allowance = std::max({0.16f, near_edge, near_forge});
    const auto inside = [x, y](const QRect &r, float feather) {
        const float dx = std::min(x - float(r.left()), float(r.right()) - x);
        const float dy = std::min(y - float(r.top()), float(r.bottom()) - y);
        return smoothstep(0.0f, feather, std::min(dx, dy));
    };
    allowance *= 1.0f - 0.9f * inside(QRect(380, 96, 726, 260), 40.0f);
    allowance *= 1.0f - 0.7f * inside(layout::status_frame, 30.0f);
    allowance *= 1.0f - 0.8f * inside(QRect(layout::column.x() - 20, layout::update_button.y() - 10,
                                            layout::column.width() + 40, layout::footer.bottom() + 16 - layout::update_button.y()),
                                      16.0f);
    return allowance;
}

// A Gaussian-like bump, 1 at the centre.
float bump(float x, float y, float cx, float cy, float rx, float ry)
{
    const float dx = (x - cx) / rx;
    const float dy = (y - cy) / ry;
    return std::exp(-(dx * dx + dy * dy));
}

void paint_shadow_and_halo(QImage &image, const QPainterPath &outline)
{
    const QSize size = image.size();
    const Field cover = Field::coverage(outline, size);
    Field shadow(size.width(), size.height());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            shadow(x, y) = cover.clamped(x, y - 12);
    compose(image, shadow.blurred(14).tinted(qRgb(0, 0, 0), 0.75f));
    compose(image, cover.blurred(7).tinted(palette::molten_orange, 0.55f));
}

void paint_stone(QImage &image, const QPainterPath &body)
{
    const QSize size = image.size();
    const Field cover = Field::coverage(grown(body, 1.0), size);
    const Field hollow = cover.blurred(26);   // low near the frame: the slab's edges sit in shadow

    const Noise mottle(0x0b51d001);
    const Noise grain(0x0b51d002);
    const Noise sheen(0x0b51d003);
    const Noise warp(0x0b51d004);
    const Noise fissure(0x0b51d005);
    const Noise fine_fissure(0x0b51d008);
    const Noise presence(0x0b51d006);
    const Noise smoke(0x0b51d007);

    // The cracks first: their glow spreads, so it is blurred before the stone is coloured.
    Field cracks(size.width(), size.height());
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (cover(x, y) <= 0.0f)
                continue;
            const float fx = float(x);
            const float fy = float(y);
            // Fractures run along the edges of a Voronoi tiling whose straight edges are bent by a
            // broad warp and roughened by a fine one; the distance to an edge is in pixels, so
            // each crack has an even, chosen width.
            const float bx = fx + 40.0f * warp.signed_fbm(fx * 0.004f, fy * 0.004f, 2);
            const float by = fy + 40.0f * warp.signed_fbm(fx * 0.004f + 31.7f, fy * 0.004f - 17.3f, 2);
            const float jx = bx + 5.0f * warp.signed_fbm(fx * 0.03f + 3.3f, fy * 0.03f, 3);
            const float jy = by + 5.0f * warp.signed_fbm(fx * 0.03f - 8.1f, fy * 0.03f + 2.2f, 3);
            const auto fracture = [jx, jy](const Noise &cells, float cell_size) {
                return cells.cell_edge(jx / cell_size, jy / cell_size) * cell_size;
            };
            const float here = smoothstep(0.46f, 0.62f, presence.fbm(fx * 0.003f, fy * 0.003f, 3));
            const float major = 1.0f - smoothstep(0.3f, 0.6f + 2.2f * here, fracture(fissure, 120.0f));
            const float crazing = smoothstep(0.5f, 0.66f, presence.fbm(fx * 0.006f + 40.0f, fy * 0.006f, 3));
            const float minor = 1.0f - smoothstep(0.2f, 0.4f + 0.9f * crazing, fracture(fine_fissure, 42.0f));
            cracks(x, y) = std::max(major * here, 0.6f * minor * crazing) * crack_allowance(fx, fy);
        }
    }
    const Field crack_glow = cracks.blurred(3);
    const Field crack_haze = cracks.blurred(12);

    compose(image, pixels(size, [&](int x, int y) -> QRgb {
                const float a = cover(x, y);
                if (a <= 0.0f)
                    return qRgba(0, 0, 0, 0);
                const float fx = float(x);
                const float fy = float(y);
                const float v = fy / float(size.height());

                // Obsidian: near black, warmer toward the fire below, mottled and grained.
                const float m = mottle.fbm(fx * 0.004f, fy * 0.004f, 5);
                QRgb c = mix(palette::obsidian, palette::obsidian_warm, 0.25f + 0.75f * v * v + 0.4f * (m - 0.5f));
                c = scaled(c, 0.75f + 0.7f * (m - 0.5f) + 0.25f * (grain.fbm(fx * 0.06f, fy * 0.06f, 2) - 0.5f));
                // Glassy sheens where the stone's fracture faces catch the light.
                const float s = sheen.fbm(fx * 0.0022f + 0.6f * m, fy * 0.0026f, 3);
                c = mix(c, palette::stone_sheen, 0.16f * smoothstep(0.62f, 0.8f, s));
                c = scaled(c, 0.45f + 0.55f * hollow(x, y));

                // Firelight: the forge below, a low red warmth behind the logo.
                const float forge = bump(fx, fy, float(centre_x), float(forge_slot.center().y()), 430.0f, 250.0f);
                c = added(c, palette::molten_orange, 0.34f * forge * forge);
                c = added(c, palette::ember_deep, 0.35f * forge);
                c = added(c, palette::ember_deep, 0.22f * bump(fx, fy, float(centre_x), 190.0f, 420.0f, 150.0f));

                // Smoke drifting up and across.
                const float sx = fx * 0.0024f + 0.9f * warp.signed_fbm(fx * 0.002f, fy * 0.002f, 3);
                const float sy = fy * 0.0042f + 0.9f * warp.signed_fbm(fx * 0.002f + 9.1f, fy * 0.002f + 4.4f, 3);
                const float wisp = smoothstep(0.5f, 0.76f, smoke.fbm(sx, sy, 5));
                c = mix(c, palette::smoke, 0.16f * wisp * (0.55f + 0.45f * (1.0f - v)));

                // Lava in the cracks: a dark scorched edge, a red glow, a bright core.
                c = scaled(c, 1.0f - 0.5f * std::min(1.0f, crack_haze(x, y) * 3.0f) * (1.0f - cracks(x, y)));
                c = added(c, palette::ember_red, 1.6f * crack_haze(x, y));
                c = added(c, palette::molten_orange, 1.4f * crack_glow(x, y));
                c = mix(c, palette::ember_yellow, cracks(x, y) * (0.7f + 0.3f * forge));
                // Dither: a level or so of noise hides the bands of the slow, dark gradients.
                const auto dithered = [](int channel, float noise) {
                    return std::clamp(channel + int(std::lround((noise - 0.5f) * 2.0f)), 0, 255);
                };
                c = qRgb(dithered(qRed(c), grain.white(x, y)), dithered(qGreen(c), grain.white(y, x)),
                         dithered(qBlue(c), grain.white(x, y)));
                return qRgba(qRed(c), qGreen(c), qBlue(c), int(std::min(a, 1.0f) * 255.0f + 0.5f));
            }));
}

// A soft darkening under the column's controls, so their text reads well over the stone.
void paint_control_shade(QImage &image)
{
    QPainterPath calm;
    calm.addRoundedRect(QRectF(layout::column.x() + 6.0, layout::status_frame.y() - 10.0, layout::column.width() - 12.0,
                               layout::footer.bottom() - layout::status_frame.y() + 14.0),
                        24.0, 24.0);
    compose(image, glow(calm, Grid(image.size(), 1), 22, qRgb(0, 0, 0), 0.45f));
}

void paint_frame(QImage &image, const QPainterPath &outline, const QPainterPath &body)
{
    const QSize size = image.size();
    const Field ring = Field::coverage(outline.subtracted(body), size);
    // A groove runs along the middle of the frame.
    QPainterPathStroker groove_stroke;
    groove_stroke.setWidth(1.8);
    groove_stroke.setJoinStyle(Qt::MiterJoin);
    const Field groove = Field::coverage(groove_stroke.createStroke(shrunk(outline, rim_width / 2.0)), size).blurred(1);
    Field height = ring.blurred(3);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            height(x, y) -= 0.7f * groove(x, y);
    const Relief relief(height, 9.0f);
    const Finish bronze{ColorRamp({{0.0f, palette::iron_black},
                                   {0.3f, palette::iron_dark},
                                   {0.5f, palette::bronze_dark},
                                   {0.75f, palette::bronze},
                                   {1.0f, palette::bronze_light}}),
                        3, 9.0f, 0.5f, 26.0f, palette::gold_light};
    compose(image, metal(ring, relief, bronze, [](int, int y, QRgb lit) {
                // The forge's light catches the lower part of the frame.
                return added(lit, palette::molten_orange, 0.3f * smoothstep(560.0f, 980.0f, float(y)));
            }));

    // A thin molten seam between the frame and the stone.
    QPainterPathStroker seam_stroke;
    seam_stroke.setWidth(2.0);
    const QPainterPath seam = seam_stroke.createStroke(body);
    compose(image, glow(seam, Grid(size, 1), 5, palette::molten_orange, 0.9f));
    compose(image, Field::coverage(seam, size).tinted(palette::molten_amber, 0.85f));
}

void paint_forge(QImage &image)
{
    const QSize size = image.size();
    const qreal radius = forge_slot.height() / 2.0;
    QPainterPath slot;
    slot.addRoundedRect(forge_slot, radius, radius);
    QPainterPath mouth;
    mouth.addRoundedRect(forge_slot.adjusted(-forge_lip, -forge_lip, forge_lip, forge_lip), radius + forge_lip,
                         radius + forge_lip);

    // Heat haze rising from the mouth.
    compose(image, glow(slot.translated(0.0, -30.0), Grid(size, 1), 40, palette::molten_orange, 0.35f));

    // Lava: a dark crust broken by bright rivers, hottest low in the pit.
    const Noise plates(0x0f0e6e01);
    const Noise churn(0x0f0e6e02);
    const ColorRamp lava({{0.0f, palette::ember_crust},
                          {0.3f, palette::ember_deep},
                          {0.5f, palette::ember_red},
                          {0.65f, palette::molten_orange},
                          {0.8f, palette::molten_amber},
                          {0.92f, palette::ember_yellow},
                          {1.0f, palette::white_hot}});
    const Field pit = Field::coverage(slot, size);
    const Field lip_shadow = Field::coverage(mouth.subtracted(slot), size).blurred(6);
    compose(image, pixels(size, [&](int x, int y) -> QRgb {
                const float a = pit(x, y);
                if (a <= 0.0f)
                    return qRgba(0, 0, 0, 0);
                const float fx = float(x);
                const float fy = float(y);
                const float v = float((fy - forge_slot.top()) / forge_slot.height());
                // Plates of cooling crust drifting on the melt, wider than high (seen at a slant),
                // with the melt glowing up between them.
                constexpr float plate_size = 30.0f;
                const float wx = fx + 8.0f * churn.signed_fbm(fx * 0.03f, fy * 0.03f, 3);
                const float wy = fy + 8.0f * churn.signed_fbm(fx * 0.03f + 6.1f, fy * 0.03f, 3);
                quint32 plate = 0;
                const float gap = plates.cell_edge(wx / (plate_size * 1.6f), wy / plate_size, &plate) * plate_size;
                const float plate_heat = float(plate % 1000U) / 1000.0f;
                const float deep = bump(fx, fy, float(centre_x), float(forge_slot.bottom()), 320.0f, 80.0f);
                const float crust = 0.04f + 0.16f * plate_heat + 0.2f * churn.fbm(fx * 0.05f, fy * 0.08f, 3) + 0.22f * deep;
                const float seam = std::exp(-gap / (2.0f + 2.5f * deep));
                float heat = crust + (0.8f + 0.2f * deep - crust) * seam;
                heat *= 1.0f - 0.55f * lip_shadow(x, y) * (1.0f - 0.5f * v);
                const QRgb c = lava.at(heat);
                return qRgba(qRed(c), qGreen(c), qBlue(c), int(std::min(a, 1.0f) * 255.0f + 0.5f));
            }));

    // The iron grate in front of the fire, its edges lit from behind.
    QPainterPath bars;
    for (int i = 0; i < grate_bars; ++i) {
        const qreal x = centre_x + (i - (grate_bars - 1) / 2.0) * grate_pitch - grate_bar_width / 2.0;
        bars.addRoundedRect(QRectF(x, forge_slot.top() - 4.0, grate_bar_width, forge_slot.height() + 8.0), 4.0, 4.0);
    }
    bars = bars.intersected(mouth);
    compose(image, glow(bars, Grid(size, 1), 3, palette::molten_orange, 0.9f));
    const Finish iron{ColorRamp({{0.0f, palette::iron_black}, {0.5f, qRgb(30, 16, 10)}, {1.0f, palette::bronze}}),
                      2, 6.0f, 0.3f, 20.0f, palette::ember_yellow};
    compose(image, metal(bars, Grid(size, 1), iron));

    // The carved lip around the mouth, lit red from the pit inside it.
    const Field pit_light = pit.blurred(8);
    const Finish lip{ColorRamp({{0.0f, palette::iron_black},
                                {0.35f, palette::iron_dark},
                                {0.5f, palette::bronze_dark},
                                {0.8f, palette::bronze},
                                {1.0f, palette::bronze_light}}),
                     3, 9.0f, 0.45f, 24.0f, palette::gold_light};
    compose(image, metal(mouth.subtracted(slot), Grid(size, 1), lip, [&](int x, int y, QRgb lit) {
                return added(lit, palette::molten_orange, 1.4f * pit_light(x, y));
            }));
}

void paint_rivet(QPainter &painter, QPointF at, qreal radius)
{
    QRadialGradient shadow(at + QPointF(0.0, 1.5), radius * 1.7);
    shadow.setColorAt(0.5, QColor(0, 0, 0, 180));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.setBrush(shadow);
    painter.drawEllipse(at + QPointF(0.0, 1.5), radius * 1.7, radius * 1.7);
    QRadialGradient dome(at - QPointF(radius * 0.35, radius * 0.4), radius * 1.3);
    dome.setColorAt(0.0, QColor::fromRgb(palette::gold_light));
    dome.setColorAt(0.35, QColor::fromRgb(palette::bronze));
    dome.setColorAt(1.0, QColor::fromRgb(palette::iron_dark));
    painter.setBrush(dome);
    painter.drawEllipse(at, radius, radius);
}

void paint_gem(QImage &image, QPointF at, qreal radius)
{
    QPainterPath stone;
    stone.moveTo(at.x(), at.y() - radius);
    stone.lineTo(at.x() + radius, at.y());
    stone.lineTo(at.x(), at.y() + radius);
    stone.lineTo(at.x() - radius, at.y());
    stone.closeSubpath();
    QPainterPath setting;
    setting.addEllipse(at, radius * 1.3, radius * 1.3);
    compose(image, glow(stone, Grid(image.size(), 1), int(radius), palette::molten_orange, 1.6f));
    const Finish bronze{ColorRamp({{0.0f, palette::iron_black}, {0.5f, palette::bronze}, {1.0f, palette::gold_light}}),
                        2, 6.0f, 0.6f, 24.0f, palette::white_hot};
    compose(image, metal(setting.subtracted(stone), Grid(image.size(), 1), bronze));
    const Finish ember{ColorRamp({{0.0f, palette::ember_red}, {0.5f, palette::molten_amber}, {1.0f, palette::white_hot}}),
                       2, 5.0f, 0.9f, 30.0f, palette::white_hot};
    compose(image, metal(stone, Grid(image.size(), 1), ember));
}

// Engraved lines with a molten thread that flank the subtitle under the logo.
void paint_subtitle_flourishes(QImage &image)
{
    const qreal y = layout::subtitle.center().y() + 0.5;
    const qreal inner = 236.0;   // half the gap left for the subtitle's text
    const qreal outer = 392.0;
    QImage layer = canvas(image.size());
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const int side : {-1, 1}) {
            const qreal near = centre_x + side * inner;
            const qreal far = centre_x + side * outer;
            QLinearGradient fade(near, y, far, y);
            fade.setColorAt(0.0, QColor::fromRgb(palette::molten_amber));
            fade.setColorAt(1.0, QColor(255, 102, 0, 0));
            painter.setPen(QPen(QColor(0, 0, 0, 200), 3.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(near, y), QPointF(far, y));
            painter.setPen(QPen(QBrush(fade), 1.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(near, y), QPointF(far, y));
            QPainterPath tip;
            tip.moveTo(near - side * 1.0, y - 4.5);
            tip.lineTo(near + side * 5.0, y);
            tip.lineTo(near - side * 1.0, y + 4.5);
            tip.lineTo(near - side * 7.0, y);
            tip.closeSubpath();
            painter.fillPath(tip, QColor::fromRgb(palette::molten_amber));
        }
    }
    compose(image, layer);
}

// A recessed plate for the window's minimise and close buttons, so they look built in.
void paint_control_plate(QImage &image)
{
    QPainterPath plate;
    plate.addRoundedRect(control_plate, 14.0, 14.0);
    QPainterPath floor;
    floor.addRoundedRect(control_plate.adjusted(3.0, 3.0, -3.0, -3.0), 11.0, 11.0);
    const Finish bronze{ColorRamp({{0.0f, palette::iron_black}, {0.5f, palette::bronze_dark}, {1.0f, palette::bronze_light}}),
                        1, 4.0f, 0.4f, 24.0f, palette::gold_light};
    compose(image, glow(plate.translated(0.0, 3.0), Grid(image.size(), 1), 6, qRgb(0, 0, 0), 0.9f));
    compose(image, metal(plate.subtracted(floor), Grid(image.size(), 1), bronze));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient depth(0.0, control_plate.top(), 0.0, control_plate.bottom());
    depth.setColorAt(0.0, QColor(0, 0, 0, 230));
    depth.setColorAt(1.0, QColor(20, 6, 2, 190));
    painter.fillPath(floor, depth);
}

void paint_ornaments(QImage &image)
{
    const qreal mid = rim_width / 2.0;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const qreal y : {150.0, 230.0, 780.0, 860.0}) {
            paint_rivet(painter, QPointF(slab_left + mid, y), 4.0);
            paint_rivet(painter, QPointF(slab_right - mid, y), 4.0);
        }
        for (const qreal dx : {300.0, 380.0}) {
            paint_rivet(painter, QPointF(centre_x - dx, slab_top + mid), 4.0);
            paint_rivet(painter, QPointF(centre_x + dx, slab_top + mid), 4.0);
            paint_rivet(painter, QPointF(centre_x - dx - 60.0, slab_bottom - mid), 4.0);
            paint_rivet(painter, QPointF(centre_x + dx + 60.0, slab_bottom - mid), 4.0);
        }
        for (const qreal dx : {-120.0, 120.0})
            paint_rivet(painter, QPointF(centre_x + dx, slab_top - crest_rise + mid), 4.0);
    }
    const qreal corner = corner_cut / 2.0 + mid * 0.7071;
    paint_gem(image, QPointF(slab_left + corner, slab_top + corner), 7.0);
    paint_gem(image, QPointF(slab_right - corner, slab_top + corner), 7.0);
    paint_gem(image, QPointF(slab_left + corner, slab_bottom - corner), 7.0);
    paint_gem(image, QPointF(slab_right - corner, slab_bottom - corner), 7.0);
    paint_gem(image, QPointF(centre_x, slab_top - crest_rise - 2.0), 9.0);
    const qreal buttress_middle = (buttress_top + buttress_bottom) / 2.0;
    paint_gem(image, QPointF(slab_left - buttress_out + mid + 1.0, buttress_middle), 8.0);
    paint_gem(image, QPointF(slab_right + buttress_out - mid - 1.0, buttress_middle), 8.0);
}

} // namespace

namespace artwork {

QImage background()
{
    const QPainterPath outline = slab_outline();
    const QPainterPath body = shrunk(outline, rim_width);
    QImage image = canvas(background_size);
    paint_shadow_and_halo(image, outline);
    paint_stone(image, body);
    paint_control_shade(image);
    paint_subtitle_flourishes(image);
    paint_forge(image);
    paint_frame(image, outline, body);
    paint_control_plate(image);
    paint_ornaments(image);
    return image;
}

} // namespace artwork
