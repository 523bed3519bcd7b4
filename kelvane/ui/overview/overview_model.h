#pragma once

#include "controllers/fleet/fleet_problems.h"
#include "controllers/fleet/fleet_refresher.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// A server as the overview lists it, before or without a summary.
struct OverviewServer {
    QString name;
    QString host;
    QString group;
    bool connected = false;
    // Why it is not connected when it should be: its last connect failed,
    // or its connection was lost. A problem of the row.
    QString failure = {};
};

// One row per server: what its last summary said, its problems by column.
// Summaries come in batches (apply), each batch one change for the view, so
// that hundreds of rows update without the window stalling.
class OverviewModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        NAME,
        GROUP,
        REACHABLE,
        PROBLEMS,
        EVENTS,
        LOAD,
        MEMORY,
        DISK,
        UPTIME,
        CONTAINERS,
        TUNNELS,
        UPDATED,
        COLUMN_COUNT
    };
    // The value a column sorts by (numbers as numbers).
    static constexpr int SORT_ROLE = Qt::UserRole;
    // Whether the row's server has a problem (bool), for the filter.
    static constexpr int PROBLEM_ROLE = Qt::UserRole + 1;
    // The text the filter matches: name, host and group (QString).
    static constexpr int SEARCH_ROLE = Qt::UserRole + 2;
    // Whether the row's server is connected (bool).
    static constexpr int CONNECTED_ROLE = Qt::UserRole + 3;

    explicit OverviewModel(QObject* parent = nullptr);

    // The servers, in the order of the list; a server that stays keeps its
    // last summary.
    void set_servers(const QList<OverviewServer>& servers);
    void set_state(const QString& name, bool connected, const QString& failure = QString());
    void apply(const QList<FleetResult>& results);
    // The watcher's unseen events per server.
    void set_unseen(const QHash<QString, int>& unseen);

    QString server_at(int row) const;
    int row_of(const QString& name) const { return m_rows_by_name.value(name, -1); }
    // The column of the row's first problem, if it has one.
    std::optional<FleetColumn> first_problem(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        OverviewServer server;
        std::optional<FleetResult> result;
        QList<FleetProblem> problems;
    };

    static void _update_problems(Row& row);
    QVariant _display(const Row& row, int column) const;
    QVariant _tool_tip(const Row& row, int column) const;
    QVariant _sort_key(const Row& row, int column) const;
    const FleetProblem* _problem_in(const Row& row, int column) const;

    QList<Row> m_rows;
    QHash<QString, int> m_rows_by_name;
    QHash<QString, int> m_unseen;
};
