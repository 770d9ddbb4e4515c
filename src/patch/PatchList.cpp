#include "PatchList.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// QJsonDocument refuses documents nested deeper than 1024 levels; the array that carries a lone
// scalar past it (see parse_patch_list) takes one of them.
constexpr int max_nesting = 1023;

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequences.
bool is_strict_utf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int continuation = 0;
        unsigned char low = 0x80;   // bounds of the first continuation byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                low = 0xA0;         // below: overlong
            else if (lead == 0xED)
                high = 0x9F;        // above: UTF-16 surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90;         // below: overlong
            else if (lead == 0xF4)
                high = 0x8F;        // above: beyond U+10FFFF
        } else {
            return false;           // a stray continuation byte, C0, C1 or F5..FF
        }
        if (end - p < continuation || *p < low || *p > high)
            return false;
        ++p;
        for (int i = 1; i < continuation; ++i, ++p) {
            if (*p < 0x80 || *p > 0xBF)
                return false;
        }
    }
    return true;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// A text that has passed JsonSyntax, quotes included, as the reader will see it: escapes resolved
// to their UTF-16 units (lone surrogates kept, as the reader keeps them), so that "a" and "\u0061"
// are the same key. The text holds no raw U+FEFF (see parse_patch_list), which fromUtf8 would drop
// at the start of a run.
QString decoded_text(const char *begin, const char *end)
{
    QString decoded;
    const char *run = begin + 1;
    const char *const close = end - 1;
    for (const char *p = run; p < close; ++p) {
        if (*p != '\\')
            continue;
        decoded += QString::fromUtf8(run, static_cast<int>(p - run));
        ++p;
        switch (*p) {
        case 'b': decoded += QLatin1Char('\b'); break;
        case 'f': decoded += QLatin1Char('\f'); break;
        case 'n': decoded += QLatin1Char('\n'); break;
        case 'r': decoded += QLatin1Char('\r'); break;
        case 't': decoded += QLatin1Char('\t'); break;
        case 'u': {
            ushort unit = 0;
            for (int i = 1; i <= 4; ++i)
                unit = static_cast<ushort>(unit * 16 + hex_value(p[i]));
            decoded += QChar(unit);
            p += 4;
            break;
        }
        default: decoded += QLatin1Char(*p); break;   // '"', '\\' or '/'
        }
        run = p + 1;
    }
    decoded += QString::fromUtf8(run, static_cast<int>(close - run));
    return decoded;
}

// A strict reading of the JSON grammar (RFC 8259). QJsonDocument alone is more lenient than the
// format allows: it takes "1." and ".5", unknown escapes such as "\x" and raw control characters
// inside texts, so the text must pass here before it is handed over.
class JsonSyntax final
{
public:
    // Reads `text` in place: it must outlive this object.
    explicit JsonSyntax(const QByteArray &text)
        : m_text(text), m_p(text.constData()), m_end(text.constData() + text.size())
    {
    }

    bool is_single_value()
    {
        skip_white_space();
        if (!value(0))
            return false;
        skip_white_space();
        return m_p == m_end;
    }

    // The text of a single value without the object members that a later member of the same
    // object overrides. The value is the same, since the later member counts; but QJsonDocument
    // (Qt 5.15) leaks an overridden array or object when it drops it itself, and a patch server
    // decides how many of those a list holds.
    QByteArray without_overridden_members()
    {
        if (m_overridden.empty())
            return m_text;
        std::sort(m_overridden.begin(), m_overridden.end());
        QByteArray kept;
        kept.reserve(m_text.size());
        const char *copied = m_text.constData();
        // Members of one object are apart, and members of different objects are apart or one
        // holds the other: a range that starts before `copied` lies inside one already dropped.
        for (const auto &[from, to] : m_overridden) {
            if (from < copied)
                continue;
            kept.append(copied, static_cast<int>(from - copied));
            copied = to;
        }
        kept.append(copied, static_cast<int>(m_end - copied));
        return kept;
    }

private:
    bool at(char c) const { return m_p < m_end && *m_p == c; }

    bool eat(char c)
    {
        if (!at(c))
            return false;
        ++m_p;
        return true;
    }

    bool at_digit() const { return m_p < m_end && *m_p >= '0' && *m_p <= '9'; }

    void skip_white_space()
    {
        while (at(' ') || at('\t') || at('\n') || at('\r'))
            ++m_p;
    }

    bool digits()
    {
        if (!at_digit())
            return false;
        while (at_digit())
            ++m_p;
        return true;
    }

    bool word(const char *text)
    {
        for (; *text != '\0'; ++text) {
            if (!eat(*text))
                return false;
        }
        return true;
    }

    bool number()
    {
        eat('-');
        if (!eat('0') && !digits())
            return false;
        if (eat('.') && !digits())
            return false;
        if (eat('e') || eat('E')) {
            if (!eat('+'))
                eat('-');
            if (!digits())
                return false;
        }
        return true;
    }

    bool hex_digit()
    {
        if (m_p == m_end)
            return false;
        const char c = *m_p++;
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool text()
    {
        if (!eat('"'))
            return false;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p++);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                break;
            case 'u':
                for (int i = 0; i < 4; ++i) {
                    if (!hex_digit())
                        return false;
                }
                break;
            default:
                return false;
            }
        }
        return false;
    }

    bool object(int depth)
    {
        eat('{');
        skip_white_space();
        if (eat('}'))
            return true;
        std::vector<const char *> key_starts;   // of every member so far, in order
        QHash<QString, std::size_t> latest;     // key -> position of its latest member
        for (;;) {
            skip_white_space();
            const char *const key = m_p;
            if (!text())
                return false;
            const std::size_t position = key_starts.size();
            key_starts.push_back(key);
            const QString name = decoded_text(key, m_p);
            const auto found = latest.find(name);
            if (found == latest.end()) {
                latest.insert(name, position);
            } else {
                // From the overridden key up to the next member's key: the comma goes with it.
                m_overridden.emplace_back(key_starts[*found], key_starts[*found + 1]);
                *found = position;
            }
            skip_white_space();
            if (!eat(':'))
                return false;
            skip_white_space();
            if (!value(depth + 1))
                return false;
            skip_white_space();
            if (eat('}'))
                return true;
            if (!eat(','))
                return false;
        }
    }

    bool array(int depth)
    {
        eat('[');
        skip_white_space();
        if (eat(']'))
            return true;
        for (;;) {
            skip_white_space();
            if (!value(depth + 1))
                return false;
            skip_white_space();
            if (eat(']'))
                return true;
            if (!eat(','))
                return false;
        }
    }

    // depth: the number of objects and arrays around this value.
    bool value(int depth)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return depth < max_nesting && object(depth);
        case '[':
            return depth < max_nesting && array(depth);
        case '"':
            return text();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    const QByteArray &m_text;
    const char *m_p;
    const char *const m_end;
    std::vector<std::pair<const char *, const char *>> m_overridden;
};

// "files[3] has no path": the workers show only the first 30 or 40 characters, so the entry
// comes first and the words stay short.
std::string reason(int position, const char *what)
{
    std::string text = position < 0 ? std::string("entry") : "files[" + std::to_string(position) + "]";
    return text + what;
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
    // A byte-order mark is valid UTF-8 but not allowed before the value; QJsonDocument would
    // skip it without a word.
    if (!is_strict_utf8(body) || body.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    // The reader drops a U+FEFF that opens a text ("\xEF\xBB\xBFa.dat" would read as "a.dat").
    // Past the checks above such bytes are either inside a text, where the escape is exact, or
    // where no JSON may stand, which the escape is not either.
    QByteArray text = body;
    text.replace("\xEF\xBB\xBF", "\\ufeff");
    JsonSyntax syntax(text);
    if (!syntax.is_single_value())
        return std::nullopt;

    // QJsonDocument takes only an object or an array at the top, so every value travels inside
    // an array of its own.
    const QByteArray value = syntax.without_overridden_members();
    QByteArray wrapped;
    wrapped.reserve(value.size() + 2);
    wrapped.append('[').append(value).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // The reader still refuses numbers beyond the range of a double.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray values = document.array();
    if (values.size() != 1)
        return std::nullopt;
    return values.first();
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
        throw PatchListError(reason(position, " has no md5"));
    return *md5;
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
