#pragma once

#include "Exchange.h"
#include "HttpClient.h"

#include <functional>
#include <string>

// One GET of `url` on a connection of its own, driven by a small curl_multi loop so that the stop
// request (options.cancel) and the time-out are looked at every kStopPollMs. The time-out is a
// watchdog over each silent wait: it restarts whenever the socket (or the name lookup) has
// anything for libcurl, so that no server that keeps sending, however slowly, is cut off.
// *while_waiting, when it holds work, is run once at the first wait after the TLS handshake is
// under way (normally for the server's answer to its first message), and then emptied.
Hop perform_request(const std::string &url, const HttpClient::Options &options,
                    const HttpClient::ChunkHandler &on_chunk, std::function<void()> *while_waiting);
