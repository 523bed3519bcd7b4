#pragma once

#include "controllers/wireguard_traffic.h"

#include <QList>
#include <QWidget>

// The traffic of one interface over the last minutes: received and sent
// bytes per second as two lines, the newest on the right.
class TrafficChart : public QWidget {
    Q_OBJECT

public:
    explicit TrafficChart(QWidget* parent = nullptr);

    // `window_msecs`: how much time the width shows.
    void set_history(const QList<TrafficSample>& samples, qint64 window_msecs);
    const QList<TrafficSample>& samples() const { return m_samples; }

    QSize sizeHint() const override { return {400, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<TrafficSample> m_samples;
    qint64 m_window = 10 * 60 * 1000;
};
