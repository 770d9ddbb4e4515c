#pragma once

#include <QColor>

// Every glow and spark of the window. A restyle of what the program draws starts in this file,
// as a restyle of the pictures starts in the artwork's palette.
struct GlowLook
{
    QRgb colour;
    qreal blur_radius;
};

// A spark's glow: a radial gradient from `inner` at the centre through `middle` halfway out to
// nothing at `glow_radius`, with a solid core of `core_radius` on top.
struct SparkLook
{
    QRgb inner, middle, core;
    double glow_radius, core_radius;
};

namespace looks {

constexpr GlowLook button_at_rest{qRgba(255, 100, 0, 120), 15};
constexpr GlowLook button_hovered{qRgba(255, 150, 50, 200), 30};
constexpr GlowLook logo{qRgba(255, 100, 0, 180), 40};
constexpr GlowLook status_line{qRgba(255, 136, 0, 150), 20};

// The subtitle's glow at `intensity` (0 to 1): from out of sight to a wide bright orange.
inline GlowLook subtitle(double intensity)
{
    return {qRgba(int(255 * intensity), int(100 * intensity), 0, int(200 * intensity)),
            qreal(int(25 + 15 * intensity))};
}

// A spark of base radius `size` whose colour runs from orange (phase 0) to yellow (phase 1).
inline SparkLook spark(double size, double colour_phase, double opacity)
{
    const int green = int(100 + 150 * colour_phase);
    const int blue = int(50 * colour_phase);
    return {qRgba(255, green, blue, int(255 * opacity * 0.6)), qRgba(255, green, blue, int(100 * opacity)),
            qRgba(255, 200, 100, int(255 * opacity)), 3.0 * size, 0.5 * size};
}

} // namespace looks
