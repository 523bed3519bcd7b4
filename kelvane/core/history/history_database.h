#pragma once

#include <QDateTime>
#include <QString>

class QSqlDatabase;
class QSqlError;

// The history file itself: opening it on the calling thread, setting aside
// a file that is not ours, and bringing an older schema up to date. Used by
// the history's worker thread only (a Qt SQL connection belongs to the
// thread that made it).

// The schema this program writes: the number of steps in its migration
// list (history_database.cpp).
int history_schema_version();

// What opening the history came to.
struct HistoryOpening {
    // False: the file could not be used, and the history lives in memory
    // for this session (an empty database of its own).
    bool in_file = false;
    // For the user, told once; empty when everything went as it should.
    QString problem;
    // Where an unreadable or foreign file at the path was moved; empty when
    // there was none.
    QString set_aside;
};

// Opens the history at `path` as the connection `connection` of the
// calling thread: a missing or empty file becomes a new history, an older
// schema is brought up to date, a file that is no history of ours is set
// aside first (history_aside_path). A history of a newer schema is left as
// it is. When the file cannot be used the connection is an in-memory
// database with the same schema, so that the session keeps working.
HistoryOpening open_history_database(const QString& path, const QString& connection);

// Closes the connection and removes it from the calling thread.
void close_history_database(const QString& connection);

// The name an unreadable file at `path` is moved to:
// "<path>.unreadable-<yyyyMMdd-HHmmss>", with "-2", "-3", ... after it while
// that name is taken.
QString history_aside_path(const QString& path, const QDateTime& now);

// A failed statement, as the history's code tells it apart.
struct HistorySqlError {
    QString text;
    // SQLite's primary result code (SQLITE_FULL is 13), 0 when unknown.
    int code = 0;
    bool disk_full() const { return code == 13; }
};

HistorySqlError history_sql_error(const QSqlError& error);
