/*
 * Runs Qt Test tables against the functions that read a patch list, place its entries in a client
 * folder, build download addresses and compute MD5 digests. The tables with a matching "_data"
 * slot feed it one row per run; the remaining slots set up their own files, pipes or child
 * process. JSON fixtures pass through the real parser before they reach the reading rules, so the
 * parser tables come first and the later ones build on them. Two failure styles are told apart
 * throughout: a missing std::optional value for "no result", and a PatchListError whose exact text
 * is compared. Files are written to a temporary folder that lives as long as the slot that made
 * it.
 */
#include "FileDigest.h"
#include "PatchList.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <csignal>
#include <thread>

// addColumn and QFETCH carry the cells as meta types, so both optional types must be declared
// before a table uses them as a column.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace QTest {
// Lets a failed QCOMPARE print the optional's content, and shows a missing value differently from
// an empty text. QTest frees the result with delete[], which is why the fixed text goes through
// qstrdup and is not returned as a literal.
template <>
char *toString(const std::optional<QString> &value)
{
    return value ? toString(*value) : qstrdup("(no value)");
}
// Has to stay ahead of the QCOMPARE calls on optional sizes, because a specialization must be
// declared before its first use.
template <>
char *toString(const std::optional<qint64> &value)
{
    return value ? toString(*value) : qstrdup("(no value)");
}
} // namespace QTest

namespace {

// Builds a fixture with the parser under test, so fixtures have to satisfy its strict rules. A bad
// one ends the whole run through qFatal instead of failing one row. The text is read up to its
// first NUL byte.
QJsonValue json(const char *text)
{
    const std::optional<QJsonValue> value = parse_patch_list(QByteArray(text));
    if (!value)
        qFatal("test fixture is not JSON: %s", text);
    return *value;
}

// Puts all openings before all closings: nested(3, "[", "]") gives "[[[]]]", three levels with an
// empty innermost array.
QByteArray nested(int levels, const QByteArray &open, const QByteArray &close)
{
    return open.repeated(levels) + close.repeated(levels);
}

// {"a":0,"a":1,...}: one key given `times` times, each time with its position.
QByteArray repeated_key(int times)
{
    // The last member holds times - 1, so repeated_key(3) is {"a":0,"a":1,"a":2} and a reader that
    // lets the later key count must give 2.
    QByteArrayList members;
    for (int i = 0; i < times; ++i)
        members.append("\"a\":" + QByteArray::number(i));
    return '{' + members.join(',') + '}';
}

// QCOMPARE wants the same type on both sides, so the missing value is a typed constant here and
// not std::nullopt.
const std::optional<QString> no_value;

} // namespace

// Qt Test calls the private slots in declaration order and, before a slot, its "_data" partner if
// there is one. Several slots bear the name of the function they test; inside the class that name
// finds the slot, so the tested function has to be called with a leading "::".
class TestPatchList final : public QObject
{
    Q_OBJECT

private slots:
    void base_address_strips_every_trailing_slash_data()
    {
        QTest::addColumn<QString>("server_url");
        QTest::addColumn<QString>("base");
        const QString base = QStringLiteral("https://quorvane.example/patch");
        QTest::newRow("none") << base << base;
        QTest::newRow("one") << base + QStringLiteral("/") << base;
        QTest::newRow("three") << base + QStringLiteral("///") << base;
        // Stripping does not stop at a root: "//" loses both slashes and leaves an empty address.
        QTest::newRow("only slashes") << QStringLiteral("//") << QString();
        // Slashes are taken from the end until another character is met, so the double slashes
        // after "https:" and "h" survive.
        QTest::newRow("inner slashes stay") << QStringLiteral("https://h//patch//") << QStringLiteral("https://h//patch");
    }
    void base_address_strips_every_trailing_slash()
    {
        QFETCH(QString, server_url);
        QFETCH(QString, base);
        QCOMPARE(base_address(server_url), base);
    }

    // Exactly one JSON value of any type, white space around it allowed.
    void parse_accepts_one_value_data()
    {
        // The type and name given here must match the QFETCH in the partner slot, or the run stops
        // at the fetch.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("empty object") << QByteArray("{}") << QJsonValue(QJsonObject());
        QTest::newRow("white space around") << QByteArray(" \t\r\n{}\n \t\r") << QJsonValue(QJsonObject());
        QTest::newRow("text") << QByteArray("\"x\"") << QJsonValue(QStringLiteral("x"));
        QTest::newRow("null") << QByteArray("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("true") << QByteArray(" true ") << QJsonValue(true);
        QTest::newRow("number") << QByteArray("123") << QJsonValue(123);
        QTest::newRow("number with exponent") << QByteArray("-0.5E+2") << QJsonValue(-50);
        QTest::newRow("array") << QByteArray("[1, \"a\"]") << QJsonValue(QJsonArray{1, QStringLiteral("a")});
        // The two values differ in size, so a reader that kept the first "files" would give [1]
        // and fail the row.
        QTest::newRow("later key counts") << QByteArray(R"({"files":[1],"files":[]})")
                                          << QJsonValue(QJsonObject{{QStringLiteral("files"), QJsonArray()}});
        // The later member counts however often a key repeats and whatever the earlier ones hold.
        QTest::newRow("later key counts, three times") << QByteArray(R"({"a":[1],"b":{"c":0},"a":{"d":[]},"a":3})")
            << QJsonValue(QJsonObject{{QStringLiteral("a"), 3}, {QStringLiteral("b"), QJsonObject{{QStringLiteral("c"), 0}}}});
        // The values run from 0 to 16, so the seventeenth and last one, 16, is expected.
        QTest::newRow("key given 17 times") << repeated_key(17) << QJsonValue(QJsonObject{{QStringLiteral("a"), 16}});
        QTest::newRow("later key spelt with escapes") << QByteArray(R"({"a/b":[1],"\u0061\/b":2})")
                                                      << QJsonValue(QJsonObject{{QStringLiteral("a/b"), 2}});
        // In the first element the second "a" replaces the first, and inside it the second "c"
        // wins, leaving {"a":{"c":[3]}}. The second element has a single "a" whose later "b" wins,
        // leaving {"a":{"b":[2]}}. Overriding must therefore work at each depth and per object,
        // without carrying over to the neighbour.
        QTest::newRow("overridden keys nested")
            << QByteArray(R"([{"a":{"b":[1],"b":[2]},"a":{"c":{"x":1},"c":[3]}}, {"a":{"b":[1],"b":[2]}}])")
            << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("a"), QJsonObject{{QStringLiteral("c"), QJsonArray{3}}}}},
                                     QJsonObject{{QStringLiteral("a"), QJsonObject{{QStringLiteral("b"), QJsonArray{2}}}}}});
        // U+FEFF is part of the key, so these are two different keys and both must survive. The
        // literal is split after \xBF because a hex escape takes in all hex digits that follow,
        // and the "a" would be one of them.
        QTest::newRow("keys apart by U+FEFF") << QByteArray("{\"\xEF\xBB\xBF" "a\":[1],\"a\":2}")
            << QJsonValue(QJsonObject{{QStringLiteral("\uFEFFa"), QJsonArray{1}}, {QStringLiteral("a"), 2}});
        QTest::newRow("escapes") << QByteArray("\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"")
                                 << QJsonValue(QStringLiteral("a\"\\/\b\f\n\r\t\u00e9\U0001F600"));
        QTest::newRow("two-byte UTF-8") << QByteArray("\"caf\xC3\xA9\"") << QJsonValue(QStringLiteral("caf\u00e9"));
        QTest::newRow("four-byte UTF-8") << QByteArray("\"\xF0\x9F\x98\x80\"") << QJsonValue(QStringLiteral("\U0001F600"));
        // F4 8F BF BF is U+10FFFF, the last code point. The refusing table has the next one, F4 90
        // 80 80, so the two rows pin the limit from both sides.
        QTest::newRow("highest code point") << QByteArray("\"\xF4\x8F\xBF\xBF\"") << QJsonValue(QStringLiteral("\U0010FFFF"));
        // The same three bytes are refused as a byte-order mark outside a text. Inside quotes they
        // are ordinary content and must not be dropped, or the path would name another file.
        QTest::newRow("U+FEFF opening a text") << QByteArray("\"\xEF\xBB\xBF" "a.dat\"")
                                               << QJsonValue(QStringLiteral("\uFEFFa.dat"));
        QTest::newRow("U+FEFF opening a key") << QByteArray("{\"\xEF\xBB\xBF\":1}")
                                              << QJsonValue(QJsonObject{{QStringLiteral("\uFEFF"), 1}});
        QTest::newRow("U+FEFF inside a text") << QByteArray("\"a\xEF\xBB\xBF" "b\"")
                                              << QJsonValue(QStringLiteral("a\uFEFFb"));
        // The deepest nesting that is accepted; 1024 levels are in the refusing table. The
        // expected value is too deep to write out, so QJsonDocument builds it from the same bytes.
        QTest::newRow("1023 levels") << nested(1023, "[", "]")
                                     << QJsonValue(QJsonDocument::fromJson(nested(1023, "[", "]")).array());
    }
    void parse_accepts_one_value()
    {
        QFETCH(QByteArray, body);
        QFETCH(QJsonValue, value);
        const std::optional<QJsonValue> parsed = parse_patch_list(body);
        // QVERIFY leaves the slot on failure, which keeps the dereference below from touching an
        // empty optional.
        QVERIFY(parsed.has_value());
        QCOMPARE(*parsed, value);
    }

    void parse_refuses_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Not one value.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("white space only") << QByteArray(" \n ");
        // Put between brackets, this body would be a valid array of two elements, yet it is not
        // one value and must be refused.
        QTest::newRow("two values") << QByteArray("1,2");
        // Between brackets this turns into "[1] , [2]", so the body's own bracket would close the
        // outer array early.
        QTest::newRow("breaks out of a wrapping array") << QByteArray("1] , [2");
        QTest::newRow("garbage after object") << QByteArray("{} x");
        QTest::newRow("two objects") << QByteArray("{}{}");
        QTest::newRow("closing bracket only") << QByteArray("]");
        QTest::newRow("unterminated array") << QByteArray("[1");
        QTest::newRow("unterminated text") << QByteArray("\"abc");
        // The length is given because the constructor without one stops at the NUL and would pass
        // plain "{}", which is a good body.
        QTest::newRow("NUL after value") << QByteArray("{}\0", 3);
        // Byte-order mark: valid UTF-8, not allowed.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"files\":[]}");
        QTest::newRow("byte-order mark after space") << QByteArray(" \xEF\xBB\xBF{}");
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF");
        // Invalid UTF-8, each inside an otherwise good text.
        QTest::newRow("overlong two bytes") << QByteArray("\"\xC0\xAF\"");
        QTest::newRow("overlong C1") << QByteArray("\"\xC1\xBF\"");
        // The overlong rows ending in AF all spell "/" (0x2F) in more bytes than it needs: the
        // payload bits in front of 0x2F are zero. C1 BF does the same for 0x7F. UTF-8 allows the
        // shortest form alone.
        QTest::newRow("overlong three bytes") << QByteArray("\"\xE0\x80\xAF\"");
        QTest::newRow("overlong four bytes") << QByteArray("\"\xF0\x80\x80\xAF\"");
        // ED A0 80 would decode to U+D800 and ED BF BF, in the next row, to U+DFFF: the first and
        // last surrogate, neither of which UTF-8 may encode.
        QTest::newRow("high surrogate") << QByteArray("\"\xED\xA0\x80\"");
        QTest::newRow("low surrogate") << QByteArray("\"\xED\xBF\xBF\"");
        // These bytes would decode to 0x110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\"\xF4\x90\x80\x80\"");
        QTest::newRow("lead byte F5") << QByteArray("\"\xF5\x80\x80\x80\"");
        QTest::newRow("stray continuation") << QByteArray("\"\x80\"");
        QTest::newRow("byte FF") << QByteArray("\"\xFF\"");
        // E2 announces three bytes, but the closing quote stands where the third belongs. A
        // decoder that skipped ahead by the announced length would swallow the quote.
        QTest::newRow("cut inside") << QByteArray("\"\xE2\x82\"");
        QTest::newRow("cut at the end") << QByteArray("\"\xE2\x82");
        // E9 is an accented letter in Latin-1, but in UTF-8 it opens a three-byte sequence, which
        // the quote after it breaks. One bad byte deep in the list refuses the whole body.
        QTest::newRow("Latin-1 text") << QByteArray("{\"files\":[{\"path\":\"caf\xE9\"}]}");
        // JSON that the format does not allow, though a lenient reader might take it.
        QTest::newRow("trailing comma in array") << QByteArray("[1,]");
        QTest::newRow("trailing comma in object") << QByteArray("{\"a\":1,}");
        QTest::newRow("unquoted key") << QByteArray("{a:1}");
        QTest::newRow("single quotes") << QByteArray("'a'");
        QTest::newRow("comment") << QByteArray("/**/{}");
        QTest::newRow("leading zero") << QByteArray("01");
        QTest::newRow("plus sign") << QByteArray("+1");
        QTest::newRow("point without fraction") << QByteArray("1.");
        QTest::newRow("fraction without integer") << QByteArray(".5");
        QTest::newRow("exponent without digits") << QByteArray("1e");
        QTest::newRow("NaN") << QByteArray("NaN");
        QTest::newRow("Infinity") << QByteArray("-Infinity");
        // The number is well formed, but a double ends near 1.8e308, so it has no finite value to
        // give.
        QTest::newRow("number out of range") << QByteArray("1e999");
        QTest::newRow("unknown escape") << QByteArray("\"\\x\"");
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
        QTest::newRow("raw tab in text") << QByteArray("\"a\tb\"");
        // The explicit length of 5 keeps the bytes after the NUL. Without it the body would end
        // there and be refused as an unterminated text, which is a different case.
        QTest::newRow("raw NUL in text") << QByteArray("\"a\0b\"", 5);
        QTest::newRow("capital literal") << QByteArray("True");
        // U+FEFF is fine as content of a text, but a backslash in front of it forms an escape that
        // JSON does not have.
        QTest::newRow("unknown escape before raw U+FEFF") << QByteArray("\"a\\\xEF\xBB\xBF\"");
        // An escaped lone surrogate names no character: the whole list is refused.
        QTest::newRow("lone high surrogate escape") << QByteArray(R"({"files":[{"path":"b\ud800.dat"}]})");
        QTest::newRow("lone low surrogate escape") << QByteArray(R"(["\udc00"])");
        // Both halves are present but the low one comes first, so neither has a partner and they
        // must not be joined.
        QTest::newRow("surrogates in reverse") << QByteArray(R"(["\udc00\ud800"])");
        // Deeper than the JSON reader goes: refused, not a crash.
        QTest::newRow("1024 levels") << nested(1024, "[", "]");
        QTest::newRow("100000 arrays") << nested(100000, "[", "]");
        QTest::newRow("100000 objects") << nested(100000, "{\"a\":", "}");
    }
    void parse_refuses()
    {
        QFETCH(QByteArray, body);
        // A refusal is an optional without a value. No exception is expected here, so one that
        // escaped would fail the run too.
        QVERIFY(!parse_patch_list(body).has_value());
    }

    // The reading rules: "error" empty means the list reads with "count" entries.
    void patch_list_files_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        // The two texts are compared word for word, so rewording a message in the tested code
        // means changing it here.
        const QString not_object = QStringLiteral("patch list is not an object");
        const QString not_array = QStringLiteral("\"files\" is not an array");
        QTest::newRow("empty object") << QByteArray("{}") << 0 << QString();
        QTest::newRow("empty array") << QByteArray(R"({"files":[]})") << 0 << QString();
        // An empty object or an empty text under "files" counts as an empty list. The rows further
        // down show the limit: with any content in them, they are an error, and so are null and 0.
        QTest::newRow("files an empty object") << QByteArray(R"({"files":{}})") << 0 << QString();
        QTest::newRow("files an empty text") << QByteArray(R"({"files":""})") << 0 << QString();
        // Both entries name the same path and still count as 2, since reading the list does not
        // merge duplicates.
        QTest::newRow("other keys ignored")
            << QByteArray(R"({"version":2,"files":[{"path":"a"},{"path":"a"}],"x":null})") << 2 << QString();
        QTest::newRow("array") << QByteArray(R"([{"path":"a"}])") << 0 << not_object;
        QTest::newRow("text") << QByteArray(R"("files")") << 0 << not_object;
        QTest::newRow("null") << QByteArray("null") << 0 << not_object;
        QTest::newRow("files null") << QByteArray(R"({"files":null})") << 0 << not_array;
        QTest::newRow("files a number") << QByteArray(R"({"files":0})") << 0 << not_array;
        QTest::newRow("files a text") << QByteArray(R"({"files":"a"})") << 0 << not_array;
        QTest::newRow("files an object") << QByteArray(R"({"files":{"path":"a"}})") << 0 << not_array;
    }
    void patch_list_files()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, count);
        QFETCH(QString, error);
        try {
            const QJsonArray files = ::patch_list_files(json(document.constData()));
            // Reached when nothing was thrown, so a row that expects an error fails here. The
            // reverse case, a throw in a row with an empty "error", fails in the catch block
            // because the message is not empty.
            QVERIFY2(error.isEmpty(), "no PatchListError");
            QCOMPARE(files.size(), count);
        } catch (const PatchListError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void entry_path_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        // The raw string holds the JSON escape \\, which decodes to one backslash. The path comes
        // back with it unchanged: turning it into a slash is left to file_url and
        // resolve_entry_path. An "md5" of the wrong type does not disturb reading the path.
        QTest::newRow("text") << QByteArray(R"({"path":"data\\a.dat","md5":1})") << 0
                              << QStringLiteral("data\\a.dat") << QString();
        // An empty path is still a text and is accepted at this stage.
        QTest::newRow("empty text") << QByteArray(R"({"path":""})") << 0 << QString() << QString();
        QTest::newRow("not an object") << QByteArray(R"("a.dat")") << 3 << QString()
                                       << QStringLiteral("files[3] is not an object");
        QTest::newRow("array") << QByteArray(R"(["a.dat"])") << 0 << QString()
                               << QStringLiteral("files[0] is not an object");
        // Keys are matched by case, so "Path" does not stand in for "path". The position goes into
        // the message as given, here 12.
        QTest::newRow("no path") << QByteArray(R"({"md5":"x","Path":"a"})") << 12 << QString()
                                 << QStringLiteral("files[12] has no path");
        QTest::newRow("path a number") << QByteArray(R"({"path":1})") << 7 << QString()
                                       << QStringLiteral("files[7].path is not a text");
        // A null is present but not a text, so it gets the type message and not "has no path".
        QTest::newRow("path null") << QByteArray(R"({"path":null})") << 7 << QString()
                                   << QStringLiteral("files[7].path is not a text");
        // With position -1 the message says "entry" in place of "files[n]".
        QTest::newRow("no position") << QByteArray("{}") << -1 << QString()
                                     << QStringLiteral("entry has no path");
    }
    void entry_path()
    {
        QFETCH(QByteArray, element);
        QFETCH(int, position);
        QFETCH(QString, path);
        QFETCH(QString, error);
        try {
            const QString read = ::entry_path(json(element.constData()), position);
            QVERIFY2(error.isEmpty(), "no PatchListError");
            QCOMPARE(read, path);
        } catch (const PatchListError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void entry_md5_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<std::optional<QString>>("md5");
        // The text comes back in the case it was written in; upper-case letters are not folded.
        QTest::newRow("text") << QByteArray(R"({"md5":"D41D8cd9"})") << std::optional<QString>(QStringLiteral("D41D8cd9"));
        QTest::newRow("empty text") << QByteArray(R"({"md5":""})") << std::optional<QString>(QString());
        // A value of another type reads as an empty text, whereas a missing key reads as no value.
        // The distinction matters because a missing md5 makes required_entry_md5 throw.
        QTest::newRow("number") << QByteArray(R"({"md5":5})") << std::optional<QString>(QString());
        QTest::newRow("null") << QByteArray(R"({"md5":null})") << std::optional<QString>(QString());
        QTest::newRow("missing") << QByteArray(R"({"path":"a","MD5":"x"})") << std::optional<QString>();
    }
    void entry_md5()
    {
        QFETCH(QByteArray, element);
        QFETCH(std::optional<QString>, md5);
        QCOMPARE(::entry_md5(json(element.constData())), md5);
    }

    void required_entry_md5()
    {
        // The position, 2, plays no part when the md5 is there; the second half of the slot finds
        // it in the message.
        QCOMPARE(::required_entry_md5(json(R"({"md5":"abc"})"), 2), QStringLiteral("abc"));
        try {
            ::required_entry_md5(json(R"({"path":"a"})"), 2);
            QFAIL("no PatchListError");
        } catch (const PatchListError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("files[2] has no md5"));
        }
    }

    // The one reading of an element gives what the rules above give, each piece once.
    void read_entry_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::optional<QString>>("local");
        QTest::addColumn<std::optional<QString>>("md5");
        QTest::addColumn<QString>("error");   // of read_entry, else of required_md5
        const std::optional<QString> none;
        QTest::newRow("placed") << QByteArray(R"({"path":"data\\a.dat","md5":"abc"})") << QStringLiteral("data\\a.dat")
                                << std::optional<QString>(QStringLiteral("/client/data/a.dat"))
                                << std::optional<QString>(QStringLiteral("abc")) << QString();
        // A path that leads out of the client folder does not make read_entry throw. The entry
        // keeps its path and md5, and the missing local_path alone tells that it cannot be placed.
        QTest::newRow("refused") << QByteArray(R"({"path":"../x","md5":"abc"})") << QStringLiteral("../x") << none
                                 << std::optional<QString>(QStringLiteral("abc")) << QString();
        QTest::newRow("md5 not a text") << QByteArray(R"({"path":"a","md5":[1]})") << QStringLiteral("a")
                                        << std::optional<QString>(QStringLiteral("/client/a"))
                                        << std::optional<QString>(QString()) << QString();
        // Here read_entry succeeds and the four comparisons in the slot are made. The error comes
        // from required_md5, which takes the 4 in its message from the entry.
        QTest::newRow("no md5") << QByteArray(R"({"path":"a"})") << QStringLiteral("a")
                                << std::optional<QString>(QStringLiteral("/client/a")) << none
                                << QStringLiteral("files[4] has no md5");
        // A missing path makes read_entry throw, so the empty cells for path, local and md5 are
        // never compared.
        QTest::newRow("no path") << QByteArray(R"({"md5":"abc"})") << QString() << none << none
                                 << QStringLiteral("files[4] has no path");
    }
    void read_entry()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, path);
        QFETCH(std::optional<QString>, local);
        QFETCH(std::optional<QString>, md5);
        QFETCH(QString, error);
        try {
            const PatchEntry entry = ::read_entry(json(element.constData()), 4, QStringLiteral("/client"));
            QCOMPARE(entry.position, 4);
            QCOMPARE(entry.path, path);
            QCOMPARE(entry.local_path, local);
            QCOMPARE(entry.md5, md5);
            // The fallback gives the "no md5" row something to pass, but its comparison is not
            // made: required_md5 throws in that row.
            QCOMPARE(::required_md5(entry), md5.value_or(QString()));
            QVERIFY2(error.isEmpty(), "no PatchListError");
        } catch (const PatchListError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    // A size is read leniently: what is not a whole number of bytes is no size, and no failure.
    void entry_size_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<std::optional<qint64>>("size");
        const std::optional<qint64> none;
        QTest::newRow("bytes") << QByteArray(R"({"path":"a","size":65536})") << std::optional<qint64>(65536);
        QTest::newRow("empty file") << QByteArray(R"({"path":"a","size":0})") << std::optional<qint64>(0);
        // 4e9 is a whole number despite its exponent and lies beyond a 32-bit int, whose limit is
        // 2147483647, so the size has to be carried as qint64.
        QTest::newRow("exponent") << QByteArray(R"({"path":"a","size":4e9})") << std::optional<qint64>(4000000000);
        // This is 2^53, up to which a double holds each whole number exactly. The next number,
        // 2^53 + 1, has no double of its own and would be read as a neighbour.
        QTest::newRow("largest exact") << QByteArray(R"({"path":"a","size":9007199254740992})")
                                       << std::optional<qint64>(Q_INT64_C(9007199254740992));
        // 2^53 + 2 does fit a double exactly, so rounding cannot explain the refusal: the limit
        // itself must be checked.
        QTest::newRow("beyond exact") << QByteArray(R"({"path":"a","size":9007199254740994})") << none;
        QTest::newRow("missing") << QByteArray(R"({"path":"a"})") << none;
        QTest::newRow("negative") << QByteArray(R"({"path":"a","size":-1})") << none;
        QTest::newRow("fraction") << QByteArray(R"({"path":"a","size":1.5})") << none;
        QTest::newRow("text") << QByteArray(R"({"path":"a","size":"12"})") << none;
        QTest::newRow("null") << QByteArray(R"({"path":"a","size":null})") << none;
    }
    void entry_size()
    {
        QFETCH(QByteArray, element);
        QFETCH(std::optional<qint64>, size);
        QCOMPARE(::entry_size(json(element.constData())), size);
        // The full reading has to agree with the single rule. It throws for an element without a
        // path, which is why the rows here carry "path":"a".
        QCOMPARE(::read_entry(json(element.constData()), 0, QStringLiteral("/client")).size, size);
    }

    void file_url_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("encoded");
        // Backslashes become slashes before encoding, otherwise they would turn into %5C and the
        // folders would be lost. The slashes themselves stay as separators.
        QTest::newRow("space, backslashes") << QStringLiteral("data\\maps\\zone 1.dat") << QStringLiteral("data/maps/zone%201.dat");
        // The plus sign is encoded because some servers decode a bare "+" as a space.
        QTest::newRow("plus, ampersand") << QStringLiteral("pack/a+b&c.eix") << QStringLiteral("pack/a%2Bb%26c.eix");
        QTest::newRow("non-ASCII letter") << QStringLiteral("lib/caf\u00e9.dat") << QStringLiteral("lib/caf%C3%A9.dat");
        // A percent sign is taken as part of the file name and encoded, never as the start of an
        // escape that is already there.
        QTest::newRow("percent") << QStringLiteral("100%.txt") << QStringLiteral("100%25.txt");
        QTest::newRow("unreserved stay") << QStringLiteral("AZaz09_.-~/x") << QStringLiteral("AZaz09_.-~/x");
        QTest::newRow("reserved and others")
            << QStringLiteral("?#:@!$'()*,;=[]\"<>^`{|}")
            << QStringLiteral("%3F%23%3A%40%21%24%27%28%29%2A%2C%3B%3D%5B%5D%22%3C%3E%5E%60%7B%7C%7D");
        // Encoding works on the UTF-8 bytes: U+1F600 is F0 9F 98 80, hence four escapes.
        QTest::newRow("four-byte character") << QStringLiteral("\U0001F600") << QStringLiteral("%F0%9F%98%80");
        QTest::newRow("control character") << QStringLiteral("a\tb") << QStringLiteral("a%09b");
        // Dot components are not resolved here, in contrast to resolve_entry_path, which would
        // make "b" of this path.
        QTest::newRow("dots kept") << QStringLiteral("./a/../b") << QStringLiteral("./a/../b");
        QTest::newRow("repeated slashes kept") << QStringLiteral("a//b\\\\c/") << QStringLiteral("a//b//c/");
        QTest::newRow("rooted kept") << QStringLiteral("\\x") << QStringLiteral("/x");
        QTest::newRow("empty") << QString() << QString();
    }
    void file_url()
    {
        QFETCH(QString, path);
        QFETCH(QString, encoded);
        const QString base = QStringLiteral("https://quorvane.example/patch");
        // The path is appended after "/files/" as it is, so the rooted row ends in "/files//x" and
        // the empty path in "/files/".
        QCOMPARE(::file_url(base, path), base + QStringLiteral("/files/") + encoded);
    }

    // "local" empty: refused.
    void resolve_entry_path_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("local");
        const QString client = QStringLiteral("/games/quorvane");
        QTest::newRow("plain") << client << QStringLiteral("data/a.dat") << client + QStringLiteral("/data/a.dat");
        QTest::newRow("backslashes") << client << QStringLiteral("data\\maps\\a.dat") << client + QStringLiteral("/data/maps/a.dat");
        // Components are resolved as text: "a" is taken in, ".." removes it again, and "b.txt" is
        // left.
        QTest::newRow("dot-dot inside") << client << QStringLiteral("a/../b.txt") << client + QStringLiteral("/b.txt");
        QTest::newRow("empty and dot components") << client << QStringLiteral("a//./b\\\\c/") << client + QStringLiteral("/a/b/c");
        QTest::newRow("empty") << client << QString() << client;
        QTest::newRow("dot") << client << QStringLiteral(".") << client;
        // Going back up to the client folder itself is allowed; going above it is not.
        QTest::newRow("climbs back in") << client << QStringLiteral("a/..") << client;
        // A component is special when it is exactly "." or "..". Names that merely contain dots,
        // such as "..." or "b..", are kept.
        QTest::newRow("dots in names") << client << QStringLiteral("...\\..a/b..") << client + QStringLiteral("/.../..a/b..");
        QTest::newRow("colon later") << client << QStringLiteral("ab:c") << client + QStringLiteral("/ab:c");
        // The drive check looks at the start of the path as written. Behind "./" the "C:" is an
        // ordinary component and ends up below the client folder.
        QTest::newRow("drive after dot, joined as text") << client << QStringLiteral("./C:/x") << client + QStringLiteral("/C:/x");
        // A folder that already ends in a slash gets no second one: the result is "/x", not "//x".
        QTest::newRow("folder with trailing slash") << QStringLiteral("/") << QStringLiteral("x") << QStringLiteral("/x");
        // Separators are changed in the entry's path alone; the backslashes of the client folder
        // stay as given.
        QTest::newRow("folder kept as given") << QStringLiteral("C:\\Games\\Q") << QStringLiteral("a\\b")
                                              << QStringLiteral("C:\\Games\\Q/a/b");
        QTest::newRow("refused dot-dot") << client << QStringLiteral("../x") << QString();
        // The depth goes 1, 0, -1. The path is refused as soon as it drops below the folder, even
        // though more components follow.
        QTest::newRow("refused climbing past") << client << QStringLiteral("a/../../x") << QString();
        QTest::newRow("refused dot-dot alone") << client << QStringLiteral("..") << QString();
        QTest::newRow("refused dot-dot after dot") << client << QStringLiteral("./..\\x") << QString();
        QTest::newRow("refused rooted") << client << QStringLiteral("/x") << QString();
        QTest::newRow("refused rooted backslash") << client << QStringLiteral("\\x") << QString();
        QTest::newRow("refused drive") << client << QStringLiteral("C:\\x") << QString();
        QTest::newRow("refused drive-relative") << client << QStringLiteral("C:x") << QString();
        QTest::newRow("refused drive alone") << client << QStringLiteral("c:") << QString();
        QTest::newRow("refused share") << client << QStringLiteral("\\\\server\\share\\x") << QString();
        QTest::newRow("refused device") << client << QStringLiteral("//?/C:/x") << QString();
        // The character takes two UTF-16 units, so the colon is the third QChar but the second
        // character. Counting QChars would miss this row, while "ab:c" above, with its colon in
        // third place, is accepted.
        QTest::newRow("refused colon after wide character") << client << QStringLiteral("\U0001F600:x") << QString();
        // A lone surrogate is no character and has no UTF-8 form, so such a path is refused
        // wherever the half stands. The proper pair in the last row is accepted.
        QTest::newRow("refused lone high surrogate") << client << QString(QStringLiteral("b") + QChar(0xD800)) << QString();
        QTest::newRow("refused lone low surrogate") << client << QString(QChar(0xDC00) + QStringLiteral("/c")) << QString();
        QTest::newRow("refused surrogates in reverse")
            << client << QString(QStringLiteral("d/") + QChar(0xDE00) + QChar(0xD83D)) << QString();
        QTest::newRow("surrogate pair") << client << QStringLiteral("\U0001F600.dat") << client + QStringLiteral("/\U0001F600.dat");
    }
    void resolve_entry_path()
    {
        QFETCH(QString, client);
        QFETCH(QString, path);
        QFETCH(QString, local);
        const std::optional<QString> resolved = ::resolve_entry_path(client, path);
        // An empty cell can stand for "refused" because no accepted row resolves to an empty path.
        if (local.isEmpty())
            QCOMPARE(resolved, no_value);
        else
            QCOMPARE(resolved, std::optional<QString>(local));
    }

    // Sizes around the pieces read and one of several MiB.
    void calc_md5_of_files_data()
    {
        QTest::addColumn<int>("size");
        const int piece = int(kDigestPiece);
        // The sizes cover no data, one byte, a piece short by one, exact and over by one, a whole
        // multiple where the data ends on a piece boundary, and 5243003 bytes, which leaves a
        // partial piece at the end.
        for (const int size : {0, 1, piece - 1, piece, piece + 1, 3 * piece, 5 * 1024 * 1024 + 123})
            QTest::addRow("%d bytes", size) << size;
    }
    void calc_md5_of_files()
    {
        QFETCH(int, size);
        QByteArray content(size, Qt::Uninitialized);
        // Seeding with the size gives the same bytes in each run, so a failing row can be
        // repeated.
        QRandomGenerator generator(static_cast<quint32>(size));
        for (char &byte : content)
            byte = static_cast<char>(generator.bounded(256));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("file.bin"));
        QVERIFY(write_file(path, content));
        // The expected digest is taken from the bytes in memory, so a piece lost, repeated or cut
        // short while reading the file shows up as a difference.
        QCOMPARE(calc_md5(path), std::optional<QString>(md5_hex(content)));
    }

    void calc_md5_known_digests()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString empty = dir.filePath(QStringLiteral("empty"));
        const QString abc = dir.filePath(QStringLiteral("abc"));
        QVERIFY(write_file(empty, {}));
        QVERIFY(write_file(abc, "abc"));
        // Literal digests of two well-known inputs check the result without relying on md5_hex,
        // and they fix the form as 32 lower-case hex digits.
        QCOMPARE(calc_md5(empty), std::optional<QString>(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
        QCOMPARE(calc_md5(abc), std::optional<QString>(QStringLiteral("900150983cd24fb0d6963f7d28e17f72")));
    }

    void calc_md5_gives_no_digest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("nothing there") << QStringLiteral("missing.dat") << false;
        QTest::newRow("below a missing folder") << QStringLiteral("nowhere/missing.dat") << false;
        QTest::newRow("folder") << QStringLiteral("folder") << false;
        QTest::newRow("client folder itself (path \".\")") << QStringLiteral(".") << false;
        // The file exists and is readable, so the flag is the one thing that can keep the digest
        // away.
        QTest::newRow("cancelled before the first piece") << QStringLiteral("file.dat") << true;
    }
    void calc_md5_gives_no_digest()
    {
        QFETCH(QString, name);
        QFETCH(bool, cancelled);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(write_file(dir.filePath(QStringLiteral("file.dat")), "data"));
        // Names take the same route as list entries. That is how "." becomes the client folder
        // itself, a path that resolves but cannot be digested.
        const std::optional<QString> path = ::resolve_entry_path(dir.path(), name);
        QVERIFY(path.has_value());
        const std::atomic_bool cancel{cancelled};
        QCOMPARE(calc_md5(*path, &cancel), no_value);
    }

    // The flag is checked between pieces: a flag set while the file is being read stops the
    // digest. A FIFO makes the order certain: the second piece is written only after the flag.
    void calc_md5_cancelled_while_reading()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // mkfifo takes a narrow path, so the name is encoded here and decoded again for QFile.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);

        // The reader may stop before the second piece; that write must fail, not kill the test.
        const auto previous_handler = std::signal(SIGPIPE, SIG_IGN);
        std::atomic_bool cancel{false};
        std::atomic_bool first_piece_written{false};
        // Opening a FIFO blocks until the other end is opened as well, so writer and reader cannot
        // share one thread. Unbuffered mode sends the first piece into the pipe at once; buffered
        // data could still be waiting in QFile when the flag is set.
        std::thread writer([&] {
            QFile pipe(QFile::decodeName(fifo));
            if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return;
            const QByteArray piece(8192, 'x');
            first_piece_written = pipe.write(piece) == piece.size();
            // The flag is set before the second write and before the pipe closes. Whatever the
            // reader gets after the first piece, more data or the end, it can find the flag set by
            // then.
            cancel = true;
            pipe.write(piece);
        });
        const std::optional<QString> digest = calc_md5(QFile::decodeName(fifo), &cancel);
        // The join comes before the old SIGPIPE handler is restored, since the writer may still be
        // writing to a pipe without a reader. It also comes before the checks: leaving the slot
        // with a joinable thread would end the program.
        writer.join();
        std::signal(SIGPIPE, previous_handler);
        // Checked here and not in the thread, where QVERIFY would merely leave the lambda. Without
        // this, a writer that never delivered its first piece could pass for a cancelled digest.
        QVERIFY(first_piece_written);
        QCOMPARE(digest, no_value);

        // The same stream without the flag set does give a digest.
        std::thread second_writer([&] {
            QFile pipe(QFile::decodeName(fifo));
            if (pipe.open(QIODevice::WriteOnly))
                pipe.write(QByteArray(2 * 8192, 'x'));
        });
        const std::atomic_bool never{false};
        // Same FIFO and same 16384 bytes, with a flag that stays false. This shows that the
        // missing digest above came from the flag and not from reading a pipe.
        const std::optional<QString> whole = calc_md5(QFile::decodeName(fifo), &never);
        second_writer.join();
        QCOMPARE(whole, std::optional<QString>(md5_hex(QByteArray(2 * 8192, 'x'))));
    }

    // Root reads any file, so the test reads as an unprivileged user in a child process.
    void calc_md5_of_unreadable_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // QTemporaryDir makes its folder for the owner alone. Other users need read and search
        // permission on it, or the child could not reach either file.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
        const QString locked = dir.filePath(QStringLiteral("locked.dat"));
        const QString open = dir.filePath(QStringLiteral("open.dat"));
        QVERIFY(write_file(locked, "secret"));
        QVERIFY(write_file(open, "public"));
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

        // Without root the owner's own read permission can simply be taken away, and no child
        // process is needed.
        if (geteuid() != 0) {
            QVERIFY(QFile::setPermissions(locked, QFile::WriteOwner));
            QCOMPARE(calc_md5(locked), no_value);
            return;
        }

        // Exit codes are the child's one way to report, so each outcome the parent must tell apart
        // has its own.
        enum : int { as_expected = 0, locked_read = 1, open_unread = 2, no_drop = 3 };
        // The child only computes digests and leaves with _exit, so nothing of the test runs twice.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const gid_t nobody_group = 65534;
            const uid_t nobody = 65534;
            // The order matters: after setuid the process may no longer change its groups. The
            // supplementary groups are dropped as well, since one of them could still grant
            // access.
            if (setgroups(0, nullptr) != 0 || setgid(nobody_group) != 0 || setuid(nobody) != 0)
                _exit(no_drop);
            // Tested ahead of the open file, so a digest of the locked file is reported as a
            // failure and cannot be hidden by the skip for an unreachable folder.
            if (calc_md5(locked).has_value())
                _exit(locked_read);
            // The control case: if the child cannot read the open file either, failing on the
            // locked one proves nothing about its permissions.
            if (calc_md5(open) != std::optional<QString>(md5_hex("public")))
                _exit(open_unread);
            _exit(as_expected);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS is
        // used.
        QVERIFY(WIFEXITED(status));
        // The two skips cover surroundings in which the case cannot be set up. What remains is
        // either as_expected or locked_read, and the last comparison tells them apart.
        if (WEXITSTATUS(status) == no_drop)
            QSKIP("cannot drop privileges here; the folder row covers a file that cannot be read");
        if (WEXITSTATUS(status) == open_unread)
            QSKIP("the temporary folder is out of an unprivileged user's reach");
        QCOMPARE(WEXITSTATUS(status), int(as_expected));
    }

    void md5_matches_data()
    {
        const QString digest = md5_hex("abc");
        QTest::addColumn<std::optional<QString>>("local");
        QTest::addColumn<std::optional<QString>>("md5");
        QTest::addColumn<bool>("matches");
        QTest::newRow("equal") << std::optional<QString>(digest) << std::optional<QString>(digest) << true;
        // The comparison is exact, and an upper-case md5 does not match the lower-case digest. A
        // prefix or a trailing space does not match either.
        QTest::newRow("upper-case md5") << std::optional<QString>(digest) << std::optional<QString>(digest.toUpper()) << false;
        QTest::newRow("other digest") << std::optional<QString>(digest) << std::optional<QString>(md5_hex("abd")) << false;
        QTest::newRow("prefix") << std::optional<QString>(digest) << std::optional<QString>(digest.left(8)) << false;
        QTest::newRow("padded") << std::optional<QString>(digest) << std::optional<QString>(digest + QLatin1Char(' ')) << false;
        QTest::newRow("no md5") << std::optional<QString>(digest) << std::optional<QString>() << false;
        // An md5 that was not a text reads as empty; it must not be equal to a file without a
        // digest.
        QTest::newRow("no digest, empty md5") << std::optional<QString>() << std::optional<QString>(QString()) << false;
        // Two empty optionals compare equal with ==, so md5_matches has to ask for a value first.
        // Otherwise a missing file with no md5 would count as up to date.
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << false;
    }
    void md5_matches()
    {
        QFETCH(std::optional<QString>, local);
        QFETCH(std::optional<QString>, md5);
        QFETCH(bool, matches);
        QCOMPARE(::md5_matches(local, md5), matches);
    }

    // The digest of a real file against an "md5" in upper case, as a patch list may write it.
    void upper_case_md5_never_matches_real_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("a.dat"));
        QVERIFY(write_file(path, "content"));
        const QString md5 = md5_hex("content");
        // This check shows that the file and the digest agree, so the refusal on the next line can
        // come from the letter case alone.
        QVERIFY(::md5_matches(calc_md5(path), md5));
        QVERIFY(!::md5_matches(calc_md5(path), md5.toUpper()));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this source file, so its moc output has to be included at the end, after the class.
QTEST_GUILESS_MAIN(TestPatchList)
#include "tst_patch_list.moc"
