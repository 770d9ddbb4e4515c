// bench_first_frame TITLE TIMEOUT_S -- PROGRAM [ARGUMENT...]
//     Starts PROGRAM on the X display named by DISPLAY and watches, from outside, for a top-level
//     window titled TITLE: first for it to be mapped, then for the first content drawn into it. It
//     samples a few rows of the window with XGetImage every millisecond or so and calls the frame
//     painted as soon as any sampled pixel differs from what the rows held when the window was
//     mapped (nothing drawn yet: one flat colour, the X server's fill of a new window). Prints
//     "mapped_ms=<ms> frame_ms=<ms>", both counted from just before the fork, then ends the
//     program with SIGTERM. Exits 1 when the frame does not come within TIMEOUT_S.
//
// Sampling rows keeps each poll cheap (a few kilobytes per round trip), so that the probe takes as
// little as possible of the processor that the program being measured needs.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A mapped top-level window with the given title that is not among `ignored`, or 0.
Window find_window(Display *display, const std::string &title, const std::vector<Window> &ignored = {})
{
    Window root_return = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (std::find(ignored.begin(), ignored.end(), children[i]) != ignored.end())
            continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// The pixels of a few rows spread over the window, one after another.
std::vector<unsigned long> sample_rows(Display *display, Window window, int width, int height)
{
    std::vector<unsigned long> pixels;
    constexpr int rows = 8;
    for (int r = 0; r < rows; ++r) {
        const int y = height * (2 * r + 1) / (2 * rows);
        XImage *image = XGetImage(display, window, 0, y, unsigned(width), 1, AllPlanes, ZPixmap);
        if (!image)
            return {};
        for (int x = 0; x < width; ++x)
            pixels.push_back(XGetPixel(image, x, 0));
        XDestroyImage(image);
    }
    return pixels;
}

int ignore_errors(Display *, XErrorEvent *)
{
    return 0;   // a window that goes away between two requests is no failure of the probe
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: bench_first_frame TITLE TIMEOUT_S -- PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const std::string title = argv[1];
    const double timeout_ms = std::atof(argv[2]) * 1000.0;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_first_frame: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);

    // Windows of the same title that are already there belong to someone else.
    std::vector<Window> existing;
    for (Window other = find_window(display, title); other; other = find_window(display, title, existing))
        existing.push_back(other);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        execvp(argv[4], argv + 4);
        std::perror("bench_first_frame: exec");
        _exit(127);
    }

    const auto poll_pause = std::chrono::microseconds(1000);
    double mapped_ms = -1;
    double frame_ms = -1;
    Window window = 0;
    std::vector<unsigned long> blank;
    int width = 0;
    int height = 0;
    while (ms_since(start) < timeout_ms) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "bench_first_frame: the program ended before its first frame\n");
            XCloseDisplay(display);
            return 1;
        }
        if (!window) {
            window = find_window(display, title, existing);
            if (window) {
                mapped_ms = ms_since(start);
                XWindowAttributes attributes;
                XGetWindowAttributes(display, window, &attributes);
                width = attributes.width;
                height = attributes.height;
                blank = sample_rows(display, window, width, height);
                // A window with nothing drawn yet is one flat colour (opaque black here); anything
                // else at the first look means the frame came with the mapping.
                for (unsigned long pixel : blank) {
                    if (pixel != blank.front()) {
                        frame_ms = mapped_ms;
                        break;
                    }
                }
                if (frame_ms >= 0)
                    break;
            }
        } else if (sample_rows(display, window, width, height) != blank) {
            frame_ms = ms_since(start);
            break;
        }
        std::this_thread::sleep_for(poll_pause);
    }

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (frame_ms < 0) {
        std::fprintf(stderr, "bench_first_frame: no frame within %s s (mapped: %s)\n", argv[2],
                     mapped_ms < 0 ? "no" : "yes");
        return 1;
    }
    std::printf("mapped_ms=%.1f frame_ms=%.1f\n", mapped_ms, frame_ms);
    return 0;
}
