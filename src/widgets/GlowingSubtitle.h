#pragma once

#include <QLabel>

class GlowEffect;

// A centred label whose text colour and surrounding glow pulse at two different rates.
class GlowingSubtitle final : public QLabel
{
    Q_OBJECT

public:
    explicit GlowingSubtitle(const QString &text, QWidget *parent = nullptr);

    double current_phase() const { return glow_phase; }
    // The text's colour of the current phase.
    QColor text_colour() const;

    // Derives the text colour, glow colour and blur radius from the phase and applies them.
    void update_style();

public slots:
    // One animation tick: advance the phase and restyle.
    void animate_glow();

private:
    // Advances the phase by one tick and applies it; returns what restyle() returns.
    QRegion next_phase();
    // Applies the phase; returns the glow's old and new areas, in the label's coordinates.
    QRegion restyle();
    QRect glow_area() const;

    // Radians, never reduced modulo a turn: the glow runs at 1.3 times the phase, so wrapping
    // it would make the glow jump.
    double glow_phase = 0.0;
    GlowEffect *glow_effect;
};
