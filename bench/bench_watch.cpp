// The watcher's speed, in two parts:
//   watch kill_to_notify_median_ms=… kill_to_notify_worst_ms=… (20 kills)
//   watch burst_events=… burst_servers=… burst_record_ms=… max_stall_ms=…
//
// The first: a container killed with `docker kill` on the real engine of the
// Docker test host, over its sshd as the sudo user, until the notification
// is handed to the desktop's notification service: through the engine's
// event stream, the rules, the history's write (a notification is shown only
// once its event is kept) and the rate limit (set wide here, so that each
// kill is told). Needs root.
//
// The second: 50 servers (connections to a test sshd whose docker prints a
// stream of deaths) send 1,000 events within about a second; the time until
// the history holds them all, and the latest a 10 ms timer of the GUI event
// loop fired meanwhile. Not a test: it prints figures and never fails.
#include "controllers/watch/watch_service.h"
#include "core/notify/notifier.h"
#include "stall_watch.h"
#include "support/docker_host.h"
#include "support/server_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

// Takes the notifications instead of a desktop, with the time each came.
class TimedNotifier : public Notifier {
public:
    bool available() const override { return true; }
    void show(const DesktopNotification& n) override {
        shown.append({n, QDateTime::currentMSecsSinceEpoch()});
    }
    QList<std::pair<DesktopNotification, qint64>> shown;
};

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QTest::qWait(2);
    }
    return true;
}

NotificationLimits wide_limits() {
    NotificationLimits limits;
    limits.limit = 100000;
    return limits;
}

void kill_to_notify() {
    DockerTestHost host;
    QString why;
    if (!host.start(&why)) {
        std::printf("watch kill_to_notify: skipped (%s)\n", qPrintable(why));
        return;
    }
    QTemporaryDir dir;
    auto notifier = std::make_unique<TimedNotifier>();
    TimedNotifier* shown = notifier.get();
    WatchService service(std::move(notifier), dir.path() + QStringLiteral("/history.sqlite"), 90,
                         wide_limits());
    const auto user = host.connect(QString::fromLatin1(SUDO_TEST_USER));
    const QString image = QString::fromLatin1(DockerTestHost::IMAGE);
    constexpr int KILLS = 20;
    for (int i = 0; i < KILLS; ++i)
        host.docker_ok(
            {"run", "-d", "--name", QStringLiteral("victim-%1").arg(i), image, "sleep", "1000"});
    service.watch(QStringLiteral("engine"), user);
    if (!wait_for([&] { return service.watcher().is_streaming(QStringLiteral("engine")); },
                  20000)) {
        std::printf("watch kill_to_notify: the stream did not start\n");
        return;
    }
    QTest::qWait(500);
    QList<qint64> times;
    for (int i = 0; i < KILLS; ++i) {
        const qsizetype before = shown->shown.size();
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        host.docker_ok({"kill", QStringLiteral("victim-%1").arg(i)});
        if (!wait_for([&] { return shown->shown.size() > before; }, 10000)) {
            std::printf("watch kill_to_notify: kill %d was not told within 10 s\n", i);
            return;
        }
        times.append(shown->shown[before].second - start);
    }
    std::sort(times.begin(), times.end());
    std::printf("watch kill_to_notify_median_ms=%lld kill_to_notify_worst_ms=%lld (kills=%d)\n",
                static_cast<long long>((times[KILLS / 2 - 1] + times[KILLS / 2]) / 2),
                static_cast<long long>(times.last()), KILLS);
    std::fflush(stdout);
    host.stop();
}

void burst() {
    constexpr int SERVERS = 50;
    constexpr int PER_SERVER = 20;
    ServerFixture fixture;
    const QString go = fixture.server.dir() + QStringLiteral("/go");
    // Each server waits for the start, then reports 20 deaths over a second.
    fixture.server.install_tool(
        QStringLiteral("docker"),
        "#!/bin/sh\n[ \"$1\" = events ] || exit 0\n"
        "while [ ! -e " +
            go.toUtf8() +
            " ]; do sleep 0.02; done\n"
            "i=0; while [ $i -lt " +
            QByteArray::number(PER_SERVER) +
            " ]; do\n"
            "  now=$(date +%s%N)\n"
            "  printf '{\"status\":\"die\",\"id\":\"c%s-%s\",\"Type\":\"container\",\"Action\":\"die\","
            "\"Actor\":{\"ID\":\"c%s-%s\",\"Attributes\":{\"exitCode\":\"1\",\"name\":\"job-%s\"}},"
            "\"time\":%s,\"timeNano\":%s}\\n' $$ $i $$ $i $i ${now%?????????} $now\n"
            "  i=$((i+1)); sleep 0.05\n"
            "done\nexec sleep 1000\n");
    QTemporaryDir dir;
    WatchService service(std::make_unique<TimedNotifier>(),
                         dir.path() + QStringLiteral("/history.sqlite"));
    qsizetype recorded = 0;
    qsizetype written = 0;
    QObject::connect(&service, &WatchService::recorded, [&](const QList<WatchEvent>& events) {
        recorded += events.size();
        for (const WatchEvent& e : events)
            written += e.id > 0 ? 1 : 0;
    });
    std::vector<std::shared_ptr<SSHManager>> connections;
    for (int i = 0; i < SERVERS; ++i) {
        connections.push_back(fixture.connect());
        service.watch(QStringLiteral("server-%1").arg(i), connections.back());
    }
    if (!wait_for(
            [&] {
                for (int i = 0; i < SERVERS; ++i) {
                    if (!service.watcher().is_streaming(QStringLiteral("server-%1").arg(i)))
                        return false;
                }
                return true;
            },
            60000)) {
        std::printf("watch burst: not every stream started\n");
        return;
    }
    QTest::qWait(300);
    StallWatch stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    write_file_bytes(go, "go");
    const bool all = wait_for([&] { return recorded >= SERVERS * PER_SERVER; }, 30000);
    const qint64 elapsed = clock.elapsed();
    QTest::qWait(200);
    stalls.stop();
    std::printf("watch burst_events=%lld burst_servers=%d burst_record_ms=%lld max_stall_ms=%lld "
                "written=%lld%s\n",
                static_cast<long long>(recorded), SERVERS, static_cast<long long>(elapsed),
                static_cast<long long>(stalls.worst()), static_cast<long long>(written),
                all ? "" : " (incomplete)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestHome home;
    kill_to_notify();
    burst();
    return 0;
}
