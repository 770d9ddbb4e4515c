#include "GlowingSubtitle.h"

#include "FrameClock.h"
#include "GlowEffect.h"
#include "WindowRepaint.h"

#include <QPalette>

#include <cmath>

namespace {
constexpr int tick_interval_ms = 50;
constexpr double phase_per_tick = 0.08;
constexpr double glow_rate = 1.3;

// Everything of the label's look but its colour, which changes every tick. The colour goes into
// the palette, where a style sheet's `color` would put it: the same pixels, without parsing and
// applying a sheet (and laying the column out again) twenty times a second.
const QString type_sheet = QStringLiteral("font-size: 18px; font-family: 'Georgia', serif; "
                                          "letter-spacing: 10px; font-style: italic;");
} // namespace

GlowingSubtitle::GlowingSubtitle(const QString &text, QWidget *parent)
    : QLabel(text, parent)
    , glow_effect(GlowEffect::give(this, looks::subtitle(0)))
{
    setAlignment(Qt::AlignCenter);
    update_style();
    FrameClock::animate(this, tick_interval_ms, [this] { return next_phase(); });
}

void GlowingSubtitle::animate_glow()
{
    WindowRepaint::request(this, next_phase());
}

QRegion GlowingSubtitle::next_phase()
{
    glow_phase += phase_per_tick;
    return restyle();
}

QColor GlowingSubtitle::text_colour() const
{
    return palette().color(QPalette::WindowText);
}

void GlowingSubtitle::update_style()
{
    WindowRepaint::request(this, restyle());
}

QRegion GlowingSubtitle::restyle()
{
    const double intensity = 0.7 + 0.3 * std::sin(glow_phase);
    const QRect before = glow_area();
    glow_effect->pulse(looks::subtitle(0.5 + 0.5 * std::sin(glow_phase * glow_rate)));

    // A sheet set from outside is replaced; ours is applied once and then left alone.
    if (styleSheet() != type_sheet)
        setStyleSheet(type_sheet);
    const QColor text(int(255 * intensity), int(120 * intensity), int(30 * intensity));
    if (palette().color(QPalette::WindowText) != text) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, text);
        setPalette(colours);
    }
    return QRegion(before) | glow_area();
}

QRect GlowingSubtitle::glow_area() const
{
    return glow_effect->boundingRectFor(QRectF(rect())).toAlignedRect();
}
