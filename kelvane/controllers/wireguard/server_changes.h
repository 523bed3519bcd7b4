#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The changes an operation has made on a server so far, each with the way to
// take it back, so that a step that fails, however it fails, does not leave
// half of the operation behind. A step whose command was cut off (the
// connection lost, the command timed out) may or may not have run: its
// change counts as made.
class ServerChanges {
public:
    // Takes a change back; empty when that worked, else why it did not. A
    // connection error may end it, too.
    using Undo = std::function<QString()>;

    // Right before a step that changes the server: how to take it back, and
    // what stays on the server when that cannot be done (a sentence).
    void begin(Undo undo, QString left_behind);
    // The step's command ran and failed: it changed nothing.
    void not_made();

    // After a failure: every change taken back, the newest first, and the
    // text for the user: `error`, then what could not be taken back, each
    // with why, or that everything was.
    QString undo_after(const QString& error);

private:
    struct Change {
        Undo undo;
        QString left_behind;
    };
    QList<Change> m_changes;
};
