/*
 * Forwards TCP between a client and a loopback port from one background thread, throttling the
 * server's direction. The constructor opens the listener before starting the thread; run accepts a
 * client, connects to the target and hands both sockets to relay. Further clients wait in the
 * listen backlog until that relay ends.
 */
#include "SlowRelay.h"

#include "LoopbackSocket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kPollMs = 20;   // how soon the relay notices that it is being destroyed

}  // namespace

struct SlowRelay::Private
{
    quint16 target_port = 0;
    // Must be positive: a recv of 0 bytes returns 0, which relay takes for a closed server.
    int bytes_per_step = 1;
    int step_ms = 0;
    int listen_fd = -1;
    quint16 port = 0;
    std::atomic_bool stopping{false};
    std::thread thread;

    void run();
    void relay(int client, int server);
};

SlowRelay::SlowRelay(quint16 target_port, int bytes_per_step, int step_ms)
    : d(std::make_unique<Private>())
{
    d->target_port = target_port;
    d->bytes_per_step = bytes_per_step;
    d->step_ms = step_ms;
    d->listen_fd = loopback_socket(0, true);
    if (d->listen_fd < 0)
        throw std::runtime_error("bind or listen");
    d->port = bound_port(d->listen_fd);
    d->thread = std::thread([p = d.get()] { p->run(); });
}

SlowRelay::~SlowRelay()
{
    // The thread sees the flag at its next loop test, after a poll or a step's sleep. The listener
    // is closed after the join because run still polls it.
    d->stopping = true;
    d->thread.join();
    ::close(d->listen_fd);
}

quint16 SlowRelay::port() const
{
    return d->port;
}

void SlowRelay::Private::run()
{
    while (!stopping) {
        pollfd waiting = {listen_fd, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = loopback_socket(target_port, false);
        if (server < 0) {
            ::close(client);
            continue;
        }
        relay(client, server);
        ::close(server);
        ::close(client);
    }
}

// Each step passes what the client has sent, then at most bytes_per_step of what the server has
// sent, then pauses. Ends when either side closes.
void SlowRelay::Private::relay(int client, int server)
{
    std::vector<char> buffer(std::size_t(std::max(bytes_per_step, 4096)));
    while (!stopping) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, kPollMs) < 0)
            return;
        // Hang-ups and errors are read too, so that recv reports the end and the loop does not
        // spin on them.
        if (ends[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !write_all(server, buffer.data(), std::size_t(n)))
                return;
        }
        // With bytes_per_step 100 and step_ms 10, a 1000-byte answer needs at least ten steps,
        // about 100 ms.
        if (ends[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(server, buffer.data(), std::size_t(bytes_per_step), 0);
            if (n <= 0 || !write_all(client, buffer.data(), std::size_t(n)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
        }
    }
}
