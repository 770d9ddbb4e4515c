#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

// A digest fed piece by piece: a file read in pieces, or a body checked while it streams to disk,
// without holding the whole of it in memory. A failure of the digest code (which OpenSSL reports,
// for instance when a provider cannot be loaded) is remembered and gives no digest. Made through
// Md5Hasher or Sha256Hasher.
class DigestHasher
{
public:
    ~DigestHasher();
    DigestHasher(const DigestHasher &) = delete;
    DigestHasher &operator=(const DigestHasher &) = delete;

    // False once the digest has failed; everything added after that is ignored.
    bool add(const char *data, std::size_t size);
    // The digest of everything added, in lower-case hex digits, or no value when the digest
    // failed. Ends the digest: call once, then restart() to begin another.
    std::optional<QString> hex_digest();
    // Begins a new digest, as a new hasher would. Cheaper than one when many small files are
    // digested in turn: OpenSSL looks the algorithm up among its providers, under a lock, only for
    // a hasher's first digest.
    bool restart();

protected:
    enum class Algorithm { Md5, Sha256 };
    explicit DigestHasher(Algorithm algorithm);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// MD5 (RFC 1321): 32 hex digits.
class Md5Hasher final : public DigestHasher
{
public:
    Md5Hasher()
        : DigestHasher(Algorithm::Md5)
    {
    }
};

// SHA-256 (FIPS 180-4): 64 hex digits.
class Sha256Hasher final : public DigestHasher
{
public:
    Sha256Hasher()
        : DigestHasher(Algorithm::Sha256)
    {
    }
};
