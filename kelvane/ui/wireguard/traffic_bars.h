#pragma once

#include "core/history/peer_traffic_rows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

// A peer's or an interface's traffic from the history: one pair of bars
// (received, sent) per bucket, the newest on the right, over an axis in
// wg's units. Buckets with nothing recorded stay empty; amounts that are
// the least transferred or spread over a time without listings are drawn
// lighter.
class TrafficBars : public QWidget {
    Q_OBJECT

public:
    explicit TrafficBars(QWidget* parent = nullptr);

    // `labels`: one per bucket, some may be empty (not every bucket is
    // labelled).
    void show_amounts(const QString& title, const QList<TrafficAmount>& amounts,
                      const QStringList& labels);
    void clear();

    const QList<TrafficAmount>& amounts() const { return m_amounts; }
    QSize sizeHint() const override { return {400, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QList<TrafficAmount> m_amounts;
    QStringList m_labels;
};
