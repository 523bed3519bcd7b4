/*
 * Turns the group name of each server into the rows of the server pane, and filters servers by a
 * search text. The group names come from the same rows, so both keep one order. Groups a, "", b, a
 * give the rows a with 0 and 3, an ungrouped 1, and b with 2.
 */
#include "config/server_groups.h"

#include <QHash>

QList<ServerRow> server_rows(const QStringList& groups) {
    QList<ServerRow> rows;
    QHash<QString, qsizetype> row_of_group;
    for (int i = 0; i < groups.size(); ++i) {
        const QString& group = groups[i];
        if (group.isEmpty()) {
            rows.append(ServerRow{QString(), {i}});
            continue;
        }
        const auto it = row_of_group.constFind(group);
        if (it != row_of_group.constEnd()) {
            rows[*it].members.append(i);
            continue;
        }
        // The size before the append is the index of the row added next. An index stays valid when
        // the list grows, where a pointer to a row might not.
        row_of_group.insert(group, rows.size());
        rows.append(ServerRow{group, {i}});
    }
    return rows;
}

QStringList group_names(const QStringList& groups) {
    QStringList names;
    for (const ServerRow& row : server_rows(groups)) {
        if (!row.group.isEmpty())
            names << row.group;
    }
    return names;
}

bool server_matches(const ServerConfig& server, const QString& query) {
    const QString wanted = query.trimmed();
    if (wanted.isEmpty())
        return true;
    for (const QString* field : {&server.name, &server.host, &server.group}) {
        if (field->contains(wanted, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
