#pragma once

#include "ProgramStarter.h"

// Starts a program as an independent process, for systems without the Windows shell
// (development machines and the tests).
class DetachedProgramStarter final : public ProgramStarter
{
public:
    DetachedProgramStarter() = default;

    void start(const std::string &verb, const PlatformString &program_full_path,
               const PlatformString &working_folder) override;
};
