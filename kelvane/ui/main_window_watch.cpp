// The main window's part in watching: which servers the watcher listens to,
// the events page, the tray icon, the notifications that lead back to a
// server's view, and staying in the background when the window closes.

#include "controllers/fleet/fleet_refresher.h"
#include "controllers/watch/traffic_sampler.h"
#include "controllers/watch/watch_service.h"
#include "core/logging.h"
#include "core/notify/dbus_notifier.h"
#include "core/ssh/link_watch.h"
#include "ui/docker/docker_panel.h"
#include "ui/events/events_panel.h"
#include "ui/main_window.h"
#include "ui/notify/tray_icon.h"
#include "ui/overview/overview_panel.h"
#include "ui/servers/server_panel.h"
#include "ui/servers/server_tree.h"
#include "ui/wireguard/traffic_history_view.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QApplication>

#include <QCloseEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <algorithm>

void MainWindow::_setup_watch(const AppConfig& settings) {
    // The history in the user's data folder, pruned at opening by the
    // retention chosen; the other settings take effect in _apply_settings().
    m_watch = std::make_unique<WatchService>(std::make_unique<DBusNotifier>(), QString(),
                                             settings.history_retention_days);

    events_panel = new EventsPanel(m_watch->history());
    events_panel->setObjectName(QStringLiteral("events_panel"));
    main_area->addWidget(events_panel);
    auto list_servers = [this] {
        QStringList names;
        for (const auto& entry : server_panel->_servers)
            names.append(entry.first);
        events_panel->set_servers(names);
    };
    list_servers();
    connect(server_panel, &ServerPanel::list_changed, this, list_servers);
    connect(server_panel, &ServerPanel::server_renamed, this, list_servers);
    connect(events_panel, &EventsPanel::open_requested, this, [this](const WatchEvent& event) {
        _open_watch_target(WatchTarget{event.server, event.kind, event.object_id, event.id});
    });

    tray = new TrayIcon(this);
    connect(tray, &TrayIcon::open_requested, this, &MainWindow::_bring_to_front);
    connect(tray, &TrayIcon::events_requested, this, [this] {
        _bring_to_front();
        show_events();
    });
    connect(tray, &TrayIcon::quit_requested, this, &MainWindow::quit);

    connect(m_watch.get(), &WatchService::unseen_changed, this, [this] {
        overview_panel->model()->set_unseen(m_watch->unseen());
        tray->set_state(m_watch->unseen_total(), m_watch->unseen_total());
    });
    // A container of the server on screen changed: its list is read again
    // (never stacked on a list load that runs; the figures loading after a
    // list take seconds and do not hold it back).
    connect(m_watch.get(), &WatchService::recorded, this, [this](const QList<WatchEvent>& events) {
        if (!docker_panel->ssh_manager || main_area->currentWidget() != tab_widget ||
            tab_widget->currentWidget() != docker_panel || docker_panel->list_loading() ||
            docker_panel->action_running())
            return;
        const bool shown = std::any_of(events.begin(), events.end(), [this](const WatchEvent& e) {
            return WatchTarget{e.server, e.kind, e.object_id, e.id}.container() &&
                   connection_pool.get_connection(e.server) == docker_panel->ssh_manager;
        });
        if (shown)
            docker_panel->refresh();
    });
    connect(&m_watch->history(), &HistoryStore::problem, this,
            [this](const QString& text) { _show_message(text, 15000); });
    connect(m_watch.get(), &WatchService::notification_activated, this,
            [this](const std::optional<WatchTarget>& target) {
                _bring_to_front();
                if (target)
                    _open_watch_target(*target);
                else
                    show_events();
            });

    // Which servers are listened to follows the connections: a server is
    // watched while it stands (and is not turned off), a lost one is kept
    // and resumes when it is back, one the user disconnects is let go.
    connect(server_panel, &ServerPanel::state_changed, this, &MainWindow::_update_watch);
    connect(server_panel, &ServerPanel::watch_changed, this, &MainWindow::_update_watch);
    connect(server_panel, &ServerPanel::server_removed, this,
            [this](const QString& name) { m_watch->forget(name); });
    connect(server_panel, &ServerPanel::server_renamed, this,
            [this](const QString& from, const QString& to) {
                m_watch->forget(from);
                _update_watch(to);
            });
    connect(server_panel->link_watch, &LinkWatch::link_lost, this, [this](const QString& name) {
        m_watch->connection_lost(name, tr("Keine Antwort mehr vom Server"));
    });
    connect(server_panel->link_watch, &LinkWatch::link_restored, this,
            [this](const QString& name) { m_watch->connection_back(name); });
    // The WireGuard view's listings carry the peers' counters: their traffic
    // goes into the history, under the name of the server they came from.
    wireguard_panel->server_name_of = [this](const std::shared_ptr<SSHManager>& connection) {
        for (const auto& entry : server_panel->_servers) {
            if (connection && connection_pool.get_connection(entry.first) == connection)
                return entry.first;
        }
        return QString();
    };
    wireguard_panel->traffic_history->set_store(&m_watch->history());
    // The server the WireGuard view shows, it switches expired peers off
    // itself, at once.
    m_watch->traffic_sampler().skip_expired = [this](const QString& server) {
        return wireguard_panel->ssh_manager &&
               wireguard_panel->server_name_of(wireguard_panel->ssh_manager) == server;
    };
    connect(wireguard_panel, &WireguardPanel::interfaces_listed, this,
            [this](const std::shared_ptr<SSHManager>& connection,
                   const QList<WireguardInterface>& interfaces, qint64 listed_msecs) {
                const QString server = wireguard_panel->server_name_of(connection);
                if (server.isEmpty())
                    return;
                // The counters belong to when wg listed them, by the clock
                // of this machine.
                const qint64 at = QDateTime::currentSecsSinceEpoch() -
                                  (steady_clock_msecs() - listed_msecs) / 1000;
                m_watch->traffic().record(server, interfaces, at);
            });
    // Peers the WireGuard view switched off as their access ended: kept as
    // events of the server they were on.
    connect(wireguard_panel, &WireguardPanel::expired_peers_disabled, this,
            [this](const std::shared_ptr<SSHManager>& connection, const QList<ExpiredPeer>& done) {
                const QString server = wireguard_panel->server_name_of(connection);
                if (!server.isEmpty())
                    m_watch->record_expired(server, done);
            });
    connect(m_fleet.get(), &FleetRefresher::summaries_ready, this,
            [this](const QList<FleetResult>& results) {
                for (const FleetResult& result : results)
                    m_watch->take_summary(result.name, result.summary);
            });
}

void MainWindow::_update_watch(const QString& name) {
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
    const bool lost = server_panel->is_lost(name);
    if (!server_panel->is_watched(name) || !connection) {
        m_watch->forget(name);
        return;
    }
    if (lost)
        return; // comes back by itself, and resumes where it left off
    if (connection->is_connected())
        m_watch->watch(name, connection);
    else
        m_watch->forget(name);
}

void MainWindow::show_events() {
    server_panel->server_list->setCurrentItem(nullptr);
    server_panel->server_list->clearSelection();
    main_area->setCurrentWidget(events_panel);
    _update_connection_label();
}

void MainWindow::_open_watch_target(const WatchTarget& target) {
    if (!server_panel->select_server(target.server)) {
        show_events();
        return;
    }
    if (target.tunnel())
        tab_widget->setCurrentWidget(wireguard_panel);
    else if (target.container())
        tab_widget->setCurrentWidget(docker_panel);
    main_area->setCurrentWidget(tab_widget);
    if (target.container() && !target.object_id.isEmpty())
        docker_panel->show_container(target.object_id);
}

void MainWindow::_bring_to_front() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::quit() {
    m_quitting = true;
    close();
}

bool MainWindow::_stay_in_background(QCloseEvent* event) {
    if (m_quitting || !m_run_in_background || !tray || !tray->available())
        return false;
    // The window goes; the connections, the watcher and the tray stay.
    event->ignore();
    hide();
    if (!m_told_background) {
        m_told_background = true;
        m_watch->notifications().notify(
            {tr("Kelvane läuft im Hintergrund weiter"),
             tr("Die Server werden weiter beobachtet. Beenden über das Symbol im Infobereich."),
             QString(), false});
    }
    return true;
}
