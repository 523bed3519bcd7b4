#pragma once

#include "config/config_manager.h"

#include <QTreeWidget>

#include <vector>

// The list of the server pane: a server of no group stands on its own, a
// group is a branch holding its servers, in the order of server_rows(). The
// search hides what it does not find. A server's entry shows its text as the
// pane sets it; a group's entry shows the group's name and is no server.
class ServerTree : public QTreeWidget {
    Q_OBJECT

public:
    explicit ServerTree(QWidget* parent = nullptr);

    // An entry for `server` after all others.
    QTreeWidgetItem* add_server(const ServerConfig& server);
    // The entry stands for `server` now; it keeps its place among the
    // others, under its group's branch.
    void update_server(QTreeWidgetItem* item, const ServerConfig& server);
    void remove_server(QTreeWidgetItem* item);
    void clear_servers();
    // Shows the servers that server_matches() finds for `query`, and the
    // groups holding one of them; a selected server it hides is deselected.
    void set_filter(const QString& query);

    static bool is_group(const QTreeWidgetItem* item);
    // A server entry's name; "" for a group.
    static QString name_of(const QTreeWidgetItem* item);
    // A group entry's name.
    static QString group_of(const QTreeWidgetItem* item);

    // The server entries, as they stand from top to bottom.
    QList<QTreeWidgetItem*> server_items() const;
    int server_count() const { return static_cast<int>(m_entries.size()); }
    // The first server entry of that name, or none.
    QTreeWidgetItem* server_item(const QString& name) const;
    QTreeWidgetItem* group_item(const QString& group) const;
    // The selected entry when it is a server's.
    QTreeWidgetItem* current_server() const;

private:
    struct Entry {
        QTreeWidgetItem* item;
        ServerConfig server;
    };
    void _arrange();
    void _take(QTreeWidgetItem* item);
    void _apply_filter();

    std::vector<Entry> m_entries; // in the order they entered
    QString m_filter;
};
