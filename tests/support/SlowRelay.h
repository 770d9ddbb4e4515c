#pragma once

#include <QtGlobal>

#include <memory>

// A TCP relay on an ephemeral loopback port in front of another loopback port. What the client
// sends passes at once; what the server sends passes a few bytes at a time with a pause between,
// so that one TLS record from the server takes as long to arrive as the test wants, while bytes
// keep arriving all along. Serves connections one after another until destroyed.
class SlowRelay final
{
public:
    SlowRelay(quint16 target_port, int bytes_per_step, int step_ms);
    ~SlowRelay();
    SlowRelay(const SlowRelay &) = delete;
    SlowRelay &operator=(const SlowRelay &) = delete;

    quint16 port() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
