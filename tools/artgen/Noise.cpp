/*
 * Turns a seed and a position into repeatable pseudo-random values. One integer hash of seed and
 * cell feeds all of it: it picks the corner gradients that signed_noise blends, signed_fbm sums
 * that noise over octaves and fbm recentres the sum on 0.5, while white and cell_edge use the hash
 * bits directly. An object stores nothing but its seed and the methods are const, so calls may
 * come in any order.
 */
#include "Noise.h"

#include <array>
#include <cmath>

namespace {

constexpr int gradient_count = 16;

const std::array<std::pair<float, float>, gradient_count> &gradients()
{
    static const auto table = [] {
        std::array<std::pair<float, float>, gradient_count> directions{};
        for (int i = 0; i < gradient_count; ++i) {
            // The half step keeps the directions off the axes: the first lies at 11.25 degrees,
            // the next at 33.75.
            const double angle = 2.0 * M_PI * (i + 0.5) / gradient_count;
            directions[std::size_t(i)] = {float(std::cos(angle)), float(std::sin(angle))};
        }
        return directions;
    }();
    return table;
}

float fade(float t)
{
    // Runs from 0 to 1 with zero slope at both ends, so neighbouring cells join without a crease.
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

} // namespace

Noise::Noise(quint32 initial_seed)
    : seed(initial_seed)
{
}

quint32 Noise::hash(int x, int y) const
{
    // The unsigned casts let negative coordinates and overflowing products wrap around.
    quint32 h = seed ^ (quint32(x) * 0x27d4eb2dU) ^ (quint32(y) * 0x165667b1U);
    h = (h ^ (h >> 15)) * 0x2c1b3c6dU;
    h = (h ^ (h >> 12)) * 0x297a2d39U;
    return h ^ (h >> 15);
}

float Noise::signed_noise(float x, float y) const
{
    // Rounding down, not toward zero, keeps dx in range left of the origin: x = -0.25 gives cell
    // -1 and dx 0.75.
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = int(fx);
    const int iy = int(fy);
    const float dx = x - fx;
    const float dy = y - fy;
    const auto corner = [&](int cx, int cy) {
        const auto &[gx, gy] = gradients()[hash(ix + cx, iy + cy) % gradient_count];
        return gx * (dx - float(cx)) + gy * (dy - float(cy));
    };
    const float u = fade(dx);
    const float v = fade(dy);
    const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
    const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
    return (top + (bottom - top) * v) * 1.41f;
}

float Noise::signed_fbm(float x, float y, int octaves) const
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    // Each octave is turned and shifted against the last, so that the lattice of the noise, on
    // which it is always zero, does not show as a grid.
    constexpr float turn_cos = 0.79863551f;   // cos 37 degrees
    constexpr float turn_sin = 0.60181502f;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * signed_noise(x + float(i) * 17.31f, y - float(i) * 9.73f);
        total += amplitude;
        amplitude *= 0.5f;
        const float turned_x = 2.0f * (x * turn_cos - y * turn_sin);
        y = 2.0f * (x * turn_sin + y * turn_cos);
        x = turned_x;
    }
    // Three octaves weigh 1 + 0.5 + 0.25, so their sum is divided by 1.75; zero octaves give 0.
    return total > 0.0f ? sum / total : 0.0f;
}

float Noise::fbm(float x, float y, int octaves) const
{
    return 0.5f + 0.5f * signed_fbm(x, y, octaves);
}

float Noise::white(int x, int y) const
{
    // A float holds 24 bits exactly, so the largest result stays below 1.
    return float(hash(x, y) & 0xffffffU) / float(0x1000000);
}

float Noise::cell_edge(float x, float y, quint32 *cell) const
{
    const int ix = int(std::floor(x));
    const int iy = int(std::floor(y));
    float best = 1e9f;
    float second = 1e9f;
    float best_x = 0.0f, best_y = 0.0f, second_x = 0.0f, second_y = 0.0f;
    quint32 best_id = 0;
    for (int cy = iy - 1; cy <= iy + 1; ++cy) {
        for (int cx = ix - 1; cx <= ix + 1; ++cx) {
            const quint32 h = hash(cx, cy);
            // The low half of the hash places the point across, the high half down, between 0.1
            // and 0.9 of its cell.
            const float px = float(cx) + 0.1f + 0.8f * float(h & 0xffffU) / 65535.0f;
            const float py = float(cy) + 0.1f + 0.8f * float(h >> 16) / 65535.0f;
            const float d = (px - x) * (px - x) + (py - y) * (py - y);
            if (d < best) {
                second = best;
                second_x = best_x;
                second_y = best_y;
                best = d;
                best_x = px;
                best_y = py;
                best_id = h;
            } else if (d < second) {
                second = d;
                second_x = px;
                second_y = py;
            }
        }
    }
    if (cell)
        *cell = best_id;
    // Distance to the bisector of the two nearest feature points: the cell's edge between them.
    const float ex = second_x - best_x;
    const float ey = second_y - best_y;
    const float length = std::sqrt(ex * ex + ey * ey);
    if (length <= 0.0f)
        return 0.0f;
    const float mx = (best_x + second_x) * 0.5f;
    const float my = (best_y + second_y) * 0.5f;
    // With points at (0.5, 0.5) and (1.5, 0.5), the position (0.75, 0.5) lies 0.25 from the edge
    // at x = 1.
    return std::abs((x - mx) * ex + (y - my) * ey) / length;
}
