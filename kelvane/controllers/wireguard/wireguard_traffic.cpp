/*
 * Turns cumulative transfer counters into rates and lays out the axes that show them. Each update
 * compares a listing with the baseline the one before left in m_seen, replaces the rates per peer,
 * and adds the interface's sum to a history bounded by the window. Listings must therefore come in
 * with rising times. The axis functions keep no state and work from their arguments alone.
 */
#include "controllers/wireguard/wireguard_traffic.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// update and rate must build their keys the same way, or lookups find nothing.
QString key_of(const QString& interface, const QString& peer) {
    return interface + QLatin1Char('\n') + peer;
}

// Bytes per second between two readings of one counter; a counter that went
// down started again from zero meanwhile, and its bytes before are unknown.
double per_second(quint64 before, quint64 now, qint64 msecs) {
    // The counters are unsigned, so subtracting a larger earlier value would wrap to a huge
    // number.
    if (now < before || msecs <= 0)
        return 0;
    return static_cast<double>(now - before) * 1000.0 / static_cast<double>(msecs);
}

} // namespace

void WireguardTraffic::update(const QList<WireguardInterface>& interfaces, qint64 msecs) {
    QHash<QString, Seen> seen;
    QHash<QString, TrafficRate> rates;
    for (const WireguardInterface& interface : interfaces) {
        TrafficRate total;
        bool measured = false;
        for (const WireguardPeer& peer : interface.peers) {
            const QString key = key_of(interface.name, peer.public_key);
            // Recorded before the checks below, so a peer skipped this time still has a baseline
            // for the next listing.
            seen.insert(key, Seen{peer.rx_bytes, peer.tx_bytes, msecs});
            const auto before = m_seen.constFind(key);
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
        // A first listing adds no sample. Once a history exists, an interface whose peers are all
        // unmeasured gets a zero sample instead of a gap.
        if (measured || (!interface.peers.isEmpty() && !history.isEmpty()))
            history.append(TrafficSample{msecs, total});
        // A sample exactly m_window old stays.
        while (!history.isEmpty() && history.first().msecs < msecs - m_window)
            history.removeFirst();
    }
    // Replaced only after the loop, which still reads the old baselines. A peer missing from this
    // listing loses its baseline and needs two listings again before it has a rate.
    m_seen = std::move(seen);
    m_rates = std::move(rates);
}

void WireguardTraffic::clear() {
    m_seen.clear();
    m_rates.clear();
    m_history.clear();
}

std::optional<TrafficRate> WireguardTraffic::rate(const QString& interface,
                                                  const QString& peer) const {
    const auto found = m_rates.constFind(key_of(interface, peer));
    return found == m_rates.constEnd() ? std::nullopt : std::optional(*found);
}

QList<TrafficSample> WireguardTraffic::history(const QString& interface) const {
    return m_history.value(interface);
}

// Negative rates become 0 before the cast to an unsigned type.
QString WireguardTraffic::rate_text(double bytes_per_second) {
    return wg_bytes_text(static_cast<quint64>(qRound64(std::max(0.0, bytes_per_second)))) +
           QStringLiteral("/s");
}

namespace {

// wg's units (powers of 1024) with `per` after them ("/s", or none).
RateAxis axis_of(double peak, QLatin1String per) {
    // The largest unit that keeps the peak at 1 or more.
    static const char* const units[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    double scale = 1;
    // A peak of 1536 stops at KiB with value 1.5; beyond GiB the number just grows.
    while (unit < 3 && peak >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    // The lower bound also keeps log10 below away from zero.
    const double value = std::max(peak / scale, 1.0); // no traffic: 0 to 1 B/s
    // About four steps of 1, 2 or 5 times a power of ten.
    const double raw = value / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // Used when raw exceeds 5 times the magnitude: value 30 gives raw 7.5, so step 10 and three
    // steps.
    double step = magnitude * 10;
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * magnitude >= raw) {
            step = factor * magnitude;
            break;
        }
    }
    // The small subtraction keeps a rounding error from adding a step. Value 1.5 with step 0.5
    // gives 3 steps, one decimal and a top of 1536 bytes.
    const int steps = static_cast<int>(std::ceil(value / step - 1e-9));
    const int decimals = step >= 1 ? 0 : static_cast<int>(-std::floor(std::log10(step)));
    RateAxis axis;
    axis.top = steps * step * scale;
    for (int i = 0; i <= steps; ++i) {
        axis.ticks << i * step * scale;
        axis.labels << (i == 0 ? QStringLiteral("0")
                               : QStringLiteral("%1 %2%3").arg(
                                     QString::number(i * step, 'f', decimals),
                                     QLatin1String(units[unit]), per));
    }
    return axis;
}

} // namespace

RateAxis rate_axis(double peak) { return axis_of(peak, QLatin1String("/s")); }

RateAxis amount_axis(double peak) { return axis_of(peak, QLatin1String()); }

QList<TimeTick> time_axis(qint64 shown_msecs) {
    // Steps that give two to six ticks over the shown time.
    static const qint64 steps[] = {10000, 15000, 30000, 60000, 120000, 300000, 600000, 1800000};
    qint64 step = steps[std::size(steps) - 1];
    for (const qint64 s : steps) {
        // Whole division: 600000 ms takes the 120000 step (quotient 5), giving six ticks from 0 to
        // 10 minutes. From three hours on, the largest step remains and the ticks exceed six.
        if (shown_msecs / s <= 5) {
            step = s;
            break;
        }
    }
    QList<TimeTick> ticks;
    for (qint64 before = 0; before <= shown_msecs; before += step) {
        QString label;
        // Zero is tested first because it would also pass the whole-minute test; 90000 fails both
        // and reads "-90 s".
        if (before == 0)
            label = QCoreApplication::translate("WireguardTraffic", "jetzt");
        else if (before % 60000 == 0)
            label = QStringLiteral("-%1 min").arg(before / 60000);
        else
            label = QStringLiteral("-%1 s").arg(before / 1000);
        ticks << TimeTick{before, label};
    }
    return ticks;
}
