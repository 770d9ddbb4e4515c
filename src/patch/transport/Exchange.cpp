/*
 * Turns what libcurl reports during one GET into a Hop. The callbacks write into the Exchange that
 * set_callbacks() registers as their context, and stop the transfer by returning another count
 * than the one they were given. Once the transfer has ended, outcome() reads those fields. The
 * head has to settle the status before the body comes, since on_body drops whatever arrives
 * without a 2xx status stored.
 */
#include "Exchange.h"

#include "ConnectionTrust.h"
#include "OptionSetter.h"
#include "TransferErrors.h"

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_redirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Zero or a negative limit means no limit, and the limit itself is still allowed: with 100, a body
// of 100 bytes passes and one of 101 does not.
bool is_over(qint64 bytes, qint64 limit) { return limit > 0 && bytes > limit; }

// Called as the connection's TLS context is made, just before the handshake's first message goes
// out.
CURLcode on_tls_context(CURL *, void *ssl_ctx, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    // perform_request looks at this flag after curl_multi_perform returns, to learn when the
    // caller's work may run.
    exchange->tls_started = true;
    if (exchange->trust)
        exchange->trust->apply_to(ssl_ctx);
    return CURLE_OK;
}

// Called once the final head has arrived; false stops the transfer.
bool accept_head(Exchange *exchange)
{
    long status = 0;
    curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status <= 199)
        return true;   // an interim head; the real one follows
    exchange->status = status;
    exchange->head_complete = true;
    // The body of a redirect or a failure is never used: stop here rather than wait for it.
    if (!is_success(status))
        return false;
    // An unannounced length is -1, which is never over a limit; the running count in on_body then
    // catches a body that grows too long.
    curl_off_t announced = -1;
    curl_easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (is_over(qint64(announced), exchange->max_body_bytes)) {
        exchange->too_large = true;
        return false;
    }
    return true;
}

// libcurl hands over one header line per call. The blank line ends a head, so the status is judged
// only there. Returning 0 for a line that has bytes makes libcurl end the transfer with a write
// error.
size_t on_header(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    const size_t length = size * count;
    const bool blank_line = (length == 2 && data[0] == '\r' && data[1] == '\n')
                            || (length == 1 && data[0] == '\n');
    if (!blank_line)
        return length;
    try {
        return accept_head(exchange) ? length : 0;
    } catch (...) {
        exchange->callback_error = std::current_exception();
        return 0;
    }
}

size_t on_body(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    const size_t length = size * count;
    if (length == 0 || !is_success(exchange->status))
        return length;
    // Counted before the piece is handed on, so the handler never gets the one that crosses the
    // limit.
    exchange->received += qint64(length);
    if (is_over(exchange->received, exchange->max_body_bytes)) {
        exchange->too_large = true;
        return 0;
    }
    try {
        if (!(*exchange->on_chunk)(data, length)) {
            exchange->handler_stopped = true;
            return 0;
        }
    } catch (...) {
        exchange->callback_error = std::current_exception();
        return 0;
    }
    return length;
}

// CURLH_HEADER leaves out trailers and the fields of interim heads, and -1 picks the handle's last
// request. The fields are copied because libcurl's own go with the easy handle, which
// perform_request frees on return.
QList<QPair<QByteArray, QByteArray>> response_headers(CURL *easy)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    curl_header *previous = nullptr;
    while (curl_header *header = curl_easy_nextheader(easy, CURLH_HEADER, -1, previous)) {
        headers.append({QByteArray(header->name), QByteArray(header->value)});
        previous = header;
    }
    return headers;
}

} // namespace

Hop failed_hop(HttpClient::Error error, const QString &description)
{
    Hop hop;
    hop.result = failure(error, description);
    return hop;
}

// libcurl keeps pointers to this object and to its error_text, so it must neither move nor go
// before the transfer has ended.
void Exchange::set_callbacks(OptionSetter *options, bool watch_handshake)
{
    options->set(CURLOPT_ERRORBUFFER, error_text, "ERRORBUFFER");
    // Each connection's TLS context is seen as it is made: the trust's certificates go into it,
    // and the caller learns that the handshake is under way.
    if ((trust && trust->applies_to_tls_context()) || watch_handshake) {
        options->set(CURLOPT_SSL_CTX_FUNCTION, &on_tls_context, "SSL_CTX_FUNCTION");
        options->set(CURLOPT_SSL_CTX_DATA, this, "SSL_CTX_DATA");
    }
    options->set(CURLOPT_HEADERFUNCTION, &on_header, "HEADERFUNCTION");
    options->set(CURLOPT_HEADERDATA, this, "HEADERDATA");
    options->set(CURLOPT_WRITEFUNCTION, &on_body, "WRITEFUNCTION");
    options->set(CURLOPT_WRITEDATA, this, "WRITEDATA");
}

// The order of the checks matters. A callback that stops the transfer leaves a write error in
// `code`, so the exchange's own reasons come first and `code` last. For a 404, accept_head returns
// false and `code` is an error, yet the result is HttpStatus with "HTTP 404".
Hop Exchange::outcome(CURLcode code) const
{
    using E = HttpClient::Error;
    Hop hop;
    if (callback_error)
        return failed_hop(E::Aborted, describe_exception(callback_error));
    if (handler_stopped)
        return failed_hop(E::Aborted, QStringLiteral("Aborted"));
    if (too_large) {
        hop = failed_hop(E::TooLarge, QStringLiteral("Body too large"));
        hop.result.status = int(status);
        return hop;
    }
    if (head_complete && !is_success(status)) {
        // The transfer was stopped on purpose after the head; the status is the outcome.
        hop.result.status = int(status);
        if (is_redirect(status)) {
            // The error stays None here: HttpClient::get goes by this flag and leaves the verdict
            // on the location to RedirectChain. An empty Location counts as none.
            hop.redirect = true;
            curl_header *location = nullptr;
            if (curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK
                && location->value && location->value[0] != '\0')
                hop.location = std::string(location->value);
        } else {
            hop.result.error = E::HttpStatus;
            hop.result.description = QStringLiteral("HTTP %1").arg(status);
            hop.result.headers = response_headers(easy);
        }
        return hop;
    }
    // Reached with a 2xx status when the body broke off, or with status 0 when no final head came.
    if (code != CURLE_OK) {
        hop.result = transport_failure(code, error_text);
        hop.result.status = int(status);
        return hop;
    }
    hop.result.status = int(status);
    hop.result.headers = response_headers(easy);
    return hop;
}
