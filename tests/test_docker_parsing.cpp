/*
 * Checks the functions that turn text printed by docker commands into containers, stats, images,
 * inspection details and compose calls, on recorded output as well as on short lines written here.
 * Many checks come in pairs: the slot ending in _data fills a table, and Qt Test runs the slot of
 * the same name once per row, which fetches the columns by name and type. Recorded files are read
 * from the test data folder, and a thrown DockerOutputError is turned into text so that a failure
 * can be checked like a value. The listing joined with its inspection serves both the detail and
 * the grouping checks. The slots share no changing state, so each can run alone or in another
 * order.
 */
#include "controllers/docker/compose_project.h"
#include "controllers/docker/docker_output.h"

#include <QFile>
#include <QtTest>

namespace {

// KELVANE_TEST_DATA has to be a macro for a string literal, because it is pasted together with the
// subfolder at compile time. The bytes are decoded as UTF-8.
QString fixture(const QString& name) {
    QFile f(QStringLiteral(KELVANE_TEST_DATA "/docker/") + name);
    // QVERIFY leaves a function with a bare return, which does not compile where a QString is
    // returned. qFatal ends the whole run instead, so no check goes on with empty text.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// Gives the message of a DockerOutputError, or a null string when the call went through. An
// exception of another type is not caught here. Callers test for a non-empty result, so the
// message itself must not be empty.
template <class F>
QString error_of(F f) {
    try {
        f();
    } catch (const DockerOutputError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The recorded listing with what the recorded inspection told of it.
QList<Container> recorded_listing() {
    // The standard error text goes in beside the lines, because with_details drops a listed
    // container that is named there as gone.
    return docker_output::with_details(
        docker_output::parse_containers(fixture("ps_projects.jsonl")),
        docker_output::parse_inspection(fixture("inspect_compose_projects.jsonl"),
                                        fixture("inspect_compose_projects.err")));
}

// The recorded folders of the test engine's compose projects.
const QString RECORDED = QStringLiteral("/tmp/kelvane-docker-lYAPsV");

} // namespace

// Makes the enum usable as a table column, since addColumn and QFETCH pass values through
// QMetaType. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ContainerHealth)

class TestDockerParsing : public QObject {
    Q_OBJECT

private slots:
    void containerListFromRealisticOutput() {
        const QList<Container> list = docker_output::parse_containers(fixture("ps_all.jsonl"));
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
        QCOMPARE(list[1].ports, QStringLiteral("0.0.0.0:8080->80/tcp, :::8080->80/tcp"));
        QCOMPARE(list[2].name, QStringLiteral("tools/a/b"));
        // Ids keep the length docker printed: 12 characters in the first container, 64 here. Code
        // that compares ids from two commands must therefore match by prefix.
        QCOMPARE(list[2].id.size(), 64);
        QVERIFY(list[2].state == ContainerState::PAUSED);
        QCOMPARE(list[3].name, QStringLiteral("fresh")); // line with blanks around it
        QVERIFY(list[3].state == ContainerState::CREATED);
        // A state without an enumerator becomes UNKNOWN and the container stays in the list,
        // rather than the whole listing failing.
        QVERIFY(list[4].state == ContainerState::UNKNOWN); // "removing"
        QVERIFY(list[5].state == ContainerState::UNKNOWN); // no "State"
        QCOMPARE(list[5].status, QString());
    }

    // Each row is one line of output. Most leave out fields, which shows that a line without a
    // name or an id still counts as one container, with those fields empty.
    void containerFields_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("id");
        QTest::newRow("leading slash") << R"({"Names":"/web","State":"running"})"
                                       << "web"
                                       << "running"
                                       << "";
        // Every slash at the front goes while the inner one stays, so "//a/b" gives "a/b". The
        // state is matched without regard to case.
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
        // An empty state is treated like an absent one. A state that is not text is an error
        // instead, see containerLinesThatFail.
        QTest::newRow("empty state") << R"({"State":""})"
                                     << ""
                                     << "unknown"
                                     << "";
        // A number is taken over as its digits, so 123 becomes the text "123".
        QTest::newRow("numeric id") << R"({"ID":123,"State":"exited"})"
                                    << ""
                                    << "exited"
                                    << "123";
        // Null is accepted for the id and read as empty, although null is refused for the state.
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
        // The size is checked first because a failed QCOMPARE returns from the slot, which keeps
        // list[0] from being read on an empty list.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].name, name);
        // The state is compared through its text form, so the table can hold plain strings and the
        // conversion back to text is checked as well.
        QCOMPARE(container_state_value(list[0].state), state);
        QCOMPARE(list[0].id, id);
    }

    // Lines that are valid JSON but do not have the form of a container. These throw, whereas a
    // line that is no JSON, such as a warning, is skipped.
    void containerLinesThatFail_data() {
        QTest::addColumn<QString>("output");
        // The first line is a good container, yet the call throws: one malformed line fails the
        // whole output instead of giving a shortened list.
        QTest::newRow("array") << "{\"ID\":\"a\"}\n[1,2]";
        QTest::newRow("number") << "42";
        QTest::newRow("state not text") << R"({"State":1})";
        QTest::newRow("state null") << R"({"State":null})";
        QTest::newRow("names not text") << R"({"Names":["a"]})";
    }

    void containerLinesThatFail() {
        QFETCH(QString, output);
        QVERIFY(!error_of([&] { docker_output::parse_containers(output); }).isEmpty());
    }

    void emptyOutputs_data() {
        QTest::addColumn<QString>("output");
        QTest::newRow("empty") << "";
        QTest::newRow("blank lines") << "\n  \n\t\n";
        QTest::newRow("only a warning") << "WARNING: something\n";
        // Too deep to be a container: refused before anything recurses over it.
        QTest::newRow("ID nested 100000 deep")
            << "{\"ID\": " + QString(100000, '[') + QString(100000, ']') + "}";
    }

    // Runs the same text through four parsers. Output without any usable line is a normal result
    // for them, an empty list or no value, and not an exception.
    void emptyOutputs() {
        QFETCH(QString, output);
        QVERIFY(docker_output::parse_containers(output).isEmpty());
        QVERIFY(docker_output::parse_stats(output).isEmpty());
        QVERIFY(docker_output::parse_images(output).isEmpty());
        QVERIFY(!docker_output::parse_first_container(output).has_value());
    }

    void firstContainerOnly() {
        // The leading blank line is passed over, and the second container is ignored.
        const auto c = docker_output::parse_first_container(
            "\n{\"ID\":\"one\",\"State\":\"running\"}\n{\"ID\":\"two\"}\n");
        // Needed before c is dereferenced, as reading an empty optional is undefined.
        QVERIFY(c.has_value());
        QCOMPARE(c->id, QStringLiteral("one"));
        // The first line that is not blank decides. It is no JSON here, so the result is empty
        // although a container follows; parse_containers would skip such a line and go on.
        QVERIFY(!docker_output::parse_first_container("not json\n{\"ID\":\"x\"}").has_value());
    }

    void statsWorkedExample() {
        // Seven fields separated by tabs: id, name, CPU, memory, memory percent, network and block
        // traffic. Only the memory field is split at " / ", into usage and limit; the two traffic
        // pairs stay one text each.
        const QList<ContainerStats> s = docker_output::parse_stats(
            "4f2c9a\tweb\t0.15%\t12.5MiB / 1.944GiB\t0.63%\t1.2kB / 0B\t0B / 0B\n");
        QCOMPARE(s.size(), 1);
        QCOMPARE(s[0].container_id, QStringLiteral("4f2c9a"));
        QCOMPARE(s[0].name, QStringLiteral("web"));
        // QCOMPARE compares doubles with a small relative tolerance, so 0.15 need not match to the
        // last bit.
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
        // Without the separator the whole field is the usage and the limit stays empty; the line
        // is still taken.
        QTest::newRow("no ' / ' in memory") << "a\tn\t1%\t12MiB\t2%\tx\ty" << 1 << "12MiB"
                                            << "" << 1.0;
        // "1 / 2 / 3" gives usage "1" and limit "2"; the third piece is dropped.
        QTest::newRow("three pieces") << "a\tn\t1%\t1 / 2 / 3\t2%\tx\ty" << 1 << "1"
                                      << "2" << 1.0;
        // An empty percent field counts as 0.0. A lone percent sign after a blank is an error
        // instead, see statsOfStoppedContainerFail.
        QTest::newRow("empty percent") << "a\tn\t\t1 / 2\t\tx\ty" << 1 << "1"
                                       << "2" << 0.0;
        // Both percent signs are removed before the number is read, so "5%%" gives 5.0.
        QTest::newRow("double percent sign") << "a\tn\t5%%\t1 / 2\t0%\tx\ty" << 1 << "1"
                                             << "2" << 5.0;
        QTest::newRow("blanks around number") << "a\tn\t 7.5 %\t1 / 2\t0%\tx\ty" << 1 << "1"
                                              << "2" << 7.5;
        // Six fields are one too few, so the line is skipped without an error. The last three
        // columns of this row are fillers that the check does not look at.
        QTest::newRow("too few fields") << "a\tn\t1%\t1 / 2\t2%\tx" << 0 << ""
                                        << "" << 0.0;
        // Further fields do not disturb the first seven. An eighth field is where the process
        // count stands in containerFigures_data.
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
        // Rows that expect no result have no s[0] to read.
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
        // Without the eighth field the figures are still given and the process count is empty,
        // hence the trailing bar in the expected text.
        QTest::newRow("no process count") << "a\tn\t1%\t1MiB / 2GiB\t2%\tx\ty\n"
                                          << "1|1MiB|2GiB|2|x|y|"
                                          << "";
        // A process count of 0 alone does not mean stopped: 1MiB of memory is in use, so the
        // figures are shown. Compare the row for newer clients, where memory is 0B as well.
        QTest::newRow("no process count in the cgroup")
            << "a\tn\t0.00%\t1MiB / 2GiB\t0.05%\tx\ty\t0"
            << "0|1MiB|2GiB|0.05|x|y|0"
            << "";
        QTest::newRow("stopped, older client") << "a\tn\t--\t0B / 0B\t--\t0B / 0B\t0B / 0B\t--"
                                               << "-"
                                               << "";
        // Here memory usage, limit and process count are all zero. That is read as no running
        // processes, so there are no figures and also no error.
        QTest::newRow("stopped, newer client")
            << "a\tn\t0.00%\t0B / 0B\t0.00%\t0B / 0B\t0B / 0B\t0\n"
            << "-"
            << "";
        QTest::newRow("warning line first")
            << "WARNING: no swap limit support\na\tn\t1%\t1B / 2B\t2%\tx\ty\t1"
            << "1|1B|2B|2|x|y|1"
            << "";
        // No line at all is the case in this table that sets the error text. It is compared word
        // for word, so a change of the message has to be made here too.
        QTest::newRow("nothing printed") << "\n"
                                         << "-"
                                         << "docker stats lieferte keine Werte";
    }

    void containerFigures() {
        QFETCH(QString, output);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        const ContainerFigures f = docker_output::parse_container_figures(output);
        // Stays "-" when there are no figures; otherwise the seven values are joined with bars.
        QString got = QStringLiteral("-");
        // QString::number writes up to six significant digits and no trailing zeros, so 2.0
        // appears as "2" and 0.15 as "0.15" in the table.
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
        // The message has to carry the text that could not be read. parse_stats throws on the
        // dashes, while parse_container_figures and parse_usage take them as a container that is
        // not running.
        QVERIFY2(error.contains(QLatin1String("--")), qPrintable(error));
        QVERIFY(!error_of([] { docker_output::parse_percent(" %"); }).isEmpty());
        QVERIFY(!error_of([] { docker_output::parse_percent("abc%"); }).isEmpty());
        // Only dashes are taken for a stopped container. Any other text that is no number, such as
        // "abc%", throws here as well and is not put into the error field.
        QVERIFY(!error_of([] {
                     docker_output::parse_container_figures("a\tn\tabc%\t1 / 2\t1%\tx\ty\t1");
                 }).isEmpty());
    }

    // docker inspect with the view's template, as the test engine printed
    // it: containers with and without a health check, one that restarted,
    // compose projects brought up by docker-compose with the default file,
    // another file and from the parent folder, and labels set by hand.
    void inspection_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ContainerHealth>("health");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QStringList>("files");
        // Containers without a health check report NONE, which is a value of its own and not a
        // failed check.
        const ContainerHealth none = ContainerHealth::NONE;
        QTest::newRow("check passes") << "hc-ok" << ContainerHealth::HEALTHY << 0 << ""
                                      << "" << QStringList();
        QTest::newRow("check fails") << "hc-bad" << ContainerHealth::UNHEALTHY << 0 << ""
                                     << "" << QStringList();
        QTest::newRow("no check run yet") << "hc-wait" << ContainerHealth::STARTING << 0 << ""
                                          << "" << QStringList();
        QTest::newRow("restart policy") << "flappy" << none << 7 << ""
                                        << "" << QStringList();
        QTest::newRow("paused") << "frozen" << none << 0 << ""
                                << "" << QStringList();
        // The folder contains a blank, and the file stands as it was given, relative to the folder
        // compose ran in.
        QTest::newRow("default file") << "recone_worker_1" << none << 0 << "recone"
                                      << RECORDED + "/rec one" << QStringList{"docker-compose.yml"};
        QTest::newRow("other file, other name")
            << "side1_side_1" << none << 0 << "side1" << RECORDED + "/rec one"
            << QStringList{"other.yml"};
        // The project folder is the subfolder, while both files are relative to its parent.
        // compose_invocation has to work out that parent again, see composeInvocation_data.
        QTest::newRow("two files, from the parent folder")
            << "subp2_side_1" << none << 0 << "subp2" << RECORDED + "/rec two/sub"
            << QStringList{"sub/x.yml", "other.yml"};
        // The name must come through unchanged: its comma is no separator, unlike in the list of
        // files, and its line end does not break the line-by-line reading.
        QTest::newRow("labels by hand, with comma, quote and line end")
            << "lbl" << none << 0 << "we,ird\"x\nz"
            << "/a b/c" << QStringList();
    }

    void inspection() {
        QFETCH(QString, name);
        QFETCH(ContainerHealth, health);
        QFETCH(int, restarts);
        QFETCH(QString, project);
        QFETCH(QString, dir);
        QFETCH(QStringList, files);
        // Kept in a variable so that begin(), end() and the iterator found all belong to the same
        // list.
        const QList<Container> listed = recorded_listing();
        const auto c = std::find_if(listed.begin(), listed.end(),
                                    [&](const Container& c) { return c.name == name; });
        // Has to come before the iterator is used, as end() must not be dereferenced.
        QVERIFY(c != listed.end());
        QCOMPARE(c->health, health);
        // The restart count is optional: no value means inspect told nothing, which differs from
        // 0. QCOMPARE wants the same type on both sides, hence the wrapping.
        QCOMPARE(c->restarts, std::optional<int>(restarts));
        QCOMPARE(c->compose.name, project);
        QCOMPARE(c->compose.working_dir, dir);
        QCOMPARE(c->compose.config_files, files);
    }

    void inspectionOfAll() {
        const ContainerInspection inspection = docker_output::parse_inspection(
            fixture("inspect_compose_projects.jsonl"), fixture("inspect_compose_projects.err"));
        QCOMPARE(inspection.details.size(), 20);
        // Inspect gives full ids, while a listing may hold short ones.
        QCOMPARE(inspection.details[0].id.size(), 64);
        // Asked for two it did not know: it names them on standard error.
        QCOMPARE(inspection.unknown, (QStringList{"0123456789ab", "gone-name"}));
        QCOMPARE(recorded_listing().size(), 20);
    }

    // Lines that are not the template's, or tell of no container.
    void inspectionLines_data() {
        // Each expected container is written as id, health, restarts and project, joined by
        // colons. Health is the number of its enumerator, so changing the order of ContainerHealth
        // changes these rows.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("details"); // id:health:restarts:project per container
        QTest::addColumn<QStringList>("unknown");
        // Null labels are read as empty text, and an empty health as 0, the value for no check.
        QTest::newRow("labels null (raw JSON)")
            << R"({"id":"a1","restarts":2,"health":"","project":null,"dir":null,"files":null})"
            << ""
            << "a1:0:2:" << QStringList();
        // A health word that is not known gives 0 and does not lose the container or its other
        // details.
        QTest::newRow("health unknown to us")
            << R"({"id":"a1","restarts":0,"health":"none","project":"p","dir":"/d","files":"f"})"
            << ""
            << "a1:0:0:p" << QStringList();
        // All four lines are dropped silently: no id, no JSON, an array, and an id that is a
        // number. parse_containers throws on the array, so the two parsers differ in strictness.
        QTest::newRow("no id, not json, not an object")
            << "{\"restarts\":1}\nnot json\n[1]\n{\"id\":7}\n"
            << ""
            << "" << QStringList();
        // A restart count given as text is read as 0, while the container and its health, 2 for
        // healthy, are kept.
        QTest::newRow("restarts not a number") << R"({"id":"a1","restarts":"3","health":"healthy"})"
                                               << ""
                                               << "a1:2:0:" << QStringList();
        // Both wordings are understood, and the name is what follows the last colon: a1 and b2.
        QTest::newRow("older client, daemon's words")
            << ""
            << "Error: No such object: a1\nError response from daemon: No such container: b2\n"
            << "" << QStringList{"a1", "b2"};
        // This message has colons too, but must not yield a name. A name taken from it would count
        // as a container that has gone, and with_details removes those.
        QTest::newRow("template error is no unknown container")
            << ""
            << "template parsing error: template: :1:73: executing \"\" at <.State.Health>: "
               "map has no entry for key \"Health\"\n"
            << "" << QStringList();
    }

    void inspectionLines() {
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, details);
        QFETCH(QStringList, unknown);
        const ContainerInspection inspection = docker_output::parse_inspection(out, err);
        QStringList got;
        for (const ContainerDetails& d : inspection.details)
            got << QStringLiteral("%1:%2:%3:%4")
                       .arg(d.id)
                       .arg(int(d.health))
                       .arg(d.restarts)
                       .arg(d.compose.name);
        QCOMPARE(got.join(' '), details);
        QCOMPARE(inspection.unknown, unknown);
    }

    // The listing with the details: matched by the start of the id, a
    // container inspect no longer knew is gone, one it told nothing of
    // stays without details.
    void withDetails() {
        // Three containers for three outcomes: aaa has details, bbb is reported as gone, and ccc
        // is mentioned nowhere.
        const QList<Container> listed = docker_output::parse_containers(
            "{\"ID\":\"aaa\",\"Names\":\"a\",\"State\":\"running\"}\n"
            "{\"ID\":\"bbb\",\"Names\":\"b\",\"State\":\"exited\"}\n"
            "{\"ID\":\"ccc\",\"Names\":\"c\",\"State\":\"running\"}\n");
        const ContainerInspection inspection = docker_output::parse_inspection(
            R"({"id":"aaa111","restarts":4,"health":"unhealthy","project":"p","dir":"/d","files":"x.yml,y.yml"})",
            "Error: No such container: bbb\n");
        const QList<Container> shown = docker_output::with_details(listed, inspection);
        // Of three listed, bbb is removed because standard error names it.
        QCOMPARE(shown.size(), 2);
        // The listed id is kept; "aaa111" from inspect serves for matching and does not replace
        // it.
        QCOMPARE(shown[0].id, QStringLiteral("aaa"));
        QCOMPARE(shown[0].restarts, std::optional<int>(4));
        QCOMPARE(shown[0].health, ContainerHealth::UNHEALTHY);
        QCOMPARE(shown[0].compose, (ComposeProject{"p", "/d", {"x.yml", "y.yml"}}));
        QCOMPARE(shown[1].id, QStringLiteral("ccc"));
        // No value rather than 0, so that unknown is not shown as "has not restarted".
        QCOMPARE(shown[1].restarts, std::nullopt);
        QCOMPARE(shown[1].compose, ComposeProject());
    }

    // The recorded listing grouped: each project where its first container
    // stands, holding its containers in the listed order; the others at the
    // top level.
    void groupsOfRecordedListing() {
        QStringList got;
        for (const ContainerGroup& g : group_by_project(recorded_listing())) {
            QStringList names;
            for (const Container& c : g.containers)
                names << c.name;
            // Writes a project as name[a,b] and a container outside any project as its bare name.
            // Should two loose containers end up in one group, they would show as "a,b" and fail
            // the comparison.
            got << (g.project.name.isEmpty() ? names.join(',')
                                             : g.project.name + '[' + names.join(',') + ']');
        }
        // The 20 containers make 18 entries: seven projects, two of them with two containers, and
        // eleven single ones. The extra parentheses keep the commas in the braces from splitting
        // the macro's arguments.
        QCOMPARE(got, (QStringList{"subp2[subp2_subby_1,subp2_side_1]", "side2[side2_side_1]",
                                   "rectwo[rectwo_worker_1]", "subp1[subp1_side_1,subp1_subby_1]",
                                   "side1[side1_side_1]", "recone[recone_worker_1]",
                                   "we,ird\"x\nz[lbl]", "hc-wait", "hc-bad", "hc-ok", "ops", "tty",
                                   "odd.name_-1", "flappy", "frozen", "fresh", "failed", "web"}));
        const QList<ContainerGroup> groups = group_by_project(recorded_listing());
        QCOMPARE(groups[0].project,
                 (ComposeProject{"subp2", RECORDED + "/rec two/sub", {"sub/x.yml", "other.yml"}}));
    }

    // A project's folder comes from a container that names one.
    void groupTakesFolderFromAnyContainer() {
        // The compose project is left at its default here; the next line sets its name and nothing
        // else.
        Container bare{"1", "a", "i", ContainerState::RUNNING, "Up", "", ""};
        bare.compose.name = "p";
        Container labelled = bare;
        labelled.id = "2";
        labelled.compose = {"p", "/srv/p", {"compose.yaml"}};
        // The container without a folder comes first on purpose. Taking the project from the first
        // container alone would leave folder and files empty.
        const QList<ContainerGroup> groups = group_by_project({bare, labelled});
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].project, labelled.compose);
        QCOMPARE(groups[0].containers.size(), 2);
    }

    // Where compose runs and which files it is given, for the labels the
    // plugin (absolute files) and docker-compose 1.x (files as given, in
    // the folder it ran in) write.
    void composeInvocation_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("run_in");
        QTest::addColumn<QStringList>("given");
        // A default file in the project folder is not passed on, so the list of files is empty and
        // compose finds it by itself.
        QTest::newRow("1.x default file")
            << "/p/app" << QStringList{"docker-compose.yml"} << "/p/app" << QStringList();
        QTest::newRow("1.x ./default file")
            << "/p/app" << QStringList{"./docker-compose.yaml"} << "/p/app" << QStringList();
        QTest::newRow("1.x other file")
            << "/p/app" << QStringList{"other.yml"} << "/p/app" << QStringList{"other.yml"};
        // The folder ends in "sub" and the first file starts with "sub/", so compose must have run
        // one level up. From "/p/rec one" both files can be found as they are written.
        QTest::newRow("1.x from the parent folder")
            << "/p/rec one/sub" << QStringList{"sub/x.yml", "other.yml"} << "/p/rec one"
            << QStringList{"sub/x.yml", "other.yml"};
        // Seen from /p, "sub/docker-compose.yml" is the default file of /p/sub. Running in that
        // folder without any file therefore means the same.
        QTest::newRow("1.x default file from the parent folder")
            << "/p/sub" << QStringList{"sub/docker-compose.yml"} << "/p/sub" << QStringList();
        // With ".." in the path the starting folder does not follow from the label, so the project
        // folder is used and the file is passed as it stands.
        QTest::newRow("1.x file above: the folder cannot be told")
            << "/p/b" << QStringList{"../b/x.yml"} << "/p/b" << QStringList{"../b/x.yml"};
        QTest::newRow("plugin default file")
            << "/srv/app" << QStringList{"/srv/app/compose.yaml"} << "/srv/app" << QStringList();
        // A main file with its matching override is what compose loads by default, so neither is
        // passed.
        QTest::newRow("plugin with override")
            << "/srv/app"
            << QStringList{"/srv/app/docker-compose.yml", "/srv/app/docker-compose.override.yml"}
            << "/srv/app" << QStringList();
        QTest::newRow("plugin other file") << "/srv/app" << QStringList{"/srv/app/prod.yml"}
                                           << "/srv/app" << QStringList{"/srv/app/prod.yml"};
        // The name is a default one but the folder is not the project's. Left out, compose would
        // look in /srv/app and not find this file.
        QTest::newRow("plugin, file in another folder")
            << "/srv/app" << QStringList{"/etc/stack/compose.yaml"} << "/srv/app"
            << QStringList{"/etc/stack/compose.yaml"};
        // An override without its main file is no default set, so it has to be named.
        QTest::newRow("override alone")
            << "/srv/app" << QStringList{"/srv/app/compose.override.yaml"} << "/srv/app"
            << QStringList{"/srv/app/compose.override.yaml"};
        // Both names are default ones, but compose would pick just one by itself, so both are
        // passed.
        QTest::newRow("two main files")
            << "/srv/app" << QStringList{"compose.yaml", "docker-compose.yml"} << "/srv/app"
            << QStringList{"compose.yaml", "docker-compose.yml"};
        QTest::newRow("no files label")
            << "/srv/app" << QStringList() << "/srv/app" << QStringList();
    }

    void composeInvocation() {
        QFETCH(QString, dir);
        QFETCH(QStringList, files);
        QFETCH(QString, run_in);
        QFETCH(QStringList, given);
        // The project name is the same for all rows, as the expected folder and files depend on
        // the labels alone.
        const ComposeInvocation how = compose_invocation({"p", dir, files});
        QCOMPARE(how.directory, run_in);
        QCOMPARE(how.files, given);
    }

    // docker stats of all running containers for the list: figures of
    // those that run processes only.
    void usage_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("shown"); // id cpu usage
        // section() with 0 and 1 takes the first two lines of the recording, which keeps the
        // expected list short. The full file is counted in usage().
        QTest::newRow("recorded") << fixture("stats_running.txt").section('\n', 0, 1)
                                  << QStringList{"3e50d885e7bb 0 552KiB", "20bae3810f10 0 500KiB"};
        // The first container is between two restarts and shows zeros throughout, so it is left
        // out; the second one stays.
        QTest::newRow("restarting, as the engine printed it")
            << "5d00252a0eab\tflappy\t0.00%\t0B / 0B\t0.00%\t0B / 0B\t0B / 0B\t0\n"
               "96f1b8828c72\thc-bad\t1.08%\t1.582MiB / 23.53GiB\t0.01%\t656B / 0B\t0B / 0B\t2\n"
            << QStringList{"96f1b8828c72 1.08 1.582MiB"};
        // The same recording makes parse_stats throw. parse_usage leaves the stopped containers
        // out and keeps the one that runs.
        QTest::newRow("older client's dashes") << QString(fixture("stats_with_stopped.txt"))
                                               << QStringList{"4f2c9a0b1d3e 0.15 12.5MiB"};
        QTest::newRow("nothing runs") << "" << QStringList();
    }

    void usage() {
        QFETCH(QString, output);
        QFETCH(QStringList, shown);
        QStringList got;
        for (const ContainerStats& s : docker_output::parse_usage(output))
            got << s.container_id + ' ' + QString::number(s.cpu_percent) + ' ' + s.memory_usage;
        QCOMPARE(got, shown);
        QCOMPARE(docker_output::parse_usage(fixture("stats_running.txt")).size(), 17);
    }

    void images() {
        const QList<DockerImage> list = docker_output::parse_images(fixture("images.txt"));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].id, QStringLiteral("sha256:5f5e"));
        QCOMPARE(list[0].repository, QStringLiteral("postgres"));
        QCOMPARE(list[0].tag, QStringLiteral("16"));
        QCOMPARE(list[0].size, QStringLiteral("432MB"));
        QCOMPARE(list[0].created, QStringLiteral("2024-04-30 12:00:00 +0200 CEST"));
        // The placeholder docker prints for an untagged image is kept as text, not turned into an
        // empty name.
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
        // A lone carriage return becomes a line end, so each state of a progress line stays
        // readable instead of being overwritten.
        QTest::newRow("progress redraws") << "10%\r50%\r100%\n"
                                          << "10%\n50%\n100%\n";
        // A carriage return with its line feed counts as one line end, and the lone one after it
        // as another. Converting each character by itself would give three line ends here instead
        // of two.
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
        // "Containers" sorts before "ID", so a JSON type that orders its keys would put it first
        // and fail here.
        QCOMPARE(doc.begin().key(), std::string("ID")); // key order kept
        // Text that is no JSON object gives an empty document, not an exception.
        QVERIFY(docker_output::parse_info("not json").empty());
        QVERIFY(docker_output::parse_info("[1]").empty());
        QVERIFY(docker_output::parse_info("").empty());
        // Nesting this deep has to be refused before anything recurses over it, or the stack would
        // run out.
        QVERIFY(docker_output::parse_info(QString(100000, '[') + QString(100000, ']')).empty());
    }
};

// Supplies a main() without a GUI application, so no display is needed. The moc file included
// after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDockerParsing)
#include "test_docker_parsing.moc"
