#pragma once

#include "core/notify/desktop_notification.h"

#include <QList>

#include <chrono>
#include <optional>

// How many notifications a window of how long may bring.
struct NotificationLimits {
    int limit = 3;
    std::chrono::milliseconds window{10000};
    // Titles of held notifications named in the summary's body.
    int titles = 3;
};

// Keeps a burst of events from burying the desktop in notifications: at most
// `limit` are shown within a window of `window`, the burst's summary
// included. A window opens with the first notification offered while none
// is open; the first `limit` offered in it are shown at once, the rest are
// held. When the window ends, what was held becomes one summary ("%n weitere
// Ereignisse", the first few titles as its body, the events view as its
// target), which opens the next window and counts as one of its `limit`.
// Order is kept: nothing offered later is shown before what was held.
//
// Pure: no timer, no clock of its own. The caller passes the time and arms
// one timer for next_due(), calling due() when it fires.
class NotificationThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using time_point = Clock::time_point;

    using Limits = NotificationLimits;

    explicit NotificationThrottle(Limits limits = {});

    // What to show now for `notification` offered at `now`: a summary that
    // was due first, then the notification itself unless it is held.
    QList<DesktopNotification> offer(const DesktopNotification& notification, time_point now);
    // The summary to show at `now`, if the window has ended with notifications
    // held; empty otherwise.
    QList<DesktopNotification> due(time_point now);
    // When due() will have something to show; nullopt while nothing is held.
    std::optional<time_point> next_due() const;

    // The summary for `held`, as due() makes it (needs at least one).
    static DesktopNotification summary(const QList<DesktopNotification>& held, int titles);

private:
    Limits m_limits;
    std::optional<time_point> m_window_end;
    int m_shown = 0; // in the open window
    QList<DesktopNotification> m_held;
};
