// What a server's container event stream prints, read in pieces of any size
// and judged by the rules; and the tunnel rules over the summary's listing.
#include "controllers/fleet/fleet_summary.h"
#include "controllers/watch/docker_watch.h"
#include "controllers/watch/tunnel_watch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The first byte picks where the stream is cut: the same lines must give
    // the same events however they arrive.
    const qsizetype piece = size > 0 ? 1 + data[0] % 64 : 1;
    DockerEventReader whole;
    DockerEventReader pieces;
    const QList<DockerEvent> at_once = whole.feed(all);
    QList<DockerEvent> in_pieces;
    for (qsizetype at = 0; at < all.size(); at += piece)
        in_pieces += pieces.feed(all.sliced(at, std::min(piece, all.size() - at)));
    if (at_once.size() != in_pieces.size() || whole.started_nano() != pieces.started_nano())
        __builtin_trap();
    ContainerWatch rules;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'767'000'000'000LL, Qt::UTC);
    for (const DockerEvent& event : at_once) {
        if (event.time_nano <= 0 || event.id.isEmpty())
            __builtin_trap();
        for (const WatchEvent& told : rules.take(QStringLiteral("s"), event, now)) {
            if (told.server_time.isNull() || told.object_id != event.id)
                __builtin_trap();
        }
    }
    (void)rules.tick(QStringLiteral("s"), now.addDays(1), now);
    (void)docker_events_command(whole.started_nano());

    // The same bytes as a summary, through the tunnel rules twice.
    TunnelWatch tunnels(5);
    const FleetSummary summary = parse_fleet_summary(QString::fromUtf8(all));
    (void)tunnels.update(QStringLiteral("s"), tunnel_snapshot(summary), now);
    (void)tunnels.update(QStringLiteral("s"), tunnel_snapshot(summary), now.addSecs(60));
    return 0;
}
