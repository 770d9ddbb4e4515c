// The screen the launcher opens on, read under Wine and run through the factor choice. The test
// script starts Wine on an X screen of a known size, sets the display scale where Windows keeps
// it, and passes what the launcher's table expects:
//
//   wine_start_screen.exe WIDTH HEIGHT WORK_X WORK_Y WORK_WIDTH WORK_HEIGHT SCALE FACTOR WINDOW
//
// WINDOW is the window's rectangle in device pixels, written WxH+X+Y.
#include "WineCheck.h"

#include "ScreenFit.h"
#include "StartScreen.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int window_width = 1536;
constexpr int window_height = 1024;
constexpr PixelRect controls{320, 100, 891, 669};

std::string text(const PixelRect &rect)
{
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+"
        + std::to_string(rect.y);
}

std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 10) {
        std::fprintf(stderr, "usage: wine_start_screen WIDTH HEIGHT WORK_X WORK_Y WORK_WIDTH WORK_HEIGHT SCALE FACTOR WINDOW\n");
        return 2;
    }
    const auto integer = [argv](int index) { return int(std::wcstol(argv[index], nullptr, 10)); };
    const PixelRect bounds{0, 0, integer(1), integer(2)};
    const PixelRect work_area{integer(3), integer(4), integer(5), integer(6)};
    const double scale = std::wcstod(argv[7], nullptr);
    const double factor = std::wcstod(argv[8], nullptr);
    const std::string window = WineCheck::utf8(argv[9]);

    const std::optional<ScreenGeometry> screen = StartScreen::read();
    WINE_CHECK(screen.has_value());
    if (screen) {
        WINE_COMPARE(text(screen->bounds), text(bounds));
        WINE_COMPARE(text(screen->work_area), text(work_area));
        WINE_COMPARE(number(screen->scale), number(scale));
        const double chosen = ScreenFit::factor(*screen, window_width, window_height);
        WINE_COMPARE(number(chosen), number(factor));
        WINE_COMPARE(text(ScreenFit::window_rect(*screen, chosen, window_width, window_height, controls)), window);
    }
    std::printf("start screen %s at %s: %d failure(s)\n", text(bounds).c_str(), number(scale).c_str(),
                WineCheck::failures());
    return WineCheck::failures() == 0 ? 0 : 1;
}
