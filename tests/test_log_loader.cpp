// The log loader against a real engine, over a real sshd, as the sudo user:
// blocks loaded from the newest line back to the first join to exactly what
// `docker logs` prints, and a followed log brings what is written after.
#include "controllers/docker/log_loader.h"
#include "support/docker_host.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList texts(const QList<LogLine>& lines, bool is_stderr) {
    QStringList out;
    for (const LogLine& line : lines) {
        if (line.is_stderr == is_stderr)
            out << line.text;
    }
    return out;
}

} // namespace

class TestLogLoader : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    DockerTestHost m_host;
    QString m_skip;
    std::shared_ptr<SSHManager> m_user;
    const QString m_image = QString::fromLatin1(DockerTestHost::IMAGE);
    // What the engine's client prints for the numbered container, per stream.
    QStringList m_out, m_err;

    // Processes on the server whose command line holds `part`.
    qsizetype on_server(const char* part) {
        return processes_below(m_host.server().pid(), QString::fromLatin1(part)).size();
    }

    // The lines of `loaded` are in stamp order and, per stream, exactly what
    // the engine's client printed: no line twice or missing at any seam.
    void verify_whole(const QList<LogLine>& loaded) {
        for (qsizetype i = 1; i < loaded.size(); ++i)
            QVERIFY(loaded[i - 1].time_nano <= loaded[i].time_nano);
        QCOMPARE(texts(loaded, false), m_out);
        QCOMPARE(texts(loaded, true), m_err);
    }

    // The newest `n` lines, then what `more` adds before them until the start.
    void load_back(LogLoader& loader, int n, const std::function<quint64()>& more,
                   QList<LogLine>& shown) {
        QSignalSpy newest(&loader, &LogLoader::newest_loaded);
        QSignalSpy older(&loader, &LogLoader::older_loaded);
        const quint64 first = loader.load_newest(n);
        QVERIFY(first != 0);
        QTRY_COMPARE_WITH_TIMEOUT(newest.size(), 1, 30000);
        QCOMPARE(newest[0][0].toULongLong(), first);
        QCOMPARE(newest[0][3].toString(), QString());
        shown = newest[0][1].value<QList<LogLine>>();
        QCOMPARE(shown.size(), qsizetype(n));
        bool start = newest[0][2].toBool();
        for (int round = 0; !start && round < 100; ++round) {
            const quint64 request = more();
            QVERIFY(request != 0);
            // load_all() answers in several parts.
            do {
                QTRY_VERIFY_WITH_TIMEOUT(!older.isEmpty(), 60000);
                const QList<QVariant> answer = older.takeFirst();
                QCOMPARE(answer[0].toULongLong(), request);
                QCOMPARE(answer[3].toString(), QString());
                shown = answer[1].value<QList<LogLine>>() + shown;
                start = answer[2].toBool();
            } while (!start && (loader.is_loading() || !older.isEmpty()));
        }
        QVERIFY(start);
    }

private slots:
    void initTestCase() {
        if (!m_host.start(&m_skip))
            return;
        m_user = m_host.connect(QString::fromLatin1(SUDO_TEST_USER));
        // Odd lines to stdout, even ones to stderr, as fast as the shell goes.
        m_host.docker_ok({"run", "--name", "numbered", m_image, "sh", "-c",
                          "i=1; while [ $i -le 5000 ]; do "
                          "if [ $((i % 2)) = 1 ]; then echo \"line $i\"; "
                          "else echo \"line $i\" >&2; fi; i=$((i+1)); done"});
        const ProcessOutput printed = m_host.docker({"logs", "numbered"});
        m_out = QString::fromUtf8(printed.out).split('\n', Qt::SkipEmptyParts);
        m_err = QString::fromUtf8(printed.err).split('\n', Qt::SkipEmptyParts);
    }

    void init() {
        if (!m_skip.isEmpty())
            KELVANE_SKIP_OR_FAIL_IN_CI(m_skip);
    }

    void cleanup() { m_host.print_logs_if_failed(); }

    void theEngineGaveBothStreams() {
        QCOMPARE(m_out.size(), qsizetype(2500));
        QCOMPARE(m_err.size(), qsizetype(2500));
        QCOMPARE(m_out.first(), QStringLiteral("line 1"));
        QCOMPARE(m_err.last(), QStringLiteral("line 5000"));
    }

    // Blocks of several sizes back to the first line.
    void olderBlocksJoinExactly_data() {
        QTest::addColumn<int>("newest");
        QTest::addColumn<int>("block");
        QTest::newRow("1000 / 1000") << 1000 << 1000;
        QTest::newRow("1000 / 333") << 1000 << 333;
        QTest::newRow("4990 / 1") << 4990 << 1;
    }
    void olderBlocksJoinExactly() {
        QFETCH(int, newest);
        QFETCH(int, block);
        LogLoader loader;
        loader.set_container(m_user, QStringLiteral("numbered"));
        QList<LogLine> all;
        load_back(
            loader, newest, [&] { return loader.load_older(block); }, all);
        verify_whole(all);
        QCOMPARE(loader.span().oldest->time_nano, all.first().time_nano);
    }

    // The rest of the log at once, in parts, after the newest lines.
    void allJoinsExactly() {
        LogLoader loader;
        loader.set_container(m_user, QStringLiteral("numbered"));
        QSignalSpy progress(&loader, &LogLoader::progress);
        QList<LogLine> all;
        load_back(
            loader, 1000, [&] { return loader.load_all(); }, all);
        verify_whole(all);
        QVERIFY(!progress.isEmpty());
    }

    // Bounded, the rest of the log brings its newest lines only, exactly those
    // the whole log has there; a bound the log does not reach is the start.
    void boundedAllKeepsTheNewest_data() {
        QTest::addColumn<int>("newest");
        QTest::addColumn<int>("bound");
        QTest::newRow("nothing shown, 1500") << 0 << 1500;
        QTest::newRow("1000 shown, 10") << 1000 << 10;
        QTest::newRow("1000 shown, 3999") << 1000 << 3999;
        QTest::newRow("1000 shown, beyond the start") << 1000 << 4000;
    }
    void boundedAllKeepsTheNewest() {
        QFETCH(int, newest);
        QFETCH(int, bound);
        LogLoader loader;
        loader.set_container(m_user, QStringLiteral("numbered"));
        QSignalSpy newest_spy(&loader, &LogLoader::newest_loaded);
        QSignalSpy older(&loader, &LogLoader::older_loaded);
        QList<LogLine> shown;
        if (newest > 0) {
            loader.load_newest(newest);
            QTRY_COMPARE_WITH_TIMEOUT(newest_spy.size(), 1, 30000);
            shown = newest_spy[0][1].value<QList<LogLine>>();
        }
        QVERIFY(loader.load_all(bound) != 0);
        bool start = false;
        do {
            QTRY_VERIFY_WITH_TIMEOUT(!older.isEmpty(), 60000);
            const QList<QVariant> answer = older.takeFirst();
            QCOMPARE(answer[3].toString(), QString());
            shown = answer[1].value<QList<LogLine>>() + shown;
            start = answer[2].toBool();
        } while (loader.is_loading() || !older.isEmpty());
        const int total = int(m_out.size() + m_err.size());
        const int expected = std::min(total, newest + bound);
        QCOMPARE(shown.size(), qsizetype(expected));
        QCOMPARE(start, expected == total);
        // The same lines as the newest of the whole log, in its order.
        LogLoader whole;
        whole.set_container(m_user, QStringLiteral("numbered"));
        QSignalSpy whole_spy(&whole, &LogLoader::newest_loaded);
        whole.load_newest(total + 100);
        QTRY_COMPARE_WITH_TIMEOUT(whole_spy.size(), 1, 30000);
        const QList<LogLine> all = whole_spy[0][1].value<QList<LogLine>>();
        verify_whole(all);
        QCOMPARE(shown, all.mid(total - expected));
    }

    // Cancelled, the whole log ends on the server and its answer is dropped;
    // the next block joins as if it had never been asked for.
    void cancelledAllIsDropped() {
        LogLoader loader;
        loader.set_container(m_user, QStringLiteral("numbered"));
        QSignalSpy newest(&loader, &LogLoader::newest_loaded);
        QSignalSpy older(&loader, &LogLoader::older_loaded);
        loader.load_newest(4000);
        QTRY_COMPARE_WITH_TIMEOUT(newest.size(), 1, 30000);
        const LogEdge edge = *loader.span().oldest;
        QVERIFY(loader.load_all() != 0);
        loader.cancel();
        QVERIFY(!loader.is_loading());
        QTRY_COMPARE_WITH_TIMEOUT(on_server("docker logs --timestamps"), qsizetype(0), 10000);
        QTest::qWait(500);
        QVERIFY(older.isEmpty());
        QCOMPARE(*loader.span().oldest, edge);
        const quint64 request = loader.load_older(1000);
        QTRY_COMPARE_WITH_TIMEOUT(older.size(), 1, 30000);
        QCOMPARE(older[0][0].toULongLong(), request);
        QVERIFY(older[0][2].toBool());
        verify_whole(older[0][1].value<QList<LogLine>>() + newest[0][1].value<QList<LogLine>>());
    }

    void errorsAreSaid() {
        LogLoader loader;
        loader.set_container(m_user, QStringLiteral("no-such-container"));
        QSignalSpy newest(&loader, &LogLoader::newest_loaded);
        loader.load_newest(10);
        QTRY_COMPARE_WITH_TIMEOUT(newest.size(), 1, 30000);
        QVERIFY2(newest[0][3].toString().contains(QLatin1String("no-such-container")),
                 qPrintable(newest[0][3].toString()));
        QVERIFY(loader.span().empty());
    }

    // An answer for the container shown before is dropped.
    void staleAnswersAreDropped() {
        LogLoader loader;
        QSignalSpy newest(&loader, &LogLoader::newest_loaded);
        loader.set_container(m_user, QStringLiteral("numbered"));
        loader.load_newest(1000);
        loader.set_container(m_user, QStringLiteral("no-such-container"));
        const quint64 second = loader.load_newest(10);
        QTRY_COMPARE_WITH_TIMEOUT(newest.size(), 1, 30000);
        QTest::qWait(500);
        QCOMPARE(newest.size(), 1);
        QCOMPARE(newest[0][0].toULongLong(), second);
    }

    // Followed from the newest line shown: what is written afterwards comes,
    // stderr too, and nothing shown comes again. Stopping ends the command
    // on the server.
    void liveFollowsAndStops_data() {
        QTest::addColumn<QString>("user");
        QTest::newRow("sudo user") << QString::fromLatin1(SUDO_TEST_USER);
        // sshd passes no signal on for a root login: the end of the input does it.
        QTest::newRow("root") << QStringLiteral("root");
    }
    void liveFollowsAndStops() {
        QFETCH(QString, user);
        const std::shared_ptr<SSHManager> connection =
            user == QLatin1String("root") ? m_host.connect(user) : m_user;
        m_host.docker_ok({"run", "-d", "--name", "talker", m_image, "sh", "-c",
                          "echo first; echo first-err >&2; while :; do "
                          "if [ -f /tmp/go ]; then rm /tmp/go; echo \"out $(cat /tmp/n)\"; "
                          "echo \"err $(cat /tmp/n)\" >&2; fi; sleep 0.05; done"});
        QTRY_COMPARE_WITH_TIMEOUT(m_host.docker({"logs", "talker"}).err, QByteArray("first-err\n"),
                                  10000);
        LogLoader loader;
        loader.set_container(connection, QStringLiteral("talker"));
        QSignalSpy newest(&loader, &LogLoader::newest_loaded);
        QSignalSpy live(&loader, &LogLoader::live_lines);
        QSignalSpy changed(&loader, &LogLoader::live_changed);
        loader.load_newest(100);
        QTRY_COMPARE_WITH_TIMEOUT(newest.size(), 1, 30000);
        QCOMPARE(newest[0][1].value<QList<LogLine>>().size(), qsizetype(2));
        loader.start_live();
        QVERIFY(loader.is_live());
        QTRY_VERIFY_WITH_TIMEOUT(on_server("docker logs --follow") > 0, 20000);
        QList<LogLine> got;
        for (int n = 1; n <= 3; ++n) {
            m_host.docker_ok({"exec", "talker", "sh", "-c",
                              QStringLiteral("echo %1 >/tmp/n; touch /tmp/go").arg(n)});
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    while (!live.isEmpty())
                        got += live.takeFirst()[0].value<QList<LogLine>>();
                    return texts(got, true).size() == n;
                }(),
                15000);
        }
        QCOMPARE(texts(got, false), (QStringList{"out 1", "out 2", "out 3"}));
        QCOMPARE(texts(got, true), (QStringList{"err 1", "err 2", "err 3"}));
        QCOMPARE(loader.span().newest->time_nano, got.last().time_nano);
        loader.stop_live();
        QVERIFY(!loader.is_live());
        QCOMPARE(changed.last()[0].toBool(), false);
        // Nothing of it is left: the script, its guard, sudo, the client.
        QTRY_COMPARE_WITH_TIMEOUT(on_server("docker logs --follow"), qsizetype(0), 10000);
        m_host.docker_ok({"rm", "-f", "talker"});
    }

    void cleanupTestCase() { m_host.stop(); }
};

QTEST_GUILESS_MAIN(TestLogLoader)
#include "test_log_loader.moc"
