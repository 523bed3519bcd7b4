// Commands over one SSHManager connection: output and input, sudo, many
// threads at once, timeouts, a connection that dies, and the pool.
#include "core/ssh/command_stream.h"
#include "support/ssh_manager_fixture.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Gives 256 bytes, the values 0 to 255 once each in order, so the data holds a NUL, a newline and
// bytes that are not valid UTF-8. The counter is an int because an 8-bit one could not reach 256
// and the loop would not end.
QByteArray all_bytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

} // namespace

// QObject has to stay the first base, since moc expects that. Qt Test runs the private slots in
// the order they are declared and feeds a slot from the one of the same name ending in `_data`, so
// both names must be changed together.
class TestSshCommands : public QObject, protected SshManagerFixture {
    Q_OBJECT

private slots:
    // Runs once before the first test, while init() and cleanup() run around each row of a
    // data-driven test as well.
    void initTestCase() { start_servers(); }
    void init() { before_each(); }
    void cleanup() { after_each(); }

    // The manager is built but never connected, so execute() has to refuse at once. The message is
    // compared word for word; killedServerSideFailsFast() expects the same one after a drop.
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
        // The shell's printf turns the octal escape \377 into the byte 0xFF, which cannot occur in
        // UTF-8. It must become one U+FFFD and leave the letters on both sides alone.
        QTest::newRow("invalid utf-8") << "printf 'a\\377b\\n'" << QString("a\uFFFDb\n") << "" << 0;
        QTest::newRow("umlauts and emoji") << "printf 'Grüße 🟢'"
                                           << "Grüße 🟢"
                                           << "" << 0;
        // The pipe binds tighter than `&&`: the sum 5 goes through tr and is printed as 6, then
        // `false` sets the exit code to 1. Output of a failing command must therefore be kept.
        QTest::newRow("quotes and operators") << "echo \"$((2+3))\" | tr 5 6 && false"
                                              << "6\n"
                                              << "" << 1;
        QTest::newRow("nothing printed") << "true"
                                         << ""
                                         << "" << 0;
        // cat ends only when its input does, so this row would run into the time-out if execute()
        // left the command's stdin open.
        QTest::newRow("stdin is empty") << "cat"
                                        << ""
                                        << "" << 0;
    }

    // Whatever the bytes and however they are split into packets, the text
    // is what a one-shot decode of all bytes gives, on either stream; the
    // bytes of a sequence cut off at the end are not lost.
    void outputDecodesLikeOneShot_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The euro sign is e2 82 ac in UTF-8, so the last of its three bytes is missing here. The
        // decoder has to report what it still holds when the stream ends.
        QTest::newRow("ends in half a euro sign") << QByteArray("a\xe2\x82");
        QTest::newRow("ends in one lead byte") << QByteArray("abc\xf0");
        QTest::newRow("ends in three of four") << QByteArray("\xf0\x9f\x9f");
        QTest::newRow("lone continuation") << QByteArray("\x80x\xbf");
        // c0 af is a two-byte form of a slash that UTF-8 forbids, and ed a0 80 would encode the
        // surrogate U+D800. The plain " ok" after them shows that decoding recovers.
        QTest::newRow("overlong and surrogate") << QByteArray("\xc0\xaf \xed\xa0\x80 ok");
        // 30000 emoji of four bytes and one lead byte make 120001 bytes, too many for one read or
        // packet of usual size. Wherever a boundary is not a multiple of four, it cuts through a
        // character.
        QTest::newRow("split emoji every 4001 bytes")
            << QByteArray("\xf0\x9f\x9f\xa2").repeated(30000) + "\xe2";
    }

    void outputDecodesLikeOneShot() {
        QFETCH(QByteArray, bytes);
        auto manager = connected();
        // The bytes go through a file so that no shell quoting touches them. The test writes it
        // locally and the command reads it by the same path, so server and test must share a file
        // system.
        const QString file = m_server.dir() + QStringLiteral("/bytes.bin");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        // Both streams carry the same bytes, and most rows end inside a character. Decoder state
        // shared between the streams would let the unfinished end of one spill into the other.
        const CommandResult result = manager->execute("cat '" + file + "'; cat '" + file + "' >&2");
        QVERIFY(result.success);
        const QString expected = QString::fromUtf8(bytes);
        // Checks the expectation itself: a lone e2 at the end must decode to a replacement
        // character. It only bites in the row that ends in that byte; for the others the second
        // half is already true.
        QVERIFY(expected.endsWith(QChar::ReplacementCharacter) || !bytes.endsWith('\xe2'));
        QCOMPARE(result.stdout, expected);
        QCOMPARE(result.stderr, expected);
    }

    // A non-zero exit code is a normal result and raises nothing; `success` is true for code 0
    // alone.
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

    // Running echo in place of the real tool shows the prefix in `result.command` without needing
    // wg on the server.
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
        // od writes two hex digits per byte and tr removes the spaces and line ends, leaving 512
        // digits that start with 000102 and end with ff. Input that stopped at the NUL or had its
        // line ends changed would show here.
        QTest::newRow("every byte value") << "od -An -v -tx1 | tr -d ' \\n'" << all_bytes()
                                          << QString::fromLatin1(all_bytes().toHex());
        QTest::newRow("one megabyte") << "wc -c" << QByteArray(1'000'000, 'k') << "1000000\n";
        // wc prints its count only after the end of input, so that end must be sent even when
        // there are no bytes before it.
        QTest::newRow("empty input") << "wc -c" << QByteArray() << "0\n";
        // 8 << 20 is 8388608 bytes for a command that exits without reading any. The sender must
        // give up once the command has ended, not wait for room that never comes, and the unread
        // rest must not count as a failure.
        QTest::newRow("input not read") << "true" << QByteArray(8 << 20, 'x') << "";
        // Here the command closes its stdin but lives on for 0.3 seconds. Failing to deliver the
        // input must not end the call early, or "done" would be lost.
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

    // The input passes through sudo to cat, which prints it; `result.command` gets the sudo prefix
    // but none of the input.
    void executeSudoWithInput() {
        auto manager = connected();
        const CommandResult result = manager->execute_sudo_with_input("cat", "secret\n");
        QCOMPARE(result.command, QStringLiteral("sudo cat"));
        QCOMPARE(result.stdout, QStringLiteral("secret\n"));
        QVERIFY(result.success);
    }

    // awk starts with 10 characters and makes them ten times longer in three rounds, giving 10000;
    // 2000 chunks of that are 20000000. The fflush() after each chunk keeps awk from holding
    // stdout back, so the two streams really alternate. A reader that drained only one of them
    // could stall the command.
    void largeInterleavedOutputIsComplete() {
        auto manager = connected();
        // 20 MB on stdout in 2000 chunks, with a line on stderr after each.
        const CommandResult result = manager->execute(
            "awk 'BEGIN { s = \"xxxxxxxxxx\"; for (k = 0; k < 3; k++) s = s s s s s s s s s s; "
            "for (i = 0; i < 2000; i++) { printf \"%s\", s; fflush(); print \"err \" i > \"/dev/stderr\" } }'");
        QVERIFY(result.success);
        QCOMPARE(result.stdout.size(), 20'000'000);
        // The size alone would not notice a wrong character in place of another, so the x
        // characters are counted as well.
        QCOMPARE(result.stdout.count(QLatin1Char('x')), 20'000'000);
        const QStringList lines = result.stderr.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2000);
        QCOMPARE(lines.first(), QStringLiteral("err 0"));
        QCOMPARE(lines.last(), QStringLiteral("err 1999"));
    }

    // A command that prints more than it may (a server that keeps sending)
    // fails as soon as it passed the limit, without being held whole, and
    // without waiting for its end; the connection goes on serving.
    void outputLimit() {
        auto manager = connected();
        // Output below the limit comes back whole: 1000 of 4096 bytes are used, and NUL bytes
        // count like others.
        QCOMPARE(manager->execute_limited("head -c 1000 /dev/zero", 4096).stdout.size(), 1000);
        QElapsedTimer timer;
        timer.start();
        try {
            // `yes` never ends by itself. The limit is 65536 bytes, which the message below gives
            // as 64 KiB, and the time-out of 30 seconds is far above the 5 seconds checked
            // afterwards, so a pass cannot come from the time-out.
            manager->execute_limited("yes kelvane", 64 * 1024, 30);
            QFAIL("no failure");
        } catch (const ConnectionError& e) {
            QCOMPARE(e.message(), QStringLiteral("Antwort zu groß: mehr als 64 KiB"));
        }
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // The error has the type used for lost connections, yet this connection is still up, so a
        // caller cannot take a ConnectionError as proof of a drop.
        QVERIFY(manager->is_connected());
        QCOMPARE(manager->execute("echo weiter").stdout, QStringLiteral("weiter\n"));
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
            // The four shapes vary which stream comes first, whether a line end follows, the exit
            // code, and a 10 ms gap that tends to split the packets. Each is run 75 times, as the
            // order of arrival differs from run to run.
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
            // contains() is used because the printf shape has no line end while the echo shapes
            // do.
            QVERIFY2(r.stdout.contains("o" + tag), qPrintable(command));
            QVERIFY2(r.stderr.contains("e" + tag), qPrintable(command));
            QCOMPARE(r.exit_code, i % 4 == 2 ? 3 : 0);
        }
        // The time-out is 3 seconds, so a single command whose end was overlooked would take about
        // 3000 ms and break the limit of 1500.
        QVERIFY2(slowest < 1500, qPrintable(QStringLiteral("slowest %1 ms").arg(slowest)));
        qInfo("300 commands in %lld ms, slowest %lld ms", total.elapsed(), slowest);
    }

    // Many threads queueing on one connection: each command still returns as
    // soon as it ends, never after its (long) time-out.
    void fiftyThreadsOnOneConnection() {
        auto manager = connected();
        QElapsedTimer timer;
        timer.start();
        // The workers return a bool because the QtTest macros leave a function without a value.
        // launch::async forces real threads; by default the work might be put off until get() and
        // run one after another.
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
        // get() also rethrows what a worker threw. If a check fails here, the futures still to be
        // read wait in their destructors for their threads to finish.
        for (auto& thread : threads)
            QVERIFY(thread.get());
        // 200 commands share the 30 seconds, half of one command's time-out, so even one that
        // waited for its time-out would fail the test.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    }

    // A streaming command on the same connection as commands that run on
    // other threads meanwhile: its lines all come, in order, whichever thread
    // passes the packets on, and its end comes with its code.
    void streamBesideCommands() {
        auto manager = connected();
        // The handlers may run on another thread and hold references to these locals. They are
        // declared before `stream`, so they are destroyed after it, and `lock` guards both `got`
        // and `ended`.
        std::mutex lock;
        QByteArray got;
        std::optional<StreamEnd> ended;
        auto stream = CommandStream::start(
            manager,
            "i=0; while [ $i -lt 60 ]; do echo line$i; i=$((i+1)); sleep 0.01; done; exit 4",
            [&](const QByteArray& data, bool is_stderr) {
                std::lock_guard guard(lock);
                if (!is_stderr)
                    got += data;
            },
            [&](const StreamEnd& end) {
                std::lock_guard guard(lock);
                ended = end;
            });
        std::vector<std::future<bool>> threads;
        // The stream sleeps 60 times 10 ms, at least 0.6 seconds in all, and each worker sleeps 15
        // times 20 ms, so the commands run while lines are still arriving.
        for (int t = 0; t < 2; ++t) {
            threads.push_back(std::async(std::launch::async, [manager] {
                for (int i = 0; i < 15; ++i) {
                    if (manager->execute("sleep 0.02; echo x").stdout != "x\n")
                        return false;
                }
                return true;
            }));
        }
        for (auto& thread : threads)
            QVERIFY(thread.get());
        // The lock is taken and released for each poll. Holding it across the wait would block the
        // end handler that sets `ended`.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     std::lock_guard guard(lock);
                                     return ended.has_value();
                                 }()),
                                 20000);
        QVERIFY(!stream->is_open()); // not under `lock`: the handlers take it
        std::lock_guard guard(lock);
        QByteArray expected;
        for (int i = 0; i < 60; ++i)
            expected += "line" + QByteArray::number(i) + "\n";
        QCOMPARE(got, expected);
        QCOMPARE(ended->exit_code, std::optional<int>(4));
        QVERIFY(ended->error.isEmpty());
    }

    // Closed by its owner: no handler is called after close() returns, and
    // the command, which waits for its input to end, ends on the server.
    // A disconnect ends a stream with the reason.
    void streamClosedAndCut() {
        auto manager = connected();
        // The background loop prints while cat waits for the end of input; only then is the loop
        // killed and this file touched. The file therefore shows that close() ended the input and
        // let the shell finish, not that the shell was killed.
        const QString mark = m_server.dir() + "/stream-ended";
        std::atomic<int> after_close{0};
        std::atomic<bool> closed{false};
        auto stream = CommandStream::start(
            manager,
            "while :; do echo tick; sleep 0.05; done & cat >/dev/null; kill $!; touch " + mark,
            [&](const QByteArray&, bool) {
                if (closed.load())
                    ++after_close;
            },
            [&](const StreamEnd&) {
                if (closed.load())
                    ++after_close;
            });
        // Lets some ticks through first, so that close() happens while output is still coming in.
        QTest::qWait(300);
        stream->close();
        // Set only once close() has returned: a handler call during close() is allowed and not
        // counted, one after it is.
        closed.store(true);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark), 10000);
        QTest::qWait(200);
        QCOMPARE(after_close.load(), 0);
        QCOMPARE(manager->execute("echo still").stdout, QStringLiteral("still\n"));

        std::atomic<bool> cut{false};
        QString why;
        std::mutex lock;
        auto second = CommandStream::start(
            manager, "sleep 600", [](const QByteArray&, bool) {},
            [&](const StreamEnd& end) {
                std::lock_guard guard(lock);
                why = end.error;
                cut.store(true);
            });
        // `lock` must not be held here, because the end handler takes it before disconnect()
        // returns.
        manager->disconnect();
        QVERIFY(cut.load()); // told before disconnect() returned
        QVERIFY(!second->is_open());
        std::lock_guard guard(lock);
        QCOMPARE(why, QStringLiteral("Verbindung getrennt"));
    }

    void silentCommandTimesOut() {
        auto manager = connected();
        QElapsedTimer timer;
        timer.start();
        // The time-out of 1 second limits silence, not running time. The loop further down runs
        // about 1.8 seconds under the same limit and passes, as its longest gap is 0.6 seconds.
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
                // The text "returned" marks a normal return, so the check below can tell it from
                // an error message.
                return std::make_pair(QStringLiteral("returned"), timer.elapsed());
            } catch (const ConnectionError& e) {
                return std::make_pair(e.message(), timer.elapsed());
            }
        });
        // Gives the other thread time to get into its command, so that disconnect() meets one that
        // is running.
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
        // disconnect() is not final: the same manager object connects again and serves commands.
        QCOMPARE(connect_error(*manager), QString()); // can be connected again
        QVERIFY(manager->execute("true").success);
    }

    void killedServerSideFailsFast() {
        auto manager = connected();
        // The shell's parent is the sshd process that serves this connection.
        const qint64 session_pid = manager->execute("echo $PPID").stdout.trimmed().toLongLong();
        // toLongLong() gives 0 for text that is no number, and kill() with pid 0 would hit the
        // test's own process group; pid 1 is init.
        QVERIFY(session_pid > 1);
        ::kill(static_cast<pid_t>(session_pid), SIGKILL);
        QThread::msleep(200);

        QElapsedTimer timer;
        timer.start();
        // The first command after the kill finds the drop and marks the manager as not connected.
        // The second is then refused with the message for a manager without a connection.
        QVERIFY_THROWS_EXCEPTION(ConnectionError, manager->execute("echo hi"));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!manager->is_connected());
        try {
            manager->execute("echo hi");
            QFAIL("a dropped connection must raise");
        } catch (const ConnectionError& e) {
            QCOMPARE(e.message(), QStringLiteral("Keine aktive SSH-Verbindung"));
        }
        // test_connection() may connect anew, so either answer is accepted. What must not happen
        // is a true result with no connection behind it.
        QVERIFY(!manager->test_connection() || manager->is_connected());
    }

    void threadsShareOneConnection() {
        auto manager = connected();
        // The tag and the counter make each text unique, such as a-7 and b-7, so output delivered
        // to the wrong thread is noticed.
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
        // Asks for the state from a third thread while both workers are busy, which must neither
        // disturb their output nor hang.
        for (int i = 0; i < 40; ++i)
            (void)manager->is_connected();
        QVERIFY(a.get());
        QVERIFY(b.get());
    }

    void secondConnectLeavesOneClient() {
        auto manager = connected();
        // $PPID is the server process behind this connection, so a different number after
        // connecting again proves a new session.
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
            // The scope connects in its constructor and disconnects in its destructor, also while
            // an exception passes through, as the second block shows.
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
        // The braces matter: with parentheses the statement could be read as declaring a variable
        // named `failing`. The constructor passes on the login error, so no scope object comes to
        // exist.
        QVERIFY_THROWS_EXCEPTION(ConnectionError, ScopedConnection{failing});
    }

    // Pool -------------------------------------------------------------------

    void poolOrderAndReplacement() {
        trust_server();
        SSHConnectionPool pool;
        int asked = 0;
        // Counts the questions and would accept any key. The count must still be 0 at the end, so
        // connecting to a server already trusted asks nothing.
        pool.confirm_host_key = [&](auto&&...) {
            return ++asked, true;
        };
        auto a = pool.add_server("alpha", key_config(m_ecdsa));
        auto b = pool.add_server("beta", key_config(m_stranger)); // cannot log in
        auto c = pool.add_server("gamma", key_config(m_rsa_pem));
        QCOMPARE(pool.servers(), QStringList({"alpha", "beta", "gamma"}));
        QVERIFY(pool.get_connection("beta") == b);
        QVERIFY(pool.get_connection("delta") == nullptr);
        // The handler was set on the pool alone, before the servers were added; add_server()
        // passed it on to the manager.
        QVERIFY(a->confirm_host_key);

        const auto results = pool.connect_all();
        // The results follow the order of adding, and the failed login of "beta" does not keep
        // "gamma" from being tried.
        QCOMPARE(results.size(), size_t(3));
        QCOMPARE(results[0], std::make_pair(QStringLiteral("alpha"), true));
        QCOMPARE(results[1], std::make_pair(QStringLiteral("beta"), false));
        QCOMPARE(results[2], std::make_pair(QStringLiteral("gamma"), true));

        // Replacing keeps the place; the old connection leaves the pool.
        auto a2 = pool.add_server("alpha", key_config(m_ecdsa));
        QCOMPARE(pool.servers(), QStringList({"alpha", "beta", "gamma"}));
        QVERIFY(pool.get_connection("alpha") == a2);
        // Replacing a server does not cut the old connection. `a` still holds it, and from here on
        // it is up to that holder to disconnect.
        QVERIFY(a->is_connected());
        pool.disconnect_all();
        QVERIFY(a->is_connected()); // not reached any more
        QVERIFY(!c->is_connected());

        // Removing an unknown name changes nothing and raises nothing.
        pool.remove_server("nobody");
        QCOMPARE(pool.servers().size(), 3);
        // disconnect_all() has cut `c`, so it is connected again first; otherwise the check after
        // remove_server() would pass without showing that removal disconnects.
        QVERIFY(c->connect());
        pool.remove_server("gamma");
        QVERIFY(!c->is_connected());
        QCOMPARE(pool.servers(), QStringList({"alpha", "beta"}));
        QCOMPARE(asked, 0);
    }
};

// Creates a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSshCommands)
#include "test_ssh_commands.moc"
