#pragma once

#include "core/notify/notification_throttle.h"
#include "core/notify/notifier.h"

#include <QObject>
#include <QTimer>

#include <memory>

// The one thing the app calls to tell the person at the desk: notifications
// pass the throttle, then go to the notifier; one timer brings out the
// summary of a burst when its window ends. Lives on the GUI thread.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    explicit NotificationCenter(std::unique_ptr<Notifier> notifier,
                                NotificationThrottle::Limits limits = {},
                                QObject* parent = nullptr);

    void notify(const DesktopNotification& notification);

    Notifier& notifier() const { return *m_notifier; }

signals:
    // A notification was clicked: open what `target` names (empty: the
    // events view).
    void activated(const QString& target);

private:
    void _due();
    void _show(const QList<DesktopNotification>& notifications);
    void _arm();

    std::unique_ptr<Notifier> m_notifier;
    NotificationThrottle m_throttle;
    QTimer m_timer;
};
