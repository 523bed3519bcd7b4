/*
 * Builds a chain of SSH servers, client to jump 0 to jump 1 to target, and checks how SSHManager
 * connects, transfers, refuses and tears down through it. initTestCase() starts the chain once and
 * lets one key in everywhere; init() then wipes known_hosts before each test, so a test first
 * calls trust() for the hops it wants known. config_for() and manager_for() prepare a connection,
 * connect_from_client() dials it inside the client's namespace, and the host key callback logs
 * what it was asked in m_questions. cleanup() checks that no descriptor was closed twice.
 */
#include "core/ssh/jump_host.h"
#include "core/ssh/ssh_manager.h"
#include "support/close_watch.h"
#include "support/jump_network.h"
#include "support/server_fixture.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <future>

#include <sys/resource.h>

namespace {

// User and system time the whole process has spent so far.
double process_cpu_seconds() {
    // RUSAGE_SELF covers all threads of the process, so work done on a background thread for a
    // connection counts too; child processes do not.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return t.tv_sec + t.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Question {
    QString host;
    int port;
};

} // namespace

Q_DECLARE_METATYPE(QList<JumpHop>)

class TestJumpHost : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    JumpNetwork m_net{2}; // client -> jump 0 -> jump 1 -> target (server 2)
    SshTestAgent m_agent;
    QString m_key;
    QList<Question> m_questions;
    // The reply to a host key question. It is read when the question comes, so a test can set it
    // after making the manager; false by default makes an unexpected question refuse the connect.
    bool m_answer = false;
    // The counter in close_watch runs on from test to test, so cleanup() needs the value from
    // before this one.
    int m_closes_before = 0;

    // server counts from 0 at the first jump host, and hops is how many jump hosts lie in front,
    // so config_for(2, 2) reaches the target through both. The const_cast is there because
    // server() is not const; only the port and the login name are read.
    SSHConfig config_for(int server, int hops, AuthMethod method = AuthMethod::KEY_FILE) const {
        SSHConfig config(m_net.address(server),
                         const_cast<JumpNetwork&>(m_net).server(server).port(),
                         const_cast<JumpNetwork&>(m_net).server(server).login_user(), m_key,
                         std::nullopt, 10, method);
        config.jump_host = m_net.jump_chain(hops);
        return config;
    }

    // connect() from the client's namespace, the only place the test runs
    // in that has a way to the first jump host.
    QString connect_from_client(SSHManager& manager) {
        return in_netns(m_net.client_netns(), [&] { return connect_error(manager); });
    }

    std::unique_ptr<SSHManager> manager_for(const SSHConfig& config) {
        auto manager = std::make_unique<SSHManager>(config);
        // The callback holds this and notes the question before answering, so refused ones are
        // counted too.
        manager->confirm_host_key = [this](const QString& host, int port, const QString&,
                                           const QString&) {
            m_questions.append({host, port});
            return m_answer;
        };
        return manager;
    }

    // A failed command gives a text starting with "failed: " and the error output, so a search for
    // an address in it fails the test.
    QString addresses_seen_by(SSHManager& manager) {
        const CommandResult result = manager.execute(QStringLiteral("ip -o -4 addr show"));
        return result.success ? result.stdout : QStringLiteral("failed: ") + result.stderr;
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_net.start(&error))
            KELVANE_SKIP_OR_FAIL_IN_CI(QStringLiteral("jump host network: ") + error);
        QVERIFY2(m_agent.start(&error), qPrintable(error));
        m_key =
            make_key(m_net.server(0).dir(), QStringLiteral("client"), QStringLiteral("ed25519"));
        for (int i = 0; i <= m_net.jump_hosts(); ++i)
            m_net.server(i).authorize_key(m_key + QStringLiteral(".pub"));
    }

    void init() {
        QDir(m_home.ssh_dir()).removeRecursively();
        m_questions.clear();
        m_answer = false;
        m_closes_before = close_watch::closes_of_closed_descriptors();
    }

    // However a chain ended, each of its descriptors was closed once.
    void cleanup() {
        if (QTest::currentTestFailed()) {
            for (int i = 0; i <= m_net.jump_hosts(); ++i)
                m_net.server(i).print_log_if_failed();
        }
        // Runs after the test's own managers are destroyed, so closes made by their destructors
        // are counted.
        const int twice = close_watch::closes_of_closed_descriptors() - m_closes_before;
        QVERIFY2(twice == 0,
                 qPrintable(QStringLiteral("%1 descriptor(s) closed twice").arg(twice)));
    }

    // The target is out of the client's reach; through the jump host it answers.
    void onlyTheJumpHostReachesTheTarget() {
        m_net.trust({0, 1});
        SSHConfig direct = config_for(1, 0);
        direct.jump_host.clear();
        direct.timeout = 3;
        auto unreachable = manager_for(direct);
        const QString error = connect_from_client(*unreachable);
        QVERIFY2(error.contains(m_net.address(1)), qPrintable(error));

        auto manager = manager_for(config_for(1, 1));
        QCOMPARE(connect_from_client(*manager), QString());
        QVERIFY(manager->is_connected());
        QVERIFY(addresses_seen_by(*manager).contains(m_net.address(1)));
        QVERIFY(m_questions.isEmpty());
    }

    // Two jump hosts in a row, with more than a window's worth of data in
    // both directions at once.
    void twoHopChainCarriesLargeData() {
        m_net.trust({0, 1, 2});
        auto manager = manager_for(config_for(2, 2));
        QCOMPARE(connect_from_client(*manager), QString());
        QVERIFY(addresses_seen_by(*manager).contains(m_net.address(2)));

        // 3 MiB of random bytes become 4 MiB of base64, the same in each run because of the fixed
        // seed. cat sends them back while the rest is still coming in, and plain ASCII survives
        // the way through QString unchanged.
        QByteArray random(3 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(14);
        for (char& c : random)
            c = static_cast<char>(generator.bounded(256));
        const QByteArray text = random.toBase64();
        const CommandResult echoed = manager->execute_with_input(QStringLiteral("cat"), text, 60);
        QVERIFY(echoed.success);
        QCOMPARE(echoed.stdout.size(), text.size());
        QVERIFY(echoed.stdout.toLatin1() == text);
    }

    void agentLogsInOnEveryHop() {
        m_net.trust({0, 1, 2});
        QVERIFY(m_agent.add(m_key));
        SSHAgentManager::instance().refresh();
        SSHConfig config = config_for(2, 2, AuthMethod::AGENT);
        // No key file can be read at this path, so a login that works must have come from the
        // agent.
        config.key_path = m_net.server(0).dir() + QStringLiteral("/missing");
        auto manager = manager_for(config);
        const QString error = connect_from_client(*manager);
        // The agent is emptied before the error is compared: a failed comparison leaves the test
        // at once and the key would stay for the tests after it.
        QVERIFY(m_agent.remove_all());
        SSHAgentManager::instance().refresh();
        QCOMPARE(error, QString());
        QCOMPARE(manager->used_auth_method(), std::optional<AuthMethod>(AuthMethod::AGENT));
    }

    // The question about a new host key names the jump host it is about; a
    // refused key ends the connect with the hop's name.
    void unknownJumpHostKeyIsAsked() {
        m_net.trust({1}); // the target only
        const QString hop = m_net.jump_chain(1);
        auto refused = manager_for(config_for(1, 1));
        const QString error = connect_from_client(*refused);
        QVERIFY2(error.startsWith(QStringLiteral("SSH-Verbindung fehlgeschlagen: Jump-Host %1: "
                                                 "Host-Key von [%2]:%3 nicht bestätigt")
                                      .arg(hop, m_net.address(0))
                                      .arg(m_net.server(0).port())),
                 qPrintable(error));
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(m_questions[0].host, m_net.address(0));
        QCOMPARE(m_questions[0].port, m_net.server(0).port());
        QVERIFY(!refused->is_connected());

        // The refused key was not stored, so the second manager asks again, which makes 2
        // questions in all. The accepted key must then be in known_hosts.
        m_answer = true;
        auto trusted = manager_for(config_for(1, 1));
        QCOMPARE(connect_from_client(*trusted), QString());
        QCOMPARE(m_questions.size(), 2);
        QVERIFY(
            read_file_bytes(SSHManager::known_hosts_path()).contains(m_net.known_hosts_line(0)));
    }

    void changedJumpHostKeyIsRefused() {
        m_net.trust({1});
        QByteArray forged = m_net.known_hosts_line(2); // another server's key
        // Swaps the host field, up to the first blank, for jump host 0's [address]:port and keeps
        // the key of server 2. The entry then names the right host with a wrong key.
        forged.replace(
            0, forged.indexOf(' '),
            QStringLiteral("[%1]:%2").arg(m_net.address(0)).arg(m_net.server(0).port()).toLatin1());
        write_file_bytes(SSHManager::known_hosts_path(),
                         read_file_bytes(SSHManager::known_hosts_path()) + forged + '\n');
        // Even a yes must not help: a changed key is refused without a question.
        m_answer = true;
        auto manager = manager_for(config_for(1, 1));
        const QString error = connect_from_client(*manager);
        QVERIFY2(
            error.contains(QStringLiteral("Jump-Host %1: Host-Key von").arg(m_net.jump_chain(1))) &&
                error.contains(QStringLiteral("stimmt nicht mit known_hosts überein")),
            qPrintable(error));
        QVERIFY(m_questions.isEmpty());
    }

    void refusedLoginOnJumpHost() {
        m_net.trust({0, 1});
        m_net.server(0).clear_authorized_keys();
        auto manager = manager_for(config_for(1, 1));
        const QString error = connect_from_client(*manager);
        // Put back before the comparison, which leaves the test on failure; the tests after this
        // one log in on server 0 with the same key.
        m_net.server(0).authorize_key(m_key + QStringLiteral(".pub"));
        QCOMPARE(error,
                 QStringLiteral("SSH-Verbindung fehlgeschlagen: Jump-Host %1: "
                                "Authentifizierung abgelehnt: %2@[%3]:%4 nimmt den "
                                "Schlüssel nicht an")
                     .arg(m_net.jump_chain(1), m_net.server(0).login_user(), m_net.address(0))
                     .arg(m_net.server(0).port()));
    }

    // The last hop cannot reach the server named behind it.
    void unreachableTargetNamesTheHop() {
        // Trusting jump host 0 is enough, as the connect ends before any host key comes from
        // behind it.
        m_net.trust({0});
        SSHConfig config = config_for(1, 1);
        config.host = m_net.address(2); // only jump host 1 reaches that
        auto manager = manager_for(config);
        const QString error = connect_from_client(*manager);
        QVERIFY2(error.startsWith(QStringLiteral("SSH-Verbindung fehlgeschlagen: Jump-Host %1: "
                                                 "keine Verbindung zu [%2]:%3 möglich")
                                      .arg(m_net.jump_chain(1), m_net.address(2))
                                      .arg(config.port)),
                 qPrintable(error));
    }

    // Giving up a connect while the jump host still dials the next hop (an
    // address nobody answers on) ends it at once.
    void abortWhileTheJumpHostDials() {
        m_net.trust({0});
        SSHConfig config = config_for(1, 1);
        config.host = QStringLiteral("10.231.2.77");
        auto manager = manager_for(config);
        QElapsedTimer timer;
        timer.start();
        // The connect blocks, so it runs on its own thread while this one gives it up. The future
        // is declared after the manager and its destructor waits for the thread, so the manager
        // outlives the connect even when a check fails.
        auto connecting =
            std::async(std::launch::async, [&] { return connect_from_client(*manager); });
        // Time to get past the login on the jump host, so that the abort meets the dialling of the
        // next hop.
        QTest::qWait(800);
        manager->abort_connect();
        QVERIFY(connecting.wait_for(std::chrono::seconds(2)) == std::future_status::ready);
        QCOMPARE(connecting.get(),
                 QStringLiteral("SSH-Verbindung fehlgeschlagen: Verbindungsaufbau abgebrochen"));
        QVERIFY(!manager->is_connected());
    }

    void invalidJumpHostIsNotDialled() {
        SSHConfig config = config_for(1, 1);
        config.jump_host = QStringLiteral("root@:22");
        auto manager = manager_for(config);
        QVERIFY(connect_from_client(*manager).contains(QStringLiteral("Jump-Host ungültig")));
    }

    // A jump host that stops reading (its sshd stopped) while a large input
    // is on its way: disconnecting returns at once, and so does the command.
    void disconnectWhileTheJumpHostStalls() {
        m_net.trust({0, 1});
        auto manager = manager_for(config_for(1, 1));
        QCOMPARE(connect_from_client(*manager), QString());
        const QString tree = QString::number(m_net.server(0).pid());
        // Signals the parent before going down to its children, so a stopped one cannot start new
        // ones meanwhile. The sessions are processes below the sshd, and stopping the listener
        // alone would leave them reading.
        auto signal_tree = [&](const char* signal) {
            run_process("bash", {"-c", QStringLiteral("t() { kill -%1 $1; for c in $(pgrep -P $1); "
                                                      "do t $c; done; }; t %2")
                                           .arg(QLatin1String(signal), tree)});
        };
        signal_tree("STOP");
        auto sending = std::async(std::launch::async, [&] {
            try {
                manager->execute_with_input(QStringLiteral("cat > /dev/null"),
                                            QByteArray(32 * 1024 * 1024, 'x'), 120);
                return QStringLiteral("finished");
            } catch (const ConnectionError& e) {
                return e.message();
            }
        });
        QTest::qWait(1500); // the buffers on the way fill up
        QElapsedTimer timer;
        timer.start();
        manager->disconnect();
        const qint64 disconnect_ms = timer.elapsed();
        const bool ended = sending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Woken before the checks, because a failed one returns and would leave the server stopped
        // for the tests after it.
        signal_tree("CONT");
        QVERIFY2(disconnect_ms < 2000, qPrintable(QString::number(disconnect_ms)));
        QVERIFY(ended);
        QVERIFY(sending.get() != QStringLiteral("finished"));
        QVERIFY(!manager->is_connected());
    }

    // A jump host that goes away mid-command ends the command at once, and
    // the connection is seen as lost. Stops jump host 0, so it comes last.
    // Connections behind a jump host that do nothing cost the process no
    // more than direct ones: next to nothing. (A pump that polled without
    // waiting spent about 0.9 CPU-seconds a second on five of them.)
    void idleConnectionsCostNoCpu() {
        m_net.trust({0, 1});
        std::vector<std::unique_ptr<SSHManager>> managers;
        for (int i = 0; i < 5; ++i) {
            managers.push_back(manager_for(config_for(1, 1)));
            QCOMPARE(connect_from_client(*managers.back()), QString());
        }
        QTest::qWait(300); // the logins' own work settles
        const double before = process_cpu_seconds();
        QTest::qWait(3000);
        const double spent = process_cpu_seconds() - before;
        qInfo("five idle connections behind a jump host: %.3f CPU-s in 3 s", spent);
        // 0.15 CPU-s in 3 s is 5 % of one core for all five, far below the 2.7 s that polling at
        // 0.9 a second would spend.
        QVERIFY2(spent < 0.15, qPrintable(QStringLiteral("%1 CPU-s in 3 s idle").arg(spent)));
        // They must still answer, or the low figure might come from connections that had died.
        for (const auto& manager : managers)
            QVERIFY(manager->execute(QStringLiteral("true")).success);
    }

    void jumpHostDyingEndsCommandsAtOnce() {
        m_net.trust({0, 1});
        auto manager = manager_for(config_for(1, 1));
        QCOMPARE(connect_from_client(*manager), QString());
        QElapsedTimer timer;
        timer.start();
        auto running = std::async(std::launch::async, [&] {
            try {
                const CommandResult result = manager->execute(QStringLiteral("sleep 60"), 90);
                return QStringLiteral("finished with %1").arg(result.exit_code);
            } catch (const ConnectionError& e) {
                return e.message();
            }
        });
        QTest::qWait(500);
        // Nothing starts this server again, and Qt Test runs the slots in the order of
        // declaration, so a test put below would find no jump host.
        m_net.server(0).stop();
        // 20 s lies well under the 60 s sleep and the 90 s limit, so an end in time comes from the
        // lost connection.
        QVERIFY(running.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
        const QString error = running.get();
        QVERIFY2(error.startsWith(QStringLiteral("Verbindung während des Befehls verloren")),
                 qPrintable(error));
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!manager->is_connected());
        manager->disconnect(); // tears the rest down without waiting
    }
};

QTEST_GUILESS_MAIN(TestJumpHost)
#include "test_jump_host.moc"
