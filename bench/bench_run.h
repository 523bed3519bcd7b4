#pragma once

// What the benchmarks that run real servers share: an interruption (Ctrl+C)
// that ends the waits, what a fatal error ends first, and the figures' sums.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

inline volatile std::sig_atomic_t g_interrupted = 0;
inline std::function<void()> g_emergency; // ends what runs, before a fatal error aborts
inline QtMessageHandler g_previous_handler = nullptr;

// What a fatal error ends first, for the life of the object.
struct FatalStop {
    explicit FatalStop(std::function<void()> stop) { g_emergency = std::move(stop); }
    ~FatalStop() { g_emergency = nullptr; }
    FatalStop(const FatalStop&) = delete;
    FatalStop& operator=(const FatalStop&) = delete;
};

// A message on its way: a fatal one ends what runs first. The handler a
// benchmark installs passes every message on through this.
inline void pass_message_on(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
    if (type == QtFatalMsg && g_emergency)
        std::exchange(g_emergency, nullptr)();
    if (g_previous_handler)
        g_previous_handler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

inline bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (g_interrupted || t.elapsed() > timeout_ms)
            return false;
        QTest::qWait(2);
    }
    return true;
}

// Runs the event loop until it is quit; false after `timeout_ms` or when
// interrupted.
inline bool run_loop(QEventLoop& loop, int timeout_ms) {
    bool failed = false;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        failed = true;
        loop.quit();
    });
    QTimer interrupt;
    interrupt.setInterval(50);
    QObject::connect(&interrupt, &QTimer::timeout, &loop, [&] {
        if (g_interrupted) {
            failed = true;
            loop.quit();
        }
    });
    timeout.start(timeout_ms);
    interrupt.start();
    loop.exec();
    return !failed;
}

// -1 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double minimum(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}
