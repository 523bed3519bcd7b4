// Container events as the engine streams them, and the rules that decide
// what a person hears of. The lines are as Debian 12's docker.io (20.10)
// prints them with --format '{{json .}}'.
#include "controllers/watch/docker_watch.h"

#include "support/test_env.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <limits>

namespace {

// A whole number of seconds, 1767000000, so that the expected values in seconds, milliseconds and
// nanoseconds can be read off directly.
constexpr qint64 T0 = 1'767'000'000'000'000'000LL; // ns

// Builds one event line. attrs is raw JSON placed between the braces of Attributes, so the caller
// writes quotes and commas. Both time fields come from nano: "time" is cut to whole seconds,
// "timeNano" keeps the rest.
QByteArray line(const char* action, const QString& attrs, qint64 nano, const char* id = "c0ffee") {
    return QStringLiteral(
               R"({"status":"%1","id":"%2","from":"kelvane-busybox:latest","Type":"container","Action":"%1","Actor":{"ID":"%2","Attributes":{%3}},"scope":"local","time":%4,"timeNano":%5})")
        .arg(QString::fromLatin1(action), QString::fromLatin1(id), attrs)
        .arg(nano / 1'000'000'000)
        .arg(nano)
        .toUtf8();
}

// An event of the container "web", a number of seconds after T0. The id is the default of line(),
// so all events made here belong to one container and build on each other in a ContainerWatch.
DockerEvent ev(const char* action, qint64 seconds, const QString& attrs = {}) {
    QString all = QStringLiteral(R"("image":"kelvane-busybox:latest","name":"web")");
    if (!attrs.isEmpty())
        all += QLatin1Char(',') + attrs;
    const auto parsed = parse_docker_event(line(action, all, T0 + seconds * 1'000'000'000LL));
    // Dereferencing an empty optional is undefined, and QVERIFY cannot be used in a function that
    // returns a value, so a bad line ends the run.
    if (!parsed)
        qFatal("fixture line did not parse");
    return *parsed;
}

} // namespace

class TestDockerWatch : public QObject {
    Q_OBJECT

private slots:
    void parsesTheEnginesLines() {
        const auto died = parse_docker_event(
            line("die", R"("exitCode":"3","image":"kelvane-busybox:latest","name":"three")", T0));
        QVERIFY(died);
        QCOMPARE(died->action, QStringLiteral("die"));
        QCOMPARE(died->id, QStringLiteral("c0ffee"));
        QCOMPARE(died->name, QStringLiteral("three"));
        // The engine writes the exit code as text, "3", and the parser turns it into a number. The
        // signal below is handled the same way.
        QCOMPARE(died->exit_code, std::optional<int>(3));
        QCOMPARE(died->time_nano, T0);
        QCOMPARE(died->time().toMSecsSinceEpoch(), T0 / 1'000'000);

        const auto killed = parse_docker_event(line("kill", R"("name":"a","signal":"15")", T0));
        QCOMPARE(killed->signal, std::optional<int>(15));
        const auto health =
            parse_docker_event(line("health_status: unhealthy", R"("name":"a")", T0));
        // The action keeps the part after the colon, since that is what tells healthy from
        // unhealthy.
        QCOMPARE(health->action, QStringLiteral("health_status: unhealthy"));

        // Not a container's, not JSON, or without what is needed.
        QVERIFY(!parse_docker_event(
            R"({"Type":"network","Action":"connect","Actor":{"ID":"n"},"timeNano":1})"));
        QVERIFY(!parse_docker_event("sudo: unable to resolve host x"));
        // Without an Actor there is no id, so the event cannot be assigned to a container.
        QVERIFY(!parse_docker_event(R"({"Type":"container","Action":"die","timeNano":1})"));
        QVERIFY(!parse_docker_event(R"({"Type":"container","Action":"die","Actor":{"ID":"x"}})"));
        QVERIFY(!parse_docker_event(
            R"({"Type":"container","Action":"die","Actor":{"ID":"x","Attributes":"no"},"timeNano":"1"})"));
    }

    // Pieces cut anywhere, the clock line first, a line far too long and a
    // warning in between.
    void readsAStreamInPieces() {
        const QByteArray first = line("start", R"("name":"a")", T0);
        const QByteArray second = line("die", R"("exitCode":"1","name":"a")", T0 + 5);
        // The first line is the clock in whole seconds. The overlong line stands directly before
        // the second event, so a reader that loses its place while discarding it would lose that
        // event too.
        const QByteArray all = "1767000000\n" + first + "\nWARNING: x\n" +
                               QByteArray(DockerEventReader::MAX_LINE + 10, 'x') + "\n" + second +
                               "\n";
        // One byte at a time cuts every line at every place; the last size hands over everything
        // in one call. The result must not depend on the cuts.
        for (int piece : {1, 7, 4096, int(all.size())}) {
            // A new reader for each size, because it keeps the unfinished line and the clock
            // between calls.
            DockerEventReader reader;
            QList<DockerEvent> events;
            // The last piece is usually shorter, so its length is limited to what is left;
            // sliced() must not reach past the end.
            for (qsizetype at = 0; at < all.size(); at += piece)
                events += reader.feed(
                    QByteArrayView(all).sliced(at, std::min<qsizetype>(piece, all.size() - at)));
            QCOMPARE(events.size(), 2);
            QCOMPARE(events[0].action, QStringLiteral("start"));
            // The events differ by 5 nanoseconds, which would be lost if the time went through
            // seconds or a double.
            QCOMPARE(events[1].time_nano, T0 + 5);
            QCOMPARE(reader.started_nano(), std::optional<qint64>(1767000000LL * 1'000'000'000));
        }
    }

    // The times come from the server: one that is negative or does not fit
    // into nanoseconds is no event's, and a clock line past 2262 is no clock.
    // Taken, a negative time became a "--since" the engine refuses at every
    // retry, and a huge one the last event seen, after which nothing counted.
    void refusesTimesThatDoNotFit() {
        // Puts the given time fields into an otherwise complete event, so a refusal can come from
        // the time alone.
        auto with_times = [](const char* times) {
            return parse_docker_event(
                QStringLiteral(
                    R"({"Type":"container","Action":"die","Actor":{"ID":"x","Attributes":{}},%1})")
                    .arg(QString::fromLatin1(times))
                    .toUtf8());
        };
        QVERIFY(!with_times(R"("timeNano":-5)"));
        QVERIFY(!with_times(R"("timeNano":0)"));
        // This is the largest unsigned 64-bit number. Read into a signed one it would wrap to -1.
        QVERIFY(!with_times(R"("timeNano":18446744073709551615)"));
        QVERIFY(!with_times(R"("time":-1)"));
        // 9223372037 seconds times 1000000000 is just above 9223372036854775807, the largest
        // qint64. The limit has to be checked before multiplying, as signed overflow is undefined.
        QVERIFY(!with_times(R"("time":9223372037)"));
        QVERIFY(!with_times(R"("time":99999999999)"));
        // Without "timeNano" the time in seconds is used, multiplied up to nanoseconds.
        QCOMPARE(with_times(R"("time":1767000000)")->time_nano, 1767000000LL * 1'000'000'000);
        QCOMPARE(with_times(R"("timeNano":9223372036854775807)")->time_nano,
                 std::numeric_limits<qint64>::max());

        DockerEventReader reader;
        // The line end matters: without it the reader would still be waiting for the rest of the
        // line.
        reader.feed("99999999999\n");
        QVERIFY(!reader.started_nano());
        // The largest whole second that fits. The same reader accepts it, so a refused clock line
        // does not prevent a later one from counting.
        reader.feed("9223372036\n");
        QCOMPARE(reader.started_nano(), std::optional<qint64>(9223372036LL * 1'000'000'000));

        QVERIFY(!docker_events_command(-42).contains(QLatin1String("--since")));
    }

    void resumesFromTheLastEvent() {
        QVERIFY(!docker_events_command().contains(QLatin1String("--since")));
        // 42 nanoseconds must be padded to nine digits. Written as ".42" they would mean 420
        // milliseconds, and the events in between would be skipped.
        const QString resumed = docker_events_command(T0 + 42);
        QVERIFY2(resumed.contains(QLatin1String("--since 1767000000.000000042")),
                 qPrintable(resumed));
        QVERIFY(resumed.startsWith(QLatin1String("sh -c '")));
        // The script is itself in single quotes, so each quote inside it is written as '\''. The
        // inner shell then reads s='sudo -n'.
        QVERIFY(resumed.contains(QLatin1String("s='\\''sudo -n'\\''")));
        // The variable is unquoted so that the shell splits it into "sudo" and "-n".
        QVERIFY(resumed.contains(QLatin1String("$s docker events --format")));
    }

    // The command through a real shell, with a docker that runs until it is
    // ended or ends by itself: the clock comes first, the stream ends when
    // its input does, and its exit code is the command's.
    void commandEndsWithItsInput() {
        QTemporaryDir bin;
        write_file_bytes(bin.path() + "/docker", "#!/bin/sh\n[ \"$1\" = events ] || exit 9\n"
                                                 "[ -n \"$FAIL\" ] && exit 3\nexec sleep 30\n");
        // The script has to be executable, or the shell could not start it by name.
        QFile::setPermissions(bin.path() + "/docker", QFile::ReadOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The folder goes in front, so this docker is found before an installed one, while sh and
        // sleep still come from the usual places.
        env.insert("PATH", bin.path() + ":" + env.value("PATH"));
        if (::geteuid() != 0)
            QSKIP("as a user the command runs docker through sudo -n");

        // Input ended at once: the stream goes within a moment.
        QElapsedTimer clock;
        clock.start();
        const ProcessOutput ended =
            run_process("/bin/sh", {"-c", docker_events_command(T0)}, env, 20000);
        // The limit lies well below the 30 seconds of the sleep, so passing it shows that the
        // stream was ended and did not just run out.
        QVERIFY2(clock.elapsed() < 10000, "the stream outlived its input");
        QVERIFY(ended.exit_code != 0);
        DockerEventReader reader;
        reader.feed(ended.out);
        // The clock line is printed even though the stream is ended right away.
        QVERIFY(reader.started_nano());

        // An engine that ends by itself ends the command with its code,
        // though the input is still open.
        env.insert("FAIL", "1");
        ChildProcess failing;
        QString why;
        QVERIFY2(failing.start("/bin/sh", {"-c", docker_events_command()}, &why, env,
                               ChildProcess::Output::Pipe, ChildProcess::Output::Pipe, true),
                 qPrintable(why));
        QVERIFY(failing.finish(10000));
        // 3 comes from the docker script and has to pass through the surrounding shell unchanged.
        // A 9 would mean it was not called with "events".
        QCOMPARE(failing.exit_code(), 3);
    }

    // Sequences of events (seconds after T0) and the kinds the rules give.
    void rules_data() {
        QTest::addColumn<QList<DockerEvent>>("events");
        QTest::addColumn<QList<WatchKind>>("expected"); // told
        QTest::addColumn<int>("quiet");                 // kept, told to nobody
        const QString code1 = R"("exitCode":"1")";
        QTest::newRow("died with a code")
            << QList{ev("start", 0), ev("die", 10, R"("exitCode":"3")")}
            << QList{WatchKind::ContainerDied} << 0;
        QTest::newRow("exit 0 is a job done")
            << QList{ev("start", 0), ev("die", 1, R"("exitCode":"0")")} << QList<WatchKind>{} << 0;
        // The signal 15 just before marks the end as asked for, so the exit code 143, which is 128
        // + 15, is not told as a failure.
        QTest::newRow("docker stop")
            << QList{ev("kill", 0, R"("signal":"15")"), ev("die", 1, R"("exitCode":"143")")}
            << QList<WatchKind>{} << 0;
        // The signal 15 still counts after the signal 9 that follows it, so 137, which is 128 + 9,
        // is not told either.
        QTest::newRow("stop that had to kill")
            << QList{ev("kill", 0, R"("signal":"15")"), ev("kill", 10, R"("signal":"9")"),
                     ev("die", 10, R"("exitCode":"137")")}
            << QList<WatchKind>{} << 0;
        // Signal 9 without a 15 before it does not count as a stop, so the end is told.
        QTest::newRow("docker kill")
            << QList{ev("kill", 0, R"("signal":"9")"), ev("die", 0, R"("exitCode":"137")")}
            << QList{WatchKind::ContainerDied} << 0;
        // The die that follows an oom has the same cause; it gives neither a second message nor a
        // quiet entry.
        QTest::newRow("out of memory told once")
            << QList{ev("oom", 0), ev("die", 0, R"("exitCode":"137")")}
            << QList{WatchKind::ContainerOom} << 0;
        // The failure at 1 is told, and the loop is told once, by the third start. The failures at
        // 3, 6 and 11 are kept quietly, which makes the 3 in the last column.
        QTest::newRow("restart loop")
            << QList{ev("start", 0),      ev("die", 1, code1),  ev("start", 2),
                     ev("die", 3, code1), ev("start", 5),       ev("die", 6, code1),
                     ev("start", 10),     ev("die", 11, code1), ev("start", 20)}
            << QList{WatchKind::ContainerDied, WatchKind::RestartLoop} << 3;
        // With 400 seconds between the starts no loop is seen, and the second failure is told like
        // the first.
        QTest::newRow("starts spread out are no loop")
            << QList{ev("start", 0), ev("die", 1, code1), ev("start", 400), ev("die", 401, code1),
                     ev("start", 800)}
            << QList{WatchKind::ContainerDied, WatchKind::ContainerDied} << 0;
        // Changes are told, not states: the second unhealthy adds nothing, and healthy is told
        // only where unhealthy came before it, here at 9.
        QTest::newRow("unhealthy and back")
            << QList{ev("health_status: healthy", 0), ev("health_status: unhealthy", 5),
                     ev("health_status: unhealthy", 6), ev("health_status: healthy", 9),
                     ev("health_status: healthy", 10)}
            << QList{WatchKind::ContainerUnhealthy, WatchKind::ContainerHealthy} << 0;
        QTest::newRow("first seen unhealthy") << QList{ev("health_status: unhealthy", 0)}
                                              << QList{WatchKind::ContainerUnhealthy} << 0;
        QTest::newRow("healthy without trouble")
            << QList{ev("health_status: healthy", 0)} << QList<WatchKind>{} << 0;
        // destroy clears what was remembered. The failure at 4 is therefore told again, although
        // one just three seconds after the first would otherwise be kept quietly.
        QTest::newRow("gone and made anew")
            << QList{ev("start", 0), ev("die", 1, code1), ev("destroy", 2), ev("start", 3),
                     ev("die", 4, code1)}
            << QList{WatchKind::ContainerDied, WatchKind::ContainerDied} << 0;
        // Started again by hand and failing again soon: kept, and not told
        // a second time (a loop may be forming).
        QTest::newRow("second failure soon after")
            << QList{ev("start", 0), ev("die", 1, R"("exitCode":"3")"), ev("start", 60),
                     ev("die", 61, R"("exitCode":"3")")}
            << QList{WatchKind::ContainerDied} << 1;
    }

    void rules() {
        QFETCH(QList<DockerEvent>, events);
        QFETCH(QList<WatchKind>, expected);
        QFETCH(int, quiet);
        // One watch per row, as it remembers earlier events of a container and would carry them
        // into the next row.
        ContainerWatch watch;
        QList<WatchKind> kinds;
        int kept_quietly = 0;
        for (const DockerEvent& e : events) {
            for (const WatchEvent& w :
                 watch.take(QStringLiteral("s"), e, QDateTime::currentDateTimeUtc())) {
                if (w.quiet)
                    ++kept_quietly;
                else
                    kinds.append(w.kind);
                QCOMPARE(w.object_name, QStringLiteral("web"));
                // The event's own time has to be reported, not the current time that is passed to
                // take().
                QCOMPARE(w.server_time, e.time());
            }
        }
        QCOMPARE(kinds, expected);
        QCOMPARE(kept_quietly, quiet);
    }

    // A loop is over once the container stayed up for the set time; only
    // then, and once.
    void loopCalmsDown() {
        ContainerWatchRules rules;
        rules.recovered_after = std::chrono::seconds(60);
        ContainerWatch watch(rules);
        const QString code1 = R"("exitCode":"1")";
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Three starts within four seconds with two failures between them make a loop. No die
        // follows the last start, so the container counts as up from second 4.
        for (const DockerEvent& e : {ev("start", 0), ev("die", 1, code1), ev("start", 2),
                                     ev("die", 3, code1), ev("start", 4)})
            watch.take(QStringLiteral("s"), e, now);
        QVERIFY(watch.has_loops());
        const QDateTime start = ev("start", 4).time();
        // One second short of the 60 set above, so nothing is reported yet.
        QVERIFY(watch.tick(QStringLiteral("s"), start.addSecs(59), now).isEmpty());
        const QList<WatchEvent> calm = watch.tick(QStringLiteral("s"), start.addSecs(61), now);
        QCOMPARE(calm.size(), 1);
        QCOMPARE(calm[0].kind, WatchKind::RestartLoopRecovered);
        // The recovery is dated to the moment the 60 seconds were over, not to the tick at 61 that
        // noticed it.
        QCOMPARE(calm[0].server_time, start.addSecs(60));
        // The first report also ends the loop, so later ticks stay silent and has_loops() turns
        // false.
        QVERIFY(watch.tick(QStringLiteral("s"), start.addSecs(120), now).isEmpty());
        QVERIFY(!watch.has_loops());
    }

    // A container that stopped looping by being stopped has not recovered.
    void stoppedLoopIsNoRecovery() {
        ContainerWatch watch;
        const QString code1 = R"("exitCode":"1")";
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Same start as in loopCalmsDown, but with a die after the last start: the container is
        // down, so time passing does not count as staying up.
        for (const DockerEvent& e : {ev("start", 0), ev("die", 1, code1), ev("start", 2),
                                     ev("die", 3, code1), ev("start", 4), ev("die", 5, code1)})
            watch.take(QStringLiteral("s"), e, now);
        QVERIFY(
            watch.tick(QStringLiteral("s"), ev("start", 4).time().addSecs(3600), now).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDockerWatch)
#include "test_docker_watch.moc"
