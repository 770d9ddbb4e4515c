/*
 * Selects both the starter and the path encoding at compile time by the same macro; change them
 * together.
 */
#include "SystemProgramStarter.h"

#ifdef _WIN32
#include "win/ShellProgramStarter.h"
#else
#include "DetachedProgramStarter.h"
#endif

std::unique_ptr<ProgramStarter> make_program_starter()
{
#ifdef _WIN32
    return std::make_unique<ShellProgramStarter>();
#else
    return std::make_unique<DetachedProgramStarter>();
#endif
}

PlatformString to_platform_string(const QString &path)
{
#ifdef _WIN32
    return path.toStdWString();
#else
    // UTF-8, which DetachedProgramStarter decodes again with fromStdString, so non-ASCII names
    // survive.
    return path.toStdString();
#endif
}
