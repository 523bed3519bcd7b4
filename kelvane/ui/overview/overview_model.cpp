/*
 * Holds the overview's rows and answers the view's questions about them by role and column. The
 * server list, connection changes and batches of summaries each alter a row's server or result;
 * `_update_problems` then derives its problems again, and after that `dataChanged` or a reset
 * tells the view. Text, tool tips, colours and sort keys are worked out from the stored rows when
 * `data` is called, so nothing is cached that could go stale but `problems`. `m_rows_by_name`
 * holds positions in `m_rows`, so the two must be rebuilt together. Unseen event counts live
 * beside the rows, keyed by server name.
 */
#include "ui/overview/overview_model.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

const QColor WARNING(QStringLiteral("#e67e22"));
const QColor GREYED(QStringLiteral("#7f7f7f"));

// The mark before a server's name: a green dot when it is connected, a red
// one when it failed to connect or lost its link, a hollow one else. Drawn
// once: a colour emoji in every row would be read from its font's bitmaps
// again on each paint, which hundreds of rows feel.
QIcon status_mark(const OverviewServer& server) {
    const auto draw = [](const char* colour, bool filled) {
        QPixmap pixmap(32, 32);
        // A new pixmap's pixels are undefined; without this, leftovers could show around the dot.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor c{QLatin1String(colour)};
        // The pen straddles the outline: at width 3 it reaches 1.5 beyond the 5 to 27 box, still
        // inside the 32 pixels.
        painter.setPen(QPen(c, filled ? 2 : 3));
        painter.setBrush(filled ? c : QColor(Qt::transparent));
        painter.drawEllipse(QRectF(5, 5, 22, 22));
        return QIcon(pixmap);
    };
    // Static locals rather than globals: a QPixmap needs the application object, which does not
    // exist yet while globals are initialised. The first call draws all three marks.
    static const QIcon on = draw("#2ecc71", true), failed = draw("#e74c3c", true),
                       off = draw("#d0d0d0", false);
    // Tested before the failure, so a failure text left on a connected server does not turn its
    // mark red.
    if (server.connected)
        return on;
    return server.failure.isEmpty() ? off : failed;
}

// The overview column of a problem.
int column_of(FleetColumn column) {
    // No `default`, so that a compiler's switch warning can point out a FleetColumn added later.
    // Until it has a case here, its problems land on REACHABLE through the return below.
    switch (column) {
    case FleetColumn::REACHABILITY: return OverviewModel::REACHABLE;
    case FleetColumn::LOAD: return OverviewModel::LOAD;
    case FleetColumn::MEMORY: return OverviewModel::MEMORY;
    case FleetColumn::DISK: return OverviewModel::DISK;
    case FleetColumn::CONTAINERS: return OverviewModel::CONTAINERS;
    case FleetColumn::TUNNELS: return OverviewModel::TUNNELS;
    }
    return OverviewModel::REACHABLE;
}

// Bytes in units of 2^30 with one decimal: 1610612736 gives "1.5". The cast comes before the
// division, which would otherwise drop the fraction.
QString gib(qint64 bytes) {
    return QString::number(static_cast<double>(bytes) / (1 << 30), 'f', 1);
}

// The two largest units, rounded down: 93784 s is 1 day and 7384 s, so "1 T 2 h"; 3725 s gives "1
// h 2 min"; less than a minute gives "0 min".
QString uptime_text(qint64 seconds) {
    const qint64 days = seconds / 86400, hours = seconds % 86400 / 3600,
                 minutes = seconds % 3600 / 60;
    if (days > 0)
        return OverviewModel::tr("%1 T %2 h").arg(days).arg(hours);
    if (hours > 0)
        return OverviewModel::tr("%1 h %2 min").arg(hours).arg(minutes);
    return OverviewModel::tr("%1 min").arg(minutes);
}

QString trouble_names(const FleetContainers& containers) {
    QStringList lines;
    for (const ContainerTrouble& t : containers.trouble) {
        switch (t.kind) {
        case ContainerTrouble::Kind::UNHEALTHY:
            lines << OverviewModel::tr("%1: unhealthy").arg(t.name);
            break;
        case ContainerTrouble::Kind::RESTARTING:
            lines << OverviewModel::tr("%1: startet neu").arg(t.name);
            break;
        case ContainerTrouble::Kind::EXITED:
            // Name and code go into one `arg` call: chained calls would fill a "%2" that the name
            // itself holds.
            lines << OverviewModel::tr("%1: beendet mit Code %2")
                         .arg(t.name, QString::number(t.exit_code));
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// One line per peer in trouble, for the tool tip. A peer without a handshake age reads "nie"; one
// with an age of 300 reads "letzter Handshake vor 300 s" after its interface and the start of its
// key.
QString stale_peers(const FleetTunnels& tunnels) {
    QStringList lines;
    for (const PeerTrouble& p : tunnels.trouble) {
        lines << (p.handshake_age
                      ? OverviewModel::tr("%1 %2…: letzter Handshake vor %3 s")
                            .arg(p.interface, p.key_start, QString::number(*p.handshake_age))
                      : OverviewModel::tr("%1 %2…: nie").arg(p.interface, p.key_start));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

OverviewModel::OverviewModel(QObject* parent) : QAbstractTableModel(parent) {}

// Names identify servers and are taken to be unique: of two alike, `m_rows_by_name` keeps the
// later row, and `set_state` and `apply` reach just that one. A server added, removed, renamed or
// moved leads to the full reset below.
void OverviewModel::set_servers(const QList<OverviewServer>& servers) {
    // The same servers in the same order (the list is synced on every change
    // of the pane): the rows that differ change in place, and the view keeps
    // its selection, its scroll position and its column widths.
    const bool same_rows =
        servers.size() == m_rows.size() &&
        std::equal(servers.begin(), servers.end(), m_rows.begin(),
                   [](const OverviewServer& s, const Row& r) { return s.name == r.server.name; });
    // Positions stay as they are, so `m_rows_by_name` needs no update here. Two empty lists count
    // as the same as well, and then nothing is emitted.
    if (same_rows) {
        for (int row = 0; row < m_rows.size(); ++row) {
            OverviewServer& now = m_rows[row].server;
            const OverviewServer& next = servers[row];
            if (now.host == next.host && now.group == next.group &&
                now.connected == next.connected && now.failure == next.failure)
                continue;
            // Another host, or connected anew: the old figures are not its.
            if (now.host != next.host || (next.connected && !now.connected))
                m_rows[row].result.reset();
            // After the test above, which needs the old host and the old connected flag, and
            // before the problems, which are derived from the new ones.
            now = next;
            _update_problems(m_rows[row]);
            emit dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1));
        }
        return;
    }
    beginResetModel();
    // The old rows by name, copied before `m_rows` is cleared, so that a server that stays finds
    // its result again wherever it now stands.
    QHash<QString, Row> old;
    for (const Row& row : std::as_const(m_rows))
        old.insert(row.server.name, row);
    m_rows.clear();
    m_rows_by_name.clear();
    for (const OverviewServer& server : servers) {
        // A name not seen before yields an empty Row: no host, not connected, no result. The reset
        // below then has nothing to lose.
        Row row = old.value(server.name);
        // `row.server` is still the old entry here. A server that merely dropped keeps its result,
        // though its cells stop showing it; the result goes once the server connects again.
        if (row.server.host != server.host || (server.connected && !row.server.connected))
            row.result.reset();
        row.server = server;
        _update_problems(row);
        // The size before the append is the position the row is about to take: 0 for the first.
        m_rows_by_name.insert(server.name, static_cast<int>(m_rows.size()));
        m_rows.append(row);
    }
    endResetModel();
}

// An unknown name or an unchanged state returns early, so repeated reports cost the view no
// repaint.
void OverviewModel::set_state(const QString& name, bool connected, const QString& failure) {
    const int row = row_of(name);
    if (row < 0 ||
        (m_rows[row].server.connected == connected && m_rows[row].server.failure == failure))
        return;
    // Must come before the flag is overwritten, or the change from unconnected to connected could
    // not be seen.
    if (connected && !m_rows[row].server.connected)
        m_rows[row].result.reset(); // connected anew: its figures are still to come
    m_rows[row].server.connected = connected;
    m_rows[row].server.failure = failure;
    _update_problems(m_rows[row]);
    emit dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1));
}

// Stores the whole batch, then sends one signal spanning the lowest to the highest row touched:
// results for rows 5, 2 and 7 announce 2 to 7, including rows between that did not change.
void OverviewModel::apply(const QList<FleetResult>& results) {
    int first = -1, last = -1;
    for (const FleetResult& result : results) {
        const int row = row_of(result.name);
        if (row < 0)
            continue; // removed meanwhile
        m_rows[row].result = result;
        _update_problems(m_rows[row]);
        // -1 means no row yet and would win every `min`, so the first hit is taken as it is. `max`
        // needs no such care.
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1));
}

// A connected server's problems are what its last summary says; one that is
// not connected has none, unless it failed to connect or lost its link.
void OverviewModel::_update_problems(Row& row) {
    // Call this after each change to a row's server or result, since the colours, the filter and
    // the problem count read `problems`. A connected server still waiting for its first summary
    // has none, and a failure counts as exactly one.
    if (row.server.connected)
        row.problems = row.result ? fleet_problems(row.result->summary) : QList<FleetProblem>();
    else if (!row.server.failure.isEmpty())
        row.problems = {{FleetColumn::REACHABILITY, row.server.failure}};
    else
        row.problems.clear();
}

QString OverviewModel::server_at(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].server.name : QString();
}

// Any row number may be passed, -1 too: the panel's context menu looks its server up by name when
// the action is triggered, and by then the server may be gone.
std::optional<FleetColumn> OverviewModel::first_problem(int row) const {
    if (row < 0 || row >= m_rows.size() || m_rows[row].problems.isEmpty())
        return std::nullopt;
    return m_rows[row].problems.first().column;
}

// A table's cells have no children, so a valid parent has no rows; `columnCount` follows the same
// rule.
int OverviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int OverviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

// The first match wins, so the order of `problems` decides which text a cell's tool tip gets. The
// pointer leads into the row's own list and must not be kept past a change to it.
const FleetProblem* OverviewModel::_problem_in(const Row& row, int column) const {
    for (const FleetProblem& p : row.problems)
        if (column_of(p.column) == column)
            return &p;
    return nullptr;
}

// Replaces all counts at once; a server missing from the hash counts as 0. Counts for names
// without a row are kept and show once `set_servers` adds that server.
void OverviewModel::set_unseen(const QHash<QString, int>& unseen) {
    if (unseen == m_unseen)
        return;
    m_unseen = unseen;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, EVENTS), index(static_cast<int>(m_rows.size()) - 1, EVENTS));
}

QVariant OverviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return _display(row, column);
    case Qt::DecorationRole: return column == NAME ? status_mark(row.server) : QVariant();
    case Qt::ToolTipRole: return _tool_tip(row, column);
    case SORT_ROLE: return _sort_key(row, column);
    case PROBLEM_ROLE: return !row.problems.isEmpty();
    case CONNECTED_ROLE: return row.server.connected;
    // The line breaks keep a match within one field: with name "ab" and host "cd", the filter text
    // "bc" finds nothing.
    case SEARCH_ROLE:
        return row.server.name + QLatin1Char('\n') + row.server.host + QLatin1Char('\n') +
               row.server.group;
    // Warning goes before grey: a server that failed to connect has its cause and its problem
    // count in the warning colour, and the rest of its row greyed unless it has unseen events.
    case Qt::ForegroundRole:
        if (_problem_in(row, column) || (column == PROBLEMS && !row.problems.isEmpty()) ||
            (column == EVENTS && m_unseen.value(row.server.name) > 0))
            return WARNING;
        if (!row.server.connected)
            return GREYED;
        return {};
    case Qt::TextAlignmentRole:
        return column == NAME || column == GROUP || column == REACHABLE
                   ? QVariant()
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant OverviewModel::_display(const Row& row, int column) const {
    // A dash means a summary came but lacks this part; an empty cell means there is no summary to
    // show. The tests below run in that order: what needs no connection, then no connection, then
    // no result, then the figures.
    const QString none = QStringLiteral("–");
    if (column == NAME)
        return row.server.name;
    if (column == EVENTS) {
        // Kept from before a drop as well: what happened then is news too.
        const int unseen = m_unseen.value(row.server.name);
        return unseen > 0 ? tr("%n neu", nullptr, unseen) : QString();
    }
    if (column == GROUP)
        return row.server.group;
    if (!row.server.connected) {
        if (column == PROBLEMS && !row.problems.isEmpty())
            return QString::number(row.problems.size());
        if (column != REACHABLE)
            return QString();
        // The cause's first line; the tool tip holds all of it.
        return row.server.failure.isEmpty() ? tr("nicht verbunden")
                                            : row.server.failure.section(QLatin1Char('\n'), 0, 0);
    }
    if (!row.result)
        return column == REACHABLE ? tr("wird abgefragt…") : QString();
    const FleetSummary& s = row.result->summary;
    switch (column) {
    case REACHABLE: return s.reachable ? tr("erreichbar") : tr("nicht erreichbar");
    case LOAD:
        return s.system.value ? QStringLiteral("%1 / %2")
                                    .arg(s.system.value->load1, 0, 'f', 2)
                                    .arg(s.system.value->cpus)
                              : none;
    case MEMORY:
        return s.system.value
                   ? tr("%1 / %2 GiB")
                         .arg(gib(s.system.value->memory_used), gib(s.system.value->memory_total))
                   : none;
    case DISK:
        // One pass: a mount point may hold "%1" itself.
        return s.disk.value
                   ? QStringLiteral("%1 % %2").arg(QString::number(s.disk.value->use_percent),
                                                   s.disk.value->mount_point)
                   : none;
    case UPTIME: return s.system.value ? uptime_text(s.system.value->uptime_seconds) : none;
    // Running of total, then the warnings if there are some: 7 of 9 with 2 warnings reads "7 / 9
    // ⚠ 2".
    case CONTAINERS: {
        if (!s.containers.value)
            return none;
        const FleetContainers& c = *s.containers.value;
        const QString counts = QStringLiteral("%1 / %2").arg(c.running).arg(c.total);
        return c.warnings > 0 ? counts + QStringLiteral("  ⚠ %1").arg(c.warnings) : counts;
    }
    // The number of configured interfaces may be unknown and then shows as "?": one interface up
    // and 3 of 5 peers recent reads "1 / ? · Peers 3 / 5".
    case TUNNELS: {
        if (!s.tunnels.value)
            return none;
        const FleetTunnels& t = *s.tunnels.value;
        const QString counts =
            tr("%1 / %2 · Peers %3 / %4")
                .arg(t.interfaces_up)
                .arg(t.configured ? QString::number(*t.configured) : QStringLiteral("?"))
                .arg(t.peers_recent)
                .arg(t.peers);
        return t.peers_expired > 0 ? counts + tr("  ⏰ %1 abgelaufen").arg(t.peers_expired) : counts;
    }
    case PROBLEMS: return row.problems.isEmpty() ? QString() : QString::number(row.problems.size());
    // The panel's `_fit_columns` takes text in this cell as the sign that figures have come, so it
    // must stay empty until there is a result.
    case UPDATED:
        return QDateTime::fromMSecsSinceEpoch(row.result->finished_at)
            .toString(QStringLiteral("HH:mm:ss"));
    default: return {};
    }
}

QVariant OverviewModel::_tool_tip(const Row& row, int column) const {
    if (column == EVENTS) {
        const int unseen = m_unseen.value(row.server.name);
        return unseen > 0 ? QVariant(tr("%n ungelesene Ereignisse", nullptr, unseen)) : QVariant();
    }
    if (!row.server.connected && column == REACHABLE && !row.server.failure.isEmpty())
        return row.server.failure;
    if (!row.server.connected || !row.result)
        return {};
    const FleetSummary& s = row.result->summary;
    QStringList lines;
    // The problem's text leads, and the cause or the details of the cell's part follow.
    if (const FleetProblem* p = _problem_in(row, column))
        lines << p->text;
    switch (column) {
    case REACHABLE:
        if (!s.reachable && lines.isEmpty())
            lines << s.unreachable;
        break;
    // Load, memory and uptime come from the same part of the summary, so they share its cause when
    // it is missing.
    case LOAD:
    case MEMORY:
    case UPTIME:
        if (!s.system.value)
            lines << s.system.cause;
        break;
    case DISK:
        if (!s.disk.value)
            lines << s.disk.cause;
        break;
    case CONTAINERS:
        if (!s.containers.value)
            lines << s.containers.cause;
        else if (!s.containers.value->trouble.isEmpty())
            lines << trouble_names(*s.containers.value);
        break;
    case TUNNELS:
        if (!s.tunnels.value)
            lines << s.tunnels.cause;
        else if (!s.tunnels.value->trouble.isEmpty())
            lines << stale_peers(*s.tunnels.value);
        break;
    // `column_of` never yields PROBLEMS, so `lines` is still empty here and no text appears twice.
    case PROBLEMS:
        for (const FleetProblem& p : row.problems)
            lines << p.text;
        break;
    default: break;
    }
    // Empty causes would leave blank lines. If nothing else remains, the invalid QVariant means no
    // tool tip at all.
    lines.removeAll(QString());
    return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
}

// The values `OverviewFilter::lessThan` compares; the NAME key also breaks its ties, in lower case
// so that capitals do not sort first. The first four columns have a key without a connection or a
// result.
QVariant OverviewModel::_sort_key(const Row& row, int column) const {
    if (column == NAME)
        return row.server.name.toLower();
    if (column == GROUP)
        return row.server.group.toLower();
    if (column == PROBLEMS)
        return static_cast<int>(row.problems.size());
    if (column == EVENTS)
        return m_unseen.value(row.server.name);
    // Below every real figure, so rows without data come last when a column sorts descending.
    if (!row.server.connected || !row.result)
        return -1;
    const FleetSummary& s = row.result->summary;
    switch (column) {
    case REACHABLE: return s.reachable ? 1 : 0;
    // Load per CPU, not the load shown: 2.0 on 8 CPUs (0.25) ranks below 1.0 on 2 (0.5). The check
    // on `cpus` prevents a division by zero.
    case LOAD:
        return s.system.value && s.system.value->cpus > 0
                   ? s.system.value->load1 / s.system.value->cpus
                   : -1.0;
    // The share in use, so 6 of 8 GiB (0.75) ranks above 16 of 64 (0.25). Without the casts the
    // integer division would give 0 for nearly every server.
    case MEMORY:
        return s.system.value && s.system.value->memory_total > 0
                   ? static_cast<double>(s.system.value->memory_used) /
                         static_cast<double>(s.system.value->memory_total)
                   : -1.0;
    case DISK: return s.disk.value ? s.disk.value->use_percent : -1;
    case UPTIME: return s.system.value ? s.system.value->uptime_seconds : -1;
    case CONTAINERS: return s.containers.value ? s.containers.value->warnings : -1;
    // Peers without a recent handshake: 5 peers with 3 recent sort as 2, so a descending sort
    // brings the most silent ones up.
    case TUNNELS:
        return s.tunnels.value ? s.tunnels.value->peers - s.tunnels.value->peers_recent : -1;
    case UPDATED: return row.result->finished_at;
    default: return {};
    }
}

QVariant OverviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NAME: return tr("Server");
    case GROUP: return tr("Gruppe");
    case REACHABLE: return tr("Erreichbar");
    case LOAD: return tr("Last / CPUs");
    case MEMORY: return tr("Speicher");
    case DISK: return tr("Dateisystem");
    case UPTIME: return tr("Laufzeit");
    case CONTAINERS: return tr("Container");
    case TUNNELS: return tr("WireGuard");
    case EVENTS: return tr("Ereignisse");
    case PROBLEMS: return tr("Probleme");
    case UPDATED: return tr("Aktualisiert");
    default: return {};
    }
}
