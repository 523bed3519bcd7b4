#pragma once

#include "core/notify/notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QStringList>

class QDBusServiceWatcher;
class NotificationSignals;

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus: GNOME Shell, Plasma,
// dunst, mako, ...). Every call is asynchronous. Without a service on the
// bus, or without a session bus at all, it is not available, says so once in
// the log, and drops what it is given; a service that starts later is
// noticed through the bus's own announcement, without polling.
class DBusNotifier : public Notifier {
    Q_OBJECT

public:
    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);
    ~DBusNotifier() override;

    bool available() const override { return m_available; }
    void show(const DesktopNotification& notification) override;

    // At most this many shown notifications are remembered for their click;
    // the oldest is forgotten first (a server that never says it closed
    // them must not make the list grow without end).
    static constexpr int REMEMBERED = 64;
    // What the server said it can do ("actions", "body-markup", ...); empty
    // while not available.
    QStringList capabilities() const { return m_capabilities; }
    // How many shown notifications are remembered now.
    int remembered() const { return static_cast<int>(m_order.size()); }

private:
    void _probe();
    void _set_available(bool available, const QString& why);
    void _owner_changed(const QString& new_owner);
    void _shown(uint id, const QString& target, quint64 generation);
    void _action_invoked(uint id, const QString& action);
    void _closed(uint id, uint reason);
    void _forget(uint id);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    NotificationSignals* m_signals = nullptr;
    bool m_available = false;
    bool m_told_unavailable = false;
    QStringList m_capabilities;
    // Counts the service's lives: an answer from one that has ended since
    // (ids are the server's own) is dropped.
    quint64 m_generation = 0;
    QHash<uint, QString> m_targets; // id the server gave -> target
    QList<uint> m_order;            // those ids, oldest first
};
