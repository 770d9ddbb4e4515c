#pragma once

#include "RandomSource.h"

// One spark of the fire animation: a plain record whose fields the background widget reads to
// paint it. Positions are widget pixels, y growing downward; one update() is one animation tick.
class FireParticle final
{
public:
    enum class Direction { up, down };

    // Draws size, speed, drift, life and color_phase from `random`, in that order
    // (the process's generator when none is given).
    FireParticle(double x, double y, int max_height, Direction direction = Direction::up,
                 const RandomSource &random = {});

    void update();
    bool is_dead() const;

    double x;
    double y;
    int max_height;       // the widget's height at birth: a falling particle is retired below it
    Direction direction;
    double size;          // base radius: glow 3 x size, core 0.5 x size
    double speed;         // vertical pixels per tick
    double drift;         // steady sideways pixels per tick, before the wobble
    double life;          // retired at 0 or below
    double color_phase;   // 0 orange .. 1 yellow, fixed for the particle's life
    double opacity = 0.0; // set by update(); a particle is always updated before it is painted
};
