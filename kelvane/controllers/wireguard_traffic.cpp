/*
 * Turns the growing byte counters of WireGuard peers into transfer rates and a short history per
 * interface. Each update compares the new counters with those remembered from the update before,
 * stores a rate per peer and adds their sum to the interface's history. A rate therefore needs two
 * updates with rising time stamps. The getters only read what the last update left behind.
 */
#include "wireguard_traffic.h"

#include <algorithm>

namespace {

// The line break keeps the two parts apart: without it "wg1" with "0abc" and "wg10" with "abc"
// would share a key.
QString key_of(const QString& interface, const QString& peer) {
    return interface + QLatin1Char('\n') + peer;
}

// Bytes per second between two readings of one counter; a counter that went
// down started again from zero meanwhile, and its bytes before are unknown.
double per_second(quint64 before, quint64 now, qint64 msecs) {
    // Also keeps the unsigned subtraction from wrapping round to a huge number and the division
    // from meeting zero. Example: 1000 to 4000 bytes in 2000 ms gives 3000 * 1000 / 2000 = 1500
    // bytes per second.
    if (now < before || msecs <= 0)
        return 0;
    return static_cast<double>(now - before) * 1000.0 / static_cast<double>(msecs);
}

} // namespace

void WireguardTraffic::update(const QList<WireguardInterface>& interfaces, qint64 msecs) {
    // Built afresh and swapped in at the end, so peers that are gone drop out, while m_seen still
    // holds the previous readings during the loop.
    QHash<QString, Seen> seen;
    QHash<QString, TrafficRate> rates;
    for (const WireguardInterface& interface : interfaces) {
        TrafficRate total;
        bool measured = false;
        for (const WireguardPeer& peer : interface.peers) {
            const QString key = key_of(interface.name, peer.public_key);
            seen.insert(key, Seen{peer.rx_bytes, peer.tx_bytes, msecs});
            const auto before = m_seen.constFind(key);
            // No rate for a peer seen for the first time or without time passing; its counters are
            // already stored as the base for the next update.
            if (before == m_seen.constEnd() || msecs <= before->msecs)
                continue;
            const qint64 span = msecs - before->msecs;
            const TrafficRate rate{per_second(before->rx, peer.rx_bytes, span),
                                   per_second(before->tx, peer.tx_bytes, span)};
            rates.insert(key, rate);
            total.rx += rate.rx;
            total.tx += rate.tx;
            measured = true;
        }
        QList<TrafficSample>& history = m_history[interface.name];
        // A first reading starts no history. Once there is one, an update without a measured peer
        // adds a zero sample, so the curve goes on without a gap.
        if (measured || (!interface.peers.isEmpty() && !history.isEmpty()))
            history.append(TrafficSample{msecs, total});
        // Samples are in order of time, so the oldest are at the front; one exactly m_window old
        // stays.
        while (!history.isEmpty() && history.first().msecs < msecs - m_window)
            history.removeFirst();
    }
    m_seen = std::move(seen);
    m_rates = std::move(rates);
}

void WireguardTraffic::clear() {
    m_seen.clear();
    m_rates.clear();
    m_history.clear();
}

// nullopt means not measured yet, unlike a rate of 0 for an idle peer.
std::optional<TrafficRate> WireguardTraffic::rate(const QString& interface,
                                                  const QString& peer) const {
    const auto found = m_rates.constFind(key_of(interface, peer));
    return found == m_rates.constEnd() ? std::nullopt : std::optional(*found);
}

QList<TrafficSample> WireguardTraffic::history(const QString& interface) const {
    return m_history.value(interface);
}

QString WireguardTraffic::rate_text(double bytes_per_second) {
    // Cut off at zero before the cast, as a negative number would become a huge unsigned one.
    return wg_bytes_text(static_cast<quint64>(qRound64(std::max(0.0, bytes_per_second)))) +
           QStringLiteral("/s");
}
