#pragma once

#include "../ProgramStarter.h"

// Hands the start to the Windows shell, which also raises the elevation prompt that the
// verb "runas" asks for. The call is synchronous and its result is not inspected: a
// refused prompt or a failed start is not reported to the caller.
class ShellProgramStarter final : public ProgramStarter
{
public:
    ShellProgramStarter() = default;

    void start(const std::string &verb, const std::wstring &program_full_path,
               const std::wstring &working_folder) override;
};
