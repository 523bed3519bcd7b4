/*
 * Runs the Docker view against a test server on which a fake `docker` gives scripted answers, and
 * checks both what the view shows and which commands reached the server. A test sets answers with
 * respond(), connects the panel and waits with QTRY macros until its worker list is empty, because
 * lists, figures and actions load beside the GUI thread. Answers are therefore set before the step
 * that asks for them; the tests of late results change selection or connection while a delayed
 * answer is still running. Server and fake are shared, while panel, recorded calls and recorded
 * boxes start afresh per test.
 */
#include "controllers/docker/docker_logs.h"
#include "support/server_fixture.h"
#include "ui/docker/container_list.h"
#include "ui/docker/docker_panel.h"
#include "ui/docker/log_model.h"
#include "ui/docker/log_view.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// 64 hex digits, the length of a full docker id. The list shows its first 12, "0123456789ab",
// while commands must carry the whole of it, so a test can tell the two apart.
const QString LONG_ID =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// One line as `docker ps --format {{json .}}` prints it; only id, name, state and status vary. The
// name gets a leading slash, which the list is expected to drop: "/web" shows as "web".
QByteArray ps_line(const QString& id, const QString& name, const QString& state,
                   const QString& status) {
    // The four-argument arg() replaces the markers in a single pass, so a "%1" inside a value
    // would not be replaced again. Values go into the JSON unescaped: a quote or backslash in one
    // would break the line.
    return QStringLiteral(
               "{\"Command\":\"\\\"sh\\\"\",\"CreatedAt\":\"2024-05-02 10:14:33 +0200 CEST\","
               "\"ID\":\"%1\",\"Image\":\"alpine:3.19\",\"Labels\":\"\",\"LocalVolumes\":\"0\","
               "\"Mounts\":\"\",\"Names\":\"/%2\",\"Networks\":\"bridge\",\"Ports\":\"\","
               "\"RunningFor\":\"3 days ago\",\"Size\":\"0B\",\"State\":\"%3\",\"Status\":\"%4\"}")
               .arg(id, name, state, status)
               .toUtf8() +
           '\n';
}

// These constants are built at program start in the order they are written, so THREE has to stay
// below LONG_ID and above FIVE, which is built from it.
const QByteArray THREE = ps_line(LONG_ID, "web", "running", "Up 3 days") +
                         ps_line("e1", "batch", "exited", "Exited (1) 2 hours ago") +
                         ps_line("c1", "fresh", "created", "Created");
// One container in each state the buttons tell apart.
const QByteArray FIVE = THREE + ps_line("p1", "frozen", "paused", "Up 1 hour (Paused)") +
                        ps_line("r1", "flaky", "restarting", "Restarting (1) 5 seconds ago");

// A `docker stats` line for one container, with `pids` processes.
QByteArray stats_line(const QString& pids) {
    // Tab-separated like the panel's stats format. The id is the short one, the first 12 digits of
    // LONG_ID, and the CPU value has one decimal where the view prints two.
    return "0123456789ab\tweb\t1.5%\t12.5MiB / 1.944GiB\t0.63%\t1.2kB / 0B\t8.19kB / 0B\t" +
           pids.toUtf8() + '\n';
}

// What the statistics tab makes of stats_line(): "1.5%" becomes "1.50%", and memory is joined with
// its share as "12.5MiB / 1.944GiB (0.63%)". The padding belongs to the expected text, so the
// labels must keep their column.
QString figures(const QString& pids) {
    return QStringLiteral("CPU              1.50%\n"
                          "Arbeitsspeicher  12.5MiB / 1.944GiB (0.63%)\n"
                          "Netzwerk-I/O     1.2kB / 0B\n"
                          "Block-I/O        8.19kB / 0B\n"
                          "Prozesse         ") +
           pids;
}

// Expected for exited, created and restarting containers, and also when docker answers with
// nothing but zeros.
const QString NOT_RUNNING = QStringLiteral("Der Container läuft nicht: keine Statistiken.");

// What the view's inspect template prints for one container.
QByteArray inspect_line(const QString& id, const QString& health, int restarts,
                        const QString& project = {}, const QString& dir = {},
                        const QString& files = {}) {
    // The id is longer than the one `ps_line` gives for the same container: "w1" there is
    // "w10123456789" here. The list therefore has to match the two by prefix. An empty `project`
    // stands for a container outside compose.
    const QJsonObject line{{"id", id + "0123456789"}, {"restarts", restarts}, {"health", health},
                           {"project", project},      {"dir", dir},           {"files", files}};
    // Compact keeps the object on one line, which matters because a line is one container.
    // QJsonObject sorts its keys, so they come out in another order than they are written above.
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// A `docker stats` line of the list's figures.
QByteArray usage_line(const QString& id, const QString& cpu, const QString& memory) {
    // Memory is given as the used part alone; the total and the percentage are fixed, so "12.5MiB"
    // leads to the tooltip "12.5MiB / 1.944GiB (0.63%)".
    return (id + "\tname\t" + cpu + "\t" + memory + " / 1.944GiB\t0.63%\t1kB / 0B\t0B / 0B\t2\n")
        .toUtf8();
}

// Two compose projects and a container outside: "app" (one running, one
// exited), "solo", and "mon", whose file has a name of its own.
const QByteArray STACKS_PS = ps_line("w1", "app-web-1", "running", "Up 2 hours (healthy)") +
                             ps_line("d1", "app-db-1", "exited", "Exited (1) 1 hour ago") +
                             ps_line("s1", "solo", "running", "Up 1 day (health: starting)") +
                             ps_line("m1", "mon-agent-1", "running", "Up 3 hours (unhealthy)");

// Counts top-level rows that are not hidden. Children of a project are not looked at, so this fits
// lists without projects; tree() covers the others.
int visible_rows(QTreeWidget* tree) {
    int n = 0;
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        n += tree->topLevelItem(r)->isHidden() ? 0 : 1;
    return n;
}

// What the panel sends for the details of the containers `ids`.
QString inspect_of(const QStringList& ids) {
    // Joined with single blanks, just as docker_calls() joins the recorded arguments, so the two
    // can be compared as strings. The ids have to come in the order of the listing.
    return "inspect --type container --format " + DockerController::INSPECT_FORMAT + ' ' +
           ids.join(' ');
}

} // namespace

// Qt Test calls the private slots in order: initTestCase() once, then init(), a test and
// cleanup(). A slot named like a test plus "_data" fills its table, and the test then runs once
// per row with a panel of its own. Helpers stand in the plain private section because a private
// slot would be run as a test.
class TestDockerPanel : public QObject {
    Q_OBJECT

private:
    // Declared before the connection and the panel: members are destroyed in reverse order, so the
    // server outlives both of its users.
    ServerFixture m_fixture;
    // Made once and shared by the tests. A test that disconnects, or needs two loads at the same
    // time, opens a connection of its own instead.
    std::shared_ptr<SSHManager> m_ssh;
    // Message boxes the code under test wanted to show, in order. The answerer set in
    // initTestCase() records them, so no dialog waits for a click.
    QList<message_box::Shown> m_boxes;
    // The reply to a question box. init() puts it back to No, so a test that wants something
    // removed or shut down has to say Yes itself.
    QMessageBox::StandardButton m_answer = QMessageBox::No;
    // Held by pointer so that init() can build a new one for a test and a test can destroy it in
    // the middle of a load.
    std::unique_ptr<DockerPanel> m_panel;

    // The docker calls but the figures of the selection, which load beside
    // everything else (they have tests of their own).
    QStringList docker_subcommands() const {
        // Built on docker_calls(), so the order of sending is kept. Callers use positions in it,
        // such as 0 for the action and 1 for the `ps` of the reload.
        QStringList subs;
        for (const QString& sub : docker_calls()) {
            if (!sub.startsWith(QLatin1String("stats ")))
                subs.append(sub);
        }
        return subs;
    }

    // The docker logs calls as docker got them, from "logs" on (the Logs
    // tab runs docker through sudo only for a login user other than root).
    QStringList log_calls() const {
        QStringList logs;
        for (const QStringList& call : m_fixture.tools->calls()) {
            // Searched for rather than taken from a fixed position, since a leading "sudo" would
            // shift it. Calls without the word have index -1 and are skipped.
            const qsizetype at = call.indexOf(QStringLiteral("logs"));
            if (at >= 0)
                logs.append(call.mid(at).join(' '));
        }
        return logs;
    }

    QString m_stacks; // the folder the compose projects were brought up in

    // What `docker inspect` says of STACKS_PS.
    QByteArray stacks_inspect() const {
        // The values differ on purpose: d1 has 3 restarts but no health check, s1 has no project,
        // and mon's file is prod.yml instead of the default compose.yaml, which decides whether
        // compose needs "-f".
        return inspect_line("w1", "healthy", 0, "app", m_stacks + "/app",
                            m_stacks + "/app/compose.yaml") +
               inspect_line("d1", "", 3, "app", m_stacks + "/app", m_stacks + "/app/compose.yaml") +
               inspect_line("s1", "starting", 0) +
               inspect_line("m1", "unhealthy", 12, "mon", m_stacks + "/mon",
                            m_stacks + "/mon/prod.yml");
    }

    // Leaves the panel connected with four containers, two projects and no worker running. Both
    // answers have to be in place before set_connection(), which starts the load at once.
    void load_stacks() {
        m_fixture.tools->respond("docker", "ps", STACKS_PS);
        m_fixture.tools->respond("docker", "inspect", stacks_inspect());
        m_panel->set_connection(m_ssh);
        // A failed check in a helper returns from the helper alone; the calling test goes on,
        // though it is already marked as failed.
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("4 Container gefunden"));
        // The count can be on show while other loads still run. Waiting for the workers keeps
        // their calls out of what the test records next.
        QTRY_VERIFY(m_panel->_workers.isEmpty());
    }

    // The list as "name[child,child]" for projects, folded ones with "-",
    // hidden rows left out.
    QString tree() const {
        // For STACKS_PS the result is "app[app-web-1,app-db-1] solo mon[mon-agent-1]"; with mon
        // folded its part reads "mon-[mon-agent-1]". One string lets a single comparison check
        // order, nesting, folding and filter.
        QStringList rows;
        for (int r = 0; r < m_panel->container_table->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* top = row(r);
            if (top->isHidden())
                continue;
            // A row without children prints its bare name. That holds for a container outside a
            // project and also for a project that was brought down and has no containers left.
            if (top->childCount() == 0) {
                rows << top->text(0);
                continue;
            }
            QStringList children;
            for (int c = 0; c < top->childCount(); ++c) {
                if (!top->child(c)->isHidden())
                    children << top->child(c)->text(0);
            }
            rows << top->text(0) + (top->isExpanded() ? "[" : "-[") + children.join(',') + ']';
        }
        return rows.join(' ');
    }

    // The item, or null when the list has no such container. A reload may rebuild the rows, so
    // tests look the item up again instead of keeping the pointer.
    QTreeWidgetItem* item_of(const QString& id) const {
        return m_panel->container_table->container_item(id);
    }

    // The calls for the figures of the whole list.
    int usage_calls() const {
        // count() compares whole strings. The call for a selected container ends in its id and so
        // does not match; only the call without an id is counted.
        return docker_calls().count("stats --no-stream --format " + DockerController::STATS_FORMAT);
    }

    // Every recorded call without its first two words: {"sudo", "docker", "start", "e1"} gives
    // "start e1". Figures of the selection are included, unlike in docker_subcommands().
    QStringList docker_calls() const {
        QStringList subs;
        for (const QStringList& call : m_fixture.tools->calls())
            subs.append(call.mid(2).join(' '));
        return subs;
    }

    // Leaves the panel connected with web (running), batch (exited) and fresh (created) in rows 0
    // to 2, nothing selected and no worker left.
    void load_three() {
        m_fixture.tools->respond("docker", "ps", THREE);
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("3 Container gefunden"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
    }

    // The list's top-level row `r`.
    QTreeWidgetItem* row(int r) const { return m_panel->container_table->topLevelItem(r); }

    // Selects a row and waits until its figures are loaded.
    void select_row(int r) {
        // Goes through the list's own selection, so the panel reacts as it would to a click.
        // Selecting the row that is current already changes nothing and starts no load.
        m_panel->container_table->setCurrentItem(row(r));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
    }

    // The enabled buttons: S start, T stop, R restart, P pause, U unpause,
    // L logs.
    QString enabled_buttons() const {
        // The order of the letters is fixed by the array, so a running container gives "TRPL"
        // whatever order the buttons have on screen.
        QString letters;
        const std::pair<QPushButton*, char> buttons[] = {
            {m_panel->start_btn, 'S'}, {m_panel->stop_btn, 'T'},    {m_panel->restart_btn, 'R'},
            {m_panel->pause_btn, 'P'}, {m_panel->unpause_btn, 'U'}, {m_panel->logs_btn, 'L'}};
        for (const auto& [button, letter] : buttons) {
            if (button->isEnabled())
                letters += QLatin1Char(letter);
        }
        return letters;
    }

private slots:
    // Set up once for the whole run: the fake docker is installed before the connection is opened,
    // and the answerer is in place before a panel exists.
    void initTestCase() {
        m_fixture.tools->install("docker");
        m_ssh = m_fixture.connect();
        // The projects' actions run in their folders; which compose command
        // the server has is probed against the real engine
        // (test_docker_engine).
        m_stacks = m_fixture.server.dir() + "/stacks";
        // compose is run inside the project's folder, so the folders have to exist on the server,
        // which here works on the local file system.
        for (const char* project : {"app", "mon"})
            QDir().mkpath(m_stacks + '/' + project);
        // With the answer stored beforehand the panel need not ask the server for it.
        // projectActions() relies on that: it expects the compose command itself as the first
        // recorded call.
        m_ssh->remember("docker.compose", "docker compose");
        // Replaces the dialogs for the whole run. The lambda returns at once with the current
        // m_answer, so a test can check the recorded box directly after the call that raised it.
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return m_answer;
        });
    }

    // Runs before each test and each row of a data table. The fake is reset before the panel is
    // built, so recorded calls come from the test itself.
    void init() {
        m_fixture.tools->reset();
        m_boxes.clear();
        m_answer = QMessageBox::No;
        m_panel = std::make_unique<DockerPanel>();
    }

    // The panel goes first, and with it its workers, before the state is checked. The last line
    // makes every test also check that a wait cursor set during an action was taken back.
    void cleanup() {
        m_panel.reset();
        m_fixture.server.print_log_if_failed();
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Without a connection the view says so, offers no button, and refresh() does nothing: no
    // worker starts and the text stays.
    void startsEmpty() {
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Kein Server verbunden"));
        QCOMPARE(m_panel->filter_combo->currentText(), QStringLiteral("Alle"));
        QCOMPARE(enabled_buttons(), QString());
        QCOMPARE(m_panel->pause_btn->text(), QStringLiteral("⏸ Pausieren"));
        QCOMPARE(m_panel->unpause_btn->text(), QStringLiteral("⏯ Fortsetzen"));
        m_panel->refresh();
        QVERIFY(m_panel->_workers.isEmpty());
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Kein Server verbunden"));
        QCOMPARE(m_panel->container_table->columnCount(), 10);
        QCOMPARE(m_panel->detail_tabs->tabText(1), QStringLiteral("Statistiken"));
    }

    // Follows one load from the placeholder text to the filled rows, then filters it. The listing
    // takes one `ps` and one `inspect` for the three containers together.
    void listAndFilter() {
        m_fixture.tools->respond("docker", "ps", THREE);
        m_panel->set_connection(m_ssh);
        // Compared without waiting: the text has to be set inside set_connection(), before control
        // returns to the event loop.
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Lade Container..."));
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("3 Container gefunden"));
        QCOMPARE(docker_subcommands(),
                 (QStringList{"ps -a --format {{json .}}", inspect_of({LONG_ID, "e1", "c1"})}));
        ContainerList* t = m_panel->container_table;
        QCOMPARE(t->topLevelItemCount(), 3);
        QCOMPARE(row(0)->text(ContainerList::NAME), QStringLiteral("web"));
        QCOMPARE(row(0)->text(ContainerList::IMAGE), QStringLiteral("alpine:3.19"));
        // The column shows 12 characters, while the row's UserRole data keeps the whole id, which
        // the commands and the selection work with. An id shorter than that, like "e1", is shown
        // as it is.
        QCOMPARE(row(0)->text(ContainerList::ID), LONG_ID.left(12));
        QCOMPARE(row(0)->data(0, Qt::UserRole).toString(), LONG_ID);
        QCOMPARE(row(1)->text(ContainerList::ID), QStringLiteral("e1"));

        // "Created" belongs to neither of the two narrower filters, so they pass one row each
        // although the list has three. The count in the state line stays at 3 because it speaks of
        // what was found, not of what is visible.
        const struct {
            QString filter;
            int rows;
        } cases[] = {{"Laufend", 1}, {"Gestoppt", 1}, {"Alle", 3}};
        for (const auto& c : cases) {
            m_panel->filter_combo->setCurrentText(c.filter);
            QCOMPARE(visible_rows(t), c.rows);
            QCOMPARE(m_panel->status_label->text(), QStringLiteral("3 Container gefunden"));
        }
        m_panel->filter_combo->setCurrentText("Laufend");
        QVERIFY(!row(0)->isHidden());
        QCOMPARE(docker_subcommands().size(), 2); // filtering sends nothing
    }

    // Feeds the rows in directly, without a server. A paused container counts as running because
    // its status begins with "Up", and "UP 1 second" shows that case does not matter.
    void filterIsOnStatusText() {
        m_panel->_on_containers_loaded({
            {"1", "a", "i", ContainerState::PAUSED, "Up 5 minutes (Paused)", "", ""},
            {"2", "b", "i", ContainerState::RUNNING, "UP 1 second", "", ""},
            {"3", "c", "i", ContainerState::EXITED, "Exited (137) 1 minute ago", "", ""},
        });
        m_panel->_apply_filter("Laufend");
        QCOMPARE(visible_rows(m_panel->container_table), 2);
        m_panel->_apply_filter("Gestoppt");
        QCOMPARE(visible_rows(m_panel->container_table), 1);
        // A filter name the panel does not know hides nothing.
        m_panel->_apply_filter("irgendwas");
        QCOMPARE(visible_rows(m_panel->container_table), 3);
    }

    // The state is stored as an int and cast back to the enum in the test. Only running, exited
    // and paused have a colour of their own; the other three keep the default.
    void statusColours_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("colour"); // "" = default
        QTest::newRow("running") << int(ContainerState::RUNNING) << "#2ecc71";
        QTest::newRow("exited") << int(ContainerState::EXITED) << "#e74c3c";
        QTest::newRow("paused") << int(ContainerState::PAUSED) << "#f39c12";
        QTest::newRow("restarting") << int(ContainerState::RESTARTING) << "";
        QTest::newRow("created") << int(ContainerState::CREATED) << "";
        QTest::newRow("unknown") << int(ContainerState::UNKNOWN) << "";
    }

    void statusColours() {
        QFETCH(int, state);
        QFETCH(QString, colour);
        m_panel->_on_containers_loaded({{"id", "n", "i", ContainerState(state), "s", "", ""}});
        const QBrush brush = row(0)->foreground(ContainerList::STATUS);
        // A cell whose foreground was never set returns an empty brush with the style NoBrush. Its
        // colour would read as black, so the style is what tells "default" from a real colour.
        if (colour.isEmpty())
            QCOMPARE(brush.style(), Qt::NoBrush);
        else
            QCOMPARE(brush.color().name(), colour);
    }

    // The buttons offer what applies to the selected container's state, and
    // follow the selection from one container to the next.
    void buttonsFollowState() {
        m_fixture.tools->respond("docker", "ps", FIVE);
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("5 Container gefunden"));
        // Running offers all but start and unpause, paused only unpause and logs, restarting
        // everything a running one has except pause. Row 0 comes again at the end to show that
        // nothing sticks from the rows before.
        const struct {
            int row;
            QString enabled;
        } cases[] = {{0, "TRPL"}, {1, "SL"}, {2, "SL"}, {3, "UL"}, {4, "TRL"}, {0, "TRPL"}};
        for (const auto& c : cases) {
            select_row(c.row);
            // The container's name is added to both sides so that a failure says which row it was.
            QCOMPARE(enabled_buttons() + ' ' + row(c.row)->text(0),
                     c.enabled + ' ' + row(c.row)->text(0));
        }
        // Clearing the selection has to switch off the logs button too, although logs are offered
        // in every state above.
        m_panel->container_table->clearSelection();
        QCOMPARE(enabled_buttons(), QString());
    }

    // Clicks the real buttons and checks the command that arrives, then the reload. Row 0 has the
    // 64-digit id, so a command built from the shortened id column would be noticed.
    void actionsUseWholeIdAndReload() {
        load_three();
        select_row(0);
        // Drops the calls made by loading and selecting, so that position 0 is the action. The
        // listing is set again for the reload that follows it.
        m_fixture.tools->reset();
        m_fixture.tools->respond("docker", "ps", THREE);
        QTest::mouseClick(m_panel->stop_btn, Qt::LeftButton);
        // The action ends before its reload does, hence two waits: first for the action, then for
        // the workers that load the list anew.
        QTRY_VERIFY(!m_panel->action_running());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // value() gives an empty string when there is no such entry, so a missing call ends in a
        // failed comparison and not in an access past the end.
        QCOMPARE(docker_subcommands().value(0), "stop -t 10 " + LONG_ID);
        QCOMPARE(docker_subcommands().value(1), QStringLiteral("ps -a --format {{json .}}"));
        QVERIFY(m_boxes.isEmpty());

        // Each button on a container whose state offers it.
        const struct {
            QPushButton* button;
            int row;
            QString sent;
        } cases[] = {
            {m_panel->restart_btn, 0, "restart -t 10 " + LONG_ID},
            {m_panel->pause_btn, 0, "pause " + LONG_ID},
            {m_panel->start_btn, 1, "start e1"},
            {m_panel->unpause_btn, 3, "unpause p1"},
        };
        // Unpause needs a paused container, which the first listing lacks. Row 3 of FIVE is the
        // paused p1.
        m_fixture.tools->respond("docker", "ps", FIVE);
        m_panel->refresh();
        for (const auto& c : cases) {
            QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("5 Container gefunden"));
            select_row(c.row);
            m_fixture.tools->reset();
            m_fixture.tools->respond("docker", "ps", FIVE);
            // A click on a disabled button is ignored and would show up later as a missing
            // command; checking here names the real cause.
            QVERIFY(c.button->isEnabled());
            QTest::mouseClick(c.button, Qt::LeftButton);
            QTRY_VERIFY(!m_panel->action_running());
            QTRY_VERIFY(m_panel->_workers.isEmpty());
            QCOMPARE(docker_subcommands().value(0), c.sent);
        }
    }

    // The question names the container as the list shows it and, for one
    // that runs, says that removing kills it (removing is forced). No sends
    // nothing; Yes removes.
    void removeAsksFirst_data() {
        // Rows 0 to 4 are those of FIVE. Row 5 has an empty name, so the question falls back on
        // the first 12 digits of its id: "fedcba9876543210ff" becomes "fedcba987654".
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("question");
        const QString kills = QStringLiteral(
            "\n\nEr läuft noch und wird dabei sofort hart beendet, ohne geordnetes Stoppen.");
        QTest::newRow("running") << 0 << LONG_ID << "Container 'web' wirklich entfernen?" + kills;
        QTest::newRow("exited") << 1 << "e1"
                                << "Container 'batch' wirklich entfernen?";
        QTest::newRow("created") << 2 << "c1"
                                 << "Container 'fresh' wirklich entfernen?";
        QTest::newRow("paused") << 3 << "p1"
                                << "Container 'frozen' wirklich entfernen?" + kills;
        QTest::newRow("restarting") << 4 << "r1"
                                    << "Container 'flaky' wirklich entfernen?" + kills;
        QTest::newRow("without a name, by its short id")
            << 5 << "fedcba9876543210ff"
            << "Container 'fedcba987654' wirklich entfernen?";
    }

    // Asks twice for the same container. The first answer, No, must leave the server untouched;
    // the second, Yes, must lead to exactly three calls: remove, list, details.
    void removeAsksFirst() {
        QFETCH(int, row);
        QFETCH(QString, id);
        QFETCH(QString, question);
        const QByteArray listing =
            THREE + ps_line("p1", "frozen", "paused", "Up 1 hour (Paused)") +
            ps_line("r1", "flaky", "restarting", "Restarting (1) 5 seconds ago") +
            ps_line("fedcba9876543210ff", "", "exited", "Exited (0) 1 day ago");
        m_fixture.tools->respond("docker", "ps", listing);
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("6 Container gefunden"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        select_row(row);
        m_fixture.tools->reset();
        m_answer = QMessageBox::No;
        m_panel->_remove_container();
        QTRY_VERIFY(!m_panel->action_running());
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Question);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Container entfernen"));
        QCOMPARE(m_boxes[0].text, question);
        // Looks at the raw calls and not at docker_subcommands(), so a call for figures would be
        // noticed as well.
        QVERIFY(m_fixture.tools->calls().isEmpty());

        m_answer = QMessageBox::Yes;
        m_fixture.tools->respond("docker", "ps", listing);
        m_panel->_remove_container();
        QTRY_VERIFY(!m_panel->action_running());
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // The fake's listing does not change, so the removed container is listed again and the
        // details are asked for all six ids.
        QCOMPARE(
            docker_subcommands(),
            (QStringList{"rm -f " + id, "ps -a --format {{json .}}",
                         inspect_of({LONG_ID, "e1", "c1", "p1", "r1", "fedcba9876543210ff"})}));
    }

    // One row per action, since each has its own opening line. The part after it comes from docker
    // and is the same throughout.
    void failedActionsShowDockersMessage_data() {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << "start"
                               << "Container konnte nicht gestartet werden:";
        QTest::newRow("stop") << "stop"
                              << "Container konnte nicht gestoppt werden:";
        QTest::newRow("restart") << "restart"
                                 << "Container konnte nicht neu gestartet werden:";
        QTest::newRow("rm") << "rm"
                            << "Container konnte nicht entfernt werden:";
        QTest::newRow("pause") << "pause"
                               << "Container konnte nicht pausiert werden:";
        QTest::newRow("unpause") << "unpause"
                                 << "Container konnte nicht fortgesetzt werden:";
    }

    // The methods are called directly, not through the buttons, so start and unpause can be tried
    // on the running container in row 0 although their buttons are disabled there.
    void failedActionsShowDockersMessage() {
        QFETCH(QString, sub);
        QFETCH(QString, text);
        load_three();
        select_row(0);
        m_fixture.tools->reset();
        const QByteArray daemon =
            "Error response from daemon: No such container: " + LONG_ID.toUtf8() + "\n";
        // Only the one subcommand is made to fail, with the message on stderr and exit code 1. The
        // Yes set next is needed by remove alone, which would otherwise stop at its question.
        m_fixture.tools->respond("docker", sub, "", daemon, 1);
        m_answer = QMessageBox::Yes;
        if (sub == "start")
            m_panel->_start_container();
        if (sub == "stop")
            m_panel->_stop_container();
        if (sub == "restart")
            m_panel->_restart_container();
        if (sub == "rm")
            m_panel->_remove_container();
        if (sub == "pause")
            m_panel->_pause_container();
        if (sub == "unpause")
            m_panel->_unpause_container();
        QTRY_VERIFY(!m_panel->action_running());
        QVERIFY(!m_boxes.isEmpty());
        // The last box and not the first: remove has already recorded its question, so its error
        // is the second entry, while the other five have one box.
        const message_box::Shown& box = m_boxes.last();
        QVERIFY(box.kind == message_box::Kind::Critical);
        QCOMPARE(box.title, QStringLiteral("Fehler"));
        // Docker's text is passed on as it came, including the line end. The state line of a
        // failed listing trims it instead.
        QCOMPARE(box.text, text + "\n" + QString::fromUtf8(daemon));
        QCOMPARE(docker_subcommands().size(), 1); // no reload
        QVERIFY(m_panel->_workers.isEmpty());
    }

    // A docker ps that fails is shown with its own error text, never as
    // "0 Container gefunden"; an empty list that is really empty still is.
    void failingListIsShown_data() {
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("code");
        QTest::newRow("daemon down")
            << QByteArray("Cannot connect to the Docker daemon at unix:///var/run/docker.sock. "
                          "Is the docker daemon running?\n")
            << 1;
        QTest::newRow("socket permission")
            << QByteArray("permission denied while trying to connect to the Docker daemon "
                          "socket at unix:///var/run/docker.sock\n")
            << 1;
        QTest::newRow("sudo wants a password") << QByteArray("sudo: a password is required\n") << 1;
        QTest::newRow("docker missing") << QByteArray("sudo: docker: command not found\n") << 1;
    }

    // Starts from a filled list on purpose: after the failure the old three rows have to be gone,
    // so that stale containers are not taken for current ones.
    void failingListIsShown() {
        QFETCH(QByteArray, err);
        QFETCH(int, code);
        load_three();
        m_fixture.tools->respond("docker", "ps", "", err, code);
        m_panel->refresh();
        QTRY_VERIFY(m_panel->status_label->text().startsWith("Fehler: docker ps: "));
        // For the row with the password this reads "Fehler: docker ps: sudo: a password is
        // required (Exit-Code 1)". The message is trimmed before the exit code is added.
        QCOMPARE(m_panel->status_label->text(),
                 "Fehler: docker ps: " + QString::fromUtf8(err).trimmed() +
                     QStringLiteral(" (Exit-Code %1)").arg(code));
        QCOMPARE(m_panel->container_table->topLevelItemCount(), 0);
        QVERIFY(m_boxes.isEmpty());

        // Empty output with exit code 0 is a valid answer: no containers. It also shows that the
        // error text goes away with the next good listing.
        m_fixture.tools->respond("docker", "ps", "");
        m_panel->refresh();
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("0 Container gefunden"));
    }

    // The selection is kept by container id, while state and buttons are taken from the new
    // listing. Three reloads cover a changed order and state, another change of state, and the
    // container's disappearance.
    void selectionSurvivesReload() {
        load_three();
        select_row(1);
        QCOMPARE(m_panel->_get_selected_container(), std::optional<QString>("e1"));
        // The same containers in another order, as after a restart.
        m_fixture.tools->respond("docker", "ps",
                                 ps_line("c1", "fresh", "created", "Created") +
                                     ps_line("e1", "batch", "running", "Up 1 second") +
                                     ps_line(LONG_ID, "web", "running", "Up 3 days"));
        m_panel->refresh();
        // Row 0 was "web" before, so the new name there is the sign that the second listing has
        // arrived. The count of 3 would not tell the two apart.
        QTRY_COMPARE(row(0)->text(0), QStringLiteral("fresh"));
        QCOMPARE(m_panel->_get_selected_container(), std::optional<QString>("e1"));
        // It runs now: the buttons say so without a new click.
        QCOMPARE(enabled_buttons(), QStringLiteral("TRPL"));

        m_fixture.tools->respond("docker", "ps",
                                 ps_line("c1", "fresh", "created", "Created") +
                                     ps_line("e1", "batch", "paused", "Up 1 second (Paused)"));
        m_panel->refresh();
        QTRY_COMPARE(enabled_buttons(), QStringLiteral("UL"));
        QCOMPARE(m_panel->_get_selected_container(), std::optional<QString>("e1"));

        // With e1 gone the selection must become empty and not move on to a neighbouring row,
        // whose container the buttons would then act on.
        m_fixture.tools->respond("docker", "ps", ps_line("c1", "fresh", "created", "Created"));
        m_panel->refresh();
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("1 Container gefunden"));
        QCOMPARE(m_panel->_get_selected_container(), std::nullopt); // it is gone
        QCOMPARE(enabled_buttons(), QString());
    }

    // A slow docker stop runs off the GUI thread: the view says it is busy,
    // its buttons wait, and the window keeps going.
    void slowActionKeepsTheWindowResponsive() {
        load_three();
        select_row(0);
        // Delays the end of `docker stop` by 1.5 seconds, long enough to look at the busy state
        // and to try a second action.
        m_fixture.tools->respond("docker", "stop", "", "", 0, 1.5);
        // Counts how often the event loop came round, starting before the action.
        const EventLoopTicks ticks;
        QElapsedTimer clock;
        clock.start();
        m_panel->_stop_container();
        // 200 ms is far below the 1.5 s the command takes, so the method cannot have waited for
        // it.
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_panel->action_running());
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("⏳ Befehl läuft…"));
        QCOMPARE(enabled_buttons(), QString());
        m_panel->_stop_container(); // no second action meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 10000);
        // 60 ticks over about 1.5 s are one in 25 ms on average. A GUI thread blocked by the
        // command would give hardly any.
        QVERIFY2(ticks.count() >= 60, qPrintable(QString::number(ticks.count())));
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("3 Container gefunden"));
        QCOMPARE(enabled_buttons(), QStringLiteral("TRPL"));
        QCOMPARE(docker_subcommands().count("stop -t 10 " + LONG_ID), 1);
    }

    // The figures of the selected container, as a form; none for one that
    // does not run (without asking Docker), and why for a failed command.
    void statsOfSelection() {
        // The statistics tab is brought to the front first, so the figures are in view and the
        // Logs tab, which loads when it is in view, stays out of the recorded calls.
        m_panel->detail_tabs->setCurrentWidget(m_panel->stats_text);
        m_fixture.tools->respond("docker", "ps", FIVE);
        m_fixture.tools->respond("docker", "stats", stats_line("3"));
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("5 Container gefunden"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QCOMPARE(m_panel->stats_text->toPlainText(), QString()); // nothing selected

        const struct {
            int row;
            QString shown;
            bool asked;
        } cases[] = {
            {0, figures("3"), true}, // running
            {1, NOT_RUNNING, false}, // exited
            {2, NOT_RUNNING, false}, // created
            {3, figures("3"), true}, // paused: frozen, but its processes are there
            {4, NOT_RUNNING, false}, // restarting: between two runs
        };
        for (const auto& c : cases) {
            // Forgets the calls of the previous row, so the comparison below sees just what this
            // selection sent.
            m_fixture.tools->reset();
            m_fixture.tools->respond("docker", "stats", stats_line("3"));
            select_row(c.row);
            QCOMPARE(m_panel->stats_text->toPlainText(), c.shown);
            const QString id = row(c.row)->data(0, Qt::UserRole).toString();
            // An empty list is expected for containers that do not run: the panel has to decide
            // from the listed state, without a call that could only return zeros.
            QCOMPARE(docker_calls(), c.asked
                                         ? QStringList{"stats --no-stream --format " +
                                                       DockerController::STATS_FORMAT + ' ' + id}
                                         : QStringList());
        }
        // With nothing selected the text is empty, which is different from the sentence about a
        // container that does not run.
        m_panel->container_table->clearSelection();
        QCOMPARE(m_panel->stats_text->toPlainText(), QString());

        // Docker's own message when it fails; no box.
        m_fixture.tools->respond(
            "docker", "stats", "",
            "Error response from daemon: No such container: " + LONG_ID.toUtf8() + '\n', 1);
        select_row(0);
        QCOMPARE(m_panel->stats_text->toPlainText(),
                 "Fehler beim Laden der Statistiken:\nError response from daemon: No such "
                 "container: " +
                     LONG_ID + " (Exit-Code 1)");
        QVERIFY(m_boxes.isEmpty());

        // Stopped since the list was loaded: Docker's zeros are no figures.
        m_fixture.tools->respond("docker", "stats",
                                 "0123456789ab\tweb\t0.00%\t0B / 0B\t0.00%\t0B / 0B\t0B / 0B\t0\n");
        // Row 0 is still current from the step before, and selecting it again would load nothing.
        // The detour over row 1 makes the panel ask anew. The list still calls the container
        // running; the 0 processes in the answer show that it is not.
        select_row(1);
        select_row(0);
        QCOMPARE(m_panel->stats_text->toPlainText(), NOT_RUNNING);
    }

    // A refresh loads the figures again; the old ones stay until then, and
    // a container that stopped meanwhile says so.
    void statsFollowRefresh() {
        // Selects a running container, then changes the answers twice under it. The process count,
        // 3 and then 7, tells old figures from new ones.
        m_panel->detail_tabs->setCurrentWidget(m_panel->stats_text);
        m_fixture.tools->respond("docker", "ps", FIVE);
        m_fixture.tools->respond("docker", "stats", stats_line("3"));
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("5 Container gefunden"));
        select_row(0);
        QCOMPARE(m_panel->stats_text->toPlainText(), figures("3"));

        // The half second opens a gap in which the second call is already recorded but its result
        // has not arrived. The check for the old figures below has to fall into that gap.
        m_fixture.tools->respond("docker", "stats", stats_line("7"), "", 0, 0.5);
        m_panel->refresh();
        // The list is there and the figures are being loaded again.
        QTRY_VERIFY(docker_calls().filter(QStringLiteral("stats ")).size() >= 2);
        QCOMPARE(m_panel->stats_text->toPlainText(), figures("3")); // no "Lade ..." between
        QTRY_COMPARE(m_panel->stats_text->toPlainText(), figures("7"));

        // The same id, now exited. The selection stays and the new state alone replaces the
        // figures by the sentence.
        m_fixture.tools->respond("docker", "ps",
                                 ps_line(LONG_ID, "web", "exited", "Exited (0) 1 second ago"));
        m_panel->refresh();
        QTRY_COMPARE(m_panel->stats_text->toPlainText(), NOT_RUNNING);
        QCOMPARE(m_panel->_get_selected_container(), LONG_ID);
    }

    // Figures that arrive for an earlier selection or connection are
    // dropped; the figures and the list do not hold each other back.
    void lateStatsAreDropped() {
        m_panel->detail_tabs->setCurrentWidget(m_panel->stats_text);
        m_fixture.tools->respond("docker", "ps", FIVE);
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("5 Container gefunden"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());

        // One second of delay, so that the selection can move on while the answer for row 0 is
        // still under way.
        m_fixture.tools->respond("docker", "stats", stats_line("3"), "", 0, 1.0);
        // Not select_row(), which would wait for the worker and so for the very answer that has to
        // come late.
        m_panel->container_table->setCurrentItem(row(0));
        QCOMPARE(m_panel->stats_text->toPlainText(), QStringLiteral("Lade Statistiken..."));
        m_panel->container_table->setCurrentItem(row(1)); // meanwhile: a stopped one
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->_workers.isEmpty(), 10000);
        // A worker that has ended may still have its result waiting in the event queue. The short
        // wait lets it be delivered, so that a result wrongly accepted would show.
        QTest::qWait(50);
        QCOMPARE(m_panel->stats_text->toPlainText(), NOT_RUNNING);

        // The same race with the connection taken away instead of the selection moved: the text
        // must end up empty, not at row 0's figures.
        m_panel->container_table->setCurrentItem(row(0));
        m_panel->clear_connection();
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->_workers.isEmpty(), 10000);
        QTest::qWait(50);
        QCOMPARE(m_panel->stats_text->toPlainText(), QString());

        // A slow list, then quick figures: the list still arrives.
        m_fixture.tools->respond("docker", "stats", stats_line("3"));
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("5 Container gefunden"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // The first line of FIVE only, so the slow listing has 1 container instead of 5 and its
        // arrival can be seen in the count.
        m_fixture.tools->respond("docker", "ps", FIVE.left(FIVE.indexOf('\n') + 1), "", 0, 1.0);
        m_panel->refresh();
        // Starts a load of figures while the listing still runs. If the newer load made the older
        // one count as outdated, the list would stay at 5 containers.
        select_row(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_panel->status_label->text(),
                                  QStringLiteral("1 Container gefunden"), 10000);
        QTRY_COMPARE(m_panel->stats_text->toPlainText(), figures("3"));
    }

    // Compose projects as branches where their first container stands, the
    // others at the top; health and restarts as docker inspect says.
    void projectsAsBranches() {
        load_stacks();
        QCOMPARE(tree(), QStringLiteral("app[app-web-1,app-db-1] solo mon[mon-agent-1]"));
        // A project's row sums up its containers: app has w1 running and d1 exited, hence "1 von 2
        // laufen". Its health comes from w1, as d1 has none, and its restarts stay empty.
        const struct {
            QString id; // "" for a project's row, named by `name`
            QString name;
            QString status;
            QString health;
            QString colour;
            QString restarts;
        } cases[] = {
            {"", "app", "1 von 2 laufen", "● gesund", "#2ecc71", ""},
            {"w1", "app-web-1", "Up 2 hours (healthy)", "● gesund", "#2ecc71", "0"},
            {"d1", "app-db-1", "Exited (1) 1 hour ago", "", "", "3"},
            {"s1", "solo", "Up 1 day (health: starting)", "● startet", "#f39c12", "0"},
            {"", "mon", "1 von 1 laufen", "● ungesund", "#e74c3c", ""},
            {"m1", "mon-agent-1", "Up 3 hours (unhealthy)", "● ungesund", "#e74c3c", "12"},
        };
        for (const auto& c : cases) {
            const QTreeWidgetItem* item =
                c.id.isEmpty() ? m_panel->container_table->project_item(c.name) : item_of(c.id);
            // A missing row would be a null pointer in the lines below; the check ends the test
            // first and names the row.
            QVERIFY2(item, qPrintable(c.name));
            QCOMPARE(item->text(ContainerList::NAME), c.name);
            QCOMPARE(item->text(ContainerList::STATUS), c.status);
            QCOMPARE(item->text(ContainerList::HEALTH), c.health);
            // Cells without a colour give the empty string, matching the table, instead of the
            // black an empty brush would report.
            QCOMPARE(item->foreground(ContainerList::HEALTH).style() == Qt::NoBrush
                         ? QString()
                         : item->foreground(ContainerList::HEALTH).color().name(),
                     c.colour);
            QCOMPARE(item->text(ContainerList::RESTARTS), c.restarts);
        }
        // Without docker inspect's word (the fake answers nothing), no
        // restarts are made up.
        m_fixture.tools->respond("docker", "inspect", "");
        m_panel->refresh();
        // Projects are known from `inspect` alone. With an empty answer the four containers stand
        // side by side in the order of the listing.
        QTRY_COMPARE(tree(), QStringLiteral("app-web-1 app-db-1 solo mon-agent-1"));
        QCOMPARE(item_of("d1")->text(ContainerList::RESTARTS), QString());
    }

    // A container selected before a refresh stays so, also in a project; a
    // folded project stays folded; a project's row selects no container.
    void selectionAndFoldingSurviveRefresh() {
        load_stacks();
        ContainerList* t = m_panel->container_table;
        // d1 is exited and sits inside app, so the expected "SL" after the refresh shows that both
        // the selection inside a branch and its state were found again.
        t->setCurrentItem(item_of("d1"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        t->project_item("mon")->setExpanded(false);
        m_panel->refresh();
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QCOMPARE(tree(), QStringLiteral("app[app-web-1,app-db-1] solo mon-[mon-agent-1]"));
        QCOMPARE(m_panel->_get_selected_container(), QStringLiteral("d1"));
        QCOMPARE(enabled_buttons(), QStringLiteral("SL"));
        QVERIFY(!m_panel->project_btn->isEnabled());

        // Selected, then folded away: both stay.
        t->setCurrentItem(item_of("m1"));
        t->project_item("mon")->setExpanded(false);
        m_panel->refresh();
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QCOMPARE(tree(), QStringLiteral("app[app-web-1,app-db-1] solo mon-[mon-agent-1]"));
        QCOMPARE(m_panel->_get_selected_container(), QStringLiteral("m1"));
        QCOMPARE(enabled_buttons(), QStringLiteral("TRPL"));

        // A project's row is a selection without a container: the container buttons go off, the
        // project button goes on and the figures are empty.
        t->setCurrentItem(t->project_item("app"));
        QCOMPARE(m_panel->_get_selected_container(), std::nullopt);
        QCOMPARE(enabled_buttons(), QString());
        QVERIFY(m_panel->project_btn->isEnabled());
        QCOMPARE(m_panel->stats_text->toPlainText(), QString());
        m_panel->refresh();
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // value_or() turns a lost selection into a project with an empty name, so the comparison
        // fails with a readable message and no empty optional is read.
        QCOMPARE(t->selected_project().value_or(ComposeProject()).name, QStringLiteral("app"));
        QVERIFY(m_panel->project_btn->isEnabled());

        // The project is gone: nothing is selected.
        m_fixture.tools->respond("docker", "inspect", "");
        m_panel->refresh();
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // app's row vanished with its labels, although its containers are still listed. The
        // selection must not pass to one of them.
        QCOMPARE(t->selectedItems().size(), 0);
        QVERIFY(!m_panel->project_btn->isEnabled());
    }

    // A project shows while one of its containers passes the filter.
    void filterHidesEmptyProjects_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("shown");
        QTest::newRow("all") << "Alle"
                             << "app[app-web-1,app-db-1] solo mon[mon-agent-1]";
        QTest::newRow("running") << "Laufend"
                                 << "app[app-web-1] solo mon[mon-agent-1]";
        QTest::newRow("stopped") << "Gestoppt"
                                 << "app[app-db-1]";
    }

    // Under "Gestoppt" only d1 passes, so solo and the whole of mon disappear, while app stays
    // with one child. The filter is checked on the existing rows and again on rows from a new
    // listing.
    void filterHidesEmptyProjects() {
        QFETCH(QString, filter);
        QFETCH(QString, shown);
        load_stacks();
        m_panel->filter_combo->setCurrentText(filter);
        QCOMPARE(tree(), shown);
        // A reload must apply the chosen filter to what it brings, without the combo box changing
        // again.
        m_panel->refresh(); // and the next listing too
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QCOMPARE(tree(), shown);
    }

    // A notification's container is selected, and its folded project
    // unfolded.
    void showContainerUnfoldsItsProject() {
        load_stacks();
        // Folded first, so that unfolding can be seen. The id passed next is longer than the
        // listed "m1", so the container has to be found by prefix.
        m_panel->container_table->project_item("mon")->setExpanded(false);
        m_panel->show_container("m10123456789"); // the whole id, as an event has it
        QTRY_COMPARE(m_panel->_get_selected_container(), QStringLiteral("m1"));
        QCOMPARE(tree(), QStringLiteral("app[app-web-1,app-db-1] solo mon[mon-agent-1]"));
        QCOMPARE(enabled_buttons(), QStringLiteral("TRPL"));
    }

    // A project's actions run compose by its name, in its folder, with its
    // file where it has a name of its own, then reload; down asks first.
    void projectActions_data() {
        // "sent" is what follows `docker compose`. app's file has a default name and needs no
        // "-f"; mon's prod.yml has to be named, or compose would not find it.
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("up") << "app"
                            << "up" << QStringList{"-p", "app", "up", "-d"};
        QTest::newRow("restart") << "app"
                                 << "restart" << QStringList{"-p", "app", "restart"};
        QTest::newRow("down") << "app"
                              << "down" << QStringList{"-p", "app", "down"};
        // "@" marks the folder of the projects and is filled in by the test: "@/mon/prod.yml"
        // becomes m_stacks followed by "/mon/prod.yml".
        const QString prod = "mon/prod.yml";
        QTest::newRow("own file, up")
            << "mon"
            << "up" << QStringList{"-p", "mon", "-f", "@/" + prod, "up", "-d"};
        QTest::newRow("own file, down")
            << "mon"
            << "down" << QStringList{"-p", "mon", "-f", "@/" + prod, "down"};
    }

    // Triggers the menu's action for the selected project. Up and restart go off at once; down is
    // tried with No first, which must send nothing, and then with Yes.
    void projectActions() {
        QFETCH(QString, project);
        QFETCH(QString, action);
        QFETCH(QStringList, sent);
        sent.replaceInStrings("@", m_stacks);
        load_stacks();
        m_panel->container_table->setCurrentItem(m_panel->container_table->project_item(project));
        QAction* trigger = action == "up"        ? m_panel->compose_up_action
                           : action == "restart" ? m_panel->compose_restart_action
                                                 : m_panel->compose_down_action;
        QVERIFY(trigger->isEnabled());
        // Loading and selecting have left calls behind. Without them the compose command is the
        // first entry, which the comparisons by position need.
        m_fixture.tools->reset();
        m_fixture.tools->respond("docker", "ps", STACKS_PS);
        m_fixture.tools->respond("docker", "inspect", stacks_inspect());
        if (action == "down") {
            m_answer = QMessageBox::No;
            trigger->trigger();
            // No waiting here: the question is raised and answered inside trigger(), so it is on
            // record when that returns.
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY(m_boxes[0].kind == message_box::Kind::Question);
            QCOMPARE(m_boxes[0].title, QStringLiteral("Projekt herunterfahren"));
            QCOMPARE(m_boxes[0].text,
                     "Projekt '" + project +
                         "' wirklich herunterfahren?\n\nSeine Container und Netzwerke werden "
                         "gestoppt und entfernt; Volumes bleiben.");
            QVERIFY(!m_panel->action_running());
            QVERIFY(m_fixture.tools->calls().isEmpty());
            m_answer = QMessageBox::Yes;
        }
        trigger->trigger();
        QTRY_VERIFY(!m_panel->action_running());
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        const QList<QStringList> calls = m_fixture.tools->calls();
        QVERIFY(!calls.isEmpty());
        // The whole call including "sudo docker", which docker_calls() cuts off. The exact
        // comparison also shows that no "-f" is sent for a file with a default name.
        QCOMPARE(calls[0], QStringList({"sudo", "docker", "compose"}) + sent);
        QCOMPARE(docker_subcommands().value(1), QStringLiteral("ps -a --format {{json .}}"));
        QCOMPARE(m_boxes.size(), action == "down" ? 2 : 0); // asked twice, no failure
    }

    // What cannot be seen is not selected: a filter that hides the row, or
    // its project folded away (then the project is).
    void hiddenRowsAreNotSelected() {
        load_stacks();
        ContainerList* t = m_panel->container_table;
        t->setCurrentItem(t->container_item("w1"));
        // Folding hides the selected w1, and the selection passes to its project. The container
        // buttons then have nothing to act on by mistake.
        t->project_item("app")->setExpanded(false);
        QCOMPARE(t->selected_container(), nullptr);
        QCOMPARE(t->selected_project()->name, QStringLiteral("app"));
        t->setCurrentItem(t->container_item("s1"));
        // Here the filter hides the selected row. solo has no project that could take over, so no
        // container is selected and stop is not offered.
        m_panel->filter_combo->setCurrentIndex(2); // stopped: solo runs
        QCOMPARE(t->selected_container(), nullptr);
        QCOMPARE(enabled_buttons().contains('T'), false);
    }

    // A project brought down has no containers, yet it stays listed to be
    // brought up again; once it has containers it is listed as before.
    void downProjectStaysToComeUp() {
        load_stacks();
        ContainerList* t = m_panel->container_table;
        t->setCurrentItem(t->project_item("app"));
        m_fixture.tools->reset();
        // The world after the shutdown: neither `ps` nor `inspect` mentions app, so the row
        // checked below can only come from what the panel kept of the earlier listing.
        const QByteArray without_app = ps_line("s1", "solo", "running", "Up 1 day") +
                                       ps_line("m1", "mon-agent-1", "running", "Up 3 hours");
        m_fixture.tools->respond("docker", "ps", without_app);
        m_fixture.tools->respond(
            "docker", "inspect",
            inspect_line("s1", "", 0) +
                inspect_line("m1", "", 0, "mon", m_stacks + "/mon", m_stacks + "/mon/prod.yml"));
        m_answer = QMessageBox::Yes;
        m_panel->compose_down_action->trigger();
        QTRY_VERIFY(!m_panel->action_running());
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // The kept project goes to the end, as there is no first container left to give it a
        // place. Without children it prints as a bare "app".
        QCOMPARE(tree(), QStringLiteral("solo mon[mon-agent-1] app"));
        QCOMPARE(t->project_item("app")->text(ContainerList::STATUS),
                 QStringLiteral("heruntergefahren"));
        // Still selected, so the way back, bringing it up, is one click away.
        QCOMPARE(t->selected_project()->name, QStringLiteral("app"));
        QVERIFY(m_panel->compose_up_action->isEnabled());
        // Only among all: it runs nothing.
        m_panel->filter_combo->setCurrentIndex(1);
        QVERIFY(t->project_item("app")->isHidden());
        m_panel->filter_combo->setCurrentIndex(0);

        // As soon as the listing has containers of app again, the kept row gives way to the normal
        // branch in its old place; it must not appear twice.
        m_fixture.tools->respond("docker", "ps", STACKS_PS);
        m_fixture.tools->respond("docker", "inspect", stacks_inspect());
        m_panel->compose_up_action->trigger();
        QTRY_VERIFY(!m_panel->action_running());
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QCOMPARE(tree(), QStringLiteral("app[app-web-1,app-db-1] solo mon[mon-agent-1]"));
    }

    // Compose's own message when it fails; a project without its folder
    // (labelled by hand) offers no actions; its row's menu holds them.
    void projectActionFailsAndMenu() {
        load_stacks();
        ContainerList* t = m_panel->container_table;
        t->setCurrentItem(t->project_item("app"));
        // Makes compose fail for this test. The box repeats its message unchanged, with the line
        // end, below the view's own sentence.
        m_fixture.tools->respond("docker", "compose", "", "no configuration file provided\n", 1);
        m_panel->_compose_restart();
        QTRY_VERIFY(!m_panel->action_running());
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Critical);
        QCOMPARE(m_boxes[0].text, QStringLiteral("Projekt konnte nicht neu gestartet werden:\n"
                                                 "no configuration file provided\n"));

        m_panel->resize(900, 600);
        // Rows have a position to click on only once the view is laid out, so it is given a size
        // and shown before visualItemRect() is asked.
        m_panel->show();
        std::unique_ptr<QMenu> menu =
            m_panel->_context_menu_at(t->visualItemRect(t->project_item("app")).center());
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text() + (a->isEnabled() ? "" : " (aus)");
        QCOMPARE(texts, (QStringList{"⬆ Hochfahren (up)", "⬇ Herunterfahren (down)",
                                     "🔄 Neu starten (restart)"}));
        // The button opens the same entries.
        QTest::mouseClick(m_panel->project_btn, Qt::LeftButton);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(popup);
        // The lists hold pointers, so equality means the very same actions and not merely the same
        // texts. Enabling or disabling one shows in both menus.
        QCOMPARE(popup->actions(), menu->actions());
        popup->close();

        // A project name without folder or file. compose would not know where to run, so the
        // project is listed but cannot be acted on.
        m_fixture.tools->respond("docker", "inspect",
                                 inspect_line("w1", "", 0, "handmade") +
                                     inspect_line("d1", "", 0, "handmade"));
        m_panel->refresh();
        QTRY_VERIFY(t->project_item("handmade"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        t->setCurrentItem(t->project_item("handmade"));
        QVERIFY(!m_panel->project_btn->isEnabled());
        // The menu built earlier still shows the truth, because its actions belong to the panel
        // and follow the selection.
        for (QAction* a : menu->actions())
            QVERIFY(!a->isEnabled());
        m_fixture.tools->reset();
        // Calls the method past the disabled entries: it must check for itself and send nothing.
        m_panel->_compose_up();
        QVERIFY(!m_panel->action_running());
        QVERIFY(m_fixture.tools->calls().isEmpty());
    }

    // The list's CPU and memory come from one docker stats after the list,
    // for the running containers only, and only while the view is shown:
    // a hidden view never asks; shown again, it does.
    void usageOnlyWhileShown() {
        // Set before the load so that the missing call below cannot be blamed on a missing answer.
        // s1 is left out of the figures although it runs.
        m_fixture.tools->respond("docker", "stats",
                                 usage_line("w1", "1.50%", "12.5MiB") +
                                     usage_line("m1", "0.25%", "3.1MiB"));
        load_stacks();
        // The panel has not been shown yet, so the load ends without a question for figures.
        QCOMPARE(usage_calls(), 0);
        QCOMPARE(item_of("w1")->text(ContainerList::CPU), QString());

        m_panel->resize(900, 600);
        m_panel->show();
        QTRY_COMPARE(item_of("w1")->text(ContainerList::CPU), QStringLiteral("1.50%"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // One call covers the list; it names no ids, and the figures are assigned to rows by the
        // id in the answer.
        QCOMPARE(usage_calls(), 1);
        const struct {
            QString id;
            QString cpu;
            QString memory;
        } cases[] = {
            {"w1", "1.50%", "12.5MiB"},
            {"d1", "", ""}, // exited: empty, not 0
            {"s1", "", ""}, // running, but docker stats said nothing of it
            {"m1", "0.25%", "3.1MiB"},
        };
        for (const auto& c : cases) {
            QCOMPARE(item_of(c.id)->text(ContainerList::CPU), c.cpu);
            QCOMPARE(item_of(c.id)->text(ContainerList::MEMORY), c.memory);
        }
        QCOMPARE(item_of("w1")->toolTip(ContainerList::MEMORY),
                 QStringLiteral("12.5MiB / 1.944GiB (0.63%)"));
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("4 Container gefunden"));

        // Each refresh asks again, and the list does not wait for it.
        m_fixture.tools->respond("docker", "stats", usage_line("w1", "2.00%", "13MiB"), "", 0, 1.0);
        m_panel->refresh();
        // The call is recorded a second before it ends. In that time the listing is complete and
        // the old "1.50%" stays visible, so the cells do not flicker to empty.
        QTRY_VERIFY(usage_calls() == 2);
        QVERIFY(m_panel->list_loading() == false);
        QCOMPARE(item_of("w1")->text(ContainerList::CPU), QStringLiteral("1.50%"));
        QTRY_COMPARE_WITH_TIMEOUT(item_of("w1")->text(ContainerList::CPU), QStringLiteral("2.00%"),
                                  10000);
        QCOMPARE(item_of("m1")->text(ContainerList::CPU), QString()); // not in this answer

        // A hidden view can still be refreshed for the list itself; just the question for figures
        // is left out.
        m_panel->hide();
        m_fixture.tools->reset();
        m_fixture.tools->respond("docker", "ps", STACKS_PS);
        m_fixture.tools->respond("docker", "inspect", stacks_inspect());
        m_fixture.tools->respond("docker", "stats", usage_line("w1", "3.00%", "14MiB"));
        // Two rounds, to catch a call that a second refresh would make up for.
        for (int i = 0; i < 2; ++i) {
            m_panel->refresh();
            QTRY_VERIFY(m_panel->_workers.isEmpty());
        }
        QCOMPARE(docker_calls().filter("stats"), QStringList());

        m_panel->show();
        // Showing the view is enough to fetch the figures; no refresh comes before it, and one
        // call is sent, not one per refresh missed.
        QTRY_COMPARE(item_of("w1")->text(ContainerList::CPU), QStringLiteral("3.00%"));
        QCOMPARE(usage_calls(), 1);
    }

    // Figures that arrive for an earlier list, or for an earlier
    // connection, or once the view is hidden, are dropped.
    void lateUsageIsDropped_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a newer list") << "refresh";
        QTest::newRow("another connection") << "connection";
        QTest::newRow("hidden") << "hide";
    }

    // While a first answer of 1.50% is held back for a second, the list, the connection or the
    // visibility changes. Afterwards 1.50% must not have appeared, not even for a moment.
    void lateUsageIsDropped() {
        QFETCH(QString, meanwhile);
        load_stacks();
        QStringList shown; // every figure the list showed for w1
        // Recording the changes catches a figure that was shown briefly and then replaced, which a
        // look at the final cell would miss.
        connect(m_panel->container_table, &QTreeWidget::itemChanged, m_panel.get(),
                [&shown](QTreeWidgetItem* item, int column) {
                    if (column == ContainerList::CPU &&
                        item->data(0, Qt::UserRole).toString() == "w1")
                        shown << item->text(column);
                });
        m_fixture.tools->respond("docker", "stats", usage_line("w1", "1.50%", "12.5MiB"), "", 0,
                                 1.0);
        m_panel->resize(900, 600);
        m_panel->show();
        QTRY_COMPARE(usage_calls(), 1); // printed, and waits a second before it ends
        // The call under way has already printed 1.50%, so the new answer reaches just the next
        // call. That makes the source of a shown figure clear.
        m_fixture.tools->respond("docker", "stats", usage_line("w1", "7.00%", "12.5MiB"));
        // A second connection to the same server: same containers, same answers, yet results from
        // the old one count as outdated.
        auto own = m_fixture.connect();
        if (meanwhile == "refresh")
            m_panel->refresh();
        else if (meanwhile == "connection")
            m_panel->set_connection(own);
        else
            m_panel->hide();
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->_workers.isEmpty(), 10000);
        QTest::qWait(50);
        QVERIFY2(!shown.contains("1.50%"), qPrintable(shown.join(' ')));
        if (meanwhile == "hide") {
            QCOMPARE(usage_calls(), 1);
            QCOMPARE(shown, QStringList());
        } else {
            // Two calls, one result: the first was dropped and the second shown. In the hidden
            // case there is no second call and nothing is shown at all.
            QCOMPARE(usage_calls(), 2);
            QCOMPARE(shown, QStringList{"7.00%"});
        }
    }

    // A docker inspect or docker stats that fails is said in the state
    // line; the list is shown all the same.
    void failedDetailsAreSaid_data() {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("said");
        QTest::newRow("inspect") << "inspect"
                                 << "ohne Gesundheit, Neustarts und Projekte (docker inspect: ";
        QTest::newRow("stats") << "stats"
                               << "ohne CPU und Speicher (docker stats: ";
    }

    // Shown before connecting, because the figures are asked for only in a visible view and the
    // "stats" row needs that question to fail.
    void failedDetailsAreSaid() {
        QFETCH(QString, sub);
        QFETCH(QString, said);
        m_fixture.tools->respond("docker", "ps", STACKS_PS);
        const QByteArray daemon =
            "Cannot connect to the Docker daemon at unix:///var/run/docker.sock.\n";
        m_fixture.tools->respond("docker", sub, "", daemon, 1);
        m_panel->resize(900, 600);
        m_panel->show();
        m_panel->set_connection(m_ssh);
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // For "stats" the end reads "(docker stats: Cannot connect … docker.sock. (Exit-Code 1))":
        // the last bracket closes the one opened in the table's text.
        QTRY_COMPARE(m_panel->status_label->text(), "4 Container gefunden – " + said +
                                                        QString::fromUtf8(daemon).trimmed() +
                                                        " (Exit-Code 1))");
        QCOMPARE(m_panel->status_label->styleSheet(), QStringLiteral("color: #e74c3c;"));
        // Four rows and not three branches: `inspect` fails in one case and answers nothing in the
        // other, so no projects are known.
        QCOMPARE(m_panel->container_table->topLevelItemCount(), 4);
        QVERIFY(m_boxes.isEmpty());

        m_fixture.tools->respond("docker", sub, "");
        m_panel->refresh();
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("4 Container gefunden"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // Compared again once the workers are done: the figures arrive after the count, and a
        // failure would be added to the text only then.
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("4 Container gefunden"));
    }

    // The Logs tab loads the selected container's newest lines when it is in
    // view, from both streams in the order of their stamps; CR LF of a
    // container with a terminal is one line end. "Logs laden" loads anew.
    void logs() {
        m_panel->show();
        load_three();
        m_fixture.tools->reset();
        // The stamps end in 1 and 3 on stdout and 2 on stderr. Put in order, the stderr line lands
        // between the two, which joining the streams one after the other would not give.
        m_fixture.tools->respond("docker", "logs",
                                 "2027-01-02T10:00:00.000000001Z first line\r\n"
                                 "2027-01-02T10:00:00.000000003Z zweite Zeile \xc3\xbc\r\n",
                                 "2027-01-02T10:00:00.000000002Z stderr line\n");
        select_row(0);
        LogView* view = m_panel->log_view;
        QTRY_COMPARE(view->model()->rowCount(), 3);
        QCOMPARE(view->model()->text_at(0).toString(), QStringLiteral("first line"));
        QCOMPARE(view->model()->text_at(1).toString(), QStringLiteral("stderr line"));
        QVERIFY(view->model()->is_stderr_at(1));
        QCOMPARE(view->model()->text_at(2).toString(), QStringLiteral("zweite Zeile ü"));
        // The number asked for comes from newest_fetch_count(), so the test follows that function
        // and not a fixed figure. "--" ends the options, and the id is sent whole.
        QCOMPARE(log_calls(), QStringList{"logs --timestamps --tail " +
                                          QString::number(docker_logs::newest_fetch_count(1000)) +
                                          " -- " + LONG_ID});

        m_fixture.tools->respond("docker", "logs", "", "Error: no such container\n", 1);
        // Away from the Logs tab, so that the button's jump back to tab 0 can be seen.
        m_panel->detail_tabs->setCurrentIndex(1);
        QTest::mouseClick(m_panel->logs_btn, Qt::LeftButton);
        QCOMPARE(m_panel->detail_tabs->currentIndex(), 0);
        QTRY_VERIFY2(view->info_label->text().startsWith(
                         QStringLiteral("Fehler beim Laden der Logs:\nError: no such container")),
                     qPrintable(view->info_label->text()));
        // A failed load empties the lines as well; otherwise the error would stand above logs that
        // no longer belong to it.
        QCOMPARE(view->model()->rowCount(), 0);
        QVERIFY(m_boxes.isEmpty());

        // Logs belong to their container: a refresh that keeps the selection
        // keeps them, another selection loads its own.
        m_fixture.tools->respond("docker", "ps", THREE);
        m_fixture.tools->respond("docker", "logs", "2027-01-02T10:00:00Z eins\n");
        m_panel->_load_logs();
        QTRY_COMPARE(view->model()->rowCount(), 1);
        // Clears the record without giving a logs answer. The refresh must send no logs call, and
        // the line "eins" has to stay.
        m_fixture.tools->reset();
        m_fixture.tools->respond("docker", "ps", THREE);
        m_panel->refresh();
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QCOMPARE(view->model()->text_at(0).toString(), QStringLiteral("eins"));
        QCOMPARE(log_calls(), QStringList());
        m_fixture.tools->respond("docker", "logs", "2027-01-02T10:00:00Z zwei\n");
        // Another container is another log: the new text and the changed container id show that
        // the lines were replaced and not added to.
        select_row(1);
        QTRY_COMPARE(view->model()->text_at(0).toString(), QStringLiteral("zwei"));
        QVERIFY(view->container_id() != LONG_ID);
        m_panel->hide();
    }

    // After the connection is lost, logs report it in their own view and an action ends without a
    // box. The test closes its own connection, because m_ssh is used by the tests that follow.
    void connectionErrorDuringActionIsQuiet() {
        auto own = m_fixture.connect();
        m_fixture.tools->respond("docker", "ps", THREE);
        m_panel->set_connection(own);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("3 Container gefunden"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        select_row(0);
        own->disconnect();
        m_panel->_load_logs();
        QTRY_VERIFY(m_panel->log_view->info_label->text().startsWith(
            QStringLiteral("Fehler beim Laden der Logs:")));
        m_panel->_stop_container();
        QTRY_VERIFY(!m_panel->action_running());
        QVERIFY(m_boxes.isEmpty());
    }

    // A manager that was never connected fails before docker is asked. In contrast to a failing
    // `docker ps`, which is told in the state line alone, this raises a box as well.
    void loadErrorShowsBox() {
        auto closed = std::make_shared<SSHManager>(m_fixture.config());
        m_panel->set_connection(closed);
        QTRY_COMPARE(m_panel->status_label->text(),
                     QStringLiteral("Fehler: Keine aktive SSH-Verbindung"));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Critical);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Docker Fehler"));
        QCOMPARE(m_boxes[0].text, QStringLiteral("Keine aktive SSH-Verbindung"));
    }

    // Fills list, selection, logs and figures first, so that there is something to clear in each.
    // Controller and connection are let go too, and a later refresh() starts no worker.
    void clearConnectionEmptiesEverything() {
        load_three();
        select_row(0);
        QCOMPARE(m_panel->log_view->container_id(), LONG_ID);
        // Placed by hand, so the check below does not depend on figures having been loaded.
        m_panel->stats_text->setPlainText("old stats");
        m_panel->clear_connection();
        QCOMPARE(m_panel->container_table->topLevelItemCount(), 0);
        QCOMPARE(m_panel->log_view->container_id(), QString());
        QCOMPARE(m_panel->log_view->model()->rowCount(), 0);
        QCOMPARE(m_panel->stats_text->toPlainText(), QString());
        QCOMPARE(enabled_buttons(), QString());
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Kein Server verbunden"));
        QVERIFY(!m_panel->docker_controller);
        QVERIFY(!m_panel->ssh_manager);
        m_panel->refresh();
        QVERIFY(m_panel->_workers.isEmpty());
    }

    // The connection is cleared while `docker ps` still runs. The worker is left to finish, but
    // its three containers must not fill a view that says no server is connected.
    void lateListAfterClearIsDropped() {
        m_fixture.tools->respond("docker", "ps", THREE, "", 0, 1.0);
        m_panel->set_connection(m_ssh);
        m_panel->clear_connection();
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->_workers.isEmpty(), 10000);
        QTest::qWait(50);
        QCOMPARE(m_panel->container_table->topLevelItemCount(), 0);
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Kein Server verbunden"));
    }

    // Two loads overlap on two connections, and the older one ends last. Its single container
    // "from-first" must not replace the three of the newer connection.
    void lateListFromEarlierConnectionIsDropped() {
        auto first = m_fixture.connect();
        m_fixture.tools->respond("docker", "ps", ps_line("old1", "from-first", "running", "Up"), "",
                                 0, 1.0);
        m_panel->set_connection(first);
        QTest::qWait(300); // the first load is running on the server now
        // The running call has taken its answer after the 300 ms above, so the change applies to
        // the second connection's call.
        m_fixture.tools->respond("docker", "ps", THREE);
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("3 Container gefunden"));
        // The first load still has time to run when the count of 3 appears. Waiting for both
        // workers puts the checks below after its end.
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->_workers.isEmpty(), 10000);
        QTest::qWait(50);
        QCOMPARE(m_panel->container_table->topLevelItemCount(), 3);
        QCOMPARE(row(0)->text(0), QStringLiteral("web"));
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("3 Container gefunden"));
    }

    // Destroys the panel in the middle of a load. Its destructor has to wait for the worker before
    // the connection is released, and the last wait delivers whatever is still queued for the dead
    // view.
    void destroyedWhileLoadingWaits() {
        auto own = m_fixture.connect();
        m_fixture.tools->respond("docker", "ps", THREE, "", 0, 0.5);
        m_panel->set_connection(own);
        QVERIFY(!m_panel->_workers.isEmpty());
        m_panel.reset(); // waits for the worker; nothing may touch the freed view
        own.reset();
        QTest::qWait(50);
    }

    void contextMenu() {
        m_fixture.tools->respond("docker", "ps", FIVE);
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("5 Container gefunden"));
        m_panel->resize(900, 600);
        m_panel->show();
        ContainerList* t = m_panel->container_table;
        // A right-click selects the row under it; the entries offer what its
        // state allows, as the buttons do. Enabled entries as letters: S
        // start, T stop, R restart, P pause, U unpause, L logs, H a shell
        // (running containers only), E remove.
        const struct {
            int row;
            QString enabled;
        } cases[] = {{0, "TRPLHE"}, {1, "SLE"}, {3, "ULE"}};
        for (const auto& c : cases) {
            // The middle of the row in viewport coordinates, which both the click and
            // _context_menu_at() expect.
            const QPoint on_row = t->visualItemRect(row(c.row)).center();
            QTest::mouseClick(t->viewport(), Qt::RightButton, {}, on_row);
            QCOMPARE(m_panel->_get_selected_container(),
                     row(c.row)->data(0, Qt::UserRole).toString());
            std::unique_ptr<QMenu> menu = m_panel->_context_menu_at(on_row);
            QVERIFY(menu);
            QStringList texts;
            QString enabled;
            for (QAction* a : menu->actions()) {
                texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
                if (!a->isSeparator() && a->isEnabled())
                    enabled += QStringLiteral("STRPULHE")[texts.size() - 1 - texts.count("|")];
            }
            QCOMPARE(texts, (QStringList{"▶ Start", "⏹ Stop", "🔄 Restart", "⏸ Pausieren",
                                         "⏯ Fortsetzen", "|", "📄 Logs anzeigen",
                                         QString::fromUtf8("\U0001F5A5\uFE0F Shell im Container"),
                                         "|", QString::fromUtf8("\U0001F5D1\uFE0F Entfernen")}));
            QCOMPARE(enabled, c.enabled);
        }
        // Near the lower edge, below the five rows, there is no item and so no menu.
        QVERIFY(!m_panel->_context_menu_at(QPoint(5, t->viewport()->height() - 5)));
        // Built while row 0 is under the pointer, then used after row 2 was selected.
        std::unique_ptr<QMenu> menu = m_panel->_context_menu_at(t->visualItemRect(row(0)).center());

        // The entries act on the selected container.
        select_row(2);
        m_fixture.tools->reset();
        m_answer = QMessageBox::No;
        // The last entry is remove. Answered with No it asks once and sends nothing, so the entry
        // is shown to lead to the same question as _remove_container().
        menu->actions().last()->trigger();
        QTRY_VERIFY(!m_panel->action_running());
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_fixture.tools->calls().isEmpty());
    }
};

// Supplies main() with a QApplication, which widgets need. Because the Q_OBJECT class is defined
// in a .cpp, its moc output has to be included after the class or the program would not link.
QTEST_MAIN(TestDockerPanel)
#include "test_docker_panel.moc"
