#pragma once

#include <atomic>
#include <optional>
#include <string>

// What UserProxy says for the UTF-8 address url (see there), or no answer when *cancel was set
// while waiting for it. Windows' automatic proxy detection searches the network and cannot be
// interrupted: there the look-up runs on a thread of its own, which a stop leaves behind.
// Elsewhere it only reads the environment and is asked directly.
std::optional<std::optional<std::string>> look_up_proxy(const std::string &url, const std::atomic_bool *cancel);
