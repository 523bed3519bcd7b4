/*
 * Keeps a stack of undo functions: begin pushes one before its step runs, not_made pops the newest
 * when that step changed nothing, and undo_after empties the stack from the top while it builds
 * the user's text.
 */
#include "controllers/wireguard/server_changes.h"

#include <QCoreApplication>

#include <exception>

void ServerChanges::begin(Undo undo, QString left_behind) {
    m_changes.append(Change{std::move(undo), std::move(left_behind)});
}

void ServerChanges::not_made() {
    if (!m_changes.isEmpty())
        m_changes.removeLast();
}

QString ServerChanges::undo_after(const QString& error) {
    if (m_changes.isEmpty())
        return error;
    QStringList left;
    while (!m_changes.isEmpty()) {
        // Taken off the list before it runs, so an undo that fails is not tried again, and the
        // older changes still get their turn.
        const Change change = m_changes.takeLast();
        QString why;
        try {
            why = change.undo();
        } catch (const std::exception& e) {
            // A connection that is gone fails every undo after it the same way.
            why = QString::fromUtf8(e.what());
        }
        if (!why.isEmpty())
            left << QCoreApplication::translate("ServerChanges",
                                                "%1 Rückgängig machen schlug fehl: %2")
                        .arg(change.left_behind, why);
    }
    if (left.isEmpty())
        return error + QStringLiteral("\n\n") +
               QCoreApplication::translate("ServerChanges",
                                           "Was schon geändert war, wurde rückgängig gemacht.");
    return error + QStringLiteral("\n\n") + left.join(QLatin1Char('\n'));
}
