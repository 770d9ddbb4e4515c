/*
 * Turns what ends a transfer early into something to report: a libcurl code becomes a Result with
 * an error kind and short text, and a kept exception becomes text alone. Results are built through
 * one helper, and the libcurl mapping leaves its status at the default 0.
 */
#include "TransferErrors.h"

#include <new>
#include <utility>

HttpClient::Result failure(HttpClient::Error error, const QString &description, int status)
{
    HttpClient::Result result;
    result.error = error;
    result.status = status;
    result.description = description;
    return result;
}

HttpClient::Result transport_failure(CURLcode code, const char *error_text)
{
    using E = HttpClient::Error;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return failure(E::Timeout, QStringLiteral("Timed out"));
    case CURLE_PEER_FAILED_VERIFICATION:
        return failure(E::Tls, QStringLiteral("TLS verification failed"));
    // Faults in setting up TLS share one text, while a peer certificate that fails verification
    // keeps its own above; both are of kind Tls.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return failure(E::Tls, QStringLiteral("TLS handshake failed"));
    case CURLE_PARTIAL_FILE:
        return failure(E::ShortBody, QStringLiteral("Body cut short"));
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure(E::Network, QStringLiteral("Host not found"));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return failure(E::Network, QStringLiteral("Proxy not found"));
    case CURLE_COULDNT_CONNECT:
        return failure(E::Network, QStringLiteral("Could not connect"));
    case CURLE_GOT_NOTHING:
        return failure(E::Network, QStringLiteral("Empty reply"));
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return failure(E::Network, QStringLiteral("Connection lost"));
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return failure(E::Network, QStringLiteral("Bad address"));
    // A code without a case, such as CURLE_WRITE_ERROR when a write callback refuses data, counts
    // as Network.
    default:
        // libcurl's own words for the rest: its error buffer names the detail, its error text
        // the kind.
        if (error_text && error_text[0] != '\0')
            return failure(E::Network, QString::fromLocal8Bit(error_text).trimmed());
        return failure(E::Network, QString::fromLatin1(curl_easy_strerror(code)));
    }
}

// Rethrowing is how the stored exception's type is recovered. `error` must hold an exception,
// since rethrowing a null pointer is undefined.
QString describe_exception(std::exception_ptr error)
{
    try {
        // Must precede std::exception, its base class, which would otherwise catch it and give
        // what() instead.
        std::rethrow_exception(std::move(error));
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception &e) {
        const QString what = QString::fromLocal8Bit(e.what());
        return what.isEmpty() ? QStringLiteral("Aborted") : what;
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to read.
        return QStringLiteral("Aborted");
    }
}
