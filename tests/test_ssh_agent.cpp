/*
 * Runs the process-wide SSHAgentManager against a real ssh-agent through its whole life: absent,
 * running without keys, holding keys, and stopped. The tests share that one manager and one agent,
 * so they depend on running in the order they are declared, which is what QtTest does. A change in
 * the agent is followed by refresh(), since the manager answers from its last check. Fingerprints
 * are compared with those that ssh-keygen computes from the public key files.
 */
#include "core/ssh/ssh_agent.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include <QtTest>

namespace {

// ssh-keygen -l prints the bit count, the fingerprint and the comment parted by blanks, so field 1
// is the fingerprint. value(1) gives an empty text when there is no such field, so a failed run
// ends in a mismatch, not a crash.
QString ssh_keygen_fingerprint(const QString& pub) {
    const ProcessOutput out = run_process(QStringLiteral("ssh-keygen"),
                                          {QStringLiteral("-l"), QStringLiteral("-E"),
                                           QStringLiteral("sha256"), QStringLiteral("-f"), pub});
    return QString::fromLatin1(out.out).split(QLatin1Char(' ')).value(1);
}

} // namespace

class TestSshAgent : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    SshTestAgent m_agent;

private slots:
    // The process-wide instance is created exactly once, so the order of the
    // first three tests matters: no agent, then an empty agent, then keys.
    void firstCheckWithoutAgent() {
        QVERIFY(!qEnvironmentVariableIsSet("SSH_AUTH_SOCK"));
        SSHAgentManager& manager = SSHAgentManager::instance();
        QVERIFY(!manager.is_available());
        QVERIFY(manager.keys().isEmpty());
        QVERIFY(manager.get_key_info().isEmpty());
    }

    void emptyAgentCountsAsUnavailable() {
        QString error;
        QVERIFY2(m_agent.start(&error), qPrintable(error));
        SSHAgentManager::instance().refresh();
        QVERIFY(!SSHAgentManager::instance().is_available());
        QVERIFY(SSHAgentManager::instance().keys().isEmpty());
    }

    void oneInstanceSeesNewKeysOnlyAfterRefresh() {
        SSHAgentManager* first = &SSHAgentManager::instance();
        const QString key =
            make_key(m_home.path(), QStringLiteral("late"), QStringLiteral("ed25519"));
        QVERIFY(m_agent.add(key));
        QCOMPARE(&SSHAgentManager::instance(), first);
        QVERIFY(!first->is_available()); // no new check without refresh
        first->refresh();
        QVERIFY(first->is_available());
        QCOMPARE(first->keys().size(), 1);
    }

    void keyInfoMatchesSshKeygen() {
        // Drops the key left by the test before, which would otherwise come first and make four
        // entries.
        QVERIFY(m_agent.remove_all());
        const QString ed =
            make_key(m_home.path(), QStringLiteral("k_ed"), QStringLiteral("ed25519"), 0, {}, false,
                     QStringLiteral("ed@test"));
        const QString rsa = make_key(m_home.path(), QStringLiteral("k_rsa"), QStringLiteral("rsa"),
                                     3072, {}, false, QStringLiteral("rsa@test"));
        const QString ec = make_key(m_home.path(), QStringLiteral("k_ec"), QStringLiteral("ecdsa"),
                                    384, {}, false, QStringLiteral("ec@test"));
        QVERIFY(m_agent.add(ed));
        QVERIFY(m_agent.add(rsa));
        QVERIFY(m_agent.add(ec));
        SSHAgentManager::instance().refresh();

        const QList<KeyInfo> info = SSHAgentManager::instance().get_key_info();
        QCOMPARE(info.size(), 3);
        // In the order the keys were added, since the loop compares by index.
        const struct {
            QString name, type, pub;
            int bits;
        } expected[] = {
            {"ed@test", "ssh-ed25519", ed + ".pub", 256},
            {"rsa@test", "ssh-rsa", rsa + ".pub", 3072},
            {"ec@test", "ecdsa-sha2-nistp384", ec + ".pub", 384},
        };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(info[i].name, expected[i].name);
            QCOMPARE(info[i].type, expected[i].type);
            QCOMPARE(info[i].bits, std::optional<int>(expected[i].bits));
            QCOMPARE(info[i].fingerprint, ssh_keygen_fingerprint(expected[i].pub));
            // SHA-256 gives 32 bytes, which are 44 base64 characters with one = at the end;
            // without it 43 remain, and with the 7 of the SHA256: prefix that makes 50.
            QCOMPARE(info[i].fingerprint.size(), 50);
            QVERIFY(info[i].fingerprint.startsWith(QLatin1String("SHA256:")));
            QVERIFY(!info[i].fingerprint.contains(QLatin1Char('=')));
        }
    }

    void agentGoneMeansUnavailable() {
        m_agent.stop();
        // Without this the keys of the last check would still be reported.
        SSHAgentManager::instance().refresh();
        QVERIFY(!SSHAgentManager::instance().is_available());
        QVERIFY(SSHAgentManager::instance().get_key_info().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSshAgent)
#include "test_ssh_agent.moc"
