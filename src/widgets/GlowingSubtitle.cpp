#include "GlowingSubtitle.h"

#include "GlowEffect.h"

#include <QTimer>

#include <cmath>

namespace {
constexpr int tick_interval_ms = 50;
constexpr double phase_per_tick = 0.08;
constexpr double glow_rate = 1.3;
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

void GlowingSubtitle::animate_glow()
{
    glow_phase += phase_per_tick;
    update_style();
}

void GlowingSubtitle::update_style()
{
    const double intensity = 0.7 + 0.3 * std::sin(glow_phase);
    const double glow_intensity = 0.5 + 0.5 * std::sin(glow_phase * glow_rate);

    glow_effect->setColor(QColor(int(255 * glow_intensity), int(100 * glow_intensity), 0,
                                 int(200 * glow_intensity)));
    set_blur_radius(int(25 + 15 * glow_intensity));

    const QString sheet = QStringLiteral("color: rgb(%1, %2, %3); font-size: 18px; "
                                         "font-family: 'Georgia', serif; letter-spacing: 10px; "
                                         "font-style: italic;")
                              .arg(int(255 * intensity))
                              .arg(int(120 * intensity))
                              .arg(int(30 * intensity));
    // Re-polishing is costly; an unchanged sheet (ours, from the last tick) needs none, while
    // anything set from outside differs and is replaced.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

QRect GlowingSubtitle::glow_area() const
{
    return glow_effect->boundingRectFor(QRectF(rect())).toAlignedRect().translated(pos());
}

void GlowingSubtitle::set_blur_radius(int radius)
{
    // A new blur radius changes the glow's bounding rectangle, and for that the toolkit repaints
    // the whole parent: here the whole window, ten times a second. Only the glow's old and new
    // areas can change, so that one rectangle is repainted instead; the parent's own update is
    // held back for the one call that would make it. A glow that reaches into a single repainted
    // rectangle is drawn clipped to it, so the logo's glow above needs no wider repaint.
    QWidget *parent = parentWidget();
    if (!parent || !parent->updatesEnabled() || !isVisible() || radius == glow_effect->blurRadius()) {
        glow_effect->setBlurRadius(radius);
        return;
    }
    const QRect before = glow_area();
    parent->setAttribute(Qt::WA_UpdatesDisabled, true);
    glow_effect->setBlurRadius(radius);
    parent->setAttribute(Qt::WA_UpdatesDisabled, false);
    parent->update(before | glow_area());
}
