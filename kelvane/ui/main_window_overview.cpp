// The overview page of the main window: every server at a glance, refreshed
// with the views' interval, opening a server's view where its problem is.

#include "controllers/fleet/fleet_refresher.h"
#include "controllers/watch/watch_service.h"
#include "ui/docker/docker_panel.h"
#include "ui/events/events_panel.h"
#include "ui/main_window.h"
#include "ui/overview/overview_panel.h"
#include "ui/servers/server_panel.h"
#include "ui/servers/server_tree.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QStackedWidget>
#include <QTabWidget>

// The body runs before the members are destroyed, so the watcher is still there when its page is
// deleted. Left to the QWidget base, which deletes its children last, the page would outlive the
// history it reads.
MainWindow::~MainWindow() {
    // The events page reads the watcher's history: it goes first.
    delete events_panel;
    events_panel = nullptr;
}

// Has to run before _setup_watch(), which connects to the results of the m_fleet made here.
void MainWindow::_setup_overview() {
    m_fleet = std::make_unique<FleetRefresher>();
    connect(m_fleet.get(), &FleetRefresher::summaries_ready, overview_panel->model(),
            &OverviewModel::apply);
    connect(overview_panel, &OverviewPanel::refresh_requested, this,
            &MainWindow::_refresh_overview);
    connect(overview_panel, &OverviewPanel::server_activated, this,
            &MainWindow::_open_from_overview);
    connect(overview_panel, &OverviewPanel::connect_requested, this,
            [this](const QString& name) { server_panel->connect_server(name); });
    connect(server_panel, &ServerPanel::list_changed, this, &MainWindow::_sync_overview);
    connect(server_panel, &ServerPanel::server_renamed, this,
            [this](const QString& from, const QString&) {
                m_fleet->forget(from);
                _sync_overview();
            });
    connect(server_panel, &ServerPanel::server_removed, this,
            [this](const QString& name) { m_fleet->forget(name); });
    // A server that connects is asked at once while the overview is shown
    // (else when it is shown next); one that goes is greyed.
    connect(server_panel, &ServerPanel::state_changed, this, [this](const QString& name) {
        const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
        // All three have to hold. _sync_overview() and _refresh_overview() apply the same test, so
        // change them together, or a row could read connected while its server is not asked.
        const bool connected =
            connection && connection->is_connected() && !server_panel->is_lost(name);
        overview_panel->model()->set_state(
            name, connected, connected ? QString() : server_panel->connect_failure(name));
        if (connected && main_area->currentWidget() == overview_panel)
            m_fleet->refresh({{name, connection}});
        else
            m_fleet->forget(name);
    });
    _sync_overview();
    main_area->setCurrentWidget(overview_panel);
}

// The page is made current before the refresh because _refresh_overview() looks at the current
// page: the other way round, only the watched servers would be asked.
void MainWindow::show_overview() {
    server_panel->server_list->setCurrentItem(nullptr);
    server_panel->server_list->clearSelection();
    main_area->setCurrentWidget(overview_panel);
    _update_connection_label();
    _refresh_overview();
}

// Builds the full row list anew from the server list and hands it over whole. A failure text is
// looked up only for a server that is not connected.
void MainWindow::_sync_overview() {
    QList<OverviewServer> rows;
    for (const auto& [name, config] : server_panel->_servers) {
        const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
        const bool connected =
            connection && connection->is_connected() && !server_panel->is_lost(name);
        rows.append({name, config.host, config.group, connected,
                     connected ? QString() : server_panel->connect_failure(name)});
    }
    overview_panel->model()->set_servers(rows);
}

// With three servers connected and one of them watched, this asks three while the page is shown
// and one while it is hidden. Until m_watch exists, a hidden page asks none.
void MainWindow::_refresh_overview() {
    // Shown, the overview asks every connected server; hidden, only the
    // watched ones, for the watcher.
    const bool shown = main_area->currentWidget() == overview_panel;
    QList<FleetTarget> targets;
    for (const auto& entry : server_panel->_servers) {
        const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(entry.first);
        if (!shown && !(m_watch && m_watch->is_watched(entry.first)))
            continue;
        if (connection && connection->is_connected() && !server_panel->is_lost(entry.first))
            targets.append({entry.first, connection});
    }
    m_fleet->refresh(targets);
}

// The server is selected first, and if that fails the overview stays as it is.
void MainWindow::_open_from_overview(const QString& name, std::optional<FleetColumn> problem) {
    if (!server_panel->select_server(name))
        return;
    // An empty `problem` equals no column, so it opens Docker like the columns other than TUNNELS.
    // The casts give both branches one type, which the conditional operator needs.
    tab_widget->setCurrentWidget(problem == FleetColumn::TUNNELS
                                     ? static_cast<QWidget*>(wireguard_panel)
                                     : static_cast<QWidget*>(docker_panel));
    main_area->setCurrentWidget(tab_widget);
}
