#pragma once

#include "PlatformString.h"

#include <string>

// Starts one of the client's programs (the game or its configuration tool) the way the
// system's shell would: by its full path, with no arguments, in a normal window, and with
// the given working folder. The verb is "open" for an ordinary start or "runas" for a
// start with administrator rights.
//
// Free of Qt on purpose: the Windows implementation is cross-compiled and run on its own,
// with no Qt at hand.
class ProgramStarter
{
public:
    virtual ~ProgramStarter() = default;

    ProgramStarter(const ProgramStarter &) = delete;
    ProgramStarter &operator=(const ProgramStarter &) = delete;

    // The verb is ASCII. Returns once the request has been handled, whatever became of the
    // start itself; throws std::runtime_error, with a description, when the request could
    // not even be made.
    virtual void start(const std::string &verb, const PlatformString &program_full_path,
                       const PlatformString &working_folder) = 0;

protected:
    ProgramStarter() = default;
};
