// mkpatch CLIENT_DIR OUT_DIR: publishes a client folder for the launcher.

#include "ExcludeRules.h"
#include "PatchPublisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTextCodec>

#include <cstdio>

#include <unistd.h>

namespace {

enum ExitCode {
    exit_ok = 0,
    exit_refused = 1,
    exit_usage = 2,
};

constexpr std::chrono::milliseconds progress_interval{200};

QString format_size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

int usage_error(const QString &message)
{
    print(stderr, QStringLiteral("mkpatch: %1\nTry 'mkpatch --help'.\n").arg(message));
    return exit_usage;
}

const char *const description =
    "Publishes a game client folder for the launcher.\n"
    "\n"
    "Writes OUT_DIR/patch_list.json, which lists every file of CLIENT_DIR with its MD5 digest,\n"
    "and OUT_DIR/files/, which holds each file at its path (hard links where the file system\n"
    "allows them, copies otherwise). Serve OUT_DIR over HTTPS as the launcher's server address.\n"
    "Running again updates OUT_DIR in place: the old list stays in force until every new file\n"
    "is in place, and files no longer listed are then removed from files/. Digests of unchanged\n"
    "files (same path, size and modification time) are reused from OUT_DIR/.mkpatch-cache.json.\n"
    "\n"
    "Left out always: the player's own velkar.cfg, QuorvaneLauncher and QuorvaneLauncher.exe at\n"
    "the top level. Refused (nothing is published): symbolic links that lead outside CLIENT_DIR or\n"
    "to folders, pipes, sockets and devices, names that are not UTF-8 or that the launcher or\n"
    "Windows cannot take (a \"\\\", a \":\", a device name such as CON, names that differ only in\n"
    "case), and an OUT_DIR inside CLIENT_DIR or around it. CLIENT_DIR is only read.\n"
    "\n"
    "Exit status: 0 published, 1 refused input or output that could not be written, 2 usage error.";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mkpatch"));
    // Client file names are UTF-8 on disk and in the list, whatever the operator's locale.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show this help and exit."));
    const QCommandLineOption exclude_option(
        QStringLiteral("exclude"),
        QStringLiteral("Leave out the files and folders whose relative path (\"/\" separators) matches the "
                       "wildcard PATTERN: \"*\" matches any text, \"/\" included, \"?\" one character, "
                       "\"[abc]\" one of a set. Repeatable. Example: --exclude '*.log' --exclude "
                       "'screenshots/*'."),
        QStringLiteral("PATTERN"));
    const QCommandLineOption copy_option(
        QStringLiteral("copy"),
        QStringLiteral("Copy every file into files/ instead of hard-linking it, so that files/ shares no "
                       "file with CLIENT_DIR."));
    parser.addOption(help_option);
    parser.addOption(exclude_option);
    parser.addOption(copy_option);
    parser.addPositionalArgument(QStringLiteral("CLIENT_DIR"), QStringLiteral("The client folder to publish."));
    parser.addPositionalArgument(QStringLiteral("OUT_DIR"),
                                 QStringLiteral("The folder the web server serves; created when missing."));

    if (!parser.parse(QCoreApplication::arguments()))
        return usage_error(parser.errorText());
    if (parser.isSet(help_option)) {
        // The usage line names the tool, not the path it was started by.
        QString help = parser.helpText();
        help.replace(0, help.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: mkpatch [options] CLIENT_DIR OUT_DIR"));
        print(stdout, help);
        return exit_ok;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return usage_error(QStringLiteral("expected CLIENT_DIR and OUT_DIR"));
    const QStringList excludes = parser.values(exclude_option);
    for (const QString &pattern : excludes) {
        if (pattern.isEmpty() || !ExcludeRules::wildcard_expression(pattern).isValid())
            return usage_error(QStringLiteral("invalid --exclude pattern '%1'").arg(pattern));
    }

    PatchPublisher::Options options;
    options.client_folder = positional.at(0);
    options.output_folder = positional.at(1);
    options.excludes = excludes;
    options.hard_links = !parser.isSet(copy_option);
    PatchPublisher publisher(options);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    if (terminal) {
        publisher.set_progress_report(
            [](const PatchPublisher::Progress &progress) {
                print(stderr, QStringLiteral("\rhashing %1/%2 files, %3\x1b[K")
                                  .arg(progress.files_done)
                                  .arg(progress.files_total)
                                  .arg(format_size(progress.bytes_done)));
            },
            progress_interval);
    }

    QElapsedTimer timer;
    timer.start();
    const bool published = publisher.publish();
    if (terminal)
        print(stderr, QStringLiteral("\r\x1b[K"));

    for (const QString &warning : publisher.warnings())
        print(stderr, QStringLiteral("mkpatch: warning: %1\n").arg(warning));
    if (!published) {
        for (const QString &error : publisher.errors())
            print(stderr, QStringLiteral("mkpatch: %1\n").arg(error));
        print(stderr, QStringLiteral("mkpatch: nothing was published; the previous list, if any, is unchanged\n"));
        return exit_refused;
    }

    const PatchPublisher::Summary &summary = publisher.summary();
    print(stdout, QStringLiteral("published %1 files, %2, in %3 s (%4 digests from the cache, %5 hashed; "
                                 "%6 files placed, %7 unchanged, %8 removed; %9 left out)\n")
                      .arg(summary.files)
                      .arg(format_size(summary.bytes))
                      .arg(QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 1))
                      .arg(summary.from_cache)
                      .arg(summary.hashed)
                      .arg(summary.placed)
                      .arg(summary.unchanged)
                      .arg(summary.removed)
                      .arg(summary.excluded));
    return exit_ok;
}
