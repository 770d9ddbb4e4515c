#include "ScreenFit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double common_steps_per_unit = 4;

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
        return own;
    // Counted in whole steps, so that "fits" is decided without rounding.
    const long long room_steps = std::min(
        (static_cast<long long>(std::max(screen.work_area.width, 0)) * steps_per_unit) / window_width,
        (static_cast<long long>(std::max(screen.work_area.height, 0)) * steps_per_unit) / window_height);
    const double fitting = std::max(double(room_steps) / steps_per_unit, smallest_factor);
    return std::min(own, fitting);
}

PixelRect ScreenFit::window_rect(const ScreenGeometry &screen, double factor, int window_width, int window_height)
{
    return centred(screen.work_area, int(std::lround(window_width * factor)),
                   int(std::lround(window_height * factor)));
}

PixelRect ScreenFit::centred(const PixelRect &area, int width, int height)
{
    return PixelRect{area.x + std::max(area.width - width, 0) / 2, area.y + std::max(area.height - height, 0) / 2,
                     width, height};
}
