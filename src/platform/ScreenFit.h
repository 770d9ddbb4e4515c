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
    // The toolkit draws widgets at a device pixel ratio below 1 as if it were 1: the window would
    // show the top-left part of its content, unscaled. So a screen too small for the window at 1
    // gets it at 1, placed to keep its controls in view.
    static constexpr double smallest_factor = 1.0;

    // The system's own scale, snapped to a common step or else to the nearest factor step.
    // Anything that is not a positive number counts as 1.
    static double snapped_scale(double system_scale);

    // The screen's own scale, unless the window would then not fit into the work area: then the
    // largest factor step at which it fits, but never below smallest_factor.
    static double factor(const ScreenGeometry &screen, int window_width, int window_height);

    // The window in device pixels at `factor`, placed on the work area as `placed` says.
    // `controls` is the part of the window that holds its controls, in the window's logical
    // pixels from its top-left corner.
    static PixelRect window_rect(const ScreenGeometry &screen, double factor, int window_width, int window_height,
                                 const PixelRect &controls);

    // Where a width x height window goes in `area`, in whatever pixels all are given in: centred
    // (an odd pixel of room to the right or bottom). Along a side where it is longer than the
    // area, it covers the area from edge to edge with `controls` (relative to the window) as near
    // the middle as that allows, so that everything the player uses stays on the screen when it
    // can.
    static PixelRect placed(const PixelRect &area, int width, int height, const PixelRect &controls);
};
