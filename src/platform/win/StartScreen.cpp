#include "../StartScreen.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

constexpr double standard_dpi = 96.0;

// Taken from the system at run time: each exists only from some version of Windows on.
using GetDpiForMonitorFunction = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
using SetThreadDpiAwarenessContextFunction = HANDLE(WINAPI *)(HANDLE);
using SetProcessDpiAwarenessFunction = HRESULT(WINAPI *)(int);
using SetProcessDpiAwareFunction = BOOL(WINAPI *)();

constexpr int effective_dpi = 0;             // MDT_EFFECTIVE_DPI
constexpr int per_monitor_dpi_aware = 2;     // PROCESS_PER_MONITOR_DPI_AWARE
// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE: the awareness the toolkit gives the process itself.
const HANDLE per_monitor_context = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));

template <typename Function>
Function system_function(const wchar_t *library, const char *name)
{
    HMODULE module = GetModuleHandleW(library);
    if (!module)
        module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name))) : nullptr;
}

// A program that has not declared itself DPI aware is shown coordinates and DPIs scaled to 96:
// the screen would look small and never scaled. The toolkit declares the process per-monitor
// aware when it starts; until then this thread takes that awareness for the reading alone, on
// systems that allow a thread its own. Older ones get the same awareness the toolkit would give
// the whole process anyway.
class PhysicalPixels final
{
public:
    PhysicalPixels()
    {
        if (const auto set_thread = system_function<SetThreadDpiAwarenessContextFunction>(
                L"user32.dll", "SetThreadDpiAwarenessContext")) {
            m_set_thread = set_thread;
            m_previous = set_thread(per_monitor_context);
            return;
        }
        if (const auto set_process = system_function<SetProcessDpiAwarenessFunction>(L"shcore.dll",
                                                                                    "SetProcessDpiAwareness")) {
            set_process(per_monitor_dpi_aware);
            return;
        }
        if (const auto set_aware = system_function<SetProcessDpiAwareFunction>(L"user32.dll", "SetProcessDPIAware"))
            set_aware();
    }
    ~PhysicalPixels()
    {
        if (m_set_thread && m_previous)
            m_set_thread(m_previous);
    }
    PhysicalPixels(const PhysicalPixels &) = delete;
    PhysicalPixels &operator=(const PhysicalPixels &) = delete;

private:
    SetThreadDpiAwarenessContextFunction m_set_thread = nullptr;
    HANDLE m_previous = nullptr;
};

PixelRect pixel_rect(const RECT &rect)
{
    return PixelRect{int(rect.left), int(rect.top), int(rect.right - rect.left), int(rect.bottom - rect.top)};
}

// The monitor's effective DPI, the one its display setting (100 %, 150 %, ...) gives; where the
// system has no DPI per monitor, the one DPI of the whole desktop.
UINT monitor_dpi(HMONITOR monitor)
{
    if (const auto get_dpi = system_function<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor")) {
        UINT dpi_x = 0;
        UINT dpi_y = 0;
        if (SUCCEEDED(get_dpi(monitor, effective_dpi, &dpi_x, &dpi_y)) && dpi_x > 0)
            return dpi_x;
    }
    UINT dpi = 0;
    if (HDC screen = GetDC(nullptr)) {
        dpi = UINT(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : UINT(standard_dpi);
}

} // namespace

std::optional<ScreenGeometry> StartScreen::read()
{
    const PhysicalPixels physical;
    // Without a pointer position, (0, 0): the primary monitor's top-left corner by definition.
    POINT pointer = {0, 0};
    if (!GetCursorPos(&pointer))
        pointer = POINT{0, 0};
    const HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
    if (!monitor)
        return std::nullopt;
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    ScreenGeometry geometry;
    geometry.bounds = pixel_rect(info.rcMonitor);
    geometry.work_area = pixel_rect(info.rcWork);
    geometry.scale = monitor_dpi(monitor) / standard_dpi;
    return geometry;
}
