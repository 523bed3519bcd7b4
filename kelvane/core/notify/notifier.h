#pragma once

#include "core/notify/desktop_notification.h"

#include <QObject>
#include <QString>

// Where notifications go: the desktop's notification service, or nowhere.
// Lives on the GUI thread; show() returns at once.
class Notifier : public QObject {
    Q_OBJECT

public:
    explicit Notifier(QObject* parent = nullptr) : QObject(parent) {}

    // Whether a notification shown now reaches the desktop. May change while
    // the app runs (a notification service that starts or ends).
    virtual bool available() const = 0;
    // Shows `notification`; dropped quietly while not available().
    virtual void show(const DesktopNotification& notification) = 0;

signals:
    // The user clicked a notification (or its "Anzeigen" button): open what
    // `target` names.
    void activated(const QString& target);
    void available_changed(bool available);
};

// Shows nothing and is never available: for runs without a desktop (tests,
// notifications turned off).
class NullNotifier : public Notifier {
    Q_OBJECT

public:
    using Notifier::Notifier;
    bool available() const override { return false; }
    void show(const DesktopNotification&) override {}
};
