// Logging in through SSHManager: the agent, key files (with and without a
// passphrase), AUTO between the two, and why a connect fails.
#include "support/ssh_manager_fixture.h"

#include <QElapsedTimer>

#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Drives SSHManager through real logins against a test server and checks three things: the error
// text, the login method that got through, and whether the server saw a connection at all. A slot
// ending in _data fills a table, and the slot of the same name then runs once per row and fetches
// its columns with QFETCH. Most tests first call trust_server() and load_agent() to set the scene,
// then take the result from connect_error(), where an empty string means connected. The agent is
// reached through SSH_AUTH_SOCK and the SSHAgentManager singleton, which belong to the whole
// process, so a test that changes them affects the ones after it.
class TestSshLogin : public QObject, protected SshManagerFixture {
    Q_OBJECT

private slots:
    // Qt Test runs this once, ahead of the _data slots, so what start_servers() sets up is there
    // when the tables are built.
    void initTestCase() { start_servers(); }
    // Runs before each row of a table, not once per test function.
    void init() { before_each(); }
    // Runs after each row too, even when a failed check made the test return early.
    void cleanup() { after_each(); }

    void agentLogin_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("ed25519") << m_ed_agent;
        QTest::newRow("rsa 3072") << m_rsa_agent;
        QTest::newRow("ecdsa") << m_ecdsa_agent;
    }

    void agentLogin() {
        QFETCH(QString, key);
        trust_server();
        load_agent({key});
        QVERIFY(SSHAgentManager::instance().is_available());
        // No key file is configured, so a successful login can only have come from the agent.
        SSHManager manager(SSHConfig(m_server.host(), m_server.port(), m_server.login_user(),
                                     std::nullopt, std::nullopt, 10, AuthMethod::AGENT));
        QVERIFY(manager.agent_available());
        // Exactly the key of this row: one left over from the row before would be counted here as
        // well.
        QCOMPARE(manager.get_agent_keys().size(), 1);
        QCOMPARE(connect_error(manager), QString());
        QVERIFY(manager.is_connected());
        QVERIFY(manager.used_auth_method() == AuthMethod::AGENT);
        QCOMPARE(manager.execute("echo agent-ok").stdout, QStringLiteral("agent-ok\n"));
    }

    void keyFileLogin_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("passphrase");
        // The two kinds of row differ in the second column: a text is a passphrase, a null QString
        // means the key has none.
        QTest::newRow("encrypted OpenSSH ed25519") << m_ed_enc << "richtig geheim";
        QTest::newRow("PEM rsa") << m_rsa_pem << QString();
        QTest::newRow("ecdsa") << m_ecdsa << QString();
    }

    void keyFileLogin() {
        QFETCH(QString, key);
        QFETCH(QString, passphrase);
        trust_server();
        // Null becomes "no passphrase configured". The test is isNull(), not isEmpty(), so an
        // empty but non-null text would still be passed on as a passphrase.
        SSHManager manager(
            key_config(key, passphrase.isNull() ? std::nullopt : std::optional(passphrase)));
        QCOMPARE(connect_error(manager), QString());
        QVERIFY(manager.used_auth_method() == AuthMethod::KEY_FILE);
        QCOMPARE(manager.execute("whoami").stdout.trimmed(), m_server.login_user());
        manager.disconnect();
        QVERIFY(!manager.is_connected());
        // The method of the last login stays readable after disconnect(); only is_connected()
        // changes.
        QVERIFY(manager.used_auth_method() == AuthMethod::KEY_FILE);
    }

    void keyFileFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("passphrase"); // null: absent
        QTest::addColumn<QString>("expected");
        const QString prefix = "SSH-Verbindung fehlgeschlagen: ";
        // A wrong and a missing passphrase give the same text here, because keyFileFailures() sets
        // no ask_passphrase callback and so nobody can be asked.
        QTest::newRow("wrong passphrase")
            << m_ed_enc << "falsch" << prefix + "Konnte SSH-Key nicht laden: " + m_ed_enc;
        QTest::newRow("missing passphrase")
            << m_ed_enc << QString() << prefix + "Konnte SSH-Key nicht laden: " + m_ed_enc;
        QTest::newRow("tilde is not expanded")
            << "~/.ssh/id_ed25519" << QString()
            << prefix + "SSH-Key nicht gefunden: ~/.ssh/id_ed25519";
        // The message repeats the path as it was given, so for an empty path it ends right after
        // the colon.
        QTest::newRow("empty path") << "" << QString() << prefix + "SSH-Key nicht gefunden: ";
        // The file exists but holds no private key, hence "nicht laden" instead of "nicht
        // gefunden".
        QTest::newRow("not a key")
            << m_keys + "/ed_enc.pub" << QString()
            << prefix + "Konnte SSH-Key nicht laden: " + m_keys + "/ed_enc.pub";
    }

    void keyFileFailures() {
        QFETCH(QString, path);
        QFETCH(QString, passphrase);
        QFETCH(QString, expected);
        trust_server();
        // Earlier tests have already connected to the same server, so only the difference to this
        // count says anything.
        const int before = connections_seen();
        SSHManager manager(
            key_config(path, passphrase.isNull() ? std::nullopt : std::optional(passphrase)));
        QCOMPARE(connect_error(manager), expected);
        QVERIFY(!manager.is_connected());
        QCOMPARE(connections_seen(), before); // the key is loaded before any network work
    }

    // A key with a passphrase: what is held or stored is tried first, then
    // the user is asked up to three times. requests: one "attempt/wrong" per
    // question asked.
    void passphraseQuestions_data() {
        // All texts that log in an encrypted key are the same one, "richtig geheim"; the check at
        // the end of passphraseQuestions() relies on that.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("configured");  // null: none
        QTest::addColumn<QString>("stored");      // null: none in the store
        QTest::addColumn<QStringList>("answers"); // null entry: cancel
        QTest::addColumn<QString>("expected");    // "" for a connect
        QTest::addColumn<QStringList>("requests");
        const QString prefix = "SSH-Verbindung fehlgeschlagen: ";
        const QString right = "richtig geheim";
        QTest::newRow("asked once") << m_ed_enc << QString() << QString() << QStringList{right}
                                    << QString() << QStringList{"1/-"};
        QTest::newRow("wrong, then right")
            << m_ed_enc << QString() << QString() << QStringList{"falsch", right} << QString()
            << QStringList{"1/-", "2/wrong"};
        // The fourth answer would fit but is never fetched: asking stops after the third wrong
        // one, and the error says so.
        QTest::newRow("three times wrong")
            << m_ed_enc << QString() << QString() << QStringList{"a", "b", "c", right}
            << prefix + "Konnte SSH-Key nicht laden: " + m_ed_enc + " (Passphrase dreimal falsch)"
            << QStringList{"1/-", "2/wrong", "3/wrong"};
        // A null answer is turned into nullopt by the callback, which means cancel. It ends the
        // questions at once and has its own error text.
        QTest::newRow("cancelled")
            << m_ed_enc << QString() << QString() << QStringList{QString()}
            << prefix + "Passphrase-Eingabe für SSH-Key " + m_ed_enc + " abgebrochen"
            << QStringList{"1/-"};
        QTest::newRow("encrypted PEM key")
            << m_rsa_pem_enc << QString() << QString() << QStringList{"falsch", right} << QString()
            << QStringList{"1/-", "2/wrong"};
        QTest::newRow("stored one fits")
            << m_ed_enc << QString() << right << QStringList{} << QString() << QStringList{};
        // The stored passphrase is tried without a question and uses up none of the three
        // attempts. The first question is therefore still number 1, but already marked wrong:
        // "1/wrong", not "2/wrong".
        QTest::newRow("stored one is stale") << m_ed_enc << QString() << "alt" << QStringList{right}
                                             << QString() << QStringList{"1/wrong"};
        QTest::newRow("configured one is wrong")
            << m_ed_enc << "falsch" << QString() << QStringList{right} << QString()
            << QStringList{"1/wrong"};
        // A passphrase is in the store although the key needs none; the login must succeed without
        // a question.
        QTest::newRow("key without passphrase")
            << m_ecdsa << QString() << "unused" << QStringList{} << QString() << QStringList{};
        // An answer is ready, but no question may come: no passphrase could turn this file into a
        // key.
        QTest::newRow("not a key is not asked about")
            << m_keys + "/ed_enc.pub" << QString() << QString() << QStringList{right}
            << prefix + "Konnte SSH-Key nicht laden: " + m_keys + "/ed_enc.pub" << QStringList{};
    }

    void passphraseQuestions() {
        QFETCH(QString, key);
        QFETCH(QString, configured);
        QFETCH(QString, stored);
        QFETCH(QStringList, answers);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);
        trust_server();
        SSHManager manager(
            key_config(key, configured.isNull() ? std::nullopt : std::optional(configured)));
        int store_reads = 0;
        // Counts its calls so that the second connect below can be shown to leave the store alone.
        manager.stored_passphrase = [&]() -> std::optional<QString> {
            ++store_reads;
            return stored.isNull() ? std::nullopt : std::optional(stored);
        };
        QStringList asked;
        // A request for another path is not recorded in asked, so the comparison with requests
        // fails for rows that expect questions.
        manager.ask_passphrase = [&](const PassphraseRequest& r) -> std::optional<QString> {
            if (r.key_path != key)
                return QStringLiteral("wrong key named");
            asked << QStringLiteral("%1/%2").arg(r.attempt).arg(r.wrong ? "wrong" : "-");
            // The question was just appended, so size() - 1 is its index: the first question takes
            // answers[0]. Past the end, value() gives a null QString, so one question too many
            // counts as cancel instead of crashing.
            const QString answer = answers.value(asked.size() - 1);
            return answer.isNull() ? std::nullopt : std::optional(answer);
        };
        QCOMPARE(connect_error(manager), expected);
        QCOMPARE(asked, requests);
        if (!expected.isEmpty())
            return;
        // Held for the next connect: neither the store nor the user is asked again.
        manager.disconnect();
        const int reads = store_reads;
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(asked, requests);
        QCOMPARE(store_reads, reads);
        // The ecdsa key has no passphrase, so there is nothing to compare for it.
        if (key != m_ecdsa)
            QCOMPARE(manager.key_passphrase(), std::optional<QString>("richtig geheim"));
    }

    void unauthorizedKeyIsRefused() {
        trust_server();
        SSHManager manager(key_config(m_stranger));
        const QString error = connect_error(manager);
        QVERIFY2(error.startsWith("SSH-Verbindung fehlgeschlagen: "), qPrintable(error));
        QVERIFY(!manager.is_connected());
        QCOMPARE(manager.used_auth_method(), std::nullopt);
        // Without a connection execute() throws; it does not return a result with a failed exit
        // code.
        QVERIFY_THROWS_EXCEPTION(ConnectionError, manager.execute("true"));
    }

    void autoWithEmptyAgentAndNoKeyFile() {
        const int before = connections_seen();
        // Only host, port and user are given. The path in the expected error shows the default key
        // file, looked up under the test's own home directory.
        SSHManager manager(SSHConfig(m_server.host(), m_server.port(), m_server.login_user()));
        QCOMPARE(connect_error(manager), "SSH-Verbindung fehlgeschlagen: SSH-Key nicht gefunden: " +
                                             m_home.path() + "/.ssh/id_rsa");
        QCOMPARE(connections_seen(), before);
    }

    void agentMethodWithoutAgent() {
        const QByteArray sock = qgetenv("SSH_AUTH_SOCK");
        qunsetenv("SSH_AUTH_SOCK");
        // The refresh has to happen while the variable is unset. It is put back right after, ahead
        // of any check, because a failing check returns at once and would leave later tests
        // without their agent.
        SSHAgentManager::instance().refresh();
        qputenv("SSH_AUTH_SOCK", sock);
        const int before = connections_seen();
        // A usable key file is configured on purpose: with AGENT it must not be used as a
        // fallback, and nothing is dialled.
        SSHManager manager(SSHConfig(m_server.host(), m_server.port(), m_server.login_user(),
                                     m_ecdsa, std::nullopt, 10, AuthMethod::AGENT));
        QCOMPARE(connect_error(manager),
                 QStringLiteral("SSH-Agent nicht verfügbar oder Authentifizierung fehlgeschlagen: "
                                "kein Schlüssel im SSH-Agent"));
        QCOMPARE(connections_seen(), before);
    }

    void agentMethodWithRefusedKeys() {
        trust_server();
        load_agent({m_stranger});
        // The server accepts this ecdsa key, as autoFallsBackToKeyFile() shows, so the refusal
        // proves that AGENT stays with the agent's keys.
        SSHManager manager(SSHConfig(m_server.host(), m_server.port(), m_server.login_user(),
                                     m_ecdsa, std::nullopt, 10, AuthMethod::AGENT));
        QCOMPARE(connect_error(manager),
                 "SSH-Agent nicht verfügbar oder Authentifizierung fehlgeschlagen: "
                 "Authentifizierung abgelehnt: " +
                     m_server.login_user() + "@[127.0.0.1]:" + QString::number(m_server.port()) +
                     " nimmt den SSH-Agent nicht an");
    }

    // Every failure names its cause after the text for the situation, for
    // each login method; a dead host is dialled once, not once per method,
    // and its failure is never put down to the login.
    void connectFailuresNameTheCause_data() {
        QTest::addColumn<QString>("target"); // name | refused | silent | stranger
        QTest::addColumn<AuthMethod>("method");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("cause");
        const QString agent = "SSH-Agent nicht verfügbar oder Authentifizierung fehlgeschlagen: ";
        const QString key = "SSH-Verbindung fehlgeschlagen: ";
        // Each cause is only the beginning of the message. What follows the open bracket is not
        // compared, and %1 stands for a port known only when the row runs.
        const struct {
            const char* target;
            const char* cause;
        } causes[] = {{"name", "Host kelvane-test.invalid nicht auflösbar ("},
                      {"refused", "Verbindung zu [127.0.0.1]:%1 abgelehnt ("},
                      {"silent", "Zeitüberschreitung: [127.0.0.1]:%1 antwortet nicht ("},
                      {"stranger", "Authentifizierung abgelehnt: "}};
        for (const auto& c : causes) {
            // A server that was never reached says nothing about the agent.
            const bool reached = QByteArray(c.target) == "stranger";
            // Four targets times three methods make twelve rows. Only "stranger" with AGENT gets
            // the agent's prefix; AUTO reports under the general one even there.
            QTest::addRow("%s, agent", c.target)
                << c.target << AuthMethod::AGENT << (reached ? agent : key) << c.cause;
            QTest::addRow("%s, key file", c.target)
                << c.target << AuthMethod::KEY_FILE << key << c.cause;
            QTest::addRow("%s, auto", c.target) << c.target << AuthMethod::AUTO << key << c.cause;
        }
    }

    void connectFailuresNameTheCause() {
        QFETCH(QString, target);
        QFETCH(AuthMethod, method);
        QFETCH(QString, prefix);
        QFETCH(QString, cause);
        trust_server();
        // The same unauthorized key is in the agent and in the key file, so in the "stranger" rows
        // every method is refused.
        load_agent({m_stranger});

        QString host = m_server.host();
        int port = m_server.port();
        // Declared outside the branches so that the listener stays open until the connect is over.
        std::unique_ptr<SilentListener> silent;
        if (target == "name") {
            // The top-level domain .invalid is reserved and never resolves.
            host = QStringLiteral("kelvane-test.invalid");
        } else if (target == "refused") {
            port = free_loopback_port();
        } else if (target == "silent") {
            silent = std::make_unique<SilentListener>();
            port = silent->port();
        }
        // Comes after the branches because they may change the port. A plain replace also suits
        // the causes without %1, where arg() would print a warning.
        cause.replace("%1", QString::number(port));
        // The time-out is 2 s: one try ends after about 2 s, two in a row would take 4 s, and the
        // limit of 3500 ms below lies between them.
        SSHManager manager(
            SSHConfig(host, port, m_server.login_user(), m_stranger, std::nullopt, 2, method));
        QElapsedTimer timer;
        timer.start();
        const QString error = connect_error(manager);
        QVERIFY2(error.startsWith(prefix + cause), qPrintable(error));
        // One time-out, not one per login method.
        QVERIFY2(timer.elapsed() < 3500, qPrintable(QString::number(timer.elapsed())));
    }

    // A connect on another thread, waiting for a server that accepted and
    // keeps silent, is given up at once by disconnect().
    void disconnectAbortsRunningConnect() {
        SilentListener silent;
        // The time-out of 30 s is far beyond the limits checked below, so a quick end can only
        // come from disconnect().
        auto manager = std::make_shared<SSHManager>(
            SSHConfig(m_server.host(), silent.port(), m_server.login_user(), m_ecdsa, std::nullopt,
                      30, AuthMethod::KEY_FILE));
        auto running =
            std::async(std::launch::async, [manager] { return connect_error(*manager); });
        // Gives the other thread time to get into its wait, so that disconnect() meets a connect
        // under way.
        QThread::msleep(300);
        QElapsedTimer timer;
        timer.start();
        manager->disconnect();
        QVERIFY(running.wait_for(std::chrono::seconds(3)) == std::future_status::ready);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(running.get(),
                 QStringLiteral("SSH-Verbindung fehlgeschlagen: Verbindungsaufbau abgebrochen"));
        QVERIFY(!manager->is_connected());
        // The next connect is not affected by the earlier abort.
        trust_server();
        // Here disconnect() comes before any connect on this manager; it must not leave an abort
        // behind that ends the connect after it.
        SSHManager good(key_config(m_ecdsa));
        good.disconnect();
        QCOMPARE(connect_error(good), QString());
    }

    // A server that drops new connections while too many wait for their
    // login (sshd's MaxStartups) is asked again after a moment: the connect
    // gets through once a place is free, and fails with the cause when none
    // comes.
    void droppedBeforeGreetingIsTriedAgain() {
        // A server of its own, since the limit of one waiting login would disturb the other tests
        // on m_server.
        SshTestServer busy;
        busy.add_config(QStringLiteral("MaxStartups 1"));
        QString error;
        QVERIFY2(busy.start(&error), qPrintable(error));
        busy.authorize_key(m_ecdsa + QStringLiteral(".pub"));
        busy.trust_host_key();
        SSHConfig config = key_config(m_ecdsa);
        config.port = busy.port();
        // Counts over the whole log, so the checks below compare with an earlier count.
        const auto drops = [&] {
            return busy.log().count(QStringLiteral("past MaxStartups"));
        };
        // A connection that waits for its login holds the only place.
        // (Once the server greeted it: until then the place may still be
        // taken by the check that the server was up.)
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<quint16>(busy.port()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int holder = -1;
        // Up to 50 tries, 100 ms apart. Only a reply starting with "SSH-" shows that the server
        // took this connection; on anything else the socket is closed and holder goes back to -1
        // for the next try.
        for (int attempt = 0; attempt < 50 && holder < 0; ++attempt) {
            // SOCK_CLOEXEC keeps the socket out of programs started meanwhile: a copy there would
            // hold the place even after the close below.
            holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            char greeting[64] = {};
            if (::connect(holder, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
                ::recv(holder, greeting, sizeof greeting - 1, 0) <= 0 ||
                !QByteArray(greeting).startsWith("SSH-")) {
                ::close(holder);
                holder = -1;
                QThread::msleep(100);
            }
        }
        QVERIFY(holder >= 0);
        // Read only now, because the holder's own tries may have been dropped and logged too.
        const int dropped_before = drops();

        SSHManager refused(config);
        QElapsedTimer timer;
        timer.start();
        const QString failed = connect_error(refused);
        QVERIFY2(failed.startsWith(QStringLiteral("SSH-Verbindung fehlgeschlagen: Verbindung zu ")),
                 qPrintable(failed + QLatin1Char('\n') + busy.log()));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // One connect makes three tries before it gives up. The log may lag behind, so the count
        // is polled.
        QTRY_COMPARE(drops(), dropped_before + 3);

        // Declared before the future, whose destructor waits for the thread: the reference in the
        // lambda stays valid even if a check returns early.
        SSHManager patient(config);
        auto running = std::async(std::launch::async, [&] { return connect_error(patient); });
        // The fourth drop is the first try of the patient connect. Freeing the place only now
        // makes sure that it was turned away once and got in on a later try.
        QTRY_COMPARE(drops(), dropped_before + 4);
        ::close(holder);
        QVERIFY(running.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        QCOMPARE(running.get(), QString());
        QVERIFY(patient.is_connected());
        if (QTest::currentTestFailed())
            busy.print_log_if_failed();
    }

    void autoFallsBackToKeyFile() {
        trust_server();
        load_agent({m_stranger});
        SSHManager manager(
            SSHConfig(m_server.host(), m_server.port(), m_server.login_user(), m_ecdsa));
        QCOMPARE(connect_error(manager), QString());
        QVERIFY(manager.used_auth_method() == AuthMethod::KEY_FILE);
    }

    void autoWithoutAgentUseSkipsAgent() {
        trust_server();
        load_agent({m_ed_agent});
        // The agent holds a key the server accepts, as agentLogin() shows, so AUTO would have a
        // working agent login. The last argument, false, keeps it out, and KEY_FILE is the proof.
        SSHManager manager(SSHConfig(m_server.host(), m_server.port(), m_server.login_user(),
                                     m_ecdsa, std::nullopt, 10, AuthMethod::AUTO, false));
        QCOMPARE(connect_error(manager), QString());
        QVERIFY(manager.used_auth_method() == AuthMethod::KEY_FILE);
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestSshLogin)
#include "test_ssh_login.moc"
