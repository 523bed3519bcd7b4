#pragma once

#include "config/config_manager.h"

#include <QList>
#include <QString>
#include <QStringList>

// How the server pane orders servers into groups, and which servers its
// search shows.

// One row at the top of the server pane: a server without a group, or a
// group with its servers.
struct ServerRow {
    QString group;      // empty: a server of no group, the only one in `members`
    QList<int> members; // positions in the list the rows were made of, in its order
};

// The rows for servers whose groups are `groups` (one per server, "" for
// none), in their order: a server without a group stands where it is; a
// group stands where its first server is and holds all of its servers.
QList<ServerRow> server_rows(const QStringList& groups);

// The groups among `groups`, each once, in the order they first appear;
// "" (no group) is left out.
QStringList group_names(const QStringList& groups);

// Whether the pane's search `query` finds `server`: its name, host or group
// contains the query (trimmed) in any case. An empty query finds every
// server.
bool server_matches(const ServerConfig& server, const QString& query);
