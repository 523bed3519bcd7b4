#pragma once

#include "controllers/wireguard/wireguard_controller.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Bytes per second, received and sent.
struct TrafficRate {
    double rx = 0;
    double tx = 0;
};

struct TrafficSample {
    qint64 msecs = 0; // when the listing was taken (steady_clock_msecs)
    TrafficRate rate; // over the time since the listing before
};

// The rate axis of a traffic chart: from 0 up to `top` bytes per second,
// with a line at each tick, labelled in one of wg's units ("1.5 KiB/s").
struct RateAxis {
    double top = 0;
    QList<double> ticks; // bytes per second, from 0 up to top
    QStringList labels;  // one per tick
};
// An axis that holds `peak` (bytes per second) with a few round steps.
RateAxis rate_axis(double peak);
// The same for amounts (bytes, "1.5 KiB"): the axis of traffic over time.
RateAxis amount_axis(double peak);

// The time axis: a tick (in milliseconds before the newest sample) at each
// round number of minutes or seconds over `shown_msecs`, labelled "-5 min",
// "-30 s" and "jetzt" for the newest.
struct TimeTick {
    qint64 msecs_before = 0;
    QString label;
};
QList<TimeTick> time_axis(qint64 shown_msecs);

// Rates from the transfer counters of successive listings: per peer, and the
// sum per interface over the last minutes. A counter that went down (the
// tunnel was restarted) counts as no traffic for that interval rather than
// as a huge jump.
class WireguardTraffic {
public:
    explicit WireguardTraffic(qint64 window_msecs = 10 * 60 * 1000) : m_window(window_msecs) {}

    // The counters of a new listing, taken at `msecs`.
    void update(const QList<WireguardInterface>& interfaces, qint64 msecs);
    void clear();

    // nullopt until a peer has been seen in two listings.
    std::optional<TrafficRate> rate(const QString& interface, const QString& peer) const;
    // The interface's samples within the window, oldest first.
    QList<TrafficSample> history(const QString& interface) const;

    // "1.20 KiB/s", in wg's units
    static QString rate_text(double bytes_per_second);

private:
    struct Seen {
        quint64 rx = 0;
        quint64 tx = 0;
        qint64 msecs = 0;
    };
    qint64 m_window;
    QHash<QString, Seen> m_seen;         // by interface + '\n' + peer key
    QHash<QString, TrafficRate> m_rates; // the same keys
    QHash<QString, QList<TrafficSample>> m_history;
};
