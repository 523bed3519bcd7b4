#include "core/history/history_database.h"

#include "core/history/peer_traffic_rows.h"
#include "core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <array>
#include <initializer_list>

namespace {

constexpr int SQLITE_CORRUPT = 11;
constexpr int SQLITE_NOTADB = 26;

bool exec_all(QSqlDatabase& db, std::initializer_list<const char*> statements, QString* error) {
    QSqlQuery query(db);
    for (const char* statement : statements) {
        if (!query.exec(QString::fromLatin1(statement))) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

// Version 1: what the watcher saw. Times are milliseconds since the epoch,
// UTC. The indexes serve the events view (newest first, one server's) and
// the badge counts; the one on `received` serves the retention.
bool create_events(QSqlDatabase& db, QString* error) {
    return exec_all(db,
                    {"CREATE TABLE events ("
                     " id INTEGER PRIMARY KEY AUTOINCREMENT," // ids the views hold are never reused
                     " server TEXT NOT NULL,"
                     " server_time INTEGER NOT NULL,"
                     " received INTEGER NOT NULL,"
                     " kind TEXT NOT NULL," // watch_kind_key()
                     " object_id TEXT NOT NULL DEFAULT '',"
                     " object_name TEXT NOT NULL DEFAULT '',"
                     " details TEXT NOT NULL DEFAULT '',"
                     " exit_code INTEGER,"
                     " seen INTEGER NOT NULL DEFAULT 0)",
                     "CREATE INDEX events_newest ON events(server_time)",
                     "CREATE INDEX events_per_server ON events(server, server_time)",
                     "CREATE INDEX events_unseen ON events(server) WHERE seen = 0",
                     "CREATE INDEX events_received ON events(received)"},
                    error);
}

// Version 2: the WireGuard peers' traffic (peer_traffic_rows.cpp); the
// events stay as they were.

// Step n makes schema version n + 1 out of version n. A released step is
// never changed; a new kind of record is a new step at the end.
using MigrationStep = bool (*)(QSqlDatabase& db, QString* error);
constexpr std::array<MigrationStep, 2> MIGRATIONS{create_events, create_peer_traffic};

// What a file found at the path is.
enum class Found { New, Ours, Newer, NotOurs, CannotOpen };

struct Probe {
    Found found = Found::New;
    int version = 0;
    QString error;
};

Probe failed_probe(const QSqlError& error) {
    const HistorySqlError e = history_sql_error(error);
    if (e.code == SQLITE_NOTADB || e.code == SQLITE_CORRUPT)
        return {Found::NotOurs, 0, e.text};
    return {Found::CannotOpen, 0, e.text};
}

Probe probe_open(QSqlDatabase& db) {
    if (!db.open())
        return failed_probe(db.lastError());
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return failed_probe(query.lastError());
    const int version = query.value(0).toInt();
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"
                                   " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")))
        return failed_probe(query.lastError());
    QStringList tables;
    while (query.next())
        tables.append(query.value(0).toString());
    if (version > history_schema_version())
        return {Found::Newer, version, QString()};
    // Another program's database: some tables and no version, or a version
    // of its own without our table.
    if (version == 0 && !tables.isEmpty())
        return {Found::NotOurs, 0, QString()};
    if (version > 0 && !tables.contains(QLatin1String("events")))
        return {Found::NotOurs, version, QString()};
    return {version == 0 ? Found::New : Found::Ours, version, QString()};
}

// What the file at `path` is, found without writing to it: a read-only
// connection neither rolls back, nor checkpoints, nor changes the header
// (journal_mode=WAL would), so a file that is not ours stays byte for byte
// as it was.
Probe probe(const QString& path, const QString& connection) {
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return {}; // SQLite takes an empty file for a new database
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Found::CannotOpen, 0, file.errorString()};
    if (file.read(16) != QByteArray("SQLite format 3\0", 16))
        return {Found::NotOurs, 0, QString()};
    file.close();
    const QString name = connection + QStringLiteral("-probe");
    Probe result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        result = probe_open(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Moves the file and what SQLite keeps beside it out of the way, so that a
// stale write-ahead log is never applied to the new history.
QString set_aside(const QString& path) {
    const QString aside = history_aside_path(path, QDateTime::currentDateTime());
    if (!QFile::rename(path, aside))
        return QString();
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion) &&
            !QFile::rename(companion, aside + QLatin1String(suffix)))
            qCWarning(lc_history) << "could not move" << companion << "aside";
    }
    return aside;
}

bool set_user_version(QSqlDatabase& db, int version, QString* error) {
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
        return true;
    *error = query.lastError().text();
    return false;
}

// Each step in a transaction of its own, with the version it makes: a step
// that fails leaves the schema as the step before left it.
bool migrate(QSqlDatabase& db, int from, QString* error) {
    for (int version = from; version < history_schema_version(); ++version) {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        if (!MIGRATIONS[static_cast<size_t>(version)](db, error) ||
            !set_user_version(db, version + 1, error) || !db.commit()) {
            if (error->isEmpty())
                *error = db.lastError().text();
            db.rollback();
            return false;
        }
        qCInfo(lc_history) << "history schema now at version" << version + 1;
    }
    return true;
}

// The file's writes are durable once committed, also against a power cut or
// an OS crash: the notification of an event is shown only after its commit,
// and what the person saw must be in the history afterwards. A kill of the
// program alone would be survived with synchronous=NORMAL as well; FULL
// adds one fsync of the log per transaction, which the batching of writes
// keeps rare.
bool set_durable(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    if (query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qCWarning(lc_history) << "journal mode stays" << query.value(0).toString();
    if (!query.exec(QStringLiteral("PRAGMA synchronous = FULL"))) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

bool open_file(const QString& path, const QString& connection, int version, QString* error) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    if (!set_durable(db, error) || !migrate(db, version, error)) {
        db.close();
        return false;
    }
    return true;
}

void open_memory(const QString& connection) {
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::removeDatabase(connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    QString error;
    if (!db.open() || !migrate(db, 0, &error))
        qCCritical(lc_history) << "no history in memory either:" << error << db.lastError().text();
}

QString memory_only_note() {
    return QCoreApplication::translate(
        "HistoryStore", "Ereignisse werden in dieser Sitzung nur im Speicher gehalten.");
}

} // namespace

int history_schema_version() { return static_cast<int>(MIGRATIONS.size()); }

HistorySqlError history_sql_error(const QSqlError& error) {
    // The driver's code is SQLite's result code; the low byte is the primary
    // one also when extended codes are on.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return {error.text(), ok ? (code & 0xff) : 0};
}

QString history_aside_path(const QString& path, const QDateTime& now) {
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    return aside;
}

HistoryOpening open_history_database(const QString& path, const QString& connection) {
    HistoryOpening result;
    const auto in_memory = [&](const QString& why) {
        qCWarning(lc_history) << "history kept in memory only:" << why;
        result.problem = result.problem.isEmpty() ? why : result.problem + QLatin1Char('\n') + why;
        result.problem += QLatin1Char(' ') + memory_only_note();
        open_memory(connection);
        return result;
    };

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return in_memory(
            QCoreApplication::translate(
                "HistoryStore", "Der Ordner für den Ereignisverlauf kann nicht angelegt werden: %1")
                .arg(QFileInfo(path).absolutePath()));
    Probe found = probe(path, connection);
    switch (found.found) {
    case Found::New:
    case Found::Ours: break;
    case Found::Newer:
        return in_memory(
            QCoreApplication::translate(
                "HistoryStore",
                "Der Ereignisverlauf %1 stammt von einer neueren Kelvane-Version (Schema %2) und bleibt unverändert.")
                .arg(path)
                .arg(found.version));
    case Found::CannotOpen:
        return in_memory(
            QCoreApplication::translate("HistoryStore",
                                        "Der Ereignisverlauf %1 kann nicht geöffnet werden: %2")
                .arg(path, found.error));
    case Found::NotOurs:
        qCWarning(lc_history) << "history file is unreadable or not ours:" << path << found.error;
        result.set_aside = set_aside(path);
        if (result.set_aside.isEmpty())
            return in_memory(
                QCoreApplication::translate(
                    "HistoryStore",
                    "Der Ereignisverlauf %1 ist unlesbar und kann nicht beiseitegelegt werden.")
                    .arg(path));
        result.problem =
            QCoreApplication::translate(
                "HistoryStore",
                "Der Ereignisverlauf war unlesbar und wurde nach %1 verschoben; ein neuer Verlauf wurde angelegt.")
                .arg(result.set_aside);
        found = Probe{};
        break;
    }
    QString error;
    if (!open_file(path, connection, found.version, &error))
        return in_memory(
            QCoreApplication::translate("HistoryStore",
                                        "Der Ereignisverlauf %1 kann nicht geöffnet werden: %2")
                .arg(path, error));
    qCInfo(lc_history) << "history opened:" << path;
    result.in_file = true;
    return result;
}

void close_history_database(const QString& connection) {
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}
