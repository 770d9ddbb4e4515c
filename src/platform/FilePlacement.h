#pragma once

#include "PlatformString.h"

#include <string>

// Puts a new file in place whole, never over anything that exists. The content goes into a
// temporary file beside the target, reaches the disk, and only then gets the target's name,
// and only if that name is still free: a failure at any point (a full disk, a quota, a power
// loss) leaves either nothing or the complete file under the name, never a partial one that a
// later start would take for the user's own. No temporary file is left behind either way.
class FilePlacement final
{
public:
    FilePlacement() = delete;

    // Returns whether the file was placed. Anything at path (a file of any content, a
    // folder, a link, even one that leads nowhere) makes it return false and stay untouched.
    static bool place_new(const PlatformString &path, const std::string &content);
};
