#include "../StartScreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double standard_dpi = 96.0;
constexpr double millimetres_per_inch = 25.4;

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter
{
    void operator()(unsigned char *data) const { XFree(data); }
};

// The X screen whose root window holds the pointer. Monitors joined into one X screen (the usual
// way on X) are read as that one screen, with the window manager's work area across them.
int pointer_screen(Display *display)
{
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        Window root = 0;
        Window child = 0;
        int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
        unsigned int buttons = 0;
        if (XQueryPointer(display, RootWindow(display, screen), &root, &child, &root_x, &root_y, &window_x,
                          &window_y, &buttons))
            return screen;
    }
    return DefaultScreen(display);
}

// A 32-bit cardinal list property of the root window; X hands them over as longs.
std::vector<long> cardinals(Display *display, Window root, const char *name)
{
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *raw = nullptr;
    if (XGetWindowProperty(display, root, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &raw)
        != Success)
        return {};
    const std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (!data || type != XA_CARDINAL || format != 32)
        return {};
    const long *values = reinterpret_cast<const long *>(data.get());
    return std::vector<long>(values, values + count);
}

// The window manager's work area for the current desktop, within the screen; the whole screen
// when no window manager publishes one.
PixelRect work_area(Display *display, Window root, const PixelRect &bounds)
{
    const std::vector<long> areas = cardinals(display, root, "_NET_WORKAREA");
    const std::vector<long> current = cardinals(display, root, "_NET_CURRENT_DESKTOP");
    std::size_t desktop = current.empty() ? 0 : std::size_t(std::max(current.front(), 0L));
    if (4 * (desktop + 1) > areas.size())
        desktop = 0;
    if (areas.size() < 4)
        return bounds;
    const long left = std::max(areas[4 * desktop], long(bounds.x));
    const long top = std::max(areas[4 * desktop + 1], long(bounds.y));
    const long right = std::min(areas[4 * desktop] + areas[4 * desktop + 2], long(bounds.x) + bounds.width);
    const long bottom = std::min(areas[4 * desktop + 1] + areas[4 * desktop + 3], long(bounds.y) + bounds.height);
    if (right <= left || bottom <= top)
        return bounds;
    return PixelRect{int(left), int(top), int(right - left), int(bottom - top)};
}

// The desktop's font DPI, "Xft.dpi" in the resources that the session loads (xrdb), the value
// the toolkit scales by on X; 0 when the session sets none.
double resource_dpi(Display *display)
{
    const char *resources = XResourceManagerString(display);
    if (!resources)
        return 0;
    static const char key[] = "Xft.dpi:";
    for (const char *line = resources; *line;) {
        const char *end = std::strchr(line, '\n');
        if (std::strncmp(line, key, sizeof key - 1) == 0) {
            const double dpi = std::strtod(line + sizeof key - 1, nullptr);
            return dpi > 0 ? dpi : 0;
        }
        if (!end)
            break;
        line = end + 1;
    }
    return 0;
}

// Without a resource the toolkit takes the DPI from the screen's size in millimetres, which says
// how dense the screen is, not what scale its user chose: rounded to a whole factor, as the
// toolkit itself rounds it. A screen of 100 DPI (Xvfb's default) is drawn at 1.
double physical_dpi(Display *display, int screen)
{
    const int width_mm = DisplayWidthMM(display, screen);
    const int height_mm = DisplayHeightMM(display, screen);
    if (width_mm <= 0 || height_mm <= 0)
        return standard_dpi;
    return (DisplayWidth(display, screen) * millimetres_per_inch / width_mm
            + DisplayHeight(display, screen) * millimetres_per_inch / height_mm)
        / 2;
}

} // namespace

std::optional<ScreenGeometry> StartScreen::read()
{
    const DisplayHandle display(XOpenDisplay(nullptr));
    if (!display)
        return std::nullopt;
    const int screen = pointer_screen(display.get());
    ScreenGeometry geometry;
    geometry.bounds = PixelRect{0, 0, DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen)};
    geometry.work_area = work_area(display.get(), RootWindow(display.get(), screen), geometry.bounds);
    const double dpi = resource_dpi(display.get());
    geometry.scale = dpi > 0 ? dpi / standard_dpi
                             : std::max(1.0, std::round(physical_dpi(display.get(), screen) / standard_dpi));
    return geometry;
}
