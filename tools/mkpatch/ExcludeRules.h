#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

// Which paths of the client folder are left out of the patch list.
//
// Always left out: the player's own files at the top level, which the launcher must never
// overwrite: the game settings file and the launcher's own executable. The client runs on
// Windows, where names differ only in case name the same file, so these are matched ignoring
// case.
//
// Operators add wildcard patterns matched against the whole relative path with "/" separators:
// "*" matches any run of characters, "/" included ("*.log" leaves out every log file at any
// depth), "?" one character, "[abc]" and "[!abc]" one character of (or not of) a set. A pattern
// that matches a folder's path leaves out the whole folder.
class ExcludeRules final
{
public:
    explicit ExcludeRules(const QStringList &patterns = {});

    bool excludes(const QString &relative_path) const;

    // The regular expression a wildcard stands for (anchored at both ends).
    static QRegularExpression wildcard_expression(const QString &pattern);

private:
    QVector<QRegularExpression> _patterns;
};
