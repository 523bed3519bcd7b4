/*
 * Draws the received and sent rates as two curves under a one-line legend. set_history() stores
 * the samples and asks for a repaint, and paintEvent() works everything out anew from them: the
 * peak, the time span shown, the legend and the curves. The samples must come oldest first,
 * because the last one is taken as the newest.
 */
#include "traffic_chart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QColor RECEIVED(QStringLiteral("#2ecc71"));
const QColor SENT(QStringLiteral("#3498db"));

} // namespace

TrafficChart::TrafficChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TrafficChart::set_history(const QList<TrafficSample>& samples, qint64 window_msecs) {
    m_samples = samples;
    m_window = std::max<qint64>(1, window_msecs);
    update();
}

void TrafficChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 18 pixels left free at the top hold the legend, which is 16 high.
    const QRect plot = rect().adjusted(4, 18, -4, -4);
    painter.setPen(QColor(QStringLiteral("#3c3c3c")));
    painter.drawRect(plot);

    double peak = 0;
    for (const TrafficSample& s : m_samples)
        peak = std::max({peak, s.rate.rx, s.rate.tx});
    // A young connection fills a minute first; the width grows with the
    // measurements up to the whole window.
    const qint64 span = m_samples.isEmpty() ? 0 : m_samples.last().msecs - m_samples.first().msecs;
    const qint64 shown = std::clamp<qint64>(span, 60000, m_window);
    painter.setPen(palette().color(QPalette::WindowText));
    // The minutes are rounded up: 61000 ms shown gives (61000 + 59999) / 60000 = 2.
    const QString legend = m_samples.isEmpty()
                               ? QStringLiteral("Datenverkehr: noch keine Messung")
                               : QStringLiteral("↓ %1   ↑ %2   (Spitze %3, letzte %4 min)")
                                     .arg(WireguardTraffic::rate_text(m_samples.last().rate.rx),
                                          WireguardTraffic::rate_text(m_samples.last().rate.tx),
                                          WireguardTraffic::rate_text(peak))
                                     .arg((shown + 59999) / 60000);
    painter.drawText(QRect(4, 0, width() - 8, 16), Qt::AlignLeft | Qt::AlignVCenter, legend);
    // One sample makes no line, and a peak of 0 would be a division by zero in point().
    if (m_samples.size() < 2 || peak <= 0)
        return;

    const qint64 newest = m_samples.last().msecs;
    // The newest sample lies on the right edge; with 60000 ms shown, one 30 seconds older lies
    // half the width to its left. Samples older than the time shown are held at the left edge. In
    // a widget 90 high the plot spans y 18 to 85, so the peak is drawn at 85 - 66 = 19, just below
    // the frame.
    auto point = [&](const TrafficSample& s, double value) {
        const double x =
            plot.right() - (static_cast<double>(newest - s.msecs) / shown) * plot.width();
        const double y = plot.bottom() - value / peak * (plot.height() - 2);
        return QPointF(std::max<double>(plot.left(), x), y);
    };
    // Both curves use the same peak, so their heights can be compared; sent is painted over
    // received.
    for (const auto& [colour, received] : {std::pair{RECEIVED, true}, std::pair{SENT, false}}) {
        QPainterPath path;
        for (int i = 0; i < m_samples.size(); ++i) {
            const TrafficSample& s = m_samples[i];
            const QPointF p = point(s, received ? s.rate.rx : s.rate.tx);
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        painter.setPen(QPen(colour, 1.6));
        painter.drawPath(path);
    }
}
