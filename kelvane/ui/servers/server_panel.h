#pragma once

#include "config/config_manager.h"
#include "config/server_input.h"
#include "core/ssh/ssh_manager.h"

#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ConnectRunner;
class LinkWatch;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidgetItem;
class ServerTree;

// The left pane: the saved servers with their status marks, in their groups,
// and a search field over them.
class ServerPanel : public QWidget {
    Q_OBJECT

public:
    ServerPanel(SSHConnectionPool& connection_pool, ConfigManager& config_manager,
                QWidget* parent = nullptr);
    // The link watch goes first: it uses the connect runner.
    ~ServerPanel() override;

    void add_server_dialog();
    void add_server(const ServerConfig& config, bool save = true);
    // Disconnects everything and shows `servers` instead of the list so far
    // (after an import; nothing is saved).
    void replace_all(const QList<ServerConfig>& servers);
    void refresh_status();
    // Whether the watcher is to listen to the server while it is connected
    // (on unless turned off in its context menu, which stores it).
    bool is_watched(const QString& name) const;
    void set_watched(const QString& name, bool on);
    // Connects every server in the background, a few at a time, with
    // progress and a summary in status_message().
    void connect_all();
    // The same for the servers of `group` only.
    void connect_group(const QString& group);
    // Gives up every connect still running and closes every connection.
    void disconnect_all();
    // Gives up the connects of the servers of `group` and closes their connections.
    void disconnect_group(const QString& group);
    bool connect_all_running() const { return m_connect_all.has_value(); }

    SSHConnectionPool& connection_pool;
    ConfigManager& config_manager;
    // Servers by name, in the order the names entered.
    std::vector<std::pair<QString, ServerConfig>> _servers;
    QLineEdit* server_search = nullptr; // filters server_list as it is typed
    ServerTree* server_list = nullptr;
    QPushButton* connect_btn = nullptr;
    QPushButton* remove_btn = nullptr;
    QLabel* empty_hint = nullptr; // shown while there are no servers
    ConnectRunner* connect_runner = nullptr;
    // Notices connections that drop or stop answering, and connects them again.
    LinkWatch* link_watch = nullptr;
    // The selected server's name, or "" when none is selected.
    QString selected_name() const;
    // Selects the server `name` (as a click would); false when there is none.
    bool select_server(const QString& name);
    // The groups of the servers, each once, in the order of the file.
    QStringList group_names() const;
    // Connected and not lost.
    bool is_lost(const QString& name) const;
    // Starts connecting the server unless it is connected, connecting, or
    // being got back after a lost link; whether it started.
    bool connect_server(const QString& name);
    // Why the server is not connected although it was meant to be: its
    // connection was lost, or its last connect failed (the cause); "" else.
    QString connect_failure(const QString& name) const;

    void _remove_selected_server();
    void _toggle_connection();
    void _edit_server(QTreeWidgetItem* item);
    void _show_context_menu(const QPoint& position);
    std::unique_ptr<QMenu> _context_menu_at(const QPoint& position);
    void _on_selection_changed(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void _on_item_double_clicked(QTreeWidgetItem* item);

signals:
    void server_selected(const QString& name);
    // A short text for the window's status bar, shown for `timeout_ms` (0: until replaced).
    void status_message(const QString& text, int timeout_ms);
    void connect_all_finished(int success, int total);
    // The user removed a server, or renamed one in the edit dialog.
    void server_removed(const QString& name);
    void server_renamed(const QString& from, const QString& to);
    void watch_changed(const QString& name, bool on);
    // The context menu's "Terminal": a shell on the server.
    void terminal_requested(const QString& name);
    // A connection dropped or stopped answering; it is being connected again.
    void connection_lost(const QString& name);
    // The server's mark (its connection state) was drawn anew.
    void state_changed(const QString& name);
    // Servers were added or removed; `count` is how many there are now.
    void list_changed(int count);

private:
    struct ConnectAll {
        int total = 0;
        int success = 0;
        QStringList pending;  // names still connecting
        QStringList failures; // "name: cause"
    };
    void _connect_servers(const QStringList& names);
    QStringList _names_in_group(const QString& group) const;
    std::unique_ptr<QMenu> _group_menu(const QString& group);
    void _start_connect(const QString& name);
    void _on_connect_finished(const QString& name, bool ok, const QString& error);
    void _on_link_lost(const QString& name);
    void _on_link_restored(const QString& name);
    void _connect_all_progress();
    void _forget_connect(const QString& name);
    void _show_mark(const QString& name);
    void _update_connect_button();
    std::optional<ConnectAll> m_connect_all;
    QHash<QString, QString> m_failed; // last connect failed: name -> cause

    void _store(const ServerConfig& config);
    bool _forget(const QString& name);
    void _save();
};
