#include "GlowingSubtitle.h"

#include "FrameClock.h"
#include "GlowEffect.h"
#include "WindowRepaint.h"

#include <QPalette>
#include <QTimer>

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
    , glow_timer(new QTimer(this))
    , glow_effect(new GlowEffect(this))
{
    setAlignment(Qt::AlignCenter);
    glow_timer->setInterval(tick_interval_ms);
    connect(glow_timer, &QTimer::timeout, this, &GlowingSubtitle::animate_glow);
    glow_timer->start();

    glow_effect->setOffset(0, 0);
    setGraphicsEffect(glow_effect);
    update_style();
}

void GlowingSubtitle::follow(FrameClock &clock)
{
    clock.add(this, glow_timer->interval(), [this] { animate_glow(); });
    glow_timer->stop();
}

void GlowingSubtitle::animate_glow()
{
    glow_phase += phase_per_tick;
    update_style();
}

QColor GlowingSubtitle::text_colour() const
{
    return palette().color(QPalette::WindowText);
}

void GlowingSubtitle::update_style()
{
    const double intensity = 0.7 + 0.3 * std::sin(glow_phase);
    const double glow_intensity = 0.5 + 0.5 * std::sin(glow_phase * glow_rate);
    const QRect before = glow_area();

    glow_effect->set_glow_colour(QColor(int(255 * glow_intensity), int(100 * glow_intensity), 0,
                                        int(200 * glow_intensity)));
    set_blur_radius(int(25 + 15 * glow_intensity));

    // A sheet set from outside is replaced; ours is applied once and then left alone.
    if (styleSheet() != type_sheet)
        setStyleSheet(type_sheet);
    const QColor text(int(255 * intensity), int(120 * intensity), int(30 * intensity));
    if (palette().color(QPalette::WindowText) != text) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, text);
        setPalette(colours);
    }

    // The glow's old and new areas, asked through the window so that they join the frame's one
    // repaint with the other ticks.
    if (QWidget *parent = parentWidget())
        WindowRepaint::request(parent, before | glow_area());
}

QRect GlowingSubtitle::glow_area() const
{
    return glow_effect->boundingRectFor(QRectF(rect())).toAlignedRect().translated(pos());
}

void GlowingSubtitle::set_blur_radius(int radius)
{
    // A new blur radius changes the glow's bounding rectangle, and for that the toolkit repaints
    // the whole parent: here the whole window, ten times a second. Only the glow's old and new
    // areas can change, and update_style asks for those; the parent's own update is held back
    // for the one call that would make it.
    QWidget *parent = parentWidget();
    if (!parent || !parent->updatesEnabled() || !isVisible() || radius == glow_effect->blurRadius()) {
        glow_effect->setBlurRadius(radius);
        return;
    }
    parent->setAttribute(Qt::WA_UpdatesDisabled, true);
    glow_effect->setBlurRadius(radius);
    parent->setAttribute(Qt::WA_UpdatesDisabled, false);
}
