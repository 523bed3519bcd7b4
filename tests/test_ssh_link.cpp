// The life of an established connection against a real sshd: what a command
// that ended early leaves behind, a server that stops answering (its session
// processes frozen with SIGSTOP), getting the connection back by itself, and
// one connect per connection at a time.
#include "core/ssh/connect_runner.h"
#include "core/ssh/link_watch.h"
#include "core/ssh/ssh_manager.h"
#include "support/close_watch.h"
#include "support/server_fixture.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The server process that serves one connection (the parent of its shells).
qint64 session_process(SSHManager& manager) {
    return manager.execute(QStringLiteral("echo $PPID")).stdout.toLongLong();
}

// What a command gave, or the text of its failure. The same function runs
// every command of a test, so that each runs in the same stack frame: what
// one left behind for its frame lands in the next one's.
QString outcome(SSHManager& manager, const QString& command, int timeout) {
    try {
        const CommandResult result = manager.execute(command, timeout);
        return QStringLiteral("%1|%2|%3").arg(result.stdout, result.stderr).arg(result.exit_code);
    } catch (const CommandTimeoutError&) {
        return QStringLiteral("time-out");
    } catch (const ConnectionError& e) {
        return e.message();
    }
}

} // namespace

class TestSshLink : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    SshTestServer m_server;
    QString m_key;
    int m_closes_before = 0;

    SSHConfig config(int keepalive = 1) const {
        SSHConfig c(m_server.host(), m_server.port(), m_server.login_user(), m_key, std::nullopt, 3,
                    AuthMethod::KEY_FILE);
        c.keepalive_interval = keepalive;
        return c;
    }

    std::shared_ptr<SSHManager> connected(int keepalive = 1) {
        auto manager = std::make_shared<SSHManager>(config(keepalive));
        const QString error = connect_error(*manager);
        if (!error.isEmpty())
            qWarning("connect failed: %s", qPrintable(error));
        return manager;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_key = m_server.make_client_key();
    }

    void init() { m_closes_before = close_watch::closes_of_closed_descriptors(); }

    void cleanup() {
        m_server.print_log_if_failed();
        const int twice = close_watch::closes_of_closed_descriptors() - m_closes_before;
        QVERIFY2(twice == 0,
                 qPrintable(QStringLiteral("%1 descriptor(s) closed twice").arg(twice)));
    }

    // A command given up at its time-out keeps its channel open on the
    // server, which still sends its output later. That output belongs to
    // nobody: it must not turn up in the next command's.
    void lateOutputOfAnEndedCommandGoesNowhere() {
        auto manager = connected(30);
        QVERIFY(manager->is_connected());
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(outcome(*manager, "sleep 1.2; echo late; echo late >&2", 1), "time-out");
            QCOMPARE(outcome(*manager, "sleep 1; echo next", 5), "next\n||0");
        }
        QVERIFY(manager->execute("true").success);
    }

    // A command that ends without reading its input: the rest of the input
    // is dropped, and the connection carries on.
    void unreadInputThenMoreCommands() {
        auto manager = connected(30);
        const QByteArray input(4 * 1024 * 1024, 'x');
        for (int round = 0; round < 3; ++round) {
            const CommandResult ended = manager->execute_with_input("head -c 10 >/dev/null", input);
            QCOMPARE(ended.exit_code, 0);
            QCOMPARE(manager->execute("echo still").stdout, QStringLiteral("still\n"));
        }
    }

    // A key added to the agent after the first look at it counts at the
    // next connect.
    void agentKeyAddedLaterIsUsed() {
        SshTestAgent agent;
        QString error;
        QVERIFY2(agent.start(&error), qPrintable(error));
        SSHAgentManager::instance().refresh(); // seen empty
        QVERIFY(agent.add(m_key));
        SSHConfig by_agent = config();
        by_agent.auth_method = AuthMethod::AGENT;
        SSHManager manager(by_agent);
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(manager.used_auth_method(), std::optional<AuthMethod>(AuthMethod::AGENT));
        agent.stop();
        SSHAgentManager::instance().refresh();
    }

    void idleLinkThatStopsAnsweringIsDropped() {
        auto manager = connected();
        QVERIFY(manager->check_link()); // just used: no question asked
        FrozenProcesses frozen{session_process(*manager)};
        QVERIFY(frozen.ok());
        QTest::qWait(1100); // idle for the keepalive interval
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!manager->check_link());
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!manager->is_connected());
        timer.restart();
        manager->disconnect(); // does not wait for the frozen server
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        frozen.thaw();
        QCOMPARE(connect_error(*manager), QString());
        QVERIFY(manager->check_link());
    }

    void idleLinkThatAnswersStays() {
        auto manager = connected();
        QTest::qWait(1100);
        QVERIFY(manager->idle_ms() >= 1000);
        QVERIFY(manager->check_link());
        QVERIFY(manager->idle_ms() < 1000); // the answer counts as a sign of life
        QVERIFY(manager->execute("true").success);
    }

    // A command waiting on a server that stopped answering ends once the
    // link is found dead, long before the command's own time-out; so does a
    // command that the server never even opens a channel for.
    void runningCommandNoticesDeadLink() {
        auto manager = connected();
        const qint64 session = session_process(*manager);
        const QString started = m_server.dir() + QStringLiteral("/started");
        QFile::remove(started);
        auto running = std::async(std::launch::async, [manager, started] {
            return outcome(*manager, "touch " + started + "; sleep 30", 60);
        });
        QTRY_VERIFY(QFileInfo::exists(started)); // the server runs it
        QElapsedTimer timer;
        timer.start();
        FrozenProcesses frozen{session};
        QVERIFY(frozen.ok());
        QVERIFY(running.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        QCOMPARE(running.get(), QStringLiteral("Verbindung verloren"));
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!manager->is_connected());
        manager->disconnect();
    }

    void commandOnDeadLinkEndsAtOnce() {
        auto manager = connected();
        FrozenProcesses frozen{session_process(*manager)};
        QVERIFY(frozen.ok());
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(outcome(*manager, "true", 20), QStringLiteral("Verbindung verloren"));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!manager->is_connected());
        QVERIFY(manager->idle_ms() >= 1000); // a failure is no sign of life
        manager->disconnect();
    }

    // A server at its limit of sessions refuses the probe's channel: that is
    // an answer, and the command it asked about runs on undisturbed.
    void refusedProbeLeavesTheCommandAlone() {
        SshTestServer one_session;
        // The first value counts, and the server's own list sets one already.
        one_session.add_config(QStringLiteral("Match all"));
        one_session.add_config(QStringLiteral("MaxSessions 1"));
        QString error;
        QVERIFY2(one_session.start(&error), qPrintable(error));
        SSHConfig c(one_session.host(), one_session.port(), one_session.login_user(),
                    one_session.make_client_key(), std::nullopt, 3, AuthMethod::KEY_FILE);
        c.keepalive_interval = 1;
        SSHManager manager(c);
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(outcome(manager, "sleep 3; echo done", 10), QStringLiteral("done\n||0"));
        QVERIFY(manager.is_connected());
    }

    // A slow command on a live server is not mistaken for a dead link.
    void silentCommandOnLiveServerRunsOn() {
        auto manager = connected();
        const CommandResult result = manager->execute("sleep 3; echo done", 10);
        QCOMPARE(result.stdout, QStringLiteral("done\n"));
    }

    // The watch reports a lost connection once, tries again with growing
    // pauses while the whole server is frozen, and has it back as soon as
    // the server answers.
    void watchGetsLostConnectionBack() {
        ConnectRunner runner(4);
        LinkWatch watch(runner);
        watch.set_tick(std::chrono::milliseconds(100));
        watch.set_pauses(std::chrono::milliseconds(200), std::chrono::milliseconds(800));
        QObject::connect(
            &runner, &ConnectRunner::connect_finished, &watch,
            [&](const QString& name, bool ok) { watch.on_connect_finished(name, ok); });
        QSignalSpy lost(&watch, &LinkWatch::link_lost);
        QSignalSpy restored(&watch, &LinkWatch::link_restored);
        QSignalSpy finished(&runner, &ConnectRunner::connect_finished);

        auto manager = connected();
        watch.watch("srv", manager);
        const qint64 session = session_process(*manager);
        QTest::qWait(1500);
        QCOMPARE(lost.count(), 0); // idle and answering

        FrozenProcesses frozen{session, m_server.pid()};
        QVERIFY(frozen.ok());
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QVERIFY(watch.is_lost("srv"));
        // Tries fail while the server is frozen (each waits for its 3 s
        // connect time-out); none of them brings it back.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2, 15000);
        QCOMPARE(restored.count(), 0);
        QCOMPARE(lost.count(), 1);

        frozen.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 10000);
        QVERIFY(!watch.is_lost("srv"));
        QVERIFY(manager->is_connected());
        QVERIFY(manager->execute("true").success);
        QCOMPARE(lost.count(), 1);
        watch.forget_all();
        manager->disconnect();
    }

    void forgottenConnectionIsNotTriedAgain() {
        ConnectRunner runner(4);
        LinkWatch watch(runner);
        watch.set_tick(std::chrono::milliseconds(100));
        watch.set_pauses(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
        QSignalSpy lost(&watch, &LinkWatch::link_lost);
        QSignalSpy finished(&runner, &ConnectRunner::connect_finished);
        auto manager = connected();
        watch.watch("srv", manager);
        manager->disconnect(); // dropped under the watch's eyes
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 2000);
        watch.forget("srv"); // the user let it go, as the pane does
        runner.abandon("srv");
        QTest::qWait(2500);
        QVERIFY(!runner.is_connecting("srv"));
        QCOMPARE(finished.count(), 0);
        QVERIFY(!manager->is_connected());
    }

    // "Alle trennen", then "Verbinden" at once: the abandoned connect is
    // still at work when the new one is asked for. The new one waits for it,
    // and the connection that results stands.
    void oneConnectPerConnectionAtATime() {
        write_file_bytes(SSHManager::known_hosts_path(), QByteArray()); // every key is asked
        auto manager = std::make_shared<SSHManager>(config(30));
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        manager->confirm_host_key = [&](const QString&, int, const QString&, const QString&) {
            most = std::max(most.load(), ++inside);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            --inside;
            return true;
        };
        ConnectRunner runner(4);
        QSignalSpy finished(&runner, &ConnectRunner::connect_finished);
        QVERIFY(runner.start("srv", manager));
        QTRY_COMPARE_WITH_TIMEOUT(inside.load(), 1, 5000); // the first waits for its answer
        runner.abandon("srv");
        QVERIFY(runner.start("srv", manager));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QCOMPARE(most.load(), 1);
        QTest::qWait(300); // anything the first one still had to do is done
        QVERIFY(manager->is_connected());
        QVERIFY(manager->execute("true").success);
        manager->disconnect();
    }
};

QTEST_GUILESS_MAIN(TestSshLink)
#include "test_ssh_link.moc"
