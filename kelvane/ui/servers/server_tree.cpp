/*
 * Holds the servers in m_entries in the order they came and shapes the tree from that list.
 * Adding, updating or removing a server changes m_entries first and then calls _arrange(), which
 * gets the wanted rows from server_rows(), moves items until the tree agrees and ends in
 * _apply_filter(); set_filter() runs that last step alone. Branches are not in m_entries:
 * _arrange() makes them and deletes them once they are empty. The tree owns the items, so an entry
 * must leave m_entries before its item is deleted.
 */
#include "ui/servers/server_tree.h"

#include "config/server_groups.h"

#include <QHash>
#include <QHeaderView>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// GroupRole is set on branches and NameRole on server entries, so the kind of an item never
// depends on its visible text.
enum Role { NameRole = Qt::UserRole, GroupRole = Qt::UserRole + 1 };

} // namespace

ServerTree::ServerTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("server_list"));
    setColumnCount(1);
    header()->setVisible(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

bool ServerTree::is_group(const QTreeWidgetItem* item) {
    return item && item->data(0, GroupRole).isValid();
}

QString ServerTree::name_of(const QTreeWidgetItem* item) {
    return item ? item->data(0, NameRole).toString() : QString();
}

QString ServerTree::group_of(const QTreeWidgetItem* item) {
    return item ? item->data(0, GroupRole).toString() : QString();
}

// The new item stands nowhere until _arrange() inserts it, and _arrange() knows it only through
// m_entries, so it is pushed first. It comes back without any text.
QTreeWidgetItem* ServerTree::add_server(const ServerConfig& server) {
    auto* item = new QTreeWidgetItem();
    item->setData(0, NameRole, server.name);
    m_entries.push_back(Entry{item, server});
    _arrange();
    return item;
}

void ServerTree::update_server(QTreeWidgetItem* item, const ServerConfig& server) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [item](const Entry& e) { return e.item == item; });
    // A branch or an unknown item is not in m_entries and is left alone.
    if (it == m_entries.end())
        return;
    it->server = server;
    item->setData(0, NameRole, server.name);
    _arrange();
}

void ServerTree::remove_server(QTreeWidgetItem* item) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [item](const Entry& e) { return e.item == item; });
    if (it == m_entries.end())
        return;
    // Erased before the item is taken out: that step may emit selection signals, and a handler
    // asking server_count() then gets the new number.
    m_entries.erase(it);
    // Taken out as the user sees it: the selection moves on as in any list.
    _take(item);
    delete item;
    _arrange();
}

void ServerTree::clear_servers() {
    // The filter survives this and applies to servers added later.
    m_entries.clear();
    clear();
}

void ServerTree::set_filter(const QString& query) {
    m_filter = query;
    _apply_filter();
}

QList<QTreeWidgetItem*> ServerTree::server_items() const {
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (!is_group(top)) {
            items << top;
            continue;
        }
        for (int c = 0; c < top->childCount(); ++c)
            items << top->child(c);
    }
    return items;
}

QTreeWidgetItem* ServerTree::server_item(const QString& name) const {
    const QList<QTreeWidgetItem*> items = server_items();
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&name](const QTreeWidgetItem* i) { return name_of(i) == name; });
    return it == items.end() ? nullptr : *it;
}

QTreeWidgetItem* ServerTree::group_item(const QString& group) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (is_group(topLevelItem(i)) && group_of(topLevelItem(i)) == group)
            return topLevelItem(i);
    }
    return nullptr;
}

QTreeWidgetItem* ServerTree::current_server() const {
    QTreeWidgetItem* item = currentItem();
    return item && !is_group(item) ? item : nullptr;
}

// Only unlinks the item; the caller then owns it. An item that stands nowhere yet has index -1 and
// passes through untouched.
void ServerTree::_take(QTreeWidgetItem* item) {
    if (QTreeWidgetItem* parent = item->parent())
        parent->takeChild(parent->indexOfChild(item));
    else if (const int index = indexOfTopLevelItem(item); index >= 0)
        takeTopLevelItem(index);
}

// Moves only the entries that do not stand where server_rows() puts them;
// the selection stays on the entry it was on, without telling anyone.
void ServerTree::_arrange() {
    // groups[i] belongs to m_entries[i], so the members of a row are indexes into m_entries.
    QStringList groups;
    for (const Entry& entry : m_entries)
        groups << entry.server.group;
    const QList<ServerRow> rows = server_rows(groups);
    {
        QTreeWidgetItem* current = currentItem();
        // Taking out the current item makes the view pick another one; blocked signals keep
        // listeners from seeing that detour.
        const QSignalBlocker blocker(this);
        QHash<QString, QTreeWidgetItem*> branches;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (is_group(topLevelItem(i)))
                branches.insert(group_of(topLevelItem(i)), topLevelItem(i));
        }
        for (int r = 0; r < rows.size(); ++r) {
            const ServerRow& row = rows[r];
            QTreeWidgetItem* wanted =
                row.group.isEmpty() ? m_entries[row.members[0]].item : branches.value(row.group);
            bool expanded = true; // a new branch opens
            if (!wanted) {
                wanted = new QTreeWidgetItem(QStringList{row.group});
                wanted->setData(0, GroupRole, row.group);
                QFont bold = wanted->font(0);
                bold.setBold(true);
                wanted->setFont(0, bold);
                branches.insert(row.group, wanted);
            } else {
                // Read before the move, since a branch that is taken out loses its expanded state;
                // it is set again after the insertion.
                expanded = wanted->isExpanded();
            }
            // Rows before r are final, so an insertion only pushes later ones down. From a, b, c
            // to c, a, b: r = 0 moves c to the front, and r = 1 and 2 already match.
            if (topLevelItem(r) != wanted) {
                _take(wanted);
                insertTopLevelItem(r, wanted);
                wanted->setExpanded(expanded);
            }
            if (row.group.isEmpty())
                continue;
            for (int m = 0; m < row.members.size(); ++m) {
                QTreeWidgetItem* member = m_entries[row.members[m]].item;
                // Past the last child, child(m) is null, so the member is appended.
                if (wanted->child(m) != member) {
                    _take(member);
                    wanted->insertChild(m, member);
                }
            }
        }
        // What is left are the branches of groups that lost their last server.
        while (topLevelItemCount() > rows.size()) {
            QTreeWidgetItem* left = takeTopLevelItem(static_cast<int>(rows.size()));
            if (left == current)
                current = nullptr;
            delete left;
        }
        if (currentItem() != current)
            setCurrentItem(current);
    }
    // Outside the blocker's scope, so a selection cleared by the filter is announced.
    _apply_filter();
}

void ServerTree::_apply_filter() {
    // Entries that moved were shown again; the search decides anew for all.
    auto hide = [](QTreeWidgetItem* item, bool hidden) {
        if (item->isHidden() != hidden) // each change lays the tree out again
            item->setHidden(hidden);
    };
    // Servers come first, because a branch is then judged by the hidden state of its children.
    for (const Entry& entry : m_entries)
        hide(entry.item, !server_matches(entry.server, m_filter));
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (!is_group(top))
            continue;
        bool shown = false;
        for (int c = 0; c < top->childCount() && !shown; ++c)
            shown = !top->child(c)->isHidden();
        hide(top, !shown);
    }
    QTreeWidgetItem* current = currentItem();
    if (current && (current->isHidden() || (current->parent() && current->parent()->isHidden())))
        setCurrentItem(nullptr);
}
