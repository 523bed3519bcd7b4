/*
 * Keeps the saved servers, the tree that shows them and the connection pool in step, and turns
 * clicks into connects and disconnects. A connect leaves through _start_connect() to the connect
 * runner, and its result returns in _on_connect_finished(), which records it, redraws the mark and
 * counts it towards a running connect-all round. Marks and button texts are worked out afresh from
 * the link watch, the runner, the pool and m_failed, so a change to one of these has to be
 * followed by _show_mark() and _update_connect_button(). The server's name is the key in all of
 * them, so it must be unique. The link watch and the runner have to let go of a name before its
 * connection is closed or leaves the pool.
 */
#include "ui/servers/server_panel.h"

#include "config/server_groups.h"
#include "core/logging.h"
#include "core/ssh/connect_runner.h"
#include "core/ssh/link_watch.h"
#include "ui/message_box.h"
#include "ui/servers/server_dialog.h"
#include "ui/servers/server_tree.h"
#include "ui/servers/status_mark_delegate.h"
#include "ui/styles.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString connect_text() { return ServerPanel::tr("🔗 Verbinden"); }
// U+26D3 U+FE0F U+200D U+1F4A5: a broken chain.
QString disconnect_text() {
    return QString::fromUtf8("\u26D3\uFE0F\u200D\U0001F4A5 ") + ServerPanel::tr("Trennen");
}

QString marked(const char* mark, const QString& name) {
    return QString::fromUtf8(mark) + QLatin1Char(' ') + name;
}

QString name_of(const QTreeWidgetItem* item) { return ServerTree::name_of(item); }

// The names a dialog must refuse: storing under one of them would replace
// that server. An edited server may keep its own (`own`).
QStringList taken_names(const std::vector<std::pair<QString, ServerConfig>>& servers,
                        const std::optional<QString>& own = std::nullopt) {
    QStringList names;
    for (const auto& entry : servers) {
        // Without `own` the optional is empty and compares unequal to every name, so all of them
        // are listed. With servers a, b, c and own = b the result is a, c.
        if (entry.first != own)
            names << entry.first;
    }
    return names;
}

} // namespace

ServerPanel::ServerPanel(SSHConnectionPool& pool, ConfigManager& store, QWidget* parent)
    : QWidget(parent), connection_pool(pool), config_manager(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* title = new QLabel(tr("Server"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; padding: 5px;"));
    layout->addWidget(title);
    server_search = new QLineEdit();
    server_search->setObjectName(QStringLiteral("server_search"));
    server_search->setPlaceholderText(tr("Suchen…"));
    server_search->setClearButtonEnabled(true);
    layout->addWidget(server_search);
    server_list = new ServerTree();
    server_list->setContextMenuPolicy(Qt::CustomContextMenu);
    server_list->setItemDelegate(new StatusMarkDelegate(server_list));
    empty_hint =
        new QLabel(tr("Noch keine Server: ➕ hinzufügen oder aus ~/.ssh/config importieren"));
    empty_hint->setObjectName(QStringLiteral("empty_hint"));
    empty_hint->setWordWrap(true);
    empty_hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_hint);
    layout->addWidget(server_list);
    auto* buttons = new QHBoxLayout();
    auto* add_btn = new QPushButton(tr("+ Hinzufügen"));
    remove_btn = new QPushButton(tr("- Entfernen"));
    make_compact({add_btn, remove_btn});
    buttons->addWidget(add_btn);
    buttons->addWidget(remove_btn);
    layout->addLayout(buttons);
    connect_btn = new QPushButton(connect_text());
    layout->addWidget(connect_btn);
    connect_runner = new ConnectRunner(16, this);
    connect(connect_runner, &ConnectRunner::connect_finished, this,
            &ServerPanel::_on_connect_finished);
    // Takes the runner by reference, so the runner has to be created first and outlive it; the
    // destructor sees to the second.
    link_watch = new LinkWatch(*connect_runner, this);
    connect(link_watch, &LinkWatch::link_lost, this, &ServerPanel::_on_link_lost);
    connect(link_watch, &LinkWatch::link_restored, this, &ServerPanel::_on_link_restored);

    connect(add_btn, &QPushButton::clicked, this, &ServerPanel::add_server_dialog);
    connect(remove_btn, &QPushButton::clicked, this, &ServerPanel::_remove_selected_server);
    connect(connect_btn, &QPushButton::clicked, this, &ServerPanel::_toggle_connection);
    connect(server_list, &QTreeWidget::itemDoubleClicked, this,
            &ServerPanel::_on_item_double_clicked);
    connect(server_list, &QTreeWidget::currentItemChanged, this,
            &ServerPanel::_on_selection_changed);
    connect(server_list, &QTreeWidget::customContextMenuRequested, this,
            &ServerPanel::_show_context_menu);
    connect(server_search, &QLineEdit::textChanged, server_list, &ServerTree::set_filter);
    // Sets the state for the empty list: both server buttons off, the hint visible. It reads the
    // tree, the runner and the link watch, so it can run only once they all exist.
    _update_connect_button();
}

// Left to Qt's deletion of child objects, the runner could go while the link watch still refers to
// it. Deleting the watch here, before the base class destructor clears the children, fixes the
// order.
ServerPanel::~ServerPanel() {
    delete link_watch;
    link_watch = nullptr;
}

// A known name keeps its place and only its settings are replaced; a new one goes to the end. The
// order matters because _save() writes the list in it and group_names() reads the groups in it.
void ServerPanel::_store(const ServerConfig& config) {
    auto it = std::find_if(_servers.begin(), _servers.end(),
                           [&](const auto& e) { return e.first == config.name; });
    if (it != _servers.end())
        it->second = config;
    else
        _servers.emplace_back(config.name, config);
}

bool ServerPanel::_forget(const QString& name) {
    auto it = std::find_if(_servers.begin(), _servers.end(),
                           [&](const auto& e) { return e.first == name; });
    if (it == _servers.end())
        return false;
    _servers.erase(it);
    return true;
}

// False for a name that is not in the list.
bool ServerPanel::is_watched(const QString& name) const {
    const auto it = std::find_if(_servers.begin(), _servers.end(),
                                 [&](const auto& e) { return e.first == name; });
    return it != _servers.end() && it->second.watch;
}

// An unknown name or an unchanged value ends here, so the file is written and watch_changed goes
// out only for a real change.
void ServerPanel::set_watched(const QString& name, bool on) {
    auto it = std::find_if(_servers.begin(), _servers.end(),
                           [&](const auto& e) { return e.first == name; });
    if (it == _servers.end() || it->second.watch == on)
        return;
    it->second.watch = on;
    _save();
    emit watch_changed(name, on);
}

// Writes the whole list, not just the entry that changed. A failure is shown to the user but not
// passed on: the caller continues, and the list in memory keeps the change.
void ServerPanel::_save() {
    QList<ServerConfig> list;
    for (const auto& entry : _servers)
        list.append(entry.second);
    try {
        config_manager.save_servers(list);
    } catch (const std::exception& e) {
        // The list on screen is not on disk: the user must know.
        qCWarning(lc_config).noquote() << QString::fromUtf8(e.what());
        message_box::critical(this, tr("Speichern fehlgeschlagen"),
                              tr("Die Serverliste konnte nicht gespeichert werden:\n%1")
                                  .arg(QString::fromUtf8(e.what())));
    }
}

// A name that is already in the list has its settings replaced by _store(). Pass save = false when
// filling the list from elsewhere, as replace_all() does, or the file would be written once per
// server.
void ServerPanel::add_server(const ServerConfig& config, bool save) {
    _store(config);
    connection_pool.add_server(config.name, ssh_config_for(config));
    server_list->add_server(config)->setText(0, marked("⚪", config.name));
    _update_connect_button();
    if (save)
        _save();
}

void ServerPanel::replace_all(const QList<ServerConfig>& servers) {
    // Connects and the link watch are stopped while the pool still has the connections. _servers
    // is cleared only after the loop below, which needs its names to empty the pool.
    disconnect_all();
    for (const auto& entry : _servers)
        connection_pool.remove_server(entry.first);
    _servers.clear();
    m_failed.clear();
    server_list->clear_servers();
    for (const ServerConfig& server : servers)
        add_server(server, false);
    // Leaves nothing selected, whatever refilling the tree did to its current item. If there was
    // no current item, no change signal comes, hence the explicit button update after it.
    server_list->setCurrentItem(nullptr);
    _update_connect_button();
}

void ServerPanel::add_server_dialog() {
    ServerDialog dialog(this, std::nullopt, taken_names(_servers), group_names());
    if (message_box::run_dialog(dialog) == QDialog::Accepted)
        add_server(dialog.get_config());
}

void ServerPanel::_remove_selected_server() {
    QTreeWidgetItem* item = server_list->current_server();
    if (!item)
        return;
    // Copied now because the name is still needed for server_removed after the item has left the
    // tree.
    const QString name = name_of(item);
    if (message_box::question(this, tr("Server entfernen"),
                              tr("Server '%1' wirklich entfernen?").arg(name)) != QMessageBox::Yes)
        return;
    // Stops retries and a running connect before the pool gives up the connection, and takes the
    // server out of a running connect-all round.
    _forget_connect(name);
    connection_pool.remove_server(name);
    if (!_forget(name)) {
        qCWarning(lc_views).noquote() << "Server" << name << "ist nicht mehr gespeichert";
        return;
    }
    server_list->remove_server(item);
    _update_connect_button();
    _save();
    emit server_removed(name);
}

// Serves the button, the context menu and a double click. A connected or lost server is
// disconnected, one in its first connect is left alone, and any other is connected.
void ServerPanel::_toggle_connection() {
    QTreeWidgetItem* item = server_list->current_server();
    if (!item)
        return;
    const QString name = name_of(item);
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
    if (!connection)
        return;
    // A lost server can also be connecting, because the link watch is trying to get it back. It
    // has to be told apart from an ordinary connect, or the user could not stop those tries.
    const bool lost = link_watch->is_lost(name);
    if (connect_runner->is_connecting(name) && !lost)
        return;
    // A lost connection is disconnected too: that ends the tries to get it back.
    if (connection->is_connected() || lost) {
        // The watch lets go first and the running try is abandoned second, so that neither is
        // still at work on the connection when it is closed on purpose.
        link_watch->forget(name);
        connect_runner->abandon(name);
        connection->disconnect();
        m_failed.remove(name);
        _show_mark(name);
        _update_connect_button();
        // The selection has not changed, but the connection behind it has; sending the name again
        // lets listeners update.
        emit server_selected(name);
        return;
    }
    _start_connect(name);
}

// Returns as soon as the connect is handed over; whether it succeeded is known only in
// _on_connect_finished().
bool ServerPanel::connect_server(const QString& name) {
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
    // A lost connection is being got back already.
    if (!connection || connection->is_connected() || link_watch->is_lost(name) ||
        connect_runner->is_connecting(name))
        return false;
    _start_connect(name);
    return true;
}

void ServerPanel::_start_connect(const QString& name) {
    // If the runner does not take the connect, mark, button and status text stay as they are. An
    // older entry in m_failed may remain meanwhile: _show_mark() checks for connecting before it
    // checks for failure, and the result replaces or removes the entry.
    if (!connect_runner->start(name, connection_pool.get_connection(name)))
        return;
    _show_mark(name);
    _update_connect_button();
    // During a connect-all round the status bar shows the count, which a text for each server
    // would overwrite.
    if (!m_connect_all)
        emit status_message(tr("Verbinde mit %1…").arg(name), 0);
}

void ServerPanel::_on_connect_finished(const QString& name, bool ok, const QString& error) {
    // A try of the link watch to get a lost connection back: its failure
    // keeps the mark as it is, and its success is told by link_restored.
    const bool automatic = link_watch->on_connect_finished(name, ok);
    if (ok) {
        // Success clears the old cause and puts the connection under watch, also after an
        // automatic try. A failed automatic try is not entered in m_failed, which thus holds only
        // failures of connects that were asked for.
        m_failed.remove(name);
        link_watch->watch(name, connection_pool.get_connection(name));
    } else if (!automatic) {
        m_failed.insert(name, error);
    }
    _show_mark(name);
    _update_connect_button();

    // removeOne() is true only for a name this round still waits for, so a server is counted once.
    // A connect outside the round falls through to the single-server handling below.
    if (m_connect_all && m_connect_all->pending.removeOne(name)) {
        ConnectAll& all = *m_connect_all;
        if (ok)
            ++all.success;
        else
            all.failures << QStringLiteral("%1: %2").arg(name, error);
        // This may end the round and reset m_connect_all, which leaves the reference `all`
        // dangling. Do not use it after this call.
        _connect_all_progress();
        // The views show the selected server as soon as it stands.
        if (ok && selected_name() == name)
            emit server_selected(name);
        // Failures within a round open no message box; their causes are gathered for the summary.
        return;
    }

    if (automatic)
        return;
    // Clears the text from _start_connect(), which was sent with timeout 0 and would otherwise
    // stay.
    emit status_message(QString(), 0);
    QTreeWidgetItem* current = server_list->current_server();
    const bool shown = current && name_of(current) == name;
    if (!ok) {
        message_box::critical(this, tr("Verbindungsfehler"),
                              tr("Fehler bei Verbindung zu '%1':\n%2").arg(name, error));
        return;
    }
    // Only the selected server is announced, so a connect that finishes in the background does not
    // switch the views to another one.
    if (shown)
        emit server_selected(name);
}

// Shows how far connect all has come, and its summary once it is done.
void ServerPanel::_connect_all_progress() {
    if (!m_connect_all)
        return;
    const ConnectAll& all = *m_connect_all;
    // Counts finished servers, failed ones included: with 5 in total and 3 pending the text says
    // 2/5.
    if (!all.pending.isEmpty()) {
        emit status_message(
            tr("Verbinde %1/%2…").arg(all.total - all.pending.size()).arg(all.total), 0);
        return;
    }
    // Moved out and reset before any signal goes out, so that listeners already see
    // connect_all_running() as false and may start the next round.
    const ConnectAll done = std::move(*m_connect_all);
    m_connect_all.reset();
    // tr() fills %n with the total and arg() fills %1 with the successes: 3 of 5 gives "Verbunden:
    // 3/5 Server". With failures the text is longer and stays for 15 seconds instead of 5.
    QString text = tr("Verbunden: %1/%n Server", nullptr, done.total).arg(done.success);
    if (!done.failures.isEmpty())
        text += QStringLiteral(" – ") +
                tr("fehlgeschlagen: %1").arg(done.failures.join(QStringLiteral("; ")));
    emit status_message(text, done.failures.isEmpty() ? 5000 : 15000);
    refresh_status();
    emit connect_all_finished(done.success, done.total);
}

void ServerPanel::_on_link_lost(const QString& name) {
    // The button is updated as well, because for a lost connection it offers to disconnect, which
    // ends the tries to get it back.
    _show_mark(name);
    _update_connect_button();
    emit status_message(tr("Verbindung zu %1 verloren").arg(name), 10000);
    emit connection_lost(name);
}

void ServerPanel::_on_link_restored(const QString& name) {
    _show_mark(name);
    _update_connect_button();
    emit status_message(tr("Wieder verbunden: %1").arg(name), 5000);
    if (selected_name() == name)
        emit server_selected(name);
}

QString ServerPanel::selected_name() const {
    const QTreeWidgetItem* current = server_list->current_server();
    return current ? name_of(current) : QString();
}

QStringList ServerPanel::group_names() const {
    QStringList groups;
    for (const auto& entry : _servers)
        groups << entry.second.group;
    // The leading :: is needed: inside the class the plain name means this method, which hides the
    // free function.
    return ::group_names(groups);
}

bool ServerPanel::is_lost(const QString& name) const { return link_watch->is_lost(name); }

QString ServerPanel::connect_failure(const QString& name) const {
    // Loss comes before an earlier failure, the same precedence as in _show_mark(). For a name
    // without an entry, value() returns an empty string.
    if (link_watch->is_lost(name))
        return tr("Verbindung verloren");
    return m_failed.value(name);
}

// A server that leaves the pane while connect all waits for it no longer counts.
void ServerPanel::_forget_connect(const QString& name) {
    // Does not close the connection itself; the callers do that afterwards.
    link_watch->forget(name);
    connect_runner->abandon(name);
    m_failed.remove(name);
    if (m_connect_all && m_connect_all->pending.removeOne(name)) {
        // With 5 in total and 3 pending, dropping one pending server turns 2/5 into 2/4. If it was
        // the last one pending, the call below ends the round and shows its summary.
        --m_connect_all->total;
        _connect_all_progress();
    }
}

void ServerPanel::connect_all() { _connect_servers(connection_pool.servers()); }

void ServerPanel::connect_group(const QString& group) { _connect_servers(_names_in_group(group)); }

void ServerPanel::_connect_servers(const QStringList& names) {
    if (m_connect_all)
        return; // one at a time
    ConnectAll all;
    all.total = static_cast<int>(names.size());
    // With no servers no result would ever arrive to end the round, so the summary and
    // connect_all_finished are sent at once.
    if (all.total == 0) {
        emit status_message(tr("Verbunden: %1/%n Server", nullptr, 0).arg(0), 5000);
        refresh_status();
        emit connect_all_finished(0, 0);
        return;
    }
    // Set before the first connect starts, because _start_connect() checks it to hold back its own
    // status text.
    m_connect_all = all;
    for (const QString& name : names) {
        m_connect_all->pending << name;
        // A connect of this server that runs already counts for this round.
        if (!connect_runner->is_connecting(name))
            _start_connect(name);
    }
    emit status_message(tr("Verbinde %1/%2…").arg(0).arg(all.total), 0);
}

// Drops a running connect-all round without a summary and without connect_all_finished. The marks
// are not redrawn here; refresh_status() does that.
void ServerPanel::disconnect_all() {
    link_watch->forget_all();
    connect_runner->abandon_all();
    m_connect_all.reset();
    m_failed.clear();
    connection_pool.disconnect_all();
    _update_connect_button();
}

void ServerPanel::disconnect_group(const QString& group) {
    const QStringList names = _names_in_group(group);
    for (const QString& name : names) {
        // A connect-all round that also covers other groups goes on with the servers that remain.
        // If none remain, its summary appears now, and the text sent after the loop follows it.
        _forget_connect(name);
        if (const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name))
            connection->disconnect();
        // Drawn after the disconnect, since the mark is read from the state the connection has at
        // this moment.
        _show_mark(name);
    }
    _update_connect_button();
    emit status_message(tr("Verbindungen der Gruppe %1 getrennt").arg(group), 3000);
    // The views let go of the selected server when it was one of them.
    if (const QString selected = selected_name(); names.contains(selected))
        emit server_selected(selected);
}

// The group's servers in the order of the file.
QStringList ServerPanel::_names_in_group(const QString& group) const {
    QStringList names;
    for (const auto& entry : _servers) {
        if (entry.second.group == group)
            names << entry.first;
    }
    return names;
}

// 🔴 for a connection that was lost (while it is being connected again),
// ⏳ while connecting, 🟢 connected, 🔴 the last connect failed (its cause as
// the tool tip), ⚪ otherwise.
void ServerPanel::_show_mark(const QString& name) {
    QTreeWidgetItem* item = server_list->server_item(name);
    // The server may have left the tree by now; then there is nothing to draw and state_changed is
    // not sent.
    if (!item)
        return;
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
    const char* mark = "⚪";
    QString tip;
    // The order of the checks decides. A lost server on a new try also counts as connecting and
    // would show ⏳ if that were checked first; a recorded failure counts only when nothing else
    // applies.
    if (link_watch->is_lost(name)) {
        mark = "🔴";
        tip = tr("Verbindung verloren");
    } else if (connect_runner->is_connecting(name)) {
        mark = "⏳";
        tip = tr("Verbinde…");
    } else if (connection && connection->is_connected()) {
        mark = "🟢";
    } else if (m_failed.contains(name)) {
        mark = "🔴";
        tip = m_failed.value(name);
    }
    item->setText(0, marked(mark, name));
    item->setToolTip(0, tip);
    emit state_changed(name);
}

// Works everything out from the present state, so it can be called after any change, and repeated
// calls do no harm.
void ServerPanel::_update_connect_button() {
    QTreeWidgetItem* current = server_list->current_server();
    const QString name = current ? name_of(current) : QString();
    const std::shared_ptr<SSHManager> connection =
        current ? connection_pool.get_connection(name) : nullptr;
    const bool lost = current && link_watch->is_lost(name);
    // Actions on a server wait until one is selected; with none at all, the
    // pane says how to get one.
    connect_btn->setEnabled(current && (lost || !connect_runner->is_connecting(name)));
    remove_btn->setEnabled(current != nullptr);
    empty_hint->setVisible(server_list->server_count() == 0);
    // Sent on every update, not only when the number changed, so listeners can receive the same
    // count again.
    emit list_changed(server_list->server_count());
    // The condition of the ?: is the whole "connected or lost"; in both cases a click disconnects.
    connect_btn->setText((connection && connection->is_connected()) || lost ? disconnect_text()
                                                                            : connect_text());
}

namespace {

// Whether two entries connect the same way: the same settings for the
// connection, whatever their groups.
bool same_connection(const ServerConfig& a, const ServerConfig& b) {
    // Compares the derived SSH settings rather than the saved entries, so a difference that does
    // not reach SSHConfig counts as the same. A field added to SSHConfig must be added here too,
    // or editing it would keep the connection running with the old value.
    const SSHConfig x = ssh_config_for(a), y = ssh_config_for(b);
    return x.host == y.host && x.port == y.port && x.username == y.username &&
           x.key_path == y.key_path && x.key_passphrase == y.key_passphrase &&
           x.timeout == y.timeout && x.auth_method == y.auth_method && x.use_agent == y.use_agent &&
           x.jump_host == y.jump_host && x.keepalive_interval == y.keepalive_interval;
}

} // namespace

void ServerPanel::_edit_server(QTreeWidgetItem* item) {
    if (!item || ServerTree::is_group(item))
        return;
    const QString old_name = name_of(item);
    auto it = std::find_if(_servers.begin(), _servers.end(),
                           [&](const auto& e) { return e.first == old_name; });
    if (it == _servers.end())
        return;
    // The server's own name is left out of the refused ones, otherwise it could not be saved
    // without renaming it.
    ServerDialog dialog(this, it->second, taken_names(_servers, old_name), group_names());
    if (message_box::run_dialog(dialog) != QDialog::Accepted)
        return;
    ServerConfig edited = dialog.get_config();
    edited.watch = it->second.watch; // not in the dialog: the context menu sets it
    // A new name always takes the long way below, even with equal settings, because the pool knows
    // the connection by its name.
    if (edited.name == old_name && same_connection(it->second, edited)) {
        // Only where it is shown changed (its group): the connection stays.
        it->second = edited;
        server_list->update_server(item, edited);
        _show_mark(edited.name);
        _update_connect_button();
        _save();
        return;
    }
    _forget_connect(old_name);
    connection_pool.remove_server(old_name);
    // Needed for a rename: _store() looks for the new name and would add a second entry beside the
    // old one. It also moves the entry to the end: editing the connection of a in a, b, c gives b,
    // c, a.
    _forget(old_name);
    _store(edited);
    connection_pool.add_server(edited.name, ssh_config_for(edited));
    server_list->update_server(item, edited);
    // Looks the item up by the new name, so the tree has to be updated first.
    _show_mark(edited.name);
    _update_connect_button();
    _save();
    if (edited.name != old_name)
        emit server_renamed(old_name, edited.name);
}

std::unique_ptr<QMenu> ServerPanel::_context_menu_at(const QPoint& position) {
    QTreeWidgetItem* item = server_list->itemAt(position);
    // No menu on empty space; _show_context_menu() takes the null pointer as nothing to show.
    if (!item)
        return nullptr;
    if (ServerTree::is_group(item))
        return _group_menu(ServerTree::group_of(item));
    auto menu = std::make_unique<QMenu>(this);
    // The entry acts on the selected server: the one under the mouse.
    server_list->setCurrentItem(item);
    const QString name = name_of(item);
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
    // A lost connection counts as up here, as in _toggle_connection(), so that the entry offers to
    // stop the tries.
    const bool up = (connection && connection->is_connected()) || link_watch->is_lost(name);
    QAction* toggle = menu->addAction(up ? tr("Trennen") : tr("Verbinden"));
    toggle->setEnabled(up || !connect_runner->is_connecting(name));
    connect(toggle, &QAction::triggered, this, &ServerPanel::_toggle_connection);
    QAction* watch = menu->addAction(tr("Überwachen"));
    watch->setObjectName(QStringLiteral("watch_action"));
    watch->setCheckable(true);
    // Set before toggled is connected, so showing the present state is not mistaken for a change
    // by the user.
    watch->setChecked(is_watched(name));
    watch->setToolTip(tr("Container, Tunnel und Verbindung beobachten und melden"));
    connect(watch, &QAction::toggled, this, [this, name](bool on) { set_watched(name, on); });
    // U+1F5A5 U+FE0F: a desktop computer, as on the toolbar.
    QAction* terminal = menu->addAction(QString::fromUtf8("\U0001F5A5\uFE0F ") + tr("Terminal"));
    terminal->setObjectName(QStringLiteral("terminal_action"));
    // Narrower than `up`: a lost connection offers "Trennen", but a terminal needs one that
    // stands.
    terminal->setEnabled(connection && connection->is_connected());
    connect(terminal, &QAction::triggered, this, [this, name] { emit terminal_requested(name); });
    menu->addSeparator();
    connect(menu->addAction(tr("Bearbeiten...")), &QAction::triggered, this,
            [this, item] { _edit_server(item); });
    connect(menu->addAction(tr("Entfernen")), &QAction::triggered, this,
            &ServerPanel::_remove_selected_server);
    return menu;
}

std::unique_ptr<QMenu> ServerPanel::_group_menu(const QString& group) {
    auto menu = std::make_unique<QMenu>(this);
    QAction* connect_action = menu->addAction(tr("Alle verbinden"));
    // _connect_servers() ignores a second request while a round runs, so the entry is disabled for
    // that time. Disconnecting stays possible and takes the group's servers out of the round.
    connect_action->setEnabled(!m_connect_all); // one round at a time
    connect(connect_action, &QAction::triggered, this, [this, group] { connect_group(group); });
    connect(menu->addAction(tr("Alle trennen")), &QAction::triggered, this,
            [this, group] { disconnect_group(group); });
    return menu;
}

void ServerPanel::_show_context_menu(const QPoint& position) {
    // exec() returns once the menu is closed, and the pointer keeps the menu alive until then. The
    // position is in the viewport's coordinates, as itemAt() expects, and must be mapped from
    // there rather than from the panel.
    if (std::unique_ptr<QMenu> menu = _context_menu_at(position))
        menu->exec(server_list->viewport()->mapToGlobal(position));
}

// The buttons follow every change, also to a group or to nothing. server_selected goes out only
// for a server, so a click on a group's heading sends the views no name.
void ServerPanel::_on_selection_changed(QTreeWidgetItem* current, QTreeWidgetItem*) {
    _update_connect_button();
    if (!current || ServerTree::is_group(current))
        return;
    emit server_selected(name_of(current));
}

// The item is not needed: the first click has already made it the current one, which
// _toggle_connection() reads.
void ServerPanel::_on_item_double_clicked(QTreeWidgetItem*) { _toggle_connection(); }

bool ServerPanel::select_server(const QString& name) {
    QTreeWidgetItem* item = server_list->server_item(name);
    if (!item)
        return false;
    // Setting the item that is already current raises no change signal, so the name is sent
    // directly here. Otherwise it goes out through _on_selection_changed().
    if (server_list->currentItem() == item)
        emit server_selected(name); // shown again, e.g. after the overview
    else
        server_list->setCurrentItem(item);
    return true;
}

// Redraws all marks from the present state, which sends state_changed for each server, then
// updates the buttons once.
void ServerPanel::refresh_status() {
    for (const QTreeWidgetItem* item : server_list->server_items())
        _show_mark(name_of(item));
    _update_connect_button();
}
