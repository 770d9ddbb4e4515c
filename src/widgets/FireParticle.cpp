/*
 * Sets up a spark from random draws, then moves, fades and shrinks it tick by tick until its life
 * runs out or it passes the edge it heads for.
 */
#include "FireParticle.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double life_per_tick = 0.008;
constexpr double shrink_per_tick = 0.02;
constexpr double smallest_size = 1.0;
constexpr double wobble_frequency = 0.02; // radians per pixel of height
constexpr double wobble_amplitude = 0.5;
constexpr double peak_opacity = 0.9;
} // namespace

FireParticle::FireParticle(double x, double y, int max_height, Direction direction,
                           const RandomSource &given_random)
    : x(x)
    , y(y)
    , max_height(max_height)
    , direction(direction)
{
    // The order of the draws is part of the contract: tests replay chosen sequences.
    const RandomSource random = or_process_random_source(given_random);
    size = draw_uniform(random, 2.0, 8.0);
    speed = draw_uniform(random, 0.5, 2.5);
    drift = draw_uniform(random, -0.5, 0.5);
    life = draw_uniform(random, 0.5, 1.0);
    color_phase = draw_uniform(random, 0.0, 1.0);
}

void FireParticle::update()
{
    y += direction == Direction::up ? -speed : speed;
    // Uses the height just updated, so the sway repeats about every 314 pixels climbed or fallen
    // (2 pi / 0.02).
    x += drift + std::sin(y * wobble_frequency) * wobble_amplitude;
    // Starting between 0.5 and 1.0, life lasts about 63 to 125 ticks, and opacity fades in step
    // with it.
    life -= life_per_tick;
    opacity = std::max(0.0, life * peak_opacity);
    size = std::max(smallest_size, size - shrink_per_tick);
}

bool FireParticle::is_dead() const
{
    if (life <= 0.0)
        return true;
    return direction == Direction::up ? y < 0.0 : y > max_height;
}
