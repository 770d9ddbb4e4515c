#pragma once

#include <QByteArray>
#include <QString>

// The game's settings file with the defaults for a new player. The file belongs to the game:
// the launcher only creates it when it is missing, and never reads, changes or replaces it.
class GameSettingsFile final
{
public:
    // The file's name in the client folder.
    static constexpr char FILE_NAME[] = "velkar.cfg";

    GameSettingsFile() = delete;

    // The whole default file: one "key<TAB>value" line per setting, ASCII, the platform's
    // line breaks (CR LF on Windows), the last line ending with one too.
    static QByteArray default_content();

    // Creates the file at path with the default content if nothing at all exists there (a
    // file of any content, a folder or a link all count). Returns whether it wrote the file.
    // A failure is reported only by the result, and it never leaves a partial file behind:
    // a later start finds nothing and tries again.
    static bool create_if_missing(const QString &path);
};
