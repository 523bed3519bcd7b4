/*
 * Paints a row in layers: its background, a box behind each highlighted match, then the text in
 * two passes whose clip regions do not overlap. The view's row is first mapped to the log's row;
 * text, match places and the standard error flag then come straight from the LogModel, not through
 * the index. The size hint depends on the font and the column count alone.
 */
#include "ui/docker/log_line_delegate.h"

#include "ui/docker/log_model.h"

#include <QApplication>
#include <QPainter>
#include <QRegion>

namespace {

// Readable on the dark theme's base, and apart from the match colours.
const QColor STDERR_COLOUR(0xff, 0x8a, 0x80);
const QColor MATCH_BACKGROUND(0xc8, 0xb4, 0x50);
const QColor CURRENT_MATCH_BACKGROUND(0xf3, 0x9c, 0x12);
const QColor CURRENT_ROW_BACKGROUND(0x3a, 0x3f, 0x4b);
const QColor MATCH_TEXT(0x10, 0x10, 0x10);
// Pixels kept free at the left and right: paint() insets the text by it, so sizeHint() adds it
// twice.
constexpr int PADDING = 4;

} // namespace

LogLineDelegate::LogLineDelegate(const LogModel* log, std::function<int(int)> source_row,
                                 QObject* parent)
    : QStyledItemDelegate(parent), m_log(log), m_source_row(std::move(source_row)) {}

void LogLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const int row = m_source_row(index.row());
    if (row < 0)
        return;
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const bool current = row == m_current;
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());
    else if (current)
        painter->fillRect(option.rect, CURRENT_ROW_BACKGROUND);

    // This text and the ranges from match_ranges() count characters alike, a shown timestamp
    // included, so a match's start can be measured in it directly.
    const QString text = m_log->display_text(row);
    const QFontMetrics& metrics = option.fontMetrics;
    const QRect area = option.rect.adjusted(PADDING, 0, -PADDING, 0);
    // Only what can be seen is measured: a line may be thousands of
    // characters long.
    QRegion matched;
    if (!m_search.is_empty() && m_search.is_valid()) {
        const QColor colour = current ? CURRENT_MATCH_BACKGROUND : MATCH_BACKGROUND;
        for (const LogMatch& match : m_log->match_ranges(m_search, row)) {
            const int x = metrics.horizontalAdvance(text.left(match.start));
            if (x > option.rect.width() + option.rect.x())
                break;
            const int width = metrics.horizontalAdvance(text.mid(match.start, match.length));
            const QRect box(area.x() + x, option.rect.y(), width, option.rect.height());
            painter->fillRect(box, colour);
            matched += box;
        }
    }
    // Selection wins over the standard error colour, which might not read on the highlight.
    QColor pen = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected && m_log->is_stderr_at(row))
        pen = STDERR_COLOUR;
    painter->setFont(option.font);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // The text over a match is dark, whatever colour its line has, so that
    // it reads on the highlight.
    painter->setClipRegion(QRegion(option.rect) - matched);
    painter->setPen(pen);
    painter->drawText(area, flags, text);
    if (!matched.isEmpty()) {
        // Same rectangle and flags as the first pass, so the glyphs fall on the same pixels and
        // only their colour differs.
        painter->setClipRegion(matched);
        painter->setPen(MATCH_TEXT);
        painter->drawText(area, flags, text);
    }
    painter->restore();
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics& metrics = option.fontMetrics;
    // With 80 columns and an M 8 pixels wide, a row is 80 * 8 + 2 * 4 = 648 pixels wide.
    return {metrics.horizontalAdvance(QLatin1Char('M')) * m_columns + 2 * PADDING,
            metrics.height() + 2};
}
