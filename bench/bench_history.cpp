// The peers' traffic history at its size: a year of listings every 5 minutes
// for 100 peers of one interface, through the same rules and writes the app
// uses (PeerTrafficTracker, write_peer_traffic in batches of an hour's
// listings, the consolidation every simulated hour), into a temporary
// history file. Then, on a connection opened afresh, the monthly totals of
// every peer (12 local months, one question) and a 12-month chart of one
// peer, each the quickest of 5 runs:
//   history rows=… db_mb=… month_totals_ms=… chart_12m_ms=…
// The counters grow by a different amount per peer and listing; each peer's
// interface restarts (counters back to zero) once a month. Targets: each
// question under 50 ms, the file under 50 MB. Not a test: it prints figures
// and never fails.
#include "best_ms.h"
#include "controllers/wireguard/peer_traffic.h"
#include "core/history/history_database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int PEERS = 100;
constexpr qint64 STEP = 300;
constexpr int LISTINGS = 365 * 288;
constexpr int BATCH = 12; // an hour of listings per transaction

double file_mb(const QString& path) {
    qint64 bytes = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
        bytes += QFileInfo(path + QLatin1String(suffix)).size();
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const QString server = QStringLiteral("bench-server");
    const QString interface = QStringLiteral("wg0");
    QList<PeerKey> peers;
    for (int p = 0; p < PEERS; ++p)
        peers.append(PeerKey{server, interface,
                             QStringLiteral("peer-%1-key").arg(p, 3, 10, QLatin1Char('0'))});
    const qint64 end = QDateTime::currentSecsSinceEpoch() / STEP * STEP;
    const qint64 start = end - static_cast<qint64>(LISTINGS) * STEP;

    {
        open_history_database(path, QStringLiteral("bench-write"));
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench-write"));
        PeerTrafficTracker tracker;
        QList<quint64> rx(PEERS, 0), tx(PEERS, 0);
        QList<PeerTrafficUpdate> batch;
        for (int i = 0; i <= LISTINGS; ++i) {
            const qint64 at = start + i * STEP;
            QList<PeerReading> readings;
            readings.reserve(PEERS);
            for (int p = 0; p < PEERS; ++p) {
                if (i > 0 && (i + p * 97) % (30 * 288) == 0) {
                    rx[p] = 0; // the interface restarted
                    tx[p] = 0;
                }
                rx[p] += 4096 + static_cast<quint64>((i * 7919 + p * 104729) % 1000000);
                tx[p] += 1024 + static_cast<quint64>((i * 104729 + p * 7919) % 250000);
                readings.append(PeerReading{peers[p], PeerCounters{rx[p], tx[p], at}});
            }
            batch += tracker.take(readings);
            if (i % BATCH == 0) {
                HistorySqlError error;
                if (!write_peer_traffic(db, batch, &error)) {
                    std::fprintf(stderr, "write failed: %s\n", qPrintable(error.text));
                    return 1;
                }
                batch.clear();
                int deleted = 0;
                consolidate_peer_traffic(db, at, &deleted, &error);
            }
        }
        HistorySqlError error;
        write_peer_traffic(db, batch, &error);
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db = QSqlDatabase();
        close_history_database(QStringLiteral("bench-write"));
    }

    open_history_database(path, QStringLiteral("bench-read"));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench-read"));
    const qint64 rows = count_traffic_rows(db);
    const TrafficQuery months =
        traffic_months_query(TrafficScope{server, interface, QString()}, end, 12);
    const TrafficQuery chart = traffic_chart_query(
        TrafficScope{server, interface, peers[42].public_key}, TrafficChartRange::Months12, end);
    qsizetype answered = 0;
    const double month_totals_ms = best_ms(5, [&] {
        HistorySqlError error;
        answered = sum_peer_traffic_by_peer(db, months, &error).size();
    });
    quint64 chart_bytes = 0;
    const double chart_ms = best_ms(5, [&] {
        HistorySqlError error;
        chart_bytes = 0;
        for (const TrafficAmount& a : sum_peer_traffic(db, chart, &error))
            chart_bytes += a.rx;
    });
    if (answered != PEERS || chart_bytes == 0)
        std::fprintf(stderr, "unexpected answers: %lld peers, %llu bytes\n",
                     static_cast<long long>(answered),
                     static_cast<unsigned long long>(chart_bytes));
    std::printf("history rows=%lld db_mb=%.1f month_totals_ms=%.2f chart_12m_ms=%.2f\n",
                static_cast<long long>(rows), file_mb(path), month_totals_ms, chart_ms);
    db = QSqlDatabase();
    close_history_database(QStringLiteral("bench-read"));
    return 0;
}
