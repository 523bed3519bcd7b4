/*
 * Runs DockerController over an SSH connection to a test server whose docker command is installed
 * by the fixture, records the arguments it gets and prints what a test set with respond(). Two
 * table tests compare the shell line the controller builds with the arguments that came out of it
 * on the server, so quoting is checked from both ends. The remaining tests feed in output, error
 * text and exit codes and look at what the controller makes of them. The connection and the tools
 * are shared by the whole class, so init() resets the tools before a test or data row runs.
 */
#include "controllers/docker/docker_controller.h"
#include "support/server_fixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>

namespace {

// A quote and a space in one value: unquoted, the shell would see an open quote, and quoted
// without escaping it would end early. Correctly quoted it reads 'a'\''b c' and reaches docker as
// one argument.
const QString HOSTILE = QStringLiteral("a'b c");
// The \t here are real tab characters, not a backslash and a t, and they must reach docker like
// that. The argument is compared as a whole, so a change in the order or number of columns in the
// controller has to be made here too.
const QString STATS =
    QStringLiteral("{{.ID}}\t{{.Name}}\t{{.CPUPerc}}\t{{.MemUsage}}\t{{.MemPerc}}\t"
                   "{{.NetIO}}\t{{.BlockIO}}\t{{.PIDs}}");
// As with STATS, real tabs separate the columns and the whole string is compared with one
// argument.
const QString IMAGES =
    QStringLiteral("{{.ID}}\t{{.Repository}}\t{{.Tag}}\t{{.Size}}\t{{.CreatedAt}}");

using Operation = std::function<QString(DockerController&)>; // the command line, where known

// The macro is a string literal that the compiler joins with "/docker/". A file that cannot be
// opened ends the whole test program through qFatal, so a wrong path cannot pass for empty docker
// output.
QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(KELVANE_TEST_DATA "/docker/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return f.readAll();
}

} // namespace

// QTest columns hold their values as meta types, so addColumn and QFETCH need this for Operation.
// The macro has to stand at global scope, which is why it follows the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestDockerController : public QObject {
    Q_OBJECT

private:
    ServerFixture m_fixture;
    // One connection for the whole class, opened in initTestCase(). Being declared after
    // m_fixture, this reference is dropped before the fixture and its server are destroyed.
    std::shared_ptr<SSHManager> m_ssh;
    QString m_project; // a compose folder whose name needs quoting

private slots:
    void initTestCase() {
        m_fixture.tools->install("docker");
        m_ssh = m_fixture.connect();
        m_project = m_fixture.server.dir() + "/proj dir'x";
        // The folder must really exist: compose lines begin with cd and go on with &&, so without
        // it docker would not be reached and composeLines would find no call.
        QDir().mkpath(m_project);
    }

    // QtTest runs this before a test function and again before a data row. The tests count calls
    // from zero, so what an earlier row recorded has to be gone. Remembering the compose command
    // also keeps its probe out of those counts, since composeLines accepts exactly one call.
    void init() {
        m_fixture.tools->reset();
        // Which compose command the server has is asked on first use; that
        // probe is tested against the real engine (test_docker_engine).
        m_ssh->remember("docker.compose", "docker compose");
    }
    // QtTest calls this after a failed test as well, so the server log is printed next to the
    // failure it belongs to.
    void cleanup() { m_fixture.server.print_log_if_failed(); }

    // Each operation: the line as sent (for those returning the result) and
    // the arguments that reached docker on the server.
    void commandLines_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("argv");
        // For operations returning a CommandResult: the wrapped call gives back the command line
        // stored in it. The rows pass generic lambdas, so f is instantiated here with
        // DockerController&.
        auto result = [](auto f) {
            return Operation([f](DockerController& c) { return f(c).command; });
        };
        // For operations that return parsed data and no command line. The result is dropped and a
        // null QString returned, which compares equal to the "" in the row, so these rows check
        // only the arguments.
        auto other = [](auto f) {
            return Operation([f](DockerController& c) {
                f(c);
                return QString();
            });
        };
        // The recorded arguments begin with sudo, so a command sent without it fails the
        // comparison too.
        const QStringList sd{"sudo", "docker"};

        QTest::newRow("version") << other([](auto& c) { return c.is_docker_available(); }) << ""
                                 << sd + QStringList{"--version"};
        QTest::newRow("ps all") << other([](auto& c) { return c.list_containers(); }) << ""
                                << sd + QStringList{"ps", "-a", "--format", "{{json .}}"};
        QTest::newRow("ps running") << other([](auto& c) { return c.list_containers(false); }) << ""
                                    << sd + QStringList{"ps", "--format", "{{json .}}"};
        // The prefix and the id have to arrive as one argument, id=a'b c, or docker would take the
        // part after the space for something else.
        QTest::newRow("get") << other([](auto& c) {
            return c.get_container(HOSTILE);
        }) << "" << sd + QStringList{"ps",       "-a",        "--filter", "id=" + HOSTILE,
                                     "--format", "{{json .}}"};
        QTest::newRow("start") << result([](auto& c) { return c.start_container(HOSTILE); })
                               << "sudo docker start 'a'\\''b c'"
                               << sd + QStringList{"start", HOSTILE};
        // No timeout is passed, so this row fixes the default of 10 seconds. Numbers are quoted in
        // the line as well; the shell removes the quotes and docker gets a plain 10.
        QTest::newRow("stop") << result([](auto& c) { return c.stop_container("x"); })
                              << "sudo docker stop -t '10' 'x'"
                              << sd + QStringList{"stop", "-t", "10", "x"};
        QTest::newRow("restart") << result([](auto& c) { return c.restart_container("x", 3); })
                                 << "sudo docker restart -t '3' 'x'"
                                 << sd + QStringList{"restart", "-t", "3", "x"};
        QTest::newRow("pause") << result([](auto& c) { return c.pause_container("x"); })
                               << "sudo docker pause 'x'" << sd + QStringList{"pause", "x"};
        QTest::newRow("unpause") << result([](auto& c) { return c.unpause_container("x"); })
                                 << "sudo docker unpause 'x'" << sd + QStringList{"unpause", "x"};
        QTest::newRow("rm") << result([](auto& c) { return c.remove_container("x"); })
                            << "sudo docker rm 'x'" << sd + QStringList{"rm", "x"};
        QTest::newRow("rm -f") << result([](auto& c) { return c.remove_container("x", true); })
                               << "sudo docker rm -f 'x'" << sd + QStringList{"rm", "-f", "x"};
        // An empty id stays in the line as '' and arrives as an empty argument. Without the quotes
        // it would vanish and docker would get rm with no container at all.
        QTest::newRow("rm empty id") << result([](auto& c) { return c.remove_container(""); })
                                     << "sudo docker rm ''" << sd + QStringList{"rm", ""};
        QTest::newRow("logs") << result([](auto& c) { return c.get_container_logs("x"); })
                              << "sudo docker logs --tail '100' 'x'"
                              << sd + QStringList{"logs", "--tail", "100", "x"};
        QTest::newRow("logs -t") << result([](auto& c) {
            return c.get_container_logs("x", 50, true);
        }) << "sudo docker logs --tail '50' -t 'x'"
                                 << sd + QStringList{"logs", "--tail", "50", "-t", "x"};
        QTest::newRow("stats all") << other([](auto& c) { return c.get_container_stats(); }) << ""
                                   << sd + QStringList{"stats", "--no-stream", "--format", STATS};
        // Here an empty id means no id: nothing follows the format, and docker reports on the
        // running containers. This differs from rm above, where the empty argument is kept.
        QTest::newRow("stats empty id")
            << other([](auto& c) { return c.get_container_stats(QString()); }) << ""
            << sd + QStringList{"stats", "--no-stream", "--format", STATS};
        QTest::newRow("stats one")
            << other([](auto& c) { return c.get_container_stats(HOSTILE); }) << ""
            << sd + QStringList{"stats", "--no-stream", "--format", STATS, HOSTILE};
        // load_usage() and load_container_stats() send the same commands as get_container_stats()
        // without and with an id. They differ in what they return: failedCommandsGiveEmptyResults
        // shows that they carry an error text.
        QTest::newRow("figures of all running")
            << other([](auto& c) { return c.load_usage(); }) << ""
            << sd + QStringList{"stats", "--no-stream", "--format", STATS};
        QTest::newRow("figures of one")
            << other([](auto& c) { return c.load_container_stats(HOSTILE); }) << ""
            << sd + QStringList{"stats", "--no-stream", "--format", STATS, HOSTILE};
        QTest::newRow("images") << other([](auto& c) { return c.list_images(); }) << ""
                                << sd + QStringList{"images", "--format", IMAGES};
        // Unquoted, the semicolon would end the pull and start reboot as a second command. The row
        // expects the whole text to arrive as the image name.
        QTest::newRow("pull") << result([](auto& c) { return c.pull_image("nginx:1.25; reboot"); })
                              << "sudo docker pull 'nginx:1.25; reboot'"
                              << sd + QStringList{"pull", "nginx:1.25; reboot"};
        QTest::newRow("rmi") << result([](auto& c) { return c.remove_image("sha256:1"); })
                             << "sudo docker rmi 'sha256:1'" << sd + QStringList{"rmi", "sha256:1"};
        QTest::newRow("rmi -f") << result([](auto& c) { return c.remove_image("i", true); })
                                << "sudo docker rmi -f 'i'" << sd + QStringList{"rmi", "-f", "i"};
        // Without -f docker asks for confirmation before it prunes, and a command sent from a
        // program has nobody to answer.
        QTest::newRow("prune containers")
            << result([](auto& c) { return c.prune_containers(); })
            << "sudo docker container prune -f" << sd + QStringList{"container", "prune", "-f"};
        // The a in -af widens the prune from untagged images to those no container uses, so
        // leaving it out would change what gets deleted, not just the wording.
        QTest::newRow("prune images")
            << result([](auto& c) { return c.prune_images(); }) << "sudo docker image prune -af"
            << sd + QStringList{"image", "prune", "-af"};
        QTest::newRow("info") << other([](auto& c) { return c.get_docker_info(); }) << ""
                              << sd + QStringList{"info", "--format", "{{json .}}"};
    }

    void commandLines() {
        QFETCH(Operation, operation);
        QFETCH(QString, line);
        QFETCH(QStringList, argv);
        DockerController controller(m_ssh);
        // The operation runs inside this comparison, so the recorded calls can only be read after
        // it. One call and no more is expected, which also catches a controller that sends an
        // extra query.
        QCOMPARE(operation(controller), line);
        const QList<QStringList> calls = m_fixture.tools->calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0], argv);
    }

    void composeLines_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("tail"); // the line after "cd '<folder>' && "
        QTest::addColumn<QStringList>("argv");
        // The lambdas are stored in the table and run later, in composeLines(), after this
        // function has returned. They therefore capture the folder by value; a reference to this
        // local would dangle.
        const QString folder = m_project;
        const QStringList sdc{"sudo", "docker", "compose"};
        QTest::newRow("up") << Operation([folder](DockerController& c) {
            return c.docker_compose_up(folder).command;
        }) << "sudo docker compose up -d"
                            << sdc + QStringList{"up", "-d"};
        // The second argument is the detached flag: false drops -d, and the row above shows that
        // it is on by default.
        QTest::newRow("up attached") << Operation([folder](DockerController& c) {
            return c.docker_compose_up(folder, false).command;
        }) << "sudo docker compose up"
                                     << sdc + QStringList{"up"};
        QTest::newRow("down") << Operation([folder](DockerController& c) {
            return c.docker_compose_down(folder).command;
        }) << "sudo docker compose down"
                              << sdc + QStringList{"down"};
        QTest::newRow("restart") << Operation([folder](DockerController& c) {
            return c.docker_compose_restart(folder).command;
        }) << "sudo docker compose restart"
                                 << sdc + QStringList{"restart"};
        // A project from its containers' labels: by its name, with its
        // files where compose would not find them itself.
        const ComposeProject named{HOSTILE, folder, {"docker-compose.yml"}};
        // Two files that compose would not pick up by itself, so both appear as -f options, in
        // this order and before the subcommand. The project above has the one file
        // docker-compose.yml, which compose finds in the folder, and its line has no -f.
        const ComposeProject files{"p", folder, {"prod.yml", "/srv/extra x.yml"}};
        QTest::newRow("project up") << Operation([named](DockerController& c) {
            return c.docker_compose_up(named).command;
        }) << "sudo docker compose -p 'a'\\''b c' up -d"
                                    << sdc + QStringList{"-p", HOSTILE, "up", "-d"};
        QTest::newRow("project down")
            << Operation(
                   [files](DockerController& c) { return c.docker_compose_down(files).command; })
            << "sudo docker compose -p 'p' -f 'prod.yml' -f '/srv/extra x.yml' down"
            << sdc + QStringList{"-p", "p", "-f", "prod.yml", "-f", "/srv/extra x.yml", "down"};
        QTest::newRow("project restart") << Operation([named](DockerController& c) {
            return c.docker_compose_restart(named).command;
        }) << "sudo docker compose -p 'a'\\''b c' restart"
                                         << sdc + QStringList{"-p", HOSTILE, "restart"};
        QTest::newRow("logs") << Operation([folder](DockerController& c) {
            return c.docker_compose_logs(folder).command;
        }) << "sudo docker compose logs --tail '100'"
                              << sdc + QStringList{"logs", "--tail", "100"};
        QTest::newRow("logs service") << Operation([folder](DockerController& c) {
            return c.docker_compose_logs(folder, "web app", 5).command;
        }) << "sudo docker compose logs --tail '5' 'web app'"
                                      << sdc + QStringList{"logs", "--tail", "5", "web app"};
    }

    void composeLines() {
        QFETCH(Operation, operation);
        QFETCH(QString, tail);
        QFETCH(QStringList, argv);
        DockerController controller(m_ssh);
        // The quoted folder is written out by hand, not taken from a quoting helper, so a fault in
        // the quoting cannot hide in the expected value. The folder proj dir'x becomes proj
        // dir'\''x inside the quotes.
        QCOMPARE(operation(controller),
                 "cd '" + m_fixture.server.dir() + "/proj dir'\\''x' && " + tail);
        // cd is built into the shell and is not recorded, so the docker call is the only entry.
        QCOMPARE(m_fixture.tools->calls(), QList<QStringList>{argv});
    }

    // cd fails in the missing folder and && stops the line there. Were the two commands merely
    // listed one after the other, compose would run in whatever folder the session starts in.
    void composeInMissingFolderRunsNothing() {
        DockerController controller(m_ssh);
        const CommandResult r = controller.docker_compose_up(m_project + "/missing");
        QVERIFY(!r.success);
        QVERIFY(m_fixture.tools->calls().isEmpty());
    }

    void readsWhatDockerPrints() {
        DockerController controller(m_ssh);
        // The warning goes to stderr while the list is on stdout. The six containers below are
        // found only if the two streams are kept apart.
        m_fixture.tools->respond("docker", "ps", fixture("ps_all.jsonl"), "WARNING: on stderr\n");
        const QList<Container> list = controller.list_containers();
        QCOMPARE(list.size(), 6);
        QCOMPARE(list[1].name, QStringLiteral("web"));

        m_fixture.tools->respond("docker", "images", fixture("images.txt"));
        QCOMPARE(controller.list_images().size(), 2);

        m_fixture.tools->respond("docker", "--version", "Docker version 24.0.7, build afdd53b\n");
        QVERIFY(controller.is_docker_available());
        // This answer replaces the one set above for the same subcommand. A bare version number
        // does not count as docker being available, so the check depends on the text printed.
        m_fixture.tools->respond("docker", "--version", "24.0.7\n");
        QVERIFY(!controller.is_docker_available());

        m_fixture.tools->respond("docker", "info", R"({"ServerVersion":"24.0.7"})");
        QCOMPARE(controller.get_docker_info().at("ServerVersion").get<std::string>(),
                 std::string("24.0.7"));

        // Output that cannot be read as figures raises an exception. A command that fails gives an
        // empty list instead, as failedCommandsGiveEmptyResults shows, so callers can tell the two
        // apart.
        m_fixture.tools->respond("docker", "stats", fixture("stats_with_stopped.txt"));
        QVERIFY_THROWS_EXCEPTION(DockerOutputError, controller.get_container_stats());
    }

    // The list: one docker ps, then one docker inspect of all it listed,
    // whose details go with the containers.
    void listingWithDetails() {
        DockerController controller(m_ssh);
        m_fixture.tools->respond("docker", "ps", fixture("ps_projects.jsonl"));
        m_fixture.tools->respond("docker", "inspect", fixture("inspect_compose_projects.jsonl"));
        const ContainerListing listing = controller.load_containers();
        QCOMPARE(listing.error, QString());
        QCOMPARE(listing.details_error, QString());
        QCOMPARE(listing.containers.size(), 20);
        const QList<QStringList> calls = m_fixture.tools->calls();
        QCOMPARE(calls.size(), 2);
        QStringList ids;
        for (const Container& c : listing.containers)
            ids << c.id;
        // The ids follow in the order of the returned list, all in a single inspect call: twenty
        // containers cost two commands, not twenty-one.
        QCOMPARE(calls[1], QStringList({"sudo", "docker", "inspect", "--type", "container",
                                        "--format", DockerController::INSPECT_FORMAT}) +
                               ids);
        QCOMPARE(listing.containers[0].compose.name, QStringLiteral("subp2"));
        QCOMPARE(listing.containers[15].restarts, std::optional<int>(7)); // flappy
    }

    // docker inspect after docker ps: a container removed in between makes
    // it fail for that one only; failing for all, the list is still shown,
    // saying why its details are missing; nothing listed, nothing asked.
    void listingWhenInspectFails_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("details_error");
        // docker ps lists the short id aaa while inspect prints the longer aaa111, so the details
        // can only find their container by the beginning of the id.
        const QByteArray a =
            R"({"id":"aaa111","restarts":1,"health":"","project":"","dir":"","files":""})";
        QTest::newRow("one removed meanwhile")
            << a + '\n'
            << QByteArray("Error: No such container: bbb\n") << QStringList{"aaa"} << "";
        QTest::newRow("all removed meanwhile")
            << QByteArray()
            << QByteArray("Error: No such container: aaa\nError: No such container: bbb\n")
            << QStringList() << "";
        QTest::newRow("daemon gone meanwhile")
            << QByteArray()
            << QByteArray("Cannot connect to the Docker daemon at unix:///var/run/docker.sock.\n")
            << QStringList{"aaa", "bbb"}
            << "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. (Exit-Code 1)";
    }

    void listingWhenInspectFails() {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(QStringList, listed);
        QFETCH(QString, details_error);
        DockerController controller(m_ssh);
        m_fixture.tools->respond("docker", "ps",
                                 "{\"ID\":\"aaa\",\"State\":\"running\"}\n"
                                 "{\"ID\":\"bbb\",\"State\":\"exited\"}\n");
        // The exit code is 1 in all three rows, so it cannot tell a removed container from an
        // unreachable daemon. The outcome has to come from what was printed: "No such container"
        // drops the entry, another error keeps the list and fills details_error.
        m_fixture.tools->respond("docker", "inspect", out, err, 1);
        const ContainerListing listing = controller.load_containers();
        QStringList ids;
        for (const Container& c : listing.containers)
            ids << c.id;
        QCOMPARE(ids, listed);
        QCOMPARE(listing.error, QString());
        QCOMPARE(listing.details_error, details_error);
    }

    void emptyListingAsksNoDetails() {
        DockerController controller(m_ssh);
        m_fixture.tools->respond("docker", "ps", "");
        const ContainerListing listing = controller.load_containers();
        QVERIFY(listing.containers.isEmpty());
        QCOMPARE(listing.error, QString());
        // The one call is docker ps. An inspect without ids would be a usage error and would show
        // up as missing details for an empty list.
        QCOMPARE(m_fixture.tools->calls().size(), 1);
    }

    void failedCommandsGiveEmptyResults() {
        DockerController controller(m_ssh);
        const QByteArray daemon =
            "Cannot connect to the Docker daemon at unix:///var/run/docker.sock.\n";
        // Stdout holds a valid container list although the command fails. The empty results below
        // therefore come from the exit code and not from a lack of output to parse.
        for (const char* sub : {"ps", "stats", "images", "info", "--version", "stop"})
            m_fixture.tools->respond("docker", sub, fixture("ps_all.jsonl"), daemon, 1);
        QVERIFY(controller.list_containers().isEmpty());
        QVERIFY(!controller.get_container("x").has_value());
        QVERIFY(controller.get_container_stats().isEmpty());
        // The view says why there are no figures.
        const ContainerFigures figures = controller.load_container_stats("x");
        QVERIFY(!figures.stats);
        // The text for the view is stderr without its final newline, followed by the exit code.
        // The CommandResult at the end of this test keeps stderr as it came, newline included.
        QCOMPARE(figures.error, QString::fromUtf8(daemon).trimmed() + " (Exit-Code 1)");
        const ContainerUsage usage = controller.load_usage();
        QVERIFY(usage.figures.isEmpty());
        QCOMPARE(usage.error, figures.error);
        QVERIFY(controller.list_images().isEmpty());
        QVERIFY(controller.get_docker_info().empty());
        QVERIFY(!controller.is_docker_available());
        const CommandResult stop = controller.stop_container("x");
        QVERIFY(!stop.success);
        QCOMPARE(stop.exit_code, 1);
        QCOMPARE(stop.stderr, QString::fromUtf8(daemon));
    }

    // The manager has a valid configuration but is never connected. This must raise and not return
    // an empty list, which would look like a server without containers.
    void notConnectedSendsNothing() {
        auto closed = std::make_shared<SSHManager>(m_fixture.config());
        DockerController controller(closed);
        // Written as try and catch because the message is checked too, not only the type. QFAIL
        // leaves the function if nothing is thrown.
        try {
            controller.list_containers();
            QFAIL("must raise");
        } catch (const ConnectionError& e) {
            QCOMPARE(e.message(), QStringLiteral("Keine aktive SSH-Verbindung"));
        }
        QVERIFY_THROWS_EXCEPTION(ConnectionError, controller.start_container("x"));
        QVERIFY_THROWS_EXCEPTION(ConnectionError, controller.docker_compose_down(m_project));
        // The calls above also must not have reached the server over the fixture's own connection,
        // which is still open.
        QVERIFY(m_fixture.tools->calls().isEmpty());
    }
};

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDockerController)
#include "test_docker_controller.moc"
