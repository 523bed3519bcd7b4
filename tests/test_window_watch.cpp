// The window's watching, against the test sshd: a server's engine reports a
// death, which the events page and the overview show; watching turned off
// and on from the server's menu; the events page leading to the server's
// view; closing without a tray really closes.
#include "controllers/watch/watch_service.h"
#include "support/main_window_fixture.h"
#include "ui/docker/container_list.h"
#include "ui/docker/docker_panel.h"
#include "ui/events/events_panel.h"
#include "ui/notify/tray_icon.h"
#include "ui/overview/overview_model.h"
#include "ui/overview/overview_panel.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

class TestWindowWatch : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    // An engine that reports one death at once, then nothing more.
    void install_engine() {
        m_fixture.server.install_tool(
            QStringLiteral("docker"),
            "#!/bin/sh\n"
            "if [ \"$1\" = ps ]; then\n"
            "  echo '{\"ID\":\"abc123\",\"Names\":\"web\",\"Image\":\"busybox\","
            "\"State\":\"exited\",\"Status\":\"Exited (3) 1 second ago\"}'\n"
            "  echo '{\"ID\":\"def456\",\"Names\":\"db\",\"Image\":\"busybox\","
            "\"State\":\"running\",\"Status\":\"Up 1 hour\"}'\n"
            "  exit 0\n"
            "fi\n"
            "[ \"$1\" = events ] || exit 0\n"
            "now=$(date +%s)\n"
            "printf '{\"status\":\"die\",\"id\":\"abc123\",\"Type\":\"container\","
            "\"Action\":\"die\",\"Actor\":{\"ID\":\"abc123\",\"Attributes\":{\"exitCode\":\"3\","
            "\"name\":\"web\"}},\"time\":%s,\"timeNano\":%s000000000}\\n' $now $now\n"
            "exec sleep 3600\n");
    }

    void connect_first() {
        m_window->server_panel->add_server(server(QStringLiteral("eins")));
        select(0);
        m_window->server_panel->_toggle_connection();
        QTRY_COMPARE(m_window->connection_status_label->text(), QStringLiteral("Verbunden: eins"));
    }

    QAction* watch_action() {
        QTreeWidgetItem* item = m_window->server_panel->server_list->topLevelItem(0);
        const QPoint at = m_window->server_panel->server_list->visualItemRect(item).center();
        m_menu = m_window->server_panel->_context_menu_at(at);
        return m_menu ? m_menu->findChild<QAction*>(QStringLiteral("watch_action")) : nullptr;
    }
    std::unique_ptr<QMenu> m_menu;

private slots:
    void initTestCase() {
        start();
        install_engine();
    }
    void init() { before_each(); }
    void cleanup() {
        m_menu.reset();
        after_each();
    }

    void deathIsShownAndCounted() {
        connect_first();
        QTRY_VERIFY(m_window->watch_service().is_watched(QStringLiteral("eins")));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->events_panel->model()->rowCount(), 1, 10000);
        const QAbstractItemModel* events = m_window->events_panel->model();
        QCOMPARE(events->index(0, 1).data().toString(), QStringLiteral("eins"));
        QCOMPARE(events->index(0, 2).data().toString(), QStringLiteral("Container beendet"));
        QCOMPARE(events->index(0, 3).data().toString(), QStringLiteral("web"));
        QCOMPARE(events->index(0, 4).data().toString(), QStringLiteral("Exit-Code 3"));
        // The overview counts it as news of that server.
        OverviewModel* overview = m_window->overview_panel->model();
        QTRY_COMPARE(
            overview->index(overview->row_of(QStringLiteral("eins")), OverviewModel::EVENTS)
                .data()
                .toString(),
            QStringLiteral("1 neu"));
        QCOMPARE(m_window->tray->tool_tip(), QStringLiteral("Kelvane – 1 ungelesenes Ereignis"));

        // Ansicht → Ereignisse, then the event leads to the server's
        // containers.
        m_window->show_events();
        QCOMPARE(m_window->main_area->currentWidget(), m_window->events_panel);
        QTableView* table = m_window->events_panel->table;
        emit table->activated(table->model()->index(0, 0));
        QCOMPARE(m_window->main_area->currentWidget(), m_window->tab_widget);
        QCOMPARE(m_window->tab_widget->currentWidget(), m_window->docker_panel);
        // ... with the container the event was about selected.
        QTRY_COMPARE(m_window->docker_panel->container_table->selectedItems().value(0)
                         ? m_window->docker_panel->container_table->selectedItems()[0]->text(0)
                         : QString(),
                     QStringLiteral("web"));
        QTRY_COMPARE(
            overview->index(overview->row_of(QStringLiteral("eins")), OverviewModel::EVENTS)
                .data()
                .toString(),
            QString());
    }

    // A peer the WireGuard view switched off as its access ended is an event
    // of the server whose connection it was on.
    void expiredPeerIsAnEvent() {
        connect_first();
        wg_config::FilePeer peer;
        peer.public_key = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdef=");
        peer.name = QStringLiteral("Gast");
        peer.expires = QDate(2027, 3, 31);
        emit m_window->wireguard_panel->expired_peers_disabled(
            m_window->connection_pool.get_connection(QStringLiteral("eins")),
            {ExpiredPeer{QStringLiteral("wg0"), peer, QString()}});
        const QAbstractItemModel* events = m_window->events_panel->model();
        auto row_of_kind = [&] {
            for (int row = 0; row < events->rowCount(); ++row) {
                if (events->index(row, 2).data().toString() == QStringLiteral("Peer abgelaufen"))
                    return row;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(row_of_kind() >= 0, 10000);
        const int row = row_of_kind();
        QCOMPARE(events->index(row, 1).data().toString(), QStringLiteral("eins"));
        QCOMPARE(events->index(row, 3).data().toString(), QStringLiteral("wg0 · AbCdEfGh"));
        QCOMPARE(events->index(row, 4).data().toString(),
                 QStringLiteral("„Gast“ abgelaufen am 2027-03-31, deaktiviert"));
    }

    // With KELVANE_SCREENSHOT set, saves the window on its events page with
    // an unseen event (for a look at the bold time in the window's font).
    void screenshot() {
        const QString path = qEnvironmentVariable("KELVANE_SCREENSHOT");
        if (path.isEmpty())
            QSKIP("KELVANE_SCREENSHOT not set");
        connect_first();
        QTRY_COMPARE_WITH_TIMEOUT(m_window->events_panel->model()->rowCount(), 1, 10000);
        m_window->resize(1200, 500);
        m_window->show();
        m_window->show_events();
        QTest::qWait(200);
        QVERIFY(m_window->grab().save(path));
    }

    // Turned off in the server's menu: the stream ends and the file says
    // so; on again, it listens again and the member is gone.
    void watchingTurnedOffAndOn() {
        connect_first();
        QTRY_VERIFY(m_window->watch_service().watcher().is_streaming(QStringLiteral("eins")));
        QAction* watch = watch_action();
        QVERIFY(watch);
        QVERIFY(watch->isChecked());
        watch->trigger();
        QVERIFY(!m_window->watch_service().is_watched(QStringLiteral("eins")));
        QVERIFY(!m_window->watch_service().watcher().is_streaming(QStringLiteral("eins")));
        const QString servers = m_window->config_manager->servers_file;
        QVERIFY(read(servers).contains("\"watch\": false"));
        watch = watch_action();
        QVERIFY(!watch->isChecked());
        watch->trigger();
        QTRY_VERIFY(m_window->watch_service().watcher().is_streaming(QStringLiteral("eins")));
        QVERIFY(!read(servers).contains("watch"));
        // A server turned off stays off after the window is made again.
        watch_action()->trigger();
        m_menu.reset(); // the window's own
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        QVERIFY(!m_window->server_panel->is_watched(QStringLiteral("eins")));
    }

    // With the setting on but no tray to come back from (no tray here),
    // closing the window ends the program as before.
    void noTrayNoBackground() {
        AppConfig config;
        config.run_in_background = true;
        config.check_updates_on_start = false;
        m_window->config_manager->save_app_config(config);
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        QVERIFY(!m_window->tray->available());
        m_window->show();
        QVERIFY(m_window->close());
        QVERIFY(!m_window->isVisible());
    }
};

QTEST_MAIN(TestWindowWatch)
#include "test_window_watch.moc"
