// The Docker controller and view against a real engine, over a real sshd,
// as a non-root user with sudo: what Kelvane reads is compared with what
// `docker inspect` says of the same containers.
#include "controllers/docker/docker_controller.h"
#include "core/text/shell_quote.h"
#include "support/docker_host.h"
#include "ui/docker/container_list.h"
#include "ui/docker/docker_panel.h"
#include "ui/docker/log_model.h"
#include "ui/docker/log_view.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidgetItemIterator>
#include <QtTest>

namespace {

using json = nlohmann::ordered_json;

// get<std::string>() throws on a value of another type, so a field that docker inspect reports as
// null or as a number cannot pass here as empty text.
QString text(const json& value) { return QString::fromStdString(value.get<std::string>()); }

// "2026-12-15 16:25:01 +0000 UTC" (docker ps) as a point in time.
QDateTime ps_time(const QString& created) {
    // Cut by position: from the sample above, left(10) is "2026-12-15", mid(11, 8) "16:25:01",
    // mid(20, 3) "+00" and mid(23, 2) "00", giving "2026-12-15T16:25:01+00:00". The colon makes it
    // an ISO offset. The zone's name at the end is ignored, so "+0200 CEST" works as well as UTC.
    const QString iso = created.left(10) + QLatin1Char('T') + created.mid(11, 8) +
                        created.mid(20, 3) + QLatin1Char(':') + created.mid(23, 2);
    return QDateTime::fromString(iso, Qt::ISODate);
}

// "2026-12-15T16:25:01.123456789Z" (docker inspect), to the second.
QDateTime inspect_time(const QString& created) {
    // The fraction is dropped because docker ps prints whole seconds only; with it the two times
    // would hardly ever be equal. The Z keeps the result in UTC, and QDateTime compares points in
    // time, so the offset docker ps used does not matter.
    return QDateTime::fromString(created.left(19) + QLatin1Char('Z'), Qt::ISODate);
}

// The published ports of a running container as docker ps writes them.
QString published_ports(const json& inspected) {
    QStringList out;
    const json& ports = inspected["NetworkSettings"]["Ports"];
    if (!ports.is_object())
        return {};
    for (const auto& [port, bindings] : ports.items()) {
        // A port that the image exposes but nobody published has null instead of a list of
        // bindings. docker ps then names the port alone, as in "80/tcp".
        if (!bindings.is_array()) {
            out << QString::fromStdString(port);
            continue;
        }
        for (const json& b : bindings)
            out << text(b["HostIp"]) + QLatin1Char(':') + text(b["HostPort"]) +
                       QStringLiteral("->") + QString::fromStdString(port);
    }
    return out.join(QStringLiteral(", "));
}

} // namespace

// Runs against one engine whose containers are made once and shared by all tests. Qt Test calls
// the slots in the order they are declared, and that order matters: several tests count on exactly
// eight containers, view() leaves "ops" stopped for prunes() to remove, and daemonDown() ends the
// engine for good. A test that adds or removes containers must restore the set before it returns,
// unless the tests after it are adapted.
class TestDockerEngine : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    DockerTestHost m_host;
    // Why the engine could not be started; stays empty when it runs. Filled once in initTestCase()
    // and looked at in init() before each test.
    QString m_skip;
    std::shared_ptr<SSHManager> m_user; // the sudo user
    std::shared_ptr<SSHManager> m_root;
    // The message boxes raised since the current test began, as recorded by the answerer. Tests
    // use it both ways: empty proves that an action went through without complaint, one entry
    // proves that a question was asked.
    QList<message_box::Shown> m_boxes;

    void run(const QStringList& args) { m_host.docker_ok(args); }

    // The row named `name` (a container's, or a project's), wherever it is.
    QTreeWidgetItem* row_of(DockerPanel& panel, const QString& name) const {
        // The iterator walks the whole tree, so containers below a project's branch are found as
        // well as those at the top level. The first row with the name wins.
        for (QTreeWidgetItemIterator it(panel.container_table); *it; ++it) {
            if ((*it)->text(ContainerList::NAME) == name)
                return *it;
        }
        // Null means that no row has the name. Tests that wait for a row to appear poll on this;
        // others must be sure the list has been loaded before they use the result.
        return nullptr;
    }

    void select(DockerPanel& panel, const QString& name) const {
        panel.container_table->setCurrentItem(row_of(panel, name));
    }

    // The "Statistiken" tab read back: label -> value.
    QMap<QString, QString> stats_form(DockerPanel& panel) const {
        QMap<QString, QString> form;
        for (const QString& line : panel.stats_text->toPlainText().split('\n')) {
            // Label and value are parted by the first run of two or more blanks, so single blanks
            // inside either survive. A line without such a gap gives -1 and one that begins with
            // blanks gives 0; both are passed over, which leaves the map empty when the tab holds
            // only a sentence.
            const qsizetype gap = line.indexOf(QStringLiteral("  "));
            if (gap > 0)
                form.insert(line.left(gap), line.mid(gap).trimmed());
        }
        return form;
    }

    // What `docker stats` itself says of one figure of a container.
    QString docker_figure(const QString& container, const QString& placeholder) const {
        // --no-stream takes one sample and ends; without it the command would go on refreshing.
        // The callers ask for the number of processes, which holds still for an idle container
        // while CPU and memory may differ from one sample to the next.
        return QString::fromUtf8(
                   m_host.docker_ok({"stats", "--no-stream", "--format", placeholder, container}))
            .trimmed();
    }

    static QStringList log_rows(DockerPanel& panel) {
        QStringList rows;
        // Reads the model rather than what is painted, so rows scrolled out of sight count too.
        for (int row = 0; row < panel.log_view->model()->rowCount(); ++row)
            rows << panel.log_view->model()->text_at(row).toString();
        return rows;
    }

    QString selected_name(DockerPanel& panel) const {
        const QList<QTreeWidgetItem*> items = panel.container_table->selectedItems();
        return items.isEmpty() ? QString() : items[0]->text(ContainerList::NAME);
    }

private slots:
    void initTestCase() {
        // Every box is recorded and answered with Yes at once, so no dialog waits for a click that
        // never comes. It also means that a question never stops an action in these tests: what is
        // asked gets done.
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return QMessageBox::Yes;
        });
        // Without an engine neither the containers nor the two connections exist. The return
        // leaves m_user and m_root null, and init() acts on the reason in m_skip before a test
        // could use them.
        if (!m_host.start(&m_skip))
            return;
        const QString image = QString::fromLatin1(DockerTestHost::IMAGE);
        // One of each kind the view must show.
        run({"run", "-d", "--init", "--name", "web", "-p", "127.0.0.1:18080:80", image, "httpd",
             "-f", "-p", "80"});
        // Not through run(), because a docker run in the foreground ends with the container's own
        // exit code, here 3. Being in the foreground it also returns only after the container has
        // ended, so "failed" is surely exited when the tests begin.
        m_host.docker({"run", "--name", "failed", image, "sh", "-c",
                       // The engine reads both streams apart and records lines in
                       // the order it reads them: lines written in the same
                       // instant may come in either order, so these pause.
                       "echo out-1; sleep 0.2; echo err-2 >&2; sleep 0.2; echo out-3; "
                       "sleep 0.2; echo err-4 >&2; exit 3"});
        // Created but never started: the one container in the state "created", with neither logs
        // nor figures.
        run({"create", "--name", "fresh", image, "sleep", "1000"});
        run({"run", "-d", "--init", "--name", "frozen", image, "sleep", "1000"});
        run({"pause", "frozen"});
        // Fails at once and is started again without end, with growing pauses in between. Its
        // state can change between any two commands, so the tests either poll for it or leave it
        // out of exact comparisons.
        run({"run", "-d", "--restart", "always", "--name", "flappy", image, "sh", "-c",
             "echo again; exit 1"});
        // The name has all the punctuation Docker allows in one (dot, underscore, hyphen), and the
        // label holds both kinds of quotes, so the listing has to cope with them on the way
        // through the shell and in the output.
        run({"run", "-d", "--init", "--name", "odd.name_-1", "--label", "note=it's \"quoted\"",
             image, "sleep", "1000"});
        // With a terminal (-t) the container's lines end in CR LF, which logs() relies on.
        run({"run", "-d", "-t", "--init", "--name", "tty", image, "sh", "-c",
             "echo eins; echo zwei; sleep 1000"});
        // The container that tests stop, pause, remove and create anew. --init matters: a bare
        // sleep as process 1 ignores SIGTERM, so docker stop would wait out its grace period and
        // kill it. Under the init process it ends at once with 143, the status view() expects.
        run({"run", "-d", "--init", "--name", "ops", image, "sleep", "1000"});
        m_user = m_host.connect(QString::fromLatin1(SUDO_TEST_USER));
        m_root = m_host.connect(QStringLiteral("root"));
    }

    void init() {
        // This stands before every test, which is why the tests use m_user and m_root without
        // checking them for null.
        if (!m_skip.isEmpty())
            KELVANE_SKIP_OR_FAIL_IN_CI(m_skip);
        // Each test sees only its own boxes; one left over from an earlier test would fail the
        // checks for an empty list.
        m_boxes.clear();
    }

    void cleanup() { m_host.print_logs_if_failed(); }

    void listMatchesInspect_data() {
        QTest::addColumn<QString>("user");
        QTest::newRow("sudo user") << QString::fromLatin1(SUDO_TEST_USER);
        QTest::newRow("root") << QStringLiteral("root");
    }

    // Every field of every container, against docker inspect of the same.
    void listMatchesInspect() {
        QFETCH(QString, user);
        DockerController controller(user == "root" ? m_root : m_user);
        // Between two of its runs, a container that keeps failing shows so.
        const QString flappy = text(m_host.inspect("flappy")["Id"]);
        // The wait makes sure that RESTARTING is recognised at all. value_or(Container()) lets the
        // polling go on if a lookup finds nothing. The state may have moved on by the time the
        // listing below is read, so "flappy" is treated loosely from there on.
        QTRY_COMPARE_WITH_TIMEOUT(controller.get_container(flappy).value_or(Container()).state,
                                  ContainerState::RESTARTING, 20000);
        const ContainerListing listing = controller.load_containers();
        QCOMPARE(listing.error, QString());
        QStringList names;
        for (const Container& c : listing.containers) {
            names << c.name;
            const json inspected = m_host.inspect(c.id);
            const json& state = inspected["State"];
            // docker inspect gives the full id of 64 digits, docker ps its first 12.
            QCOMPARE(c.id, text(inspected["Id"]).left(12));
            // The engine keeps names with a slash in front, "/web" for "web"; mid(1) drops it.
            QCOMPARE(c.name, text(inspected["Name"]).mid(1));
            QCOMPARE(c.image, text(inspected["Config"]["Image"]));
            if (c.name != QLatin1String("flappy")) // it may have started again meanwhile
                QCOMPARE(container_state_value(c.state), text(state["Status"]));
            QCOMPARE(ps_time(c.created), inspect_time(text(inspected["Created"])));
            // Running is true for a paused container as well, so "frozen" goes through the first
            // branch. A stopped one must show no ports at all, whatever inspect still knows of its
            // settings.
            if (state["Running"].get<bool>())
                QCOMPARE(c.ports, published_ports(inspected));
            else
                QCOMPARE(c.ports, QString());
        }
        // Sorted because docker ps has an order of its own, by age. Comparing whole lists catches
        // a missing container as well as a surplus one, which the loop above could not: it only
        // sees what was listed.
        names.sort();
        QCOMPARE(names, (QStringList{"failed", "flappy", "fresh", "frozen", "odd.name_-1", "ops",
                                     "tty", "web"}));

        auto find = [&](const QString& name) {
            for (const Container& c : listing.containers) {
                if (c.name == name)
                    return c;
            }
            // An unknown name yields a default container, so the comparisons below fail with a
            // readable message instead of reading something that is not there.
            return Container();
        };
        QCOMPARE(find("web").ports, QStringLiteral("127.0.0.1:18080->80/tcp"));
        QCOMPARE(find("failed").state, ContainerState::EXITED);
        // Only the start is compared, since the status goes on with an age that changes while the
        // test runs, as in "Exited (3) 5 seconds ago". The 3 is the exit code from the script in
        // initTestCase().
        QVERIFY2(find("failed").status.startsWith("Exited (3) "),
                 qPrintable(find("failed").status));
        QCOMPARE(find("fresh").state, ContainerState::CREATED);
        QCOMPARE(find("fresh").status, QStringLiteral("Created"));
        QCOMPARE(find("frozen").state, ContainerState::PAUSED);
        QVERIFY(find("frozen").status.endsWith("(Paused)"));
        QVERIFY(find("flappy").state == ContainerState::RESTARTING ||
                find("flappy").state == ContainerState::RUNNING);
    }

    void getContainerByIdOrName() {
        DockerController controller(m_user);
        const json inspected = m_host.inspect("odd.name_-1");
        const QString id = text(inspected["Id"]);
        // Both lengths of the id must find the container: the full one from inspect and the short
        // one that the listing carries.
        for (const QString& key : {id, id.left(12)}) {
            const std::optional<Container> c = controller.get_container(key);
            QVERIFY(c.has_value());
            QCOMPARE(c->name, QStringLiteral("odd.name_-1"));
            QCOMPARE(c->state, ContainerState::RUNNING);
        }
        // Well formed as a short id but held by no container. The answer must be an empty
        // optional, not a container with blank fields.
        QVERIFY(!controller.get_container("0000000000ff").has_value());
    }

    // Standard error in the Logs tab, in the order it was written; tail and
    // time stamps as asked; a terminal's CR LF as plain lines.
    void logs() {
        DockerController controller(m_user);
        // The arguments after the name are the number of lines from the end, time stamps, and
        // whether standard error is merged into standard output. The exact order of the four lines
        // holds only because the container's script pauses between them.
        const CommandResult merged = controller.get_container_logs("failed", 100, false, true);
        QVERIFY(merged.success);
        QCOMPARE(merged.stdout, QStringLiteral("out-1\nerr-2\nout-3\nerr-4\n"));
        // Without merging, the engine's client puts the container's standard
        // error on its own.
        const CommandResult apart = controller.get_container_logs("failed");
        QCOMPARE(apart.stdout, QStringLiteral("out-1\nout-3\n"));
        QCOMPARE(apart.stderr, QStringLiteral("err-2\nerr-4\n"));

        // The last line of the container went to standard error. Finding it alone shows that the
        // tail is counted over both streams together and not over standard output only.
        const CommandResult tail = controller.get_container_logs("failed", 1, false, true);
        QCOMPARE(tail.stdout, QStringLiteral("err-4\n"));
        const CommandResult stamped = controller.get_container_logs("failed", 2, true, true);
        const QStringList lines = stamped.stdout.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Accepts a UTC time with a fraction of any length, one blank and one of the two last
        // lines. The anchors make sure that nothing else is on the line.
        const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z (out-3|err-4)$)");
        for (const QString& line : lines)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));

        // docker run -d returns before the container has written anything, so the last word is
        // awaited first. After that the whole text can be compared exactly.
        QTRY_VERIFY(controller.get_container_logs("tty").stdout.contains("zwei"));
        const CommandResult tty = controller.get_container_logs("tty");
        // The controller hands on the raw text with its CR LF; turning it into plain lines is left
        // to clean_log_text(), checked next.
        QCOMPARE(tty.stdout, QStringLiteral("eins\r\nzwei\r\n"));
        QCOMPARE(docker_output::clean_log_text(tty.stdout), QStringLiteral("eins\nzwei\n"));
    }

    void stats() {
        DockerController controller(m_user);
        const QList<ContainerStats> all = controller.get_container_stats();
        QStringList names;
        for (const ContainerStats& s : all) {
            names << s.name;
            QCOMPARE(s.container_id, text(m_host.inspect(s.name)["Id"]).left(12));
            // Zero is a valid figure: an idle container may well use no measurable CPU during the
            // sample.
            QVERIFY(s.cpu_percent >= 0.0);
            QVERIFY2(!s.memory_usage.isEmpty() && !s.memory_limit.isEmpty(),
                     qPrintable(s.memory_usage + " / " + s.memory_limit));
        }
        // Only containers that surely run are asked for. "flappy" is in neither list of names,
        // because it may or may not be running at the moment of the sample.
        for (const char* running : {"web", "odd.name_-1", "tty", "ops"})
            QVERIFY2(names.contains(running), qPrintable(names.join(' ')));
        QVERIFY(!names.contains("failed"));
        QVERIFY(!names.contains("fresh"));

        const QList<ContainerStats> one = controller.get_container_stats(QStringLiteral("web"));
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].name, QStringLiteral("web"));
        QCOMPARE(one[0].pids, docker_figure("web", "{{.PIDs}}"));

        // One container for the view: figures, none for a stopped or created
        // one (Docker prints zeros for them), or Docker's complaint.
        const ContainerFigures web = controller.load_container_stats(QStringLiteral("web"));
        QVERIFY(web.stats.has_value());
        QCOMPARE(web.stats->pids, docker_figure("web", "{{.PIDs}}"));
        // Three outcomes must stay apart: figures, an error, or neither. Here it is neither, so
        // the view can say that the container is not running instead of showing zeros or a
        // complaint.
        for (const char* stopped : {"failed", "fresh"}) {
            const ContainerFigures none = controller.load_container_stats(stopped);
            QVERIFY2(!none.stats && none.error.isEmpty(), qPrintable(stopped + none.error));
        }
        const ContainerFigures missing = controller.load_container_stats("no-such-container");
        QVERIFY(!missing.stats);
        QVERIFY2(missing.error.contains("No such container"), qPrintable(missing.error));
    }

    void imagesAndInfo() {
        const QString tar = m_host.dir() + "/rootfs.tar";
        run({"import", "--change", "LABEL v=1", tar, "kelvane-spare:1"});
        run({"import", "--change", "LABEL v=2", tar, "kelvane-spare:1"}); // the first dangles now
        DockerController controller(m_user);
        const QList<DockerImage> images = controller.list_images();
        int dangling = 0;
        bool busybox = false;
        for (const DockerImage& image : images) {
            const json inspected = m_host.inspect(image.id);
            // The prefix "sha256:" has 7 characters, so mid(7, 12) is the short id as docker
            // images prints it.
            QCOMPARE(image.id, text(inspected["Id"]).mid(7, 12)); // after "sha256:"
            if (image.repository == "<none>") {
                QCOMPARE(image.tag, QStringLiteral("<none>"));
                QVERIFY(inspected["RepoTags"].empty());
                ++dangling;
                continue;
            }
            const QString tag = image.repository + ':' + image.tag;
            // The tag is looked for in the printed list of tags, because an image can have several
            // and the listing shows one of them per entry.
            QVERIFY2(inspected["RepoTags"].dump().find(tag.toStdString()) != std::string::npos,
                     qPrintable(tag));
            busybox |= tag == QLatin1String(DockerTestHost::IMAGE);
        }
        QCOMPARE(dangling, 1);
        QVERIFY(busybox);

        const json info = controller.get_docker_info();
        const json real = json::parse(m_host.docker_ok({"info", "--format", "{{json .}}"}));
        for (const char* key : {"ServerVersion", "Driver", "OperatingSystem"})
            QCOMPARE(text(info.at(key)), text(real.at(key)));
        // All eight containers from initTestCase(), stopped ones included. Any container added by
        // an earlier test and not removed would show up here.
        QCOMPARE(info.at("Containers").get<int>(), 8);
        QCOMPARE(info.at("Images").get<int>(), real.at("Images").get<int>());
    }

    // Each operation, then docker inspect of the container.
    void operations() {
        DockerController controller(m_user);
        // Asks the engine anew at each call, so every check sees the state after the operation
        // just done. The lambda returns the object by value, so it outlives the inspect result it
        // was taken from.
        auto state = [this] {
            return m_host.inspect("ops")["State"];
        };
        const QString id = text(m_host.inspect("ops")["Id"]);

        QVERIFY(controller.stop_container("ops").success);
        QCOMPARE(text(state()["Status"]), QStringLiteral("exited"));
        QCOMPARE(controller.get_container(id).value_or(Container()).state, ContainerState::EXITED);

        QVERIFY(controller.start_container("ops").success);
        QCOMPARE(text(state()["Status"]), QStringLiteral("running"));
        // The status reads "running" both before and after a restart. Only a new StartedAt proves
        // that the container was really stopped and started in between.
        const QString started = text(state()["StartedAt"]);
        QVERIFY(controller.restart_container("ops").success);
        QCOMPARE(text(state()["Status"]), QStringLiteral("running"));
        QVERIFY(text(state()["StartedAt"]) != started);

        QVERIFY(controller.pause_container("ops").success);
        QVERIFY(state()["Paused"].get<bool>());
        QCOMPARE(controller.get_container(id).value_or(Container()).state, ContainerState::PAUSED);
        QVERIFY(controller.unpause_container("ops").success);
        QCOMPARE(text(state()["Status"]), QStringLiteral("running"));

        // Without force Docker refuses to remove a running container. The reason has to reach the
        // caller in stderr, and the second argument, true, then removes it all the same.
        const CommandResult refused = controller.remove_container("ops");
        QVERIFY(!refused.success);
        QVERIFY2(refused.stderr.contains("Stop the container before attempting removal"),
                 qPrintable(refused.stderr));
        QVERIFY(controller.remove_container("ops", true).success);
        // Through docker() and not docker_ok(), because here the command is expected to fail:
        // inspect finds nothing once the container is gone.
        QVERIFY(m_host.docker({"inspect", "ops"}).exit_code != 0);

        const CommandResult missing = controller.start_container("no-such-container");
        QVERIFY(!missing.success);
        QVERIFY2(missing.stderr.contains("No such container"), qPrintable(missing.stderr));
        // Puts "ops" back as initTestCase() made it. view() needs it running, and the count of
        // eight containers depends on it.
        run({"run", "-d", "--init", "--name", "ops", QString::fromLatin1(DockerTestHost::IMAGE),
             "sleep", "1000"});
    }

    // The first choice is "docker compose"; a client without it (Debian's)
    // falls back to docker-compose, and each connection asks once.
    void compose_data() {
        QTest::addColumn<bool>("plugin");
        QTest::addColumn<QString>("command");
        QTest::newRow("docker compose") << true << "sudo docker compose ";
        QTest::newRow("docker-compose") << false << "sudo docker-compose ";
    }

    void compose() {
        QFETCH(bool, plugin);
        QFETCH(QString, command);
        m_host.set_compose_plugin(plugin);
        // The folder's name has a blank on purpose: the path must be quoted on its way through the
        // remote shell, or the cd would get two words. Each row of data has its own folder, and so
        // its own project.
        const QString project = m_host.dir() + (plugin ? "/app one" : "/app two");
        write_file_bytes(project + "/docker-compose.yml",
                         QByteArray("version: \"3\"\nservices:\n  worker:\n    image: ") +
                             DockerTestHost::IMAGE +
                             "\n    init: true\n    command: sh -c 'echo ready; sleep 1000'\n");
        // A connection of its own: the choice is remembered per connection.
        auto ssh = m_host.connect(QString::fromLatin1(SUDO_TEST_USER));
        DockerController controller(ssh);
        const CommandResult up = controller.docker_compose_up(project);
        QVERIFY2(up.success, qPrintable(up.stderr));
        // The command as it was run shows which of the two programs was chosen. The expected text
        // ends in a blank, so "sudo docker compose " + "up -d" matches only with nothing in
        // between.
        QVERIFY2(up.command.contains(command + "up -d"), qPrintable(up.command));
        // mid(5) drops "sudo " and trimmed() the blank at the end, so for the first row "docker
        // compose" must be remembered, without sudo.
        QCOMPARE(ssh->remembered("docker.compose"), command.mid(5).trimmed());

        const QString name = plugin ? "appone" : "apptwo"; // docker-compose drops the blank
        const QByteArray ids =
            m_host.docker_ok({"ps", "-q", "--filter", "label=com.docker.compose.project=" + name});
        QCOMPARE(ids.trimmed().split('\n').size(), 1);
        // up -d returns once the container is started, which may be before its shell has written
        // the line, hence the polling.
        QTRY_VERIFY(controller.docker_compose_logs(project, "worker").stdout.contains("ready"));

        const CommandResult down = controller.docker_compose_down(project);
        QVERIFY2(down.success, qPrintable(down.stderr));
        QVERIFY(down.command.contains(command + "down"));
        // -a lists stopped containers too, so an empty answer means that down removed them and did
        // not merely stop them.
        QCOMPARE(
            m_host.docker_ok({"ps", "-aq", "--filter", "label=com.docker.compose.project=" + name}),
            QByteArray());
        // Later tests share this host, so it goes back to the client without the plugin.
        m_host.set_compose_plugin(false);
    }

    // The view with the real engine: all containers listed, an action keeps
    // the container selected, and the Logs tab holds standard error.
    void view() {
        DockerPanel panel;
        panel.set_connection(m_user);
        QTRY_COMPARE(panel.status_label->text(), QStringLiteral("8 Container gefunden"));
        // The status text alone is not enough. Work still going on in the background could refresh
        // the table while the test selects rows in it, so the test waits until no worker is left.
        QTRY_VERIFY(panel._workers.isEmpty());

        QVERIFY(row_of(panel, "failed"));
        select(panel, "failed");
        QTest::mouseClick(panel.logs_btn, Qt::LeftButton);
        QTRY_COMPARE(log_rows(panel), QStringList({"out-1", "err-2", "out-3", "err-4"}));

        select(panel, "ops");
        QTest::mouseClick(panel.stop_btn, Qt::LeftButton);
        // First the action itself has to end, then the refresh that follows it. Only then do the
        // row's status and the selection below tell something about the view after the stop.
        QTRY_VERIFY_WITH_TIMEOUT(!panel.action_running(), 20000);
        QTRY_VERIFY(panel._workers.isEmpty());
        QCOMPARE(text(m_host.inspect("ops")["State"]["Status"]), QStringLiteral("exited"));
        QCOMPARE(selected_name(panel), QStringLiteral("ops"));
        // 143 is 128 + 15, the status of a process ended by SIGTERM. It shows that docker stop
        // ended the container gently; a kill after the grace period would give 137.
        QVERIFY(row_of(panel, "ops")->text(ContainerList::STATUS).startsWith("Exited (143) "));
        // value(0) gives an empty box when there is none, so the message can be built even if the
        // list is empty; an index would be out of range then.
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));
    }

    // The view with the real engine: the selected container's figures agree
    // with docker stats, a stopped one has none, and the buttons pause and
    // continue a container.
    void viewStatsAndPause() {
        DockerPanel panel;
        panel.detail_tabs->setCurrentWidget(panel.stats_text); // figures load only there
        panel.set_connection(m_user);
        QTRY_COMPARE(panel.status_label->text(), QStringLiteral("8 Container gefunden"));
        QTRY_VERIFY(panel._workers.isEmpty());

        select(panel, "web");
        // Selecting the row starts a docker stats in the background, which needs a moment to take
        // its sample, so this wait gets more time than the usual one.
        QTRY_VERIFY_WITH_TIMEOUT(panel._workers.isEmpty(), 20000);
        const QMap<QString, QString> form = stats_form(panel);
        // A QMap hands out its keys sorted, so this list is in alphabetical order and not in the
        // order of the tab. Comparing all keys also catches a label that was added or lost.
        QCOMPARE(form.keys(),
                 (QStringList{"Arbeitsspeicher", "Block-I/O", "CPU", "Netzwerk-I/O", "Prozesse"}));
        QCOMPARE(form["Prozesse"], docker_figure("web", "{{.PIDs}}"));
        // Matches for example "1.5MiB / 7.6GiB (0.02%)". The used part must begin with a digit
        // from 1 to 9, so a memory reading of zero fails although the container runs.
        const QRegularExpression memory(R"(^[1-9][\d.]*[KMG]iB / [\d.]+[KMGT]iB \(\d+\.\d\d%\)$)");
        QVERIFY2(memory.match(form["Arbeitsspeicher"]).hasMatch(),
                 qPrintable(form["Arbeitsspeicher"]));
        QVERIFY2(QRegularExpression(R"(^\d+\.\d\d%$)").match(form["CPU"]).hasMatch(),
                 qPrintable(form["CPU"]));
        QVERIFY2(form["Netzwerk-I/O"].contains(" / "), qPrintable(form["Netzwerk-I/O"]));

        select(panel, "failed");
        // Checked at once, without waiting: for a container known to be stopped the text must be
        // there as soon as the row is selected.
        QCOMPARE(panel.stats_text->toPlainText(),
                 QStringLiteral("Der Container läuft nicht: keine Statistiken."));

        // The action ends before the refresh it sets off, so the two are awaited in this order.
        // The workers alone could be idle for a moment in between.
        auto wait_for_refresh = [&panel] {
            QTRY_VERIFY_WITH_TIMEOUT(!panel.action_running(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(panel._workers.isEmpty(), 20000);
        };
        const QString name = QStringLiteral("odd.name_-1");
        select(panel, name);
        QVERIFY(panel.pause_btn->isEnabled());
        QVERIFY(!panel.unpause_btn->isEnabled());
        QTest::mouseClick(panel.pause_btn, Qt::LeftButton);
        wait_for_refresh();
        QCOMPARE(text(m_host.inspect(name)["State"]["Status"]), QStringLiteral("paused"));
        QCOMPARE(selected_name(panel), name);
        QVERIFY(row_of(panel, name)->text(ContainerList::STATUS).endsWith("(Paused)"));
        QVERIFY(panel.unpause_btn->isEnabled());
        // While a container is paused, continuing it is the only one of these operations on offer.
        for (QPushButton* b : {panel.start_btn, panel.stop_btn, panel.restart_btn, panel.pause_btn})
            QVERIFY(!b->isEnabled());
        // A paused container keeps its processes, so the tab must still show figures for it,
        // unlike for a stopped one.
        QCOMPARE(stats_form(panel)["Prozesse"], docker_figure(name, "{{.PIDs}}"));

        QTest::mouseClick(panel.unpause_btn, Qt::LeftButton);
        wait_for_refresh();
        QCOMPARE(text(m_host.inspect(name)["State"]["Status"]), QStringLiteral("running"));
        QVERIFY(!m_host.inspect(name)["State"]["Paused"].get<bool>());
        QVERIFY(panel.pause_btn->isEnabled());
        QVERIFY(!panel.unpause_btn->isEnabled());
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));
    }

    // Health checks and restarts as docker inspect says, in the list and in
    // the view.
    void healthAndRestarts() {
        const QString image = QString::fromLatin1(DockerTestHost::IMAGE);
        run({"run", "-d", "--init", "--name", "checked-ok", "--health-cmd", "true",
             "--health-interval", "1s", image, "sleep", "1000"});
        // With a single retry the first failed check makes it "unhealthy"; Docker's default would
        // take three.
        run({"run", "-d", "--init", "--name", "checked-bad", "--health-cmd", "false",
             "--health-interval", "1s", "--health-retries", "1", image, "sleep", "1000"});
        // The first check comes only after one interval. With an hour it cannot happen during the
        // test, so the container stays at "starting".
        run({"run", "-d", "--init", "--name", "checked-later", "--health-cmd", "true",
             "--health-interval", "1h", image, "sleep", "1000"});
        // Started three times in all: the first run and two restarts. Then the engine gives up,
        // and the container stays exited with a RestartCount of 2.
        run({"run", "-d", "--restart", "on-failure:2", "--name", "gave-up", image, "sh", "-c",
             "exit 1"});
        auto health = [this](const QString& name) {
            return text(m_host.inspect(name)["State"]["Health"]["Status"]);
        };
        QTRY_COMPARE_WITH_TIMEOUT(health("checked-ok"), QStringLiteral("healthy"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(health("checked-bad"), QStringLiteral("unhealthy"), 20000);
        QCOMPARE(health("checked-later"), QStringLiteral("starting"));
        // Both conditions are needed: the count reaches 2 before the last run has ended, and only
        // the status tells that no further run follows.
        QTRY_VERIFY_WITH_TIMEOUT(text(m_host.inspect("gave-up")["State"]["Status"]) == "exited" &&
                                     m_host.inspect("gave-up")["RestartCount"].get<int>() == 2,
                                 30000);

        DockerController controller(m_user);
        const ContainerListing listing = controller.load_containers();
        // The details have an error of their own beside the one for the listing, so containers can
        // be listed even if their health and restarts could not be read.
        QCOMPARE(listing.details_error, QString());
        const QMap<QString, ContainerHealth> by_word{{"healthy", ContainerHealth::HEALTHY},
                                                     {"unhealthy", ContainerHealth::UNHEALTHY},
                                                     {"starting", ContainerHealth::STARTING}};
        for (const Container& c : listing.containers) {
            if (c.name == QLatin1String("flappy")) // it restarts all the time
                continue;
            const json inspected = m_host.inspect(c.id);
            // Compared as an optional, so a count that was not read fails here instead of passing
            // for zero.
            QCOMPARE(c.restarts, std::optional<int>(inspected["RestartCount"].get<int>()));
            const json& state = inspected["State"];
            // State has no Health entry at all when a container has no health check. The empty
            // word is not in the map, so value() falls back to NONE.
            const QString word = state.contains("Health") ? text(state["Health"]["Status"]) : "";
            QCOMPARE(c.health, by_word.value(word, ContainerHealth::NONE));
            // None of these containers was started by compose; those of compose() are gone since
            // its down.
            QCOMPARE(c.compose, ComposeProject());
        }

        DockerPanel panel;
        panel.set_connection(m_user);
        QTRY_VERIFY(row_of(panel, "gave-up"));
        QTRY_VERIFY(panel._workers.isEmpty());
        // What the user reads in the two columns. A container without a health check has an empty
        // cell, while a count of no restarts is written out as "0".
        const struct {
            QString name;
            QString health;
            QString restarts;
        } cases[] = {
            {"checked-ok", "● gesund", "0"},
            {"checked-bad", "● ungesund", "0"},
            {"checked-later", "● startet", "0"},
            {"gave-up", "", "2"},
            {"web", "", "0"},
        };
        for (const auto& c : cases) {
            QCOMPARE(row_of(panel, c.name)->text(ContainerList::HEALTH), c.health);
            QCOMPARE(row_of(panel, c.name)->text(ContainerList::RESTARTS), c.restarts);
        }
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));
        // Takes the four containers away again, so that later tests find the set from
        // initTestCase(). -f is needed because three of them still run.
        run({"rm", "-f", "checked-ok", "checked-bad", "checked-later", "gave-up"});
    }

    // CPU and memory of the running containers, from one docker stats; in
    // the view beside them, and empty cells for the others.
    void usageOfRunning() {
        // What runs processes, as docker inspect says (the container that
        // keeps restarting may or may not at any moment).
        QSet<QString> running;
        QStringList names;
        for (const QByteArray& id : m_host.docker_ok({"ps", "-aq"}).trimmed().split('\n')) {
            const json inspected = m_host.inspect(QString::fromLatin1(id));
            const QString name = text(inspected["Name"]).mid(1);
            if (name == QLatin1String("flappy"))
                continue;
            names << name;
            // Running means that there are processes, so a paused container belongs to the set,
            // and docker stats must report it too.
            if (inspected["State"]["Running"].get<bool>())
                running << name;
        }
        QVERIFY(running.contains("frozen")); // paused: its processes are there
        DockerController controller(m_user);
        const ContainerUsage usage = controller.load_usage();
        QCOMPARE(usage.error, QString());
        QSet<QString> measured;
        for (const ContainerStats& s : usage.figures) {
            if (s.name != QLatin1String("flappy"))
                measured << s.name;
        }
        // Equal sets mean both that no running container lacks figures and that no stopped one has
        // any. "flappy" was left out of both sides.
        QCOMPARE(measured, running);

        DockerPanel panel;
        panel.resize(1000, 600);
        panel.show();
        panel.set_connection(m_user);
        // The list appears first and the figures are filled in later, so a filled cell is awaited.
        // The row is tested before its text, because it is null until the list is there.
        QTRY_VERIFY_WITH_TIMEOUT(row_of(panel, "web") &&
                                     !row_of(panel, "web")->text(ContainerList::CPU).isEmpty(),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(panel._workers.isEmpty(), 20000);
        const QRegularExpression cpu(R"(^\d+\.\d\d%$)");
        // The column shows only the memory in use, without the limit that the statistics tab adds
        // to it.
        const QRegularExpression memory(R"(^[\d.]+(B|KiB|MiB|GiB)$)");
        for (const QString& name : std::as_const(names)) {
            const QTreeWidgetItem* item = row_of(panel, name);
            QVERIFY2(item, qPrintable(name));
            // Both cells are joined with a blank, so two empty ones give exactly " ". That is what
            // a container without processes must show, rather than zeros.
            const QString figures =
                item->text(ContainerList::CPU) + ' ' + item->text(ContainerList::MEMORY);
            if (running.contains(name))
                QVERIFY2(cpu.match(item->text(ContainerList::CPU)).hasMatch() &&
                             memory.match(item->text(ContainerList::MEMORY)).hasMatch(),
                         qPrintable(name + ": " + figures));
            else
                QVERIFY2(figures == " ", qPrintable(name + ": " + figures));
        }
        // Loading the figures must not leave a message of its own behind: the label still has the
        // count of containers, here taken from the table itself.
        QCOMPARE(
            panel.status_label->text(),
            QStringLiteral("%1 Container gefunden").arg(panel.container_table->container_count()));
    }

    // Compose projects as branches, both ways compose runs: one with the
    // default file, one brought up with a file and a name of its own. The
    // project's row restarts it, brings it up and takes it down.
    void composeProjects_data() {
        QTest::addColumn<bool>("plugin");
        QTest::newRow("docker compose") << true;
        QTest::newRow("docker-compose") << false;
    }

    void composeProjects() {
        QFETCH(bool, plugin);
        m_host.set_compose_plugin(plugin);
        const QString folder = m_host.dir() + (plugin ? "/stacks one" : "/stacks two");
        const QString main = plugin ? "stacksone" : "stackstwo"; // docker-compose drops the blank
        const QString other = plugin ? "tools-one" : "tools-two";
        // Builds one service of a compose file. The blanks are part of the YAML: the service
        // stands two deep under "services:" and its settings four deep.
        auto service = [](const char* name) {
            return QByteArray("  ") + name + ":\n    image: " + DockerTestHost::IMAGE +
                   "\n    init: true\n    command: sleep 1000\n";
        };
        // The services share names with containers outside, "web" here and "ops" below. They do
        // not collide, because compose puts the project's name in front of the container's.
        write_file_bytes(folder + "/docker-compose.yml",
                         "version: \"3\"\nservices:\n" + service("web") + service("db"));
        write_file_bytes(folder + "/ops.yml", "version: \"3\"\nservices:\n" + service("ops"));
        auto ssh = m_host.connect(QString::fromLatin1(SUDO_TEST_USER));
        // These commands go straight over the connection and not through the panel, so the panel
        // meets projects it did not start and has to learn folder, file and name from the
        // containers.
        const QString in_folder = "cd " + shell_quote(folder) + " && sudo " +
                                  (plugin ? "docker compose" : "docker-compose");
        // The first takes the default file and the folder's name. The second sets both itself, so
        // later commands for it work only if file and name are passed along again.
        for (const QString& up :
             {in_folder + " up -d", in_folder + " -p " + other + " -f ops.yml up -d"}) {
            const CommandResult r = ssh->execute(up);
            QVERIFY2(r.success, qPrintable(r.stderr));
        }

        DockerPanel panel;
        panel.set_connection(ssh);
        // The project brought up last is awaited; once its row is there, the list was read after
        // both were up.
        QTRY_VERIFY(row_of(panel, other));
        QTRY_VERIFY(panel._workers.isEmpty());
        ContainerList* t = panel.container_table;
        // The project's containers as the engine knows them, by the label compose sets on each.
        // Stopped ones are included, and the names are sorted so that two calls can be compared.
        auto members = [this](const QString& project) {
            QStringList names =
                QString::fromUtf8(
                    m_host.docker_ok({"ps", "-a", "--format", "{{.Names}}", "--filter",
                                      "label=com.docker.compose.project=" + project}))
                    .split('\n', Qt::SkipEmptyParts);
            names.sort();
            return names;
        };
        for (const QString& project : {main, other}) {
            const QTreeWidgetItem* branch = t->project_item(project);
            QVERIFY2(branch, qPrintable(project));
            QVERIFY(!branch->parent());
            QStringList shown;
            for (int i = 0; i < branch->childCount(); ++i)
                shown << branch->child(i)->text(ContainerList::NAME);
            shown.sort();
            QCOMPARE(shown, members(project));
        }
        QCOMPARE(t->project_item(main)->childCount(), 2);
        // The plain "web" container stays at the top level, although a service of the same name
        // sits inside a project.
        QVERIFY(!row_of(panel, "web")->parent()); // outside any project

        // Compose stops and starts several containers in one action, hence the longer limit than
        // for a single container.
        auto wait_for_refresh = [&panel] {
            QTRY_VERIFY_WITH_TIMEOUT(!panel.action_running(), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(panel._workers.isEmpty(), 20000);
        };
        auto started = [this](const QString& name) {
            return text(m_host.inspect(name)["State"]["StartedAt"]);
        };
        // The start times are noted before the restart and compared by position afterwards, which
        // works because members() sorts. Restarting one project after the other shows that the row
        // in use decides which project is meant.
        for (const QString& project : {main, other}) {
            const QStringList names = members(project);
            QStringList before;
            for (const QString& name : names)
                before << started(name);
            // The row is looked up again on each pass instead of being kept, since a refresh lies
            // between the passes.
            t->setCurrentItem(t->project_item(project));
            QVERIFY(panel.project_btn->isEnabled());
            panel.compose_restart_action->trigger();
            wait_for_refresh();
            for (qsizetype i = 0; i < names.size(); ++i)
                QVERIFY2(started(names[i]) != before[i], qPrintable(names[i]));
            QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));
        }

        // A container of the project stopped: up brings it back.
        const QString ops = members(other).value(0);
        run({"stop", ops});
        panel.refresh();
        wait_for_refresh();
        // The project selected last in the loop above is still selected after the refresh. The
        // next action goes to the selected project, so this is checked before it is triggered.
        QCOMPARE(t->selected_project().value_or(ComposeProject()).name, other);
        panel.compose_up_action->trigger();
        wait_for_refresh();
        QCOMPARE(text(m_host.inspect(ops)["State"]["Status"]), QStringLiteral("running"));
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));

        // Down asks (the answer here is yes), then the containers are gone.
        for (const QString& project : {other, main}) {
            // Emptied for each project so that exactly one box, the question before down, is
            // counted. A second one would be an error report.
            m_boxes.clear();
            t->setCurrentItem(t->project_item(project));
            panel.compose_down_action->trigger();
            wait_for_refresh();
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY(m_boxes[0].kind == message_box::Kind::Question);
            QCOMPARE(members(project), QStringList());
            // Listed still, to be brought up again.
            QVERIFY(t->project_item(project));
            // The branch outlives its containers: it stays without children and says in the status
            // column that the project is down.
            QCOMPARE(t->project_item(project)->childCount(), 0);
            QCOMPARE(t->project_item(project)->text(ContainerList::STATUS),
                     QStringLiteral("heruntergefahren"));
        }
        m_boxes.clear();
        m_host.set_compose_plugin(false);
    }

    // Stopped containers and unused images go; running ones stay.
    void prunes() {
        DockerController controller(m_user);
        QVERIFY(controller.prune_containers().success);
        QStringList names;
        for (const Container& c : controller.load_containers().containers)
            names << c.name;
        names.sort();
        // Gone are "failed", "fresh" and "ops", which view() left stopped. A paused container is
        // not a stopped one, so "frozen" stays, and so does "flappy" even between two runs.
        QCOMPARE(names, (QStringList{"flappy", "frozen", "odd.name_-1", "tty", "web"}));

        QVERIFY(controller.prune_images().success);
        QStringList images;
        for (const DockerImage& image : controller.list_images())
            images << image.repository + ':' + image.tag;
        // The spare image of imagesAndInfo() has a tag and is gone all the same, so unused images
        // are removed and not only nameless ones. The test image stays because the remaining
        // containers use it.
        QCOMPARE(images, QStringList{QString::fromLatin1(DockerTestHost::IMAGE)});
    }

    // Last: with the daemon gone, the list says so instead of "0 Container".
    void daemonDown() {
        // Only the engine stops; the connection lives on. The commands still run on the host, and
        // the error comes from Docker's own client there.
        m_host.stop_engine();
        DockerController controller(m_user);
        const ContainerListing listing = controller.load_containers();
        QVERIFY(listing.containers.isEmpty());
        QVERIFY2(listing.error.contains("Cannot connect to the Docker daemon"),
                 qPrintable(listing.error));

        DockerPanel panel;
        panel.set_connection(m_user);
        QTRY_VERIFY(panel._workers.isEmpty());
        const QString status = panel.status_label->text();
        // The text names the command that failed and then quotes the client, so the user can tell
        // a dead daemon from a host without containers.
        QVERIFY2(status.startsWith("Fehler: docker ps: ") &&
                     status.contains("Cannot connect to the Docker daemon"),
                 qPrintable(status));
        QCOMPARE(panel.container_table->topLevelItemCount(), 0);
    }
};

// Makes a main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestDockerEngine)
#include "test_docker_engine.moc"
