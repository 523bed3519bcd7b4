// Connecting from the main window: one server or all at once, servers that
// refuse or never answer, the marks and the summary, the host key question,
// which view follows the selection, refreshes, and closing while connected.
#include "core/ssh/connect_runner.h"
#include "support/main_window_fixture.h"
#include "ui/docker/docker_panel.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

// The tests call the panels' slots directly and read their fields, so they mostly run without
// showing the window. Those that send key presses show and activate it first.
class TestWindowConnect : public QObject, protected MainWindowFixture {
    Q_OBJECT

private:
    // How many pixels of a list row are mostly of one colour: 'g' green,
    // 'r' red.
    int coloured_pixels(int row, char colour) const {
        QTreeWidget* list = m_window->server_panel->server_list;
        // The rectangle is in the coordinates of the viewport, so the picture has to be grabbed
        // from the viewport and not from the list itself.
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        const QImage image = list->viewport()->grab(rect).toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const int main = colour == 'g' ? c.green() : c.red();
                const int other =
                    colour == 'g' ? std::max(c.red(), c.blue()) : std::max(c.green(), c.blue());
                // A pixel counts if its main channel is above 120 and more than 40 above the
                // stronger of the other two. For 'g', (40, 200, 60) counts, since 200 > 100; a
                // grey (200, 200, 200) does not, so plain text and background stay out.
                count += main > 120 && main > other + 40;
            }
        }
        return count;
    }

    // Adds a server, connects it from the pane and waits until both views
    // have loaded.
    void connect_first_server(const QString& name) {
        // Expects an empty list, as it selects row 0 afterwards. A failed check in here returns
        // only from this helper, and the calling test goes on.
        m_window->server_panel->add_server(server(name));
        select(0);
        m_window->server_panel->_toggle_connection();
        QTRY_COMPARE(m_window->connection_status_label->text(), "Verbunden: " + name);
        // Both views must be idle before a caller clears the tool calls or counts new loads; a
        // load still running would mix into the result.
        QTRY_VERIFY(m_window->docker_panel->_workers.isEmpty());
        QTRY_VERIFY(m_window->wireguard_panel->_workers.isEmpty());
    }

private slots:
    void initTestCase() { start(); }
    void init() { before_each(); }
    void cleanup() { after_each(); }

    void connectAllTwoOfThree() {
        // The third server points to port 1, where the connect is expected to fail, while the
        // other two use the fixture's default.
        for (const ServerConfig& s : {server("eins"), server("zwei"), server("kaputt", 1)})
            m_window->server_panel->add_server(s);
        m_window->_connect_all_servers();
        QTRY_VERIFY(!m_window->server_panel->connect_all_running());
        const QString summary = m_window->status_text();
        QVERIFY2(summary.startsWith("Verbunden: 2/3 Server – fehlgeschlagen: kaputt: "
                                    "SSH-Verbindung fehlgeschlagen: Verbindung zu "),
                 qPrintable(summary));
        // Failures of a connect to all go into the summary and not into message boxes, unlike
        // those of a single connect.
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(items(), (QStringList{"🟢 eins", "🟢 zwei", "🔴 kaputt"}));
        // The marks are drawn as pictures beside the name, in their colours.
        QVERIFY(coloured_pixels(0, 'g') > 20);
        // Zero pixels of the other colour rules out a row that shows both marks.
        QCOMPARE(coloured_pixels(0, 'r'), 0);
        QVERIFY(coloured_pixels(2, 'r') > 20);
        QCOMPARE(coloured_pixels(2, 'g'), 0);
        // Connecting all selects nothing, so the status label and the view stay without a server
        // although two are connected.
        QCOMPARE(m_window->connection_status_label->text(),
                 QStringLiteral("Kein Server ausgewählt"));
        QCOMPARE(m_window->docker_panel->status_label->text(),
                 QStringLiteral("Kein Server verbunden"));

        m_window->_disconnect_all_servers();
        QCOMPARE(m_window->status_text(), QStringLiteral("Alle Verbindungen getrennt"));
        // Disconnecting resets the failed server's red mark as well, and does so before the call
        // returns, so no wait is needed.
        QCOMPARE(items(), (QStringList{"⚪ eins", "⚪ zwei", "⚪ kaputt"}));
    }

    // A connect to a server that accepts and never answers runs in the
    // background: the event loop keeps going, the entry shows it, and
    // removing the server meanwhile gives the connect up without a trace.
    void connectNeverBlocksTheWindow() {
        SilentListener silent;
        m_window->server_panel->add_server(server("stumm", silent.port()));
        select(0);
        const EventLoopTicks ticks;
        QElapsedTimer clock;
        clock.start();
        m_window->server_panel->_toggle_connection();
        // The slot only starts the connect. Waiting for the silent server in here would go far
        // past the 200 ms.
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(items(), QStringList{"⏳ stumm"});
        QCOMPARE(m_window->status_text(), QStringLiteral("Verbinde mit stumm…"));
        QVERIFY(!m_window->server_panel->connect_btn->isEnabled());
        // The direct call gets past the disabled button, so the slot itself has to refuse while a
        // connect is under way.
        m_window->server_panel->_toggle_connection(); // no second connect
        QCOMPARE(m_window->server_panel->connect_runner->running(), 1);
        QTest::qWait(1000);
        // At least 50 ticks in about a second show that the event loop was not held up by the
        // hanging connect.
        QVERIFY2(ticks.count() >= 50, qPrintable(QString::number(ticks.count())));

        // Fetched before the removal, so that the connection can still be asked for its state once
        // the server has left the list.
        auto connection = m_window->connection_pool.get_connection("stumm");
        m_window->server_panel->_remove_selected_server();
        QCOMPARE(items(), QStringList{});
        QCOMPARE(m_window->server_panel->connect_runner->running(), 0);
        // Gives a late result of the abandoned connect time to show up as an extra box before the
        // boxes are counted.
        QTest::qWait(300);
        QCOMPARE(m_boxes.size(), 1); // only the question whether to remove
        QVERIFY(!connection->is_connected());
    }

    // Good, refused and silent servers at once: they connect in parallel, and
    // the summary names each failure with its cause.
    void connectAllMarksAndSummary() {
        SilentListener silent;
        for (const ServerConfig& s : {server("gut"), server("abgelehnt", free_loopback_port()),
                                      server("stumm", silent.port())})
            m_window->server_panel->add_server(s);
        // The silent server with a short connect time-out, to keep the test short.
        SSHConfig quick = ssh_config_for(server("stumm", silent.port()));
        // Two seconds until the silent server counts as failed. The changed configuration has to
        // be in the pool before the connect starts.
        quick.timeout = 2;
        m_window->connection_pool.add_server("stumm", quick);

        QElapsedTimer clock;
        clock.start();
        m_window->_connect_all_servers();
        QVERIFY(m_window->status_text().startsWith("Verbinde "));
        QCOMPARE(items(), (QStringList{"⏳ gut", "⏳ abgelehnt", "⏳ stumm"}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->server_panel->connect_all_running(), 10000);
        // The silent server alone takes its 2 s time-out, which leaves about 2 s for everything
        // else.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(items(), (QStringList{"🟢 gut", "🔴 abgelehnt", "🔴 stumm"}));
        const QString summary = m_window->status_text();
        QVERIFY2(summary.startsWith("Verbunden: 1/3 Server – fehlgeschlagen: "),
                 qPrintable(summary));
        // The causes are searched for anywhere in the summary, so the order in which the failures
        // are listed does not matter.
        QVERIFY2(summary.contains(QRegularExpression("abgelehnt: .*Verbindung zu .* abgelehnt")),
                 qPrintable(summary));
        QVERIFY2(summary.contains(QRegularExpression("stumm: .*Zeitüberschreitung")),
                 qPrintable(summary));
        QVERIFY(m_boxes.isEmpty());
        QTreeWidget* list = m_window->server_panel->server_list;
        // The cause also stays on the failed row as its tooltip, after the status line has moved
        // on.
        QVERIFY(list->topLevelItem(2)->toolTip(0).contains("Zeitüberschreitung"));
    }

    // Closing the window while connects hang gives them up at once.
    void closeWhileConnecting() {
        SilentListener silent;
        m_window->server_panel->add_server(server("stumm", silent.port()));
        m_window->server_panel->add_server(server("stumm2", silent.port()));
        m_window->_connect_all_servers();
        // Lets the connects get under way, so that the close meets them while they hang.
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        m_window->close();
        // Destroying the window is part of the measured time: a destructor that waited for the
        // hanging connects would break the limit. From here on m_window is empty.
        m_window.reset();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_boxes.isEmpty());
    }

    // The timer refreshes the visible view, and never starts a load while
    // the one before is still running.
    void autoRefreshNeverOverlaps() {
        connect_first_server("eins");
        // Cleared after the first loads are done, so that the count below covers the loads brought
        // about by the timer. The slow answer is set up afterwards.
        m_fixture.tools->reset();
        m_fixture.tools->respond("docker", "ps", "", "", 0, 0.8); // each load takes 0.8 s
        m_window->refresh_timer->start(100);
        QTest::qWait(2000);
        // Stopping the timer does not end a load that is already running, so the test waits for it
        // before counting.
        m_window->refresh_timer->stop();
        QTRY_VERIFY(m_window->docker_panel->_workers.isEmpty());
        // The view's loads; the summaries for the watcher run beside them.
        qsizetype loads = 0;
        for (const QStringList& call : m_fixture.tools->calls())
            loads += call.contains(QStringLiteral("{{json .}}")) ? 1 : 0;
        // The timer fires about 20 times in 2 s. With 0.8 s for each load, one starts near 0.1 s,
        // the next near 1.0 s and perhaps a third near 1.9 s; overlapping loads would give far
        // more than 3.
        QVERIFY2(loads >= 2 && loads <= 3, qPrintable(QString::number(loads)));
    }

    void autoConnectAndGeometryAtStart() {
        m_window->server_panel->add_server(server("eins"));
        AppConfig settings;
        settings.auto_connect = true;
        // Keeps the new window from looking for updates during the test.
        settings.check_updates_on_start = false;
        m_window->config_manager->save_app_config(settings);
        m_window->resize(1300, 900);
        m_window->close();
        // The new window is built before the assignment destroys the old one. Size, settings and
        // server list must therefore be stored by the time close() returns, not in the destructor.
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        // Nothing here asks for the connect: the green mark has to come from the start itself,
        // which needs a moment.
        QTRY_COMPARE(items(), QStringList{"🟢 eins"});
        QCOMPARE(m_window->size(), QSize(1300, 900));
    }

    void emptyPool() {
        m_window->_connect_all_servers();
        // With no servers there is nothing to wait for, so the run is over and summed up as 0/0
        // when the call returns.
        QVERIFY(!m_window->server_panel->connect_all_running());
        QCOMPARE(m_window->status_text(), QStringLiteral("Verbunden: 0/0 Server"));
    }

    void selectionRouting() {
        m_window->server_panel->add_server(server("eins"));
        m_window->server_panel->add_server(server("zwei"));
        // Set before connecting, because the view loads as soon as the connection is there. The
        // one JSON line is one container, hence "1 Container gefunden" below.
        m_fixture.tools->respond(
            "docker", "ps",
            "{\"ID\":\"c1\",\"Names\":\"web\",\"State\":\"running\",\"Status\":\"Up\"}\n");
        select(0);
        m_window->server_panel->_toggle_connection();
        QCOMPARE(items().value(0), QStringLiteral("⏳ eins"));
        QVERIFY(!m_window->server_panel->connect_btn->isEnabled());
        QTRY_COMPARE(items().value(0), QStringLiteral("🟢 eins"));
        QVERIFY(m_window->server_panel->connect_btn->isEnabled());
        QCOMPARE(m_window->server_panel->connect_btn->text(),
                 QString::fromUtf8("\u26D3\uFE0F\u200D\U0001F4A5 Trennen"));
        QCOMPARE(m_window->connection_status_label->text(), QStringLiteral("Verbunden: eins"));
        // Compares the objects, not just the names: the view must work on the very connection the
        // pool holds.
        QVERIFY(m_window->docker_panel->ssh_manager ==
                m_window->connection_pool.get_connection("eins"));
        QTRY_COMPARE(m_window->docker_panel->status_label->text(),
                     QStringLiteral("1 Container gefunden"));

        select(1); // not connected: both views are cleared
        QCOMPARE(m_window->connection_status_label->text(), QStringLiteral("Nicht verbunden"));
        QVERIFY(!m_window->docker_panel->ssh_manager);
        QVERIFY(!m_window->wireguard_panel->ssh_manager);
        QCOMPARE(m_window->server_panel->connect_btn->text(), QStringLiteral("🔗 Verbinden"));

        // Selecting another server did not end the first connection, so coming back shows it as
        // connected without a new connect.
        select(0);
        QCOMPARE(m_window->connection_status_label->text(), QStringLiteral("Verbunden: eins"));
        // No item is passed, so the slot has to go by the selected row.
        m_window->server_panel->_on_item_double_clicked(nullptr); // a double-click disconnects
        QCOMPARE(items().value(0), QStringLiteral("⚪ eins"));
        QCOMPARE(m_window->connection_status_label->text(), QStringLiteral("Nicht verbunden"));
        // Selecting the server again may have started loads; they must be finished before the test
        // ends.
        QTRY_VERIFY(m_window->docker_panel->_workers.isEmpty());
        QTRY_VERIFY(m_window->wireguard_panel->_workers.isEmpty());
    }

    void refreshOnlyCurrentTab() {
        connect_first_server("eins");
        // The first WireGuard load must be over before the calls are cleared, or its wg call could
        // pass for the one made by F5.
        QTRY_VERIFY(!m_window->wireguard_panel->status_label->text().startsWith("Lade"));
        m_fixture.tools->reset();
        m_window->tab_widget->setCurrentIndex(1);
        m_window->show();
        m_window->activateWindow();
        // Shortcuts only reach an active window, so the key press has to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keyClick(m_window.get(), Qt::Key_F5);
        QCOMPARE(m_window->status_text(), QStringLiteral("Ansicht aktualisiert"));
        QTRY_VERIFY(m_window->wireguard_panel->_workers.isEmpty());
        QTRY_VERIFY(!m_window->wireguard_panel->status_label->text().startsWith("Lade"));
        QStringList tools;
        // The second entry of a recorded call is the tool's name; value() gives an empty text for
        // a shorter call instead of failing.
        for (const QStringList& call : m_fixture.tools->calls())
            tools << call.value(1);
        QVERIFY(tools.contains("wg"));
        // No docker call at all: the hidden tab must not be refreshed along with the visible one.
        QVERIFY(!tools.contains("docker"));
    }

    void refreshWithoutServer() {
        // With nothing connected the refresh still reports itself as done, but starts no worker
        // and runs no tool.
        m_window->_refresh_current_view();
        QCOMPARE(m_window->status_text(), QStringLiteral("Ansicht aktualisiert"));
        QVERIFY(m_window->docker_panel->_workers.isEmpty());
        QVERIFY(m_fixture.tools->calls().isEmpty());
    }

    void closeDisconnectsEverything() {
        m_window->server_panel->add_server(server("eins"));
        m_window->server_panel->add_server(server("zwei"));
        // This call on the pool returns only when the connects are finished, so the state can be
        // checked right after it.
        m_window->connection_pool.connect_all();
        // Both are held here so that their state can still be read after the window has closed.
        auto one = m_window->connection_pool.get_connection("eins");
        auto two = m_window->connection_pool.get_connection("zwei");
        QVERIFY(one->is_connected() && two->is_connected());
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The key press is handled before this returns, so the checks below need no wait: the
        // window is hidden, both connections are down and no question was asked.
        QTest::keyClick(m_window.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!m_window->isVisible());
        QVERIFY(!one->is_connected());
        QVERIFY(!two->is_connected());
        QVERIFY(m_boxes.isEmpty());
    }

    void failedConnectShowsRedMark() {
        m_window->server_panel->add_server(server("kaputt", 1));
        select(0);
        m_window->server_panel->_toggle_connection();
        QTRY_COMPARE(items(), QStringList{"🔴 kaputt"});
        // A single connect started by hand reports its failure in a box that names the server,
        // where the connect to all only writes a summary.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Verbindungsfehler"));
        QVERIFY2(m_boxes[0].text.startsWith(
                     "Fehler bei Verbindung zu 'kaputt':\nSSH-Verbindung fehlgeschlagen: "),
                 qPrintable(m_boxes[0].text));
        QCOMPARE(m_window->server_panel->connect_btn->text(), QStringLiteral("🔗 Verbinden"));
    }

    void hostKeyQuestion() {
        const QString known = SSHManager::known_hosts_path();
        // The known hosts are saved here and written back at the end, because this test removes
        // the file to make the host key unknown.
        const QByteArray saved = read(known);
        QFile::remove(known);
        m_window->server_panel->add_server(server("neu"));
        select(0);
        // Answers the coming question with No, which must end the connect as a failure.
        m_answer = QMessageBox::No;
        m_window->server_panel->_toggle_connection();
        QTRY_COMPARE(m_boxes.size(), 2); // the question, then the connection error
        QCOMPARE(m_boxes[0].title, QStringLiteral("Unbekannter Host-Key"));
        QVERIFY(m_boxes[0].text.contains(
            QStringLiteral("127.0.0.1 (Port %1)").arg(m_fixture.server.port())));
        QVERIFY(m_boxes[0].text.contains("ssh-ed25519"));
        QVERIFY(m_boxes[0].text.contains("SHA256:"));
        QCOMPARE(items(), QStringList{"🔴 neu"});
        m_answer = QMessageBox::Yes;
        // Emptied so that the count after the second try covers that try alone.
        m_boxes.clear();
        m_window->server_panel->_toggle_connection();
        QTRY_COMPARE(items(), QStringList{"🟢 neu"});
        // Just the question this time: after Yes the connect succeeds and no error box follows.
        // That the question came again shows that the refused key was not remembered.
        QCOMPARE(m_boxes.size(), 1);
        QFile f(known);
        // Opening for writing empties the file first, so the saved content replaces whatever the
        // accepted key added.
        f.open(QIODevice::WriteOnly);
        f.write(saved);
    }
};

// The tests use real widgets, so they need the full application object that this macro creates.
QTEST_MAIN(TestWindowConnect)
#include "test_window_connect.moc"
