// Terminal sessions against the real engine, over the test sshd, as the sudo
// user: the login shell, typed into before its channel is open, and a shell
// inside a container; their ends, and one that cannot start.
#include "controllers/terminal/terminal_session.h"
#include "support/docker_host.h"

#include <QSignalSpy>
#include <QtTest>

class TestTerminalSession : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    DockerTestHost m_host;
    QString m_skip;
    std::shared_ptr<SSHManager> m_user;

    static QByteArray printed(const QSignalSpy& spy) {
        QByteArray all;
        for (const QList<QVariant>& call : spy)
            all += call[0].toByteArray();
        return all;
    }

private slots:
    void initTestCase() {
        if (!m_host.start(&m_skip))
            return;
        m_user = m_host.connect(QString::fromLatin1(SUDO_TEST_USER));
        m_host.docker_ok({"run", "-d", "--name", "box", "--hostname", "inside-the-box",
                          QString::fromLatin1(DockerTestHost::IMAGE), "sleep", "3600"});
    }
    void init() {
        if (!m_skip.isEmpty())
            KELVANE_SKIP_OR_FAIL_IN_CI(m_skip);
    }
    void cleanup() { m_host.print_logs_if_failed(); }

    void loginShell() {
        TerminalSession session;
        QSignalSpy output(&session, &TerminalSession::output);
        QSignalSpy ended(&session, &TerminalSession::ended);
        session.start(m_user, terminal_command::login_shell(), 80, 24);
        // Typed before the channel is open: it comes all the same.
        session.write("echo \"$((6 * 7))\"'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(printed(output).contains("42<"), 15000);
        QCOMPARE(session.state(), TerminalSession::State::Running);
        session.write("exit 5\n");
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
        QCOMPARE(ended[0][0].value<std::optional<int>>(), std::optional<int>(5));
        QCOMPARE(ended[0][1].toString(), QString());
    }

    // The shell runs inside the container (its host name), as sh where the
    // image has no bash, through sudo for the sudo user.
    void containerShell() {
        TerminalSession session;
        QSignalSpy output(&session, &TerminalSession::output);
        QSignalSpy ended(&session, &TerminalSession::ended);
        session.start(m_user, terminal_command::container_shell(QStringLiteral("box")), 100, 30);
        session.write("echo \"host=$(hostname) size=$(stty size)\"'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(printed(output).contains("host=inside-the-box size=30 100<"),
                                 20000);
        session.resize(120, 40);
        session.write("echo \"size=$(stty size)\"'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(printed(output).contains("size=40 120<"), 20000);
        session.write("exit\n");
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
        QCOMPARE(ended[0][0].value<std::optional<int>>(), std::optional<int>(0));
    }

    // What runs in a container's shell ends with the terminal, though
    // docker leaves what it execs running when its client goes.
    void containerShellEndsWithTheTab() {
        TerminalSession session;
        QSignalSpy output(&session, &TerminalSession::output);
        session.start(m_user, terminal_command::container_shell(QStringLiteral("box")), 80, 24);
        session.write("echo in'<'; exec sleep 4343\n");
        QTRY_VERIFY_WITH_TIMEOUT(printed(output).contains("in<"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_host.docker({"top", "box"}).out.contains("sleep 4343"), 10000);
        session.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!m_host.docker({"top", "box"}).out.contains("sleep 4343"), 15000);
    }

    void missingContainerSaysSo() {
        TerminalSession session;
        QSignalSpy output(&session, &TerminalSession::output);
        QSignalSpy ended(&session, &TerminalSession::ended);
        session.start(m_user, terminal_command::container_shell(QStringLiteral("no-such-box")), 80,
                      24);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QVERIFY(ended[0][0].value<std::optional<int>>().value_or(0) != 0);
        QVERIFY2(printed(output).contains("no-such-box"), printed(output).constData());
    }

    // Stopped, it says nothing more, and the shell on the server goes.
    void stoppedIsQuiet() {
        TerminalSession session;
        QSignalSpy output(&session, &TerminalSession::output);
        QSignalSpy ended(&session, &TerminalSession::ended);
        session.start(m_user, terminal_command::login_shell(), 80, 24);
        session.write("exec sleep 4242\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            !processes_below(m_host.server().pid(), QStringLiteral("sleep 4242")).isEmpty(), 15000);
        session.stop();
        QTRY_VERIFY_WITH_TIMEOUT(
            processes_below(m_host.server().pid(), QStringLiteral("sleep 4242")).isEmpty(), 15000);
        QTest::qWait(200);
        QCOMPARE(ended.size(), 0);
    }

    void noConnectionSaysSo() {
        TerminalSession session;
        QSignalSpy ended(&session, &TerminalSession::ended);
        auto gone = m_host.connect(QString::fromLatin1(SUDO_TEST_USER));
        gone->disconnect();
        session.start(gone, terminal_command::login_shell(), 80, 24);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
        QVERIFY(!ended[0][1].toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTerminalSession)
#include "test_terminal_session.moc"
