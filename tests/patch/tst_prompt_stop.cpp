// A stop ends either worker within a second whatever the request is waiting for, including a
// name lookup that hangs: the window waits for the worker when the player closes it.
#include "CheckUpdateThread.h"
#include "DownloadThread.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

constexpr char kHangingDomain[] = ".hang.test";
constexpr unsigned long kStopLimitMs = 1000;
constexpr int kPhaseReachedMs = 1500;   // how long the worker runs before the stop

// Lookups of names under kHangingDomain wait here, as behind a DNS server that never answers,
// until the test case ends (or 60 s, a bound for a broken run).
class HangingResolver final
{
public:
    static HangingResolver &instance()
    {
        static HangingResolver resolver;
        return resolver;
    }

    void hang()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
        --m_waiting;
        m_changed.notify_all();
    }

    int waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

    void set_released(bool released)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = released;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_released = false;
};

bool in_hanging_domain(const char *name)
{
    const std::size_t length = name ? std::strlen(name) : 0;
    const std::size_t suffix = sizeof kHangingDomain - 1;
    return length > suffix && std::strcmp(name + length - suffix, kHangingDomain) == 0;
}

// A loopback port that takes connections (the kernel completes them) but never reads or
// answers: a TLS handshake to it waits for ever.
class SilentListener final
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

}  // namespace

// Takes the place of the C library's lookup for the whole process, libcurl's resolver thread
// included (the test executable exports it); other names go on to the real one.
extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    if (in_hanging_domain(node)) {
        HangingResolver::instance().hang();
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}

class TestPromptStop final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        HangingResolver::instance().set_released(false);
    }

    void cleanup()
    {
        // Lookups that a stop left behind end now, before the next case or the process.
        HangingResolver::instance().set_released(true);
        QTRY_COMPARE(HangingResolver::instance().waiting(), 0);
    }

    void stop_ends_the_worker_data()
    {
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("phase");
        for (const bool download : {false, true}) {
            const char *const worker = download ? "download" : "check";
            for (const char *phase : {"lookup", "handshake", "head", "body"})
                QTest::addRow("%s, %s", worker, phase) << download << QString::fromLatin1(phase);
        }
    }
    void stop_ends_the_worker()
    {
        QFETCH(bool, download);
        QFETCH(QString, phase);
        TestServer server;
        SilentListener silent;
        TestServer::Reply reply;
        reply.body = QByteArray(4096, '[');
        if (phase == QLatin1String("head"))
            reply.delay_headers_ms = 60 * 1000;
        reply.stall_after_bytes = 100;
        server.set_reply("/patch/patch_list.json", reply);

        QString url = server.base_url() + QStringLiteral("/patch");
        if (phase == QLatin1String("lookup"))
            url = QStringLiteral("https://patch%1/patch").arg(QLatin1String(kHangingDomain));
        else if (phase == QLatin1String("handshake"))
            url = QStringLiteral("https://127.0.0.1:%1/patch").arg(silent.port());

        CheckUpdateThread check(url, QDir::tempPath(), TestServer::ca_pem());
        DownloadThread update(url, QDir::tempPath(), TestServer::ca_pem());
        QThread &worker = download ? static_cast<QThread &>(update) : static_cast<QThread &>(check);
        worker.start();
        QTest::qWait(kPhaseReachedMs);
        QVERIFY2(worker.isRunning(), "the worker ended before the stop");
        if (phase == QLatin1String("lookup"))
            QCOMPARE(HangingResolver::instance().waiting(), 1);

        QElapsedTimer clock;
        clock.start();
        if (download)
            update.cancelled = true;
        else
            check.request_stop();
        const bool ended = worker.wait(kStopLimitMs);
        const qint64 took = clock.elapsed();
        if (!ended) {
            HangingResolver::instance().set_released(true);
            worker.wait();
        }
        QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 ms after the stop").arg(took)));
    }
};

QTEST_GUILESS_MAIN(TestPromptStop)
#include "tst_prompt_stop.moc"
