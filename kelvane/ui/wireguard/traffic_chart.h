#pragma once

#include "controllers/wireguard/wireguard_traffic.h"

#include <QList>
#include <QString>
#include <QWidget>

// The traffic of one interface over the last minutes: received and sent
// bytes per second as two lines, the newest on the right, over a time axis
// and a rate axis in wg's units, under the interface's name and a legend.
class TrafficChart : public QWidget {
    Q_OBJECT

public:
    explicit TrafficChart(QWidget* parent = nullptr);

    // `window_msecs`: how much time the width shows at most.
    void show_interface(const QString& interface, const QList<TrafficSample>& samples,
                        qint64 window_msecs);
    // Shows nothing, until an interface is shown again.
    void clear();

    const QString& interface_name() const { return m_interface; }
    const QList<TrafficSample>& samples() const { return m_samples; }

    QSize sizeHint() const override { return {400, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_interface;
    QList<TrafficSample> m_samples;
    qint64 m_window = 10 * 60 * 1000;
};
