#include "core/notify/notification_center.h"

#include <algorithm>

NotificationCenter::NotificationCenter(std::unique_ptr<Notifier> notifier,
                                       NotificationThrottle::Limits limits, QObject* parent)
    : QObject(parent), m_notifier(std::move(notifier)), m_throttle(limits) {
    m_notifier->setParent(nullptr); // owned here, not by a QObject parent
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NotificationCenter::_due);
    connect(m_notifier.get(), &Notifier::activated, this, &NotificationCenter::activated);
}

void NotificationCenter::notify(const DesktopNotification& notification) {
    _show(m_throttle.offer(notification, NotificationThrottle::Clock::now()));
    _arm();
}

void NotificationCenter::_due() {
    _show(m_throttle.due(NotificationThrottle::Clock::now()));
    _arm();
}

void NotificationCenter::_show(const QList<DesktopNotification>& notifications) {
    for (const DesktopNotification& notification : notifications)
        m_notifier->show(notification);
}

// One timer for the next summary; none while nothing is held, so an idle app
// never wakes up for notifications.
void NotificationCenter::_arm() {
    const auto next = m_throttle.next_due();
    if (!next) {
        m_timer.stop();
        return;
    }
    using namespace std::chrono;
    const auto wait = ceil<milliseconds>(*next - NotificationThrottle::Clock::now());
    m_timer.start(std::max(wait, milliseconds(0)));
}
