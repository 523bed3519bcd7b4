#pragma once

#include "config/config_manager.h"
#include "controllers/fleet/fleet_problems.h"
#include "core/ssh/ssh_manager.h"
#include "core/update/update_manager.h"

#include <QFont>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class DockerPanel;
class EventsPanel;
class TrayIcon;
class WatchService;
struct WatchTarget;
class FleetRefresher;
class KeyPassphrases;
class OverviewPanel;
class QStackedWidget;
class QLabel;
class QSplitter;
class QTimer;
struct AppConfig;
class QStatusBar;
class QTabWidget;
class ServerPanel;
class UpdateChecker;
class WireguardPanel;
class TerminalTab;
class SSHManager;

// The one top-level window: server list on the left, one tab per service.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `config_dir` empty: the user's configuration folder. `update_manager`
    // absent: the process-wide one.
    explicit MainWindow(const QString& config_dir = QString(),
                        std::shared_ptr<UpdateManager> update_manager = nullptr);
    ~MainWindow() override;

    SSHConnectionPool connection_pool;
    std::unique_ptr<ConfigManager> config_manager;
    UpdateChecker* update_checker = nullptr;
    ServerPanel* server_panel = nullptr;
    KeyPassphrases* key_passphrases = nullptr;
    QTabWidget* tab_widget = nullptr;
    DockerPanel* docker_panel = nullptr;
    WireguardPanel* wireguard_panel = nullptr;
    // Every server at a glance: shown while no single server is selected.
    OverviewPanel* overview_panel = nullptr;
    QStackedWidget* main_area = nullptr; // the overview, the events or the service tabs
    // What the watcher saw, newest first (Ansicht → "Ereignisse").
    EventsPanel* events_panel = nullptr;
    TrayIcon* tray = nullptr;
    QStatusBar* statusbar = nullptr;
    QLabel* connection_status_label = nullptr;

    void _setup_ui();
    void _setup_menu();
    void _setup_toolbar();
    void _setup_statusbar();
    void _load_servers();
    void _on_server_selected(const QString& server_name);
    // Ansicht → "Übersicht": no server selected, every server at a glance.
    void show_overview();
    // The overview's rows follow the server list and the connections.
    void _sync_overview();
    // Asks every connected server for its summary (never stacked).
    void _refresh_overview();
    void _open_from_overview(const QString& name, std::optional<FleetColumn> problem);
    // Ansicht → "Ereignisse": no server selected, the events page.
    void show_events();
    // Ends the program even where closing the window would leave it in the
    // background (Datei → Beenden, the tray's "Beenden").
    void quit();
    WatchService& watch_service() { return *m_watch; }
    void _refresh_current_view();
    void _connect_all_servers();
    void _disconnect_all_servers();
    void _import_config();
    // Datei → "Aus SSH-Konfiguration importieren…": hosts of ~/.ssh/config
    // (or `config_path`) become servers.
    void _import_ssh_config(const QString& config_path = QString());
    void _export_config();
    void _check_for_updates();
    // Datei → Einstellungen…
    void _show_settings();
    // Gives the application settings their effect (refresh timer, log level).
    void _apply_settings(const AppConfig& config);
    // The timer's refresh of the visible view; never stacks on one running.
    void _auto_refresh();
    QTimer* refresh_timer = nullptr;
    void _show_about();
    // A terminal tab with the login shell of the server `name` (the one
    // selected when empty), or with a shell in one of its containers.
    TerminalTab* open_terminal(const QString& name = QString());
    TerminalTab* open_container_shell(const QString& container_id, const QString& container_name);
    // The terminal tabs, in the order they are shown.
    QList<TerminalTab*> terminal_tabs() const;
    QAction* terminal_action = nullptr;
    // A temporary message in the status bar (see the definition).
    void _show_message(const QString& text, int timeout_ms);
    void _update_connection_label();
    // The whole text of the temporary message shown now ("" for none), also
    // when the status bar shows it cut short.
    QString status_text() const;
    // The question asked about a host key that known_hosts does not hold.
    bool _confirm_host_key(const QString& host, int port, const QString& key_type,
                           const QString& fingerprint);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _setup_overview();
    void _setup_terminals();
    TerminalTab* _add_terminal(const std::shared_ptr<SSHManager>& connection,
                               std::function<QString()> command, const QString& title);
    void _close_terminal(int index);
    // How the terminals look: the font and the scrollback from the settings.
    void _apply_terminal_settings(const AppConfig& config);
    void _setup_watch(const AppConfig& settings);
    // Listens to the server's events, or stops, as its connection and its
    // setting say.
    void _update_watch(const QString& name);
    void _open_watch_target(const WatchTarget& target);
    void _bring_to_front();
    // Hides the window instead of closing it when the settings say so and
    // there is a tray to come back from.
    bool _stay_in_background(QCloseEvent* event);

    // Before the connections it uses go: its destructor waits for them.
    std::unique_ptr<FleetRefresher> m_fleet;
    // Holds streams on the connections: goes before the pool's connections
    // are given up.
    std::unique_ptr<WatchService> m_watch;
    bool m_run_in_background = false;
    bool m_quitting = false;
    bool m_told_background = false;
    QSplitter* m_splitter = nullptr;
    QFont m_terminal_font;
    int m_terminal_scrollback = 10000;
    QString m_status_text; // the last message, whole
};
