#pragma once

#include <QLabel>

class FrameClock;
class GlowEffect;
class QTimer;

// A centred label whose text colour and surrounding glow pulse at two different rates.
class GlowingSubtitle final : public QLabel
{
    Q_OBJECT

public:
    explicit GlowingSubtitle(const QString &text, QWidget *parent = nullptr);

    double current_phase() const { return glow_phase; }
    // The text's colour of the current phase.
    QColor text_colour() const;

    // Lets `clock` drive the animation from now on, at the same interval, in place of the own timer.
    void follow(FrameClock &clock);

    // Derives the text colour, glow colour and blur radius from the phase and applies them.
    void update_style();

public slots:
    // One animation tick: advance the phase and restyle.
    void animate_glow();

private:
    // The glow's bounding rectangle in the parent's coordinates.
    QRect glow_area() const;
    void set_blur_radius(int radius);

    // Radians, never reduced modulo a turn: the glow runs at 1.3 times the phase, so wrapping
    // it would make the glow jump.
    double glow_phase = 0.0;
    QTimer *glow_timer;
    GlowEffect *glow_effect; // a drop shadow at offset (0, 0) that re-blurs only on change
};
