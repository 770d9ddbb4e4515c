#pragma once

#include <QtGlobal>

#include <memory>

// An HTTP proxy on an ephemeral loopback port that opens tunnels (CONNECT) to loopback ports,
// one thread per tunnel. From the tunnel numbered hold_from on (counted from 1), it takes the
// request but answers nothing until release() or its end, as a proxy stalled by its own
// upstream would: the client then waits in the connect phase, before any TLS has begun.
class ConnectProxy final
{
public:
    explicit ConnectProxy(int hold_from = 0);
    // Ends every tunnel and every held request (by closing them).
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy &) = delete;
    ConnectProxy &operator=(const ConnectProxy &) = delete;

    quint16 port() const;
    // How many CONNECT requests have arrived, held ones included.
    int requests() const;
    // How many requests are being held now.
    int held() const;
    // Held requests and later ones are answered and tunnelled.
    void release();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
