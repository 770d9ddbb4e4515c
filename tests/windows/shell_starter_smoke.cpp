// Built by check-windows-layer.sh with the MinGW-w64 cross compiler and never run: it only
// proves that the Windows starter compiles and links against shell32.
#include "win/ShellProgramStarter.h"

int main()
{
    ShellProgramStarter shell_starter;
    ProgramStarter *starter = &shell_starter;
    static_cast<void>(starter);
    return 0;
}
