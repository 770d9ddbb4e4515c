// bench_download BASE_URL CLIENT_DIR CA.pem
//     One run of the download worker (DownloadThread, exactly as the window starts it) from the
//     patch server at BASE_URL into CLIENT_DIR, trusting CA.pem besides the system's roots as a
//     build with LAUNCHER_EXTRA_CA would. Prints
//     "download_s=<seconds from start() to finished_signal> files=<n> failed=<n> maxrss_kib=<n>".
//     The time covers the whole run: the patch list's fetch, the scan of CLIENT_DIR and every
//     file's transfer, digest and write. Exits 1 unless every file arrived.

#include "DownloadThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>
#include <sys/resource.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    // As in the launcher's main: libcurl's global state before any thread.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int exit_code = 2;
    {
        QCoreApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments().mid(1);
        if (args.size() != 3) {
            std::fprintf(stderr, "usage: bench_download BASE_URL CLIENT_DIR CA.pem\n");
            return 2;
        }
        QFile ca_file(args.at(2));
        if (!ca_file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_download: cannot read %s\n", qPrintable(args.at(2)));
            return 2;
        }

        DownloadThread worker(args.at(0), args.at(1), ca_file.readAll());
        int files = 0;
        int failed = 0;
        bool finished = false;
        bool success = false;
        QString outcome;
        qint64 elapsed_ns = 0;
        QElapsedTimer clock;
        QObject::connect(&worker, &DownloadThread::progress, &app, [&files](int, int, const QString &) { ++files; });
        QObject::connect(&worker, &DownloadThread::log, &app, [&failed](const QString &line) {
            if (line.startsWith(QStringLiteral("❌ Failed")))
                ++failed;
        });
        QObject::connect(&worker, &DownloadThread::finished_signal, &app,
                         [&](bool ok, const QString &text) {
                             elapsed_ns = clock.nsecsElapsed();
                             finished = true;
                             success = ok;
                             outcome = text;
                         });
        QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);
        clock.start();
        worker.start();
        app.exec();
        worker.wait();

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("download_s=%.6f files=%d failed=%d maxrss_kib=%ld\n", double(elapsed_ns) / 1e9, files,
                    failed, usage.ru_maxrss);
        if (!finished || !success || outcome != QLatin1String("COMPLETE") || failed != 0) {
            std::fprintf(stderr, "bench_download: outcome %s (%s), %d of %d files failed\n",
                         success ? "success" : "failure", qPrintable(outcome), failed, files);
            exit_code = 1;
        } else {
            exit_code = 0;
        }
    }
    curl_global_cleanup();
    return exit_code;
}
