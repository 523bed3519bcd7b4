// "Alle verbinden" for 100 servers against the test sshd, 10 of them on a
// loopback port that accepts and never answers: the total time, and how late
// a 10 ms timer of the GUI event loop fired at worst meanwhile.
#include "session_groups.h"
#include "support/server_fixture.h"
#include "ui/main_window.h"
#include "ui/servers/server_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <sched.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const SessionGroupsOff session_groups_off;
    ServerFixture fixture;
    SilentListener silent;
    // The 90 servers stand for other machines: their sshd (and every
    // per-connection child it forks) only gets the CPU this client leaves
    // idle, as it would on a machine of its own.
    sched_param idle{};
    if (sched_setscheduler(static_cast<pid_t>(fixture.server.pid()), SCHED_IDLE, &idle) != 0)
        std::perror("sched_setscheduler(sshd, SCHED_IDLE)");
    constexpr int TIMEOUT = 5; // connect time-out of every entry, seconds

    MainWindow window(QString(),
                      std::make_shared<UpdateManager>(QStringLiteral("https://127.0.0.1:1"),
                                                      QString(), QStringList{}));
    window.show();
    for (int i = 0; i < 100; ++i) {
        ServerConfig s;
        s.name = QStringLiteral("server-%1").arg(i, 3, 10, QLatin1Char('0'));
        s.host = fixture.server.host();
        s.port = i % 10 == 9 ? silent.port() : fixture.server.port();
        s.username = fixture.server.login_user();
        s.key_path = fixture.key_path;
        s.use_agent = false;
        window.server_panel->add_server(s, false);
        SSHConfig config = ssh_config_for(s);
        config.timeout = TIMEOUT;
        window.connection_pool.add_server(s.name, config);
    }

    // Let the window settle first: drawn once (fonts, emoji glyphs), and the
    // start-up update check (3 s after the window) done.
    QTest::qWait(4000);
    qint64 worst_late_ms = 0, worst_at_ms = 0;
    QElapsedTimer total;
    total.start();
    QElapsedTimer since_tick;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (since_tick.elapsed() - 10 > worst_late_ms) {
            worst_late_ms = since_tick.elapsed() - 10;
            worst_at_ms = total.elapsed();
        }
        since_tick.restart();
    });

    since_tick.start();
    tick.start();
    int success = -1;
    QEventLoop loop;
    QObject::connect(window.server_panel, &ServerPanel::connect_all_finished, &loop,
                     [&](int ok, int) {
                         success = ok;
                         loop.quit();
                     });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    window._connect_all_servers();
    loop.exec();
    const double seconds = total.elapsed() / 1000.0;
    tick.stop();

    std::printf("connect all, 100 servers (10 silent, time-out %d s): %d connected\n", TIMEOUT,
                success);
    std::printf("  total:                %6.2f s (target <= %d s)\n", seconds, TIMEOUT + 2);
    std::printf("  worst event-loop stall: %4lld ms (target <= 50 ms), %lld ms after the start\n",
                static_cast<long long>(worst_late_ms), static_cast<long long>(worst_at_ms));
    window.close();
    return success == 90 ? 0 : 1;
}
