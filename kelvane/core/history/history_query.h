#pragma once

#include "core/watch/watch_event.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// Which events a view asks the history for. Every condition left empty lets
// all events through; the answer comes newest first (by the server's clock,
// which puts an event learned late where it happened).
struct HistoryQuery {
    // Only this server's events.
    std::optional<QString> server;
    // Only events of these kinds; empty: every kind.
    QList<WatchKind> kinds;
    // A piece of the object's name or id, the details or the server's name,
    // in any case; empty: no condition.
    QString text;
    // At most this many events; 0 or less: all of them.
    int limit = 1000;
};

Q_DECLARE_METATYPE(HistoryQuery)

// Whether `event` passes every condition of `query` but the limit.
bool history_query_matches(const HistoryQuery& query, const WatchEvent& event);

// Whether `a` comes before `b` in an answer: the later server time first,
// and of two at the same time the one written later (an event still waiting
// in memory, id 0, after every written one).
bool history_newer_first(const WatchEvent& a, const WatchEvent& b);
