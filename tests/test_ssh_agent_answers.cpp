// How the agent client takes odd answers (from a fake agent in this
// process) and what it tells the user on each platform. test_ssh_agent
// talks to a real ssh-agent.
#include "core/ssh/ssh_agent.h"
#include "support/test_env.h"

#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// SSH wire format for a string: a 4-byte big-endian length, then the bytes. "x" becomes 00 00 00
// 01 78, and an empty string is just four zero bytes.
QByteArray ssh_string(const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
    return out + data;
}

QByteArray u32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(value, out.data());
    return out;
}

// A one-shot agent on a Unix socket that answers every request with a fixed
// message, to see how odd answers are handled.
class FakeAgent {
public:
    // The socket is bound and listening before the constructor returns, so a client may connect at
    // once, even if the thread has not yet reached accept: the kernel queues it.
    FakeAgent(const QString& path, QByteArray answer) : m_path(path), m_answer(std::move(answer)) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), p.size());
        ::unlink(p.constData());
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(m_fd, 4) != 0)
            qFatal("fake agent cannot listen");
        // The thread reads m_fd and m_answer through this, so the object must stay in place until
        // the destructor has joined it. It serves one client only; a second would connect but get
        // no answer.
        m_thread = std::thread([this] {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            char request[64];
            (void)::read(client, request, sizeof(request));
            (void)::write(client, m_answer.constData(), m_answer.size());
            ::close(client);
        });
    }
    ~FakeAgent() {
        ::shutdown(m_fd, SHUT_RDWR);
        // A thread still waiting in accept for a client that never came would make join block for
        // ever; the shutdown above wakes it on Linux. The descriptor is closed only after the
        // join, so that accept cannot run on a number already given to something else.
        m_thread.join();
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }

private:
    QString m_path;
    QByteArray m_answer;
    int m_fd = -1;
    std::thread m_thread;
};

// Builds a whole answer: outer length, type byte 12, key count, then blob and comment of each key
// as strings. With no keys the body has 5 bytes, so the message is 00 00 00 05 0c 00 00 00 00.
QByteArray identities_answer(const QList<QPair<QByteArray, QByteArray>>& keys) {
    QByteArray body(1, char(12));
    body += u32(keys.size());
    for (const auto& [blob, comment] : keys)
        body += ssh_string(blob) + ssh_string(comment);
    return u32(body.size()) + body;
}

} // namespace

class TestSshAgentAnswers : public QObject {
    Q_OBJECT

private:
    TestHome m_home;

private slots:
    // The process-wide instance checks the agent once when it is made; made
    // here, without any agent, so that a row's refresh() is the one request
    // its one-shot agent answers.
    void initTestCase() { (void)SSHAgentManager::instance(); }

    void oddAgentAnswers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("keys");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bits"); // -1: absent

        const QByteArray ed_blob = ssh_string("ssh-ed25519") + ssh_string(QByteArray(32, 'k'));
        const QByteArray odd_blob = ssh_string("ssh-unknown@example") + ssh_string("x");
        QTest::newRow("empty comment")
            << identities_answer({{ed_blob, ""}}) << 1 << "Unbekannt" << 256;
        QTest::newRow("unknown key kind") << identities_answer({{odd_blob, "c"}}) << 1 << "c" << -1;
        QTest::newRow("failure message") << (u32(1) + QByteArray(1, char(5))) << 0 << "" << 0;
        // Cuts into the last comment, whose length field and one letter take 5 bytes, while the
        // outer length still promises the full body. The connection then closes early, and the
        // client must report no keys at all.
        QTest::newRow("truncated list")
            << identities_answer({{ed_blob, "a"}}).chopped(3) << 0 << "" << 0;
        // Here the outer length is right but the count says 2 with one key present. The readable
        // first key must not be kept either: a broken list counts as empty.
        QTest::newRow("count larger than list") << [&] {
            QByteArray body(1, char(12));
            body += u32(2) + ssh_string(ed_blob) + ssh_string("a");
            return u32(body.size()) + body;
        }() << 0 << "" << 0;
        QTest::newRow("wrong message type") << (u32(1) + QByteArray(1, char(6))) << 0 << "" << 0;
        // Promises 2147483647 bytes and sends none of them; the client must still come back, with
        // no keys.
        QTest::newRow("absurd length") << u32(0x7fffffff) << 0 << "" << 0;
    }

    void oddAgentAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(int, keys);
        QFETCH(QString, name);
        QFETCH(int, bits);
        const QString path = m_home.path() + QStringLiteral("/fake-agent.sock");
        FakeAgent agent(path, answer);
        // The variable is needed only while refresh() asks; the checks below read what that
        // request left behind.
        qputenv("SSH_AUTH_SOCK", QFile::encodeName(path));
        SSHAgentManager::instance().refresh();
        qunsetenv("SSH_AUTH_SOCK");

        const QList<KeyInfo> info = SSHAgentManager::instance().get_key_info();
        QCOMPARE(info.size(), keys);
        QCOMPARE(SSHAgentManager::instance().is_available(), keys > 0);
        if (keys > 0) {
            QCOMPARE(info[0].name, name);
            QCOMPARE(info[0].bits, bits < 0 ? std::nullopt : std::optional<int>(bits));
            // Holds for the unknown kind too, so the fingerprint does not depend on knowing the
            // key type.
            QCOMPARE(info[0].fingerprint.size(), 50);
        }
    }

    void platformInfo_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("agentType");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("macOS") << "Darwin"
                               << "macOS ssh-agent (Keychain)"
                               << QStringList{"Keys zum Keychain hinzufügen:",
                                              "  ssh-add --apple-use-keychain ~/.ssh/id_ed25519",
                                              "In ~/.ssh/config hinzufügen:",
                                              "  Host *",
                                              "    AddKeysToAgent yes",
                                              "    UseKeychain yes"};
        QTest::newRow("Linux") << "Linux"
                               << "ssh-agent"
                               << QStringList{"Agent starten:", "  eval $(ssh-agent -s)",
                                              "Key hinzufügen:", "  ssh-add ~/.ssh/id_ed25519"};
        QTest::newRow("Windows")
            << "Windows"
            << "Windows OpenSSH Agent"
            << QStringList{"OpenSSH Agent Service aktivieren:",
                           "  Get-Service ssh-agent | Set-Service -StartupType Automatic",
                           "  Start-Service ssh-agent",
                           "Key hinzufügen:", "  ssh-add $env:USERPROFILE\\.ssh\\id_ed25519"};
        QTest::newRow("other") << "FreeBSD"
                               << "unknown" << QStringList{};
    }

    void platformInfo() {
        QFETCH(QString, platform);
        QFETCH(QString, agentType);
        QFETCH(QStringList, lines);
        // Platform and socket are passed in, so the texts for other systems can be checked on one
        // machine.
        const PlatformInfo info = SSHAgentManager::_platform_info_for(platform, "/tmp/sock");
        QCOMPARE(info.platform, platform);
        QCOMPARE(info.agent_socket, QStringLiteral("/tmp/sock"));
        QCOMPARE(info.agent_type, agentType);
        QCOMPARE(info.instructions, lines.join(QLatin1Char('\n')));
    }

    void platformInfoOfThisMachine() {
        qunsetenv("SSH_AUTH_SOCK");
        PlatformInfo info = SSHAgentManager::get_platform_info();
        QCOMPARE(info.platform, QStringLiteral("Linux"));
        // An unset variable gives an empty socket, yet the agent type is still named: it follows
        // from the platform, not from a running agent.
        QCOMPARE(info.agent_socket, QString());
        QCOMPARE(info.agent_type, QStringLiteral("ssh-agent"));
        qputenv("SSH_AUTH_SOCK", "/run/user/1000/agent");
        info = SSHAgentManager::get_platform_info();
        QCOMPARE(info.agent_socket, QStringLiteral("/run/user/1000/agent"));
        qunsetenv("SSH_AUTH_SOCK");
    }
};

QTEST_GUILESS_MAIN(TestSshAgentAnswers)
#include "test_ssh_agent_answers.moc"
