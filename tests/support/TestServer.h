#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// An HTTPS server on an ephemeral loopback port, in-process, on threads of its own (so it
// answers even while the test's GUI thread is blocked). Each path is scripted with a Reply.
// Certificates are made at start: a CA that tests hand to the client as its extra CA, and a
// server certificate for "localhost" and 127.0.0.1 signed by it.
class TestServer final
{
public:
    enum class Certificate {
        Trusted,      // signed by ca_pem(), for localhost and 127.0.0.1
        WrongHost,    // signed by ca_pem(), but for another host name only
        UnknownCa,    // for localhost and 127.0.0.1, signed by a CA nobody trusts
    };

    struct Reply
    {
        int status = 200;
        QByteArray reason;                    // empty: a standard reason phrase
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool send_content_length = true;      // false and !chunked: the end is the close
        bool chunked = false;
        qint64 announced_length = -1;         // >= 0: announce this length instead of body.size()
        int stall_after_bytes = -1;           // >= 0: after that many body bytes, send nothing more
                                              // and hold the connection until the server stops
        int drip_delay_ms = 0;                // > 0: send the body in pieces with this pause between
        int drip_piece = 1;                   // size of each piece when dripping
        bool reset_after_body_bytes = false;  // with stall_after_bytes: reset (RST) instead of stalling
        bool close_after_bytes = false;       // with stall_after_bytes: close cleanly instead of stalling
        int delay_headers_ms = 0;             // pause before sending the status line
        bool endless = false;                 // body sent again and again until the client leaves
                                              // (chunked, or with no length: an end by close)
    };

    // A handler may compute a reply from the request (for example redirect loops).
    using Handler = std::function<Reply(const QByteArray &path)>;

    struct Request
    {
        QByteArray method;
        QByteArray target;                            // as sent: path and query, percent-encoded
        QList<QPair<QByteArray, QByteArray>> headers; // in the order received, names as sent
    };

    explicit TestServer(Certificate certificate = Certificate::Trusted);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    quint16 port() const;
    // "https://127.0.0.1:{port}"
    QString base_url() const;
    // "https://localhost:{port}"
    QString localhost_url() const;
    // The CA that signed the Trusted and WrongHost certificates, PEM.
    static QByteArray ca_pem();

    // Scripts the reply for an exact request target (path plus query, as sent).
    void set_reply(const QByteArray &target, const Reply &reply);
    void set_handler(const QByteArray &target, Handler handler);
    // Reply for targets with no script (default: 404).
    void set_default_reply(const Reply &reply);

    // Every request received so far, in order of arrival.
    QList<Request> requests() const;
    int request_count(const QByteArray &target) const;
    // TLS handshakes completed so far: full ones, and abbreviated ones that resumed the session of
    // an earlier connection.
    int full_handshakes() const;
    int resumed_handshakes() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A plain reply: the body whole, with its length, after this status and these headers.
TestServer::Reply reply_with(const QByteArray &body, int status = 200,
                             const QList<QPair<QByteArray, QByteArray>> &headers = {});
