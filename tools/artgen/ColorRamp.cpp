/*
 * Stops are sorted once at construction, so sampling can walk them upward and blend the first pair
 * that encloses t.
 */
#include "ColorRamp.h"

#include <algorithm>

ColorRamp::ColorRamp(std::initializer_list<std::pair<float, QRgb>> initial)
    : stops(initial)
{
    std::sort(stops.begin(), stops.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
}

QRgb ColorRamp::at(float t) const
{
    if (stops.empty())
        return qRgba(0, 0, 0, 0);
    t = std::clamp(t, 0.0f, 1.0f);
    if (t <= stops.front().first)
        return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const auto &[t1, c1] = stops[i];
        if (t > t1)
            continue;
        const auto &[t0, c0] = stops[i - 1];
        // Earlier stops were passed, so t lies above t0: with stops at 0.3 and 0.5, t = 0.4 gives
        // f = 0.5, an even mix.
        const float f = t1 > t0 ? (t - t0) / (t1 - t0) : 1.0f;
        const auto mix = [f](int a, int b) { return int(float(a) + (float(b) - float(a)) * f + 0.5f); };
        return qRgba(mix(qRed(c0), qRed(c1)), mix(qGreen(c0), qGreen(c1)), mix(qBlue(c0), qBlue(c1)),
                     mix(qAlpha(c0), qAlpha(c1)));
    }
    return stops.back().second;
}
