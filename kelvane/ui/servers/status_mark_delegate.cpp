/*
 * Draws a list entry that starts with a status mark in two steps: the style paints the rest of the
 * text beside an empty icon slot, then a ready-made picture of the mark is laid into that slot.
 * initStyleOption makes the slot, and paint reads the mark again from the model to fill it. Sizes
 * and pictures are cached on first use, in mutable hashes because the methods that fill them are
 * const.
 */
#include "ui/servers/status_mark_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

StatusMarkDelegate::StatusMarkDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

const QStringList& StatusMarkDelegate::marks() {
    static const QStringList list{QStringLiteral("⚪"), QStringLiteral("🟢"), QStringLiteral("🔴"),
                                  QStringLiteral("⏳")};
    return list;
}

// The mark counts only with a space after it: "🟢 web" gives "🟢", while "🟢web" gives an empty
// string.
QString StatusMarkDelegate::_mark_of(const QString& text) const {
    for (const QString& mark : marks()) {
        if (text.startsWith(mark + QLatin1Char(' ')))
            return mark;
    }
    return QString();
}

// The entry without its mark, with room for the mark where an icon would go.
void StatusMarkDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString mark = _mark_of(option->text);
    if (mark.isEmpty())
        return;
    // size() counts UTF-16 units: 🟢 has two, so mid(3) leaves "web" of "🟢 web"; ⚪ has one, so
    // mid(2) does.
    option->text = option->text.mid(mark.size() + 1);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = _mark_size(mark, option->font);
}

void StatusMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // Read from the model, because opt.text has already lost its mark.
    const QString mark = _mark_of(index.data(Qt::DisplayRole).toString());
    if (mark.isEmpty())
        return;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // A mark that is no emoji (⚪) takes the colour of the text.
    const QColor colour = opt.palette.color(
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);
    const QPixmap pixmap = _mark_pixmap(mark, opt.font, colour, ratio);
    const QSize size = pixmap.deviceIndependentSize().toSize();
    painter->drawPixmap(QRect(QPoint(room.x() + (room.width() - size.width()) / 2,
                                     room.y() + (room.height() - size.height()) / 2),
                              size),
                        pixmap);
}

QSize StatusMarkDelegate::_mark_size(const QString& mark, const QFont& font) const {
    // The font is part of the key, so a changed font is measured afresh.
    const QString key = mark + QLatin1Char('|') + font.key();
    const auto found = m_sizes.constFind(key);
    if (found != m_sizes.constEnd())
        return *found;
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(mark), metrics.height());
    m_sizes.insert(key, size);
    return size;
}

QPixmap StatusMarkDelegate::_mark_pixmap(const QString& mark, const QFont& font,
                                         const QColor& colour, qreal ratio) const {
    const QString key = mark + QLatin1Char('|') + font.key() + QLatin1Char('|') +
                        colour.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    const auto found = m_pixmaps.constFind(key);
    if (found != m_pixmaps.constEnd())
        return *found;
    const QSize size = _mark_size(mark, font);
    // Allocated in device pixels: a 16x18 mark at ratio 2 takes 32x36. With the ratio set on the
    // pixmap, the drawing below still works in logical units.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, mark);
    // Ended before the pixmap goes into the cache, as copying one that is still painted on forces
    // a deep copy.
    painter.end();
    m_pixmaps.insert(key, pixmap);
    return pixmap;
}
