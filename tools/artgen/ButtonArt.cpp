// The three picture buttons. They share one plate (a chamfered metal rim around a face, a round
// medallion for the icon on the left, the word on the right) and differ in metal, face and icon:
// amber with a download arrow for updating, steel and bronze with a gear for the settings, and
// bright fire with a play mark for starting the game, the primary action. The window shows them at
// 90 % opacity at rest and dims a disabled one to 40 %, so they are drawn at full brightness.

#include "Artwork.h"
#include "Drawing.h"
#include "FontBook.h"
#include "Noise.h"
#include "Palette.h"
#include "Relief.h"

#include <cmath>

namespace {

using namespace drawing;

constexpr qreal chamfer = 14.0;
constexpr qreal rim_width = 4.0;
constexpr QPointF medallion_centre(35.0, 32.0);
constexpr qreal medallion_radius = 21.0;
constexpr qreal text_left = 62.0;
constexpr qreal text_right = 248.0;
constexpr qreal text_pixel_size = 23.0;
constexpr qreal text_spacing = 2.0;

struct ButtonStyle
{
    QString word;
    Finish rim;
    ColorRamp face;          // top (0) to bottom (1) of the face
    float face_grain;        // how much the face's texture shows
    bool molten_face;        // a face of fire rather than metal
    Finish icon;
    QRgb text;
    QRgb text_outline;
    quint32 seed;            // of the face's texture
};

ButtonStyle style_of(artwork::ButtonKind kind)
{
    switch (kind) {
    case artwork::ButtonKind::update:
        return {QStringLiteral("UPDATE"),
                Finish{ColorRamp({{0.0f, qRgb(40, 18, 2)}, {0.3f, qRgb(110, 60, 10)}, {0.5f, palette::gold},
                                  {0.8f, palette::gold_light}, {1.0f, palette::white_hot}}),
                       2, 5.0f, 0.6f, 26.0f, palette::white_hot},
                ColorRamp({{0.0f, qRgb(170, 96, 20)}, {0.45f, qRgb(118, 58, 8)}, {1.0f, qRgb(58, 24, 2)}}),
                0.25f, false,
                Finish{ColorRamp({{0.0f, qRgb(120, 60, 0)}, {0.5f, palette::ember_yellow}, {1.0f, palette::white_hot}}),
                       1, 4.0f, 0.5f, 20.0f, palette::white_hot},
                palette::text_light, palette::text_outline, 0xb0770002};
    case artwork::ButtonKind::config:
        return {QStringLiteral("SETTINGS"),
                Finish{ColorRamp({{0.0f, palette::steel_dark}, {0.3f, qRgb(66, 60, 58)}, {0.5f, palette::steel},
                                  {0.8f, palette::steel_light}, {1.0f, qRgb(250, 246, 240)}}),
                       2, 5.0f, 0.6f, 30.0f, qRgb(255, 250, 240)},
                ColorRamp({{0.0f, qRgb(84, 74, 70)}, {0.45f, qRgb(50, 43, 41)}, {1.0f, qRgb(22, 18, 18)}}),
                0.3f, false,
                Finish{ColorRamp({{0.0f, palette::bronze_dark}, {0.5f, palette::bronze_light}, {1.0f, palette::gold_light}}),
                       1, 4.0f, 0.5f, 20.0f, palette::white_hot},
                qRgb(236, 226, 214), qRgb(14, 10, 10), 0xb0770003};
    case artwork::ButtonKind::play:
        break;
    }
    return {QStringLiteral("PLAY"),
            Finish{ColorRamp({{0.0f, qRgb(70, 14, 0)}, {0.3f, qRgb(190, 70, 0)}, {0.5f, qRgb(255, 160, 30)},
                              {0.8f, palette::gold_light}, {1.0f, palette::white_hot}}),
                   2, 5.0f, 0.7f, 26.0f, palette::white_hot},
            ColorRamp({{0.0f, palette::ember_yellow}, {0.3f, palette::molten_amber}, {0.62f, palette::molten_orange},
                       {1.0f, qRgb(150, 26, 0)}}),
            0.35f, true,
            Finish{ColorRamp({{0.0f, qRgb(200, 120, 60)}, {0.5f, qRgb(255, 248, 230)}, {1.0f, qRgb(255, 255, 255)}}),
                   1, 4.0f, 0.3f, 20.0f, qRgb(255, 255, 255)},
            qRgb(255, 252, 240), qRgb(90, 14, 0), 0xb0770001};
}

QPainterPath download_icon()
{
    QPainterPath shaft;
    shaft.addRoundedRect(QRectF(-3.5, -12.0, 7.0, 12.0), 1.5, 1.5);
    QPainterPath head;
    head.moveTo(-10.0, -1.0);
    head.lineTo(10.0, -1.0);
    head.lineTo(0.0, 9.0);
    head.closeSubpath();
    QPainterPath tray;
    tray.moveTo(-12.5, 6.0);
    tray.lineTo(-12.5, 13.5);
    tray.lineTo(12.5, 13.5);
    tray.lineTo(12.5, 6.0);
    tray.lineTo(9.0, 6.0);
    tray.lineTo(9.0, 10.0);
    tray.lineTo(-9.0, 10.0);
    tray.lineTo(-9.0, 6.0);
    tray.closeSubpath();
    return shaft.united(head).united(tray).simplified();
}

QPainterPath gear_icon()
{
    constexpr int teeth = 8;
    QPainterPath gear;
    gear.addEllipse(QPointF(0.0, 0.0), 9.5, 9.5);
    for (int i = 0; i < teeth; ++i) {
        QPainterPath tooth;
        tooth.moveTo(-3.0, -8.0);
        tooth.lineTo(-2.2, -13.5);
        tooth.lineTo(2.2, -13.5);
        tooth.lineTo(3.0, -8.0);
        tooth.closeSubpath();
        gear = gear.united(QTransform().rotate(360.0 * i / teeth).map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(0.0, 0.0), 4.0, 4.0);
    return gear.subtracted(hole).simplified();
}

QPainterPath play_icon()
{
    QPainterPath triangle;
    triangle.moveTo(-7.0, -12.0);
    triangle.lineTo(13.0, 0.0);
    triangle.lineTo(-7.0, 12.0);
    triangle.closeSubpath();
    return triangle;
}

QPainterPath icon_of(artwork::ButtonKind kind)
{
    switch (kind) {
    case artwork::ButtonKind::update:
        return download_icon();
    case artwork::ButtonKind::config:
        return gear_icon();
    case artwork::ButtonKind::play:
        break;
    }
    return play_icon();
}

} // namespace

namespace artwork {

QImage button(ButtonKind kind, const FontBook &fonts, int scale)
{
    const Grid grid(button_size, scale);
    const QSize size = grid.size();
    const QSize logical = button_size;
    const ButtonStyle style = style_of(kind);
    const QRectF outer(0.5, 0.5, logical.width() - 1.0, logical.height() - 1.0);
    const QPainterPath plate = chamfered(outer, chamfer);
    const QRectF face_rect = outer.adjusted(rim_width, rim_width, -rim_width, -rim_width);
    const QPainterPath face = chamfered(face_rect, chamfer - rim_width * 0.414);
    QPainterPath medallion;
    medallion.addEllipse(medallion_centre, medallion_radius, medallion_radius);
    QPainterPath medallion_floor;
    medallion_floor.addEllipse(medallion_centre, medallion_radius - 2.5, medallion_radius - 2.5);

    QImage image = canvas(size);

    // The face: a vertical gradient with a little texture, shaded under the rim.
    const Field face_cover = coverage(face, grid);
    const Field under_rim = coverage(plate.subtracted(face), grid).blurred(grid.pixels(3));
    const Noise grain(style.seed);
    compose(image, pixels(size, [&](int x, int y) -> QRgb {
                const float a = face_cover(x, y);
                if (a <= 0.0f)
                    return qRgba(0, 0, 0, 0);
                const qreal ly = grid.logical_x(y);
                const float v = float((ly - face_rect.top()) / face_rect.height());
                const float fx = float(grid.logical_x(x));
                const float fy = float(ly);
                float t = v;
                if (style.molten_face)
                    t += 0.18f * (grain.fbm(fx * 0.02f, fy * 0.05f, 3) - 0.5f);
                QRgb c = style.face.at(t);
                if (style.molten_face) {
                    // Tongues of flame licking up from the bottom edge.
                    const float tongue = grain.fbm(fx * 0.045f, fy * 0.02f + 3.0f, 3);
                    c = added(c, palette::ember_yellow, 0.35f * smoothstep(0.55f, 0.75f, tongue) * v);
                } else {
                    // Brushed metal: fine horizontal streaks.
                    c = scaled(c, 1.0f + style.face_grain * (grain.fbm(fx * 0.01f, fy * 0.8f, 3) - 0.5f));
                }
                c = scaled(c, 1.0f - 0.45f * under_rim(x, y) * (1.0f - 0.6f * v));
                return qRgba(qRed(c), qGreen(c), qBlue(c), int(a * 255.0f + 0.5f));
            }));

    // A sheen across the upper part of the face.
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(grid.transform());
        painter.setClipPath(face);
        QLinearGradient sheen(0.0, face_rect.top(), 0.0, face_rect.center().y());
        sheen.setColorAt(0.0, QColor(255, 250, 235, style.molten_face ? 110 : 60));
        sheen.setColorAt(1.0, QColor(255, 250, 235, 0));
        painter.fillRect(QRectF(face_rect.left(), face_rect.top(), face_rect.width(), face_rect.height() * 0.5), sheen);

        // The medallion's recessed floor, darker than the face so the icon stands out.
        QRadialGradient floor(medallion_centre + QPointF(0.0, 3.0), medallion_radius);
        floor.setColorAt(0.0, QColor(0, 0, 0, style.molten_face ? 70 : 40));
        floor.setColorAt(0.8, QColor(0, 0, 0, style.molten_face ? 120 : 110));
        floor.setColorAt(1.0, QColor(0, 0, 0, 170));
        painter.fillPath(medallion_floor, floor);
    }

    // Metal: the outer rim and the medallion's ring.
    compose(image, metal(plate.subtracted(face), grid, style.rim));
    compose(image, metal(medallion.subtracted(medallion_floor), grid, style.rim));

    // The icon, outlined dark so it reads on any face.
    const QPainterPath icon = QTransform::fromTranslate(medallion_centre.x(), medallion_centre.y()).map(icon_of(kind));
    compose(image, glow(icon, grid, 2, qRgb(0, 0, 0), 1.6f));
    compose(image, coverage(grown(icon, 1.2), grid).tinted(style.text_outline));
    compose(image, metal(icon, grid, style.icon));

    // The word: a dark drop shadow, a dark outline, then the light letters with a soft bevel.
    const QPainterPath natural = text_path(style.word, fonts.display(text_pixel_size, text_spacing));
    const QPointF centre((text_left + text_right) / 2.0, logical.height() / 2.0);
    const QPainterPath letters =
        QTransform::fromTranslate(centre.x() - natural.boundingRect().center().x(),
                                  centre.y() - natural.boundingRect().center().y())
            .map(natural);
    compose(image, glow(letters.translated(0.0, 1.5), grid, 2, qRgb(0, 0, 0), 1.4f));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(grid.transform());
        QPen outline(QColor::fromRgb(style.text_outline), 2.6);
        outline.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(letters, outline);
    }
    const Finish letter_finish{ColorRamp({{0.0f, scaled(style.text, 0.6f)}, {0.5f, style.text}, {1.0f, qRgb(255, 255, 255)}}),
                               1, 2.0f, 0.2f, 20.0f, qRgb(255, 255, 255)};
    compose(image, metal(letters, grid, letter_finish));
    return image;
}

} // namespace artwork
