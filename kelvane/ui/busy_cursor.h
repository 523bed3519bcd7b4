#pragma once

#include <QApplication>
#include <QCursor>

// Shows the busy cursor while the window waits for a blocking action; the
// cursor comes back on every path out of the scope, errors included.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
