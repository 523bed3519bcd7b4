/*
 * Stores the traffic of WireGuard peers in two SQLite tables and answers sums over periods of
 * time. A write first upserts the peers, which yields their row ids, then adds the batch's buckets
 * under those ids. The questions go the other way: a scope is resolved to peer ids, and one
 * prepared statement is run again for each id. Failures come back through the HistorySqlError,
 * which the summing functions also read to tell an empty scope from a failed lookup, so it must be
 * empty when passed in. The tables from create_peer_traffic have to exist before anything else
 * here is called.
 */
#include "core/history/peer_traffic_rows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// SQLite's integers are signed; no counter comes near 2^63.
QVariant bytes_value(quint64 bytes) { return QVariant(static_cast<qint64>(bytes)); }
// A NULL reads as 0, and a negative number is raised to 0: cast directly, -1 would become 2^64 - 1
// and swamp every sum it enters.
quint64 bytes_of(const QVariant& value) {
    return static_cast<quint64>(std::max<qint64>(0, value.toLongLong()));
}

// Returns false in all cases, so that a bool function can report and leave in one statement.
bool failed(const QSqlQuery& query, HistorySqlError* error) {
    *error = history_sql_error(query.lastError());
    return false;
}

// The ids of the scope's peers with their keys; one peer, or every peer of
// the interface.
QList<std::pair<qint64, QString>> scope_peers(QSqlDatabase& db, const TrafficScope& scope,
                                              HistorySqlError* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // With a key the UNIQUE constraint allows one row at most, so only the query for a whole
    // interface needs an order.
    if (scope.public_key.isEmpty()) {
        query.prepare(QStringLiteral("SELECT id, public_key FROM peer_traffic_peers"
                                     " WHERE server = ? AND interface = ? ORDER BY id"));
    } else {
        query.prepare(QStringLiteral("SELECT id, public_key FROM peer_traffic_peers"
                                     " WHERE server = ? AND interface = ? AND public_key = ?"));
    }
    query.addBindValue(scope.server);
    query.addBindValue(scope.interface);
    if (!scope.public_key.isEmpty())
        query.addBindValue(scope.public_key);
    QList<std::pair<qint64, QString>> peers;
    // An empty list is also the answer for an unknown peer; only the error's text tells the two
    // apart.
    if (!query.exec()) {
        failed(query, error);
        return peers;
    }
    while (query.next())
        peers.append({query.value(0).toLongLong(), query.value(1).toString()});
    return peers;
}

// Whether the periods come one after the other, as most questions ask:
// then a row's period is found by moving on with the rows.
bool in_order(const QList<TrafficPeriod>& periods) {
    // Periods that touch still count as ordered, since the end is exclusive: [0, 300) and [300,
    // 600) pass, while [0, 600) and [300, 900) do not. Fewer than two periods are in order by
    // themselves.
    for (qsizetype i = 1; i < periods.size(); ++i) {
        if (periods[i].from < periods[i - 1].to)
            return false;
    }
    return true;
}

// Adds one peer's buckets of the query's archive within its periods to
// `sums` (one per period). A bucket counts for every period it starts in.
bool add_peer_sums(QSqlQuery& rows, qint64 peer, const TrafficQuery& query,
                   QList<TrafficAmount>* sums, HistorySqlError* error) {
    // Besides saving a query, this guards the calls of first() below, which need a period to be
    // there.
    if (query.periods.isEmpty())
        return true;
    // One query spans from the earliest start to the latest end, whatever order the periods have.
    // For [0, 300) and [900, 1200) it reads 0 to 1200, and the rows in the gap are sorted out in
    // the loop.
    qint64 from = query.periods.first().from;
    qint64 to = query.periods.first().to;
    for (const TrafficPeriod& period : query.periods) {
        from = std::min(from, period.from);
        to = std::max(to, period.to);
    }
    rows.bindValue(0, peer);
    // The enum's number is what the table stores, so renumbering TrafficResolution would make
    // existing rows answer for another archive.
    rows.bindValue(1, static_cast<int>(query.resolution));
    rows.bindValue(2, from);
    rows.bindValue(3, to);
    if (!rows.exec())
        return failed(rows, error);
    const bool ordered = in_order(query.periods);
    qsizetype period = 0;
    const auto add = [&](TrafficAmount& sum) {
        sum.rx += bytes_of(rows.value(1));
        sum.tx += bytes_of(rows.value(2));
        sum.flags |= rows.value(3).toInt();
        ++sum.buckets;
    };
    while (rows.next()) {
        const qint64 start = rows.value(0).toLongLong();
        // Overlapping or unsorted periods are each tested for each row: with "today" inside "this
        // month", a bucket of today is added to both.
        if (!ordered) {
            for (qsizetype i = 0; i < query.periods.size(); ++i) {
                if (query.periods[i].from <= start && start < query.periods[i].to)
                    add((*sums)[i]);
            }
            continue;
        }
        // The rows come by start: the period moves on with them.
        while (period < query.periods.size() && query.periods[period].to <= start)
            ++period;
        // This row starts at or after the end of the last period, and so do the ones behind it.
        if (period == query.periods.size())
            break;
        // False for a row in a gap between two periods; it is skipped, and the period stays for
        // the next row.
        if (start >= query.periods[period].from)
            add((*sums)[period]);
    }
    return true;
}

bool prepare_rows(QSqlQuery& rows, HistorySqlError* error) {
    rows.setForwardOnly(true);
    // The order by start is a condition of add_peer_sums, whose period index never goes back. The
    // placeholders are bound there by position: peer, resolution, from, to.
    if (!rows.prepare(QStringLiteral("SELECT start, rx, tx, flags FROM peer_traffic"
                                     " WHERE peer = ? AND resolution = ? AND start >= ?"
                                     " AND start < ? ORDER BY start")))
        return failed(rows, error);
    return true;
}

} // namespace

size_t qHash(const PeerKey& key, size_t seed) {
    // Covers the same three fields as PeerKey's equality, so equal keys land on equal hashes; a
    // field added to one belongs in the other.
    return qHashMulti(seed, key.server, key.interface, key.public_key);
}

qint64 traffic_kept_seconds(TrafficResolution resolution) {
    switch (resolution) {
    case TrafficResolution::FiveMinutes: return TRAFFIC_FIVE_MINUTES_KEPT_S;
    case TrafficResolution::Hour: return TRAFFIC_HOURS_KEPT_S;
    case TrafficResolution::Day: return TRAFFIC_DAYS_KEPT_S;
    }
    // Reached only by a number outside the enum; it gets the longest time, so that nothing is
    // dropped too early.
    return TRAFFIC_DAYS_KEPT_S;
}

bool create_peer_traffic(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    // The peers seen, each with the counters of its latest listing: the
    // next listing's traffic is told against them, across runs too. The
    // buckets are kept clustered by peer, archive and start, which is how
    // every question reads them.
    for (const char* statement : {"CREATE TABLE peer_traffic_peers ("
                                  " id INTEGER PRIMARY KEY,"
                                  " server TEXT NOT NULL,"
                                  " interface TEXT NOT NULL,"
                                  " public_key TEXT NOT NULL,"
                                  " rx INTEGER NOT NULL DEFAULT 0,"
                                  " tx INTEGER NOT NULL DEFAULT 0,"
                                  " at INTEGER NOT NULL DEFAULT 0,"
                                  " UNIQUE (server, interface, public_key))",
                                  "CREATE TABLE peer_traffic ("
                                  " peer INTEGER NOT NULL REFERENCES peer_traffic_peers(id),"
                                  " resolution INTEGER NOT NULL," // TrafficResolution
                                  " start INTEGER NOT NULL,"
                                  " rx INTEGER NOT NULL,"
                                  " tx INTEGER NOT NULL,"
                                  " flags INTEGER NOT NULL DEFAULT 0," // TrafficFlag bits
                                  " PRIMARY KEY (peer, resolution, start)) WITHOUT ROWID"}) {
        if (!query.exec(QString::fromLatin1(statement))) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

QHash<PeerKey, PeerCounters> select_peer_counters(QSqlDatabase& db, HistorySqlError* error) {
    QHash<PeerKey, PeerCounters> counters;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT server, interface, public_key, rx, tx, at FROM peer_traffic_peers"))) {
        // The return value is of no use here: the caller learns of the failure from the error,
        // next to an empty hash.
        failed(query, error);
        return counters;
    }
    while (query.next())
        counters.insert(PeerKey{query.value(0).toString(), query.value(1).toString(),
                                query.value(2).toString()},
                        PeerCounters{bytes_of(query.value(3)), bytes_of(query.value(4)),
                                     query.value(5).toLongLong()});
    return counters;
}

bool write_peer_traffic(QSqlDatabase& db, const QList<PeerTrafficUpdate>& updates,
                        HistorySqlError* error) {
    if (updates.isEmpty())
        return true;
    // The last counters of each peer in the batch, and the buckets summed by
    // peer, archive and start (in that order, the table's).
    QHash<PeerKey, qsizetype> last; // peer -> index of its latest update
    // A later insert replaces the earlier one, so the batch must be in order of arrival: with
    // updates 0 and 3 for one peer, the counters of 3 are stored. The buckets of both are still
    // added below.
    for (qsizetype i = 0; i < updates.size(); ++i)
        last.insert(updates[i].peer, i);

    // Counters and buckets stand or fall together. HistoryWorker keeps a failed batch and writes
    // it again whole, so buckets left behind by a failed attempt would be counted twice.
    if (!db.transaction()) {
        *error = history_sql_error(db.lastError());
        return false;
    }
    const auto fail = [&](const QSqlQuery& query) {
        // The error is taken before the rollback, which could otherwise replace it on the
        // connection.
        failed(query, error);
        db.rollback();
        return false;
    };

    QSqlQuery peer(db);
    // The counters are replaced, not added up. DO UPDATE also makes RETURNING yield the id of a
    // peer that was there already; DO NOTHING would yield no row for it.
    if (!peer.prepare(QStringLiteral(
            "INSERT INTO peer_traffic_peers (server, interface, public_key, rx, tx, at)"
            " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (server, interface, public_key)"
            " DO UPDATE SET rx = excluded.rx, tx = excluded.tx, at = excluded.at RETURNING id")))
        return fail(peer);
    QHash<PeerKey, qint64> ids;
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        const PeerTrafficUpdate& update = updates[it.value()];
        peer.bindValue(0, update.peer.server);
        peer.bindValue(1, update.peer.interface);
        peer.bindValue(2, update.peer.public_key);
        peer.bindValue(3, bytes_value(update.counters.rx));
        peer.bindValue(4, bytes_value(update.counters.tx));
        peer.bindValue(5, update.counters.at);
        if (!peer.exec() || !peer.next())
            return fail(peer);
        ids.insert(update.peer, peer.value(0).toLongLong());
        // Ends the statement, whose result is still open after next(), before it is bound again or
        // the transaction commits.
        peer.finish();
    }

    // Two listings that add 100 and 50 bytes to the same hour of a peer become one entry of 150.
    // The map's order is that of the primary key, so the rows are written along the table.
    std::map<std::tuple<qint64, int, qint64>, TrafficBucket> summed;
    for (const PeerTrafficUpdate& update : updates) {
        const qint64 id = ids.value(update.peer);
        for (const TrafficBucket& bucket : update.buckets) {
            // A new entry starts at zero. Only its bytes and flags are filled; the resolution and
            // start in the sum keep their defaults, and the real ones are read from the key.
            TrafficBucket& sum = summed[{id, static_cast<int>(bucket.resolution), bucket.start}];
            sum.rx += bucket.rx;
            sum.tx += bucket.tx;
            sum.flags |= bucket.flags;
        }
    }
    QSqlQuery add(db);
    // A bare column is the stored value and excluded the new one: 1000 stored and 150 new give
    // 1150, and flags 1 and 2 give 3, so a flag once set stays.
    if (!add.prepare(
            QStringLiteral("INSERT INTO peer_traffic (peer, resolution, start, rx, tx, flags)"
                           " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (peer, resolution, start)"
                           " DO UPDATE SET rx = rx + excluded.rx, tx = tx + excluded.tx,"
                           " flags = flags | excluded.flags")))
        return fail(add);
    for (const auto& [key, bucket] : summed) {
        add.bindValue(0, std::get<0>(key));
        add.bindValue(1, std::get<1>(key));
        add.bindValue(2, std::get<2>(key));
        add.bindValue(3, bytes_value(bucket.rx));
        add.bindValue(4, bytes_value(bucket.tx));
        add.bindValue(5, bucket.flags);
        if (!add.exec())
            return fail(add);
    }
    if (!db.commit()) {
        *error = history_sql_error(db.lastError());
        // A failed commit can leave the transaction open, and the next attempt could not begin
        // one.
        db.rollback();
        return false;
    }
    return true;
}

bool consolidate_peer_traffic(QSqlDatabase& db, qint64 now, int* deleted, HistorySqlError* error) {
    *deleted = 0;
    // Peer by peer, so that each delete is a range of the table's order
    // rather than a walk through all of it.
    QSqlQuery ids(db);
    ids.setForwardOnly(true);
    if (!ids.exec(QStringLiteral("SELECT id FROM peer_traffic_peers")))
        return failed(ids, error);
    // The ids are read out completely first, so that no read is open while the deletes run. Peer
    // rows themselves are kept, as they hold the counters the next listing needs.
    QList<qint64> peers;
    while (ids.next())
        peers.append(ids.value(0).toLongLong());
    ids.finish();
    if (peers.isEmpty())
        return true;
    if (!db.transaction()) {
        *error = history_sql_error(db.lastError());
        return false;
    }
    QSqlQuery drop(db);
    if (!drop.prepare(QStringLiteral(
            "DELETE FROM peer_traffic WHERE peer = ? AND resolution = ? AND start < ?"))) {
        failed(drop, error);
        db.rollback();
        return false;
    }
    for (const qint64 peer : peers) {
        for (const TrafficResolution resolution :
             {TrafficResolution::FiveMinutes, TrafficResolution::Hour, TrafficResolution::Day}) {
            drop.bindValue(0, peer);
            drop.bindValue(1, static_cast<int>(resolution));
            // For the 5-minute archive the limit is 2,592,000 s before now. The comparison is
            // strict: a bucket that starts exactly at the limit stays.
            drop.bindValue(2, now - traffic_kept_seconds(resolution));
            if (!drop.exec()) {
                failed(drop, error);
                db.rollback();
                return false;
            }
            *deleted += drop.numRowsAffected();
        }
    }
    if (!db.commit()) {
        *error = history_sql_error(db.lastError());
        db.rollback();
        *deleted = 0;
        return false;
    }
    return true;
}

QList<TrafficAmount> sum_peer_traffic(QSqlDatabase& db, const TrafficQuery& query,
                                      HistorySqlError* error) {
    // One zeroed amount per period, so the result has the length of the query's periods even when
    // there are no peers or a read fails.
    QList<TrafficAmount> sums(query.periods.size());
    const auto peers = scope_peers(db, query.scope, error);
    QSqlQuery rows(db);
    if (!error->text.isEmpty() || !prepare_rows(rows, error))
        return sums;
    // All peers add to the same sums. If one fails, the caller gets zeroed amounts rather than a
    // total that lacks some peers.
    for (const auto& [id, key] : peers) {
        if (!add_peer_sums(rows, id, query, &sums, error))
            return QList<TrafficAmount>(query.periods.size());
    }
    return sums;
}

QHash<QString, QList<TrafficAmount>>
sum_peer_traffic_by_peer(QSqlDatabase& db, const TrafficQuery& query, HistorySqlError* error) {
    QHash<QString, QList<TrafficAmount>> by_peer;
    const auto peers = scope_peers(db, query.scope, error);
    QSqlQuery rows(db);
    if (!error->text.isEmpty() || !prepare_rows(rows, error))
        return by_peer;
    for (const auto& [id, key] : peers) {
        QList<TrafficAmount> sums(query.periods.size());
        if (!add_peer_sums(rows, id, query, &sums, error))
            return {};
        // Asks for buckets, not bytes: a peer with recorded buckets of 0 bytes is listed, one with
        // nothing recorded is not.
        if (std::any_of(sums.cbegin(), sums.cend(),
                        [](const TrafficAmount& a) { return a.buckets > 0; }))
            by_peer.insert(key, sums);
    }
    return by_peer;
}

qint64 count_traffic_rows(QSqlDatabase& db) {
    QSqlQuery query(db);
    // A failure gives -1, as 0 is the count of an empty table.
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM peer_traffic")) && query.next()
               ? query.value(0).toLongLong()
               : -1;
}
