/*
 * Accepts CONNECT requests on loopback and relays bytes between the client and a loopback port.
 * One thread accepts; each connection then gets its own thread, which reads the head, waits if it
 * is to be held, connects and tunnels. The threads share the counters and flags in Private, and
 * the destructor stops and joins them all before closing the listening socket.
 */
#include "ConnectProxy.h"

#include "LoopbackSocket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPollMs = 20;   // how soon a tunnel notices that the proxy is being destroyed

// The port of "CONNECT host:port HTTP/1.1"; 0 when the request is not such a line.
quint16 requested_port(const std::string &head)
{
    if (head.compare(0, 8, "CONNECT ") != 0)
        return 0;
    const std::size_t end = head.find(' ', 8);
    const std::size_t colon = head.rfind(':', end);
    if (end == std::string::npos || colon == std::string::npos || colon < 8)
        return 0;
    return quint16(std::atoi(head.substr(colon + 1, end - colon - 1).c_str()));
}

}  // namespace

struct ConnectProxy::Private
{
    int hold_from = 0;
    int listen_fd = -1;
    quint16 port = 0;
    // Atomic because the polling loops read it without the mutex, which guards requests, held and
    // released.
    std::atomic_bool stopping{false};
    std::thread acceptor;
    std::vector<std::thread> tunnels;   // the acceptor's own

    mutable std::mutex mutex;
    std::condition_variable changed;
    int requests = 0;
    int held = 0;
    bool released = false;

    void accept_loop();
    void serve(int client);
    // Reads the request head; false when the client went or the proxy ends first.
    bool read_head(int client, std::string *head);
    void tunnel(int client, int server);
};

ConnectProxy::ConnectProxy(int hold_from)
    : d(std::make_unique<Private>())
{
    d->hold_from = hold_from;
    d->listen_fd = loopback_socket(0, true);
    if (d->listen_fd < 0)
        throw std::runtime_error("bind or listen");
    d->port = bound_port(d->listen_fd);
    // Started last: the thread reads the listening socket without a lock, so that must be set by
    // now.
    d->acceptor = std::thread([p = d.get()] { p->accept_loop(); });
}

ConnectProxy::~ConnectProxy()
{
    {
        const std::lock_guard<std::mutex> lock(d->mutex);
        // Set under the mutex so that a held request cannot test the flag, miss the notification
        // and then sleep on.
        d->stopping = true;
    }
    d->changed.notify_all();
    // The acceptor goes first because it appends to tunnels; after this join the list no longer
    // changes.
    d->acceptor.join();
    for (std::thread &tunnel : d->tunnels)
        tunnel.join();
    ::close(d->listen_fd);
}

quint16 ConnectProxy::port() const
{
    return d->port;
}

int ConnectProxy::requests() const
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

int ConnectProxy::held() const
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    return d->held;
}

void ConnectProxy::release()
{
    {
        const std::lock_guard<std::mutex> lock(d->mutex);
        d->released = true;
    }
    d->changed.notify_all();
}

void ConnectProxy::Private::accept_loop()
{
    while (!stopping) {
        // Polling with a timeout instead of blocking in accept lets the loop see stopping within
        // about 20 ms.
        pollfd waiting = {listen_fd, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            tunnels.emplace_back([this, client] { serve(client); });
    }
}

bool ConnectProxy::Private::read_head(int client, std::string *head)
{
    char byte = 0;
    while (!stopping && head->find("\r\n\r\n") == std::string::npos) {
        pollfd waiting = {client, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        // One byte at a time, so that nothing beyond the blank line is taken: what follows belongs
        // to the tunnel.
        if (::recv(client, &byte, 1, 0) != 1)
            return false;
        head->push_back(byte);
    }
    return !stopping;
}

void ConnectProxy::Private::serve(int client)
{
    std::string head;
    if (read_head(client, &head)) {
        std::unique_lock<std::mutex> lock(mutex);
        // Numbered under the lock, from 1. With hold_from 2 the first request passes and the
        // second waits; 0 holds none.
        const int number = ++requests;
        if (hold_from > 0 && number >= hold_from) {
            ++held;
            // The wait gives up the mutex, so other requests and the counters stay usable
            // meanwhile.
            changed.wait(lock, [this] { return released || stopping; });
            --held;
        }
        // When the proxy is ending, the client gets no answer, just a closed connection.
        const bool go_on = !stopping;
        lock.unlock();
        const quint16 target = requested_port(head);
        const int server = go_on && target != 0 ? loopback_socket(target, false) : -1;
        if (server >= 0) {
            static const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
            if (write_all(client, established, sizeof established - 1))
                tunnel(client, server);
            ::close(server);
        } else if (go_on) {
            // Sent when the head names no usable port or the connection to it failed.
            static const char refused[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            write_all(client, refused, sizeof refused - 1);
        }
    }
    ::close(client);
}

void ConnectProxy::Private::tunnel(int client, int server)
{
    std::vector<char> buffer(16384);
    while (!stopping) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, kPollMs) < 0)
            return;
        for (int side = 0; side < 2; ++side) {
            // Hang-ups and errors are passed to recv too, whose result then ends the tunnel.
            if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(ends[side].fd, buffer.data(), buffer.size(), 0);
            // Whatever one end sends goes to the other, 1 - side. When either end closes or fails,
            // both directions stop.
            if (n <= 0 || !write_all(ends[1 - side].fd, buffer.data(), std::size_t(n)))
                return;
        }
    }
}
