#pragma once

#include "HttpClient.h"

#include <curl/curl.h>

#include <exception>
#include <optional>
#include <string>

class ConnectionTrust;
class OptionSetter;

// What one request of a chain came to.
struct Hop
{
    HttpClient::Result result;             // status filled in whenever a final head arrived
    bool redirect = false;                 // the response was a redirect (301, 302, 303, 307, 308)
    std::optional<std::string> location;   // its Location header, when it has one
};

// A hop that failed before or outside any response.
Hop failed_hop(HttpClient::Error error, const QString &description);

// What one GET observed, filled by libcurl's callbacks on the calling thread. No exception may
// pass through libcurl (it would leave the transfer half-done and refuse its cleanup), so each
// callback catches everything, keeps it here and stops the transfer.
struct Exchange
{
    CURL *easy = nullptr;
    const HttpClient::ChunkHandler *on_chunk = nullptr;
    qint64 max_body_bytes = -1;
    qint64 received = 0;
    bool head_complete = false;   // the final (non-1xx) response head has arrived
    long status = 0;
    bool handler_stopped = false;
    bool too_large = false;
    std::exception_ptr callback_error;
    char error_text[CURL_ERROR_SIZE] = {};
    const ConnectionTrust *trust = nullptr;   // sees each connection's TLS context, when it asks to
    bool tls_started = false;                 // a TLS context is made: the handshake is under way

    // Hands libcurl the callbacks that fill this: the error buffer, the head, the body, and each
    // connection's TLS context when the trust or `watch_handshake` asks for it.
    void set_callbacks(OptionSetter *options, bool watch_handshake);
    // What the exchange came to, libcurl having ended the transfer with `code`.
    Hop outcome(CURLcode code) const;
};
