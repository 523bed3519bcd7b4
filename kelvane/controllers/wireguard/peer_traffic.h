#pragma once

#include "core/history/peer_traffic_rows.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct WireguardInterface;

// The rules of the peers' traffic history (the storage is in
// core/history/peer_traffic_rows.h): what a listing's counters say was
// transferred since the listing before, into which buckets of the archives
// it goes, and the local periods the questions ask about. Times are seconds
// since the epoch; "local" is the time zone of this process (TZ).

// One peer's counters in one listing.
struct PeerReading {
    PeerKey peer;
    PeerCounters counters;
};

// Every peer of `interfaces` (wg's counters, from `wg show all dump`) as
// listed at `at` on `server` (its name in Kelvane).
QList<PeerReading> peer_readings(const QString& server, const QList<WireguardInterface>& interfaces,
                                 qint64 at);

// An interval without a listing longer than this is a gap (TRAFFIC_GAP): a
// listing comes every few seconds to minutes while Kelvane shows the server.
constexpr qint64 TRAFFIC_GAP_S = 15 * 60;

// What was transferred between two listings of a peer.
struct PeerTrafficInterval {
    qint64 from = 0;
    qint64 to = 0;
    quint64 rx = 0;
    quint64 tx = 0;
    int flags = 0; // TrafficFlag

    bool operator==(const PeerTrafficInterval&) const = default;
};

enum class ReadingKind {
    // The peer's first listing: its counters are the base for the next.
    First,
    // Older than the listing before (two listings crossed on their way): it
    // is passed over and the counters before stay the base.
    Stale,
    // An interval since the listing before.
    Interval,
};

struct ReadingOutcome {
    ReadingKind kind = ReadingKind::First;
    PeerTrafficInterval interval; // for Interval
};

// The rules between the counters before (nullopt: none) and now:
// - both counters went up or stayed: their differences, exactly;
// - either went down: the counters were reset meanwhile (the interface or
//   the server restarted, they restart together), what they show now is
//   the least that was transferred: TRAFFIC_PARTIAL;
// - longer than TRAFFIC_GAP_S since the listing before: TRAFFIC_GAP (what
//   the counters say is still the interval's traffic, spread over it).
ReadingOutcome peer_traffic_interval(const std::optional<PeerCounters>& before,
                                     const PeerCounters& now);

// The bucket of an archive that holds the moment `t`: a multiple of 5
// minutes, the local full hour, the local midnight.
qint64 traffic_bucket_start(TrafficResolution resolution, qint64 t);
// Where the bucket that starts at `start` ends (the next one's start); a
// local day lasts 23 or 25 hours when summer time begins or ends.
qint64 traffic_bucket_end(TrafficResolution resolution, qint64 start);

// The buckets of an archive that an interval [from, to) covers, each with
// where it ends, counted from `from` (its share of the interval is the time
// from the one before's end to its own): those the archive no longer keeps
// at `to` are left out. A zero-length interval has the one bucket of its
// moment.
struct TrafficShare {
    qint64 start = 0;
    qint64 until = 0;
};
QList<TrafficShare> traffic_shares(TrafficResolution resolution, qint64 from, qint64 to);

// The interval's traffic in one archive's buckets, by the share of the
// interval's time that lies in each (a zero-length interval goes wholly into
// the bucket of its moment). The shares add up to the interval's bytes; the
// buckets that the archive no longer keeps at `to` are left out, and so are
// buckets of no bytes unless the interval has flags.
QList<TrafficBucket> traffic_buckets(const PeerTrafficInterval& interval,
                                     TrafficResolution resolution);

// The rules over successive listings: the last counters of each peer, and
// what each new listing adds to the archives.
class PeerTrafficTracker {
public:
    // The counters the history kept from the runs before.
    void set_counters(const QHash<PeerKey, PeerCounters>& counters) { m_counters = counters; }
    const QHash<PeerKey, PeerCounters>& counters() const { return m_counters; }

    // What the readings add, one update per reading that is not stale (a
    // first one only sets the counters), in their order.
    QList<PeerTrafficUpdate> take(const QList<PeerReading>& readings);

private:
    // The shares of an interval's time in one archive, reused for every peer
    // of a listing (they have the same interval as a rule).
    struct Spans {
        qint64 from = -1;
        qint64 to = -1;
        QList<TrafficShare> shares;
    };
    QHash<PeerKey, PeerCounters> m_counters;
    Spans m_spans[3];
    const QList<TrafficShare>& spans(TrafficResolution resolution, qint64 from, qint64 to);
};

// Local periods.
// The local day that holds `t`.
TrafficPeriod traffic_local_day(qint64 t);
// The local month that holds `t`, or the one `months_before` it.
TrafficPeriod traffic_local_month(qint64 t, int months_before = 0);

// Today, this month and last month, in that order, as the daily archive
// answers them.
TrafficQuery traffic_summary_query(const TrafficScope& scope, qint64 now);

// The ranges of a chart, each with buckets suited to it: 24 hours by the
// hour, 30 days by the day, 12 months by the month, the current one last
// (it is still going on).
enum class TrafficChartRange { Hours24, Days30, Months12 };
TrafficQuery traffic_chart_query(const TrafficScope& scope, TrafficChartRange range, qint64 now);

// The months of the daily archive (5 years, the current one last), for
// monthly totals.
TrafficQuery traffic_months_query(const TrafficScope& scope, qint64 now, int months = 60);

// The monthly totals as CSV: a header line and one line per month from the
// first with anything recorded to the last, with the month (yyyy-MM),
// received and sent bytes, and whether the month's figures are the least
// that was transferred ("mindestens") or include an estimated spread over a
// time without listings ("geschätzt"). Lines end with CRLF, as RFC 4180 says.
QByteArray traffic_months_csv(const TrafficQuery& query, const QList<TrafficAmount>& sums);
