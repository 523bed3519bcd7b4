/*
 * Keeps a bounded list of watch events in the order of history_newer_first and serves it to a view
 * as a table. set_events replaces the rows in one reset; add merges a batch into them by binary
 * search, which works only because the rows are kept sorted. Rows that come in pass through
 * _remember and rows dropped later through _forget, so the set of ids and the unseen count stay
 * right without a scan. Changes to the rows and both tallies are finished before the closing model
 * signal goes out, so a listener may read the counts from its slot.
 */
#include "ui/events/events_model.h"

#include "core/history/history_query.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <iterator>

namespace {

// The overview's colour for what is in trouble: a problem reads the same
// wherever it is shown.
const QColor WARNING(QStringLiteral("#e67e22"));

// The panel measures the time column from a sample text of this shape; a longer format needs a
// longer sample there.
const QString TIME_FORMAT = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// The mark before an unseen event's time; a seen one gets an empty mark of
// the same size, so that the times stay in line. Drawn once, like the
// overview's marks: thousands of rows are painted on every scroll.
QIcon unseen_mark(bool unseen) {
    // The dot is 14 wide with 9 left free on each side, which centres it in the 32 pixels.
    const auto draw = [](bool filled) {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        if (filled) {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor c(QStringLiteral("#4fc3f7"));
            painter.setPen(Qt::NoPen);
            painter.setBrush(c);
            painter.drawEllipse(QRectF(9, 9, 14, 14));
        }
        return QIcon(pixmap);
    };
    // Made on the first call rather than at program start, because a QPixmap needs the application
    // object to exist.
    static const QIcon on = draw(true), off = draw(false);
    return unseen ? on : off;
}

// Only the weight is set, so Qt's item delegate still takes family and size from the view's own
// font.
QFont bold_font() {
    QFont font;
    font.setBold(true);
    return font;
}

bool about_tunnel(WatchKind kind) { return watch_kind_subject(kind) == WatchSubject::Tunnel; }

bool about_server(WatchKind kind) { return watch_kind_subject(kind) == WatchSubject::Server; }

// All of it: the peer's whole key, the container's name and id.
QString object_tool_tip(const WatchEvent& event) {
    if (about_server(event.kind))
        return QString();
    if (about_tunnel(event.kind))
        return event.object_name.isEmpty()
                   ? event.object_id
                   : event.object_id + QStringLiteral(" · ") + event.object_name;
    // Empty parts go before the join, so an event with a name but no id gives one line without a
    // trailing break.
    QStringList lines{event.object_name, event.object_id};
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

EventsModel::EventsModel(QObject* parent) : QAbstractTableModel(parent) {}

void EventsModel::set_max_rows(int rows) {
    // A bound of 0 or less becomes 1. Raising the bound brings no dropped rows back; that takes
    // another set_events.
    m_max_rows = std::max(1, rows);
    _drop_beyond_bound();
}

void EventsModel::set_events(const QList<WatchEvent>& events) {
    beginResetModel();
    m_rows.assign(events.begin(), events.end());
    // Stable, so events that compare equal keep the order they were given in.
    std::stable_sort(m_rows.begin(), m_rows.end(), history_newer_first);
    if (m_rows.size() > static_cast<size_t>(m_max_rows))
        m_rows.resize(static_cast<size_t>(m_max_rows));
    // The tallies are rebuilt after the cut, so they cover only the rows that stay.
    m_ids.clear();
    m_unseen = 0;
    for (const WatchEvent& event : m_rows)
        _remember(event);
    endResetModel();
}

void EventsModel::add(const QList<WatchEvent>& events) {
    std::vector<WatchEvent> batch;
    batch.reserve(static_cast<size_t>(events.size()));
    QSet<qint64> batch_ids;
    for (const WatchEvent& event : events) {
        // An id of 0 identifies nothing, so such events are never taken for duplicates: with 7 not
        // held yet, a batch of 7, 7, 0, 0 keeps 7, 0, 0.
        if (event.id != 0 && (m_ids.contains(event.id) || batch_ids.contains(event.id)))
            continue;
        if (event.id != 0)
            batch_ids.insert(event.id);
        batch.push_back(event);
    }
    if (batch.empty())
        return;
    std::stable_sort(batch.begin(), batch.end(), history_newer_first);

    // Where each goes among the rows as they are now. The batch is in
    // order, so the places never go back, and an event lands at its place
    // plus the batch's events before it: once that is past the bound, it and
    // the rest of the batch would be dropped at once, and are never shown.
    std::vector<size_t> places;
    places.reserve(batch.size());
    auto from = m_rows.cbegin();
    for (size_t i = 0; i < batch.size(); ++i) {
        // The search resumes at the last place found. An event that ties with a row already held
        // lands above it.
        from = std::partition_point(from, m_rows.cend(), [&](const WatchEvent& row) {
            return history_newer_first(row, batch[i]);
        });
        const auto place = static_cast<size_t>(from - m_rows.cbegin());
        // With a bound of 5 and two events at place 4, the first passes (4 + 0) and the second
        // stops the loop (4 + 1).
        if (place + i >= static_cast<size_t>(m_max_rows))
            break;
        places.push_back(place);
    }

    // The places count rows before any insertion, so each run is shifted by what went in earlier.
    // Places 0, 0, 2 give one insertion at rows 0 to 1 and another at row 4 (2 + 2).
    size_t inserted = 0;
    for (size_t first = 0; first < places.size();) {
        size_t end = first + 1;
        while (end < places.size() && places[end] == places[first])
            ++end;
        const size_t at = places[first] + inserted;
        const size_t count = end - first;
        // Has to come before the vector changes; the last row is inclusive, hence the - 1.
        beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at + count - 1));
        const auto where = m_rows.begin() + static_cast<std::ptrdiff_t>(at);
        m_rows.insert(where,
                      std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(first)),
                      std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(end)));
        // Read from m_rows, because the batch's own elements have been moved from by now.
        for (size_t k = at; k < at + count; ++k)
            _remember(m_rows[k]);
        endInsertRows();
        inserted += count;
        first = end;
    }
    // The model may exceed its bound during the insertions; the surplus leaves in a single removal
    // at the end.
    _drop_beyond_bound();
}

void EventsModel::mark_seen(const QList<qint64>& ids) {
    QSet<qint64> wanted(ids.begin(), ids.end());
    // Events without an id all share 0, so leaving it in would mark every one of them.
    wanted.remove(0);
    if (wanted.isEmpty())
        return;
    _mark_seen_where([&](const WatchEvent& event) { return wanted.contains(event.id); });
}

void EventsModel::mark_all_seen(const std::optional<QString>& server) {
    _mark_seen_where([&](const WatchEvent& event) { return !server || event.server == *server; });
}

// One change for the view from the first row marked to the last.
template <class Pred>
void EventsModel::_mark_seen_where(Pred pred) {
    if (m_unseen == 0)
        return;
    int first = -1, last = -1;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        WatchEvent& event = m_rows[row];
        if (event.seen || !pred(event))
            continue;
        event.seen = true;
        --m_unseen;
        if (first < 0)
            first = static_cast<int>(row);
        last = static_cast<int>(row);
    }
    // Rows in between are reported too, changed or not: marking rows 2 and 9 sends 2 to 9 once.
    // All columns are named because the bold font applies to each cell.
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1));
}

void EventsModel::_drop_beyond_bound() {
    const auto bound = static_cast<size_t>(m_max_rows);
    if (m_rows.size() <= bound)
        return;
    // With a bound of 5 and 8 rows, rows 5 to 7 go. They are the oldest, as the order is newest
    // first.
    beginRemoveRows(QModelIndex(), m_max_rows, static_cast<int>(m_rows.size()) - 1);
    for (size_t row = bound; row < m_rows.size(); ++row)
        _forget(m_rows[row]);
    m_rows.resize(bound);
    endRemoveRows();
}

void EventsModel::_remember(const WatchEvent& event) {
    if (event.id != 0)
        m_ids.insert(event.id);
    if (!event.seen)
        ++m_unseen;
}

// The exact reverse of _remember. It must run once for each dropped row and while the row still
// exists, or m_unseen drifts.
void EventsModel::_forget(const WatchEvent& event) {
    if (event.id != 0)
        m_ids.remove(event.id);
    if (!event.seen)
        --m_unseen;
}

// The pointer leads into m_rows and is good only until the rows next change; copy the event to
// keep it longer.
const WatchEvent* EventsModel::event_at(int row) const {
    return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? &m_rows[static_cast<size_t>(row)]
                                                                : nullptr;
}

// A valid parent means a cell, and cells in a table have no children.
int EventsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int EventsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant EventsModel::data(const QModelIndex& index, int role) const {
    const WatchEvent* event = index.isValid() ? event_at(index.row()) : nullptr;
    if (!event)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return _display(*event, column);
    case Qt::ToolTipRole: return _tool_tip(*event, column);
    case Qt::DecorationRole: return column == TIME ? unseen_mark(!event->seen) : QVariant();
    case Qt::FontRole: {
        static const QFont bold = bold_font();
        return event->seen ? QVariant() : QVariant(bold);
    }
    case Qt::ForegroundRole: return watch_kind_is_problem(event->kind) ? WARNING : QVariant();
    case PROBLEM_ROLE: return watch_kind_is_problem(event->kind);
    case UNSEEN_ROLE: return !event->seen;
    default: return {};
    }
}

QVariant EventsModel::_display(const WatchEvent& event, int column) const {
    switch (column) {
    case TIME: return event.server_time.toLocalTime().toString(TIME_FORMAT);
    case SERVER: return event.server;
    case KIND: return watch_kind_text(event.kind);
    case OBJECT: return watch_object_text(event);
    case DETAILS: return event.details;
    default: return {};
    }
}

QVariant EventsModel::_tool_tip(const WatchEvent& event, int column) const {
    switch (column) {
    // The gap counts in both directions, so a server clock running ahead shows the tip too. A gap
    // of 5 seconds gives none, 6 seconds gives one.
    case TIME: {
        // Learned of late: it happened while the connection was down, and
        // was told once it stood again.
        if (!event.received.isValid() ||
            std::abs(event.server_time.secsTo(event.received)) <= LATE_SECONDS)
            return {};
        return tr("Empfangen am %1").arg(event.received.toLocalTime().toString(TIME_FORMAT));
    }
    case OBJECT: {
        const QString all = object_tool_tip(event);
        // No tip when it would only repeat what the cell says.
        return all.isEmpty() || all == watch_object_text(event) ? QVariant() : QVariant(all);
    }
    case DETAILS: return event.details.isEmpty() ? QVariant() : QVariant(event.details);
    default: return {};
    }
}

QVariant EventsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TIME: return tr("Zeit");
    case SERVER: return tr("Server");
    case KIND: return tr("Ereignis");
    case OBJECT: return tr("Objekt");
    case DETAILS: return tr("Details");
    default: return {};
    }
}
