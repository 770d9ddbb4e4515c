// mkpatch CLIENT_DIR OUT_DIR: publishes a client folder for the launcher.
// mkpatch --verify BASE_URL OUT_DIR: checks that a live server serves what was published.
// mkpatch keygen KEYFILE: makes the private key that signs releases.

#include "ExcludeRules.h"
#include "PatchPublisher.h"
#include "ReleaseKeys.h"
#include "ReleaseSigning.h"
#include "ServerVerifier.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTextCodec>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

// The handlers below return these and main passes them on, so scripts can tell a mistyped command
// (2) from a run that was refused or a server that differs (1). The numbers are also written out
// in the help text in description, so both have to change together.
enum ExitCode {
    exit_ok = 0,
    exit_refused = 1,
    exit_usage = 2,
};

// At 200 ms the line is redrawn about five times a second (1000 / 200). Both publish() and
// verify() hand this to their worker object as the interval between progress reports.
constexpr std::chrono::milliseconds progress_interval{200};
// Paths of each kind named in a release summary; a first release or a large one names the rest
// only by number.
constexpr int listed_changes = 20;

// Uses binary units with one decimal, so 1536 bytes reads "1.5 KiB". The C locale keeps the
// decimal point and the unit names the same on every machine, which matters to anyone who compares
// or parses the output.
QString format_size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

// Flushing after each text keeps stdout and stderr in the order they were written when both end up
// in one log, since stdout is buffered when it goes to a file or pipe. It also shows the progress
// line at once, which has no newline of its own.
void print(FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

// One progress line on the terminal, rewritten in place.
void print_progress(const QString &verb, int done, int total, qint64 bytes)
{
    // "\r" goes back to the first column and "\x1b[K" erases from the end of the new text to the
    // right edge, so a shorter line leaves no tail of a longer one before it. No newline is
    // written, so whoever turns progress on has to clear the line before printing anything else;
    // publish() and verify() do so right after their long call returns.
    print(stderr, QStringLiteral("\r%1 %2/%3 files, %4\x1b[K").arg(verb).arg(done).arg(total).arg(format_size(bytes)));
}

// Returns the exit status besides printing, so a caller can write "return usage_error(...)" and
// leave in one step. Nothing is printed on stdout, which stays empty for a script that reads
// results from it.
int usage_error(const QString &message)
{
    print(stderr, QStringLiteral("mkpatch: %1\nTry 'mkpatch --help'.\n").arg(message));
    return exit_usage;
}

// Puts the number and the right word together: 1 gives "1 file", while 0 and 5 give "0 files" and
// "5 files".
QString plural(int count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// Printed by --help between the usage lines and the option list, with the line breaks as they
// stand here. It describes options, file names and exit statuses by hand, so a change to any of
// them in the code needs the same change in this text.
const char *const description =
    "Publishes a game client folder for the launcher, and checks a live server against it.\n"
    "\n"
    "mkpatch CLIENT_DIR OUT_DIR writes OUT_DIR/patch_list.json, which lists every file of\n"
    "CLIENT_DIR with its MD5 digest, and OUT_DIR/files/, which holds a copy of each file at its\n"
    "path (a reflink where the file system has them, such as Btrfs or XFS, so it costs no space).\n"
    "Serve OUT_DIR over HTTPS as the launcher's server address. Running again updates OUT_DIR in\n"
    "place: unchanged files are not copied again, the old list stays in force until every new file\n"
    "is in place, and files no longer listed are then removed from files/; a run that fails leaves\n"
    "OUT_DIR as it was. Digests of unchanged files (the same file, size, modification and change\n"
    "times, as the launcher tells them apart) are reused from OUT_DIR/.mkpatch-cache.json.\n"
    "After each run it sums up the release: files added, changed and removed against the previous\n"
    "list, and what a player on the previous release downloads.\n"
    "\n"
    "Left out always: the player's own velkar.cfg, QuorvaneLauncher and QuorvaneLauncher.exe at\n"
    "the top level. Refused (nothing is published): symbolic links that lead outside CLIENT_DIR or\n"
    "to folders, pipes, sockets and devices, names that are not UTF-8 or that the launcher or\n"
    "Windows cannot take (a \"\\\", a \":\", a device name such as CON, names that differ only in\n"
    "case), and an OUT_DIR inside CLIENT_DIR or around it. CLIENT_DIR is only read.\n"
    "\n"
    "mkpatch --verify BASE_URL OUT_DIR fetches BASE_URL/patch_list.json and every listed file as\n"
    "the launcher does (same requests, address encoding and time-outs) and compares them with\n"
    "OUT_DIR: the served list must hold the published entries in the same order, and every body\n"
    "must have the listed MD5 and no content coding. It prints one line per problem, warns when\n"
    "caches may keep the list (no \"Cache-Control: no-cache\" or \"max-age=0\") or a redirect is\n"
    "followed, and fetches a few files at once.\n"
    "\n"
    "\n"
    "Signed releases: mkpatch keygen KEYFILE makes a private key (mode 0600, never over an existing\n"
    "file) and prints its public key, which the launcher is built with (LAUNCHER_RELEASE_KEYS).\n"
    "Publishing with --sign KEYFILE then adds \"release\" (one above the previous list's), each\n"
    "file's \"size\" and \"sha256\", and writes OUT_DIR/patch_list.json.sig beside the list; such a\n"
    "launcher refuses a list that is unsigned, signed by another key, older than one it took, or\n"
    "past its --expires date. Keep KEYFILE off the web server. --verify --key PUBKEY also checks\n"
    "the served signature, release and expiry, and every body's size and SHA-256.\n"
    "\n"
    "Exit status: 0 published, or everything served as published; 1 refused input, output that\n"
    "could not be written, or a problem on the server; 2 usage error.";

// The word "keygen" is itself positional.at(0), which is why two arguments are expected and the
// key file is at index 1. The notice goes to stderr and the public key alone to stdout, so
// "mkpatch keygen KEYFILE > key.pub" captures just the key.
int keygen(const QStringList &positional)
{
    if (positional.size() != 2)
        return usage_error(QStringLiteral("keygen expects KEYFILE only"));
    QString error;
    const std::optional<ReleaseSigning> key = ReleaseSigning::generate(positional.at(1), &error);
    if (!key) {
        print(stderr, QStringLiteral("mkpatch: %1\n").arg(error));
        return exit_refused;
    }
    print(stderr, QStringLiteral("mkpatch: wrote the private key %1 (keep it off the web server, and keep a copy); "
                                 "its public key, for LAUNCHER_RELEASE_KEYS:\n")
                      .arg(positional.at(1)));
    print(stdout, key->public_key() + QLatin1Char('\n'));
    return exit_ok;
}

// The texts of --sign and --expires as typed; an option that was not given arrives as an empty
// string. publish() turns them into a loaded key and a number of days, and reports what it cannot
// turn.
struct SigningOptions
{
    QString key_file;
    QString expires;
};

// Checks the arguments, the day count, the key and the exclude patterns before it builds the
// publisher, so a mistake in any of them ends the run before publishing has begun. After that it
// runs the publisher once and prints what it reports: warnings and errors on stderr, the summary
// on stdout.
int publish(const QCommandLineParser &parser, const QStringList &positional, const QCommandLineOption &exclude_option,
            const QCommandLineOption &link_option, const SigningOptions &signing_options)
{
    if (positional.size() != 2)
        return usage_error(QStringLiteral("expected CLIENT_DIR and OUT_DIR"));
    int expires_days = 0;
    if (!signing_options.expires.isEmpty()) {
        bool number = false;
        // toInt() clears `number` for text that is no integer ("3.5", "abc") and for values too
        // large for an int. Zero and negative numbers do convert, so the second half of the test
        // has to turn them away.
        expires_days = signing_options.expires.toInt(&number);
        if (!number || expires_days <= 0)
            return usage_error(QStringLiteral("--expires takes a number of days above 0"));
    }
    // Stays empty for an unsigned release. A key that cannot be loaded is a refusal (1) and not a
    // usage error, because the command itself was well formed, and it must never fall back to
    // publishing an unsigned list.
    std::optional<ReleaseSigning> signing;
    if (!signing_options.key_file.isEmpty()) {
        QString error;
        signing = ReleaseSigning::load(signing_options.key_file, &error);
        if (!signing) {
            print(stderr, QStringLiteral("mkpatch: %1\nmkpatch: nothing was published\n").arg(error));
            return exit_refused;
        }
    }
    const QStringList excludes = parser.values(exclude_option);
    // One bad pattern stops the run here, before any file is looked at. Were it let through, files
    // the operator meant to leave out could end up published.
    for (const QString &pattern : excludes) {
        if (pattern.isEmpty() || !ExcludeRules::wildcard_expression(pattern).isValid())
            return usage_error(QStringLiteral("invalid --exclude pattern '%1'").arg(pattern));
    }

    PatchPublisher::Options options;
    options.client_folder = positional.at(0);
    options.output_folder = positional.at(1);
    options.excludes = excludes;
    options.hard_links = parser.isSet(link_option);
    // A pointer into the local `signing`, or null for an unsigned release. `signing` is declared
    // before `publisher` and so is destroyed after it; keep that order, or the publisher could be
    // left with a dangling pointer.
    options.signing = signing ? &*signing : nullptr;
    options.key_file = signing_options.key_file;
    options.expires_days = expires_days;
    PatchPublisher publisher(options);

    // Progress is drawn only when stderr is a terminal, so a log file or a cron mail gets no
    // control characters. stdout plays no part in this: with the summary redirected to a file,
    // progress still shows on the screen.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    if (terminal) {
        publisher.set_progress_report(
            [](const PatchPublisher::Progress &progress) {
                print_progress(QStringLiteral("hashing"), progress.files_done, progress.files_total, progress.bytes_done);
            },
            progress_interval);
    }

    QElapsedTimer timer;
    timer.start();
    const bool published = publisher.publish();
    if (terminal)
        print(stderr, QStringLiteral("\r\x1b[K"));

    // Printed before the result is looked at, so a failed run shows its warnings too; they may
    // help to explain the errors that follow.
    for (const QString &warning : publisher.warnings())
        print(stderr, QStringLiteral("mkpatch: warning: %1\n").arg(warning));
    if (!published) {
        for (const QString &error : publisher.errors())
            print(stderr, QStringLiteral("mkpatch: %1\n").arg(error));
        print(stderr, QStringLiteral("mkpatch: nothing was published; the previous list, if any, is unchanged\n"));
        return exit_refused;
    }

    const PatchPublisher::Summary &summary = publisher.summary();
    // Holds its own leading space and brackets, so that it vanishes whole when nothing was cloned:
    // "12 files placed (12 as reflinks)" against "12 files placed".
    const QString reflinks = summary.cloned == 0 ? QString()
                                                  : QStringLiteral(" (%1 as reflinks)").arg(summary.cloned);
    // Each arg() call fills the lowest marker still left, so the calls have to stay in the order
    // of the numbers. QString reads up to two digits after the percent sign, so "%10" is the tenth
    // value and not the first followed by a 0. The time is in milliseconds and shown in seconds:
    // 1234 becomes "1.2".
    print(stdout, QStringLiteral("published %1 files, %2, in %3 s (%4 digests from the cache, %5 hashed; "
                                 "%6 files placed%7, %8 unchanged, %9 removed; %10 left out)\n")
                      .arg(summary.files)
                      .arg(format_size(summary.bytes))
                      .arg(QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 1))
                      .arg(summary.from_cache)
                      .arg(summary.hashed)
                      .arg(summary.placed)
                      .arg(reflinks)
                      .arg(summary.unchanged)
                      .arg(summary.removed)
                      .arg(summary.excluded));
    if (summary.release > 0) {
        print(stdout, QStringLiteral("signed: release %1%2, with %3\n")
                          .arg(summary.release)
                          .arg(summary.expires.isEmpty() ? QString() : QStringLiteral(", expires %1").arg(summary.expires))
                          .arg(PatchPublisher::signature_file_name()));
    }

    const PatchPublisher::ReleaseChanges &release = publisher.release_changes();
    // With nothing to compare against, every file would count as added, so the total is given
    // instead and the lists of paths below are skipped. This is a success like any other and
    // returns exit_ok.
    if (!release.previous_list) {
        print(stdout, QStringLiteral("release: no previous list in OUT_DIR to compare with; the whole client is %1, %2\n")
                          .arg(plural(summary.files, "file", "files"), format_size(summary.bytes)));
        return exit_ok;
    }
    // Removed files are left out of the sum because a player fetches nothing for them. With 3
    // added, 2 changed and 4 removed the line ends in "5 files" and their size; with only removals
    // it says "nothing".
    const int downloads = release.added.size() + release.changed.size();
    print(stdout, QStringLiteral("release: %1 added, %2 changed, %3 removed against the previous list; a player on "
                                 "the previous release downloads %4\n")
                      .arg(release.added.size())
                      .arg(release.changed.size())
                      .arg(release.removed.size())
                      .arg(downloads == 0 ? QStringLiteral("nothing")
                                          : QStringLiteral("%1, %2").arg(plural(downloads, "file", "files"),
                                                                         format_size(release.download_bytes))));
    // Prints up to listed_changes paths and then the number of the rest: 23 paths give 20 lines
    // and "... and 3 more", while exactly 20 give no such line. Kind and path go into one arg()
    // call, which fills both markers in a single pass, so a path that contains "%1" is printed as
    // it is.
    const auto list = [](const char *kind, const QStringList &paths) {
        for (int i = 0; i < paths.size() && i < listed_changes; ++i)
            print(stdout, QStringLiteral("  %1 %2\n").arg(QLatin1String(kind), paths[i]));
        if (paths.size() > listed_changes)
            print(stdout, QStringLiteral("  %1 ... and %2 more\n").arg(QLatin1String(kind)).arg(paths.size() - listed_changes));
    };
    // The kinds are padded to seven characters, the length of "changed" and "removed", so that the
    // paths line up in one column.
    list("added  ", release.added);
    list("changed", release.changed);
    list("removed", release.removed);
    return exit_ok;
}

// Returns exit_usage for arguments it cannot use, among them an unreadable --ca file or a
// malformed key, and does so before any request is sent. Otherwise the result is exit_ok only when
// the comparison took place and found no problem.
int verify(const QString &base_url, const QString &ca_file, const QString &keys, const QStringList &positional)
{
    // BASE_URL is the value of --verify and not a positional argument, so only OUT_DIR is left
    // here.
    if (positional.size() != 1)
        return usage_error(QStringLiteral("--verify expects BASE_URL and OUT_DIR only"));
    if (!base_url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return usage_error(QStringLiteral("BASE_URL must be an https:// address, as the launcher only uses HTTPS"));

    ServerVerifier::Options options;
    options.server_url = base_url;
    options.output_folder = positional.at(0);
    if (!ca_file.isEmpty()) {
        QFile file(ca_file);
        if (!file.open(QIODevice::ReadOnly))
            return usage_error(QStringLiteral("cannot read --ca %1: %2").arg(ca_file, file.errorString()));
        options.extra_ca_pem = file.readAll();
        // Catches a certificate in binary DER form, an empty file or simply the wrong file by its
        // missing PEM header, and names the file. Without this the operator would more likely see
        // a failed TLS connection, which says little about the cause.
        if (!options.extra_ca_pem.contains("-----BEGIN CERTIFICATE-----"))
            return usage_error(QStringLiteral("--ca %1 holds no PEM certificate").arg(ca_file));
    }
    if (!keys.isEmpty()) {
        // Commas separate the keys, so "A,B" gives two. Each part has to decode by itself, and the
        // message names the one that does not; the decoded form is dropped, as the verifier takes
        // the keys as text.
        options.release_keys = keys.split(QLatin1Char(','));
        // qAsConst keeps the range-for from detaching, and so copying, the shared list.
        for (const QString &key : qAsConst(options.release_keys)) {
            if (!ReleaseKeys::decode_key(key))
                return usage_error(QStringLiteral("--key %1 is not a public key as mkpatch keygen prints it").arg(key));
        }
    }
    ServerVerifier verifier(options);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    if (terminal) {
        verifier.set_progress_report(
            [](const ServerVerifier::Progress &progress) {
                print_progress(QStringLiteral("fetched"), progress.files_done, progress.files_total, progress.bytes_done);
            },
            progress_interval);
    }
    QElapsedTimer timer;
    timer.start();
    const bool compared = verifier.verify();
    if (terminal)
        print(stderr, QStringLiteral("\r\x1b[K"));
    // Here there was nothing to compare with, which is not the same as a server that differs: the
    // reasons go to stderr and no "checked" line is printed. The exit status is 1 in both cases,
    // so a script has to look at the output to tell them apart.
    if (!compared) {
        for (const QString &error : verifier.errors())
            print(stderr, QStringLiteral("mkpatch: %1\n").arg(error));
        return exit_refused;
    }

    // Problems and warnings are the result of the check and go to stdout, one per line. Only
    // warnings carry a prefix, so the lines can be told apart.
    for (const QString &problem : verifier.problems())
        print(stdout, problem + QLatin1Char('\n'));
    for (const QString &warning : verifier.warnings())
        print(stdout, QStringLiteral("warning: %1\n").arg(warning));
    const ServerVerifier::Summary &summary = verifier.summary();
    const QString checked = QStringLiteral("checked %1 and %2 (%3) in %4 s")
                                .arg(verifier.list_url(), plural(summary.files, "file", "files"), format_size(summary.bytes))
                                .arg(QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 1));
    const QString warnings = verifier.warnings().isEmpty() ? QString()
                                                           : QStringLiteral(", %1").arg(plural(verifier.warnings().size(),
                                                                                               "warning", "warnings"));
    // Only problems decide the exit status. A server with warnings alone still counts as good; the
    // closing line then ends in, say, ", 2 warnings" and the status stays 0.
    if (verifier.problems().isEmpty()) {
        print(stdout, QStringLiteral("%1: everything served as published%2\n").arg(checked, warnings));
        return exit_ok;
    }
    // The number of problems and the number of files not served as published need not agree, since
    // the list itself can have problems too. A result may read "2 problems, 1 warning; 9 of 10
    // files served as published".
    print(stdout, QStringLiteral("%1: %2%3; %4 of %5 served as published\n")
                      .arg(checked, plural(verifier.problems().size(), "problem", "problems"), warnings)
                      .arg(summary.files_served)
                      .arg(plural(summary.files, "file", "files")));
    return exit_refused;
}

} // namespace

// Parses the command line once, then picks one of three modes in a fixed order: keygen, --verify,
// and publishing when neither was asked for. Options that do not belong to the chosen mode are
// refused here and not ignored, so the handlers need not look for them.
int main(int argc, char *argv[])
{
    // Past a write limit (ulimit -f) a write then fails like one on a full disk, and the run is
    // undone, instead of the process ending with OUT_DIR half-updated.
    std::signal(SIGXFSZ, SIG_IGN);
    // Has to exist before QCoreApplication::arguments() is called below. The codec is set before
    // that call as well, because Qt converts the arguments with it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mkpatch"));
    // Client file names are UTF-8 on disk and in the list, whatever the operator's locale.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    // Declared by hand in place of addHelpOption(), since main prints the help itself after
    // changing its usage line.
    const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show this help and exit."));
    const QCommandLineOption exclude_option(
        QStringLiteral("exclude"),
        QStringLiteral("Leave out the files and folders whose relative path (\"/\" separators) matches the "
                       "wildcard PATTERN: \"*\" matches any text, \"/\" included, \"?\" one character, "
                       "\"[abc]\" one of a set. Repeatable. Example: --exclude '*.log' --exclude "
                       "'screenshots/*'."),
        QStringLiteral("PATTERN"));
    const QCommandLineOption link_option(
        QStringLiteral("link"),
        QStringLiteral("Hard-link the files into files/ instead of copying them. Saves the space of a copy, but "
                       "files/ then shares each file with CLIENT_DIR: copying a new build over CLIENT_DIR (cp "
                       "rewrites files in place) changes the served files at once, under the old list, and every "
                       "player who downloads one fails its digest until the next publish. Only for a CLIENT_DIR "
                       "that is replaced, never written into."));
    // The default since files/ stopped sharing files with the client folder; scripts still pass it.
    QCommandLineOption copy_option(QStringLiteral("copy"), QStringLiteral("Copy (the default)."));
    copy_option.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption verify_option(
        QStringLiteral("verify"),
        QStringLiteral("Check the server at BASE_URL (the launcher's server address) against OUT_DIR instead of "
                       "publishing."),
        QStringLiteral("BASE_URL"));
    const QCommandLineOption ca_option(
        QStringLiteral("ca"),
        QStringLiteral("With --verify: trust the certificates in PEM_FILE besides the system's roots, as a launcher "
                       "built with LAUNCHER_EXTRA_CA=PEM_FILE does."),
        QStringLiteral("PEM_FILE"));
    const QCommandLineOption sign_option(
        QStringLiteral("sign"),
        QStringLiteral("Sign the list with the private key in KEYFILE (see keygen): adds \"release\", each file's size "
                       "and SHA-256, and OUT_DIR/patch_list.json.sig. KEYFILE must be readable by its owner only."),
        QStringLiteral("KEYFILE"));
    const QCommandLineOption expires_option(
        QStringLiteral("expires"),
        QStringLiteral("With --sign: the list expires DAYS days from now; launchers built with release keys then "
                       "refuse it until a newer one is published."),
        QStringLiteral("DAYS"));
    const QCommandLineOption key_option(
        QStringLiteral("key"),
        QStringLiteral("With --verify: check the served signature, release and expiry against PUBKEY (as keygen "
                       "printed it; several separated by commas), and every body's size and SHA-256."),
        QStringLiteral("PUBKEY"));
    parser.addOption(help_option);
    parser.addOption(sign_option);
    parser.addOption(expires_option);
    parser.addOption(key_option);
    parser.addOption(exclude_option);
    parser.addOption(link_option);
    parser.addOption(copy_option);
    parser.addOption(verify_option);
    parser.addOption(ca_option);
    parser.addPositionalArgument(QStringLiteral("CLIENT_DIR"), QStringLiteral("The client folder to publish."));
    parser.addPositionalArgument(QStringLiteral("OUT_DIR"),
                                 QStringLiteral("The folder the web server serves; created when missing."));

    // parse() reports a failure to the caller, where process() would print its own message and end
    // the program with status 1. This way a mistyped option gets the same message form and status
    // 2 as other usage errors.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage_error(parser.errorText());
    if (parser.isSet(help_option)) {
        // The usage lines name the tool, not the path it was started by.
        QString help = parser.helpText();
        // Swaps the first line of Qt's help, up to but not including its newline, for the three
        // forms of the command. Qt's single usage line could not show which options go with which
        // form. A new option has to be added here by hand.
        help.replace(0, help.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: mkpatch [--exclude PATTERN]... [--link] [--sign KEYFILE [--expires DAYS]] "
                                    "CLIENT_DIR OUT_DIR\n"
                                    "       mkpatch --verify BASE_URL [--ca PEM_FILE] [--key PUBKEY] OUT_DIR\n"
                                    "       mkpatch keygen KEYFILE"));
        print(stdout, help);
        return exit_ok;
    }
    const QStringList positional = parser.positionalArguments();
    // --copy counts although it only asks for the default: giving it with keygen or --verify shows
    // that the operator expected to publish.
    const bool publishing_options = parser.isSet(exclude_option) || parser.isSet(link_option)
                                    || parser.isSet(copy_option) || parser.isSet(sign_option)
                                    || parser.isSet(expires_option);
    // The word is tested before anything else, so a client folder named "keygen" has to be given
    // as "./keygen" to be published.
    if (!positional.isEmpty() && positional.first() == QLatin1String("keygen")) {
        if (publishing_options || parser.isSet(verify_option) || parser.isSet(ca_option) || parser.isSet(key_option))
            return usage_error(QStringLiteral("keygen takes no options"));
        return keygen(positional);
    }
    // Asks whether the option was given, not whether it has a value. An empty BASE_URL therefore
    // still reaches verify() and is refused there, and can never turn into a publishing run.
    if (parser.isSet(verify_option)) {
        if (publishing_options)
            return usage_error(QStringLiteral("--verify takes no publishing options"));
        return verify(parser.value(verify_option), parser.value(ca_option), parser.value(key_option), positional);
    }
    // From here on the run would publish, and these checks stop options that would otherwise have
    // no effect. An operator who typed --key but forgot --verify gets an error and OUT_DIR is left
    // alone.
    if (parser.isSet(ca_option))
        return usage_error(QStringLiteral("--ca goes with --verify"));
    if (parser.isSet(key_option))
        return usage_error(QStringLiteral("--key goes with --verify"));
    // Only a signed list carries an expiry, so a date without a key would be dropped silently and
    // the operator would believe the list expires.
    if (parser.isSet(expires_option) && !parser.isSet(sign_option))
        return usage_error(QStringLiteral("--expires goes with --sign"));
    if (parser.isSet(link_option) && parser.isSet(copy_option))
        return usage_error(QStringLiteral("--link and --copy exclude each other"));
    return publish(parser, positional, exclude_option, link_option,
                   SigningOptions{parser.value(sign_option), parser.value(expires_option)});
}
