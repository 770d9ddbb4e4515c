#pragma once

#include <QString>

// Name of the QDir search-path prefix that may name another resource directory
// (the tests point the widgets at fixture pictures through it). QDir accepts only letters and
// digits in a prefix and rejects any other.
inline constexpr char RESOURCE_SEARCH_PREFIX[] = "launcherresources";

// The launcher's own pictures live in the resource directory: embedded in the
// executable, or the "resources" folder beside it when the build does not embed them.
QString resource_directory();

// Joins a relative picture name such as "ui/button_play.png" onto the resource directory.
// Whether the file exists is for the caller to find out.
QString get_resource_path(const QString &filename);
