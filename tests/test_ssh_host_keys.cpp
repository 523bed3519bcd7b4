// Host keys met by SSHManager: asked about once and written to known_hosts,
// honoured when hashed, refused when changed.
#include "support/ssh_manager_fixture.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// One call of confirm_host_key. The handler fills it by position, so the field order must follow
// the order of the callback's arguments.
struct Question {
    QString host;
    int port;
    QString key_type;
    QString fingerprint;
};

// Gives the permission bits, or -1 when stat fails, which equals no mode a test expects. The mask
// drops the file type: 0100600 becomes 0600.
int mode_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 07777;
}

} // namespace

// The tests work on the known_hosts file that SSHManager reads and writes: each prepares its
// content or leaves it absent, connects with a counting or fixed-answer handler, and then checks
// the result. QObject has to stay the first base class, as moc demands.
class TestSshHostKeys : public QObject, protected SshManagerFixture {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, but init and cleanup around every test and
    // every data row, so the servers are shared by all of them.
    void initTestCase() { start_servers(); }
    void init() { before_each(); }
    void cleanup() { after_each(); }

    void unknownHostIsAskedOnceAndRemembered() {
        // Declared before the manager, whose handler holds a reference to it, so that it outlives
        // the manager.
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
        // ssh-keygen -l prints the key length, the fingerprint and then the comment, so the second
        // word is the one to compare.
        QCOMPARE(asked[0].fingerprint, QString::fromLatin1(print.out.split(' ').value(1)));

        const QString known = SSHManager::known_hosts_path();
        // The connect had to create the file, so both modes are those for private data: owner
        // only.
        QCOMPARE(mode_of(known), 0600);
        QCOMPARE(mode_of(m_home.ssh_dir()), 0700);
        QCOMPARE(read_file_bytes(known), server_key_line().toLatin1() + '\n');
        // On a port other than 22 known_hosts names the host as [address]:port. ssh-keygen -F
        // exits with 0 only when it finds such an entry.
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

        // The handler is still installed and would add to the list, so a size of 1 after
        // reconnecting proves there was no second question.
        manager.disconnect();
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(asked.size(), 1);
    }

    void newEntryIsNotGluedToLastLine() {
        const QByteArray other =
            "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG2bqs0iWGjhhtZUcUaJ1KSKQdFgUM6wLqMXK6LQVq2q";
        write_file_bytes(SSHManager::known_hosts_path(), other); // no line end
        // Sets 0644, which differs from the 0600 of a newly created file, so replacing the file or
        // resetting its mode would be noticed.
        QFile::setPermissions(SSHManager::known_hosts_path(), QFile::ReadOwner | QFile::WriteOwner |
                                                                  QFile::ReadGroup |
                                                                  QFile::ReadOther);
        SSHManager manager(key_config(m_ecdsa));
        manager.confirm_host_key = [](auto&&...) {
            return true;
        };
        QCOMPARE(connect_error(manager), QString());
        // The missing line end must be added before the new entry; otherwise both keys would run
        // together into one unreadable line.
        QCOMPARE(read_file_bytes(SSHManager::known_hosts_path()),
                 other + '\n' + server_key_line().toLatin1() + '\n');
        QCOMPARE(mode_of(SSHManager::known_hosts_path()), 0644); // an existing file keeps its mode
    }

    void hashedEntryIsHonoured() {
        trust_server();
        const ProcessOutput hash =
            run_process("ssh-keygen", {"-H", "-f", SSHManager::known_hosts_path()});
        QCOMPARE(hash.exit_code, 0);
        // Hashed host names start with this mark, which proves that the plain name is gone before
        // the connect is tried.
        QVERIFY(read_file_bytes(SSHManager::known_hosts_path()).startsWith("|1|"));
        int asked = 0;
        SSHManager manager(key_config(m_ecdsa));
        manager.confirm_host_key = [&](auto&&...) {
            // The comma counts the call and then answers no, so an unexpected question would fail
            // the connect as well as the count.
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
            // Answers yes, so a question would let the connect succeed; the count and the
            // unchanged file are what reveal it.
            return ++asked, true;
        };
        QCOMPARE(connect_error(manager), QString());
        QCOMPARE(asked, 0);
        QCOMPARE(read_file_bytes(SSHManager::known_hosts_path()), known);
    }

    void changedKeyIsRefusedWithoutQuestion() {
        const QString fake = make_key(m_keys, "impostor_host", "ed25519");
        // A .pub file holds type, key and comment. The first two behind the server's own host and
        // port make an entry for the right host and key type but with a different key, hence
        // changed rather than unknown.
        const QList<QByteArray> parts = read_file_bytes(fake + ".pub").split(' ');
        const QByteArray line = QStringLiteral("[127.0.0.1]:%1 ").arg(m_server.port()).toLatin1() +
                                parts[0] + ' ' + parts[1] + '\n';
        write_file_bytes(SSHManager::known_hosts_path(), line);
        int asked = 0;
        load_agent({m_ed_agent});
        // With an agent loaded and a key file given there are two ways to log in, so the
        // connection count below can tell whether the second was still tried.
        SSHManager manager(
            SSHConfig(m_server.host(), m_server.port(), m_server.login_user(), m_ecdsa));
        manager.confirm_host_key = [&](auto&&...) {
            // The handler would accept, so the refusal can only come from the manager itself.
            return ++asked, true;
        };
        // Only the difference is compared, so connections made before this point do not matter.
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
        // Without a handler nobody can confirm the key, and that must count as a no.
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
        // Shows that the first row really failed through the handler's answer, and that it was
        // asked only once although a second login method was available.
        QCOMPARE(asked, withHandler ? 1 : 0);
        QCOMPARE(connections_seen(), before + 1);
        QVERIFY(!manager.is_connected());
        // A refused key must leave no trace. This relies on the test starting without a
        // known_hosts file.
        QVERIFY(!QFileInfo::exists(SSHManager::known_hosts_path()));
    }

    void refusalInKeyFileAttemptIsWrapped() {
        SSHManager manager(key_config(m_ecdsa));
        manager.confirm_host_key = [](auto&&...) {
            return false;
        };
        // Only the start is compared, which leaves the wording of the reason after it free to
        // change.
        QVERIFY(connect_error(manager).startsWith("SSH-Verbindung fehlgeschlagen: "));
    }
};

QTEST_GUILESS_MAIN(TestSshHostKeys)
#include "test_ssh_host_keys.moc"
