/*
 * Turns the ever-growing counters of WireGuard peers into traffic per time bucket, and builds the
 * periods that summaries, charts and the CSV ask about. A listing becomes readings,
 * PeerTrafficTracker::take compares each with the peer's counters before, and the resulting
 * interval is spread over the five-minute, hourly and daily archives separately. Buckets and
 * periods use the same local-time helpers, so their borders fall together. The tracker's counters
 * are the only state that carries over from listing to listing, apart from a cache of shares.
 */
#include "controllers/wireguard/peer_traffic.h"

#include "controllers/wireguard/wireguard_controller.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr qint64 FIVE_MINUTES = 300;
constexpr qint64 HOUR = 3600;

QDateTime local_time(qint64 t) { return QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime); }

qint64 local_midnight(const QDate& date) {
    // A midnight that summer time skips is the day's first moment.
    return date.startOfDay(Qt::LocalTime).toSecsSinceEpoch();
}

// A petabyte times the 86400 seconds of a day is about 8.6e19, more than 64 bits hold (about
// 1.8e19).
__extension__ typedef unsigned __int128 Wide;

// floor(bytes * part / whole) without overflow.
quint64 scaled(quint64 bytes, qint64 part, qint64 whole) {
    // Needs part >= 0 and whole > 0, as a negative value would turn into a huge one in the casts.
    // With part <= whole the result is at most bytes and fits again.
    return static_cast<quint64>(static_cast<Wide>(bytes) * static_cast<quint64>(part) /
                                static_cast<quint64>(whole));
}

const TrafficResolution RESOLUTIONS[] = {TrafficResolution::FiveMinutes, TrafficResolution::Hour,
                                         TrafficResolution::Day};

} // namespace

QList<PeerReading> peer_readings(const QString& server, const QList<WireguardInterface>& interfaces,
                                 qint64 at) {
    QList<PeerReading> readings;
    for (const WireguardInterface& interface : interfaces) {
        for (const WireguardPeer& peer : interface.peers) {
            if (!peer.public_key.isEmpty())
                readings.append(PeerReading{PeerKey{server, interface.name, peer.public_key},
                                            PeerCounters{peer.rx_bytes, peer.tx_bytes, at}});
        }
    }
    return readings;
}

ReadingOutcome peer_traffic_interval(const std::optional<PeerCounters>& before,
                                     const PeerCounters& now) {
    if (!before)
        return {ReadingKind::First, {}};
    // Equal times are not stale: they go on as an interval of length zero, which traffic_shares
    // puts into a single bucket.
    if (now.at < before->at)
        return {ReadingKind::Stale, {}};
    PeerTrafficInterval interval{before->at, now.at, 0, 0, 0};
    // The counters of a peer start again from zero together, when its
    // interface comes up again: one that went down says both were reset.
    if (now.rx < before->rx || now.tx < before->tx) {
        // Both are taken as they stand even if only one fell: from rx 5000, tx 900 to rx 200, tx
        // 950 the interval has rx 200 and tx 950, not tx 50.
        interval.rx = now.rx;
        interval.tx = now.tx;
        interval.flags |= TRAFFIC_PARTIAL;
    } else {
        interval.rx = now.rx - before->rx;
        interval.tx = now.tx - before->tx;
    }
    // Exactly 900 seconds is not yet a gap. The flag is added to the one above, so an interval can
    // have both.
    if (now.at - before->at > TRAFFIC_GAP_S)
        interval.flags |= TRAFFIC_GAP;
    return {ReadingKind::Interval, interval};
}

qint64 traffic_bucket_start(TrafficResolution resolution, qint64 t) {
    switch (resolution) {
    case TrafficResolution::FiveMinutes:
        // The second modulo keeps the remainder positive before 1970, where % gives a negative
        // one: t = 1000 gives 900, and t = -100 gives -300.
        return t - (((t % FIVE_MINUTES) + FIVE_MINUTES) % FIVE_MINUTES);
    case TrafficResolution::Hour: {
        // The local full hour: every zone's offset is a whole number of
        // quarter hours, so this is the UTC hour wherever the offset is a
        // whole number of hours.
        const qint64 local = t + local_time(t).offsetFromUtc();
        // At an offset of 5:30, t = 7200 is 07:30 local: local is 27000, its remainder 1800, and
        // the result 5400 is 07:00 local.
        return t - (((local % HOUR) + HOUR) % HOUR);
    }
    case TrafficResolution::Day: return local_midnight(local_time(t).date());
    }
    return t;
}

qint64 traffic_bucket_end(TrafficResolution resolution, qint64 start) {
    switch (resolution) {
    case TrafficResolution::FiveMinutes: return start + FIVE_MINUTES;
    case TrafficResolution::Hour: {
        const qint64 next = traffic_bucket_start(TrafficResolution::Hour, start + HOUR);
        // The end must lie after the start even where the zone's offset changes, or the loop in
        // traffic_shares would not finish.
        return next > start ? next : start + HOUR;
    }
    case TrafficResolution::Day: return local_midnight(local_time(start).date().addDays(1));
    }
    return start + FIVE_MINUTES;
}

namespace {

// The interval's bytes by the shares, rounded so that they add up.
QList<TrafficBucket> distribute(const PeerTrafficInterval& interval, TrafficResolution resolution,
                                const QList<TrafficShare>& shares) {
    QList<TrafficBucket> buckets;
    const qint64 length = interval.to - interval.from;
    qint64 done = 0;
    // If the oldest buckets were left out, counting starts at the first one kept, so that it
    // doesn't take in their bytes. Usually the first bucket starts at or before the interval, and
    // this is 0.
    if (!shares.isEmpty() && length > 0)
        done = std::max<qint64>(0, shares.first().start - interval.from);
    for (const TrafficShare& share : shares) {
        TrafficBucket bucket{resolution, share.start, interval.rx, interval.tx, interval.flags};
        if (length > 0) {
            const qint64 from = std::max<qint64>(done, 0);
            // Each bucket gets the difference of two rounded running totals, so no byte is lost
            // between neighbours. For 10 bytes from 100 to 700 in five-minute buckets, until is
            // 200, 500 and 600, the totals are 3, 8 and 10, and the buckets get 3, 5 and 2;
            // rounding each down alone would give 9 in all.
            bucket.rx =
                scaled(interval.rx, share.until, length) - scaled(interval.rx, from, length);
            bucket.tx =
                scaled(interval.tx, share.until, length) - scaled(interval.tx, from, length);
            done = share.until;
        }
        if (bucket.rx > 0 || bucket.tx > 0 || bucket.flags != 0)
            buckets.append(bucket);
    }
    return buckets;
}

} // namespace

QList<TrafficShare> traffic_shares(TrafficResolution resolution, qint64 from, qint64 to) {
    QList<TrafficShare> shares;
    if (to <= from) {
        // The 0 is not used: distribute gives the whole interval to this bucket when the length is
        // zero, and so never divides by it.
        shares.append(TrafficShare{traffic_bucket_start(resolution, to), 0});
        return shares;
    }
    // The archive keeps nothing that starts before this at `to`.
    const qint64 kept_from = to - traffic_kept_seconds(resolution);
    qint64 start = traffic_bucket_start(resolution, std::max(from, kept_from));
    while (start < to) {
        const qint64 end = traffic_bucket_end(resolution, start);
        // Rounding down to a bucket's start can land before kept_from; that bucket is stepped
        // over, not cut.
        if (start >= kept_from)
            shares.append(TrafficShare{start, std::min(end, to) - from});
        start = end;
    }
    return shares;
}

QList<TrafficBucket> traffic_buckets(const PeerTrafficInterval& interval,
                                     TrafficResolution resolution) {
    return distribute(interval, resolution, traffic_shares(resolution, interval.from, interval.to));
}

const QList<TrafficShare>& PeerTrafficTracker::spans(TrafficResolution resolution, qint64 from,
                                                     qint64 to) {
    // The enumerator's value is the index, so the values have to stay within the three entries of
    // m_spans. The returned reference is good until the next call for the same archive with
    // another interval.
    Spans& cached = m_spans[static_cast<int>(resolution)];
    if (cached.from != from || cached.to != to) {
        cached.from = from;
        cached.to = to;
        cached.shares = traffic_shares(resolution, from, to);
    }
    return cached.shares;
}

QList<PeerTrafficUpdate> PeerTrafficTracker::take(const QList<PeerReading>& readings) {
    QList<PeerTrafficUpdate> updates;
    updates.reserve(readings.size());
    for (const PeerReading& reading : readings) {
        const auto found = m_counters.constFind(reading.peer);
        const ReadingOutcome outcome = peer_traffic_interval(
            found == m_counters.constEnd() ? std::nullopt : std::optional(*found),
            reading.counters);
        // Skipped before the insert below, so the newer counters stay the base.
        if (outcome.kind == ReadingKind::Stale)
            continue;
        // A first reading gives an update without buckets, which still carries the counters to be
        // stored.
        PeerTrafficUpdate update{reading.peer, reading.counters, {}};
        if (outcome.kind == ReadingKind::Interval) {
            const PeerTrafficInterval& interval = outcome.interval;
            for (const TrafficResolution resolution : RESOLUTIONS)
                update.buckets +=
                    distribute(interval, resolution, spans(resolution, interval.from, interval.to));
        }
        m_counters.insert(reading.peer, reading.counters);
        updates.append(std::move(update));
    }
    return updates;
}

TrafficPeriod traffic_local_day(qint64 t) {
    const QDate day = local_time(t).date();
    return {local_midnight(day), local_midnight(day.addDays(1))};
}

TrafficPeriod traffic_local_month(qint64 t, int months_before) {
    const QDate today = local_time(t).date();
    // Going back from the 1st avoids the shortening of addMonths: one month before 31 March would
    // be the end of February. A date in January 2025 with months_before 1 gives 1 December 2024 to
    // 1 January 2025.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-months_before);
    return {local_midnight(first), local_midnight(first.addMonths(1))};
}

TrafficQuery traffic_summary_query(const TrafficScope& scope, qint64 now) {
    return TrafficQuery{
        scope,
        TrafficResolution::Day,
        {traffic_local_day(now), traffic_local_month(now), traffic_local_month(now, 1)}};
}

TrafficQuery traffic_chart_query(const TrafficScope& scope, TrafficChartRange range, qint64 now) {
    TrafficQuery query{scope, TrafficResolution::Day, {}};
    switch (range) {
    case TrafficChartRange::Hours24: {
        query.resolution = TrafficResolution::Hour;
        qint64 start = traffic_bucket_start(TrafficResolution::Hour, now);
        for (int i = 0; i < 24; ++i) {
            query.periods.prepend({start, traffic_bucket_end(TrafficResolution::Hour, start)});
            // One second before a bucket's start lies in the bucket before: at 14:20 the first is
            // 14:00, then 13:59:59 gives 13:00. Prepending leaves the oldest first.
            start = traffic_bucket_start(TrafficResolution::Hour, start - 1);
        }
        break;
    }
    case TrafficChartRange::Days30: {
        const QDate today = local_time(now).date();
        // Days are counted by the calendar and not in steps of 86400 seconds, so each border stays
        // at local midnight when the clock changes. The last, i = 0, runs from today to tomorrow.
        for (int i = 29; i >= 0; --i)
            query.periods.append(
                {local_midnight(today.addDays(-i)), local_midnight(today.addDays(1 - i))});
        break;
    }
    case TrafficChartRange::Months12:
        for (int i = 11; i >= 0; --i)
            query.periods.append(traffic_local_month(now, i));
        break;
    }
    return query;
}

TrafficQuery traffic_months_query(const TrafficScope& scope, qint64 now, int months) {
    TrafficQuery query{scope, TrafficResolution::Day, {}};
    for (int i = months - 1; i >= 0; --i)
        query.periods.append(traffic_local_month(now, i));
    return query;
}

QByteArray traffic_months_csv(const TrafficQuery& query, const QList<TrafficAmount>& sums) {
    QByteArray csv = "Monat,Empfangen (Bytes),Gesendet (Bytes),Hinweis\r\n";
    // Sums belong to periods by their index; what one list has beyond the other is ignored.
    const qsizetype count = std::min(query.periods.size(), sums.size());
    qsizetype first = 0;
    // Only the empty months at the start are passed over; a later one gets a line with zeros. If
    // all are empty, the header stands alone.
    while (first < count && sums[first].buckets == 0)
        ++first;
    for (qsizetype i = first; i < count; ++i) {
        const TrafficAmount& sum = sums[i];
        QStringList notes;
        if (sum.flags & TRAFFIC_PARTIAL)
            notes << QStringLiteral("mindestens");
        if (sum.flags & TRAFFIC_GAP)
            notes << QStringLiteral("geschätzt");
        // The month is read in local time, as the period was made: in a zone east of UTC, its
        // first moment is still the month before by UTC.
        csv += local_time(query.periods[i].from).toString(QStringLiteral("yyyy-MM")).toUtf8() +
               ',' + QByteArray::number(sum.rx) + ',' + QByteArray::number(sum.tx) + ',' +
               notes.join(QLatin1Char(' ')).toUtf8() + "\r\n";
    }
    return csv;
}
