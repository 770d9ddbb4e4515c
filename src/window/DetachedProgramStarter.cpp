#include "DetachedProgramStarter.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

void DetachedProgramStarter::start(const std::string &verb, const PlatformString &program_full_path,
                                   const PlatformString &working_folder)
{
    // "runas" starts the program like "open": there is no elevation prompt here that this
    // launcher could ask for, and a game started as another user would not find the
    // player's session. Any other verb names nothing this starter knows how to do.
    if (verb != "open" && verb != "runas")
        throw std::runtime_error("Unsupported verb: " + verb);

    // As with the shell, the outcome of the start is not inspected: a program that cannot
    // be started is the same to the caller as one that starts and ends at once.
    static_cast<void>(QProcess::startDetached(QString::fromStdString(program_full_path), QStringList(),
                                              QString::fromStdString(working_folder)));
}
