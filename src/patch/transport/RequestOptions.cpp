#include "RequestOptions.h"

#include "OptionSetter.h"

#include <limits>

namespace {

constexpr char kUserAgent[] = "Quorvane/3.0";
// About 24 days: no connect phase lasts that long while the server keeps sending.
constexpr int kNoConnectLimitMs = std::numeric_limits<int>::max();

} // namespace

ListPtr request_headers()
{
    // "Accept:" with no value removes libcurl's default, and Accept-Encoding is a raw header so
    // that libcurl never asks for, or decodes, a content coding.
    curl_slist *list = nullptr;
    for (const char *header : {"Accept:", "Accept-Encoding: identity", "Connection: close"}) {
        curl_slist *longer = curl_slist_append(list, header);
        if (!longer) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = longer;
    }
    return ListPtr(list);
}

void set_request_options(OptionSetter *o, const std::string &url, const std::optional<std::string> &proxy,
                         curl_slist *headers, CURLSH *share)
{
    o->set(CURLOPT_URL, url.c_str(), "URL");
    // The path goes out as the patch list writes it: "." and ".." are the server's to read.
    o->set(CURLOPT_PATH_AS_IS, 1L, "PATH_AS_IS");
    o->set(CURLOPT_HTTPGET, 1L, "HTTPGET");
    // HTTP/1.1 so that the request is the one described above (HTTP/2 has no Connection header).
    o->set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1), "HTTP_VERSION");
    o->set(CURLOPT_USERAGENT, kUserAgent, "USERAGENT");
    o->set(CURLOPT_HTTPHEADER, headers, "HTTPHEADER");
    // The bytes are used exactly as received, whatever Content-Encoding a server names.
    o->set(CURLOPT_HTTP_CONTENT_DECODING, 0L, "HTTP_CONTENT_DECODING");
    o->set(CURLOPT_PROTOCOLS_STR, "https", "PROTOCOLS_STR");
    o->set(CURLOPT_REDIR_PROTOCOLS_STR, "https", "REDIR_PROTOCOLS_STR");
    o->set(CURLOPT_FOLLOWLOCATION, 0L, "FOLLOWLOCATION");
    o->set(CURLOPT_FORBID_REUSE, 1L, "FORBID_REUSE");
    o->set(CURLOPT_FRESH_CONNECT, 1L, "FRESH_CONNECT");
    o->set(CURLOPT_NOSIGNAL, 1L, "NOSIGNAL");
    // A stop must not wait for a name lookup that hangs: the lookup's thread is left to end
    // on its own.
    o->set(CURLOPT_QUICK_EXIT, 1L, "QUICK_EXIT");
    o->set(CURLOPT_SSL_VERIFYPEER, 1L, "SSL_VERIFYPEER");
    o->set(CURLOPT_SSL_VERIFYHOST, 2L, "SSL_VERIFYHOST");
    // A proxy's answer to CONNECT is not the server's response.
    o->set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "SUPPRESS_CONNECT_HEADERS");
    if (proxy)
        o->set(CURLOPT_PROXY, proxy->c_str(), "PROXY");
    // Where UserProxy leaves the choice to libcurl, it follows the proxy environment variables;
    // and no cookie option is set, so the cookie engine stays off.
    // The wait loop (RequestLoop) bounds the connect and the TLS handshake as it bounds every
    // other wait. libcurl's own limit on the whole connect phase (300 s when the option is unset
    // or 0) would cut a live handshake that trickles in: it is set as far out as it goes.
    o->set(CURLOPT_CONNECTTIMEOUT_MS, long(kNoConnectLimitMs), "CONNECTTIMEOUT_MS");
    // The worker's own caches: a TLS session resumed from the previous request and the name's
    // address; each request still has a connection of its own.
    if (share)
        o->set(CURLOPT_SHARE, share, "SHARE");
}
