/*
 * Checks how docker_output turns text printed by docker commands into containers, stats, images,
 * log text and info. Input comes from fixture files read by fixture() or from strings in the tests
 * and goes straight into the parsers, so no Docker has to run. In a container list, lines that are
 * not JSON, such as warnings, are passed over, while JSON of the wrong shape raises
 * DockerOutputError, whose message error_of hands back as text. A slot with a _data partner runs
 * once per row and fetches its columns by name. The tests share no state and can run in any order.
 */
#include "controllers/docker/docker_output.h"

#include <QFile>
#include <QtTest>

namespace {

// KELVANE_TEST_DATA must be a string literal, since the compiler joins it to "/docker/" inside
// QStringLiteral. A file that cannot be opened ends the whole test program through qFatal, so no
// test goes on with empty text.
QString fixture(const QString& name) {
    QFile f(QStringLiteral(KELVANE_TEST_DATA "/docker/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// An empty result means that f did not throw, so callers test for a message that is not empty.
// Only DockerOutputError is caught; another exception type leaves this function and is not
// mistaken for the expected failure.
template <class F>
QString error_of(F f) {
    try {
        f();
    } catch (const DockerOutputError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestDockerParsing : public QObject {
    Q_OBJECT

private slots:
    void containerListFromRealisticOutput() {
        const QList<Container> list = docker_output::parse_containers(fixture("ps_all.jsonl"));
        // A failed QCOMPARE returns from the test function, so this size check also protects the
        // fixed indexes 0 to 5 below. The indexes follow the order of the lines in the fixture.
        QCOMPARE(list.size(), 6); // the warning and the blank line are skipped
        const Container& db = list[0];
        QCOMPARE(db.id, QStringLiteral("4f2c9a0b1d3e"));
        QCOMPARE(db.name, QStringLiteral("app-db-1"));
        QCOMPARE(db.image, QStringLiteral("postgres:16"));
        QVERIFY(db.state == ContainerState::RUNNING);
        QCOMPARE(db.status, QStringLiteral("Up 3 days (healthy)"));
        QCOMPARE(db.ports, QStringLiteral("5432/tcp"));
        QCOMPARE(db.created, QStringLiteral("2024-05-02 10:14:33 +0200 CEST"));

        QCOMPARE(list[1].name, QStringLiteral("web"));
        QVERIFY(list[1].state == ContainerState::EXITED);
        // The port text stays one string, with the comma between the IPv4 and IPv6 mappings kept.
        QCOMPARE(list[1].ports, QStringLiteral("0.0.0.0:8080->80/tcp, :::8080->80/tcp"));
        // Slashes inside a name are part of it and have to survive; only leading ones are removed,
        // as the rows of containerFields show.
        QCOMPARE(list[2].name, QStringLiteral("tools/a/b"));
        // A full id of 64 characters is not shortened, and the 12 characters of the first
        // container are not padded.
        QCOMPARE(list[2].id.size(), 64);
        QVERIFY(list[2].state == ContainerState::PAUSED);
        QCOMPARE(list[3].name, QStringLiteral("fresh")); // line with blanks around it
        QVERIFY(list[3].state == ContainerState::CREATED);
        QVERIFY(list[4].state == ContainerState::UNKNOWN); // "removing"
        QVERIFY(list[5].state == ContainerState::UNKNOWN); // no "State"
        // QCOMPARE treats a null and an empty QString as equal, so this passes for either.
        QCOMPARE(list[5].status, QString());
    }

    void containerFields_data() {
        // The column names and types here must match the QFETCH lines in containerFields, or the
        // fetch fails at run time.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("id");
        QTest::newRow("leading slash") << R"({"Names":"/web","State":"running"})"
                                       << "web"
                                       << "running"
                                       << "";
        // Every leading slash goes, not just one: "//a/b" becomes "a/b". The state is matched
        // without regard to case, so "Running" is read as "running".
        QTest::newRow("two leading slashes") << R"({"Names":"//a/b","State":"Running"})"
                                             << "a/b"
                                             << "running"
                                             << "";
        QTest::newRow("stopped") << R"({"State":"stopped"})"
                                 << ""
                                 << "stopped"
                                 << "";
        QTest::newRow("upper case") << R"({"State":"DEAD"})"
                                    << ""
                                    << "dead"
                                    << "";
        QTest::newRow("restarting") << R"({"State":"restarting"})"
                                    << ""
                                    << "restarting"
                                    << "";
        // An empty state counts as unknown, just like a missing one. A null or numeric state is an
        // error instead, see containerLinesThatFail.
        QTest::newRow("empty state") << R"({"State":""})"
                                     << ""
                                     << "unknown"
                                     << "";
        // The id is more lenient than the state: the number 123 becomes the text "123".
        QTest::newRow("numeric id") << R"({"ID":123,"State":"exited"})"
                                    << ""
                                    << "exited"
                                    << "123";
        // A null id must give empty text, not the word "null".
        QTest::newRow("null id") << R"({"ID":null})"
                                 << ""
                                 << "unknown"
                                 << "";
        QTest::newRow("unicode name") << R"({"Names":"/grüße-🐳"})"
                                      << "grüße-🐳"
                                      << "unknown"
                                      << "";
    }

    void containerFields() {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QString, state);
        QFETCH(QString, id);
        const QList<Container> list = docker_output::parse_containers(line);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].name, name);
        // Comparing the state's text rather than the enum lets the rows hold plain strings, and
        // checks container_state_value along with the parser.
        QCOMPARE(container_state_value(list[0].state), state);
        QCOMPARE(list[0].id, id);
    }

    void containerLinesThatFail_data() {
        QTest::addColumn<QString>("output");
        // The first line is a good container, yet the array on the second fails the call: one bad
        // line discards the whole list instead of being skipped.
        QTest::newRow("array") << "{\"ID\":\"a\"}\n[1,2]";
        // 42 is valid JSON but not an object, so it fails, unlike a line of plain words, which is
        // skipped.
        QTest::newRow("number") << "42";
        QTest::newRow("state not text") << R"({"State":1})";
        QTest::newRow("state null") << R"({"State":null})";
        QTest::newRow("names not text") << R"({"Names":["a"]})";
    }

    void containerLinesThatFail() {
        QFETCH(QString, output);
        // Only the presence of a message is checked, so its wording can change without breaking
        // these rows.
        QVERIFY(!error_of([&] { docker_output::parse_containers(output); }).isEmpty());
    }

    void emptyOutputs_data() {
        // Each row goes through four parsers, so a new row must be empty for the JSON ones and for
        // the tab-separated ones alike.
        QTest::addColumn<QString>("output");
        QTest::newRow("empty") << "";
        QTest::newRow("blank lines") << "\n  \n\t\n";
        QTest::newRow("only a warning") << "WARNING: something\n";
        // Too deep to be a container: refused before anything recurses over it.
        QTest::newRow("ID nested 100000 deep")
            << "{\"ID\": " + QString(100000, '[') + QString(100000, ']') + "}";
    }

    void emptyOutputs() {
        QFETCH(QString, output);
        QVERIFY(docker_output::parse_containers(output).isEmpty());
        QVERIFY(docker_output::parse_stats(output).isEmpty());
        QVERIFY(docker_output::parse_images(output).isEmpty());
        QVERIFY(!docker_output::parse_first_container(output).has_value());
    }

    void firstContainerOnly() {
        // The blank line in front is passed over, and the search ends at "one" without returning
        // the second container.
        const auto c = docker_output::parse_first_container(
            "\n{\"ID\":\"one\",\"State\":\"running\"}\n{\"ID\":\"two\"}\n");
        QVERIFY(c.has_value());
        QCOMPARE(c->id, QStringLiteral("one"));
        // Unlike parse_containers, this parser does not skip a line that is not JSON: the valid
        // container after it is not returned.
        QVERIFY(!docker_output::parse_first_container("not json\n{\"ID\":\"x\"}").has_value());
    }

    void statsWorkedExample() {
        // Seven fields separated by tabs. Only the memory field is cut at " / ", into usage
        // "12.5MiB" and limit "1.944GiB"; the two I/O fields keep both halves in one string.
        const QList<ContainerStats> s = docker_output::parse_stats(
            "4f2c9a\tweb\t0.15%\t12.5MiB / 1.944GiB\t0.63%\t1.2kB / 0B\t0B / 0B\n");
        QCOMPARE(s.size(), 1);
        QCOMPARE(s[0].container_id, QStringLiteral("4f2c9a"));
        QCOMPARE(s[0].name, QStringLiteral("web"));
        // QCOMPARE compares doubles with a small relative tolerance, so the parsed value need not
        // match the literal bit for bit.
        QCOMPARE(s[0].cpu_percent, 0.15);
        QCOMPARE(s[0].memory_usage, QStringLiteral("12.5MiB"));
        QCOMPARE(s[0].memory_limit, QStringLiteral("1.944GiB"));
        QCOMPARE(s[0].memory_percent, 0.63);
        QCOMPARE(s[0].net_io, QStringLiteral("1.2kB / 0B"));
        QCOMPARE(s[0].block_io, QStringLiteral("0B / 0B"));
    }

    void statsLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<double>("cpu");
        // Without the separator the whole field becomes the usage and the limit stays empty; the
        // line still counts.
        QTest::newRow("no ' / ' in memory") << "a\tn\t1%\t12MiB\t2%\tx\ty" << 1 << "12MiB"
                                            << "" << 1.0;
        // Of "1 / 2 / 3" the first two pieces are used and the third is dropped.
        QTest::newRow("three pieces") << "a\tn\t1%\t1 / 2 / 3\t2%\tx\ty" << 1 << "1"
                                      << "2" << 1.0;
        // An empty percent field reads as 0, whereas " %" fails in statsOfStoppedContainerFail.
        QTest::newRow("empty percent") << "a\tn\t\t1 / 2\t\tx\ty" << 1 << "1"
                                       << "2" << 0.0;
        QTest::newRow("double percent sign") << "a\tn\t5%%\t1 / 2\t0%\tx\ty" << 1 << "1"
                                             << "2" << 5.0;
        QTest::newRow("blanks around number") << "a\tn\t 7.5 %\t1 / 2\t0%\tx\ty" << 1 << "1"
                                              << "2" << 7.5;
        // Six fields are one short, so the line is left out without an error. The remaining
        // columns are fillers, as statsLines does not look at them when count is 0.
        QTest::newRow("too few fields") << "a\tn\t1%\t1 / 2\t2%\tx" << 0 << ""
                                        << "" << 0.0;
        QTest::newRow("extra fields") << "a\tn\t3%\t1 / 2\t2%\tx\ty\tz" << 1 << "1"
                                      << "2" << 3.0;
    }

    void statsLines() {
        QFETCH(QString, line);
        QFETCH(int, count);
        QFETCH(QString, usage);
        QFETCH(QString, limit);
        QFETCH(double, cpu);
        const QList<ContainerStats> s = docker_output::parse_stats(line);
        QCOMPARE(s.size(), count);
        // Rows that expect no entry must stop here, as s[0] does not exist for them.
        if (count) {
            QCOMPARE(s[0].memory_usage, usage);
            QCOMPARE(s[0].memory_limit, limit);
            QCOMPARE(s[0].cpu_percent, cpu);
        }
    }

    // One container's line as the view reads it: figures, none because it
    // runs no processes (older clients print "--", newer ones zeros), or
    // why there are none.
    void containerFigures_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("shown"); // cpu|usage|limit|mem%|net|block|pids, or "-"
        QTest::addColumn<QString>("error");
        QTest::newRow("running")
            << "4f2c9a\tweb\t0.15%\t12.5MiB / 1.944GiB\t0.63%\t1.2kB / 0B\t0B / 0B\t3\n"
            << "0.15|12.5MiB|1.944GiB|0.63|1.2kB / 0B|0B / 0B|3"
            << "";
        // The eighth field is optional: without it the figures are still given and pids is empty,
        // which leaves the trailing "|" in the expected text.
        QTest::newRow("no process count") << "a\tn\t1%\t1MiB / 2GiB\t2%\tx\ty\n"
                                          << "1|1MiB|2GiB|2|x|y|"
                                          << "";
        // A process count of 0 alone does not mean stopped. Here the memory is 1MiB / 2GiB, so the
        // figures are shown; the newer client's row below has 0B / 0B as well and shows none.
        QTest::newRow("no process count in the cgroup")
            << "a\tn\t0.00%\t1MiB / 2GiB\t0.05%\tx\ty\t0"
            << "0|1MiB|2GiB|0.05|x|y|0"
            << "";
        // "--" is an ordinary stopped container here and gives no error, while parse_stats throws
        // on it.
        QTest::newRow("stopped, older client") << "a\tn\t--\t0B / 0B\t--\t0B / 0B\t0B / 0B\t--"
                                               << "-"
                                               << "";
        QTest::newRow("stopped, newer client")
            << "a\tn\t0.00%\t0B / 0B\t0.00%\t0B / 0B\t0B / 0B\t0\n"
            << "-"
            << "";
        QTest::newRow("warning line first")
            << "WARNING: no swap limit support\na\tn\t1%\t1B / 2B\t2%\tx\ty\t1"
            << "1|1B|2B|2|x|y|1"
            << "";
        // The message is compared word for word, so rewording it in the parser means changing this
        // row too.
        QTest::newRow("nothing printed") << "\n"
                                         << "-"
                                         << "docker stats lieferte keine Werte";
    }

    void containerFigures() {
        QFETCH(QString, output);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        const ContainerFigures f = docker_output::parse_container_figures(output);
        // Stays "-" when there are no stats, so one string comparison covers both outcomes.
        // QString::number drops trailing zeros: 0.00% appears as "0" and 1% as "1".
        QString got = QStringLiteral("-");
        if (const std::optional<ContainerStats>& s = f.stats)
            got = QStringList{QString::number(s->cpu_percent),
                              s->memory_usage,
                              s->memory_limit,
                              QString::number(s->memory_percent),
                              s->net_io,
                              s->block_io,
                              s->pids}
                      .join('|');
        QCOMPARE(got, shown);
        QCOMPARE(f.error, error);
    }

    void statsOfStoppedContainerFail() {
        // Docker prints "--" for a container that is not running.
        const QString error =
            error_of([] { docker_output::parse_stats(fixture("stats_with_stopped.txt")); });
        // The message has to quote the value that could not be read; on failure QVERIFY2 prints
        // the message that came instead.
        QVERIFY2(error.contains(QLatin1String("--")), qPrintable(error));
        QVERIFY(!error_of([] { docker_output::parse_percent(" %"); }).isEmpty());
        QVERIFY(!error_of([] { docker_output::parse_percent("abc%"); }).isEmpty());
        // Only the stopped markers are tolerated by parse_container_figures. Other text that is no
        // number still throws and does not end up in the error field.
        QVERIFY(!error_of([] {
                     docker_output::parse_container_figures("a\tn\tabc%\t1 / 2\t1%\tx\ty\t1");
                 }).isEmpty());
    }

    void images() {
        const QList<DockerImage> list = docker_output::parse_images(fixture("images.txt"));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].id, QStringLiteral("sha256:5f5e"));
        QCOMPARE(list[0].repository, QStringLiteral("postgres"));
        QCOMPARE(list[0].tag, QStringLiteral("16"));
        QCOMPARE(list[0].size, QStringLiteral("432MB"));
        QCOMPARE(list[0].created, QStringLiteral("2024-04-30 12:00:00 +0200 CEST"));
        QCOMPARE(list[1].repository, QStringLiteral("<none>"));
        QCOMPARE(list[1].created, QStringLiteral("2024-01-01 00:00:00 +0000 UTC"));
    }

    void logText_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "a\nb\n"
                               << "a\nb\n";
        QTest::newRow("terminal line ends") << "a\r\nb\r\n"
                                            << "a\nb\n";
        QTest::newRow("progress redraws") << "10%\r50%\r100%\n"
                                          << "10%\n50%\n100%\n";
        // "\r\n" has to count as one line end before a lone "\r" becomes another: "x\r\n\ry" gives
        // two breaks. Replacing each "\r" by itself would give three.
        QTest::newRow("mixed") << "x\r\n\ry\n"
                               << "x\n\ny\n";
    }

    void logText() {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(docker_output::clean_log_text(raw), shown);
    }

    void info() {
        const auto doc = docker_output::parse_info(
            R"({"ID":"X","Containers":3,"ServerVersion":"24.0.7","Runtimes":{"runc":{}}})"
            "\n");
        QCOMPARE(doc.at("Containers").get<int>(), 3);
        // Sorted keys would put "Containers" first, so finding "ID" here shows that the order of
        // the input is preserved.
        QCOMPARE(doc.begin().key(), std::string("ID")); // key order kept
        // Bad input to parse_info gives an empty document and no exception. That holds for text
        // that is not JSON, for JSON that is no object, for nothing at all and for nesting too
        // deep to accept.
        QVERIFY(docker_output::parse_info("not json").empty());
        QVERIFY(docker_output::parse_info("[1]").empty());
        QVERIFY(docker_output::parse_info("").empty());
        QVERIFY(docker_output::parse_info(QString(100000, '[') + QString(100000, ']')).empty());
    }
};

// The parsers need no window system, so the test runs with a QCoreApplication. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDockerParsing)
#include "test_docker_parsing.moc"
