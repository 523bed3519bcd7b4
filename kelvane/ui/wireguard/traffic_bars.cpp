#include "ui/wireguard/traffic_bars.h"

#include "controllers/wireguard/wireguard_controller.h"
#include "ui/wireguard/chart_paint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

using chart_paint::RECEIVED;
using chart_paint::SENT;

// A round top for the axis, in wg's units, and its label.
std::pair<double, QString> axis_top(quint64 peak) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    double scale = 1;
    while (unit < 4 && double(peak) >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    const double value = std::max(double(peak) / scale, 1.0);
    const double magnitude = std::pow(10.0, std::floor(std::log10(value)));
    double top = magnitude * 10;
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * magnitude >= value) {
            top = factor * magnitude;
            break;
        }
    }
    return {top * scale, QStringLiteral("%1 %2").arg(top).arg(QLatin1String(units[unit]))};
}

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
    if (m_amounts.isEmpty())
        return;

    quint64 peak = 0;
    for (const TrafficAmount& a : m_amounts)
        peak = std::max({peak, a.rx, a.tx});
    const auto [top, top_label] = axis_top(peak);
    const int left = metrics.horizontalAdvance(top_label) + 8;
    // Below the title, with room for the top label's upper half.
    const QRect plot(left, line * 2 + 4, width() - left - 4, height() - 3 * line - 10);
    if (plot.width() < 10 || plot.height() < 10)
        return;
    painter.setPen(grid);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.topLeft(), plot.topRight());
    painter.setPen(text);
    painter.drawText(QRect(0, plot.top() - line / 2, left - 4, line), Qt::AlignRight, top_label);
    painter.drawText(QRect(0, plot.bottom() - line / 2, left - 4, line), Qt::AlignRight,
                     QStringLiteral("0"));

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
