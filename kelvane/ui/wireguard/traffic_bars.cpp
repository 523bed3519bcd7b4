/*
 * Paints amounts of traffic as pairs of bars over a labelled axis. The setters only store their
 * data and ask for a repaint; all geometry is worked out anew in each paintEvent, from the current
 * size and font. Painting goes from the title and legend to the axis and then the bars, and stops
 * early when there is nothing to draw or no room.
 */
#include "ui/wireguard/traffic_bars.h"

#include "controllers/wireguard/wireguard_traffic.h"
#include "ui/wireguard/chart_paint.h"

#include <QPainter>

#include <algorithm>

namespace {

using chart_paint::RECEIVED;
using chart_paint::SENT;

} // namespace

TrafficBars::TrafficBars(QWidget* parent) : QWidget(parent) { setMinimumHeight(120); }

void TrafficBars::show_amounts(const QString& title, const QList<TrafficAmount>& amounts,
                               const QStringList& labels) {
    m_title = title;
    m_amounts = amounts;
    m_labels = labels;
    update();
}

void TrafficBars::clear() {
    m_title.clear();
    m_amounts.clear();
    m_labels.clear();
    update();
}

void TrafficBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto [text, grid] = chart_paint::begin(painter, *this, m_title);
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    // The legend is laid out from the right edge leftwards, so the entry listed first ends up
    // rightmost.
    int x = width() - 4;
    for (const auto& [colour, word] :
         {std::pair{SENT, tr("gesendet")}, std::pair{RECEIVED, tr("empfangen")}}) {
        const int entry_width = metrics.horizontalAdvance(word);
        x -= entry_width;
        painter.setPen(text);
        painter.drawText(QRect(x, 0, entry_width, line + 2), Qt::AlignVCenter, word);
        x -= 6 + 10;
        painter.fillRect(QRect(x, (line + 2) / 2 - 5, 10, 10), colour);
        x -= 14;
    }
    // Title and legend are painted even without amounts; axis and bars are not.
    if (m_amounts.isEmpty())
        return;

    quint64 peak = 0;
    // Received and sent share one peak, so their bars can be compared with each other.
    for (const TrafficAmount& a : m_amounts)
        peak = std::max({peak, a.rx, a.tx});
    const RateAxis axis = amount_axis(double(peak));
    const double top = axis.top;
    int left = 0;
    for (const QString& label : axis.labels)
        left = std::max(left, metrics.horizontalAdvance(label) + 8);
    // Below the title, with room for the top label's upper half.
    const QRect plot(left, line * 2 + 4, width() - left - 4, height() - 3 * line - 10);
    // Too small for a readable plot, and a negative size is possible here after the margins are
    // taken off.
    if (plot.width() < 10 || plot.height() < 10)
        return;
    for (int i = 0; i < axis.ticks.size(); ++i) {
        const double y = plot.bottom() - plot.height() * (axis.ticks[i] / top);
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        painter.drawText(QRectF(0, y - line / 2.0, left - 4, line), Qt::AlignRight, axis.labels[i]);
    }

    // Each bucket gets an equal slot. With a plot 300 wide and 30 amounts a slot is 10 and a bar
    // 4: the pair covers 1 to 9, leaving 1 free on either side. Very narrow slots still get bars
    // one pixel wide.
    const double slot = double(plot.width()) / m_amounts.size();
    const double bar = std::max(1.0, slot * 0.4);
    for (int i = 0; i < m_amounts.size(); ++i) {
        const TrafficAmount& a = m_amounts[i];
        const double x0 = plot.left() + i * slot + slot * 0.1;
        // Estimated or least amounts lighter: their exact timing or size is
        // not known.
        const int alpha = a.flags ? 120 : 255;
        int k = 0;
        for (const auto& [colour, bytes] : {std::pair{RECEIVED, a.rx}, std::pair{SENT, a.tx}}) {
            QColor c = colour;
            c.setAlpha(alpha);
            const double h = plot.height() * (double(bytes) / top);
            painter.fillRect(QRectF(x0 + k * bar, plot.bottom() - h, bar, h), c);
            ++k;
        }
        // The index is checked first, as nothing makes the list of labels as long as the amounts.
        if (i < m_labels.size() && !m_labels[i].isEmpty()) {
            painter.setPen(text);
            const QString label = m_labels[i];
            const int w = metrics.horizontalAdvance(label);
            painter.drawText(
                QRectF(plot.left() + (i + 0.5) * slot - w / 2.0, plot.bottom() + 4, w, line),
                Qt::AlignCenter, label);
        }
    }
}
