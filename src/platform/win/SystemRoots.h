#pragma once

#include <string>
#include <vector>

// The certificates Windows trusts to vouch for TLS servers: those of the trusted root store
// ("ROOT", the user's view, which includes the machine's) that are valid now, may sign
// certificates, and are not limited to uses other than server authentication. The same choice
// libcurl makes when it reads the store for a connection itself.
class SystemRoots final
{
public:
    SystemRoots() = delete;

    // Each certificate DER-encoded, in the store's order; none when the store cannot be opened.
    static std::vector<std::string> server_roots();
};
