// Kept apart from the pure rules in PatchList.cpp so that code using only those does not pull the
// HTTPS client into its link.
#include "PatchList.h"

#include "HttpClient.h"
#include "LauncherConfig.h"
#include "ReleaseGuard.h"
#include "ReleaseKeys.h"

namespace {

// A signature file is under a hundred bytes; the cap only bounds what a server can make us hold.
constexpr qint64 kMaxSignatureBytes = 4 * 1024;

// The server answered that it has no such file: the list is unsigned.
bool is_absent(const HttpClient::Result &result)
{
    return result.error == HttpClient::Error::HttpStatus && (result.status == 404 || result.status == 410);
}

} // namespace

std::optional<QJsonValue> fetch_patch_list(const QString &base, int timeout_seconds,
                                           const QByteArray &extra_ca_pem,
                                           const std::atomic_bool *cancel,
                                           ConnectionCache *connection_cache,
                                           ReleaseGuard *release_guard)
{
    HttpClient::Options options;
    options.timeout_seconds = timeout_seconds;
    options.extra_ca_pem = extra_ca_pem;
    options.cancel = cancel;
    options.max_body_bytes = kMaxPatchListBytes;
    options.connection_cache = connection_cache;
    const HttpClient client(options);

    const QString list_url = base + QLatin1Char('/') + CONFIG.patch_list_file;
    QByteArray body;
    if (!client.get(list_url, &body).ok())
        return std::nullopt;
    if (release_guard == nullptr || !release_guard->active())
        return parse_patch_list(body);

    // Fetched under the same rules, after the list: a signature that does not belong to the
    // bytes just received fails to verify.
    options.max_body_bytes = kMaxSignatureBytes;
    const HttpClient signature_client(options);
    QByteArray signature;
    const HttpClient::Result fetched =
        signature_client.get(base + QLatin1Char('/') + signature_file_name(CONFIG.patch_list_file), &signature);
    if (!fetched.ok() && !is_absent(fetched))
        return std::nullopt;
    return release_guard->accept(body, fetched.ok() ? std::optional<QByteArray>(signature) : std::nullopt);
}
