#pragma once

// The properties that every fuzz target checks on the path rules. A broken property aborts, so
// libFuzzer keeps the input that broke it as a crash.

#include "PatchList.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline const QString &base()
{
    static const QString address = QStringLiteral("https://quorvane.example/patch");
    return address;
}

[[noreturn]] inline void fail(const char *property, const QString &path, const QString &result = {})
{
    std::fprintf(stderr, "property broken: %s\n  path:   %s\n  result: %s\n", property,
                 path.toUtf8().toPercentEncoding().constData(),
                 result.toUtf8().toPercentEncoding().constData());
    std::abort();
}

// Qt's decoder puts U+FFFD in place of every invalid sequence, so exactly the well-formed UTF-8
// (RFC 3629) survives a decode and encode unchanged; it also drops a leading byte-order mark, so
// such bytes read as not UTF-8 here. Independent of the strict reader under test.
inline bool is_utf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size()).toUtf8() == bytes;
}

// The local path stays inside the client folder: the folder itself or below it, with only
// plain components after it, every one separated by "/".
inline void check_resolved(const QString &client_folder, const QString &path)
{
    const std::optional<QString> resolved = resolve_entry_path(client_folder, path);
    if (!resolved)
        return;
    if (*resolved == client_folder)
        return;
    const QString prefix = client_folder.endsWith(QLatin1Char('/')) ? client_folder
                                                                    : client_folder + QLatin1Char('/');
    if (!resolved->startsWith(prefix))
        fail("resolved path is outside the client folder", path, *resolved);
    const QString below = resolved->mid(prefix.size());
    if (below.contains(QLatin1Char('\\')))
        fail("resolved path has a backslash below the client folder", path, *resolved);
    const QStringList components = below.split(QLatin1Char('/'));
    for (const QString &component : components) {
        if (component == QLatin1String(".."))
            fail("resolved path has a \"..\" component", path, *resolved);
        if (component.isEmpty() || component == QLatin1String("."))
            fail("resolved path has an empty or \".\" component", path, *resolved);
    }
    // Against Qt's own clean-up of the same path: an accepted path names the same place.
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (client_folder.startsWith(QLatin1Char('/'))
        && QDir::cleanPath(prefix + slashed) != *resolved) {
        fail("resolved path differs from QDir::cleanPath", path, *resolved);
    }
}

inline bool is_upper_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

inline bool is_unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
        || c == '.' || c == '~' || c == '/' || c == '-';
}

// "{base}/files/" followed by unreserved bytes and upper-case "%XX" only, and decoding the
// escapes gives back the path's UTF-8 with "\" turned into "/".
inline void check_file_url(const QString &path)
{
    const QString url = file_url(base(), path);
    const QString head = base() + QStringLiteral("/files/");
    if (!url.startsWith(head))
        fail("file address does not start with {base}/files/", path, url);
    const QString tail = url.mid(head.size());
    for (const QChar c : tail) {
        if (c.unicode() > 0x7F)
            fail("file address has a character outside ASCII", path, url);
    }
    const QByteArray encoded = tail.toLatin1();
    QByteArray decoded;
    for (int i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        if (c == '%') {
            if (i + 2 >= encoded.size())
                fail("file address has a cut escape", path, url);
            if (!is_upper_hex(encoded.at(i + 1)) || !is_upper_hex(encoded.at(i + 2)))
                fail("file address has an escape that is not upper-case hex", path, url);
            decoded.append(static_cast<char>(QByteArray::fromHex(encoded.mid(i + 1, 2)).at(0)));
            i += 2;
        } else if (is_unreserved(c)) {
            decoded.append(c);
        } else {
            fail("file address has a byte outside [A-Za-z0-9_.~/-] unescaped", path, url);
        }
    }
    QByteArray expected = path.toUtf8();
    expected.replace('\\', '/');
    if (decoded != expected)
        fail("decoded file address differs from the path's UTF-8", path, url);
}

// Every rule that takes an entry path, on one path.
inline void check_path(const QString &path)
{
    check_resolved(QStringLiteral("/games/quorvane"), path);
    check_resolved(QStringLiteral("/"), path);
    check_resolved(QStringLiteral("C:\\Games\\Quorvane"), path);
    check_file_url(path);
}

} // namespace fuzz
