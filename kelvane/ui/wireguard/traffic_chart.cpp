/*
 * Draws the received and sent rates of one interface as two lines over time. Samples are stored by
 * show_interface and painted later, with the newest at the right edge and older ones placed by
 * their age. The rate axis follows the highest sample and the time axis the span measured so far,
 * so both can change with each new listing. The code relies on the samples being in order of time,
 * oldest first.
 */
#include "ui/wireguard/traffic_chart.h"

#include "ui/wireguard/chart_paint.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using chart_paint::RECEIVED;
using chart_paint::SENT;

TrafficChart::TrafficChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TrafficChart::show_interface(const QString& interface, const QList<TrafficSample>& samples,
                                  qint64 window_msecs) {
    m_interface = interface;
    m_samples = samples;
    m_window = std::max<qint64>(1, window_msecs);
    update();
}

void TrafficChart::clear() {
    m_interface.clear();
    m_samples.clear();
    update();
}

void TrafficChart::paintEvent(QPaintEvent*) {
    // Without an interface not even a title is drawn. An interface without samples is another
    // case: it gets its axes and a note.
    if (m_interface.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Title and legend, with the newest rates.
    const auto [text, grid] = chart_paint::begin(painter, *this, m_interface);
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    // Guards the calls of last() and first(), which must not be made on an empty list.
    const bool measured = !m_samples.isEmpty();
    int x = width() - 4;
    // Entries are placed from the right edge leftwards, each with its text first and then the
    // short line in its colour to the left of it.
    for (const auto& [colour, word, rate] :
         {std::tuple{SENT, tr("gesendet"), measured ? m_samples.last().rate.tx : 0.0},
          std::tuple{RECEIVED, tr("empfangen"), measured ? m_samples.last().rate.rx : 0.0}}) {
        const QString entry =
            measured ? QStringLiteral("%1 %2").arg(word, WireguardTraffic::rate_text(rate)) : word;
        const int entry_width = metrics.horizontalAdvance(entry);
        x -= entry_width;
        painter.setPen(text);
        painter.drawText(QRect(x, 0, entry_width, line + 2), Qt::AlignVCenter, entry);
        x -= 6 + 14;
        painter.setPen(QPen(colour, 2.5));
        painter.drawLine(QPointF(x, (line + 2) / 2.0), QPointF(x + 14, (line + 2) / 2.0));
        x -= 14;
    }

    double peak = 0;
    for (const TrafficSample& s : m_samples)
        peak = std::max({peak, s.rate.rx, s.rate.tx});
    const RateAxis rates = rate_axis(peak);
    int label_width = 0;
    for (const QString& label : rates.labels)
        label_width = std::max(label_width, metrics.horizontalAdvance(label));
    // Below the title, room for half the top label.
    const QRect plot = rect().adjusted(label_width + 10, line + line / 2 + 10, -8, -(line + 6));
    // The margins grow with the font, so a small widget may leave no usable plot; title and legend
    // stay.
    if (plot.width() < 20 || plot.height() < 20)
        return;

    // Rate axis: a grid line and a label per tick.
    for (qsizetype i = 0; i < rates.ticks.size(); ++i) {
        // Pixel rows count downwards, so a rate is subtracted from the bottom: a tick at half of
        // rates.top lies halfway up.
        const double y = plot.bottom() - rates.ticks[i] / rates.top * plot.height();
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        painter.drawText(QRectF(0, y - line / 2.0, label_width + 4, line),
                         Qt::AlignRight | Qt::AlignVCenter, rates.labels[i]);
    }
    // A young connection fills a minute first; the width grows with the
    // measurements up to the whole window.
    const qint64 span = measured ? m_samples.last().msecs - m_samples.first().msecs : 0;
    // With a window of 600000, a span of 20 seconds shows 60000, one of 5 minutes shows 300000 and
    // one of 12 minutes shows 600000.
    const qint64 shown = std::clamp<qint64>(span, 60000, m_window);
    for (const TimeTick& tick : time_axis(shown)) {
        // Ticks are measured back from the right edge: with 60000 shown on a width of 300, a tick
        // of 30000 lies 150 pixels left of it.
        const double tx =
            plot.right() - static_cast<double>(tick.msecs_before) / shown * plot.width();
        painter.setPen(grid);
        painter.drawLine(QPointF(tx, plot.top()), QPointF(tx, plot.bottom() + 3));
        painter.setPen(text);
        const int w = metrics.horizontalAdvance(tick.label);
        // Centred under its tick, but pushed inwards at the sides so that the label is not cut off
        // by the widget's edge.
        const double left =
            std::clamp<double>(tx - w / 2.0, plot.left() - label_width, width() - w - 2);
        painter.drawText(QRectF(left, plot.bottom() + 4, w + 1, line), Qt::AlignCenter, tick.label);
    }
    painter.setPen(text);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());

    if (!measured) {
        painter.drawText(plot, Qt::AlignCenter, tr("Datenverkehr: noch keine Messung"));
        return;
    }
    const qint64 newest = m_samples.last().msecs;
    // Turns a sample into a position by its age against the newest one, on the same scales as the
    // ticks. A sample older than the shown time would land left of the plot, among the rate
    // labels; it is held at the left edge instead.
    auto point = [&](const TrafficSample& s, double value) {
        const double px =
            plot.right() - (static_cast<double>(newest - s.msecs) / shown) * plot.width();
        const double py = plot.bottom() - value / rates.top * plot.height();
        return QPointF(std::max<double>(plot.left(), px), py);
    };
    // Sent is drawn last and so lies on top where the two lines meet.
    for (const auto& [colour, received] : {std::pair{RECEIVED, true}, std::pair{SENT, false}}) {
        QPainterPath path;
        for (qsizetype i = 0; i < m_samples.size(); ++i) {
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
    // A path with only its starting point has no segment to stroke, so the loop above leaves a
    // single sample invisible. The round cap turns the point into a dot, at the right edge since
    // its age is 0.
    if (m_samples.size() == 1) { // one measurement: a point, not nothing
        for (const auto& [colour, value] : {std::pair{RECEIVED, m_samples.last().rate.rx},
                                            std::pair{SENT, m_samples.last().rate.tx}}) {
            painter.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
            painter.drawPoint(point(m_samples.last(), value));
        }
    }
}
