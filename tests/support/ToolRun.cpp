/*
 * Starts a program, waits for its end and hands back its exit code and decoded output. On a
 * timeout or a crash the result keeps its defaults, so exit code -1 comes with no text.
 */
#include "ToolRun.h"

#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kToolTimeoutMs = 120000;

class LimitedProcess final : public QProcess
{
public:
    explicit LimitedProcess(qint64 write_limit) : m_write_limit(write_limit) {}

protected:
    void setupChildProcess() override
    {
        if (m_write_limit < 0)
            return;
        const rlimit limit{static_cast<rlim_t>(m_write_limit), static_cast<rlim_t>(m_write_limit)};
        // This runs in the child between fork and exec, where no error can be returned: code 127
        // ends it before the program starts without its limit.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(127);
    }

private:
    qint64 m_write_limit;
};

} // namespace

QStringList ToolRun::out_lines() const
{
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

ToolRun run_tool(const QString &program, const QStringList &arguments, qint64 write_limit)
{
    LimitedProcess process(write_limit);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exit_code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
