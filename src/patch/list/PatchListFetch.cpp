// Kept apart from the pure rules in PatchList.cpp so that code using only those does not pull the
// HTTPS client into its link.
#include "PatchList.h"

#include "HttpClient.h"
#include "LauncherConfig.h"

std::optional<QJsonValue> fetch_patch_list(const QString &base, int timeout_seconds,
                                           const QByteArray &extra_ca_pem,
                                           const std::atomic_bool *cancel,
                                           ConnectionCache *connection_cache)
{
    HttpClient::Options options;
    options.timeout_seconds = timeout_seconds;
    options.extra_ca_pem = extra_ca_pem;
    options.cancel = cancel;
    options.max_body_bytes = kMaxPatchListBytes;
    options.connection_cache = connection_cache;
    const HttpClient client(options);

    QByteArray body;
    if (!client.get(base + QLatin1Char('/') + CONFIG.patch_list_file, &body).ok())
        return std::nullopt;
    return parse_patch_list(body);
}
