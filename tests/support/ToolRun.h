#pragma once

#include <QString>
#include <QStringList>

// What a command-line program said and how it ended.
struct ToolRun
{
    int exit_code = -1;   // -1: it did not end by itself within the time allowed, or a signal ended it
    QString out;
    QString err;

    QStringList out_lines() const;
};

// Runs `program` to its end, two minutes at the most. With `write_limit` >= 0, no file the program
// writes may grow beyond that many bytes (RLIMIT_FSIZE, set in the child only): how a full disk is
// met on purpose, half-way through a file.
ToolRun run_tool(const QString &program, const QStringList &arguments, qint64 write_limit = -1);
