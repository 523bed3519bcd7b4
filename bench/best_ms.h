#pragma once

#include <QElapsedTimer>

#include <algorithm>

// The quickest of `runs` runs of `f`, in milliseconds: the figure least
// disturbed by whatever else the machine did meanwhile.
template <class F>
double best_ms(int runs, F f) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}
