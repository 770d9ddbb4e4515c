// bench_scan LIST.json CLIENT_DIR [RECORD]
//     Runs the update check's scan (scan_for_updates, as CheckUpdateThread calls it) of CLIENT_DIR
//     against the patch list in LIST.json, and prints what it took:
//     "scan_s=<wall seconds> cpu_s=<CPU seconds> entries=<n> problems=<n>". Only the scan is timed:
//     reading and parsing the list come before. With RECORD, the check's record of what it read is
//     loaded from that file first, timed with the scan, and saved there after, as the check does
//     once it has sent its result: save_s (a missing RECORD is the first check, which makes it). Exits 1 when the scan
//     finds any problem, so that a benchmark never times a folder that is not what the list says.
// bench_scan --checklist LIST.json
//     Prints the list as "md5  path" lines that `md5sum -c` reads, for the comparison.

#include "DigestRecord.h"
#include "PatchList.h"
#include "UpdateScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <ctime>
#include <exception>

namespace {

double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::optional<QJsonValue> read_list(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_scan: cannot read %s\n", qPrintable(path));
        return std::nullopt;
    }
    std::optional<QJsonValue> document = parse_patch_list(file.readAll());
    if (!document)
        std::fprintf(stderr, "bench_scan: %s is no patch list\n", qPrintable(path));
    return document;
}

int print_checklist(const QString &list_path)
{
    const std::optional<QJsonValue> document = read_list(list_path);
    if (!document)
        return 2;
    for (const QJsonValue &entry : patch_list_files(*document)) {
        const QJsonObject object = entry.toObject();
        std::printf("%s  %s\n", qPrintable(object.value(QStringLiteral("md5")).toString()),
                    object.value(QStringLiteral("path")).toString().toUtf8().constData());
    }
    return 0;
}

int run_scan(const QString &list_path, const QString &client_dir, const QString &record_path)
{
    const std::optional<QJsonValue> document = read_list(list_path);
    if (!document)
        return 2;
    const int entries = patch_list_files(*document).size();

    int status_reports = 0;
    const auto on_position = [&status_reports](int, int) { ++status_reports; };
    const double cpu_before = process_cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    std::optional<DigestRecord> record;
    if (!record_path.isEmpty())
        record = DigestRecord::load(record_path, client_dir);
    const std::optional<QStringList> problems = scan_for_updates(
        *document, client_dir, on_position, nullptr, ScanRecord{record ? &*record : nullptr, true, {}});
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = process_cpu_seconds() - cpu_before;
    // The check saves its record after it has sent its result, as here.
    clock.restart();
    if (record && !record->save(record_path)) {
        std::fprintf(stderr, "bench_scan: cannot write %s\n", qPrintable(record_path));
        return 2;
    }
    const double save = double(clock.nsecsElapsed()) / 1e9;

    if (!problems)
        return 2;
    std::printf("scan_s=%.6f cpu_s=%.6f save_s=%.6f entries=%d problems=%d\n", wall, cpu, save, entries,
                int(problems->size()));
    for (int i = 0; i < problems->size() && i < 5; ++i)
        std::fprintf(stderr, "%s\n", problems->at(i).toUtf8().constData());
    return problems->isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    try {
        if (args.size() == 2 && args.at(0) == QLatin1String("--checklist"))
            return print_checklist(args.at(1));
        if (args.size() == 2 || args.size() == 3)
            return run_scan(args.at(0), args.at(1), args.value(2));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_scan: %s\n", error.what());
        return 2;
    }
    std::fprintf(stderr, "usage: bench_scan LIST.json CLIENT_DIR [RECORD] | bench_scan --checklist LIST.json\n");
    return 2;
}
