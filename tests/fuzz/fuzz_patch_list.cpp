// A patch list body as the server might send it: the strict reader, then the reading rules over
// every element and the path rules over every path, as both workers go through them.
#include "FuzzProperties.h"
#include "PatchList.h"

#include <QJsonArray>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The reference reading: the same library's own document parser, which is a different road from
// the events that parse_patch_list builds Qt's values from. Both must agree on every value.
using Reference = nlohmann::json;

bool same_text(const std::string &utf8, const QString &text)
{
    // Compared as bytes: a conversion on this side could hide one on the other.
    const QByteArray bytes = text.toUtf8();
    return utf8.size() == std::size_t(bytes.size()) && std::memcmp(utf8.data(), bytes.constData(), utf8.size()) == 0;
}

bool same_value(const Reference &reference, const QJsonValue &value)
{
    switch (reference.type()) {
    case Reference::value_t::null:
        return value.isNull();
    case Reference::value_t::boolean:
        return value.isBool() && value.toBool() == reference.get<bool>();
    case Reference::value_t::number_integer:
    case Reference::value_t::number_unsigned:
    case Reference::value_t::number_float:
        return value.isDouble() && value.toDouble() == reference.get<double>();
    case Reference::value_t::string:
        return value.isString() && same_text(reference.get_ref<const std::string &>(), value.toString());
    case Reference::value_t::array: {
        if (!value.isArray() || value.toArray().size() != int(reference.size()))
            return false;
        const QJsonArray array = value.toArray();
        for (std::size_t i = 0; i < reference.size(); ++i) {
            if (!same_value(reference[i], array.at(int(i))))
                return false;
        }
        return true;
    }
    case Reference::value_t::object: {
        if (!value.isObject() || value.toObject().size() != int(reference.size()))
            return false;
        const QJsonObject object = value.toObject();
        // Looked up by the UTF-8 of Qt's keys: decoding the reference's keys could lose a U+FEFF.
        for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
            const auto found = reference.find(member.key().toUtf8().toStdString());
            if (found == reference.end() || !same_value(*found, member.value()))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

std::size_t depth(const Reference &reference)
{
    std::size_t deepest = 0;
    if (reference.is_structured()) {
        for (const Reference &member : reference)
            deepest = std::max(deepest, depth(member));
        return deepest + 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Raw data: the bytes are not followed by a NUL, so a read past the end is caught.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const std::optional<QJsonValue> document = parse_patch_list(body);
    const Reference reference = Reference::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!document) {
        // Refused on its own: a byte-order mark, a NUL (where the reference stops reading) or a
        // depth beyond the limit. Everything else the reference takes must give a value.
        if (!reference.is_discarded() && !body.startsWith("\xEF\xBB\xBF") && !body.contains('\0')
            && depth(reference) <= 1023)
            fuzz::fail("a body the reference takes gave no value", QString::fromLatin1(body.toPercentEncoding()));
        return 0;
    }
    if (body.startsWith("\xEF\xBB\xBF"))
        fuzz::fail("a body with a byte-order mark gave a value", QString::fromLatin1(body.toPercentEncoding()));
    if (!fuzz::is_utf8(body))
        fuzz::fail("a body that is not UTF-8 gave a value", QString::fromLatin1(body.toPercentEncoding()));

    if (!reference.is_discarded() && !same_value(reference, *document))
        fuzz::fail("the value differs from the reference reading", QString::fromUtf8(body));
    if (reference.is_discarded())
        fuzz::fail("a body the reference refuses gave a value", QString::fromLatin1(body.toPercentEncoding()));

    QJsonArray files;
    try {
        files = patch_list_files(*document);
    } catch (const PatchListError &error) {
        if (std::strlen(error.what()) == 0)
            fuzz::fail("PatchListError without a reason", QString::fromUtf8(body));
        return 0;
    }
    const QString client_folder = QStringLiteral("/client");
    for (int position = 0; position < files.size(); ++position) {
        const QJsonValue element = files.at(position);
        // A worker stops at the first error; going on reaches every element's rules.
        const std::optional<QString> md5 = entry_md5(element);
        QString required_error;
        try {
            required_entry_md5(element, position);
        } catch (const PatchListError &error) {
            required_error = QString::fromUtf8(error.what());
        }
        QString path_error;
        std::optional<QString> path;
        try {
            path = entry_path(element, position);
            fuzz::check_path(*path);
        } catch (const PatchListError &error) {
            path_error = QString::fromUtf8(error.what());
        }
        // The workers read each element once, typed: it must say exactly what the rules say.
        try {
            const PatchEntry entry = read_entry(element, position, client_folder);
            if (!path || entry.path != *path || entry.md5 != md5
                || entry.local_path != resolve_entry_path(client_folder, *path))
                fuzz::fail("the typed entry differs from the rules", path.value_or(QString()));
            if (entry.size != entry_size(element) || (entry.size && *entry.size < 0))
                fuzz::fail("the typed entry's size differs from the rule", path.value_or(QString()));
            QString typed_required_error;
            try {
                required_md5(entry);
            } catch (const PatchListError &error) {
                typed_required_error = QString::fromUtf8(error.what());
            }
            if (typed_required_error != required_error)
                fuzz::fail("the typed entry's md5 error differs", required_error, typed_required_error);
            // What a signed list adds: a size only for a whole number of bytes that a double holds
            // exactly, and "sha256" read as "md5" is.
            const QJsonObject object = element.toObject();
            const QJsonValue size = object.value(QLatin1String("size"));
            const double bytes = size.toDouble();
            const bool whole = size.isDouble() && bytes >= 0 && bytes <= 9007199254740992.0 && std::floor(bytes) == bytes;
            if (entry.size.has_value() != whole || (whole && double(*entry.size) != bytes))
                fuzz::fail("the typed entry's size differs from the rules", path.value_or(QString()));
            const QJsonValue sha256 = object.value(QLatin1String("sha256"));
            if (entry.sha256 != (sha256.isUndefined() ? std::nullopt : std::optional<QString>(sha256.toString())))
                fuzz::fail("the typed entry's sha256 differs from the rules", path.value_or(QString()));
        } catch (const PatchListError &error) {
            if (QString::fromUtf8(error.what()) != path_error)
                fuzz::fail("the typed entry's error differs", path_error, QString::fromUtf8(error.what()));
        }
    }
    return 0;
}
