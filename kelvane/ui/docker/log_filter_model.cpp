/*
 * Holds the ids of the matching lines in ascending order and shows them as rows, answering the
 * log's change signals with its own. Ids are kept instead of row numbers because a line's row
 * shifts when the log drops or gains lines at the top, while its id does not. To read a line, a
 * row leads to an id, the id to the log's row, and the log supplies the data.
 */
#include "ui/docker/log_filter_model.h"

#include "ui/docker/log_model.h"

#include <algorithm>

LogFilterModel::LogFilterModel(LogModel* source, QObject* parent)
    : QAbstractListModel(parent), m_source(source) {
    connect(m_source, &QAbstractItemModel::rowsInserted, this, &LogFilterModel::_on_inserted);
    connect(m_source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &LogFilterModel::_on_about_to_be_removed);
    // The reset spans two signals: it opens before the log swaps its lines, and the ids are
    // rebuilt once the new lines are in place.
    connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this,
            &LogFilterModel::beginResetModel);
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
        _rebuild();
        endResetModel();
    });
    connect(m_source, &QAbstractItemModel::dataChanged, this, &LogFilterModel::_on_data_changed);
    _rebuild();
}

void LogFilterModel::set_search(const LogSearch& search) {
    beginResetModel();
    m_search = search;
    _rebuild();
    endResetModel();
}

void LogFilterModel::_rebuild() {
    const std::vector<qint64> ids = m_source->matching_ids(m_search, 0, m_source->rowCount() - 1);
    m_ids.assign(ids.begin(), ids.end());
}

// Only the new lines are tested; they come as one run at the bottom or the
// top, and go in as one run.
void LogFilterModel::_on_inserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid())
        return;
    const std::vector<qint64> ids = m_source->matching_ids(m_search, first, last);
    if (ids.empty())
        return;
    // The place of the first id serves for the whole run. With {3, 9} held and 10 and 12 matching,
    // they go in as rows 2 to 3; lines put in at the log's top have lower ids than those held and
    // land at row 0.
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), ids.front());
    const int row = static_cast<int>(at - m_ids.begin());
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(ids.size()) - 1);
    m_ids.insert(m_ids.begin() + row, ids.begin(), ids.end());
    endInsertRows();
}

// While the log still holds the lines, so that this model's rows are
// whole up to its own removal.
void LogFilterModel::_on_about_to_be_removed(const QModelIndex& parent, int first, int last) {
    if (parent.isValid())
        return;
    // With ids 0 to 4 going and {2, 4, 7} held, rows 0 to 1 are removed and 7 stays.
    const auto from = std::lower_bound(m_ids.begin(), m_ids.end(), m_source->id_at(first));
    const auto to = std::upper_bound(from, m_ids.end(), m_source->id_at(last));
    if (from == to)
        return;
    const int row = static_cast<int>(from - m_ids.begin());
    beginRemoveRows(QModelIndex(), row, row + static_cast<int>(to - from) - 1);
    m_ids.erase(from, to);
    endRemoveRows();
}

void LogFilterModel::_on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                      const QList<int>& roles) {
    if (!top_left.isValid() || !bottom_right.isValid())
        return;
    // The two end lines need not match the search themselves: the bounds narrow to the held ids
    // between them.
    const auto from = std::lower_bound(m_ids.begin(), m_ids.end(), m_source->id_at(top_left.row()));
    const auto to = std::upper_bound(from, m_ids.end(), m_source->id_at(bottom_right.row()));
    if (from == to)
        return;
    const int row = static_cast<int>(from - m_ids.begin());
    emit dataChanged(index(row), index(row + static_cast<int>(to - from) - 1), roles);
}

int LogFilterModel::source_row(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= m_ids.size())
        return -1;
    return m_source->row_of(m_ids[static_cast<size_t>(row)]);
}

int LogFilterModel::row_for_source(int source_row) const {
    if (source_row < 0 || source_row >= m_source->rowCount())
        return -1;
    const qint64 id = m_source->id_at(source_row);
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    // lower_bound stops at the next higher id when this one is left out, hence the comparison.
    return at != m_ids.end() && *at == id ? static_cast<int>(at - m_ids.begin()) : -1;
}

int LogFilterModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

QVariant LogFilterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() != 0)
        return {};
    const int row = source_row(index.row());
    return row < 0 ? QVariant() : m_source->data(m_source->index(row), role);
}
