/*
 * Wraps one Ed25519 private key, held by OpenSSL, for signing patch lists. generate() and load()
 * are the two ways in: each reaches the private constructor only with a key it has made or parsed,
 * so public_key() and signature_file() use d->key unchecked. The first two report failure as no
 * value plus a reason in *error, the last two as an empty result. A signer that has been moved
 * from has no d and must not be asked for either.
 */
#include "ReleaseSigning.h"

#include "ReleaseKeys.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPublicKeyBytes = 32;
constexpr int kSignatureBytes = 64;
// A PEM key is a few hundred bytes.
constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

// These deleters let unique_ptr free the OpenSSL objects on every return path, early failures
// included.
struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct BioDeleter
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct ContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Reads errno, so it must run before any other call that could change it.
QString system_error()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The whole of a buffer, through interruptions and short writes.
bool write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write goes on from where it stopped: if 100 of 119 bytes went out, the next
        // round offers the last 19.
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

struct ReleaseSigning::Private
{
    Key key;
};

ReleaseSigning::ReleaseSigning(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

// Defaulted here and not in the header, because unique_ptr can delete a Private only where that
// type is complete.
ReleaseSigning::~ReleaseSigning() = default;
ReleaseSigning::ReleaseSigning(ReleaseSigning &&) noexcept = default;
ReleaseSigning &ReleaseSigning::operator=(ReleaseSigning &&) noexcept = default;

std::optional<ReleaseSigning> ReleaseSigning::generate(const QString &path, QString *error)
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    const std::unique_ptr<BIO, BioDeleter> pem(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the PEM text is unencrypted and the file's mode is
    // what keeps it private.
    if (!key || !pem || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        *error = QStringLiteral("cannot make an Ed25519 key");
        return std::nullopt;
    }
    // Points into the BIO's own buffer: it is not freed here and stays valid only while pem lives.
    char *text = nullptr;
    const long length = BIO_get_mem_data(pem.get(), &text);

    // Made private from its first byte, and only where nothing stands yet: an existing key is
    // somebody's only copy.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *error = errno == EEXIST ? QStringLiteral("%1 already exists; mkpatch never writes over a key file").arg(path)
                                 : QStringLiteral("cannot create %1: %2").arg(path, system_error());
        return std::nullopt;
    }
    // The mode asked for at open() passes through the umask; a umask never adds bits, but an
    // explicit mode says what the file must be.
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_all(fd, text, std::size_t(length))
                         && ::fsync(fd) == 0;
    // close() may change errno, so the reason of the failed step is kept for the message.
    const int saved = errno;
    ::close(fd);
    // The incomplete file is removed; left behind, it would make the next attempt at this path
    // fail as already existing.
    if (!written) {
        errno = saved;
        *error = QStringLiteral("cannot write %1: %2").arg(path, system_error());
        ::unlink(name.constData());
        return std::nullopt;
    }
    auto d = std::make_unique<Private>();
    d->key = std::move(key);
    return ReleaseSigning(std::move(d));
}

std::optional<ReleaseSigning> ReleaseSigning::load(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot read the key file %1: %2").arg(path, system_error());
        return std::nullopt;
    }
    struct stat status = {};
    QByteArray text;
    // fstat() asks about the opened file, not the path, so the checks describe the very file that
    // is read. The size limit comes before the resize, which bounds the allocation and keeps the
    // cast to int in range.
    bool read_ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxKeyFileBytes;
    if (read_ok) {
        text.resize(int(status.st_size));
        ssize_t got = 0;
        do
            got = ::read(fd, text.data(), std::size_t(text.size()));
        while (got < 0 && errno == EINTR);
        // One read must deliver the whole file; a shorter count is a failure. An empty file passes
        // here and is refused below, as it holds no key.
        read_ok = got == ssize_t(text.size());
    }
    ::close(fd);
    if (!read_ok) {
        *error = QStringLiteral("cannot read the key file %1").arg(path);
        return std::nullopt;
    }
    // Any group or other bit refuses the file: 0640 leaves 0040 and is reported as "0640", while
    // 0600 and 0400 pass.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *error = QStringLiteral("the key file %1 may be read or changed by others (mode %2); only its owner may: "
                                "chmod 600 %1")
                     .arg(path)
                     .arg(status.st_mode & 0777, 4, 8, QLatin1Char('0'));
        return std::nullopt;
    }

    // The BIO reads text in place without copying it, so text must outlive it.
    const std::unique_ptr<BIO, BioDeleter> pem(BIO_new_mem_buf(text.constData(), text.size()));
    Key key(pem ? PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr) : nullptr);
    // PEM can hold other key types as well; an RSA key parses but is refused here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        *error = QStringLiteral("%1 holds no Ed25519 private key (make one with: mkpatch keygen KEYFILE)").arg(path);
        return std::nullopt;
    }
    auto d = std::make_unique<Private>();
    d->key = std::move(key);
    return ReleaseSigning(std::move(d));
}

QString ReleaseSigning::public_key() const
{
    unsigned char raw[kPublicKeyBytes];
    std::size_t length = sizeof raw;
    // length goes in as the room in raw and comes back as the bytes written: 32, which make 44
    // base64 characters.
    if (EVP_PKEY_get_raw_public_key(d->key.get(), raw, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(length)).toBase64());
}

QByteArray ReleaseSigning::signature_file(const QByteArray &bytes) const
{
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    unsigned char signature[kSignatureBytes];
    std::size_t length = sizeof signature;
    // The digest argument is null because Ed25519 does its own hashing and takes the whole message
    // in one call. The signature covers these exact bytes, so a list written out again with other
    // spacing no longer verifies.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, d->key.get()) != 1
        || EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char *>(bytes.constData()),
                          std::size_t(bytes.size()))
               != 1) {
        return {};
    }
    return ReleaseKeys::signature_file_text(QByteArray(reinterpret_cast<const char *>(signature), int(length)));
}
