// Reading `docker logs --timestamps`, merging its two streams and joining
// blocks at their seams, and the command lines run against a stand-in
// docker client.
#include "controllers/docker/docker_logs.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Nanoseconds in one second. BASE is a whole number of these, so BASE / S loses nothing and can be
// written in front of a nine-digit fraction in the expected docker arguments.
constexpr qint64 S = 1'000'000'000;
// 2027-01-02T21:45:02Z
constexpr qint64 BASE = 1'798'926'302LL * S;

// "5o:a 5e:b": stamp (ns after BASE), stream (o/e), text.
QList<LogLine> lines(const QString& notation) {
    // In "10e:x" the first colon is at 3, so the stamp is "10", the letter before the colon is 'e'
    // and the text is "x". Every word needs a stamp, a letter and a colon. Text may hold further
    // colons but no space, and a letter other than 'e' counts as stdout. An empty string gives an
    // empty list.
    QList<LogLine> out;
    for (const QString& word : notation.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype colon = word.indexOf(QLatin1Char(':'));
        const qint64 stamp = word.left(colon - 1).toLongLong();
        out.append(
            LogLine{BASE + stamp, word[colon - 1] == QLatin1Char('e'), word.mid(colon + 1), false});
    }
    return out;
}

// Keeps the order within the stream, which the counting of shown lines at an edge depends on.
QList<LogLine> of_stream(const QList<LogLine>& all, bool is_stderr) {
    QList<LogLine> out;
    for (const LogLine& line : all) {
        if (line.is_stderr == is_stderr)
            out.append(line);
    }
    return out;
}

// The inverse of lines(), so that a failed comparison prints readable words. The cut flag is not
// written out, so tests that care about it compare LogLine values or check it directly.
QString notation(const QList<LogLine>& all) {
    QStringList words;
    for (const LogLine& line : all)
        words << QStringLiteral("%1%2:%3")
                     .arg(line.time_nano - BASE)
                     .arg(line.is_stderr ? 'e' : 'o')
                     .arg(line.text);
    return words.join(QLatin1Char(' '));
}

// What the engine prints for `all`, one stream.
QByteArray printed(const QList<LogLine>& all, bool is_stderr) {
    QByteArray out;
    // Each line ends in a newline, so a reader fed with this holds nothing back, and an empty
    // stream gives no bytes at all.
    for (const LogLine& line : of_stream(all, is_stderr))
        out += docker_logs::format_timestamp(line.time_nano) + ' ' + line.text.toUtf8() + '\n';
    return out;
}

// The counts say how many lines of stdout and of stderr with exactly this stamp are already shown:
// edge(5, 1, 2) means one and two.
LogEdge edge(qint64 stamp, int out, int err) { return LogEdge{BASE + stamp, out, err}; }

} // namespace

// Lets a LogEdge be a column of the seam() table. It has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(LogEdge)

class TestDockerLogs : public QObject {
    Q_OBJECT

private slots:
    void timestamps_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("nano"); // -1: not a timestamp
        QTest::newRow("engine's form")
            << QByteArray("2027-01-02T21:45:02.909170148Z") << BASE + 909170148;
        QTest::newRow("short fraction") << QByteArray("2027-01-02T21:45:02.5Z") << BASE + S / 2;
        QTest::newRow("no fraction") << QByteArray("2027-01-02T21:45:02Z") << BASE;
        // Digits past the ninth are dropped, not rounded: 1.9 ns reads as 1.
        QTest::newRow("more than ns") << QByteArray("2027-01-02T21:45:02.0000000019Z") << BASE + 1;
        // 22:45:02 at +01:00 is 21:45:02 UTC, so the offset is subtracted.
        QTest::newRow("offset") << QByteArray("2027-01-02T22:45:02.000000001+01:00") << BASE + 1;
        QTest::newRow("leap year") << QByteArray("2028-02-29T00:00:00Z") << qint64(1835395200) * S;
        QTest::newRow("no zone") << QByteArray("2027-01-02T21:45:02.1") << qint64(-1);
        QTest::newRow("month 13") << QByteArray("2027-13-02T21:45:02Z") << qint64(-1);
        QTest::newRow("text") << QByteArray("Error response from daemon") << qint64(-1);
        QTest::newRow("empty fraction") << QByteArray("2027-01-02T21:45:02.Z") << qint64(-1);
        QTest::newRow("trailing") << QByteArray("2027-01-02T21:45:02Zx") << qint64(-1);
    }
    void timestamps() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, nano);
        const std::optional<qint64> read = docker_logs::parse_timestamp(text);
        // A failed parse becomes -1, which no row uses as a real time.
        QCOMPARE(read.value_or(-1), nano);
        // Only the full form is 30 characters long: 19 up to the seconds, a dot, nine digits and
        // Z. The other accepted rows are written differently from what format_timestamp() gives,
        // so they cannot be compared as text.
        if (read && text.endsWith('Z') && text.size() == 30)
            QCOMPARE(docker_logs::format_timestamp(*read), text);
    }

    // The engine's form compares as text in time order: the server's filter
    // rests on that.
    void formattedStampsCompareAsTimes() {
        // The fixed nine digits matter here. If BASE were printed without a fraction, its "02Z"
        // would sort after "02.000000001Z", because '.' comes before 'Z'. The last value is close
        // to the largest a qint64 of nanoseconds can hold.
        const QList<qint64> times = {BASE,     BASE + 1, BASE + 999'999'999,
                                     BASE + S, 0,        9'000'000'000LL * S};
        // Each pair is tried both ways round and each time against itself, so equal times must not
        // compare as less.
        for (qint64 a : times) {
            for (qint64 b : times)
                QCOMPARE(docker_logs::format_timestamp(a) < docker_logs::format_timestamp(b),
                         a < b);
        }
    }

    void readsLines() {
        LogLineReader reader;
        QList<LogLine> got = reader.feed("2027-01-02T21:45:02.000000001Z hello world\n"
                                         "2027-01-02T21:45:02.000000002Z tty line\r\n"
                                         "2027-01-02T21:45:02.000000003Z \n"
                                         "2027-01-02T21:45:02.000000004Z bad \xff\xfe bytes\n"
                                         "2027-01-02T21:45:02.000000005Z no end",
                                         false);
        // This arrives on stderr while stdout still has an unfinished line, which must stay
        // intact. Having no stamp, it becomes a note instead of a sixth log line.
        got += reader.feed("sudo: a password is required\n", true);
        // The last stdout line has no newline, so the end of input has to close it.
        got += reader.finish();
        QCOMPARE(got.size(), 5);
        QCOMPARE(got[0], (LogLine{BASE + 1, false, QStringLiteral("hello world"), false}));
        QCOMPARE(got[1].text, QStringLiteral("tty line"));
        // A stamp followed by nothing is still a line, with empty text. Dropping it would also
        // upset the per-stamp counts.
        QCOMPARE(got[2].text, QString());
        QCOMPARE(got[3].text, QStringLiteral("bad \uFFFD\uFFFD bytes"));
        QCOMPARE(got[4].text, QStringLiteral("no end"));
        QCOMPARE(reader.notes(), QStringLiteral("sudo: a password is required"));
    }

    // A line longer than the bound is cut there, whole characters only, and
    // marked; the next line is read as usual.
    void longLinesAreCut() {
        const QByteArray stamp = "2027-01-02T21:45:02Z ";
        // The padding shifts where the two-byte characters fall against the bound. With 0, one
        // byte is left after the x's and no ä fits; with 1, exactly one fits; with 2, one fits and
        // a single byte is left over.
        for (qsizetype pad : {0, 1, 2}) {
            QByteArray text(docker_logs::MAX_LINE_BYTES - 1 - pad, 'x');
            for (int i = 0; i < 10000; ++i)
                text += "\xc3\xa4"; // ä
            LogLineReader reader;
            QList<LogLine> got;
            const QByteArray all = stamp + text + "\n" + stamp + "next\n";
            // Small pieces make the long line pass the bound in the middle of being read, not
            // within one feed.
            for (qsizetype at = 0; at < all.size(); at += 4096)
                got += reader.feed(
                    QByteArrayView(all).sliced(at, std::min<qsizetype>(4096, all.size() - at)),
                    false);
            QCOMPARE(got.size(), 2);
            QVERIFY(got[0].cut);
            // Half an ä would decode to U+FFFD, so its absence shows the cut fell between
            // characters.
            QVERIFY(!got[0].text.contains(QChar(0xFFFD)));
            QVERIFY(got[0].text.toUtf8().size() <= docker_logs::MAX_LINE_BYTES);
            // The bound applies to the text without its stamp, and avoiding a split character may
            // cost only a byte or two.
            QVERIFY(got[0].text.toUtf8().size() >= docker_logs::MAX_LINE_BYTES - 2);
            // The tail of the long line must be swallowed up to its newline, and the cut mark must
            // not carry over to the next line.
            QCOMPARE(got[1], (LogLine{BASE, false, QStringLiteral("next"), false}));
        }
    }

    // However the pieces are cut, in either stream and interleaved, the
    // same lines come out, multi-byte characters included.
    void piecesCutAnywhere() {
        // Already in merged order, with stdout first at stamp 3, so it can be compared directly.
        // The characters take two, three and four bytes, and one-byte pieces split each of them.
        const QList<LogLine> want =
            lines(QStringLiteral("1o:a 2e:Grüße 3o:€uro 3e:x 4o:🙂 5e:last"));
        const QByteArray out = printed(want, false), err = printed(want, true);
        for (qsizetype cut = 1; cut < std::max(out.size(), err.size()); ++cut) {
            LogLineReader reader;
            QList<LogLine> got;
            // Runs to the end of the longer stream. Past the end of the shorter one mid() gives an
            // empty piece, which the reader must take without effect.
            for (qsizetype at = 0; at < std::max(out.size(), err.size()); at += cut) {
                got += reader.feed(out.mid(at, cut), false);
                got += reader.feed(err.mid(at, cut), true);
            }
            got += reader.finish();
            QCOMPARE(
                notation(docker_logs::merge_streams(of_stream(got, false), of_stream(got, true))),
                notation(want));
        }
    }

    // Following from the newest line shown: what came before it, and the
    // shown ones at its stamp, per stream, are left out.
    void readerLeavesOutWhatIsShown() {
        // One line per stream at stamp 5 is already shown. The reader drops the first one it meets
        // there in each stream, by count and not by text, so new1 and new2 at the same stamp still
        // pass.
        LogLineReader reader(edge(5, 1, 1));
        const QList<LogLine> all =
            lines(QStringLiteral("4o:old 5o:shown 5o:new1 5e:shown 5e:new2 6o:new3"));
        QList<LogLine> got = reader.feed(printed(all, false), false);
        got += reader.feed(printed(all, true), true);
        QCOMPARE(notation(docker_logs::merge_streams(of_stream(got, false), of_stream(got, true))),
                 QStringLiteral("5o:new1 5e:new2 6o:new3"));
    }

    void merge_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("merged");
        QTest::newRow("interleaved") << "1o:a 3o:c"
                                     << "2e:b 4e:d"
                                     << "1o:a 2e:b 3o:c 4e:d";
        // Stamps do not tell which stream wrote first, so a fixed rule decides. The edge counts
        // and the joining of blocks need the same order each time.
        QTest::newRow("stdout first on ties") << "5o:a 5o:b"
                                              << "5e:x 5e:y"
                                              << "5o:a 5o:b 5e:x 5e:y";
        QTest::newRow("one stream empty") << ""
                                          << "1e:a 1e:b"
                                          << "1e:a 1e:b";
        QTest::newRow("stream order kept") << "1o:a 9o:z"
                                           << "2e:b 3e:c"
                                           << "1o:a 2e:b 3e:c 9o:z";
    }
    void merge() {
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, merged);
        QCOMPARE(notation(docker_logs::merge_streams(lines(out), lines(err))), merged);
    }

    // An older block joins what is shown: the stream's lines at the edge
    // that are shown are left out by count, the rest of the stamp comes.
    void seam_data() {
        // At the edge stamp the shown lines are the last ones of each stream. With edge(5, 1, 2)
        // and "5o:b 5o:c 5o:d 5e:x 5e:y", d, x and y are left out and b and c still come. Lines
        // after the edge are dropped, n counts both streams together, and -1 sets no limit. The
        // start is reached when no older line was left behind.
        QTest::addColumn<QString>("all"); // what the server printed, both streams
        QTest::addColumn<LogEdge>("at");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("block");
        QTest::addColumn<bool>("start");
        QTest::newRow("distinct stamps")
            << "1o:a 2e:b 3o:c 4e:d 5o:shown" << edge(5, 1, 0) << 2 << "3o:c 4e:d" << false;
        QTest::newRow("several lines per stamp")
            << "4o:a 5o:b 5o:c 5o:d 5e:x 5e:y" << edge(5, 1, 2) << 10 << "4o:a 5o:b 5o:c" << true;
        QTest::newRow("stderr alone at the edge")
            << "5o:a 5o:b 5e:x 5e:y" << edge(5, 0, 1) << 10 << "5o:a 5o:b 5e:x" << true;
        QTest::newRow("empty block") << "" << edge(5, 1, 0) << 10 << "" << true;
        QTest::newRow("inside what is shown")
            << "5o:a 5o:b 5e:c" << edge(5, 2, 1) << 10 << "" << true;
        QTest::newRow("later lines of the slack")
            << "3o:a 5e:shown 6o:later 7e:later" << edge(5, 0, 1) << 10 << "3o:a" << true;
        QTest::newRow("newest n kept")
            << "1o:a 2o:b 3o:c 4o:d 9o:shown" << edge(9, 1, 0) << 2 << "3o:c 4o:d" << false;
        QTest::newRow("n from both streams")
            << "1o:a 2e:b 3o:c 4e:d 9e:shown" << edge(9, 0, 1) << 3 << "2e:b 3o:c 4e:d" << false;
        QTest::newRow("all") << "1o:a 2e:b 3o:c 9e:shown" << edge(9, 0, 1) << -1 << "1o:a 2e:b 3o:c"
                             << true;
    }
    void seam() {
        QFETCH(QString, all);
        QFETCH(LogEdge, at);
        QFETCH(int, n);
        QFETCH(QString, block);
        QFETCH(bool, start);
        const QList<LogLine> printed_lines = lines(all);
        const LogBlock got = docker_logs::older_block(of_stream(printed_lines, false),
                                                      of_stream(printed_lines, true), at, n);
        QCOMPARE(notation(got.lines), block);
        QCOMPARE(got.reached_start, start);
    }

    // Joining blocks one after another gives the whole log exactly, for any
    // block size: the edge the span keeps is what the next block needs.
    void blocksJoinToTheWholeLog() {
        const QList<LogLine> log = lines(QStringLiteral(
            "1o:a 1e:b 2o:c 2o:d 2o:e 2e:f 2e:g 3o:h 4e:i 4e:j 4e:k 4o:l 5o:m 5e:n 6e:o"));
        // The log lists 4e lines before 4o:l, while merging puts stdout first, so the merged form
        // is what the joined blocks must equal.
        const QList<LogLine> merged =
            docker_logs::merge_streams(of_stream(log, false), of_stream(log, true));
        for (int n = 1; n <= log.size() + 1; ++n) {
            const int fetched = docker_logs::newest_fetch_count(n);
            LogBlock newest =
                docker_logs::newest_block(of_stream(log, false), of_stream(log, true), n, fetched);
            QList<LogLine> shown = newest.lines;
            // The span keeps only the edge stamps and their counts, which is all the next request
            // needs. With n = 1 the first edge is (6, 0, 1), then (5, 0, 1), then (5, 1, 1) as
            // 5o:m joins 5e:n.
            LogSpan span;
            span.add_older(shown);
            bool start = newest.reached_start;
            // The limit on rounds keeps a block that makes no progress from looping for ever. Even
            // at n = 1, fifteen lines need far fewer.
            for (int round = 0; !start && round < 100; ++round) {
                // What the server sends: per stream, lines up to the edge.
                QList<LogLine> out, err;
                for (const LogLine& line : log) {
                    // Lines at the edge stamp are included, since some of them may not be shown
                    // yet. Asking only for earlier ones would lose the rest of that stamp.
                    if (line.time_nano <= span.oldest->time_nano)
                        (line.is_stderr ? err : out).append(line);
                }
                const LogBlock block = docker_logs::older_block(out, err, *span.oldest, n);
                QVERIFY(block.lines.size() <= n);
                // The edge has to move before the next round, or the same block would be fetched
                // and joined twice.
                span.add_older(block.lines);
                shown = block.lines + shown;
                start = block.reached_start;
            }
            QVERIFY(start);
            QCOMPARE(notation(shown), notation(merged));
        }
    }

    void spanCountsTheEdges() {
        LogSpan span;
        QVERIFY(span.empty());
        // The first lines set both ends of an empty span: stamp 3 has one line per stream, stamp 6
        // has one and two.
        span.add_older(lines(QStringLiteral("3o:a 3e:b 4o:c 6o:d 6e:e 6e:f")));
        QCOMPARE(*span.oldest, edge(3, 1, 1));
        QCOMPARE(*span.newest, edge(6, 1, 2));
        // Older lines at the same stamp add to its counts, so stdout goes from 1 to 3. A different
        // stamp would start the counts anew.
        span.add_older(lines(QStringLiteral("3o:x 3o:y")));
        QCOMPARE(*span.oldest, edge(3, 3, 1));
        span.add_older({});
        QCOMPARE(*span.oldest, edge(3, 3, 1));
        span.add_newer(lines(QStringLiteral("6o:g")));
        QCOMPARE(*span.newest, edge(6, 2, 2));
        // These are not in time order. The edge follows the latest stamp, 8, not the last entry,
        // and its counts start afresh.
        span.add_newer(lines(QStringLiteral("8e:h 7o:i")));
        QCOMPARE(*span.newest, edge(8, 0, 1));
    }

    // The command lines against a stand-in client that prints what it was
    // given: every value arrives as one word, and the older block is cut per
    // stream on the server, with docker's exit code.
    void commandsOnAStandInClient() {
        QTemporaryDir dir;
        const auto write = [&](const char* name, const QByteArray& text) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
            file.close();
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        };
        // Prints 0, the user id of root, whatever its arguments, so a command that asks gets the
        // same answer whoever runs the tests.
        write("id", "#!/bin/sh\necho 0\n");
        // A followed log never ends by itself: STAY keeps the stand-in running.
        write("docker",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >>\"$ARGS.new\"; done\n"
              "mv \"$ARGS.new\" \"$ARGS\"; cat \"$OUT\"; cat \"$ERR\" >&2\n"
              "[ -n \"$STAY\" ] && exec sleep 1000; exit \"$RC\"\n");
        const QList<LogLine> log =
            lines(QStringLiteral("1o:a 2e:b 3o:c 5o:shown 5e:at 5e:shown 6o:later 7e:later"));
        write("out", printed(log, false));
        // The warning has no stamp and is printed last, which shows how the cutting on the server
        // treats such a line.
        write("err", printed(log, true) + "a warning of the client\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), dir.path() + QStringLiteral(":/usr/bin:/bin"));
        env.insert(QStringLiteral("ARGS"), dir.filePath(QStringLiteral("args")));
        env.insert(QStringLiteral("OUT"), dir.filePath(QStringLiteral("out")));
        env.insert(QStringLiteral("ERR"), dir.filePath(QStringLiteral("err")));
        // A quote, spaces, a command substitution and backticks: if any of them were not quoted,
        // the shell would split or run them and the recorded argument would differ.
        const QString id = QStringLiteral("it's $(odd) `x`");
        const auto run = [&](const QString& command, const char* rc) {
            // Removed first, so that arguments left by an earlier run cannot pass for those of
            // this one.
            QFile::remove(dir.filePath(QStringLiteral("args")));
            env.insert(QStringLiteral("RC"), QString::fromLatin1(rc));
            const ProcessOutput result =
                run_process(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, env);
            QFile args(dir.filePath(QStringLiteral("args")));
            (void)args.open(QIODevice::ReadOnly);
            // The newline after the last argument leaves an empty string at the end of the list,
            // so the checks compare only the leading words.
            return std::make_pair(result, QString::fromUtf8(args.readAll()).split('\n'));
        };

        auto [older, older_args] = run(docker_logs::older_command(id, edge(5, 1, 1), 1), "0");
        QCOMPARE(older.exit_code, 0);
        QCOMPARE(older_args.mid(0, 3), (QStringList{"logs", "--timestamps", "--until"}));
        QCOMPARE(older_args.value(3), QStringLiteral("%1.000000005").arg(BASE / S + 10));
        // After "--" the container is not read as an option, even if it begins with a dash.
        QCOMPARE(older_args.mid(4, 2), (QStringList{"--", id}));
        // Per stream the last n + shown-at-edge lines at or before the edge;
        // what has no stamp passes.
        QCOMPARE(older.out, printed(lines(QStringLiteral("3o:c 5o:shown")), false));
        // The limit is n + shown = 1 + 1 = 2 lines, so 2e:b falls away. The warning comes out
        // ahead of the stamped lines although the client printed it last.
        QCOMPARE(older.err, "a warning of the client\n" +
                                printed(lines(QStringLiteral("5e:at 5e:shown")), true));
        // The two shown lines at stamp 5 go, leaving 3o:c and 5e:at, of which the newest one is
        // kept.
        QCOMPARE(older_block_of(older, edge(5, 1, 1), 1), QStringLiteral("5e:at"));
        // A shell pipeline normally returns the status of its last command, so the client's own
        // code has to be carried past the cutting.
        QCOMPARE(run(docker_logs::older_command(id, edge(5, 1, 1), 1), "3").first.exit_code, 3);

        auto [newest, newest_args] = run(docker_logs::newest_command(id, 7), "0");
        QCOMPARE(newest.exit_code, 0);
        QCOMPARE(newest_args.mid(0, 6),
                 (QStringList{"logs", "--timestamps", "--tail", "7", "--", id}));
        QCOMPARE(newest.out, printed(log, false));

        // A stream runs until its input ends, then nothing of it is left.
        const auto streamed = [&](const QString& command) {
            const QString args_path = dir.filePath(QStringLiteral("args"));
            QFile::remove(args_path);
            // A copy, so that STAY does not reach later calls of run(), which wait for the client
            // to exit.
            QProcessEnvironment stay = env;
            stay.insert(QStringLiteral("STAY"), QStringLiteral("1"));
            ChildProcess child;
            QString why;
            if (!child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, &why, stay,
                             ChildProcess::Output::Pipe, ChildProcess::Output::Pipe, true))
                qFatal("%s", qPrintable(why));
            [&] {
                QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args_path), 10000);
            }();
            // Leaves time for a command that would end by itself to do so, before checking that it
            // still runs.
            QTest::qWait(100);
            [&] {
                QVERIFY(child.running());
            }();
            child.close_input();
            [&] {
                QVERIFY(child.finish(10000));
            }();
            QFile args(args_path);
            (void)args.open(QIODevice::ReadOnly);
            return QString::fromUtf8(args.readAll()).split('\n');
        };
        const auto follow = [&](std::optional<qint64> since) {
            return streamed(docker_logs::follow_command(id, since)).mid(0, 6);
        };
        // Without a starting time only lines written from now on are wanted, hence a tail of 0.
        QCOMPARE(follow(std::nullopt),
                 (QStringList{"logs", "--follow", "--timestamps", "--tail", "0", "--"}));
        QCOMPARE(follow(BASE + 5),
                 (QStringList{"logs", "--follow", "--timestamps", "--since",
                              QStringLiteral("%1.000000005").arg(BASE / S), "--"}));
        // Zero is not the same as no value: it asks for the whole log, so neither --since nor
        // --tail is given.
        QCOMPARE(follow(0).mid(0, 5), (QStringList{"logs", "--follow", "--timestamps", "--", id}));
        QCOMPARE(streamed(docker_logs::all_older_command(id, std::nullopt)).mid(0, 4),
                 (QStringList{"logs", "--timestamps", "--", id}));
    }

private:
    // Kept out of the private slots, since Qt Test would run it as a test there. No finish() is
    // needed, because the command's output ends in newlines.
    static QString older_block_of(const ProcessOutput& result, const LogEdge& at, int n) {
        LogLineReader reader;
        QList<LogLine> got = reader.feed(result.out, false);
        got += reader.feed(result.err, true);
        return notation(
            docker_logs::older_block(of_stream(got, false), of_stream(got, true), at, n).lines);
    }
};

// Runs the tests with a core application, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDockerLogs)
#include "test_docker_logs.moc"
