#pragma once

#include <QtGlobal>

// Seeded 2-D gradient noise. The same seed always gives the same pictures, so regenerating the
// artwork without a change of style reproduces the committed files bit for bit.
class Noise final
{
public:
    explicit Noise(quint32 seed);

    // One octave of gradient noise, roughly in [-1, 1], zero on the lattice points.
    float signed_noise(float x, float y) const;
    // Sum of octaves of halving amplitude and doubling frequency, roughly in [-1, 1].
    float signed_fbm(float x, float y, int octaves) const;
    // The same sum moved to [0, 1], 0.5 on average.
    float fbm(float x, float y, int octaves) const;
    // Uncorrelated noise in [0, 1) per pixel, for dithering smooth dark gradients that would
    // otherwise show bands in 8 bits.
    float white(int x, int y) const;
    // Distance, in cell widths, from (x, y) to the nearest edge of a jittered Voronoi tiling
    // with cells one unit wide: 0 on an edge, about 0.5 at a cell's middle. `cell` receives an
    // id of the cell the point lies in, when given.
    float cell_edge(float x, float y, quint32 *cell = nullptr) const;

private:
    quint32 hash(int x, int y) const;

    quint32 seed;
};
