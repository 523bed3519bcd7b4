// The WireGuard peers' traffic history: the rules between two listings
// (differences, resets, gaps), the buckets an interval goes into, the
// consolidation, the local periods in Europe/Berlin (months of 31 days,
// summer time on and off, a listing across midnight at a month's end), the
// store's questions, and a history file of schema 1 brought up to date.
#include "controllers/wireguard/peer_traffic.h"
#include "controllers/wireguard/peer_traffic_recorder.h"
#include "core/history/history_database.h"
#include "core/history/history_store.h"
#include "support/history_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

namespace {

// The text has to end in "Z": Qt reads an ISO time without a zone as local time.
qint64 utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}
// A local time of the test's zone (Europe/Berlin).
qint64 local(const char* iso) {
    // Only the date and the clock time are taken from the parsed value. The zone comes from TZ, so
    // this gives Berlin's time only after initTestCase() has set it. In the hour that October
    // repeats, a local time names two moments; the rows that need one of them use utc() instead.
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    return QDateTime(t.date(), t.time(), Qt::LocalTime).toSecsSinceEpoch();
}

// Flags of an interval, a bucket or a sum, combined with |. P marks an amount that is a lower
// bound after a counter reset, G one measured across a long time without listings.
constexpr int P = TRAFFIC_PARTIAL;
constexpr int G = TRAFFIC_GAP;

TrafficBucket bucket(TrafficResolution r, qint64 start, quint64 rx, quint64 tx, int flags = 0) {
    return TrafficBucket{r, start, rx, tx, flags};
}
constexpr auto M5 = TrafficResolution::FiveMinutes;
constexpr auto H = TrafficResolution::Hour;
constexpr auto D = TrafficResolution::Day;

// Both peers share server and interface and differ in the public key alone, so a query without a
// key has to add them up, and one with a key has to keep them apart.
const PeerKey PEER{"alpha", "wg0", "key-a"};
const PeerKey OTHER{"alpha", "wg0", "key-b"};

PeerReading reading(const PeerKey& peer, quint64 rx, quint64 tx, qint64 at) {
    return PeerReading{peer, PeerCounters{rx, tx, at}};
}

// The sums of every archive (5 minutes, hours, days) over all its buckets.
struct ArchiveSums {
    TrafficAmount m5, h, d;
};

ArchiveSums sums_of(const QList<PeerTrafficUpdate>& updates) {
    ArchiveSums sums;
    for (const PeerTrafficUpdate& u : updates) {
        for (const TrafficBucket& b : u.buckets) {
            // A reference, so that the addition below changes the chosen archive's sum and not a
            // copy of it. What is neither five minutes nor an hour counts as a day.
            TrafficAmount& s = b.resolution == M5 ? sums.m5 : b.resolution == H ? sums.h : sums.d;
            // The last value is the number of buckets, one here. Adding also gathers the flags, so
            // one marked bucket marks the whole sum.
            s += TrafficAmount{b.rx, b.tx, b.flags, 1};
        }
    }
    return sums;
}

// A connection of the test's own to a history made by open_history_database.
class History {
public:
    // The running number gives each object a connection name of its own, since Qt keeps
    // connections by name for the whole process.
    explicit History(const QString& path) : m_name(QStringLiteral("traffic-%1").arg(++s_count)) {
        const HistoryOpening opening = open_history_database(path, m_name);
        if (!opening.in_file)
            qFatal("history not in a file: %s", qPrintable(opening.problem));
        // The opening has already registered the connection under this name. The false asks for
        // the handle alone and does not have Qt open the database again.
        db = QSqlDatabase::database(m_name, false);
    }
    ~History() {
        // The handle has to go before the connection is closed by name: Qt warns when a connection
        // is removed while a QSqlDatabase still refers to it.
        db = QSqlDatabase();
        close_history_database(m_name);
    }
    // A copy would share the connection's name, and the first of the two to be destroyed would
    // close it for the other.
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    void write(const QList<PeerTrafficUpdate>& updates) {
        HistorySqlError error;
        QVERIFY2(write_peer_traffic(db, updates, &error), qPrintable(error.text));
    }
    // Gives one amount for each period of the query, in the order of the periods. Tests rely on
    // that order when they index the result.
    QList<TrafficAmount> sum(const TrafficQuery& query) {
        HistorySqlError error;
        const QList<TrafficAmount> sums = sum_peer_traffic(db, query, &error);
        if (!error.text.isEmpty())
            qWarning("%s", qPrintable(error.text));
        return sums;
    }
    qint64 rows(TrafficResolution r) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM peer_traffic WHERE resolution = %1")
                   .arg(static_cast<int>(r)));
        // COUNT(*) yields a row even for an empty table, so no row means that the query failed.
        // The -1 keeps that apart from a true count of 0.
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    QSqlDatabase db;

private:
    static inline int s_count = 0;
    QString m_name;
};

// With all three parts filled the scope means one peer. storeAcrossRuns() empties the key to widen
// it to the interface.
TrafficScope scope_of(const PeerKey& peer) {
    return TrafficScope{peer.server, peer.interface, peer.public_key};
}

} // namespace

// Qt Test keeps the columns of a data table in QVariants, so types of our own have to be known to
// the meta-type system before addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(std::optional<PeerCounters>)
Q_DECLARE_METATYPE(ReadingKind)
Q_DECLARE_METATYPE(PeerTrafficInterval)
Q_DECLARE_METATYPE(QList<TrafficBucket>)
Q_DECLARE_METATYPE(TrafficResolution)

class TestPeerTraffic : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    // Replaced by init() before each test function and each data row. The old folder is deleted
    // with its content, so no row finds a history that another one wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->path() + QStringLiteral("/history.sqlite"); }

private slots:
    void initTestCase() {
        // Every local time of this test is Berlin's, whatever the machine's.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again; a zone it had already loaded would otherwise stay in
        // force.
        tzset();
        // Berlin is two hours ahead of UTC in July, 7200 seconds. This stops the run early if the
        // zone did not take effect, before the local times below fail in less obvious ways.
        QCOMPARE(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime).offsetFromUtc(), 7200);
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // What two listings of a peer say was transferred between them.
    void intervalRules_data() {
        QTest::addColumn<std::optional<PeerCounters>>("before");
        QTest::addColumn<PeerCounters>("now");
        QTest::addColumn<ReadingKind>("kind");
        QTest::addColumn<PeerTrafficInterval>("interval");
        const qint64 t = utc("2024-05-01T10:00:00Z");
        using I = PeerTrafficInterval;
        // Counters alone do not say when their bytes were sent, so the first listing only sets the
        // base. The empty interval here is a filler: intervalRules() compares intervals for
        // ReadingKind::Interval alone.
        QTest::newRow("first listing: the base, no traffic")
            << std::optional<PeerCounters>() << PeerCounters{500, 900, t} << ReadingKind::First
            << I{};
        QTest::newRow("both went up: the differences")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{800, 1000, t + 30}
            << ReadingKind::Interval << I{t, t + 30, 300, 100, 0};
        QTest::newRow("nothing moved")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{500, 900, t + 30}
            << ReadingKind::Interval << I{t, t + 30, 0, 0, 0};
        // A counter that fell began again at zero. The 40 and 70 bytes have surely passed since
        // then; what passed between the last listing and the reset is unknown, hence P.
        QTest::newRow("both went down: reset, the new counters at least")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{40, 70, t + 30}
            << ReadingKind::Interval << I{t, t + 30, 40, 70, P};
        // The sent counter rose from 900 to 2000, yet 2000 is expected and not the difference of
        // 1100. Both counters start again together, so one that fell is enough to drop the old
        // base of the other.
        QTest::newRow("one went down: both were reset")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{40, 2000, t + 30}
            << ReadingKind::Interval << I{t, t + 30, 40, 2000, P};
        // There is nothing to add, but the interval still carries P, so that the loss of the old
        // counters is not forgotten.
        QTest::newRow("reset to zero")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{0, 0, t + 30}
            << ReadingKind::Interval << I{t, t + 30, 0, 0, P};
        QTest::newRow("gap, counters up: the difference, marked")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{10500, 20900, t + 86400}
            << ReadingKind::Interval << I{t, t + 86400, 10000, 20000, G};
        QTest::newRow("gap with a reset: at least the new counters")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{100, 200, t + 86400}
            << ReadingKind::Interval << I{t, t + 86400, 100, 200, G | P};
        // The limit itself still belongs to the ordinary case; a gap begins beyond it.
        QTest::newRow("just within the gap limit")
            << std::optional(PeerCounters{0, 0, t}) << PeerCounters{1, 1, t + TRAFFIC_GAP_S}
            << ReadingKind::Interval << I{t, t + TRAFFIC_GAP_S, 1, 1, 0};
        // Both counters are lower as well, but the time is looked at first: an old listing that
        // arrives late must not pass for a reset.
        QTest::newRow("older than the listing before: passed over")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{400, 800, t - 5}
            << ReadingKind::Stale << I{};
        // An interval of no length is still an interval. Its bytes count, and the bucket rules
        // have a row for placing them.
        QTest::newRow("same moment, more bytes")
            << std::optional(PeerCounters{500, 900, t}) << PeerCounters{510, 905, t}
            << ReadingKind::Interval << I{t, t, 10, 5, 0};
        // Cut to 32 bits, the counters would read 705032704 and then 410065408, and the rise of
        // 4000000000 would look like a reset.
        QTest::newRow("counters past 2^32")
            << std::optional(PeerCounters{5000000000ULL, 1, t})
            << PeerCounters{9000000000ULL, 2, t + 60} << ReadingKind::Interval
            << I{t, t + 60, 4000000000ULL, 1, 0};
    }

    void intervalRules() {
        QFETCH(std::optional<PeerCounters>, before);
        QFETCH(PeerCounters, now);
        QFETCH(ReadingKind, kind);
        QFETCH(PeerTrafficInterval, interval);
        const ReadingOutcome outcome = peer_traffic_interval(before, now);
        QCOMPARE(outcome.kind, kind);
        if (kind == ReadingKind::Interval)
            QCOMPARE(outcome.interval, interval);
    }

    // The buckets of one archive an interval's bytes go into.
    void buckets_data() {
        QTest::addColumn<PeerTrafficInterval>("interval");
        QTest::addColumn<TrafficResolution>("resolution");
        QTest::addColumn<QList<TrafficBucket>>("expected");
        const qint64 t = utc("2024-05-01T10:00:00Z"); // 12:00 in Berlin
        using I = PeerTrafficInterval;
        QTest::newRow("within one bucket")
            << I{t + 10, t + 40, 30, 60, 0} << M5 << QList{bucket(M5, t, 30, 60)};
        // The interval runs from 240 to 360 seconds, 60 of them on each side of the boundary at
        // 300, so each bucket gets half.
        QTest::newRow("across two, by time")
            << I{t + 240, t + 360, 1200, 120, 0} << M5
            << QList{bucket(M5, t, 600, 60), bucket(M5, t + 300, 600, 60)};
        // A bucket's end is not part of it: the interval stops at t + 300 and must not leave an
        // empty bucket there.
        QTest::newRow("ends on the boundary")
            << I{t, t + 300, 7, 7, 0} << M5 << QList{bucket(M5, t, 7, 7)};
        // The moment lies on a boundary and belongs to the bucket that starts there. There is no
        // length to share the bytes by, so all of them go into that one.
        QTest::newRow("zero length: the moment's bucket")
            << I{t + 300, t + 300, 5, 0, 0} << M5 << QList{bucket(M5, t + 300, 5, 0)};
        // Two thirds of the time, 200 of 300 seconds, lie in the first bucket. Its share is
        // rounded down, 6.67 to 6 and 0.67 to 0, and the second gets the rest, 4 and 1. Rounding
        // each share by itself could lose or invent bytes.
        QTest::newRow("rounding adds up") << I{t + 100, t + 400, 10, 1, 0} << M5
                                          << QList{bucket(M5, t, 6, 0), bucket(M5, t + 300, 4, 1)};
        QTest::newRow("no bytes: no bucket")
            << I{t, t + 30, 0, 0, 0} << M5 << QList<TrafficBucket>();
        // Unlike the row before, this one needs a bucket although it holds no bytes, because the
        // flag has no other place to be kept.
        QTest::newRow("a reset of no bytes is kept")
            << I{t, t + 30, 0, 0, P} << M5 << QList{bucket(M5, t, 0, 0, P)};
        QTest::newRow("local hour") << I{t + 3000, t + 4200, 100, 0, 0} << H
                                    << QList{bucket(H, t, 50, 0), bucket(H, t + 3600, 50, 0)};
        // The three hours start at half past, so they touch four buckets: half an hour, two whole
        // hours, half an hour. Of 600 bytes these get 100, 200, 200 and 100, and each carries the
        // gap's flag.
        QTest::newRow("gap over three hours, spread")
            << I{t + 1800, t + 1800 + 3 * 3600, 600, 6, G} << H
            << QList{bucket(H, t, 100, 1, G), bucket(H, t + 3600, 200, 2, G),
                     bucket(H, t + 7200, 200, 2, G), bucket(H, t + 10800, 100, 1, G)};
        // The day starts at Berlin's midnight, which is 22:00 UTC of the day before, and not at
        // midnight UTC.
        QTest::newRow("local day")
            << I{t, t + 3600, 9, 9, 0} << D << QList{bucket(D, local("2024-05-01T00:00:00"), 9, 9)};
        // One hour lies before midnight and two after it, so the 300 bytes split into 100 and 200.
        QTest::newRow("across local midnight")
            << I{local("2024-05-01T23:00:00"), local("2024-05-02T02:00:00"), 300, 30, G} << D
            << QList{bucket(D, local("2024-05-01T00:00:00"), 100, 10, G),
                     bucket(D, local("2024-05-02T00:00:00"), 200, 20, G)};
        // A gap longer than the archive keeps: only what it still keeps,
        // by its share of the interval.
        QTest::newRow("gap past the 5-minute archive")
            << I{t - 60LL * 86400, t, 60 * 288, 0, G} << M5 << [&] {
                   QList<TrafficBucket> kept;
                   // 60 days have 60 * 288 buckets of 5 minutes and the interval has as many
                   // bytes, so each bucket kept expects exactly one. Bytes from before the kept
                   // time are left out, not pushed into the buckets that remain.
                   for (qint64 s = t - TRAFFIC_FIVE_MINUTES_KEPT_S; s < t; s += 300)
                       kept << bucket(M5, s, 1, 0, G);
                   return kept;
               }();
    }

    void buckets() {
        QFETCH(PeerTrafficInterval, interval);
        QFETCH(TrafficResolution, resolution);
        QFETCH(QList<TrafficBucket>, expected);
        QCOMPARE(traffic_buckets(interval, resolution), expected);
    }

    // A run of listings with a restart of the interface and a time without
    // listings: every archive holds what was transferred, no more.
    void listingsThroughResets() {
        PeerTrafficTracker tracker;
        const qint64 t = utc("2024-05-01T10:00:00Z");
        QList<PeerTrafficUpdate> all;
        // Collects the updates for the sums at the end and hands them back for checks on this one
        // listing. The tracker remembers the last counters, so the order of the calls is part of
        // the test.
        const auto take = [&](const QList<PeerReading>& r) {
            const QList<PeerTrafficUpdate> u = tracker.take(r);
            all += u;
            return u;
        };
        // The base does give an update, only one without buckets: first() would fail on an empty
        // list.
        QCOMPARE(take({reading(PEER, 1000, 2000, t)}).first().buckets.size(), 0); // the base
        take({reading(PEER, 1500, 2600, t + 30)});                                // +500 +600
        take({reading(PEER, 1400, 2500, t + 60)});                     // reset: +1400 +2500
        take({reading(PEER, 1900, 2600, t + 90)});                     // +500 +100
        // An older listing gives no update at all and leaves the counters of t + 90 in place. The
        // next line depends on that: its +1000 is counted from 1900 and 2600, not from the older
        // values.
        QCOMPARE(take({reading(PEER, 1800, 2400, t + 80)}).size(), 0); // older: passed over
        take({reading(PEER, 2900, 3600, t + 90 + 86400)});             // gap: +1000 +1000
        const ArchiveSums sums = sums_of(all);
        for (const TrafficAmount& s : {sums.m5, sums.h, sums.d}) {
            // 3400 bytes received and 4200 sent. The reset counts with its new counters in full,
            // and the late listing does not appear.
            QCOMPARE(s.rx, 500u + 1400 + 500 + 1000);
            QCOMPARE(s.tx, 600u + 2500 + 100 + 1000);
            QCOMPARE(s.flags, P | G);
        }
        // The tracker ends on the last listing it accepted, which is what the next difference
        // would start from.
        QCOMPARE(tracker.counters().value(PEER), (PeerCounters{2900, 3600, t + 90 + 86400}));
    }

    // The consolidation drops what each archive no longer keeps; what is
    // left adds up as before in the coarser archives.
    void consolidation() {
        History history(path());
        PeerTrafficTracker tracker;
        const qint64 start = utc("2024-01-01T00:00:00Z");
        // 200 days of a listing every 5 minutes, 1 KiB down and 2 up each.
        const qint64 step = 300;
        // The number of intervals. The loop runs to listings inclusive, so there is one listing
        // more, and the first of them only sets the base.
        const int listings = 200 * 288;
        QList<PeerTrafficUpdate> batch;
        for (int i = 0; i <= listings; ++i) {
            batch += tracker.take({reading(PEER, 1024ULL * i, 2048ULL * i, start + i * step)});
            // Updates are written in groups of 2880, ten days each. The rest is written after the
            // loop.
            if (batch.size() >= 2880) {
                history.write(batch);
                batch.clear();
            }
        }
        history.write(batch);
        const qint64 now = start + listings * step;
        // The start lies on a 5-minute boundary and each step is 5 minutes long, so each interval
        // fills exactly one bucket: 57600 rows before anything is dropped.
        QCOMPARE(history.rows(M5), listings);
        int deleted = 0;
        HistorySqlError error;
        QVERIFY(consolidate_peer_traffic(history.db, now, &deleted, &error));
        QCOMPARE(history.rows(M5), TRAFFIC_FIVE_MINUTES_KEPT_S / step);
        QCOMPARE(history.rows(H), TRAFFIC_HOURS_KEPT_S / 3600);
        // In Berlin the run starts at 01:00 on January 1 and ends at 02:00 on July 19, which
        // touches 201 local days although it lasts 200 times 24 hours. The consolidation drops
        // none of them.
        QCOMPARE(history.rows(D), 201); // every day, and the one just begun
        // The 5-minute rows beyond their limit plus the hour rows beyond theirs. Twelve steps make
        // an hour, so there were 57600 / 12 = 4800 hour rows to begin with.
        QCOMPARE(deleted, listings - TRAFFIC_FIVE_MINUTES_KEPT_S / step +
                              (listings / 12 - TRAFFIC_HOURS_KEPT_S / 3600));
        // What the day archive holds over all of it, and what each archive
        // holds over its last 30 days, are the bytes sent.
        const TrafficScope scope = scope_of(PEER);
        // The period begins a day early because the first day's bucket starts at local midnight,
        // an hour before start.
        const QList<TrafficAmount> whole =
            history.sum(TrafficQuery{scope, D, {{start - 86400, now + 86400}}});
        QCOMPARE(whole.first().rx, 1024ULL * listings);
        QCOMPARE(whole.first().tx, 2048ULL * listings);
        QCOMPARE(whole.first().flags, 0);
        // A local midnight is a boundary in all three archives, so each can answer for exactly the
        // same stretch. From a moment inside a day, the day archive could not be split to match
        // the others.
        const qint64 from = traffic_local_day(now - 20 * 86400).from;
        for (const TrafficResolution r : {M5, H, D}) {
            const QList<TrafficAmount> last =
                history.sum(TrafficQuery{scope, r, {{from, now + 1}}});
            // From midnight 20 days back to 02:00 on the last day are 20 * 288 + 24 = 5784 steps
            // of 1024 bytes.
            QCOMPARE(last.first().rx, 1024ULL * ((now - from) / step));
        }
        // Run again: nothing more to drop.
        QVERIFY(consolidate_peer_traffic(history.db, now, &deleted, &error));
        // The count is set anew by each call and not added to, or the number from the first run
        // would still be here.
        QCOMPARE(deleted, 0);
    }

    // Month and day boundaries in local time.
    void localPeriods_data() {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<int>("months_before");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("hours");
        QTest::newRow("January, 31 days")
            << local("2024-01-15T12:00:00") << 0 << local("2024-01-01T00:00:00")
            << local("2024-02-01T00:00:00") << 31LL * 24;
        // A month includes its first moment and ends before the first of the next one, so
        // February's midnight is not counted to January. 2024 is a leap year, hence 29 days.
        QTest::newRow("the first moment of a month")
            << local("2024-02-01T00:00:00") << 0 << local("2024-02-01T00:00:00")
            << local("2024-03-01T00:00:00") << 29LL * 24;
        QTest::newRow("the last moment of a month")
            << local("2024-01-31T23:59:59") << 0 << local("2024-01-01T00:00:00")
            << local("2024-02-01T00:00:00") << 31LL * 24;
        // 23:30 UTC on January 31 is already 00:30 on February 1 in Berlin, so the answer has to
        // be February.
        QTest::newRow("midnight in Berlin is 23:00 UTC")
            << utc("2024-01-31T23:30:00Z") << 0 << utc("2024-01-31T23:00:00Z")
            << utc("2024-02-29T23:00:00Z") << 29LL * 24;
        // The month begins an hour ahead of UTC and ends two hours ahead, at 22:00 UTC, which
        // leaves 743 hours in place of 744.
        QTest::newRow("March: summer time begins, an hour short")
            << local("2024-03-31T12:00:00") << 0 << utc("2024-02-29T23:00:00Z")
            << utc("2024-03-31T22:00:00Z") << 31LL * 24 - 1;
        QTest::newRow("October: summer time ends, an hour long")
            << local("2024-10-27T12:00:00") << 0 << utc("2024-09-30T22:00:00Z")
            << utc("2024-10-31T23:00:00Z") << 31LL * 24 + 1;
        // Going back one month from January has to change the year too.
        QTest::newRow("last month, from January")
            << local("2024-01-10T08:00:00") << 1 << local("2023-12-01T00:00:00")
            << local("2024-01-01T00:00:00") << 31LL * 24;
        QTest::newRow("last month, across summer time")
            << local("2024-04-02T08:00:00") << 1 << utc("2024-02-29T23:00:00Z")
            << utc("2024-03-31T22:00:00Z") << 31LL * 24 - 1;
    }

    void localPeriods() {
        QFETCH(qint64, at);
        QFETCH(int, months_before);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, hours);
        const TrafficPeriod month = traffic_local_month(at, months_before);
        QCOMPARE(month.from, from);
        QCOMPARE(month.to, to);
        QCOMPARE((month.to - month.from) / 3600, hours);
    }

    void localDays_data() {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("hours");
        QTest::newRow("an ordinary day")
            << local("2024-05-01T13:00:00") << local("2024-05-01T00:00:00") << 24LL;
        QTest::newRow("summer time begins: 23 hours")
            << local("2024-03-31T13:00:00") << local("2024-03-31T00:00:00") << 23LL;
        QTest::newRow("summer time ends: 25 hours")
            << local("2024-10-27T13:00:00") << local("2024-10-27T00:00:00") << 25LL;
        // 01:30 UTC is the second 02:30 of that night. Written as a local time it could mean
        // either one, so the row gives it in UTC.
        QTest::newRow("in the repeated hour")
            << utc("2024-10-27T01:30:00Z") << local("2024-10-27T00:00:00") << 25LL;
    }

    void localDays() {
        QFETCH(qint64, at);
        QFETCH(qint64, from);
        QFETCH(qint64, hours);
        const TrafficPeriod day = traffic_local_day(at);
        QCOMPARE(day.from, from);
        QCOMPARE((day.to - day.from) / 3600, hours);
        // The day archive has to cut its buckets exactly where traffic_local_day() puts the day's
        // ends. Otherwise a total for a day would take in part of a neighbour or lose its own
        // bucket.
        QCOMPARE(traffic_bucket_start(D, at), from);
        QCOMPARE(traffic_bucket_end(D, from), day.to);
        // The hour archive's buckets fill the day exactly.
        int hour_buckets = 0;
        // Each step goes from one bucket's end to the next one's start, so the walk follows real
        // time. The hour skipped in March gives no bucket, and the one repeated in October gives
        // two.
        for (qint64 h = day.from; h < day.to; h = traffic_bucket_end(H, h)) {
            QCOMPARE(traffic_bucket_start(H, h), h);
            ++hour_buckets;
        }
        QCOMPARE(hour_buckets, hours);
    }

    // Listings written through the rules, then asked for by local periods:
    // the month's end at midnight, a listing across it, summer time.
    void monthTotals_data() {
        QTest::addColumn<qint64>("first");  // the listing that sets the base
        QTest::addColumn<qint64>("second"); // 600 bytes each way since then
        QTest::addColumn<qint64>("asked");  // "now" of the question
        QTest::addColumn<quint64>("today");
        QTest::addColumn<quint64>("this_month");
        QTest::addColumn<quint64>("last_month");
        // 600 bytes in 300 seconds are 2 a second. The 120 seconds before midnight give January
        // 240 bytes and the 180 after it give February 360.
        QTest::newRow("across midnight at January's end, asked in February")
            << local("2024-01-31T23:58:00") << local("2024-02-01T00:03:00")
            << local("2024-02-01T09:00:00") << 360ULL << 360ULL << 240ULL;
        // With January 31 as "now", the bytes after midnight belong to a month that is not asked
        // for: they appear in none of the three sums.
        QTest::newRow("the same, asked on January 31")
            << local("2024-01-31T23:58:00") << local("2024-02-01T00:03:00")
            << local("2024-01-31T23:59:00") << 240ULL << 240ULL << 0ULL;
        QTest::newRow("within the last 5 minutes of a month")
            << local("2024-01-31T23:54:00") << local("2024-01-31T23:59:00")
            << local("2024-02-01T00:10:00") << 0ULL << 0ULL << 600ULL;
        QTest::newRow("the first 5 minutes of a month")
            << local("2024-02-01T00:00:00") << local("2024-02-01T00:05:00")
            << local("2024-02-01T00:10:00") << 600ULL << 600ULL << 0ULL;
        // The clock jumps from 02:00 to 03:00, so 01:57 to 03:02 is 5 minutes of real time, and
        // all of it lies on March 31.
        QTest::newRow("across the night summer time begins")
            << local("2024-03-31T01:57:00") << local("2024-03-31T03:02:00")
            << local("2024-03-31T12:00:00") << 600ULL << 600ULL << 0ULL;
        // On the local clock the second listing is earlier, 02:03 after 02:58, but 5 minutes have
        // really passed. It must not be taken for an old listing.
        QTest::newRow("in the repeated hour of October's end")
            << utc("2024-10-27T00:58:00Z") << utc("2024-10-27T01:03:00Z")
            << local("2024-11-01T10:00:00") << 0ULL << 0ULL << 600ULL;
        QTest::newRow("across midnight at October's end, after summer time")
            << local("2024-10-31T23:59:00") << local("2024-11-01T00:04:00")
            << local("2024-11-01T10:00:00") << 480ULL << 480ULL << 120ULL;
    }

    void monthTotals() {
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        QFETCH(qint64, asked);
        QFETCH(quint64, today);
        QFETCH(quint64, this_month);
        QFETCH(quint64, last_month);
        History history(path());
        PeerTrafficTracker tracker;
        // The first write carries the base alone, and the second the buckets of the 600 bytes.
        history.write(tracker.take({reading(PEER, 1000, 5000, first)}));
        history.write(tracker.take({reading(PEER, 1600, 5600, second)}));
        // The summary asks for three periods in this order: today, this month, last month.
        const QList<TrafficAmount> sums = history.sum(traffic_summary_query(scope_of(PEER), asked));
        QCOMPARE(sums.size(), 3);
        QCOMPARE(sums[0].rx, today);
        QCOMPARE(sums[1].rx, this_month);
        QCOMPARE(sums[2].rx, last_month);
        QCOMPARE(sums[1].tx, this_month);
        // The archive of hours holds the same two days.
        const TrafficPeriod month = traffic_local_month(asked);
        const TrafficPeriod before = traffic_local_month(asked, 1);
        // The hour archive is asked for the same two months and has to agree with the summary,
        // which shows that both archives split the interval at the same midnight.
        const QList<TrafficAmount> hours = history.sum(
            TrafficQuery{scope_of(PEER), H, {{before.from, before.to}, {month.from, month.to}}});
        QCOMPARE(hours[0].rx, last_month);
        QCOMPARE(hours[1].rx, this_month);
    }

    // The chart's buckets: 24 local hours, 30 local days, 12 local months,
    // the current one last.
    void chartRanges() {
        const qint64 now = local("2024-03-31T10:20:00"); // summer time since 02:00
        const TrafficScope scope = scope_of(PEER);
        const TrafficQuery hours = traffic_chart_query(scope, TrafficChartRange::Hours24, now);
        QCOMPARE(hours.resolution, H);
        QCOMPARE(hours.periods.size(), 24);
        QCOMPARE(hours.periods.last().from, local("2024-03-31T10:00:00"));
        // On an ordinary day the first of 24 hours would start at 11:00 the day before. The hour
        // skipped in the night shifts it to 10:00, as the buckets are counted in real hours.
        QCOMPARE(hours.periods.first().from, local("2024-03-30T10:00:00"));
        const TrafficQuery days = traffic_chart_query(scope, TrafficChartRange::Days30, now);
        QCOMPARE(days.resolution, D);
        QCOMPARE(days.periods.size(), 30);
        QCOMPARE(days.periods.last(), traffic_local_day(now));
        // March 2 to March 31 are 30 days, the current one included.
        QCOMPARE(days.periods.first().from, local("2024-03-02T00:00:00"));
        const TrafficQuery months = traffic_chart_query(scope, TrafficChartRange::Months12, now);
        QCOMPARE(months.periods.size(), 12);
        QCOMPARE(months.periods.first().from, local("2023-04-01T00:00:00"));
        QCOMPARE(months.periods.last(), traffic_local_month(now));
        // Each period has to start where the one before ends. A hole would hide traffic from the
        // chart, and an overlap would show it twice.
        for (const TrafficQuery* q : {&hours, &days, &months}) {
            for (qsizetype i = 1; i < q->periods.size(); ++i)
                QCOMPARE(q->periods[i].from, q->periods[i - 1].to);
        }
    }

    void monthsCsv() {
        const qint64 now = local("2024-03-15T10:00:00");
        const TrafficQuery query = traffic_months_query(TrafficScope{}, now, 4);
        // Four months, oldest first, from December 2023 to March 2024. December has no data and
        // comes before the first month that has some, so the text leaves it out; February is just
        // as empty but lies between two others and is written with zeros.
        const QList<TrafficAmount> sums = {TrafficAmount{}, TrafficAmount{10, 20, 0, 5},
                                           TrafficAmount{}, TrafficAmount{3, 4, P | G, 2}};
        QCOMPARE(traffic_months_csv(query, sums),
                 QByteArray("Monat,Empfangen (Bytes),Gesendet (Bytes),Hinweis\r\n"
                            "2024-01,10,20,\r\n"
                            "2024-02,0,0,\r\n"
                            "2024-03,3,4,mindestens geschätzt\r\n"));
    }

    // The store: written through the recorder, asked asynchronously; the
    // counters across a restart of Kelvane make the time between one gap.
    void storeAcrossRuns() {
        // Two hours back, so that the last listing, at t + 3660, is still in the past.
        const qint64 t = QDateTime::currentSecsSinceEpoch() - 7200;
        {
            // The block stands for one run of the program: recorder and store are destroyed at its
            // end, before the next store opens the same file.
            HistoryStore store(path(), 0);
            PeerTrafficRecorder recorder(store);
            recorder.record({reading(PEER, 100, 100, t), reading(OTHER, 0, 0, t)});
            recorder.record({reading(PEER, 400, 200, t + 60), reading(OTHER, 50, 60, t + 60)});
            QTRY_VERIFY(recorder.ready());
        }
        HistoryStore store(path(), 0);
        PeerTrafficRecorder recorder(store);
        // QTRY_VERIFY keeps the event loop running while it waits, which lets the store's answers
        // arrive.
        QTRY_VERIFY(recorder.ready());
        // Kelvane did not run for an hour; the counters went on.
        recorder.record({reading(PEER, 1400, 1200, t + 3660), reading(OTHER, 10, 10, t + 3660)});
        // The spy has to exist before the question is asked, or the answer could come unseen.
        QSignalSpy answers(&store, &HistoryStore::traffic_loaded);
        TrafficQuery whole{scope_of(PEER), D, {{t - 2 * 86400, t + 2 * 86400}}};
        const quint64 request = store.load_traffic(whole);
        QTRY_COMPARE(answers.size(), 1);
        // The signal carries the number that load_traffic() returned, so a caller with several
        // questions open can match the answers.
        QCOMPARE(answers[0][0].toULongLong(), request);
        const auto sums = answers[0][1].value<QList<TrafficAmount>>();
        QCOMPARE(sums.size(), 1);
        // 300 bytes from the first run and 1000 across the pause. The second run has to go on from
        // the stored counters: with its first listing as a new base, those 1000 would be missing.
        QCOMPARE(sums[0].rx, 1300u);
        QCOMPARE(sums[0].tx, 1100u);
        QCOMPARE(sums[0].flags, G);

        QSignalSpy by_peer(&store, &HistoryStore::traffic_by_peer_loaded);
        // Without a key the scope takes in both peers of the interface. load_traffic_by_peer()
        // answers with one list for each key, load_traffic() with their sum.
        whole.scope.public_key.clear();
        store.load_traffic_by_peer(whole);
        QTRY_COMPARE(by_peer.size(), 1);
        const auto peers = by_peer[0][1].value<QHash<QString, QList<TrafficAmount>>>();
        QCOMPARE(peers.size(), 2);
        // The second peer's counter went from 0 to 50 and then fell to 10, a reset: 50 + 10. It
        // happened during the pause, so G and P are both set.
        QCOMPARE(peers.value("key-b").first().rx, 50u + 10);
        QCOMPARE(peers.value("key-b").first().flags, G | P);
        store.load_traffic(whole);
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers[1][1].value<QList<TrafficAmount>>().first().rx, 1300u + 60);
    }

    // A history of schema 1, as the version before wrote it (12 events),
    // keeps its events and gains the traffic's tables.
    void migrationFromVersion1() {
        QVERIFY(QFile::copy(QStringLiteral(KELVANE_TEST_DATA "/history/v1.sqlite"), path()));
        // A copied file takes over the source's permissions, which may not allow writing, and the
        // upgrade has to write to it.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
        {
            SqlFile before(path());
            QCOMPARE(before.value("PRAGMA user_version").toInt(), 1);
            QVERIFY(!before.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'peer_traffic'")
                         .toInt());
        }
        // The SQL text of the events table and of the four names that go with it, taken before the
        // upgrade. Compared with the same texts at the end, it shows that these definitions were
        // left as they were.
        QStringList sql_before;
        {
            SqlFile before(path());
            for (const char* name : {"events", "events_newest", "events_per_server",
                                     "events_unseen", "events_received"})
                sql_before << before
                                  .value(QStringLiteral("SELECT sql FROM sqlite_master WHERE "
                                                        "name = '%1'")
                                             .arg(QLatin1String(name)))
                                  .toString();
        }
        {
            HistoryStore store(path(), 0);
            QSignalSpy problems(&store, &HistoryStore::problem);
            const QList<WatchEvent> events = load_and_wait(store);
            QCOMPARE(events.size(), 12);
            // Events come newest first, so id 12 leads the list and the oldest one closes it.
            QCOMPARE(events.first().id, 12);
            QCOMPARE(events.first().details, QString("Exit-Code 137"));
            QCOMPARE(events.last().object_name, QString("ereignis-0"));
            PeerTrafficRecorder recorder(store);
            const qint64 t = QDateTime::currentSecsSinceEpoch();
            recorder.record({reading(PEER, 0, 0, t - 60)});
            recorder.record({reading(PEER, 10, 20, t)});
            QTRY_VERIFY(recorder.ready());
            QSignalSpy answers(&store, &HistoryStore::traffic_loaded);
            // Ten minutes on either side take in both buckets if the minute between the two
            // listings crosses a 5-minute boundary.
            store.load_traffic(TrafficQuery{scope_of(PEER), M5, {{t - 600, t + 600}}});
            QTRY_COMPARE(answers.size(), 1);
            QCOMPARE(answers[0][1].value<QList<TrafficAmount>>().first().tx, 20u);
            QCOMPARE(problems.size(), 0);
        }
        SqlFile after(path());
        QCOMPARE(after.value("PRAGMA user_version").toInt(), 2);
        QCOMPARE(history_schema_version(), 2);
        QCOMPARE(after.value("SELECT COUNT(*) FROM events").toInt(), 12);
        QCOMPARE(after.value("SELECT COUNT(*) FROM peer_traffic_peers").toInt(), 1);
        // One bucket in each of the three archives at least. There are more when the minute
        // crosses a boundary, so an exact count would depend on when the test runs.
        QVERIFY(after.value("SELECT COUNT(*) FROM peer_traffic").toInt() >= 3);
        QStringList sql_after;
        for (const char* name :
             {"events", "events_newest", "events_per_server", "events_unseen", "events_received"})
            sql_after << after
                             .value(
                                 QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'")
                                     .arg(QLatin1String(name)))
                             .toString();
        QCOMPARE(sql_after, sql_before);
        QCOMPARE(QDir(m_dir->path()).entryList({"*unreadable*"}), QStringList());
    }
};

// No widgets are used, so the test runs without a display. The application object it still gets
// supplies the event loop that the store's signals and the QTRY checks need.
QTEST_GUILESS_MAIN(TestPeerTraffic)
#include "test_peer_traffic.moc"
