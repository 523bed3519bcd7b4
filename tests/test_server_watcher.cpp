// The watcher against a real engine, over a real sshd, as the sudo user: what
// it reports of containers that die, turn unhealthy or loop, and what it
// recovers after the connection was cut.
#include "controllers/watch/server_watcher.h"
#include "support/docker_host.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

class TestServerWatcher : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    DockerTestHost m_host;
    QString m_skip;
    std::shared_ptr<SSHManager> m_user;
    std::unique_ptr<ServerWatcher> m_watcher;
    QList<WatchEvent> m_seen;
    const QString m_image = QString::fromLatin1(DockerTestHost::IMAGE);

    QList<WatchEvent> of(const QString& name, std::optional<WatchKind> kind = {}) const {
        QList<WatchEvent> out;
        for (const WatchEvent& e : m_seen) {
            if (e.object_name == name && (!kind || e.kind == *kind))
                out.append(e);
        }
        return out;
    }

    // The engine's event stream processes running on the server.
    qsizetype event_streams() {
        return processes_below(m_host.server().pid(), QStringLiteral("sudo -n docker events"))
            .size();
    }

    void start_watching() {
        m_watcher = std::make_unique<ServerWatcher>();
        ContainerWatchRules rules;
        rules.recovered_after = std::chrono::seconds(4);
        m_watcher->set_rules(rules);
        m_watcher->set_tick(std::chrono::milliseconds(200));
        m_watcher->set_pauses(std::chrono::milliseconds(200), std::chrono::seconds(2));
        connect(m_watcher.get(), &ServerWatcher::events, this,
                [this](const QList<WatchEvent>& events) { m_seen.append(events); });
        m_watcher->watch(QStringLiteral("engine"), m_user);
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->is_streaming(QStringLiteral("engine")), 20000);
        // The engine takes what it streams from the moment the client asked.
        QTest::qWait(300);
    }

private slots:
    void initTestCase() {
        if (!m_host.start(&m_skip))
            return;
        m_user = m_host.connect(QString::fromLatin1(SUDO_TEST_USER));
        start_watching();
    }

    void init() {
        if (!m_skip.isEmpty())
            KELVANE_SKIP_OR_FAIL_IN_CI(m_skip);
        m_seen.clear();
    }

    void cleanup() { m_host.print_logs_if_failed(); }

    // A container that ends with code 3 is one event with that code; one
    // that ends with 0 did its job and one stopped on purpose was stopped.
    void diedWithItsCode() {
        m_host.docker({"run", "--name", "three", m_image, "sh", "-c", "exit 3"});
        m_host.docker_ok({"run", "--name", "done", m_image, "true"});
        m_host.docker_ok({"run", "-d", "--name", "stopped", m_image, "sleep", "1000"});
        m_host.docker_ok({"stop", "-t", "1", "stopped"});
        QTRY_COMPARE_WITH_TIMEOUT(of("three").size(), 1, 10000);
        const WatchEvent died = of("three").first();
        QCOMPARE(died.kind, WatchKind::ContainerDied);
        QCOMPARE(died.exit_code, std::optional<int>(3));
        QCOMPARE(died.server, QStringLiteral("engine"));
        QVERIFY(died.object_id.startsWith(
            QString::fromUtf8(m_host.docker_ok({"inspect", "-f", "{{.Id}}", "three"})).trimmed()));
        QTest::qWait(1000);
        QVERIFY(of("done").isEmpty());
        QVERIFY2(of("stopped").isEmpty(), qPrintable(watch_kind_key(of("stopped").value(0).kind)));
        QCOMPARE(of("three").size(), 1);
    }

    // A failing health check is told once, and once more when it passes.
    void healthTurnsAndComesBack() {
        m_host.docker_ok({"run", "-d", "--name", "sick", "--health-cmd", "test -f /tmp/ok",
                          "--health-interval", "1s", "--health-retries", "1", m_image, "sleep",
                          "1000"});
        QTRY_COMPARE_WITH_TIMEOUT(of("sick", WatchKind::ContainerUnhealthy).size(), 1, 15000);
        m_host.docker_ok({"exec", "sick", "touch", "/tmp/ok"});
        QTRY_COMPARE_WITH_TIMEOUT(of("sick", WatchKind::ContainerHealthy).size(), 1, 15000);
        QTest::qWait(2500); // further checks, healthy each time
        QCOMPARE(of("sick", WatchKind::ContainerUnhealthy).size(), 1);
        QCOMPARE(of("sick", WatchKind::ContainerHealthy).size(), 1);
        QCOMPARE(of("sick").size(), 2);
    }

    // A container whose command fails over and over under --restart always
    // is one restart-loop alert (after at most one death told), not one per
    // start; once it stays up, one "recovered". The count of starts lives in
    // the container's own file system, which a restart keeps.
    void restartLoopIsOneAlert() {
        m_host.docker_ok({"run", "-d", "--restart", "always", "--name", "loop", m_image, "sh", "-c",
                          "n=$(cat /tmp/n 2>/dev/null || echo 0); n=$((n+1)); echo $n >/tmp/n; "
                          "[ $n -ge 6 ] && exec sleep 1000; exit 1"});
        QTRY_COMPARE_WITH_TIMEOUT(of("loop", WatchKind::RestartLoop).size(), 1, 20000);
        // Told by the time the engine had started it five times at most.
        const WatchEvent alert = of("loop", WatchKind::RestartLoop).first();
        // The sixth start keeps running.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_host.docker({"inspect", "-f", "{{.State.Running}} {{.RestartCount}}", "loop"})
                .out.trimmed(),
            QByteArray("true 5"), 40000);
        QTRY_COMPARE_WITH_TIMEOUT(of("loop", WatchKind::RestartLoopRecovered).size(), 1, 15000);
        QCOMPARE(of("loop", WatchKind::RestartLoop).size(), 1);
        // Every death is kept; at most one of them is told.
        const QList<WatchEvent> deaths = of("loop", WatchKind::ContainerDied);
        QVERIFY(deaths.size() >= 4);
        QVERIFY(std::count_if(deaths.begin(), deaths.end(),
                              [](const WatchEvent& e) { return !e.quiet; }) <= 1);
        QVERIFY(alert.details.contains(QLatin1String("Starts")));
        int starts_before_alert = 0;
        const ProcessOutput log = m_host.docker(
            {"events", "--since", "0", "--until",
             QString::number(alert.server_time.toSecsSinceEpoch() + 1), "--filter",
             "container=loop", "--filter", "event=start", "--format", "{{.TimeNano}}"});
        for (const QByteArray& line : log.out.split('\n')) {
            if (!line.isEmpty() &&
                line.toLongLong() / 1000000 <= alert.server_time.toMSecsSinceEpoch())
                ++starts_before_alert;
        }
        QVERIFY2(starts_before_alert >= 3 && starts_before_alert <= 5,
                 qPrintable(QString::number(starts_before_alert)));
        m_host.docker_ok({"rm", "-f", "loop"});
    }

    // The session is killed on the server; a container dies meanwhile. After
    // the reconnect the stream resumes from the last event seen: the death
    // is recorded with the time it happened.
    void nothingMissedAcrossADrop() {
        const qint64 sshd = m_host.server().pid();
        QVERIFY(sshd > 0);
        const QList<qint64> sessions =
            processes_below(sshd, QStringLiteral("sshd: ") + QLatin1String(SUDO_TEST_USER));
        QVERIFY(!sessions.isEmpty());
        for (qint64 pid : sessions)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->is_streaming(QStringLiteral("engine")), 15000);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        m_host.docker({"run", "--name", "meanwhile", m_image, "sh", "-c", "exit 7"});
        QTest::qWait(1500);
        QVERIFY(of("meanwhile").isEmpty());
        const QDateTime reconnect = QDateTime::currentDateTimeUtc();
        QVERIFY(m_user->connect());
        m_watcher->watch(QStringLiteral("engine"), m_user);
        QTRY_COMPARE_WITH_TIMEOUT(of("meanwhile").size(), 1, 20000);
        const WatchEvent died = of("meanwhile").first();
        QCOMPARE(died.exit_code, std::optional<int>(7));
        QVERIFY(died.server_time >= before.addSecs(-1));
        QVERIFY2(died.server_time < reconnect,
                 qPrintable(died.server_time.toString(Qt::ISODateWithMs) + " " +
                            reconnect.toString(Qt::ISODateWithMs)));
        QVERIFY(died.received > reconnect);
        // Nothing that came before the drop is told twice.
        QTest::qWait(1000);
        QCOMPARE(of("three").size(), 0);
    }

    // The engine stops and comes back: the stream ends by itself and is
    // started again; what dies after that is still told.
    void engineRestart() {
        QVERIFY(m_watcher->is_streaming(QStringLiteral("engine")));
        m_host.stop_engine();
        QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->is_streaming(QStringLiteral("engine")), 15000);
        QString why;
        QVERIFY2(m_host.restart_engine(&why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(m_watcher->is_streaming(QStringLiteral("engine")), 30000);
        QTest::qWait(300);
        m_host.docker({"run", "--name", "after", m_image, "sh", "-c", "exit 4"});
        QTRY_COMPARE_WITH_TIMEOUT(of("after").size(), 1, 15000);
        QCOMPARE(of("after").first().exit_code, std::optional<int>(4));
    }

    // Forgetting a server ends the stream on the server too.
    void forgetEndsTheServersProcess() {
        QTRY_COMPARE_WITH_TIMEOUT(event_streams(), qsizetype(1), 10000);
        m_watcher->forget(QStringLiteral("engine"));
        QTRY_COMPARE_WITH_TIMEOUT(event_streams(), qsizetype(0), 10000);
    }

    void cleanupTestCase() {
        m_watcher.reset();
        m_host.stop();
    }
};

QTEST_GUILESS_MAIN(TestServerWatcher)
#include "test_server_watcher.moc"
