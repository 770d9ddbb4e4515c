#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The Ed25519 public keys a build trusts to sign its releases, and the check of a signature
// against them. More than one lets an operator roll over to a new key: lists signed by the next
// key are taken while players still run launchers that also know the current one.
class ReleaseKeys final
{
public:
    // Each key as operators paste it: base64 of its 32 raw bytes. A text that is no such key is
    // kept as one that verifies nothing: a build given only broken keys refuses every list rather
    // than taking unsigned ones.
    explicit ReleaseKeys(const QStringList &base64_keys);

    // No key given: lists are not checked at all.
    bool empty() const { return m_given == 0; }
    // Whether one of the keys verifies `signature` (64 raw bytes) over exactly `message`.
    bool verify(const QByteArray &message, const QByteArray &signature) const;

    // The 32 raw bytes of a key written as base64, surrounding white space allowed; no value for
    // anything else.
    static std::optional<QByteArray> decode_key(const QString &text);
    // The signature held in a detached signature file: base64 of 64 raw bytes, surrounding white
    // space allowed (a final line break); no value for anything else.
    static std::optional<QByteArray> decode_signature_file(const QByteArray &text);
    // What a signature file holds for a signature of 64 raw bytes.
    static QByteArray signature_file_text(const QByteArray &signature);

private:
    int m_given = 0;
    QList<QByteArray> m_keys;   // raw, the usable ones
};

// The detached signature beside the patch list: "{list name}.sig", over the list's exact bytes.
QString signature_file_name(const QString &list_file_name);
