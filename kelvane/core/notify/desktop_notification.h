#pragma once

#include <QString>

// One message for the person at the desk, as the desktop shows it: a title,
// a line or two of plain text (never markup: the notifier escapes it for
// servers that read markup) and what a click on it opens.
struct DesktopNotification {
    QString title;
    QString body;
    // An opaque key the app turns into a view when the notification is
    // clicked, e.g. "server\ncontainer". Empty opens the events view: the
    // summary of a burst points there, since it stands for many objects.
    QString target;
    // Something went wrong (a container died, a peer went quiet) rather than
    // came right again. Problems are shown with normal urgency, recoveries
    // with low: critical urgency keeps a notification on screen until it is
    // clicked away and is meant for a battery about to die, not for a
    // container that may restart by itself.
    bool problem = false;

    bool operator==(const DesktopNotification&) const = default;
};
