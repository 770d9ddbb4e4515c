#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

// An MD5 digest fed piece by piece: a file read in pieces, or a body checked while it streams to
// disk, without holding the whole of it in memory. A failure of the digest code (which OpenSSL
// reports, for instance when a provider cannot be loaded) is remembered and gives no digest.
class Md5Hasher final
{
public:
    Md5Hasher();
    ~Md5Hasher();
    Md5Hasher(const Md5Hasher &) = delete;
    Md5Hasher &operator=(const Md5Hasher &) = delete;

    // False once the digest has failed; everything added after that is ignored.
    bool add(const char *data, std::size_t size);
    // The digest of everything added, as 32 lower-case hex digits, or no value when the digest
    // failed. Ends the digest: call once, then restart() to begin another.
    std::optional<QString> hex_digest();
    // Begins a new digest, as a new hasher would. Cheaper than one when many small files are
    // digested in turn: OpenSSL looks the algorithm up among its providers, under a lock, only for
    // a hasher's first digest.
    bool restart();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
