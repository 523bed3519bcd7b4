/*
 * Shows the configured servers in a list, and adds, edits, removes, connects and disconnects them.
 * A server is known in three places, the entries in _servers, the connection pool and the list
 * widget, and its name is the key that ties them together. User actions start from a list item,
 * read the name stored in it, and use that to find the connection or the entry. Changes to the
 * entries are handed to the config manager as one whole list, and other widgets learn of a
 * selection or a successful toggle through server_selected.
 */
#include "server_panel.h"

#include "busy_cursor.h"
#include "message_box.h"
#include "server_dialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

const QString CONNECT_TEXT = QStringLiteral("🔗 Verbinden");
// U+26D3 U+FE0F U+200D U+1F4A5: a broken chain.
const QString DISCONNECT_TEXT = QString::fromUtf8("\u26D3\uFE0F\u200D\U0001F4A5 Trennen");

// Gives the visible text, such as "⚪ web1" for the name web1. The mark changes with the connection
// state, so this text can't serve as a key; name_of reads the bare name from Qt::UserRole instead.
QString marked(const char* mark, const QString& name) {
    return QString::fromUtf8(mark) + QLatin1Char(' ') + name;
}

QString name_of(const QListWidgetItem* item) { return item->data(Qt::UserRole).toString(); }

} // namespace

// Picks the login method from two facts, agent allowed and key path given; an empty path counts as
// none. Agent without key gives AGENT, key without agent gives KEY_FILE, and both or neither stay
// at AUTO. With use_agent set and key_path "", for example, the result is AGENT.
SSHConfig ssh_config_for(const ServerConfig& server) {
    const bool has_key = server.key_path && !server.key_path->isEmpty();
    AuthMethod method = AuthMethod::AUTO;
    if (server.use_agent && !has_key)
        method = AuthMethod::AGENT;
    else if (!server.use_agent && has_key)
        method = AuthMethod::KEY_FILE;
    SSHConfig config(server.host, server.port, server.username, server.key_path,
                     server.key_passphrase);
    config.auth_method = method;
    config.use_agent = server.use_agent;
    return config;
}

ServerPanel::ServerPanel(SSHConnectionPool& pool, ConfigManager& store, QWidget* parent)
    : QWidget(parent), connection_pool(pool), config_manager(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* title = new QLabel(QStringLiteral("Server"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; padding: 5px;"));
    layout->addWidget(title);
    server_list = new QListWidget();
    // Without this policy Qt would not emit customContextMenuRequested, which opens the menu.
    server_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(server_list);
    auto* buttons = new QHBoxLayout();
    auto* add_btn = new QPushButton(QStringLiteral("+ Hinzufügen"));
    auto* remove_btn = new QPushButton(QStringLiteral("- Entfernen"));
    buttons->addWidget(add_btn);
    buttons->addWidget(remove_btn);
    layout->addLayout(buttons);
    connect_btn = new QPushButton(CONNECT_TEXT);
    layout->addWidget(connect_btn);

    connect(add_btn, &QPushButton::clicked, this, &ServerPanel::add_server_dialog);
    connect(remove_btn, &QPushButton::clicked, this, &ServerPanel::_remove_selected_server);
    connect(connect_btn, &QPushButton::clicked, this, &ServerPanel::_toggle_connection);
    connect(server_list, &QListWidget::itemDoubleClicked, this,
            &ServerPanel::_on_item_double_clicked);
    connect(server_list, &QListWidget::currentItemChanged, this,
            &ServerPanel::_on_selection_changed);
    connect(server_list, &QListWidget::customContextMenuRequested, this,
            &ServerPanel::_show_context_menu);
}

// Replaces the entry of the same name where it stands, or appends a new one, so a name occurs at
// most once and an update keeps its position.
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

// Hands over all entries in their current order. A failed save is only logged to stderr: the
// change stays in effect in the panel and no exception reaches the caller.
void ServerPanel::_save() {
    QList<ServerConfig> list;
    for (const auto& entry : _servers)
        list.append(entry.second);
    try {
        config_manager.save_servers(list);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void ServerPanel::add_server(const ServerConfig& config, bool save) {
    _store(config);
    connection_pool.add_server(config.name, ssh_config_for(config));
    auto* item = new QListWidgetItem(marked("⚪", config.name));
    item->setData(Qt::UserRole, config.name);
    server_list->addItem(item);
    if (save)
        _save();
}

void ServerPanel::add_server_dialog() {
    ServerDialog dialog(this);
    if (message_box::run_dialog(dialog) == QDialog::Accepted)
        add_server(dialog.get_config());
}

void ServerPanel::_remove_selected_server() {
    QListWidgetItem* item = server_list->currentItem();
    if (!item)
        return;
    const QString name = name_of(item);
    // Asked before anything is touched, so any answer but Yes leaves pool, entries and list as
    // they were.
    if (message_box::question(this, QStringLiteral("Server entfernen"),
                              QStringLiteral("Server '%1' wirklich entfernen?").arg(name)) !=
        QMessageBox::Yes)
        return;
    connection_pool.remove_server(name);
    if (!_forget(name)) {
        std::fprintf(stderr, "Server '%s' ist nicht mehr gespeichert\n", qPrintable(name));
        return;
    }
    // takeItem gives up the list's ownership, so the item must be deleted here. Qt moves the
    // current item on meanwhile, which runs _on_selection_changed for a neighbouring row if one is
    // left.
    delete server_list->takeItem(server_list->row(item));
    _save();
}

// Asks the connection itself which way to switch, not the button's text or the item's mark. Both
// are updated only after the call has returned without throwing.
void ServerPanel::_toggle_connection() {
    QListWidgetItem* item = server_list->currentItem();
    if (!item)
        return;
    const QString name = name_of(item);
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
    if (!connection)
        return;
    try {
        if (connection->is_connected()) {
            connection->disconnect();
            item->setText(marked("⚪", name));
            connect_btn->setText(CONNECT_TEXT);
        } else {
            {
                // The inner block limits the cursor to the connect call. If connect throws, it is
                // destroyed before the catch block opens its message box.
                BusyCursor busy;
                connection->connect();
            }
            item->setText(marked("🟢", name));
            connect_btn->setText(DISCONNECT_TEXT);
        }
    } catch (const std::exception& e) {
        const auto* connection_error = dynamic_cast<const ConnectionError*>(&e);
        item->setText(marked("🔴", name));
        message_box::critical(this, QStringLiteral("Verbindungsfehler"),
                              QStringLiteral("Fehler bei Verbindung zu '%1':\n%2")
                                  .arg(name, connection_error ? connection_error->message()
                                                              : QString::fromUtf8(e.what())));
        // A failed attempt ends here, so server_selected is emitted only after a connect or
        // disconnect that worked.
        return;
    }
    emit server_selected(name);
}

void ServerPanel::_edit_server(QListWidgetItem* item) {
    if (!item)
        return;
    const QString old_name = name_of(item);
    auto it = std::find_if(_servers.begin(), _servers.end(),
                           [&](const auto& e) { return e.first == old_name; });
    if (it == _servers.end())
        return;
    ServerDialog dialog(this, it->second);
    if (message_box::run_dialog(dialog) != QDialog::Accepted)
        return;
    const ServerConfig edited = dialog.get_config();
    // The old name has to leave the pool and the entries first: after a rename from "a" to "b",
    // adding alone would leave "a" behind in both.
    connection_pool.remove_server(old_name);
    _forget(old_name);
    _store(edited);
    connection_pool.add_server(edited.name, ssh_config_for(edited));
    item->setText(marked("⚪", edited.name));
    // Text and stored name change together; with the old name left here, later lookups through
    // name_of would miss the renamed entry.
    item->setData(Qt::UserRole, edited.name);
    _save();
}

// Returns null when the position is over no item. The caller owns the menu although it has a
// parent; deleting it first takes it out of the parent's children.
std::unique_ptr<QMenu> ServerPanel::_context_menu_at(const QPoint& position) {
    QListWidgetItem* item = server_list->itemAt(position);
    if (!item)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    connect(menu->addAction(QStringLiteral("Verbinden")), &QAction::triggered, this,
            &ServerPanel::_toggle_connection);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Bearbeiten...")), &QAction::triggered, this,
            [this, item] { _edit_server(item); });
    connect(menu->addAction(QStringLiteral("Entfernen")), &QAction::triggered, this,
            &ServerPanel::_remove_selected_server);
    return menu;
}

void ServerPanel::_show_context_menu(const QPoint& position) {
    // exec blocks until the menu closes, so the menu outlives its use and is freed right after.
    if (std::unique_ptr<QMenu> menu = _context_menu_at(position))
        menu->exec(server_list->viewport()->mapToGlobal(position));
}

void ServerPanel::_on_selection_changed(QListWidgetItem* current, QListWidgetItem*) {
    // There is no current item once the list is empty.
    if (!current)
        return;
    const QString name = name_of(current);
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
    connect_btn->setText(connection && connection->is_connected() ? DISCONNECT_TEXT : CONNECT_TEXT);
    emit server_selected(name);
}

void ServerPanel::_on_item_double_clicked(QListWidgetItem*) { _toggle_connection(); }

// Rebuilds each text from the stored name. Only two marks are possible here, so a 🔴 from a failed
// connect becomes ⚪ while the server stays unconnected.
void ServerPanel::refresh_status() {
    for (int i = 0; i < server_list->count(); ++i) {
        QListWidgetItem* item = server_list->item(i);
        const QString name = name_of(item);
        const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(name);
        item->setText(marked(connection && connection->is_connected() ? "🟢" : "⚪", name));
    }
}
