#pragma once

#include "core/watch/watch_event.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The events of the history, newest first (by the server's clock, then by
// id), at most max_rows() of them: the oldest go when newer ones come.
// Events come in batches, a load at a time (set_events) or as they are
// recorded (add); a batch of new events is one insertion for each run of
// them that lands in one place, so that a burst of a thousand a second
// costs the view a handful of changes, not a thousand.
class EventsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TIME, SERVER, KIND, OBJECT, DETAILS, COLUMN_COUNT };
    // Whether the row's event says something went wrong (bool).
    static constexpr int PROBLEM_ROLE = Qt::UserRole;
    // Whether the person has not looked at the row's event yet (bool).
    static constexpr int UNSEEN_ROLE = Qt::UserRole + 1;
    static constexpr int DEFAULT_MAX_ROWS = 5000;
    // An event that reached us later than this after it happened (s) says
    // when it was received.
    static constexpr qint64 LATE_SECONDS = 5;

    explicit EventsModel(QObject* parent = nullptr);

    int max_rows() const { return m_max_rows; }
    // Drops the oldest rows beyond `rows` at once (at least 1).
    void set_max_rows(int rows);

    // The rows anew: the answer to a load, in any order.
    void set_events(const QList<WatchEvent>& events);
    // Events just recorded, each put where its time puts it; one the model
    // holds already (same id) is left out.
    void add(const QList<WatchEvent>& events);
    // Marks the rows of these events seen (ids of 0 name none).
    void mark_seen(const QList<qint64>& ids);
    // Every row, or every row of `server`.
    void mark_all_seen(const std::optional<QString>& server = std::nullopt);

    // The row's event; null outside the rows.
    const WatchEvent* event_at(int row) const;
    int unseen_count() const { return m_unseen; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void _drop_beyond_bound();
    void _forget(const WatchEvent& event);
    void _remember(const WatchEvent& event);
    template <class Pred>
    void _mark_seen_where(Pred pred);
    QVariant _display(const WatchEvent& event, int column) const;
    QVariant _tool_tip(const WatchEvent& event, int column) const;

    // A vector, not a QList: runs go into the middle in one move each.
    std::vector<WatchEvent> m_rows;
    // The ids of the rows (those written to the history), to leave out an
    // event that a load and a record both bring.
    QSet<qint64> m_ids;
    int m_unseen = 0;
    int m_max_rows = DEFAULT_MAX_ROWS;
};
