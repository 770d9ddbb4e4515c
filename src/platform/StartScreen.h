#pragma once

#include "ScreenGeometry.h"

#include <optional>

// The screen a window opens on, read before any toolkit exists: the toolkit fixes its scale when
// it starts, so the scale has to be chosen first.
class StartScreen final
{
public:
    StartScreen() = delete;

    // The screen under the mouse pointer (where the player just started the program), or the
    // primary one when the pointer's cannot be told. No value when there is no screen to ask,
    // such as a session without a display.
    static std::optional<ScreenGeometry> read();
};
