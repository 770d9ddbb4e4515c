// Built by check-windows-layer.sh with the MinGW-w64 cross compiler and never run: it only
// proves that the Windows starter and the factory compile and link against shell32.
#include "ProgramStarter.h"
#include "win/ShellProgramStarter.h"

int main()
{
    const std::unique_ptr<ProgramStarter> starter = make_program_starter();
    void (ProgramStarter::*start)(const std::string &, const std::string &, const std::string &) =
        &ProgramStarter::start;
    ShellProgramStarter shell_starter;
    static_cast<void>(start);
    static_cast<void>(shell_starter);
    return dynamic_cast<ShellProgramStarter *>(starter.get()) != nullptr ? 0 : 1;
}
