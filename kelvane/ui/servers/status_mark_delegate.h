#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

// Draws the status mark that leads a server entry ("🟢 name") from a picture
// made once per mark, and the name as text beside it. A colour emoji drawn
// or even measured as text is decoded from the font's bitmap every time, and
// the list measures every visible entry on each paint; with a hundred entries
// changing while they connect, that alone kept the window busy. The item's text stays as it is;
// only its painting changes.
class StatusMarkDelegate : public QStyledItemDelegate {
public:
    explicit StatusMarkDelegate(QObject* parent = nullptr);

    // The marks drawn as pictures; an entry that starts otherwise is drawn
    // as the default delegate draws it.
    static const QStringList& marks();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QString _mark_of(const QString& text) const;
    QSize _mark_size(const QString& mark, const QFont& font) const;
    QPixmap _mark_pixmap(const QString& mark, const QFont& font, const QColor& colour,
                         qreal ratio) const;

    // Measuring a colour emoji decodes its bitmap as well, so sizes are
    // cached as the pictures are.
    mutable QHash<QString, QSize> m_sizes;     // key: mark and font
    mutable QHash<QString, QPixmap> m_pixmaps; // key: mark, font, colour and pixel ratio
};
