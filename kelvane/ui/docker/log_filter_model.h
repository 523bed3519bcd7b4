#pragma once

#include "ui/docker/log_search.h"

#include <QAbstractListModel>

#include <deque>

class LogModel;

// The lines of a LogModel that match a search, in the log's order: the log
// view's filter mode. It keeps the ids of the matching lines, tested once
// each: a new search tests every line once, lines that come in later
// (at either end) are tested alone, and lines the log drops leave the list
// from the top. An empty search lets every line through, an invalid one
// none.
class LogFilterModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit LogFilterModel(LogModel* source, QObject* parent = nullptr);

    LogModel* source() const { return m_source; }
    const LogSearch& search() const { return m_search; }
    // Tests every line anew against `search`.
    void set_search(const LogSearch& search);

    // The log's row that `row` shows, or -1 outside the rows.
    int source_row(int row) const;
    // The row that shows the log's `source_row`, or -1 when the filter
    // leaves it out.
    int row_for_source(int source_row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The log's data for the line.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void _rebuild();
    void _on_inserted(const QModelIndex& parent, int first, int last);
    void _on_about_to_be_removed(const QModelIndex& parent, int first, int last);
    void _on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                          const QList<int>& roles);

    LogModel* m_source;
    LogSearch m_search;
    // Ascending, as the log's ids are from top to bottom.
    std::deque<qint64> m_ids;
};
