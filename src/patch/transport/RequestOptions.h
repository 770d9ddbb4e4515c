#pragma once

#include "CurlHandles.h"

#include <optional>
#include <string>

class OptionSetter;

// The request rules as libcurl options: what goes on the wire and what never does.

// The header list that, with User-Agent set as an option, puts exactly Host, User-Agent,
// Accept-Encoding and Connection on the wire; null when it cannot be made.
ListPtr request_headers();

// Sets the options every request to the patch server has: the address (path as written), GET over
// HTTP/1.1 and HTTPS only, the headers, no content decoding, no redirects followed by libcurl, a
// connection of its own, verified TLS, the proxy (`proxy`: see UserProxy; no value leaves it to
// libcurl) and the worker's shared caches (`share`, may be null). The certificates are
// ConnectionTrust's, the callbacks Exchange's.
void set_request_options(OptionSetter *options, const std::string &url, const std::optional<std::string> &proxy,
                         curl_slist *headers, CURLSH *share);
