#pragma once

#include <QtGlobal>

#include <cstddef>

// Plain sockets on loopback for the test relays and proxies.

// A listening socket on `port` (0: an ephemeral one), or one connected to `port`; -1 on failure.
int loopback_socket(quint16 port, bool listening);
// The port a socket is bound to.
quint16 bound_port(int fd);
// Sends all of data; false when the peer went.
bool write_all(int fd, const char *data, std::size_t size);
