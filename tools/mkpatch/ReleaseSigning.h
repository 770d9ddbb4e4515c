#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The operator's side of signed releases: the private Ed25519 key that signs each published patch
// list. The key lives in a file of the operator's own, PEM-encoded PKCS#8 ("BEGIN PRIVATE KEY"),
// readable by its owner alone, and never beside what the web server serves.
class ReleaseSigning final
{
public:
    ~ReleaseSigning();
    ReleaseSigning(ReleaseSigning &&) noexcept;
    ReleaseSigning &operator=(ReleaseSigning &&) noexcept;

    // Makes a new key into a new file at `path`, mode 0600; never over an existing file. The
    // signer, or no value with the reason in *error.
    static std::optional<ReleaseSigning> generate(const QString &path, QString *error);
    // Reads the key file at `path`. Refused, with the reason in *error: a file that others than
    // its owner may read or write, or that holds no Ed25519 private key.
    static std::optional<ReleaseSigning> load(const QString &path, QString *error);

    // The public key as a build takes it (LAUNCHER_RELEASE_KEYS): base64 of its 32 bytes.
    QString public_key() const;
    // The detached signature file over exactly `bytes` (ReleaseKeys::signature_file_text); empty
    // when signing failed.
    QByteArray signature_file(const QByteArray &bytes) const;

private:
    struct Private;
    explicit ReleaseSigning(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};
