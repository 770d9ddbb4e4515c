#include "PatchList.h"

#include <QJsonObject>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Deeper documents are refused: the value is held, compared and freed by recursion.
constexpr std::size_t kMaxNesting = 1023;

// The reader has checked the UTF-8. QString::fromUtf8 would drop a U+FEFF that opens the text,
// and "\xEF\xBB\xBFa.dat" is not the name "a.dat".
QString text_from_utf8(const std::string &utf8)
{
    static constexpr char bom[] = "\xEF\xBB\xBF";
    constexpr std::size_t bom_size = sizeof bom - 1;
    QString text;
    std::size_t start = 0;
    while (utf8.compare(start, bom_size, bom) == 0) {
        text += QChar(0xFEFF);
        start += bom_size;
    }
    text += QString::fromUtf8(utf8.data() + start, int(utf8.size() - start));
    return text;
}

// Builds the value straight from the strict reader's events. Members go in with insert(), so the
// later of two equal keys counts.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json>
{
public:
    std::optional<QJsonValue> result() const { return m_done ? std::optional<QJsonValue>(m_root) : std::nullopt; }

    bool null() override { return add(QJsonValue(QJsonValue::Null)); }
    bool boolean(bool value) override { return add(QJsonValue(value)); }
    bool number_integer(number_integer_t value) override { return add(QJsonValue(qint64(value))); }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (value <= number_unsigned_t(std::numeric_limits<qint64>::max()))
            return add(QJsonValue(qint64(value)));
        return add(QJsonValue(double(value)));
    }
    bool number_float(number_float_t value, const string_t &) override { return add(QJsonValue(value)); }
    bool string(string_t &value) override { return add(QJsonValue(text_from_utf8(value))); }
    bool binary(binary_t &) override { return false; }   // not part of JSON text

    bool start_object(std::size_t) override { return open(Frame{QJsonObject(), {}, true}); }
    bool key(string_t &name) override
    {
        m_frames.back().key = text_from_utf8(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Frame{QJsonArray(), {}, false}); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    struct Frame
    {
        std::variant<QJsonObject, QJsonArray> container;
        QString key;   // of the member whose value comes next
        bool is_object;
    };

    bool open(Frame frame)
    {
        if (m_frames.size() >= kMaxNesting)
            return false;
        m_frames.push_back(std::move(frame));
        return true;
    }

    bool close()
    {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.is_object)
            return add(QJsonValue(std::get<QJsonObject>(std::move(frame.container))));
        return add(QJsonValue(std::get<QJsonArray>(std::move(frame.container))));
    }

    bool add(const QJsonValue &value)
    {
        if (m_frames.empty()) {
            m_root = value;
            m_done = true;
            return true;
        }
        Frame &top = m_frames.back();
        if (top.is_object)
            std::get<QJsonObject>(top.container).insert(top.key, value);
        else
            std::get<QJsonArray>(top.container).append(value);
        return true;
    }

    std::vector<Frame> m_frames;
    QJsonValue m_root;
    bool m_done = false;
};

// "files[3] has no path": the workers show only the first 30 or 40 characters, so the entry
// comes first and the words stay short.
std::string reason(int position, const char *what)
{
    std::string text = position < 0 ? std::string("entry") : "files[" + std::to_string(position) + "]";
    return text + what;
}

// Whole numbers up to here are exact in a JSON number read as a double.
constexpr double kLargestExactWhole = 9007199254740992.0;   // 2^53

// "sha256" as written, like "md5": a value of another type is an empty text, which matches no
// digest.
std::optional<QString> entry_sha256(const QJsonObject &entry)
{
    const QJsonValue sha256 = entry.value(QLatin1String("sha256"));
    if (sha256.isUndefined())
        return std::nullopt;
    return sha256.toString();
}

PatchListError missing_md5(int position)
{
    return PatchListError(reason(position, " has no md5"));
}

} // namespace

QString base_address(const QString &server_url)
{
    QString base = server_url;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

std::optional<QJsonValue> parse_patch_list(const QByteArray &body)
{
    // A byte-order mark is valid UTF-8 but no JSON may stand before the value; the reader would
    // skip it without a word.
    if (body.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    // The reader takes a NUL byte for the end of its input; no JSON text holds one raw.
    if (body.contains('\0'))
        return std::nullopt;
    // RFC 8259 read strictly: invalid UTF-8 inside a text, anything after the value, escapes that
    // name a lone surrogate and numbers out of range are all refused.
    ValueBuilder builder;
    try {
        if (!nlohmann::json::sax_parse(body.constData(), body.constData() + body.size(), &builder))
            return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;   // out of memory while building: no list either
    }
    return builder.result();
}

QJsonArray patch_list_files(const QJsonValue &document)
{
    if (!document.isObject())
        throw PatchListError("patch list is not an object");
    const QJsonValue files = document.toObject().value(QLatin1String("files"));
    if (files.isArray())
        return files.toArray();
    // Going through an empty object or an empty text visits nothing, so both are empty lists.
    if (files.isUndefined() || (files.isObject() && files.toObject().isEmpty())
        || (files.isString() && files.toString().isEmpty())) {
        return {};
    }
    throw PatchListError("\"files\" is not an array");
}

QString entry_path(const QJsonValue &element, int position)
{
    if (!element.isObject())
        throw PatchListError(reason(position, " is not an object"));
    const QJsonValue path = element.toObject().value(QLatin1String("path"));
    if (path.isUndefined())
        throw PatchListError(reason(position, " has no path"));
    if (!path.isString())
        throw PatchListError(reason(position, ".path is not a text"));
    return path.toString();
}

std::optional<QString> entry_md5(const QJsonValue &element)
{
    const QJsonValue md5 = element.toObject().value(QLatin1String("md5"));
    if (md5.isUndefined())
        return std::nullopt;
    return md5.toString();
}

QString required_entry_md5(const QJsonValue &element, int position)
{
    std::optional<QString> md5 = entry_md5(element);
    if (!md5)
        throw missing_md5(position);
    return *md5;
}

std::optional<qint64> entry_size(const QJsonValue &element)
{
    return whole_number(element.toObject().value(QLatin1String("size")));
}

PatchEntry read_entry(const QJsonValue &element, int position, const QString &client_folder)
{
    PatchEntry entry;
    entry.position = position;
    entry.path = entry_path(element, position);
    entry.local_path = resolve_entry_path(client_folder, entry.path);
    entry.md5 = entry_md5(element);
    entry.size = entry_size(element);
    entry.sha256 = entry_sha256(element.toObject());
    return entry;
}

std::optional<qint64> whole_number(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 0 && number <= kLargestExactWhole) || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

QString required_md5(const PatchEntry &entry)
{
    if (!entry.md5)
        throw missing_md5(entry.position);
    return *entry.md5;
}

QString file_url(const QString &base, const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Letters, digits, "-", ".", "_" and "~" stay as they are; "/" is added to them.
    const QByteArray encoded = slashed.toUtf8().toPercentEncoding(QByteArrayLiteral("/"));
    return base + QStringLiteral("/files/") + QString::fromLatin1(encoded);
}

std::optional<QString> resolve_entry_path(const QString &client_folder, const QString &path)
{
    const auto is_separator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };

    // A lone surrogate has no UTF-8 form: the server's address would carry "?" in its place, and
    // each system would spell the local name differently ("?" here, the raw unit on Windows), so
    // that two entries could fight over one file.
    if (!path.isValidUtf16())
        return std::nullopt;
    // A leading separator roots the path, and two of them name a share or a device.
    if (!path.isEmpty() && is_separator(path.at(0)))
        return std::nullopt;
    // A colon as the second character names a drive ("C:\x", "C:x"). A first character outside
    // the basic plane takes two UTF-16 units.
    const int second = (path.size() > 1 && path.at(0).isHighSurrogate() && path.at(1).isLowSurrogate()) ? 2 : 1;
    if (path.size() > second && path.at(second) == QLatin1Char(':'))
        return std::nullopt;

    QStringList kept;
    int start = 0;
    for (int i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !is_separator(path.at(i)))
            continue;
        const QStringRef component = path.midRef(start, i - start);
        start = i + 1;
        if (component.isEmpty() || component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (kept.isEmpty())
                return std::nullopt;   // would climb out of the client folder
            kept.removeLast();
            continue;
        }
        kept.append(component.toString());
    }

    if (kept.isEmpty())
        return client_folder;
    const QString relative = kept.join(QLatin1Char('/'));
    // Joined as text: QDir::filePath would take a component such as "C:" for a drive.
    if (client_folder.endsWith(QLatin1Char('/')))
        return client_folder + relative;
    return client_folder + QLatin1Char('/') + relative;
}
