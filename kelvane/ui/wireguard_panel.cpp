/*
 * Builds the panel that lists a server's WireGuard interfaces with their peers and traffic, and
 * runs the actions on them. set_connection creates a controller and calls refresh, whose overview
 * fills traffic, peer_names and then the table. Selecting a row takes the interface stored in its
 * first cell and feeds the buttons, the peer tree and the chart. Actions copy the controller and
 * the interface name and pass them to _start_reported_action; when a result comes, that copy is
 * compared with wg_controller to see whether its server is still shown. ConfigDialog shows a
 * configuration with its secrets masked at first.
 */
#include "wireguard_panel.h"

#include "client_config_dialog.h"
#include "message_box.h"
#include "peer_dialog.h"
#include "traffic_chart.h"

#include "controllers/wireguard_peers.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Both are texts for status_label: NO_SERVER at the start and after clear_connection, LOADING
// while a listing is awaited.
const QString NO_SERVER = QStringLiteral("Kein Server verbunden");
const QString LOADING = QStringLiteral("Lade Interfaces...");

// Shortens a key for the table: one of 44 characters becomes its first 20 and three dots, one of
// exactly 20 stays whole, and an empty one becomes "-".
QString shown_key(const QString& key) {
    if (key.isEmpty())
        return QStringLiteral("-");
    if (key.size() > 20)
        return key.left(20) + QStringLiteral("...");
    return key;
}

// How a server is named where another one may be selected meanwhile.
QString server_name(const SSHManager& connection) {
    const SSHConfig& config = connection.config;
    // 22 is the standard SSH port and is left out: host "vpn" gives "vpn" with port 22 and
    // "vpn:2222" with port 2222.
    return config.port == 22 ? config.host
                             : QStringLiteral("%1:%2").arg(config.host).arg(config.port);
}

// The parent item takes ownership of the new row, so nothing here has to delete it.
void add_child(QTreeWidgetItem* parent, const QString& property, const QString& value) {
    parent->addChild(new QTreeWidgetItem(QStringList{property, value}));
}

} // namespace

// Shows the text it is given and does not load anything itself. Both the masked and the full text
// are prepared here, and the checkbox switches between them.
ConfigDialog::ConfigDialog(QWidget* parent, const QString& interface_name, const QString& content)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Konfiguration: ") + interface_name);
    setMinimumSize(500, 400);
    auto* layout = new QVBoxLayout(this);
    config_text = new QTextEdit();
    // The dialog has no way back to the server, so changes typed here would be lost.
    config_text->setReadOnly(true);
    config_text->setStyleSheet(QStringLiteral("font-family: monospace;"));
    // Keys stay hidden until asked for; what is shown is what a copy takes.
    const QString masked = mask_config_secrets(content);
    config_text->setPlainText(masked);
    layout->addWidget(config_text);
    auto* buttons = new QHBoxLayout();
    show_secrets_check = new QCheckBox(QStringLiteral("Schlüssel anzeigen"));
    show_secrets_check->setObjectName(QStringLiteral("show_secrets_check"));
    // If masking changed nothing, there is nothing to reveal and the checkbox stays disabled.
    show_secrets_check->setEnabled(masked != content);
    // The handler keeps its own copies of both texts, because content is a reference that need not
    // outlive the constructor. Each toggle replaces the whole text.
    connect(show_secrets_check, &QCheckBox::toggled, this, [this, content, masked](bool shown) {
        config_text->setPlainText(shown ? content : masked);
    });
    buttons->addWidget(show_secrets_check);
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Schließen"));
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Widgets are created without a parent and get one when the layout or splitter holding them is
// attached. What the slots touch is built first; the connections come at the end.
WireguardPanel::WireguardPanel(QWidget* parent) : ServicePanel(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Wireguard Tunnel"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    header->addWidget(title);
    header->addStretch();
    auto* refresh_btn = new QPushButton(QStringLiteral("⟳ Aktualisieren"));
    header->addWidget(refresh_btn);
    layout->addLayout(header);

    auto* splitter = new QSplitter(Qt::Vertical);
    interface_table = new QTableWidget(0, 5);
    interface_table->setHorizontalHeaderLabels(
        {QStringLiteral("Interface"), QStringLiteral("Status"), QStringLiteral("Public Key"),
         QStringLiteral("Port"), QStringLiteral("Peers")});
    // Whole rows, one at a time: _get_selected_interface takes the row of the first selected cell
    // as the selected interface.
    interface_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    interface_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table emits customContextMenuRequested under this policy; without it _show_context_menu
    // would not be called.
    interface_table->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* columns = interface_table->horizontalHeader();
    // These four columns fit their content, and the key in column 2 takes the width that is left.
    for (int c : {0, 1, 3, 4})
        columns->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(2, QHeaderView::Stretch);
    splitter->addWidget(interface_table);

    auto* details = new QWidget();
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    auto* peers_header = new QHBoxLayout();
    auto* peers_label = new QLabel(QStringLiteral("Peers"));
    peers_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    peers_header->addWidget(peers_label);
    peers_header->addStretch();
    add_peer_btn = new QPushButton(QStringLiteral("➕ Peer hinzufügen"));
    remove_peer_btn = new QPushButton(QStringLiteral("➖ Peer entfernen"));
    peers_header->addWidget(add_peer_btn);
    peers_header->addWidget(remove_peer_btn);
    details_layout->addLayout(peers_header);
    peer_tree = new QTreeWidget();
    peer_tree->setColumnCount(2);
    peer_tree->setHeaderLabels({QStringLiteral("Eigenschaft"), QStringLiteral("Wert")});
    peer_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    peer_tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    details_layout->addWidget(peer_tree);
    traffic_chart = new TrafficChart();
    details_layout->addWidget(traffic_chart);
    splitter->addWidget(details);
    splitter->setSizes({300, 300});
    layout->addWidget(splitter);

    auto* buttons = new QHBoxLayout();
    start_btn = new QPushButton(QStringLiteral("▶ Start"));
    stop_btn = new QPushButton(QStringLiteral("⏹ Stop"));
    restart_btn = new QPushButton(QStringLiteral("🔄 Restart"));
    autostart_btn = new QPushButton(QStringLiteral("⚙️ Autostart"));
    config_btn = new QPushButton(QStringLiteral("📄 Konfiguration"));
    buttons->addWidget(start_btn);
    buttons->addWidget(stop_btn);
    buttons->addWidget(restart_btn);
    buttons->addStretch();
    buttons->addWidget(autostart_btn);
    buttons->addWidget(config_btn);
    layout->addLayout(buttons);
    // Sets the state of all seven buttons through their pointers, so it can be called no earlier
    // than here. Without an interface they all start disabled.
    _update_buttons(std::nullopt);

    status_label = new QLabel(NO_SERVER);
    status_label->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(status_label);

    // This button is not among those that _update_buttons disables; without a controller refresh
    // simply returns.
    connect(refresh_btn, &QPushButton::clicked, this, &WireguardPanel::refresh);
    connect(interface_table, &QTableWidget::itemSelectionChanged, this,
            &WireguardPanel::_on_selection_changed);
    connect(interface_table, &QTableWidget::customContextMenuRequested, this,
            &WireguardPanel::_show_context_menu);
    connect(start_btn, &QPushButton::clicked, this, &WireguardPanel::_start_tunnel);
    connect(stop_btn, &QPushButton::clicked, this, &WireguardPanel::_stop_tunnel);
    connect(restart_btn, &QPushButton::clicked, this, &WireguardPanel::_restart_tunnel);
    connect(autostart_btn, &QPushButton::clicked, this, &WireguardPanel::_toggle_autostart);
    connect(config_btn, &QPushButton::clicked, this, &WireguardPanel::_show_config);
    connect(add_peer_btn, &QPushButton::clicked, this, &WireguardPanel::_add_peer);
    connect(remove_peer_btn, &QPushButton::clicked, this, &WireguardPanel::_remove_peer);
    // The chosen peer matters to the remove button, which needs one besides an active interface.
    connect(peer_tree, &QTreeWidget::itemSelectionChanged, this,
            &WireguardPanel::_update_action_buttons);
}

// Makes a new controller on each call, even for the same server, so comparing controller pointers
// tells whether a result belongs to the present connection. The pending loads and traffic samples
// of the former connection are dropped before refresh, so that this does not hit the listing it
// starts.
void WireguardPanel::set_connection(std::shared_ptr<SSHManager> connection) {
    ssh_manager = std::move(connection);
    // Uses the member, since the parameter has been moved from by now.
    wg_controller = std::make_shared<WireguardController>(ssh_manager);
    _forget_pending_loads();
    traffic.clear();
    _show_status(status_label, LOADING);
    refresh();
}

// Actions under way hold their own shared_ptr to the controller, so it lives on until they are
// done. Their results then find that it is no longer wg_controller.
void WireguardPanel::clear_connection() {
    ssh_manager.reset();
    wg_controller.reset();
    _forget_pending_loads();
    traffic.clear();
    interface_table->setRowCount(0);
    peer_tree->clear();
    // An empty history takes the former server's samples off the chart.
    traffic_chart->set_history({}, 10 * 60 * 1000);
    _update_buttons(std::nullopt);
    _show_status(status_label, NO_SERVER);
}

void WireguardPanel::refresh() {
    if (!wg_controller)
        return;
    _show_status(status_label, LOADING);
    _start_load<WireguardOverview>(
        [this](const WireguardOverview& overview) {
            // A listing that came back with an error text is kept apart from a load that failed as
            // a whole: the first empties the table and goes to the status line, the second goes to
            // _on_error.
            if (overview.error.isEmpty()) {
                // Traffic and names are stored before the table is filled, because rebuilding the
                // rows can change the selection, and _update_peer_details reads both.
                traffic.update(overview.interfaces, overview.listed_msecs);
                peer_names = overview.peer_names;
                _on_interfaces_loaded(overview.interfaces, overview.config_files);
            } else
                _on_list_failed(overview.error);
        },
        [this](const QString& message) { _on_error(message); },
        [](const std::shared_ptr<WireguardController>& controller) {
            // Works on the controller it is handed and captures nothing, so it does not depend on
            // the panel's members while loading.
            return controller->load_overview();
        },
        wg_controller);
}

// A failed listing is said as such, never shown as a server without tunnels.
void WireguardPanel::_on_list_failed(const QString& error) {
    // With the rows gone _get_selected_interface gives nullopt, so no action can start from the
    // previous listing.
    interface_table->setRowCount(0);
    peer_tree->clear();
    _update_buttons(std::nullopt);
    _show_status(status_label, QStringLiteral("Fehler: wg: ") + error, true);
}

// Lists the running interfaces first, then those that exist just as a configuration file. With wg0
// running and files for wg0 and wg1, wg0 gets one row, wg1 an inactive one, and the status reads
// "2 Interfaces (1 aktiv)".
void WireguardPanel::_on_interfaces_loaded(const QList<WireguardInterface>& interfaces,
                                           const QStringList& configured) {
    interface_table->setRowCount(0);
    QStringList active;
    for (const WireguardInterface& interface : interfaces) {
        active.append(interface.name);
        _add_interface_row(interface);
    }
    for (const QString& name : std::as_const(configured)) {
        // A running interface usually has a file too; its row with the live data is already there,
        // and a second one would show it as inactive.
        if (active.contains(name))
            continue;
        // Name and state are enough here: starting, autostart and showing the configuration need
        // the name alone, and peers can be added or removed on an active interface only.
        WireguardInterface placeholder;
        placeholder.name = name;
        placeholder.state = TunnelState::INACTIVE;
        _add_interface_row(placeholder);
    }
    _show_status(status_label, QStringLiteral("%1 Interfaces (%2 aktiv)")
                                   .arg(interface_table->rowCount())
                                   .arg(interfaces.size()));
}

// The row count before the insertion is the index of the new row, which must exist before setItem
// can fill it. The table owns the items from then on.
void WireguardPanel::_add_interface_row(const WireguardInterface& interface) {
    const int row = interface_table->rowCount();
    interface_table->insertRow(row);
    auto* name = new QTableWidgetItem(interface.name);
    // The whole interface is stored with the row, in column 0, where _get_selected_interface looks
    // for it. An item there without this data would yield a default interface.
    name->setData(Qt::UserRole, QVariant::fromValue(interface));
    interface_table->setItem(row, 0, name);
    const bool up = interface.state == TunnelState::ACTIVE;
    auto* status =
        new QTableWidgetItem(up ? QStringLiteral("🟢 Aktiv") : QStringLiteral("⚪ Inaktiv"));
    status->setForeground(QColor(up ? QStringLiteral("#2ecc71") : QStringLiteral("#95a5a6")));
    interface_table->setItem(row, 1, status);
    interface_table->setItem(row, 2, new QTableWidgetItem(shown_key(interface.public_key)));
    // A port of 0 means that none is known, the same reading as in _add_peer.
    interface_table->setItem(row, 3,
                             new QTableWidgetItem(interface.listening_port == 0
                                                      ? QStringLiteral("-")
                                                      : QString::number(interface.listening_port)));
    interface_table->setItem(row, 4, new QTableWidgetItem(QString::number(interface.peers.size())));
}

void WireguardPanel::_on_error(const QString& error) {
    _report_load_error(QStringLiteral("Wireguard Fehler"), error, ssh_manager);
}

// Buttons and peer tree get the same copy of the interface, so they cannot disagree about which
// row is meant.
void WireguardPanel::_on_selection_changed() {
    if (!interface_table->selectedItems().isEmpty()) {
        const std::optional<WireguardInterface> interface = _get_selected_interface();
        _update_buttons(interface);
        _update_peer_details(interface);
    } else {
        _update_buttons(std::nullopt);
        peer_tree->clear();
    }
}

// Goes from whichever cell is selected to column 0 of its row. The result is a copy from the last
// listing: it can lag behind the server, but callers may keep it while the table is rebuilt.
std::optional<WireguardInterface> WireguardPanel::_get_selected_interface() const {
    const QList<QTableWidgetItem*> selected = interface_table->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const QTableWidgetItem* first = interface_table->item(selected.first()->row(), 0);
    if (!first)
        return std::nullopt;
    return first->data(Qt::UserRole).value<WireguardInterface>();
}

// An inactive interface enables the first five buttons and leaves adding and removing off;
// removing also needs a selected peer. _busy() is read at the moment of the call, so a change in
// it reaches the buttons with the next call.
void WireguardPanel::_update_buttons(const std::optional<WireguardInterface>& interface) {
    for (QPushButton* button : {start_btn, stop_btn, restart_btn, autostart_btn, config_btn})
        button->setEnabled(interface.has_value() && !_busy());
    const bool active = interface && interface->state == TunnelState::ACTIVE && !_busy();
    add_peer_btn->setEnabled(active);
    remove_peer_btn->setEnabled(active && _selected_peer().has_value());
}

// Even without its type the pointer tells connections apart: set_connection makes a new controller
// each time, and clear_connection leaves it null.
std::shared_ptr<const void> WireguardPanel::_current_owner() const { return wg_controller; }

// Takes the interface from the table again, because a change in the peer tree brings none along.
void WireguardPanel::_update_action_buttons() { _update_buttons(_get_selected_interface()); }

// Refills the tree from the stored interface without asking the server. Peers are numbered from 1
// in list order, so a number can change after a removal; the key in Qt::UserRole is what
// identifies a peer.
void WireguardPanel::_update_peer_details(const std::optional<WireguardInterface>& interface) {
    peer_tree->clear();
    // Stands before the early return, so that the chart is emptied too when there is no interface.
    traffic_chart->set_history(
        interface ? traffic.history(interface->name) : QList<TrafficSample>(), 10 * 60 * 1000);
    if (!interface)
        return;
    int number = 0;
    for (const WireguardPeer& peer : interface->peers) {
        const std::optional<TrafficRate> rate = traffic.rate(interface->name, peer.public_key);
        // Both lookups fall back to an empty value, so an unknown interface or key gives an empty
        // name. The third peer is then "Peer 3", and with the name "laptop" it is "Peer 3 ·
        // laptop".
        const QString name = peer_names.value(interface->name).value(peer.public_key);
        ++number;
        const QString title = name.isEmpty() ? QStringLiteral("Peer %1").arg(number)
                                             : QStringLiteral("Peer %1 · %2").arg(number).arg(name);
        // Without a rate the column stays empty; a zero would say that the peer is idle.
        const QString rate_text = rate ? QStringLiteral("↓ %1   ↑ %2")
                                             .arg(WireguardTraffic::rate_text(rate->rx),
                                                  WireguardTraffic::rate_text(rate->tx))
                                       : QString();
        auto* top = new QTreeWidgetItem(QStringList{title, rate_text});
        top->setData(0, Qt::UserRole, peer.public_key);
        add_child(top, QStringLiteral("Public Key"), peer.public_key);
        if (!peer.endpoint.isEmpty())
            add_child(top, QStringLiteral("Endpoint"), peer.endpoint);
        if (!peer.allowed_ips.isEmpty())
            add_child(top, QStringLiteral("Allowed IPs"), peer.allowed_ips);
        if (!peer.latest_handshake.isEmpty())
            add_child(top, QStringLiteral("Letzter Handshake"), peer.latest_handshake);
        // Both counters appear as soon as one of them is known, so the pair stays together.
        if (!peer.transfer_rx.isEmpty() || !peer.transfer_tx.isEmpty()) {
            add_child(top, QStringLiteral("Empfangen"), peer.transfer_rx);
            add_child(top, QStringLiteral("Gesendet"), peer.transfer_tx);
        }
        if (!peer.persistent_keepalive.isEmpty())
            add_child(top, QStringLiteral("Keepalive"), peer.persistent_keepalive);
        peer_tree->addTopLevelItem(top);
        // An item can be expanded once it belongs to a tree, so this follows addTopLevelItem.
        top->setExpanded(true);
    }
}

// Makes the function that reports a failed action later. It captures this, so it must not be
// called after the panel is gone, and it holds the controller so that its server can still be
// named.
std::function<void(const QString&)>
WireguardPanel::_failure_box(std::shared_ptr<WireguardController> controller,
                             const QString& first_line) {
    return [this, controller = std::move(controller), first_line](const QString& said) {
        QString text = first_line + QLatin1Char('\n') + said;
        // Compared when the failure arrives, not when the action starts. If another server is
        // shown by then, a first line such as "Server vpn:2222:" says where it happened.
        if (controller != wg_controller)
            text = QStringLiteral("Server %1:\n").arg(server_name(*controller->ssh)) + text;
        message_box::critical(this, QStringLiteral("Fehler"), text);
    };
}

// Does nothing when another server is shown: set_connection has already started a listing for that
// one.
void WireguardPanel::_refresh_after(const std::shared_ptr<WireguardController>& controller) {
    // A lost connection would only fail the listing as well, in a second box.
    if (controller == wg_controller && controller->ssh->is_connected())
        refresh();
}

// The common course of starting, stopping and restarting: check, run, then report or reload. The
// action receives the controller copied here, not the member, so it stays with the server it was
// started for. The interface's state is not checked, so an action is sent whatever the table
// shows.
template <class Action>
void WireguardPanel::_tunnel_action(const QString& failure_text, Action action) {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    if (!interface || !wg_controller || _busy())
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    const auto failed = _failure_box(controller, failure_text);
    _start_reported_action<CommandResult>(
        [controller, name = interface->name, action] { return action(*controller, name); },
        [this, controller, failed](const CommandResult& result) {
            // A failure is reported whichever server is shown, while a success needs a reload only
            // if its server still is.
            if (!result.success)
                failed(result.stderr);
            else if (controller == wg_controller)
                refresh();
        },
        failed);
}

// The lambda captures nothing and gets controller and name from _tunnel_action, as do the two
// below.
void WireguardPanel::_start_tunnel() {
    _tunnel_action(
        QStringLiteral("Tunnel konnte nicht gestartet werden:"),
        [](WireguardController& c, const QString& name) { return c.start_tunnel(name); });
}

void WireguardPanel::_stop_tunnel() {
    _tunnel_action(QStringLiteral("Tunnel konnte nicht gestoppt werden:"),
                   [](WireguardController& c, const QString& name) { return c.stop_tunnel(name); });
}

void WireguardPanel::_restart_tunnel() {
    _tunnel_action(
        QStringLiteral("Tunnel konnte nicht neu gestartet werden:"),
        [](WireguardController& c, const QString& name) { return c.restart_tunnel(name); });
}

// Switches to the opposite of what the server reports at that moment. The table has no column for
// autostart, so success is told in a box and no refresh follows.
void WireguardPanel::_toggle_autostart() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    if (!interface || !wg_controller || _busy())
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    // Carries the word for the message along with the result, since the direction is not known
    // until the action has asked the server.
    struct Toggled {
        CommandResult result;
        QString action;
    };
    const auto failed =
        _failure_box(controller, QStringLiteral("Autostart konnte nicht geändert werden:"));
    _start_reported_action<Toggled>(
        [controller, name = interface->name] {
            // Question and change are made in one action, so the panel keeps no autostart state
            // that could be out of date.
            if (controller->is_autostart_enabled(name))
                return Toggled{controller->disable_autostart(name), QStringLiteral("deaktiviert")};
            return Toggled{controller->enable_autostart(name), QStringLiteral("aktiviert")};
        },
        [this, controller, failed](const Toggled& toggled) {
            // A failure is shown for any server, the confirmation just for the one still selected,
            // as it does not name its server.
            if (!toggled.result.success)
                failed(toggled.result.stderr);
            else if (controller == wg_controller)
                message_box::information(this, QStringLiteral("Autostart"),
                                         QStringLiteral("Autostart wurde %1.").arg(toggled.action));
        },
        failed);
}

// Works for an inactive interface too, because the file is fetched by name.
void WireguardPanel::_show_config() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    if (!interface || !wg_controller || _busy())
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    _start_reported_action<std::optional<WireguardConfig>>(
        [controller, name = interface->name] { return controller->get_config(name); },
        [this, controller, name = interface->name](const std::optional<WireguardConfig>& config) {
            if (controller != wg_controller)
                return; // another server's file, which nobody asked to see any more
            // No configuration in the result is a case of its own, apart from an action that
            // failed, which goes to the failure box below.
            if (!config) {
                message_box::warning(this, QStringLiteral("Fehler"),
                                     QStringLiteral("Konfiguration konnte nicht geladen werden."));
                return;
            }
            ConfigDialog dialog(this, name, config->content);
            message_box::run_dialog(dialog);
        },
        _failure_box(controller, QStringLiteral("Konfiguration konnte nicht geladen werden:")));
}

// The key is stored on the peer's top row, so a selected detail row is followed up to it first. An
// empty key counts as no selection.
std::optional<QString> WireguardPanel::_selected_peer() const {
    const QList<QTreeWidgetItem*> selected = peer_tree->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const QTreeWidgetItem* item = selected.first();
    while (item->parent())
        item = item->parent();
    const QString key = item->data(0, Qt::UserRole).toString();
    return key.isEmpty() ? std::nullopt : std::optional(key);
}

// Checks, loads the file, asks the user and then starts a second action that makes the change. The
// controller copied here is used throughout, so the peer goes to the server that was shown at the
// click.
void WireguardPanel::_add_peer() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    if (!interface || interface->state != TunnelState::ACTIVE || !wg_controller || _busy())
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    const auto failed =
        _failure_box(controller, QStringLiteral("Peer konnte nicht hinzugefügt werden:"));
    // The file first: its addresses give the suggestion for the new peer.
    _start_reported_action<std::optional<WireguardConfig>>(
        [controller, name = interface->name] { return controller->get_config(name); },
        [this, controller, failed,
         interface = *interface](const std::optional<WireguardConfig>& config) {
            if (controller != wg_controller)
                return; // nothing done yet; the dialog would be for a server no longer shown
            if (!config) {
                message_box::warning(this, QStringLiteral("Fehler"),
                                     QStringLiteral("Konfiguration konnte nicht geladen werden."));
                return;
            }
            // Taken: what the running peers and the file's peers use.
            QStringList taken = wg_config::peer_allowed_ips(config->content);
            // The whole allowed_ips text of a peer becomes one entry, even if it names several
            // networks.
            for (const WireguardPeer& peer : interface.peers)
                taken << peer.allowed_ips;
            const QString host = controller->ssh->config.host;
            // The port of the running interface is preferred to the file's, which may have been
            // edited since the start; 0 falls back to the file.
            const int port = interface.listening_port ? interface.listening_port
                                                      : wg_config::listen_port(config->content);
            // The port follows the last colon, so a host that has colons itself is put in
            // brackets: "a::b" with 51820 becomes "[a::b]:51820".
            const QString endpoint =
                (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host) +
                QLatin1Char(':') + QString::number(port);
            // The suggested addresses depend on the interface's own addresses in the file and on
            // what is taken. known_peers gets the running peers and the file as well, so it can
            // take both into account.
            PeerDialog dialog(interface.name,
                              wg_config::next_free_addresses(
                                  wg_config::interface_addresses(config->content), taken),
                              endpoint, known_peers(interface.peers, config->content), this);
            // Up to here the server was only read, so cancelling leaves nothing to undo.
            if (message_box::run_dialog(dialog) != QDialog::Accepted)
                return;
            // Copied into both lambdas below, which may run after the dialog is gone: the first
            // needs the whole peer, the second its name.
            const NewPeer peer = dialog.new_peer();
            // The result holds the only copy of the device's private key, or
            // says what may be left on the server: it is shown whatever
            // server is selected by the time it comes.
            _start_reported_action<AddedPeer>(
                [controller, name = interface.name, peer] {
                    return add_peer_everywhere(*controller, name, peer);
                },
                [this, controller, failed, peer, name = interface.name](const AddedPeer& added) {
                    // An error in the result replaces the client configuration; one of the two is
                    // shown, and the refresh follows in both cases once the box is closed.
                    if (!added.error.isEmpty()) {
                        failed(added.error);
                    } else {
                        ClientConfigDialog shown(peer.name, server_name(*controller->ssh), name,
                                                 added.client_config, this);
                        message_box::run_dialog(shown);
                    }
                    _refresh_after(controller);
                },
                failed);
        },
        _failure_box(controller, QStringLiteral("Konfiguration konnte nicht geladen werden:")));
}

// Needs a selected interface and peer and a connection. Unlike _add_peer it does not check for an
// active interface itself; the button does that.
void WireguardPanel::_remove_peer() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    const std::optional<QString> key = _selected_peer();
    if (!interface || !key || !wg_controller || _busy())
        return;
    // Both texts are filled in by one arg() call, so neither is searched for place markers.
    if (message_box::question(this, QStringLiteral("Peer entfernen"),
                              QStringLiteral("Peer %1 von %2 entfernen? Er wird aus dem laufenden "
                                             "Interface und aus der Konfigurationsdatei gelöscht.")
                                  .arg(*key, interface->name)) != QMessageBox::Yes)
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    const auto failed =
        _failure_box(controller, QStringLiteral("Peer konnte nicht entfernt werden:"));
    _start_reported_action<QString>(
        [controller, name = interface->name, key = *key] {
            return remove_peer_everywhere(*controller, name, key);
        },
        [this, controller, failed](const QString& error) {
            // An empty text means success. The refresh comes after an error as well, since the
            // removal covers the running interface and the file, and the list should show what is
            // there now.
            if (!error.isEmpty())
                failed(error);
            _refresh_after(controller);
        },
        failed);
}

// Builds the menu without showing it and hands it to the caller, with nullptr for a spot without a
// row. The position decides just whether there is a menu; the actions work on the selected row.
std::unique_ptr<QMenu> WireguardPanel::_context_menu_at(const QPoint& position) {
    if (!interface_table->itemAt(position))
        return nullptr;
    // The unique_ptr deletes the menu before the panel would, and a deleted child takes itself off
    // its parent's list.
    auto menu = std::make_unique<QMenu>(this);
    // The entries call the same slots as the buttons. These check selection, connection and
    // _busy() themselves, so the entries need not be disabled here.
    connect(menu->addAction(QStringLiteral("▶ Start")), &QAction::triggered, this,
            &WireguardPanel::_start_tunnel);
    connect(menu->addAction(QStringLiteral("⏹ Stop")), &QAction::triggered, this,
            &WireguardPanel::_stop_tunnel);
    connect(menu->addAction(QStringLiteral("🔄 Restart")), &QAction::triggered, this,
            &WireguardPanel::_restart_tunnel);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("📄 Konfiguration anzeigen")), &QAction::triggered, this,
            &WireguardPanel::_show_config);
    connect(menu->addAction(QStringLiteral("⚙️ Autostart umschalten")), &QAction::triggered,
            this, &WireguardPanel::_toggle_autostart);
    return menu;
}

// exec returns when the menu is closed, and the menu is freed right after that. The position is
// relative to the viewport, so it is mapped from there; from the table itself it would be off by
// the headers.
void WireguardPanel::_show_context_menu(const QPoint& position) {
    if (std::unique_ptr<QMenu> menu = _context_menu_at(position))
        menu->exec(interface_table->viewport()->mapToGlobal(position));
}
