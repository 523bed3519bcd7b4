#pragma once

#include "config/config_manager.h"
#include "core/ssh_manager.h"

#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;

// The SSH settings of a saved server: the authentication method follows
// from use_agent and whether a key path is given.
SSHConfig ssh_config_for(const ServerConfig& server);

// The left pane: the saved servers with their status marks.
class ServerPanel : public QWidget {
    Q_OBJECT

public:
    ServerPanel(SSHConnectionPool& connection_pool, ConfigManager& config_manager,
                QWidget* parent = nullptr);

    void add_server_dialog();
    void add_server(const ServerConfig& config, bool save = true);
    void refresh_status();

    SSHConnectionPool& connection_pool;
    ConfigManager& config_manager;
    // Servers by name, in the order the names entered.
    std::vector<std::pair<QString, ServerConfig>> _servers;
    QListWidget* server_list = nullptr;
    QPushButton* connect_btn = nullptr;

    void _remove_selected_server();
    void _toggle_connection();
    void _edit_server(QListWidgetItem* item);
    void _show_context_menu(const QPoint& position);
    std::unique_ptr<QMenu> _context_menu_at(const QPoint& position);
    void _on_selection_changed(QListWidgetItem* current, QListWidgetItem* previous);
    void _on_item_double_clicked(QListWidgetItem* item);

signals:
    void server_selected(const QString& name);

private:
    void _store(const ServerConfig& config);
    bool _forget(const QString& name);
    void _save();
};
