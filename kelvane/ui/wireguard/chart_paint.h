#pragma once

// What the traffic charts share: their colours and how they begin.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QWidget>

namespace chart_paint {

inline const QColor RECEIVED{QStringLiteral("#2ecc71")};
inline const QColor SENT{QStringLiteral("#3498db")};

// The widget's text colour, and the same faint for grid lines.
struct Colours {
    QColor text;
    QColor grid;
};

// The title in bold at the top left, one line high; the painter is left
// with the widget's font. Returns the colours to go on with.
inline Colours begin(QPainter& painter, const QWidget& widget, const QString& title) {
    Colours colours{widget.palette().color(QPalette::WindowText), QColor()};
    colours.grid = colours.text;
    colours.grid.setAlpha(40);
    QFont bold = widget.font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(colours.text);
    painter.drawText(QRect(4, 0, widget.width() - 8, widget.fontMetrics().height() + 2),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setFont(widget.font());
    return colours;
}

} // namespace chart_paint
