/*
 * Turns WatchEvents into rows of the events table and back, with values bound to prepared
 * statements. Writes of several statements go through in_transaction, so that they take effect
 * together or not at all; those of a single statement rely on SQLite running it as a transaction
 * of its own. A failing statement reports through failed(), which fills the caller's error.
 * Reading is split in two: SQL picks kinds, server and order, and history_query_matches then
 * compares the text of each row.
 */
#include "core/history/history_events.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// event_of reads these by position, 0 for id up to 9 for seen, so a change to the order or number
// of columns must be made there as well.
const QString COLUMNS = QStringLiteral(
    "id, server, server_time, received, kind, object_id, object_name, details, exit_code, seen");

// "?, ?, ?" for `count` values.
QString placeholders(qsizetype count) {
    QStringList marks;
    marks.fill(QStringLiteral("?"), count);
    return marks.join(QStringLiteral(", "));
}

// An empty list becomes the list of every known kind, so the SQL always names the kinds it wants.
// Rows of an unknown kind thus drop out before LIMIT counts them and take no place from events
// that can be shown.
QStringList kind_keys(const QList<WatchKind>& kinds) {
    QStringList keys;
    for (WatchKind kind : kinds.isEmpty() ? watch_kinds() : kinds)
        keys.append(watch_kind_key(kind));
    return keys;
}

// Times are stored as milliseconds since the epoch and come back as UTC, whatever zone the event
// carried when it was written.
QDateTime utc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// Returns nothing when the kind's key is not recognised. `row` must stand on a record selected
// with COLUMNS.
std::optional<WatchEvent> event_of(const QSqlQuery& row) {
    const std::optional<WatchKind> kind = watch_kind_from_key(row.value(4).toString());
    if (!kind)
        return std::nullopt;
    WatchEvent event;
    event.id = row.value(0).toLongLong();
    event.server = row.value(1).toString();
    event.server_time = utc(row.value(2).toLongLong());
    event.received = utc(row.value(3).toLongLong());
    event.kind = *kind;
    event.object_id = row.value(5).toString();
    event.object_name = row.value(6).toString();
    event.details = row.value(7).toString();
    // NULL means that the event has no exit code, which must stay distinct from an exit code of 0;
    // toInt() alone would turn both into 0.
    if (!row.value(8).isNull())
        event.exit_code = row.value(8).toInt();
    event.seen = row.value(9).toBool();
    return event;
}

// The result is always false, so that a caller can fill the error and leave with one return
// statement.
bool failed(const QSqlError& sql, HistorySqlError* error) {
    *error = history_sql_error(sql);
    return false;
}

bool exec(QSqlDatabase& db, const char* statement, HistorySqlError* error) {
    QSqlQuery query(db);
    return query.exec(QString::fromLatin1(statement)) || failed(query.lastError(), error);
}

// Runs `write` in a transaction; rolls back when it or the commit fails.
// The statements are run as queries rather than through
// QSqlDatabase::commit(), whose error drops SQLite's code, and a full disk
// is often found only at the commit. IMMEDIATE takes the write lock at the
// start, so that another program reading the file cannot make the commit
// fail halfway.
template <class F>
bool in_transaction(QSqlDatabase& db, HistorySqlError* error, F write) {
    if (!exec(db, "BEGIN IMMEDIATE", error))
        return false;
    // COMMIT runs only when `write` returned true, and `write` must have filled the error itself
    // when it returns false. A query made inside `write` is gone by now, so no statement of it is
    // still open when the transaction ends.
    if (!write() || !exec(db, "COMMIT", error)) {
        // The rollback gets an error of its own, so that the caller still sees why the write or
        // the commit failed.
        HistorySqlError ignored;
        exec(db, "ROLLBACK", &ignored); // SQLite may have rolled back by itself
        return false;
    }
    return true;
}

} // namespace

bool insert_events(QSqlDatabase& db, QList<WatchEvent>* events, HistorySqlError* error) {
    const bool ok = in_transaction(db, error, [&] {
        QSqlQuery query(db);
        // A null QString would be bound as NULL; the text columns hold ''.
        if (!query.prepare(QStringLiteral(
                "INSERT INTO events (server, server_time, received, kind, object_id, object_name,"
                " details, exit_code, seen) VALUES (COALESCE(?, ''), ?, ?, ?, COALESCE(?, ''),"
                " COALESCE(?, ''), COALESCE(?, ''), ?, ?)")))
            return failed(query.lastError(), error);
        // The statement is prepared once and run for each event. Values are bound by position, in
        // the order of the column list, and exec() makes the next addBindValue() start at the
        // first position again.
        for (WatchEvent& event : *events) {
            query.addBindValue(event.server);
            query.addBindValue(event.server_time.toMSecsSinceEpoch());
            query.addBindValue(event.received.toMSecsSinceEpoch());
            query.addBindValue(watch_kind_key(event.kind));
            query.addBindValue(event.object_id);
            query.addBindValue(event.object_name);
            query.addBindValue(event.details);
            // An invalid QVariant is bound as NULL, which event_of reads back as no exit code.
            query.addBindValue(event.exit_code ? QVariant(*event.exit_code) : QVariant());
            query.addBindValue(event.seen ? 1 : 0);
            if (!query.exec())
                return failed(query.lastError(), error);
            // The id is provisional until the commit, as the row can still be rolled back.
            event.id = query.lastInsertId().toLongLong();
        }
        return true;
    });
    // If the third of three events fails, the first two already carry ids of rows that the
    // rollback removed. Setting all to 0 marks them as unwritten again, which history_newer_first
    // relies on.
    if (!ok) {
        for (WatchEvent& event : *events)
            event.id = 0;
    }
    return ok;
}

// A failed prepare or exec gives an empty list, just as a query without matches does; only the
// error tells them apart. It is not cleared here, so the caller must pass a fresh one.
QList<WatchEvent> select_events(QSqlDatabase& db, const HistoryQuery& query,
                                HistorySqlError* error) {
    const QStringList kinds = kind_keys(query.kinds);
    QString sql = QStringLiteral("SELECT %1 FROM events WHERE kind IN (%2)")
                      .arg(COLUMNS, placeholders(kinds.size()));
    if (query.server)
        sql += QStringLiteral(" AND server = ?");
    // The same order as history_newer_first gives to written events; change both together.
    sql += QStringLiteral(" ORDER BY server_time DESC, id DESC");
    // SQLite's LIKE folds ASCII letters only; the text is compared here, row
    // by row, so that "über" finds "Über" as well.
    const bool limit_in_sql = query.limit > 0 && query.text.isEmpty();
    // With a text the limit has to wait for the comparison. For limit 10 and text "web", LIMIT 10
    // would fetch the ten newest rows and drop those without "web", although older rows match.
    if (limit_in_sql)
        sql += QStringLiteral(" LIMIT %1").arg(query.limit);

    QSqlQuery rows(db);
    // Rows are read once from first to last, so Qt need not keep those already passed. This has to
    // be set before the query runs.
    rows.setForwardOnly(true);
    QList<WatchEvent> events;
    if (!rows.prepare(sql)) {
        failed(rows.lastError(), error);
        return events;
    }
    // Values go in the order of the question marks: the kinds of the IN list first, then the
    // server.
    for (const QString& key : kinds)
        rows.addBindValue(key);
    if (query.server)
        rows.addBindValue(*query.server);
    if (!rows.exec()) {
        failed(rows.lastError(), error);
        return events;
    }
    // Only accepted events count towards the limit, so a search by text reads on until it has
    // enough matches or the rows end.
    while (rows.next() && (query.limit <= 0 || events.size() < query.limit)) {
        std::optional<WatchEvent> event = event_of(rows);
        if (event && history_query_matches(query, *event))
            events.append(std::move(*event));
    }
    return events;
}

// The condition seen = 0 keeps the count honest: for ids 5, 5, 9 with 5 unseen and 9 already seen,
// the updates affect 1, 0 and 0 rows, so *changed becomes 1. The sum is handed over only after the
// commit; on failure *changed stays 0.
bool update_seen(QSqlDatabase& db, const QList<qint64>& ids, int* changed, HistorySqlError* error) {
    *changed = 0;
    int count = 0;
    const bool ok = in_transaction(db, error, [&] {
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("UPDATE events SET seen = 1 WHERE id = ? AND seen = 0")))
            return failed(query.lastError(), error);
        for (qint64 id : ids) {
            query.addBindValue(id);
            if (!query.exec())
                return failed(query.lastError(), error);
            count += query.numRowsAffected();
        }
        return true;
    });
    if (ok)
        *changed = count;
    return ok;
}

bool update_all_seen(QSqlDatabase& db, const std::optional<QString>& server, int* changed,
                     HistorySqlError* error) {
    QSqlQuery query(db);
    *changed = 0;
    if (!query.prepare(QStringLiteral("UPDATE events SET seen = 1 WHERE seen = 0") +
                       (server ? QStringLiteral(" AND server = ?") : QString())))
        return failed(query.lastError(), error);
    if (server)
        query.addBindValue(*server);
    if (!query.exec())
        return failed(query.lastError(), error);
    *changed = query.numRowsAffected();
    return true;
}

QHash<QString, int> count_unseen(QSqlDatabase& db, HistorySqlError* error) {
    // The same kinds as an unrestricted select_events, so that the counts leave out events no view
    // could show or mark one by one.
    const QStringList kinds = kind_keys({});
    QSqlQuery query(db);
    QHash<QString, int> counts;
    if (!query.prepare(QStringLiteral("SELECT server, COUNT(*) FROM events WHERE seen = 0"
                                      " AND kind IN (%1) GROUP BY server")
                           .arg(placeholders(kinds.size())))) {
        failed(query.lastError(), error);
        return counts;
    }
    for (const QString& key : kinds)
        query.addBindValue(key);
    if (!query.exec()) {
        failed(query.lastError(), error);
        return counts;
    }
    while (query.next())
        counts.insert(query.value(0).toString(), query.value(1).toInt());
    return counts;
}

// Age goes by when the event was received, not by the server's clock, so an old event learned late
// still gets its full time. An event received exactly at the cutoff stays.
bool delete_received_before(QSqlDatabase& db, const QDateTime& cutoff, int* deleted,
                            HistorySqlError* error) {
    QSqlQuery query(db);
    *deleted = 0;
    if (!query.prepare(QStringLiteral("DELETE FROM events WHERE received < ?")))
        return failed(query.lastError(), error);
    query.addBindValue(cutoff.toMSecsSinceEpoch());
    if (!query.exec())
        return failed(query.lastError(), error);
    *deleted = query.numRowsAffected();
    return true;
}
