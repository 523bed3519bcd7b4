#include "core/ssh/ssh_manager.h"
#include "support/close_watch.h"
#include "support/server_fixture.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace {

struct Question {
    QString host;
    int port;
    QString key_type;
    QString fingerprint;
};

int mode_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 07777;
}

QByteArray all_bytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

} // namespace

class TestSshManager : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    SshTestServer m_server;
    SshTestAgent m_agent;
    int m_closes_before = 0;
    QString m_keys; // folder of the client keys (outside ~/.ssh)
    QString m_ed_enc, m_rsa_pem, m_rsa_pem_enc, m_ecdsa, m_ed_agent, m_rsa_agent, m_ecdsa_agent,
        m_stranger;

    int connections_seen() const {
        return m_server.log().count(QStringLiteral("Connection from 127.0.0.1"));
    }

    QString server_key_line(const QString& type = QStringLiteral("ed25519")) const {
        return QString::fromLatin1(m_server.known_hosts_line(type));
    }

    void trust_server() {
        write_file_bytes(SSHManager::known_hosts_path(), server_key_line().toLatin1() + '\n');
    }

    SSHConfig key_config(const QString& key, const std::optional<QString>& passphrase = {}) const {
        return SSHConfig(m_server.host(), m_server.port(), m_server.login_user(), key, passphrase,
                         10, AuthMethod::KEY_FILE);
    }

    void load_agent(const QStringList& keys) {
        QVERIFY(m_agent.remove_all());
        for (const QString& key : keys)
            QVERIFY(m_agent.add(key));
        SSHAgentManager::instance().refresh();
    }

    std::shared_ptr<SSHManager> connected(const QString& key = QString()) {
        trust_server();
        auto manager = std::make_shared<SSHManager>(key_config(key.isEmpty() ? m_ecdsa : key));
        const QString error = connect_error(*manager);
        if (!error.isEmpty())
            qWarning("connect failed: %s", qPrintable(error));
        return manager;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY2(m_agent.start(&error), qPrintable(error));
        m_keys = m_server.dir() + QStringLiteral("/client-keys");
        QDir().mkpath(m_keys);
        m_ed_enc = make_key(m_keys, "ed_enc", "ed25519", 0, "richtig geheim");
        m_rsa_pem = make_key(m_keys, "rsa_pem", "rsa", 3072, {}, true);
        m_rsa_pem_enc = make_key(m_keys, "rsa_pem_enc", "rsa", 2048, "richtig geheim", true);
        m_ecdsa = make_key(m_keys, "ecdsa", "ecdsa");
        m_ed_agent = make_key(m_keys, "ed_agent", "ed25519");
        m_rsa_agent = make_key(m_keys, "rsa_agent", "rsa", 3072);
        m_ecdsa_agent = make_key(m_keys, "ecdsa_agent", "ecdsa");
        m_stranger = make_key(m_keys, "stranger", "ed25519"); // never authorized
        for (const QString& key :
             {m_ed_enc, m_rsa_pem, m_rsa_pem_enc, m_ecdsa, m_ed_agent, m_rsa_agent, m_ecdsa_agent})
            m_server.authorize_key(key + ".pub");
        m_server.install_tool("sudo", "#!/bin/sh\nexec \"$@\"\n");
        QVERIFY(read_file_bytes(m_rsa_pem).startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    }

    void init() {
        QDir(m_home.ssh_dir()).removeRecursively();
        load_agent({});
        m_closes_before = close_watch::closes_of_closed_descriptors();
    }

    // However a connection ended, each of its descriptors was closed once.
    void cleanup() {
        m_server.print_log_if_failed();
        const int twice = close_watch::closes_of_closed_descriptors() - m_closes_before;
        QVERIFY2(twice == 0,
                 qPrintable(QStringLiteral("%1 descriptor(s) closed twice").arg(twice)));
    }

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
        SSHManager manager(SSHConfig(m_server.host(), m_server.port(), m_server.login_user(),
                                     std::nullopt, std::nullopt, 10, AuthMethod::AGENT));
        QVERIFY(manager.agent_available());
        QCOMPARE(manager.get_agent_keys().size(), 1);
        QCOMPARE(connect_error(manager), QString());
        QVERIFY(manager.is_connected());
        QVERIFY(manager.used_auth_method() == AuthMethod::AGENT);
        QCOMPARE(manager.execute("echo agent-ok").stdout, QStringLiteral("agent-ok\n"));
    }

    void keyFileLogin_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("passphrase");
        QTest::newRow("encrypted OpenSSH ed25519") << m_ed_enc << "richtig geheim";
        QTest::newRow("PEM rsa") << m_rsa_pem << QString();
        QTest::newRow("ecdsa") << m_ecdsa << QString();
    }

    void keyFileLogin() {
        QFETCH(QString, key);
        QFETCH(QString, passphrase);
        trust_server();
        SSHManager manager(
            key_config(key, passphrase.isNull() ? std::nullopt : std::optional(passphrase)));
        QCOMPARE(connect_error(manager), QString());
        QVERIFY(manager.used_auth_method() == AuthMethod::KEY_FILE);
        QCOMPARE(manager.execute("whoami").stdout.trimmed(), m_server.login_user());
        manager.disconnect();
        QVERIFY(!manager.is_connected());
        QVERIFY(manager.used_auth_method() == AuthMethod::KEY_FILE);
    }

    void keyFileFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("passphrase"); // null: absent
        QTest::addColumn<QString>("expected");
        const QString prefix = "SSH-Verbindung fehlgeschlagen: ";
        QTest::newRow("wrong passphrase")
            << m_ed_enc << "falsch" << prefix + "Konnte SSH-Key nicht laden: " + m_ed_enc;
        QTest::newRow("missing passphrase")
            << m_ed_enc << QString() << prefix + "Konnte SSH-Key nicht laden: " + m_ed_enc;
        QTest::newRow("tilde is not expanded")
            << "~/.ssh/id_ed25519" << QString()
            << prefix + "SSH-Key nicht gefunden: ~/.ssh/id_ed25519";
        QTest::newRow("empty path") << "" << QString() << prefix + "SSH-Key nicht gefunden: ";
        QTest::newRow("not a key")
            << m_keys + "/ed_enc.pub" << QString()
            << prefix + "Konnte SSH-Key nicht laden: " + m_keys + "/ed_enc.pub";
    }

    void keyFileFailures() {
        QFETCH(QString, path);
        QFETCH(QString, passphrase);
        QFETCH(QString, expected);
        trust_server();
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
        QTest::newRow("three times wrong")
            << m_ed_enc << QString() << QString() << QStringList{"a", "b", "c", right}
            << prefix + "Konnte SSH-Key nicht laden: " + m_ed_enc + " (Passphrase dreimal falsch)"
            << QStringList{"1/-", "2/wrong", "3/wrong"};
        QTest::newRow("cancelled")
            << m_ed_enc << QString() << QString() << QStringList{QString()}
            << prefix + "Passphrase-Eingabe für SSH-Key " + m_ed_enc + " abgebrochen"
            << QStringList{"1/-"};
        QTest::newRow("encrypted PEM key")
            << m_rsa_pem_enc << QString() << QString() << QStringList{"falsch", right} << QString()
            << QStringList{"1/-", "2/wrong"};
        QTest::newRow("stored one fits")
            << m_ed_enc << QString() << right << QStringList{} << QString() << QStringList{};
        QTest::newRow("stored one is stale") << m_ed_enc << QString() << "alt" << QStringList{right}
                                             << QString() << QStringList{"1/wrong"};
        QTest::newRow("configured one is wrong")
            << m_ed_enc << "falsch" << QString() << QStringList{right} << QString()
            << QStringList{"1/wrong"};
        QTest::newRow("key without passphrase")
            << m_ecdsa << QString() << "unused" << QStringList{} << QString() << QStringList{};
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
        manager.stored_passphrase = [&]() -> std::optional<QString> {
            ++store_reads;
            return stored.isNull() ? std::nullopt : std::optional(stored);
        };
        QStringList asked;
        manager.ask_passphrase = [&](const PassphraseRequest& r) -> std::optional<QString> {
            if (r.key_path != key)
                return QStringLiteral("wrong key named");
            asked << QStringLiteral("%1/%2").arg(r.attempt).arg(r.wrong ? "wrong" : "-");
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
        QVERIFY_THROWS_EXCEPTION(ConnectionError, manager.execute("true"));
    }

    void autoWithEmptyAgentAndNoKeyFile() {
        const int before = connections_seen();
        SSHManager manager(SSHConfig(m_server.host(), m_server.port(), m_server.login_user()));
        QCOMPARE(connect_error(manager), "SSH-Verbindung fehlgeschlagen: SSH-Key nicht gefunden: " +
                                             m_home.path() + "/.ssh/id_rsa");
        QCOMPARE(connections_seen(), before);
    }

    void agentMethodWithoutAgent() {
        const QByteArray sock = qgetenv("SSH_AUTH_SOCK");
        qunsetenv("SSH_AUTH_SOCK");
        SSHAgentManager::instance().refresh();
        qputenv("SSH_AUTH_SOCK", sock);
        const int before = connections_seen();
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
        load_agent({m_stranger});

        QString host = m_server.host();
        int port = m_server.port();
        std::unique_ptr<SilentListener> silent;
        if (target == "name") {
            host = QStringLiteral("kelvane-test.invalid");
        } else if (target == "refused") {
            port = free_loopback_port();
        } else if (target == "silent") {
            silent = std::make_unique<SilentListener>();
            port = silent->port();
        }
        cause.replace("%1", QString::number(port));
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
        auto manager = std::make_shared<SSHManager>(
            SSHConfig(m_server.host(), silent.port(), m_server.login_user(), m_ecdsa, std::nullopt,
                      30, AuthMethod::KEY_FILE));
        auto running =
            std::async(std::launch::async, [manager] { return connect_error(*manager); });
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
        SSHManager good(key_config(m_ecdsa));
        good.disconnect();
        QCOMPARE(connect_error(good), QString());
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
        SSHManager manager(SSHConfig(m_server.host(), m_server.port(), m_server.login_user(),
                                     m_ecdsa, std::nullopt, 10, AuthMethod::AUTO, false));
        QCOMPARE(connect_error(manager), QString());
        QVERIFY(manager.used_auth_method() == AuthMethod::KEY_FILE);
    }

    // Host keys --------------------------------------------------------------

    void unknownHostIsAskedOnceAndRemembered() {
        QList<Question> asked;
        SSHManager manager(key_config(m_ecdsa));
        manager.confirm_host_key = [&](const QString& host, int port, const QString& type,
                                       const QString& fingerprint) {
            asked.append({host, port, type, fingerprint});
            return true;
        };
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].host, m_server.host());
        QCOMPARE(asked[0].port, m_server.port());
        QCOMPARE(asked[0].key_type, QStringLiteral("ssh-ed25519"));
        const ProcessOutput print =
            run_process("ssh-keygen", {"-lf", m_server.host_key_pub("ed25519")});
        QCOMPARE(asked[0].fingerprint, QString::fromLatin1(print.out.split(' ').value(1)));

        const QString known = SSHManager::known_hosts_path();
        QCOMPARE(mode_of(known), 0600);
        QCOMPARE(mode_of(m_home.ssh_dir()), 0700);
        QCOMPARE(read_file_bytes(known), server_key_line().toLatin1() + '\n');
        const ProcessOutput found =
            run_process("ssh-keygen",
                        {"-F", QStringLiteral("[127.0.0.1]:%1").arg(m_server.port()), "-f", known});
        QCOMPARE(found.exit_code, 0);

        // OpenSSH itself accepts the entry in strict mode.
        const ProcessOutput ssh = run_process(
            "ssh",
            {"-F", "/dev/null", "-o", "StrictHostKeyChecking=yes", "-o",
             "UserKnownHostsFile=" + known, "-o", "GlobalKnownHostsFile=/dev/null", "-o",
             "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-i", m_ecdsa, "-p",
             QString::number(m_server.port()), m_server.login_user() + "@127.0.0.1", "true"});
        QVERIFY2(ssh.exit_code == 0, ssh.err.constData());

        manager.disconnect();
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(asked.size(), 1);
    }

    void newEntryIsNotGluedToLastLine() {
        const QByteArray other =
            "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG2bqs0iWGjhhtZUcUaJ1KSKQdFgUM6wLqMXK6LQVq2q";
        write_file_bytes(SSHManager::known_hosts_path(), other); // no line end
        QFile::setPermissions(SSHManager::known_hosts_path(), QFile::ReadOwner | QFile::WriteOwner |
                                                                  QFile::ReadGroup |
                                                                  QFile::ReadOther);
        SSHManager manager(key_config(m_ecdsa));
        manager.confirm_host_key = [](auto&&...) {
            return true;
        };
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(read_file_bytes(SSHManager::known_hosts_path()),
                 other + '\n' + server_key_line().toLatin1() + '\n');
        QCOMPARE(mode_of(SSHManager::known_hosts_path()), 0644); // an existing file keeps its mode
    }

    void hashedEntryIsHonoured() {
        trust_server();
        const ProcessOutput hash =
            run_process("ssh-keygen", {"-H", "-f", SSHManager::known_hosts_path()});
        QCOMPARE(hash.exit_code, 0);
        QVERIFY(read_file_bytes(SSHManager::known_hosts_path()).startsWith("|1|"));
        int asked = 0;
        SSHManager manager(key_config(m_ecdsa));
        manager.confirm_host_key = [&](auto&&...) {
            return ++asked, false;
        };
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(asked, 0);
    }

    void knownKeyTypeIsNegotiated() {
        // known_hosts holds the server's RSA key only: the key exchange picks
        // RSA, so the connect is silent and the file stays as it is.
        const QByteArray known = server_key_line("rsa").toLatin1() + '\n';
        write_file_bytes(SSHManager::known_hosts_path(), known);
        int asked = 0;
        SSHManager manager(key_config(m_ecdsa));
        manager.confirm_host_key = [&](auto&&...) {
            return ++asked, true;
        };
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(asked, 0);
        QCOMPARE(read_file_bytes(SSHManager::known_hosts_path()), known);
    }

    void changedKeyIsRefusedWithoutQuestion() {
        const QString fake = make_key(m_keys, "impostor_host", "ed25519");
        const QList<QByteArray> parts = read_file_bytes(fake + ".pub").split(' ');
        const QByteArray line = QStringLiteral("[127.0.0.1]:%1 ").arg(m_server.port()).toLatin1() +
                                parts[0] + ' ' + parts[1] + '\n';
        write_file_bytes(SSHManager::known_hosts_path(), line);
        int asked = 0;
        load_agent({m_ed_agent});
        SSHManager manager(
            SSHConfig(m_server.host(), m_server.port(), m_server.login_user(), m_ecdsa));
        manager.confirm_host_key = [&](auto&&...) {
            return ++asked, true;
        };
        const int before = connections_seen();
        const QString error = connect_error(manager);
        QVERIFY2(!error.isEmpty(), "a changed host key must be refused");
        QCOMPARE(asked, 0);
        QVERIFY(!manager.is_connected());
        QCOMPARE(read_file_bytes(SSHManager::known_hosts_path()), line);
        QCOMPARE(connections_seen(), before + 1); // the key-file attempt does not follow
    }

    void refusalEndsConnect_data() {
        QTest::addColumn<bool>("withHandler");
        QTest::newRow("user says no") << true;
        QTest::newRow("no handler") << false;
    }

    void refusalEndsConnect() {
        QFETCH(bool, withHandler);
        load_agent({m_ed_agent}); // AUTO would have a second method to try
        int asked = 0;
        SSHManager manager(
            SSHConfig(m_server.host(), m_server.port(), m_server.login_user(), m_ecdsa));
        if (withHandler)
            manager.confirm_host_key = [&](auto&&...) {
                return ++asked, false;
            };
        const int before = connections_seen();
        const QString error = connect_error(manager);
        QVERIFY(!error.isEmpty());
        QCOMPARE(asked, withHandler ? 1 : 0);
        QCOMPARE(connections_seen(), before + 1);
        QVERIFY(!manager.is_connected());
        QVERIFY(!QFileInfo::exists(SSHManager::known_hosts_path()));
    }

    void refusalInKeyFileAttemptIsWrapped() {
        SSHManager manager(key_config(m_ecdsa));
        manager.confirm_host_key = [](auto&&...) {
            return false;
        };
        QVERIFY(connect_error(manager).startsWith("SSH-Verbindung fehlgeschlagen: "));
    }

    // Commands ---------------------------------------------------------------

    void executeBeforeConnect() {
        SSHManager manager(key_config(m_ecdsa));
        try {
            manager.execute("true");
            QFAIL("execute without a connection must raise");
        } catch (const ConnectionError& e) {
            QCOMPARE(e.message(), QStringLiteral("Keine aktive SSH-Verbindung"));
        }
    }

    void commandResults_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("exit 3") << "echo out; echo err >&2; exit 3"
                                << "out\n"
                                << "err\n"
                                << 3;
        QTest::newRow("invalid utf-8") << "printf 'a\\377b\\n'" << QString("a\uFFFDb\n") << "" << 0;
        QTest::newRow("umlauts and emoji") << "printf 'Grüße 🟢'"
                                           << "Grüße 🟢"
                                           << "" << 0;
        QTest::newRow("quotes and operators") << "echo \"$((2+3))\" | tr 5 6 && false"
                                              << "6\n"
                                              << "" << 1;
        QTest::newRow("nothing printed") << "true"
                                         << ""
                                         << "" << 0;
        QTest::newRow("stdin is empty") << "cat"
                                        << ""
                                        << "" << 0;
    }

    // Whatever the bytes and however they are split into packets, the text
    // is what a one-shot decode of all bytes gives, on either stream; the
    // bytes of a sequence cut off at the end are not lost.
    void outputDecodesLikeOneShot_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ends in half a euro sign") << QByteArray("a\xe2\x82");
        QTest::newRow("ends in one lead byte") << QByteArray("abc\xf0");
        QTest::newRow("ends in three of four") << QByteArray("\xf0\x9f\x9f");
        QTest::newRow("lone continuation") << QByteArray("\x80x\xbf");
        QTest::newRow("overlong and surrogate") << QByteArray("\xc0\xaf \xed\xa0\x80 ok");
        QTest::newRow("split emoji every 4001 bytes")
            << QByteArray("\xf0\x9f\x9f\xa2").repeated(30000) + "\xe2";
    }

    void outputDecodesLikeOneShot() {
        QFETCH(QByteArray, bytes);
        auto manager = connected();
        const QString file = m_server.dir() + QStringLiteral("/bytes.bin");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        const CommandResult result = manager->execute("cat '" + file + "'; cat '" + file + "' >&2");
        QVERIFY(result.success);
        const QString expected = QString::fromUtf8(bytes);
        QVERIFY(expected.endsWith(QChar::ReplacementCharacter) || !bytes.endsWith('\xe2'));
        QCOMPARE(result.stdout, expected);
        QCOMPARE(result.stderr, expected);
    }

    void commandResults() {
        QFETCH(QString, command);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, code);
        auto manager = connected();
        const CommandResult result = manager->execute(command);
        QCOMPARE(result.command, command);
        QCOMPARE(result.stdout, out);
        QCOMPARE(result.stderr, err);
        QCOMPARE(result.exit_code, code);
        QCOMPARE(result.success, code == 0);
    }

    void executeSudoPrefixesCommand() {
        auto manager = connected();
        const CommandResult result = manager->execute_sudo("echo wg show interfaces");
        QCOMPARE(result.command, QStringLiteral("sudo echo wg show interfaces"));
        QCOMPARE(result.stdout, QStringLiteral("wg show interfaces\n"));
        QVERIFY(result.success);
    }

    void commandInput_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("out");
        QTest::newRow("text") << "cat" << QByteArray("Grüße 🟢\nline 2")
                              << "Grüße 🟢\nline 2";
        QTest::newRow("every byte value") << "od -An -v -tx1 | tr -d ' \\n'" << all_bytes()
                                          << QString::fromLatin1(all_bytes().toHex());
        QTest::newRow("one megabyte") << "wc -c" << QByteArray(1'000'000, 'k') << "1000000\n";
        QTest::newRow("empty input") << "wc -c" << QByteArray() << "0\n";
        QTest::newRow("input not read") << "true" << QByteArray(8 << 20, 'x') << "";
        QTest::newRow("input closed early")
            << "exec <&-; sleep 0.3; echo done" << QByteArray(300'000, 'x') << "done\n";
    }

    void commandInput() {
        QFETCH(QString, command);
        QFETCH(QByteArray, input);
        QFETCH(QString, out);
        auto manager = connected();
        const CommandResult result = manager->execute_with_input(command, input);
        QCOMPARE(result.command, command); // the input is no part of it
        QCOMPARE(result.stdout, out);
        QVERIFY2(result.success, qPrintable(result.stderr));
        // The connection goes on as before.
        QCOMPARE(manager->execute("echo next").stdout, QStringLiteral("next\n"));
    }

    void executeSudoWithInput() {
        auto manager = connected();
        const CommandResult result = manager->execute_sudo_with_input("cat", "secret\n");
        QCOMPARE(result.command, QStringLiteral("sudo cat"));
        QCOMPARE(result.stdout, QStringLiteral("secret\n"));
        QVERIFY(result.success);
    }

    void largeInterleavedOutputIsComplete() {
        auto manager = connected();
        // 20 MB on stdout in 2000 chunks, with a line on stderr after each.
        const CommandResult result = manager->execute(
            "awk 'BEGIN { s = \"xxxxxxxxxx\"; for (k = 0; k < 3; k++) s = s s s s s s s s s s; "
            "for (i = 0; i < 2000; i++) { printf \"%s\", s; fflush(); print \"err \" i > \"/dev/stderr\" } }'");
        QVERIFY(result.success);
        QCOMPARE(result.stdout.size(), 20'000'000);
        QCOMPARE(result.stdout.count(QLatin1Char('x')), 20'000'000);
        const QStringList lines = result.stderr.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2000);
        QCOMPARE(lines.first(), QStringLiteral("err 0"));
        QCOMPARE(lines.last(), QStringLiteral("err 1999"));
    }

    // Finished commands return at once, however their output and the end of
    // the channel fall into packets: output on both streams, exit status and
    // close often arrive together.
    void shortCommandsNeverWaitForTheTimeout() {
        auto manager = connected();
        QElapsedTimer total;
        total.start();
        qint64 slowest = 0;
        for (int i = 0; i < 300; ++i) {
            const QString tag = QString::number(i);
            QString command;
            switch (i % 4) {
            case 0: command = "echo o" + tag + "; echo e" + tag + " >&2"; break;
            case 1: command = "echo e" + tag + " >&2; echo o" + tag; break;
            case 2: command = "printf o" + tag + "; printf e" + tag + " >&2; exit 3"; break;
            case 3: command = "echo e" + tag + " >&2; sleep 0.01; echo o" + tag; break;
            }
            QElapsedTimer timer;
            timer.start();
            const CommandResult r = manager->execute(command, 3);
            slowest = std::max(slowest, timer.elapsed());
            QVERIFY2(r.stdout.contains("o" + tag), qPrintable(command));
            QVERIFY2(r.stderr.contains("e" + tag), qPrintable(command));
            QCOMPARE(r.exit_code, i % 4 == 2 ? 3 : 0);
        }
        QVERIFY2(slowest < 1500, qPrintable(QStringLiteral("slowest %1 ms").arg(slowest)));
        qInfo("300 commands in %lld ms, slowest %lld ms", total.elapsed(), slowest);
    }

    // Many threads queueing on one connection: each command still returns as
    // soon as it ends, never after its (long) time-out.
    void fiftyThreadsOnOneConnection() {
        auto manager = connected();
        QElapsedTimer timer;
        timer.start();
        std::vector<std::future<bool>> threads;
        for (int t = 0; t < 50; ++t) {
            threads.push_back(std::async(std::launch::async, [manager, t] {
                for (int i = 0; i < 4; ++i) {
                    const QString tag = QStringLiteral("%1-%2").arg(t).arg(i);
                    const CommandResult r =
                        manager->execute("echo " + tag + " >&2; echo " + tag, 60);
                    if (r.stdout != tag + "\n" || r.stderr != tag + "\n")
                        return false;
                }
                return true;
            }));
        }
        for (auto& thread : threads)
            QVERIFY(thread.get());
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    }

    void silentCommandTimesOut() {
        auto manager = connected();
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(CommandTimeoutError, manager->execute("sleep 20", 1));
        QVERIFY2(timer.elapsed() >= 1000 && timer.elapsed() < 5000,
                 qPrintable(QString::number(timer.elapsed())));
        // Output that keeps coming is not a time-out, however long it runs.
        const CommandResult slow =
            manager->execute("for i in 1 2 3; do echo $i; sleep 0.6; done", 1);
        QCOMPARE(slow.stdout, QStringLiteral("1\n2\n3\n"));
        QVERIFY(manager->is_connected());
    }

    void disconnectInterruptsRunningCommand() {
        auto manager = connected();
        auto running = std::async(std::launch::async, [manager] {
            QElapsedTimer timer;
            timer.start();
            try {
                manager->execute("sleep 30");
                return std::make_pair(QStringLiteral("returned"), timer.elapsed());
            } catch (const ConnectionError& e) {
                return std::make_pair(e.message(), timer.elapsed());
            }
        });
        QThread::msleep(300);
        QElapsedTimer timer;
        timer.start();
        manager->disconnect();
        QVERIFY(running.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        const auto [message, elapsed] = running.get();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(message != "returned", "an interrupted command is an error");
        Q_UNUSED(elapsed);
        QVERIFY(!manager->is_connected());
        QVERIFY_THROWS_EXCEPTION(ConnectionError, manager->execute("true"));
        QCOMPARE(connect_error(*manager), QString()); // can be connected again
        QVERIFY(manager->execute("true").success);
    }

    void killedServerSideFailsFast() {
        auto manager = connected();
        // The shell's parent is the sshd process that serves this connection.
        const qint64 session_pid = manager->execute("echo $PPID").stdout.trimmed().toLongLong();
        QVERIFY(session_pid > 1);
        ::kill(static_cast<pid_t>(session_pid), SIGKILL);
        QThread::msleep(200);

        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(ConnectionError, manager->execute("echo hi"));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!manager->is_connected());
        try {
            manager->execute("echo hi");
            QFAIL("a dropped connection must raise");
        } catch (const ConnectionError& e) {
            QCOMPARE(e.message(), QStringLiteral("Keine aktive SSH-Verbindung"));
        }
        QVERIFY(!manager->test_connection() || manager->is_connected());
    }

    void threadsShareOneConnection() {
        auto manager = connected();
        auto worker = [manager](const QString& tag) {
            for (int i = 0; i < 40; ++i) {
                const QString expected = QStringLiteral("%1-%2").arg(tag).arg(i);
                const CommandResult r =
                    manager->execute("echo " + expected + "; echo " + expected + " >&2");
                if (r.stdout != expected + "\n" || r.stderr != expected + "\n")
                    return false;
                (void)manager->is_connected();
            }
            return true;
        };
        auto a = std::async(std::launch::async, worker, QStringLiteral("a"));
        auto b = std::async(std::launch::async, worker, QStringLiteral("b"));
        for (int i = 0; i < 40; ++i)
            (void)manager->is_connected();
        QVERIFY(a.get());
        QVERIFY(b.get());
    }

    void secondConnectLeavesOneClient() {
        auto manager = connected();
        const QString first = manager->execute("echo $PPID").stdout.trimmed();
        QCOMPARE(connect_error(*manager), QString());
        const QString second = manager->execute("echo $PPID").stdout.trimmed();
        QVERIFY(first != second);
        // What was learnt about the server belongs to one connection.
        manager->remember("tool", "a");
        QCOMPARE(manager->remembered("tool"), std::optional<QString>("a"));
        QCOMPARE(connect_error(*manager), QString());
        QCOMPARE(manager->remembered("tool"), std::nullopt);
        // The first session's server process is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists("/proc/" + first), 3000);
    }

    void testConnection() {
        trust_server();
        SSHManager manager(key_config(m_ecdsa));
        QVERIFY(manager.test_connection()); // connects on its own
        QVERIFY(manager.is_connected());

        SSHConfig closed_port(m_server.host(), 1, m_server.login_user(), m_ecdsa);
        closed_port.timeout = 3;
        SSHManager unreachable(closed_port);
        QVERIFY(!unreachable.test_connection());
        QVERIFY(!unreachable.is_connected());
    }

    void scopedUse() {
        trust_server();
        SSHManager manager(key_config(m_ecdsa));
        {
            ScopedConnection scope(manager);
            QVERIFY(scope->is_connected());
        }
        QVERIFY(!manager.is_connected());
        try {
            ScopedConnection scope(manager);
            throw std::logic_error("inside");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString(e.what()), QStringLiteral("inside"));
        }
        QVERIFY(!manager.is_connected());

        SSHManager failing(key_config(m_stranger));
        QVERIFY_THROWS_EXCEPTION(ConnectionError, ScopedConnection{failing});
    }

    // Pool -------------------------------------------------------------------

    void poolOrderAndReplacement() {
        trust_server();
        SSHConnectionPool pool;
        int asked = 0;
        pool.confirm_host_key = [&](auto&&...) {
            return ++asked, true;
        };
        auto a = pool.add_server("alpha", key_config(m_ecdsa));
        auto b = pool.add_server("beta", key_config(m_stranger)); // cannot log in
        auto c = pool.add_server("gamma", key_config(m_rsa_pem));
        QCOMPARE(pool.servers(), QStringList({"alpha", "beta", "gamma"}));
        QVERIFY(pool.get_connection("beta") == b);
        QVERIFY(pool.get_connection("delta") == nullptr);
        QVERIFY(a->confirm_host_key);

        const auto results = pool.connect_all();
        QCOMPARE(results.size(), size_t(3));
        QCOMPARE(results[0], std::make_pair(QStringLiteral("alpha"), true));
        QCOMPARE(results[1], std::make_pair(QStringLiteral("beta"), false));
        QCOMPARE(results[2], std::make_pair(QStringLiteral("gamma"), true));

        // Replacing keeps the place; the old connection leaves the pool.
        auto a2 = pool.add_server("alpha", key_config(m_ecdsa));
        QCOMPARE(pool.servers(), QStringList({"alpha", "beta", "gamma"}));
        QVERIFY(pool.get_connection("alpha") == a2);
        QVERIFY(a->is_connected());
        pool.disconnect_all();
        QVERIFY(a->is_connected()); // not reached any more
        QVERIFY(!c->is_connected());

        pool.remove_server("nobody");
        QCOMPARE(pool.servers().size(), 3);
        QVERIFY(c->connect());
        pool.remove_server("gamma");
        QVERIFY(!c->is_connected());
        QCOMPARE(pool.servers(), QStringList({"alpha", "beta"}));
        QCOMPARE(asked, 0);
    }
};

QTEST_GUILESS_MAIN(TestSshManager)
#include "test_ssh_manager.moc"
