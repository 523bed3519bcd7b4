#pragma once

#include "ui/docker/log_search.h"

#include <QStyledItemDelegate>

#include <functional>

class LogModel;

// Paints one log line per row: what came on standard error in its colour,
// the search's matches highlighted. A row is one line of the font high and
// as wide as the longest line seen (set_columns), so that every row has the
// same size and the view can lay out hundreds of thousands of them at once.
class LogLineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // `source_row` maps the view's row to the log's row (the view may show
    // a filter of it).
    LogLineDelegate(const LogModel* log, std::function<int(int)> source_row,
                    QObject* parent = nullptr);

    // What to highlight; an empty search highlights nothing.
    void set_search(const LogSearch& search) { m_search = search; }
    // The log's row of the current match, painted apart; -1: none.
    void set_current_row(int source_row) { m_current = source_row; }
    // How many characters wide a row is.
    void set_columns(int columns) { m_columns = columns; }
    int columns() const { return m_columns; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const LogModel* m_log;
    std::function<int(int)> m_source_row;
    LogSearch m_search;
    int m_current = -1;
    int m_columns = 80;
};
