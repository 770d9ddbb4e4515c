#pragma once

#include "ScreenGeometry.h"

// Chooses the one scale at which a window of a fixed logical size is drawn on a screen, and
// where it goes there. The window keeps its proportions at every scale: one uniform factor, not
// a layout that reflows.
class ScreenFit final
{
public:
    ScreenFit() = delete;

    // Factors are whole multiples of this step. At 1/64 a 1536 x 1024 window is 24k x 16k device
    // pixels for any k, so it never ends on a fraction of a pixel, and the toolkit, which keeps
    // a window's ratio in units of 1/65536, holds the factor exactly.
    static constexpr int steps_per_unit = 64;
    // A system scale this near a multiple of 1/4 (the steps that systems offer) is taken to be
    // that multiple: a DPI derived from a screen's size in whole millimetres, such as 95.8 or
    // 143.7, is meant as 96 or 144, and stretching the window by 3 pixels would blur every
    // picture in it for nothing.
    static constexpr double snap_tolerance = 0.02;
    // Below this a window is no longer usable; a smaller work area gets a window that overflows.
    static constexpr double smallest_factor = 0.25;

    // The system's own scale, snapped to a common step or else to the nearest factor step.
    // Anything that is not a positive number counts as 1.
    static double snapped_scale(double system_scale);

    // The screen's own scale, unless the window would then not fit into the work area: then the
    // largest factor step at which it fits, below 1 where that is what it takes.
    static double factor(const ScreenGeometry &screen, int window_width, int window_height);

    // The window's size in device pixels at `factor`, centred on the work area; an odd pixel of
    // room goes to the right or bottom.
    static PixelRect window_rect(const ScreenGeometry &screen, double factor, int window_width, int window_height);

    // A width x height rectangle centred in `area`, in whatever pixels both are given in. One
    // larger than the area starts at its left or top edge, where the window's own controls stay
    // within reach.
    static PixelRect centred(const PixelRect &area, int width, int height);
};
