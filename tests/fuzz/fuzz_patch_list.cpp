// A patch list body as the server might send it: the strict reader, then the reading rules over
// every element and the path rules over every path, as both workers go through them.
#include "FuzzProperties.h"
#include "PatchList.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The reference reading: Qt's reader on the same text, with one change made beforehand. Qt 5.15
// does not keep the later of two equal keys reliably (a key given 17 times reads as its second
// value) and leaks what it drops, so every key first gets its place in its object appended,
// "\u0000#<n>": no two keys are equal any more, and the later member is the one with the
// higher place. The strict reader has accepted the text, so a small scan finds the keys.
const QString place_mark = QStringLiteral("\u0000#");   // as Qt reads the appended escape

QByteArray with_places(const QByteArray &text)
{
    QVector<int> places;                      // per open object: members so far
    QVector<std::pair<int, int>> insertions;  // before the key's closing quote, its place
    bool in_text = false;
    int text_end = -1;                        // closing quote of the last text
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (in_text) {
            if (c == '\\')
                ++i;
            else if (c == '"') {
                in_text = false;
                text_end = i;
            }
        } else if (c == '"') {
            in_text = true;
        } else if (c == '{') {
            places.append(0);
        } else if (c == '}') {
            places.removeLast();
        } else if (c == ':') {
            insertions.append({text_end, places.last()++});
        }
    }
    QByteArray marked;
    int copied = 0;
    for (const auto &[at, place] : insertions) {
        marked.append(text.mid(copied, at - copied)).append("\\u0000#").append(QByteArray::number(place));
        copied = at;
    }
    return marked.append(text.mid(copied));
}

// Keeps, in every object, the member with the highest place for each key, and drops the marks.
QJsonValue later_keys_kept(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray kept;
        for (const QJsonValue &element : value.toArray())
            kept.append(later_keys_kept(element));
        return kept;
    }
    if (!value.isObject())
        return value;
    const QJsonObject object = value.toObject();
    QHash<QString, std::pair<int, QJsonValue>> latest;
    for (auto member = object.begin(); member != object.end(); ++member) {
        const int mark = member.key().lastIndexOf(place_mark);
        const QString key = member.key().left(mark);
        const int place = member.key().mid(mark + place_mark.size()).toInt();
        if (!latest.contains(key) || latest.value(key).first < place)
            latest.insert(key, {place, member.value()});
    }
    QJsonObject kept;
    for (auto member = latest.cbegin(); member != latest.cend(); ++member)
        kept.insert(member.key(), later_keys_kept(member.value().second));
    return kept;
}

} // namespace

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

    // Qt's reader takes every document the strict reader takes (with U+FEFF escaped: it drops
    // one that opens a text): the value must be the reference reading.
    QByteArray wrapped = "[" + body + "]";
    wrapped.replace("\xEF\xBB\xBF", "\\ufeff");
    const QJsonValue reference = later_keys_kept(QJsonDocument::fromJson(with_places(wrapped)).array().first());
    if (reference != *document)
        fuzz::fail("the value differs from the reference reading", QString::fromUtf8(body));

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
