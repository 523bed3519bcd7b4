#pragma once

#include "core/history/history_database.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

class QSqlDatabase;

// The WireGuard peers' traffic in the history: what each peer received and
// sent, as sums over buckets of three resolutions (the archives of a
// round-robin database). Rows hold what was transferred within a bucket,
// never a raw counter; the last counters of each peer are kept beside them
// only to tell the next listing's traffic (controllers/wireguard/
// peer_traffic.h has the rules). Times are seconds since the epoch, UTC.

// The archives. A bucket of 5 minutes starts at a multiple of 300 s; an hour
// and a day start at the local time's full hour and midnight (the local time
// when the bucket was written).
enum class TrafficResolution : int { FiveMinutes = 0, Hour = 1, Day = 2 };

// How long each archive keeps its rows (seconds before the newest sample):
// 5 minutes for 30 days, hours for 6 months, days for 5 years. A bucket that
// starts earlier is dropped by the consolidation, its sum being in the
// coarser archive already.
constexpr qint64 TRAFFIC_FIVE_MINUTES_KEPT_S = 30LL * 86400;
constexpr qint64 TRAFFIC_HOURS_KEPT_S = 183LL * 86400;
constexpr qint64 TRAFFIC_DAYS_KEPT_S = 1827LL * 86400;
qint64 traffic_kept_seconds(TrafficResolution resolution);

// What is known of an amount of traffic besides the bytes.
enum TrafficFlag : int {
    // The counters were reset meanwhile (the interface or the server
    // restarted): the bytes are the least that was transferred.
    TRAFFIC_PARTIAL = 1,
    // The amount comes from a long interval without listings (Kelvane not
    // running, the view not open): spread evenly over it, so its timing
    // within the interval is an estimate; the sum over the interval is exact
    // unless TRAFFIC_PARTIAL is set as well.
    TRAFFIC_GAP = 2,
};

// Bytes received and sent by a peer (as wg counts them: rx from the peer).
struct TrafficAmount {
    quint64 rx = 0;
    quint64 tx = 0;
    int flags = 0; // TrafficFlag bits, or-ed over what was added
    // How many buckets were added: 0 is "nothing recorded", not "no traffic".
    qint64 buckets = 0;

    TrafficAmount& operator+=(const TrafficAmount& other) {
        rx += other.rx;
        tx += other.tx;
        flags |= other.flags;
        buckets += other.buckets;
        return *this;
    }
    bool operator==(const TrafficAmount&) const = default;
};

// A peer as the history tells it apart: the server's name in Kelvane, the
// interface, the peer's public key.
struct PeerKey {
    QString server;
    QString interface;
    QString public_key;

    bool operator==(const PeerKey&) const = default;
};
size_t qHash(const PeerKey& key, size_t seed = 0);

// A peer's counters as the latest listing showed them, and when.
struct PeerCounters {
    quint64 rx = 0;
    quint64 tx = 0;
    qint64 at = 0;

    bool operator==(const PeerCounters&) const = default;
};

struct TrafficBucket {
    TrafficResolution resolution = TrafficResolution::FiveMinutes;
    qint64 start = 0;
    quint64 rx = 0;
    quint64 tx = 0;
    int flags = 0;

    bool operator==(const TrafficBucket&) const = default;
};

// What one listing adds for one peer: its traffic into the buckets (any
// number, of any resolution) and its counters now.
struct PeerTrafficUpdate {
    PeerKey peer;
    PeerCounters counters;
    QList<TrafficBucket> buckets;
};

// Which peers a question is about: one peer, or every peer of an interface
// (public_key empty).
struct TrafficScope {
    QString server;
    QString interface;
    QString public_key;
};

// [from, to): a bucket belongs to it when it starts within.
struct TrafficPeriod {
    qint64 from = 0;
    qint64 to = 0;

    bool operator==(const TrafficPeriod&) const = default;
};

// A question to the traffic archives: the sums of one archive's buckets in
// each period. The periods should start and end on the archive's bucket
// boundaries: a bucket counts wholly for each period it starts in (periods
// may overlap, "today" within "this month"; in ascending order without
// overlap they are answered fastest).
struct TrafficQuery {
    TrafficScope scope;
    TrafficResolution resolution = TrafficResolution::Day;
    QList<TrafficPeriod> periods;
};

Q_DECLARE_METATYPE(TrafficAmount)
Q_DECLARE_METATYPE(QList<TrafficAmount>)
Q_DECLARE_METATYPE(PeerKey)
Q_DECLARE_METATYPE(PeerCounters)
Q_DECLARE_METATYPE(PeerTrafficUpdate)
Q_DECLARE_METATYPE(QList<PeerTrafficUpdate>)
Q_DECLARE_METATYPE(TrafficQuery)

// Schema version 2 (history_database.cpp): the peers with their last
// counters, and the archives' buckets.
bool create_peer_traffic(QSqlDatabase& db, QString* error);

// The rows, on the thread that owns `db`. A write that fails leaves the
// tables as they were.

// The last counters of every peer.
QHash<PeerKey, PeerCounters> select_peer_counters(QSqlDatabase& db, HistorySqlError* error);

// Adds the buckets to what the archives hold and sets the peers' counters,
// in one transaction. Buckets of the same peer, archive and start are summed
// first, so that a batch of many listings costs few row writes.
bool write_peer_traffic(QSqlDatabase& db, const QList<PeerTrafficUpdate>& updates,
                        HistorySqlError* error);

// The consolidation: drops each archive's buckets that started longer ago
// than it keeps them before `now` (their traffic is in the coarser archive).
bool consolidate_peer_traffic(QSqlDatabase& db, qint64 now, int* deleted, HistorySqlError* error);

// The sums of the query's archive over each period, one per period.
QList<TrafficAmount> sum_peer_traffic(QSqlDatabase& db, const TrafficQuery& query,
                                      HistorySqlError* error);

// The same for each peer of the scope (every peer of its interface when the
// key is empty), by public key; a peer without any bucket in the periods is
// missing.
QHash<QString, QList<TrafficAmount>>
sum_peer_traffic_by_peer(QSqlDatabase& db, const TrafficQuery& query, HistorySqlError* error);

// How many bucket rows the archives hold.
qint64 count_traffic_rows(QSqlDatabase& db);
