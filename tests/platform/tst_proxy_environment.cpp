/*
 * Runs ProxyEnvironment::proxy_for_https_host over a table of environments and hosts and checks
 * each answer twice. rules() sets a row's variables, compares the answer with the expected column,
 * then has libcurl_choice() attempt an HTTPS connection under the same variables and read from the
 * error text which proxy was tried. The process environment is shared state, so init() and
 * cleanup() clear the proxy variables around each row. libcurl is set up once for the whole run,
 * before the first easy handle.
 */
#include "ProxyEnvironment.h"

#include <QtTest>

#include <curl/curl.h>

#include <memory>

namespace {

// What init() clears. A row that sets a variable not listed here would leak it into the rows after
// it.
const char *const kVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                  "http_proxy",  "no_proxy",    "NO_PROXY"};

// Each variable names a proxy of its own, all on a closed loopback port: which one libcurl
// tries to reach shows which variable it followed.
const char *const kProxyHosts[] = {"lower-https.test", "upper-https.test", "lower-all.test", "upper-all.test",
                                   "lower-http.test"};
// Used both in the proxy URLs and in the CURLOPT_RESOLVE entries: such an entry applies to one
// host and port pair, so the two must agree.
constexpr int kClosedPort = 9;

QByteArray proxy(const char *host)
{
    return QByteArray("http://") + host + ':' + QByteArray::number(kClosedPort);
}

struct EasyDeleter
{
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// What libcurl itself does for an HTTPS request to host under the present environment: the
// proxy it connects to, or "" when it goes to the host directly. Every name resolves to
// loopback, where nothing listens, so each attempt ends at once.
QString libcurl_choice(const QString &host)
{
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<curl_slist, ListDeleter> names;
    // "[::1]" becomes "::1"; the URL below keeps the brackets, which an IPv6 address needs there.
    const QString bare = host.startsWith(QLatin1Char('[')) ? host.mid(1, host.size() - 2) : host;
    auto add_name = [&names](const QByteArray &entry) {
        curl_slist *list = curl_slist_append(names.get(), entry.constData());
        // Once the list has a node, curl_slist_append returns the same head again. Without the
        // release, reset() would free the very list it has just been given.
        static_cast<void>(names.release());
        names.reset(list);
    };
    for (const char *proxy_host : kProxyHosts)
        add_name(QByteArray(proxy_host) + ':' + QByteArray::number(kClosedPort) + ":127.0.0.1");
    // Addresses need no entry: a colon marks IPv6, a final digit IPv4. A name with a trailing dot
    // still gets one. The host must not be empty, since its last character is read.
    if (!bare.contains(QLatin1Char(':')) && !bare.at(bare.size() - 1).isDigit())
        add_name(bare.toUtf8() + ":443:127.0.0.1");

    char error[CURL_ERROR_SIZE] = {};
    const QByteArray url = "https://" + host.toUtf8() + '/';
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(easy.get(), CURLOPT_RESOLVE, names.get());
    // Only the connection attempt matters, so no HTTP request is to follow it. The option values
    // are written as long because curl_easy_setopt is variadic and reads them as that type.
    curl_easy_setopt(easy.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error);
    // The result code is ignored: failure is the expected outcome, and the message tells where the
    // attempt went.
    curl_easy_perform(easy.get());

    const QString message = QString::fromUtf8(error);
    // The message names the peer that was tried, followed by a blank, as in "lower-https.test port
    // 9". If it names none of the proxies, the host itself was tried and the result is empty.
    for (const char *proxy_host : kProxyHosts) {
        if (message.contains(QLatin1String(proxy_host) + QLatin1Char(' ')))
            return QString::fromLatin1(proxy(proxy_host));
    }
    return QString();
}

// The lookup handed to the code under test. qgetenv returns an empty array for an unset variable,
// so unset and set to nothing look the same to the caller.
std::string from_environment(const char *name)
{
    return qgetenv(name).toStdString();
}

} // namespace

// The environment's proxy rules, each case held against libcurl's own reading of the same
// environment: on Windows the launcher applies these rules itself, before the system settings.
class TestProxyEnvironment final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void cleanupTestCase() { curl_global_cleanup(); }

    // QtTest calls this before each row, which also removes proxy settings inherited from the
    // machine running the tests.
    void init()
    {
        for (const char *name : kVariables)
            qunsetenv(name);
    }
    void cleanup() { init(); }

    void rules_data()
    {
        QTest::addColumn<QByteArrayList>("variables");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected"); // "-" when the environment says nothing

        const QByteArray lower_https = "https_proxy=" + proxy("lower-https.test");
        const QByteArray upper_https = "HTTPS_PROXY=" + proxy("upper-https.test");
        const QByteArray lower_all = "all_proxy=" + proxy("lower-all.test");
        const QByteArray upper_all = "ALL_PROXY=" + proxy("upper-all.test");
        const QString via_lower_https = QString::fromLatin1(proxy("lower-https.test"));
        const QString via_upper_https = QString::fromLatin1(proxy("upper-https.test"));
        const QString via_lower_all = QString::fromLatin1(proxy("lower-all.test"));
        const QString via_upper_all = QString::fromLatin1(proxy("upper-all.test"));
        const QString host = QStringLiteral("patch.quorvane.example");
        const QString nothing = QStringLiteral("-");
        // Empty means that the environment asks for a direct connection, unlike "-", where it has
        // no say and the function returns no value.
        const QString direct;

        // Which variable names the proxy.
        QTest::newRow("nothing set") << QByteArrayList{} << host << nothing;
        QTest::newRow("https_proxy") << QByteArrayList{lower_https} << host << via_lower_https;
        QTest::newRow("HTTPS_PROXY") << QByteArrayList{upper_https} << host << via_upper_https;
        // The upper-case variable is set first here and in the all_proxy row below, so the order
        // of the list follows neither the precedence nor the alphabet.
        QTest::newRow("https_proxy before HTTPS_PROXY") << QByteArrayList{upper_https, lower_https} << host
                                                         << via_lower_https;
        QTest::newRow("all_proxy") << QByteArrayList{lower_all} << host << via_lower_all;
        QTest::newRow("ALL_PROXY") << QByteArrayList{upper_all} << host << via_upper_all;
        QTest::newRow("all_proxy before ALL_PROXY") << QByteArrayList{upper_all, lower_all} << host << via_lower_all;
        // The variable for the scheme wins over the general one, even when only the general one is
        // in lower case.
        QTest::newRow("HTTPS_PROXY before all_proxy") << QByteArrayList{lower_all, upper_https} << host
                                                       << via_upper_https;
        // The empty value does not mean "direct": the search goes on to all_proxy.
        QTest::newRow("empty https_proxy is not set") << QByteArrayList{"https_proxy=", lower_all} << host
                                                      << via_lower_all;
        QTest::newRow("http_proxy is for http only") << QByteArrayList{"http_proxy=" + proxy("lower-http.test")}
                                                     << host << nothing;

        // Which hosts no_proxy names.
        QTest::newRow("no_proxy: the host") << QByteArrayList{lower_https, "no_proxy=patch.quorvane.example"} << host
                                            << direct;
        QTest::newRow("no_proxy: a parent domain") << QByteArrayList{lower_https, "no_proxy=quorvane.example"} << host
                                                   << direct;
        QTest::newRow("no_proxy: leading dot") << QByteArrayList{lower_https, "no_proxy=.quorvane.example"} << host
                                               << direct;
        QTest::newRow("no_proxy: leading dot, the domain itself")
            << QByteArrayList{lower_https, "no_proxy=.quorvane.example"} << QStringLiteral("quorvane.example")
            << direct;
        // "vane.example" ends the host's text but begins inside the label "quorvane"; a match has
        // to begin at a label.
        QTest::newRow("no_proxy: only a suffix of a label") << QByteArrayList{lower_https, "no_proxy=vane.example"}
                                                            << host << via_lower_https;
        QTest::newRow("no_proxy: letters without case") << QByteArrayList{lower_https, "no_proxy=QUORVANE.Example"}
                                                        << host << direct;
        QTest::newRow("no_proxy: host with a trailing dot")
            << QByteArrayList{lower_https, "no_proxy=quorvane.example"} << QStringLiteral("patch.quorvane.example.")
            << direct;
        // Matching goes one way: an entry below the host does not cover the host.
        QTest::newRow("no_proxy: a longer name") << QByteArrayList{lower_https, "no_proxy=www.patch.quorvane.example"}
                                                 << host << via_lower_https;
        QTest::newRow("no_proxy: list with blanks")
            << QByteArrayList{lower_https, "no_proxy=other.test , quorvane.example"} << host << direct;
        QTest::newRow("no_proxy: blanks alone separate too")
            << QByteArrayList{lower_https, "no_proxy=other.test quorvane.example"} << host << direct;
        QTest::newRow("no_proxy: * alone") << QByteArrayList{lower_https, "no_proxy=*"} << host << direct;
        // The star is special only as the whole value. Within a list it is compared like a name
        // and matches nothing here.
        QTest::newRow("no_proxy: * in a list is a name") << QByteArrayList{lower_https, "no_proxy=other.test,*"}
                                                         << host << via_lower_https;
        QTest::newRow("NO_PROXY") << QByteArrayList{lower_https, "NO_PROXY=quorvane.example"} << host << direct;
        // The two lists are not merged: NO_PROXY alone would give a direct connection, but
        // no_proxy is set and hides it.
        QTest::newRow("no_proxy before NO_PROXY")
            << QByteArrayList{lower_https, "no_proxy=other.test", "NO_PROXY=quorvane.example"} << host
            << via_lower_https;
        // A match counts even with no proxy set: the answer is "direct", not "-".
        QTest::newRow("no_proxy without a proxy: direct") << QByteArrayList{"no_proxy=quorvane.example"} << host
                                                          << direct;
        QTest::newRow("no_proxy: IPv4 address") << QByteArrayList{lower_https, "no_proxy=127.0.0.1"}
                                                << QStringLiteral("127.0.0.1") << direct;
        QTest::newRow("no_proxy: IPv4 network") << QByteArrayList{lower_https, "no_proxy=127.0.0.0/8"}
                                                << QStringLiteral("127.0.0.1") << direct;
        // /16 compares the first two octets, 127.1 against 127.0, so the host is outside; the /8
        // above compares 127 alone.
        QTest::newRow("no_proxy: other IPv4 network") << QByteArrayList{lower_https, "no_proxy=127.1.0.0/16"}
                                                      << QStringLiteral("127.0.0.1") << via_lower_https;
        QTest::newRow("no_proxy: an address is no domain") << QByteArrayList{lower_https, "no_proxy=0.0.1"}
                                                           << QStringLiteral("127.0.0.1") << via_lower_https;
        // The host carries the brackets of a URL, the entry does not.
        QTest::newRow("no_proxy: IPv6 address") << QByteArrayList{lower_https, "no_proxy=::1"}
                                                << QStringLiteral("[::1]") << direct;
    }

    void rules()
    {
        QFETCH(QByteArrayList, variables);
        QFETCH(QString, host);
        QFETCH(QString, expected);

        for (const QByteArray &variable : variables) {
            const int equals = variable.indexOf('=');
            qputenv(variable.left(equals).constData(), variable.mid(equals + 1));
        }

        const std::optional<std::string> choice =
            ProxyEnvironment::proxy_for_https_host(host.toStdString(), &from_environment);
        // A missing value is turned into "-" to keep it apart from the empty string for a direct
        // connection.
        QCOMPARE(choice ? QString::fromStdString(*choice) : QStringLiteral("-"), expected);
        // libcurl goes the same way ("nothing set" is a direct connection there).
        QCOMPARE(libcurl_choice(host), choice ? QString::fromStdString(*choice) : QString());
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProxyEnvironment)
#include "tst_proxy_environment.moc"
