#include "core/notify/notification_throttle.h"

#include <QCoreApplication>

#include <algorithm>

NotificationThrottle::NotificationThrottle(Limits limits) : m_limits(limits) {
    m_limits.limit = std::max(1, m_limits.limit);
    m_limits.titles = std::max(0, m_limits.titles);
}

QList<DesktopNotification> NotificationThrottle::offer(const DesktopNotification& notification,
                                                       time_point now) {
    // A summary that is due goes first, even when the caller's timer has not
    // fired yet: it stands for events older than this one.
    QList<DesktopNotification> show = due(now);
    if (m_window_end && now >= *m_window_end) {
        m_window_end.reset(); // ended quietly: nothing was held
        m_shown = 0;
    }
    if (!m_window_end) {
        m_window_end = now + m_limits.window;
        m_shown = 0;
    }
    // Once something is held, everything after it waits too, or a later
    // event would be told before an earlier one.
    if (m_shown < m_limits.limit && m_held.isEmpty()) {
        ++m_shown;
        show.append(notification);
    } else {
        m_held.append(notification);
    }
    return show;
}

QList<DesktopNotification> NotificationThrottle::due(time_point now) {
    if (m_held.isEmpty() || !m_window_end || now < *m_window_end)
        return {};
    const DesktopNotification shown = summary(m_held, m_limits.titles);
    m_held.clear();
    // The summary opens the next window, so that a flood that goes on is
    // told at most `limit` times per window, summaries included.
    m_window_end = now + m_limits.window;
    m_shown = 1;
    return {shown};
}

std::optional<NotificationThrottle::time_point> NotificationThrottle::next_due() const {
    if (m_held.isEmpty())
        return std::nullopt;
    return m_window_end;
}

DesktopNotification NotificationThrottle::summary(const QList<DesktopNotification>& held,
                                                  int titles) {
    const int count = static_cast<int>(held.size());
    DesktopNotification shown;
    // German says "weiteres Ereignis" for one and "weitere Ereignisse" for more.
    shown.title = count == 1 ? QCoreApplication::translate("NotificationThrottle",
                                                           "%n weiteres Ereignis", nullptr, count)
                             : QCoreApplication::translate("NotificationThrottle",
                                                           "%n weitere Ereignisse", nullptr, count);
    // What went wrong first, then what is right again; each with what
    // happened, not only where.
    QList<DesktopNotification> order = held;
    std::stable_partition(order.begin(), order.end(),
                          [](const DesktopNotification& n) { return n.problem; });
    QStringList lines;
    for (int i = 0; i < std::min(count, titles); ++i) {
        const QString first_line = order[i].body.section(QLatin1Char('\n'), 0, 0);
        lines << (first_line.isEmpty() ? order[i].title
                                       : order[i].title + QStringLiteral(": ") + first_line);
    }
    if (count > titles)
        lines << QStringLiteral("…");
    shown.body = lines.join(QLatin1Char('\n'));
    shown.target = QString(); // the events view: it lists them all
    shown.problem = std::any_of(held.begin(), held.end(),
                                [](const DesktopNotification& n) { return n.problem; });
    return shown;
}
