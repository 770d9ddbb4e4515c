/*
 * Checks that the patch server serves what was published: the list in the output folder is the
 * reference, the served list is compared with it, and then every listed file with an accepted path
 * is fetched and hashed. verify() drives this and returns false only when the local list cannot be
 * used, with the reason in _errors. Whatever is wrong on the server goes to _problems or _warnings
 * while verify() still returns true, so a caller must look at those too. Files are fetched in
 * parallel, but their outcomes are merged afterwards, in list order.
 */
#include "ServerVerifier.h"

#include "HttpClient.h"
#include "LauncherConfig.h"
#include "ListDiff.h"
#include "Md5Hasher.h"
#include "ParallelJobs.h"
#include "PatchList.h"
#include "ReleaseGuard.h"
#include "ReleaseKeys.h"

#include <QByteArrayList>
#include <QFile>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

const QByteArray byte_order_mark = QByteArrayLiteral("\xEF\xBB\xBF");

// The comma-separated items of every field called `name` (in any case), trimmed, in lower case.
QByteArrayList header_items(const Headers &headers, const char *name)
{
    // "Cache-Control: No-Cache, Max-Age=0" gives "no-cache" and "max-age=0"; a field that is
    // repeated adds its items to the same list. Callers can compare with lower-case text because
    // of the lowering here.
    QByteArrayList items;
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &item : header.second.split(',')) {
            const QByteArray trimmed = item.trimmed().toLower();
            if (!trimmed.isEmpty())
                items.append(trimmed);
        }
    }
    return items;
}

// Content codings other than identity: the launcher takes the bytes as they come and never
// decodes them, so a coded body is not the file.
QByteArrayList content_codings(const Headers &headers)
{
    QByteArrayList codings = header_items(headers, "Content-Encoding");
    codings.removeAll(QByteArrayLiteral("identity"));
    return codings;
}

// The seconds of a directive such as max-age=0 or s-maxage="60"; -1 when it is not that directive.
int directive_seconds(const QByteArray &directive, const QByteArray &name)
{
    // For s-maxage="60" and the name s-maxage, the 9 characters of name and equals sign are cut,
    // then the quotes, leaving 60. The match is at the start, so "max-age" does not find
    // "s-maxage=60". A negative, unreadable or too large number also gives -1.
    if (!directive.startsWith(name + '='))
        return -1;
    QByteArray value = directive.mid(name.size() + 1);
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    bool number = false;
    const int seconds = value.toInt(&number);
    return number && seconds >= 0 ? seconds : -1;
}

// Whether every cache must ask the server again before handing the list out: "no-cache" or
// "no-store", or "max-age=0" without an "s-maxage" that lets shared caches (a CDN) keep it longer.
bool list_cannot_be_kept(const QByteArrayList &directives)
{
    // Both flags are gathered over all directives before the answer, since s-maxage may come after
    // max-age. "max-age=0, s-maxage=600" gives false, "max-age=0, s-maxage=0" gives true, and no
    // directives at all give false.
    bool zero_age = false;
    bool shared_caches_keep = false;
    for (const QByteArray &directive : directives) {
        if (directive == "no-cache" || directive == "no-store")
            return true;
        if (directive_seconds(directive, "max-age") == 0)
            zero_age = true;
        // -1 stands for another directive or an unreadable number; neither counts as leave for
        // shared caches.
        if (directive_seconds(directive, "s-maxage") != -1 && directive_seconds(directive, "s-maxage") != 0)
            shared_caches_keep = true;
    }
    return zero_age && !shared_caches_keep;
}

QString failure_text(const HttpClient::Result &result, int timeout_seconds)
{
    switch (result.error) {
    case HttpClient::Error::HttpStatus:
        return QStringLiteral("HTTP status %1").arg(result.status);
    case HttpClient::Error::Timeout:
        return QStringLiteral("time-out: no data for %1 s").arg(timeout_seconds);
    case HttpClient::Error::Redirect:
        // The address can be named only if one was recorded; last() needs a list that is not
        // empty.
        if (result.redirects.isEmpty())
            return QStringLiteral("redirect the launcher does not follow (%1)").arg(result.description);
        return QStringLiteral("redirect to %1, which the launcher does not follow (%2)")
            .arg(result.redirects.last(), result.description);
    case HttpClient::Error::ShortBody:
        return QStringLiteral("the body ended before its announced length");
    case HttpClient::Error::TooLarge:
        return QStringLiteral("larger than the launcher takes (%1 MiB)").arg(kMaxPatchListBytes / (1024 * 1024));
    default:
        // "Could not connect" reads as part of a line; "TLS handshake failed" keeps its capitals.
        if (result.description.size() > 1 && result.description.at(1).isLower())
            return result.description.at(0).toLower() + result.description.mid(1);
        return result.description;
    }
}

// Where one request's redirects led: "1 redirect, to https://...".
QString redirect_route(const QStringList &redirects)
{
    // The caller must pass at least one redirect, because last() has no value on an empty list.
    return QStringLiteral("%1 redirect%2, to %3")
        .arg(redirects.size())
        .arg(redirects.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(redirects.last());
}

// Called once parsing has failed, to find the most telling reason. The byte-order mark is looked
// for first so that it gets its own message, whatever the later tests would say. The UTF-8 test
// works by a round trip: decoding replaces invalid bytes, so encoding again gives other bytes.
QString why_unreadable(const QByteArray &body)
{
    if (body.startsWith(byte_order_mark))
        return QStringLiteral("served with a byte-order mark, which the launcher refuses");
    if (QString::fromUtf8(body).toUtf8() != body)
        return QStringLiteral("not valid UTF-8, which the launcher refuses");
    return QStringLiteral("not one JSON document, which the launcher refuses");
}

QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The result of one file's request. An empty problem means that it was served as listed; bytes
// counts what arrived, even when the request failed later.
struct FileOutcome
{
    QString problem;
    QStringList redirects;   // followed to a served body
    qint64 bytes = 0;
};

QString release_text(const QJsonValue &release)
{
    if (release.isUndefined())
        return QStringLiteral("none");
    // A JSON document holds an array or an object at its top, so the value is wrapped in an array
    // and the brackets are cut off again: 7 becomes [7] and then 7. A string keeps its quotes,
    // which shows a release of the wrong type in the message.
    return QString::fromUtf8(QJsonDocument(QJsonArray{release}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// What a signed list adds that the body does not have, or an empty text.
QString signed_mismatch(qint64 bytes, const std::optional<QString> &sha256, const std::optional<qint64> &listed_size,
                        const std::optional<QString> &listed_sha256)
{
    // Both faults are gathered, so a body with the wrong size and the wrong SHA-256 names the two
    // in one text.
    QStringList wrong;
    if (!listed_size)
        wrong.append(QStringLiteral("the list gives no size"));
    else if (bytes != *listed_size)
        wrong.append(QStringLiteral("size: the served body has %1 bytes, the list says %2").arg(bytes).arg(*listed_size));
    // A digest that could not be computed also differs from a listed one and appears as "(none)".
    if (!listed_sha256)
        wrong.append(QStringLiteral("the list gives no sha256"));
    else if (sha256 != listed_sha256)
        wrong.append(QStringLiteral("the served body has SHA-256 %1, the list says %2")
                         .arg(sha256.value_or(QStringLiteral("(none)")), *listed_sha256));
    return wrong.join(QStringLiteral("; "));
}

// Hashes the body as its pieces arrive and never holds it whole, so memory use does not grow with
// the file. It runs on several threads at once: everything it changes is local, except the shared
// atomic counter.
FileOutcome check_file(const HttpClient &client, const QString &base, const QString &path, const QString &md5,
                       bool signed_list, const std::optional<qint64> &listed_size,
                       const std::optional<QString> &listed_sha256, int timeout_seconds,
                       std::atomic<qint64> *bytes_received)
{
    FileOutcome outcome;
    Md5Hasher hasher;
    Sha256Hasher sha256_hasher;
    const HttpClient::Result result = client.get(file_url(base, path), [&](const char *data, std::size_t size) {
        hasher.add(data, size);
        // The SHA-256 is compared only for a signed list, so the work is spared otherwise.
        if (signed_list)
            sha256_hasher.add(data, size);
        outcome.bytes += static_cast<qint64>(size);
        *bytes_received += static_cast<qint64>(size);
        return true;
    });
    // A failed request leaves redirects empty, so the warning about redirects counts only bodies
    // that were served.
    if (result.ok())
        outcome.redirects = result.redirects;
    if (!result.ok()) {
        outcome.problem = failure_text(result, timeout_seconds);
        return outcome;
    }
    const std::optional<QString> computed = hasher.hex_digest();
    if (!computed) {
        outcome.problem = QStringLiteral("the MD5 digest could not be computed here");
        return outcome;
    }
    const QString digest = *computed;
    const QByteArrayList codings = content_codings(result.headers);
    // A content coding is a problem even when the digest matches. The digest here is that of the
    // bytes as sent, so it is added to the message only when it differs too.
    if (!codings.isEmpty()) {
        outcome.problem = QStringLiteral("served with Content-Encoding: %1, which the launcher does not decode")
                              .arg(QString::fromLatin1(codings.join(", ")));
        if (digest != md5)
            outcome.problem += QStringLiteral(": the bytes it gets have MD5 %1, not %2").arg(digest, md5);
    } else if (digest != md5) {
        outcome.problem = QStringLiteral("digest: the served body has MD5 %1, the list says %2").arg(digest, md5);
    }
    // This is added to any problem found above, so one line can name a wrong MD5, size and SHA-256
    // together.
    if (signed_list) {
        const QString mismatch = signed_mismatch(outcome.bytes, sha256_hasher.hex_digest(), listed_size, listed_sha256);
        if (!mismatch.isEmpty())
            outcome.problem += (outcome.problem.isEmpty() ? QString() : QStringLiteral("; ")) + mismatch;
    }
    return outcome;
}

} // namespace

// _base is computed from the member _options, as the parameter has been moved from by then;
// _options must therefore be declared before _base in the class.
ServerVerifier::ServerVerifier(Options options)
    : _options(std::move(options)), _base(base_address(_options.server_url))
{
}

// An empty report turns progress off: check_files() then hands no callback to the jobs.
void ServerVerifier::set_progress_report(ProgressReport report, std::chrono::milliseconds interval)
{
    _report = std::move(report);
    _interval = interval;
}

QString ServerVerifier::list_url() const
{
    return _base + QLatin1Char('/') + CONFIG.patch_list_file;
}

bool ServerVerifier::verify()
{
    // Cleared first, so that a second run does not repeat the findings or redirect counts of the
    // one before.
    _problems.clear();
    _warnings.clear();
    _errors.clear();
    _summary = {};
    _redirected = 0;
    _first_redirected.clear();
    _first_redirects.clear();

    const QString list_path = _options.output_folder + QLatin1Char('/') + CONFIG.patch_list_file;
    QFile file(list_path);
    if (!file.open(QIODevice::ReadOnly)) {
        _errors.append(QStringLiteral("cannot read the published list %1: %2").arg(list_path, file.errorString()));
        return false;
    }
    const std::optional<QJsonValue> document = parse_patch_list(file.readAll());
    if (!document) {
        _errors.append(QStringLiteral("%1 is not a patch list the launcher can read").arg(list_path));
        return false;
    }
    // A document that parses may still hold entries that cannot be read; those throw, and here
    // that is an error of the local list, not a problem of the server.
    QVector<ListEntry> published;
    try {
        published = ListDiff::entries(*document);
    } catch (const PatchListError &error) {
        _errors.append(QStringLiteral("%1: %2").arg(list_path, QString::fromUtf8(error.what())));
        return false;
    }

    // Without an answer for the list, every file would wait out its own time-out the same way.
    if (!check_list(published, *document)) {
        _problems.append(QStringLiteral("files: not fetched, as the server gave no answer for the list"));
        return true;
    }

    // Paths the launcher refuses are never fetched by it; mkpatch publishes none.
    const QJsonArray files = patch_list_files(*document);
    // Only whether read_entry() yields a local_path matters here, so the client folder passed to
    // it is a mere placeholder. An entry without an md5 is kept with an empty one, which no
    // computed digest equals, so it is reported and not skipped.
    QVector<Expected> expected;
    for (int i = 0; i < files.size(); ++i) {
        const PatchEntry entry = read_entry(files.at(i), i, QStringLiteral("/client"));
        if (entry.local_path)
            expected.append(Expected{entry.path, entry.md5.value_or(QString()), entry.size, entry.sha256});
    }
    check_files(expected);
    // This must come after both checks, because they supply the count and the first name it
    // reports.
    warn_of_redirects();
    return true;
}

void ServerVerifier::note_redirects(const QString &name, const QStringList &redirects)
{
    if (redirects.isEmpty())
        return;
    // Only the first route is kept; later ones just raise the count. The list and its signature
    // are noted before the files, so a server-wide redirect is shown by the list's own.
    if (_redirected == 0) {
        _first_redirected = name;
        _first_redirects = redirects;
    }
    ++_redirected;
}

// One warning for them all: behind a server-wide redirect every request has one, and a line for
// each would bury everything else.
void ServerVerifier::warn_of_redirects()
{
    if (_redirected == 1) {
        _warnings.append(QStringLiteral("%1: served through %2; the launcher follows it, and every player then "
                                        "depends on that address too")
                             .arg(_first_redirected, redirect_route(_first_redirects)));
    } else if (_redirected > 1) {
        _warnings.append(QStringLiteral("%1 requests served through redirects, the first %2 through %3; the "
                                        "launcher follows them, and every player then depends on those addresses too")
                             .arg(_redirected)
                             .arg(_first_redirected, redirect_route(_first_redirects)));
    }
}

// Returns whether the server answered at all, not whether the list is right: verify() goes on to
// the files on true and skips them on false.
bool ServerVerifier::check_list(const QVector<ListEntry> &published, const QJsonValue &published_document)
{
    const QString name = CONFIG.patch_list_file;
    const auto problem = [this, &name](const QString &text) { _problems.append(name + QStringLiteral(": ") + text); };

    HttpClient::Options options;
    options.timeout_seconds = _options.list_timeout_seconds;
    options.extra_ca_pem = _options.extra_ca_pem;
    // The launcher's own limit, so a list too large for it fails here in the same way.
    options.max_body_bytes = kMaxPatchListBytes;
    const HttpClient client(options);
    QByteArray body;
    const HttpClient::Result result = client.get(list_url(), &body);
    if (!result.ok()) {
        problem(failure_text(result, _options.list_timeout_seconds));
        // A status such as 404, a refused redirect, a short body or one too large still proves
        // that a server answered, so the files are worth fetching. A time-out or any other failure
        // returns false.
        return result.error == HttpClient::Error::HttpStatus || result.error == HttpClient::Error::Redirect
               || result.error == HttpClient::Error::ShortBody || result.error == HttpClient::Error::TooLarge;
    }
    note_redirects(name, result.redirects);
    const QByteArrayList cache_control = header_items(result.headers, "Cache-Control");
    if (!list_cannot_be_kept(cache_control)) {
        _warnings.append(name + QStringLiteral(": caches may keep it (%1); serve it with \"Cache-Control: no-cache\" or "
                                               "\"max-age=0\", or players may get an older list after a release")
                                    .arg(cache_control.isEmpty()
                                             ? QStringLiteral("no Cache-Control")
                                             : QStringLiteral("Cache-Control: ") + QString::fromLatin1(cache_control.join(", "))));
    }
    const QByteArrayList codings = content_codings(result.headers);
    if (!codings.isEmpty()) {
        problem(QStringLiteral("served with Content-Encoding: %1, which the launcher does not decode")
                    .arg(QString::fromLatin1(codings.join(", "))));
    }

    const std::optional<QJsonValue> document = parse_patch_list(body);
    // Runs even when the body did not parse, since a signature covers the bytes and can be checked
    // without reading them. The null value passed then makes the release and expiry checks find
    // nothing.
    if (!_options.release_keys.isEmpty())
        check_release(body, document.value_or(QJsonValue()), published_document);
    if (!document) {
        // With a content coding the reason has been reported already, and a message about the
        // coded bytes would only mislead.
        if (codings.isEmpty())
            problem(why_unreadable(body));
        return true;
    }
    QVector<ListEntry> served;
    try {
        served = ListDiff::entries(*document);
    } catch (const PatchListError &error) {
        problem(QStringLiteral("the launcher cannot read it: %1").arg(QString::fromUtf8(error.what())));
        return true;
    }

    // The indices in removed() refer to published, those in changed() and added() to served;
    // mixing them up would name the wrong files.
    const ListDiff diff(published, served);
    // changed() gives only the place in the served list, so the published digest is looked up by
    // path.
    QHash<QString, QString> published_digests;
    for (const ListEntry &entry : published)
        published_digests.insert(entry.path, entry.md5);
    for (const int i : diff.removed())
        _problems.append(quoted(published[i].path) + QStringLiteral(": entry missing from the served list"));
    for (const int i : diff.changed()) {
        _problems.append(quoted(served[i].path)
                         + QStringLiteral(": entry changed: the served list gives md5 %1, the published list %2")
                               .arg(served[i].md5, published_digests.value(served[i].path)));
    }
    for (const int i : diff.added())
        _problems.append(quoted(served[i].path) + QStringLiteral(": entry added: in the served list, not in the published one"));
    // Catches what the three groups cannot show: published a, b and served b, a have the same
    // entries, yet the lists are not identical.
    if (diff.removed().isEmpty() && diff.changed().isEmpty() && diff.added().isEmpty() && !diff.identical())
        problem(QStringLiteral("the served list holds the published entries in another order, or repeats some"));
    return true;
}

// Checks the signature, the release number and the expiry one after another without returning
// early, so one run reports every fault. The signature is tested against served_list as received,
// never against a document written out again.
void ServerVerifier::check_release(const QByteArray &served_list, const QJsonValue &served_document,
                                   const QJsonValue &published_document)
{
    const QString name = CONFIG.patch_list_file;
    const QString signature_name = signature_file_name(name);
    const QJsonValue published_release = published_document.toObject().value(QLatin1String("release"));
    // Only reported, not a reason to stop: the signature is still fetched and tested.
    if (!whole_number(published_release)) {
        _problems.append(QStringLiteral("%1: the published list is not signed (no release); publish with --sign KEYFILE")
                             .arg(name));
    }

    HttpClient::Options options;
    options.timeout_seconds = _options.list_timeout_seconds;
    options.extra_ca_pem = _options.extra_ca_pem;
    // Ample for a signature file, as base64 of 64 bytes takes 88 characters.
    options.max_body_bytes = 4 * 1024;
    const HttpClient client(options);
    QByteArray text;
    const HttpClient::Result result = client.get(_base + QLatin1Char('/') + signature_name, &text);
    if (!result.ok()) {
        _problems.append(QStringLiteral("%1: %2; launchers built with release keys refuse the list")
                             .arg(signature_name, failure_text(result, _options.list_timeout_seconds)));
    } else {
        note_redirects(signature_name, result.redirects);
        // The text must decode before it can be verified, which keeps a file of the wrong form
        // apart from a well-formed signature that does not match.
        const std::optional<QByteArray> signature = ReleaseKeys::decode_signature_file(text);
        if (!signature) {
            _problems.append(QStringLiteral("%1: not a signature file (base64 of 64 bytes)").arg(signature_name));
        } else if (!ReleaseKeys(_options.release_keys).verify(served_list, *signature)) {
            _problems.append(QStringLiteral("%1: does not verify the served list with the given key: a signature of "
                                            "another list (stale), a list changed after signing, or another key")
                                 .arg(signature_name));
        }
    }

    // A value that is not an object becomes an empty one here, so the lookups below give undefined
    // instead of failing.
    const QJsonObject served = served_document.toObject();
    const QJsonValue served_release = served.value(QLatin1String("release"));
    // The isObject() test avoids a second complaint about a list that could not be read. Two lists
    // without a release compare equal; served 6 against published 7 is reported.
    if (served_document.isObject() && served_release != published_release) {
        _problems.append(QStringLiteral("%1: release: the served list has %2, the published list %3")
                             .arg(name, release_text(served_release), release_text(published_release)));
    }
    const QJsonValue expires = served.value(QLatin1String("expires"));
    if (!expires.isUndefined()) {
        const std::optional<QDateTime> moment = ReleaseGuard::expiry_time(expires);
        if (!moment) {
            _problems.append(QStringLiteral("%1: \"expires\" is not a time with its offset from UTC").arg(name));
        } else if (*moment <= QDateTime::currentDateTimeUtc()) {
            _problems.append(QStringLiteral("%1: expired at %2; launchers built with release keys refuse it")
                                 .arg(name, moment->toUTC().toString(Qt::ISODate)));
        }
    }
}

void ServerVerifier::check_files(const QVector<Expected> &files)
{
    const int total = files.size();
    // One slot for each file, made before the jobs start. Each job writes only its own slot and
    // the vector never grows meanwhile, so no lock is needed.
    std::vector<FileOutcome> outcomes(static_cast<std::size_t>(total));

    HttpClient::Options options;
    options.timeout_seconds = _options.file_timeout_seconds;
    options.extra_ca_pem = _options.extra_ca_pem;
    const HttpClient client(options);
    const auto report = [this](int done, int files, qint64 bytes) { _report(Progress{done, files, bytes}); };
    // At least one connection is used: 0 or -3 becomes 1 before the cast, which would turn a
    // negative number into a huge unsigned one.
    run_parallel_jobs(
        total, static_cast<unsigned>(std::max(1, _options.connections)),
        [&](int i, std::atomic<qint64> &bytes) {
            // Size and SHA-256 are required when release keys were given, whatever the list itself
            // says about being signed.
            const Expected &file = files[i];
            outcomes[static_cast<std::size_t>(i)] =
                check_file(client, _base, file.path, file.md5, !_options.release_keys.isEmpty(), file.size,
                           file.sha256, _options.file_timeout_seconds, &bytes);
        },
        _report ? std::function<void(int, int, qint64)>(report) : nullptr, _interval);

    _summary.files = total;
    // The outcomes are read only after the jobs are done, in list order, so the same faults give
    // the same report whichever download ended first.
    for (int i = 0; i < total; ++i) {
        const FileOutcome &outcome = outcomes[static_cast<std::size_t>(i)];
        // Counts the bytes of failed files too, so the total is what was received, not what was
        // served correctly.
        _summary.bytes += outcome.bytes;
        if (outcome.problem.isEmpty())
            ++_summary.files_served;
        else
            _problems.append(quoted(files[i].path) + QStringLiteral(": ") + outcome.problem);
        note_redirects(quoted(files[i].path), outcome.redirects);
    }
}
