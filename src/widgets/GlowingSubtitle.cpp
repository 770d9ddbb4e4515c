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
    glow_effect->setBlurRadius(int(25 + 15 * glow_intensity));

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
