#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// How late a 10 ms timer of the event loop fires at worst while it runs.
class StallWatch {
public:
    StallWatch() {
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_worst = std::max(m_worst, m_since.elapsed() - 10);
            m_since.restart();
        });
    }
    void start() {
        m_worst = 0;
        m_since.start();
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    qint64 worst() const { return m_worst; }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_worst = 0;
};
