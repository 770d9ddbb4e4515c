#pragma once

// A rectangle in a screen's device pixels, in the system's desktop coordinates.
struct PixelRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PixelRect &other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const PixelRect &other) const { return !(*this == other); }
};

// One screen as the system describes it before any window exists.
struct ScreenGeometry
{
    PixelRect bounds;
    // Where windows may go: the bounds less the task bar and docked panels.
    PixelRect work_area;
    // The system's scale for this screen: 1 at 96 DPI, 1.5 at 144. Fractional as the system
    // reports it, and sometimes a little off a step when it comes from a physical size.
    double scale = 1.0;
};
