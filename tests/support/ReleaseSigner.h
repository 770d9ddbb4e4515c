#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// An Ed25519 key made for one test run, standing in for an operator's release key: it signs
// patch lists the way mkpatch --sign does, and gives its public key as a build takes it.
class ReleaseSigner final
{
public:
    ReleaseSigner();
    ~ReleaseSigner();
    ReleaseSigner(const ReleaseSigner &) = delete;
    ReleaseSigner &operator=(const ReleaseSigner &) = delete;

    // base64 of the 32 raw bytes, as LAUNCHER_RELEASE_KEYS takes it.
    QString public_key() const;
    // The detached signature file over exactly `list`: base64 of the 64-byte signature, a line break.
    QByteArray signature_file(const QByteArray &list) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// SHA-256 of the bytes as 64 lower-case hex digits.
QString sha256_hex(const QByteArray &content);
// {"path", "md5", "size", "sha256"} of `content`, as a signed list names a file.
QJsonObject signed_entry(const QString &path, const QByteArray &content);
// {"release": release, "files": files} with "expires" when given, compact UTF-8.
QByteArray signed_patch_list(const QJsonArray &files, qint64 release,
                             const std::optional<QDateTime> &expires = std::nullopt);
