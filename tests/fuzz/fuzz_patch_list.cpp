// A patch list body as the server might send it: the strict reader, then the reading rules over
// every element and the path rules over every path, as both workers go through them.
#include "FuzzProperties.h"
#include "PatchList.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Raw data: the bytes are not followed by a NUL, so a read past the end is caught.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const std::optional<QJsonValue> document = parse_patch_list(body);
    if (!document)
        return 0;
    // Checked first: Qt's decoder drops a leading byte-order mark, which is_utf8 then sees as a change.
    if (body.startsWith("\xEF\xBB\xBF"))
        fuzz::fail("a body with a byte-order mark gave a value", QString::fromLatin1(body.toPercentEncoding()));
    if (!fuzz::is_utf8(body))
        fuzz::fail("a body that is not UTF-8 gave a value", QString::fromLatin1(body.toPercentEncoding()));

    // The same text straight through Qt's reader, which takes every document the strict reader
    // takes: the value must be the same. Qt leaks the members it overrides itself, which is why
    // the list's reader drops them first; that leak is not what this looks for.
    QByteArray wrapped = "[" + body + "]";
    wrapped.replace("\xEF\xBB\xBF", "\\ufeff");
    __lsan_disable();
    const QJsonValue reference = QJsonDocument::fromJson(wrapped).array().first();
    __lsan_enable();
    if (reference != *document)
        fuzz::fail("the value differs from Qt's reading of the same text", QString::fromUtf8(body));

    QJsonArray files;
    try {
        files = patch_list_files(*document);
    } catch (const PatchListError &error) {
        if (std::strlen(error.what()) == 0)
            fuzz::fail("PatchListError without a reason", QString::fromUtf8(body));
        return 0;
    }
    for (int position = 0; position < files.size(); ++position) {
        const QJsonValue element = files.at(position);
        // A worker stops at the first error; going on reaches every element's rules.
        entry_md5(element);
        try {
            required_entry_md5(element, position);
        } catch (const PatchListError &) {
        }
        try {
            fuzz::check_path(entry_path(element, position));
        } catch (const PatchListError &) {
        }
    }
    return 0;
}
