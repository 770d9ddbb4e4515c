#pragma once

#include "ProgramStarter.h"

#include <QString>

#include <memory>

// The starter that fits the system the launcher was built for: the Windows shell there, an
// independent process elsewhere.
std::unique_ptr<ProgramStarter> make_program_starter();

// A path as the starter takes it.
PlatformString to_platform_string(const QString &path);
