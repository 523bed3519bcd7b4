#pragma once

#include "core/history/history_database.h"
#include "core/history/history_query.h"
#include "core/watch/watch_event.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QSqlDatabase;

// The rows of the events table. Each function runs on the thread that owns
// `db`; a write that fails leaves the table as it was.

// Writes `events` in one transaction and sets their ids; on failure every
// id is 0 again.
bool insert_events(QSqlDatabase& db, QList<WatchEvent>* events, HistorySqlError* error);

// The events `query` asks for, newest first. A row of a kind this version
// does not know (a newer one wrote it) is left out.
QList<WatchEvent> select_events(QSqlDatabase& db, const HistoryQuery& query,
                                HistorySqlError* error);

// Marks the events with these ids as seen; *changed counts those that were
// not seen yet.
bool update_seen(QSqlDatabase& db, const QList<qint64>& ids, int* changed, HistorySqlError* error);
// ... every event, or every event of `server`.
bool update_all_seen(QSqlDatabase& db, const std::optional<QString>& server, int* changed,
                     HistorySqlError* error);

// Unseen events by server (servers without any are left out).
QHash<QString, int> count_unseen(QSqlDatabase& db, HistorySqlError* error);

// Deletes the events received before `cutoff`.
bool delete_received_before(QSqlDatabase& db, const QDateTime& cutoff, int* deleted,
                            HistorySqlError* error);
