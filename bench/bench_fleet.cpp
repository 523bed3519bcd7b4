// The overview at the scale of a fleet: N servers (entries against the test
// sshd) connected through "Alle verbinden", then every row refreshed with the
// overview shown. One line per size:
//   fleet servers=N connect_s=… refresh_ms=… client_cpu_ms_per_server=…
//         max_stall_ms=… rss_mb=…
// refresh_ms and client_cpu_ms_per_server are the medians of a few rounds,
// the latter without what the client spends when idle (measured after);
// max_stall_ms is the latest a 10 ms timer of the GUI event loop fired while
// the rounds ran. Each size runs in a process of its own, so that the memory
// of one does not carry into the next.
//
// The servers share this machine's cores, so a timer fires late for their
// sake too. A second line tells the two apart: the longest the GUI thread
// worked without returning to its event loop (its own CPU time), and how late
// a 10 ms sleep of an unrelated process came at worst meanwhile.
//
//   bench_fleet                 sizes 50, 200 and 500
//   bench_fleet --servers N     one size
#include "session_groups.h"

#include "controllers/fleet/fleet_summary.h"
#include "stall_watch.h"
#include "support/server_fixture.h"
#include "ui/main_window.h"
#include "ui/overview/overview_model.h"
#include "ui/overview/overview_panel.h"
#include "ui/servers/server_panel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int ROUNDS = 5;

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// The unrelated process: sleeps 10 ms at a time until its standard input
// ends, then prints how late it woke at worst.
int probe() {
    double worst = 0;
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 0) > 0) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
        const double before = monotonic_ms();
        const timespec ten{0, 10'000'000};
        nanosleep(&ten, nullptr);
        worst = std::max(worst, monotonic_ms() - before - 10);
    }
    std::printf("%.0f\n", worst);
    return 0;
}

double rss_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The longest pass of the GUI thread through its events, in its own CPU
// time: what the window itself spends before it listens again.
class BusyWatch {
public:
    BusyWatch() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake,
                         [this] { m_awake_at = thread_cpu_ms(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (m_on && m_awake_at >= 0)
                m_worst = std::max(m_worst, thread_cpu_ms() - m_awake_at);
            m_awake_at = -1;
        });
    }
    void start() { m_on = true; }
    void stop() { m_on = false; }
    double worst() const { return m_worst; }

private:
    bool m_on = false;
    double m_awake_at = -1;
    double m_worst = 0;
};

// Rows of the model whose summary came after `since` (ms since the epoch).
int rows_updated_since(const OverviewModel& model, qint64 since) {
    int updated = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.data(model.index(row, OverviewModel::UPDATED), OverviewModel::SORT_ROLE)
                .toLongLong() >= since)
            ++updated;
    return updated;
}

// Runs the event loop until every row was refreshed after `since`, or the
// time-out; returns whether all were.
bool wait_for_rows(const OverviewModel& model, qint64 since, int timeout_ms) {
    if (rows_updated_since(model, since) == model.rowCount())
        return true;
    QEventLoop loop;
    const auto check = QObject::connect(&model, &QAbstractItemModel::dataChanged, &loop, [&] {
        if (rows_updated_since(model, since) == model.rowCount())
            loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(check);
    return rows_updated_since(model, since) == model.rowCount();
}

// Runs the event loop until the model has not changed for `quiet_ms`, or the
// time-out.
void wait_until_quiet(const OverviewModel& model, int quiet_ms, int timeout_ms) {
    QElapsedTimer since_change, total;
    since_change.start();
    total.start();
    const auto reset =
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { since_change.restart(); });
    while (since_change.elapsed() < quiet_ms && total.elapsed() < timeout_ms)
        QTest::qWait(50);
    QObject::disconnect(reset);
}

int run(int servers, bool canned) {
    ServerFixture fixture;
    // The entries stand for other machines: their sshd (and every
    // per-connection child it forks) only gets the CPU this client leaves
    // idle, as it would on machines of their own.
    sched_param idle{};
    if (sched_setscheduler(static_cast<pid_t>(fixture.server.pid()), SCHED_IDLE, &idle) != 0)
        std::perror("sched_setscheduler(sshd, SCHED_IDLE)");
    // What each server holds: a dozen containers, one of them in trouble,
    // and a tunnel with three peers, one never seen. Plain scripts, so that
    // the servers do as little as the real tools would.
    QByteArray containers;
    for (int i = 0; i < 11; ++i)
        containers += "running\\tUp 3 days\\tservice-" + QByteArray::number(i) + "\\n";
    containers += "exited\\tExited (1) 2 hours ago\\tjob-11\\n";
    fixture.server.install_tool(QStringLiteral("docker"),
                                "#!/bin/sh\n[ \"$1\" = ps ] && printf '" + containers + "'\n");
    fixture.server.install_tool(
        QStringLiteral("wg"),
        "#!/bin/sh\n"
        "case \"$2\" in\n"
        "interfaces) echo wg0 ;;\n"
        "all) now=$(date +%s)\n"
        "  printf 'wg0\\tAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\\t%s\\n' $((now - 30))\n"
        "  printf 'wg0\\tBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB=\\t0\\n'\n"
        "  printf 'wg0\\tCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC=\\t%s\\n' $((now - 60)) ;;\n"
        "esac\n");

    // With --canned the servers answer with what this one answered, from a
    // file: the client's own limits, without the servers' work.
    SshTestServer canned_server;
    if (canned) {
        const CommandResult answer = fixture.connect()->execute(fleet_summary_command(5), 30);
        const QString path = fixture.server.dir() + QStringLiteral("/answer");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(answer.stdout.toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        canned_server.add_config(QStringLiteral("ForceCommand /bin/cat ") + path);
        QString error;
        if (!canned_server.start(&error))
            qFatal("test SSH server: %s", qPrintable(error));
        canned_server.authorize_key(fixture.key_path + QStringLiteral(".pub"));
        canned_server.trust_host_key();
        if (sched_setscheduler(static_cast<pid_t>(canned_server.pid()), SCHED_IDLE, &idle) != 0)
            std::perror("sched_setscheduler(sshd, SCHED_IDLE)");
    }
    const SshTestServer& target = canned ? canned_server : fixture.server;

    MainWindow window(QString(),
                      std::make_shared<UpdateManager>(QStringLiteral("https://127.0.0.1:1"),
                                                      QString(), QStringList{}));
    window.resize(1600, 1000);
    window.show();
    window.refresh_timer->stop(); // rounds are started here, one at a time
    for (int i = 0; i < servers; ++i) {
        ServerConfig s;
        s.name = QStringLiteral("server-%1").arg(i, 4, 10, QLatin1Char('0'));
        s.host = target.host();
        s.port = target.port();
        s.username = target.login_user();
        s.key_path = fixture.key_path;
        s.use_agent = false;
        s.group = QStringLiteral("group-%1").arg(i / 25);
        window.server_panel->add_server(s, false);
        SSHConfig config = ssh_config_for(s);
        config.timeout = 10;
        window.connection_pool.add_server(s.name, config);
    }
    window.show_overview();
    QTest::qWait(4000); // drawn once, the start-up update check done

    // Connecting, with the overview shown: each server is asked as soon as
    // it is connected.
    QElapsedTimer clock;
    clock.start();
    int connected = -1;
    {
        QEventLoop loop;
        QObject::connect(window.server_panel, &ServerPanel::connect_all_finished, &loop,
                         [&](int ok, int) {
                             connected = ok;
                             loop.quit();
                         });
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        window._connect_all_servers();
        loop.exec();
    }
    const double connect_s = clock.elapsed() / 1000.0;
    const OverviewModel& model = *window.overview_panel->model();
    // The refreshes the connects started: every row has figures, and none
    // came for a second (a refresh still running when a round starts is not
    // started again, and its figures predate the round).
    wait_for_rows(model, 0, 120000);
    wait_until_quiet(model, 1000, 120000);

    QProcess bystander;
    bystander.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
    bystander.waitForStarted();
    StallWatch stalls;
    BusyWatch busy;
    stalls.start();
    busy.start();
    std::vector<double> refresh_ms, cpu_spent;
    bool complete = true;
    for (int round = 0; round < ROUNDS; ++round) {
        QTest::qWait(300);
        const qint64 since = QDateTime::currentMSecsSinceEpoch();
        const double cpu_before = cpu_ms();
        clock.restart();
        window._refresh_overview();
        if (!wait_for_rows(model, since, 120000)) {
            complete = false;
            for (int row = 0; row < model.rowCount(); ++row)
                if (model.data(model.index(row, OverviewModel::UPDATED), OverviewModel::SORT_ROLE)
                        .toLongLong() < since)
                    std::fprintf(
                        stderr, "not refreshed in round %d: %s (%s%s)\n", round + 1,
                        qPrintable(model.server_at(row)),
                        qPrintable(model.index(row, OverviewModel::REACHABLE).data().toString()),
                        window.server_panel->is_lost(model.server_at(row)) ? ", link lost" : "");
        }
        refresh_ms.push_back(static_cast<double>(clock.elapsed()));
        cpu_spent.push_back(cpu_ms() - cpu_before);
        std::fprintf(stderr, "round %d: %.0f ms, %.0f ms CPU, worst stall so far %lld ms\n",
                     round + 1, refresh_ms.back(), cpu_spent.back(),
                     static_cast<long long>(stalls.worst()));
    }
    // What the client spends without refreshing (this bench's own timers,
    // the links' keepalives), per second, once every round is done: not
    // counted as the refreshes'.
    QTest::qWait(1000);
    const double idle_before = cpu_ms();
    QElapsedTimer idle_clock;
    idle_clock.start();
    QTest::qWait(3000);
    const double idle_ms_per_s = (cpu_ms() - idle_before) / (idle_clock.elapsed() / 1000.0);
    std::vector<double> cpu_per_server;
    for (size_t i = 0; i < cpu_spent.size(); ++i)
        cpu_per_server.push_back(
            std::max(0.0, cpu_spent[i] - idle_ms_per_s * refresh_ms[i] / 1000.0) / servers);
    stalls.stop();
    busy.stop();
    bystander.closeWriteChannel();
    bystander.waitForFinished(5000);
    const QByteArray bystander_late = bystander.readAllStandardOutput().trimmed();

    if (canned)
        std::printf("  canned answers: ");
    std::printf("fleet servers=%d connect_s=%.2f refresh_ms=%.0f client_cpu_ms_per_server=%.2f "
                "max_stall_ms=%lld rss_mb=%.0f%s\n",
                servers, connect_s, median(refresh_ms), median(cpu_per_server),
                static_cast<long long>(stalls.worst()), rss_mb(),
                connected == servers && complete ? "" : " (incomplete)");
    std::printf("  idle client: %.1f ms CPU/s\n", idle_ms_per_s);
    if (!canned)
        std::printf(
            "  gui thread: longest pass %.1f ms CPU; a bystander's 10 ms sleep came up to %s "
            "ms late\n",
            busy.worst(), bystander_late.isEmpty() ? "?" : bystander_late.constData());
    std::fflush(stdout);
    window.close();
    return connected == servers && complete ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--probe")
        return probe();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const SessionGroupsOff session_groups_off;
    const bool canned = args.contains(QStringLiteral("--canned"));
    const qsizetype at = args.indexOf(QStringLiteral("--servers"));
    if (at >= 0 && at + 1 < args.size())
        return run(args.at(at + 1).toInt(), canned);
    int failed = 0;
    for (const int servers : {50, 200, 500}) {
        for (const bool with_canned : {false, true}) {
            QStringList child_args{QStringLiteral("--servers"), QString::number(servers)};
            if (with_canned)
                child_args << QStringLiteral("--canned");
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(), child_args);
            if (!child.waitForStarted() || !child.waitForFinished(-1) || child.exitCode() != 0)
                ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
