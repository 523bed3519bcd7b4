#pragma once

#include "core/history/history_store.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QVariant>

#include <optional>

// What the history tests share: waiting for the store's answers, and a
// connection of the test's own to look into a history file.

// The events recorded() names for `events`, in one or more signals.
inline QList<WatchEvent> record_and_wait(HistoryStore& store, const QList<WatchEvent>& events) {
    QList<WatchEvent> got;
    const auto c = QObject::connect(&store, &HistoryStore::recorded,
                                    [&](const QList<WatchEvent>& written) { got += written; });
    store.record(events);
    if (!QTest::qWaitFor([&] { return got.size() >= events.size(); }, 10000))
        qWarning("recorded() named %lld of %lld events", static_cast<long long>(got.size()),
                 static_cast<long long>(events.size()));
    QObject::disconnect(c);
    return got;
}

// The answer to one load(). Answers come in the order of the questions, so
// everything the store emitted before has arrived when it is here.
inline QList<WatchEvent> load_and_wait(HistoryStore& store, const HistoryQuery& query = {}) {
    std::optional<QList<WatchEvent>> answer;
    quint64 request = 0;
    const auto c = QObject::connect(&store, &HistoryStore::loaded,
                                    [&](quint64 r, const QList<WatchEvent>& events) {
                                        if (r == request)
                                            answer = events;
                                    });
    request = store.load(query);
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
        qWarning("no answer to load()");
    QObject::disconnect(c);
    return answer.value_or(QList<WatchEvent>());
}

// The counts the last unseen_counts_changed() caught by `spy` told.
inline QHash<QString, int> last_counts(const QSignalSpy& spy) {
    return spy.isEmpty() ? QHash<QString, int>() : spy.last().at(0).value<QHash<QString, int>>();
}

inline QStringList details_of(const QList<WatchEvent>& events) {
    QStringList details;
    for (const WatchEvent& e : events)
        details.append(e.details);
    return details;
}

inline WatchEvent make_event(const QString& server, WatchKind kind, const QString& details,
                             const QDateTime& when = QDateTime::currentDateTimeUtc()) {
    WatchEvent e;
    e.server = server;
    e.kind = kind;
    e.details = details;
    e.server_time = when;
    e.received = when;
    return e;
}

// A connection of the test's own to an SQLite file, on the test's thread.
class SqlFile {
public:
    explicit SqlFile(const QString& path) : m_name(QStringLiteral("test-%1").arg(++s_count)) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        if (!m_db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    ~SqlFile() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    SqlFile(const SqlFile&) = delete;
    SqlFile& operator=(const SqlFile&) = delete;

    bool exec(const QString& sql) {
        QSqlQuery query(m_db);
        return query.exec(sql);
    }
    // The first column of the first row.
    QVariant value(const QString& sql) {
        QSqlQuery query(m_db);
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

private:
    static inline int s_count = 0;
    QString m_name;
    QSqlDatabase m_db;
};
