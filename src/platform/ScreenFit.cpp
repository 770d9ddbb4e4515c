#include "ScreenFit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double common_steps_per_unit = 4;

// Halves rounded toward minus infinity, the same on both sides of zero.
int floor_half(int value)
{
    return value >= 0 ? value / 2 : -((1 - value) / 2);
}

// The start of a `length` long window along one side of an area, with the part of it at
// `inner_start` (from the window's start) and `inner_length` long kept in view.
int place_along(int start, int room, int length, int inner_start, int inner_length)
{
    if (length <= room)
        return start + (room - length) / 2;
    const int inner_centred = start + floor_half(room - inner_length) - inner_start;
    return std::clamp(inner_centred, start + room - length, start);
}

} // namespace

double ScreenFit::snapped_scale(double system_scale)
{
    if (!std::isfinite(system_scale) || system_scale <= 0)
        return 1.0;
    const double common = std::round(system_scale * common_steps_per_unit) / common_steps_per_unit;
    if (common > 0 && std::abs(system_scale - common) <= snap_tolerance)
        return common;
    return std::max(1.0, std::round(system_scale * steps_per_unit)) / steps_per_unit;
}

double ScreenFit::factor(const ScreenGeometry &screen, int window_width, int window_height)
{
    const double own = snapped_scale(screen.scale);
    if (window_width <= 0 || window_height <= 0)
        return std::max(own, smallest_factor);
    // Counted in whole steps, so that "fits" is decided without rounding.
    const long long room_steps = std::min(
        (static_cast<long long>(std::max(screen.work_area.width, 0)) * steps_per_unit) / window_width,
        (static_cast<long long>(std::max(screen.work_area.height, 0)) * steps_per_unit) / window_height);
    const double fitting = double(room_steps) / steps_per_unit;
    return std::max(std::min(own, fitting), smallest_factor);
}

PixelRect ScreenFit::window_rect(const ScreenGeometry &screen, double factor, int window_width, int window_height,
                                 const PixelRect &controls)
{
    const auto scaled = [factor](int length) { return int(std::lround(length * factor)); };
    return placed(screen.work_area, scaled(window_width), scaled(window_height),
                  PixelRect{scaled(controls.x), scaled(controls.y), scaled(controls.width), scaled(controls.height)});
}

PixelRect ScreenFit::placed(const PixelRect &area, int width, int height, const PixelRect &controls)
{
    return PixelRect{place_along(area.x, std::max(area.width, 0), width, controls.x, controls.width),
                     place_along(area.y, std::max(area.height, 0), height, controls.y, controls.height), width,
                     height};
}
