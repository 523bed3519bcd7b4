// A terminal on a channel of an existing connection, against the test sshd:
// the shell sees the size given and the new one after a resize, input
// arrives whole however large, `exit` ends the stream with its code, and a
// connection that dies ends it with the reason.
#include "controllers/terminal/terminal_session.h"
#include "core/ssh/command_stream.h"
#include "support/ssh_manager_fixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <future>
#include <mutex>

#include <csignal>

namespace {

// What a terminal stream hands over, taken on the test's thread.
struct Collected {
    std::mutex lock;
    QByteArray output;
    std::optional<StreamEnd> end;

    CommandStream::DataHandler data() {
        return [this](const QByteArray& bytes, bool) {
            std::lock_guard guard(lock);
            output += bytes;
        };
    }
    CommandStream::EndHandler ended() {
        return [this](const StreamEnd& how) {
            std::lock_guard guard(lock);
            end = how;
        };
    }
    bool has(const QByteArray& part) {
        std::lock_guard guard(lock);
        return output.contains(part);
    }
    bool done() {
        std::lock_guard guard(lock);
        return end.has_value();
    }
};

} // namespace

class TestSshTerminal : public QObject, protected SshManagerFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        // As Debian's sshd has it.
        m_server.add_config(QStringLiteral("AcceptEnv LANG LC_* COLORTERM"));
        start_servers();
    }
    void init() { before_each(); }
    void cleanup() { after_each(); }

    void sizeAndResize() {
        auto manager = connected();
        Collected got;
        auto stream = CommandStream::start_terminal(
            manager, QString(), {"xterm-256color", 100, 30, {}}, got.data(), got.ended());
        // Marks made by the shell, so that the echo of the command line does
        // not count.
        stream->write("echo \"size=$(stty size) term=$TERM\"'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.has("size=30 100 term=xterm-256color<"), 10000);
        stream->resize(132, 43);
        stream->write("echo \"size=$(stty size)\"'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.has("size=43 132<"), 10000);
        stream->write("exit 7\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.done(), 10000);
        QCOMPARE(got.end->exit_code, std::optional<int>(7));
        QVERIFY(got.end->error.isEmpty());
        QVERIFY(!stream->is_open());
    }

    // The language goes to the shell as OpenSSH's client sends it; a
    // variable the server does not accept is left out, and the shell starts
    // all the same.
    void environment() {
        auto manager = connected();
        Collected got;
        StreamTerminal terminal;
        QProcessEnvironment local;
        local.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        local.insert(QStringLiteral("LC_TIME"), QStringLiteral("de_DE.UTF-8"));
        local.insert(QStringLiteral("HOME"), QStringLiteral("/nowhere"));
        terminal.environment = terminal_command::terminal_environment(local);
        terminal.environment.append(std::pair<QByteArray, QByteArray>("NOT_ACCEPTED", "1"));
        auto stream =
            CommandStream::start_terminal(manager, QString(), terminal, got.data(), got.ended());
        QVERIFY(std::none_of(terminal.environment.begin(), terminal.environment.end(),
                             [](const auto& set) { return set.first == "HOME"; }));
        stream->write("echo \"[$LANG|$LC_TIME|$COLORTERM|$NOT_ACCEPTED]\"'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.has("[C.UTF-8|de_DE.UTF-8|truecolor|]<"), 10000);
        stream->write("exit\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.done(), 10000);
    }

    // A megabyte pasted at once arrives byte for byte, beside commands that
    // hold the connection meanwhile.
    void largeInputArrivesWhole() {
        auto manager = connected();
        Collected got;
        auto stream =
            CommandStream::start_terminal(manager, QString(), {}, got.data(), got.ended());
        const QString file = m_server.dir() + QStringLiteral("/pasted");
        // Raw: no line editing (a line has at most 4 KiB there), no echo.
        stream->write("stty raw -echo; head -c 1048576 > " + file.toUtf8() +
                      "; stty sane; echo got'<'\n");
        QByteArray paste;
        paste.reserve(1 << 20);
        QRandomGenerator random(7);
        // Printable, with line ends, as a pasted text is.
        while (paste.size() < (1 << 20))
            paste.append(random.bounded(100) == 0 ? '\n' : char('!' + random.bounded(90)));
        QTest::qWait(200);
        stream->write(paste);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(manager->execute("echo x").stdout, QStringLiteral("x\n"));
        QTRY_VERIFY_WITH_TIMEOUT(got.has("got<"), 30000);
        QCOMPARE(stream->pending_input(), qsizetype(0));
        const QString sum =
            manager->execute("sha256sum " + file).stdout.section(QLatin1Char(' '), 0, 0);
        QCOMPARE(sum, QString::fromLatin1(
                          QCryptographicHash::hash(paste, QCryptographicHash::Sha256).toHex()));
        stream->close();
    }

    // Typing does not wait for a command that holds the connection.
    void inputBesideALongCommand() {
        auto manager = connected();
        Collected got;
        auto stream =
            CommandStream::start_terminal(manager, QString(), {}, got.data(), got.ended());
        stream->write("echo ready'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.has("ready<"), 10000);
        auto slow =
            std::async(std::launch::async, [manager] { return manager->execute("sleep 4"); });
        QTest::qWait(300); // the command holds the connection now
        QElapsedTimer clock;
        clock.start();
        stream->write("echo typed'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.has("typed<"), 10000);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(slow.get().exit_code, 0);
        stream->close();
    }

    // A command in place of the shell, with a terminal: it sees one.
    void commandWithATerminal() {
        auto manager = connected();
        Collected got;
        auto stream = CommandStream::start_terminal(
            manager, QStringLiteral("if [ -t 0 ] && [ -t 1 ]; then echo tty'<'; fi; exit 3"), {},
            got.data(), got.ended());
        QTRY_VERIFY_WITH_TIMEOUT(got.done(), 10000);
        QVERIFY(got.has("tty<"));
        QCOMPARE(got.end->exit_code, std::optional<int>(3));
    }

    // The server killed: the stream ends with the reason, and writing to it
    // afterwards does nothing.
    void deadServerEndsIt() {
        auto manager = connected();
        Collected got;
        auto stream =
            CommandStream::start_terminal(manager, QString(), {}, got.data(), got.ended());
        stream->write("echo up'<'\n");
        QTRY_VERIFY_WITH_TIMEOUT(got.has("up<"), 10000);
        // The session's own sshd process, not the listening one.
        const QByteArray pid = manager->execute("echo $PPID").stdout.trimmed().toLatin1();
        QVERIFY(!pid.isEmpty());
        QVERIFY(::kill(pid.toInt(), SIGKILL) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(got.done(), 20000);
        QVERIFY(!got.end->error.isEmpty());
        stream->write("echo more\n");
        QVERIFY(!stream->is_open());
    }
};

QTEST_GUILESS_MAIN(TestSshTerminal)
#include "test_ssh_terminal.moc"
