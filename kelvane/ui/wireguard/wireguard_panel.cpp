/*
 * Shows the WireGuard tunnels of one connected server with their peers and traffic, and offers
 * actions on them. A connection brings a new controller; refresh() loads an overview with it,
 * stores the parts that other methods look up, then rebuilds the table. Buttons, peer details and
 * history all follow from the selected row. Actions keep the controller they began with and
 * compare it with the current one when the result arrives, so that an answer from a former
 * connection does not change what is shown. The actions on a tunnel begin only with a row selected
 * and nothing else running.
 */
#include "ui/wireguard/wireguard_panel.h"

#include "ui/styles.h"

#include "ui/message_box.h"
#include "ui/wireguard/client_config_dialog.h"
#include "ui/wireguard/peer_dialog.h"
#include "ui/wireguard/traffic_chart.h"
#include "ui/wireguard/traffic_history_view.h"

#include "controllers/wireguard/wireguard_rows.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Texts asked for when shown, so that they come in the language chosen then.
QString no_server_text() { return WireguardPanel::tr("Kein Server verbunden"); }
QString loading_text() { return WireguardPanel::tr("Lade Interfaces..."); }

// Shortens a key for display only. 20 characters are still shown in full; one of 44 becomes its
// first 20 and "...". An empty key becomes "-".
QString shown_key(const QString& key) {
    if (key.isEmpty())
        return QStringLiteral("-");
    if (key.size() > 20)
        return key.left(20) + QStringLiteral("...");
    return key;
}

} // namespace

WireguardPanel::WireguardPanel(QWidget* parent) : ServicePanel(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(tr("Wireguard Tunnel"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    header->addWidget(title);
    header->addStretch();
    auto* refresh_btn = new QPushButton(tr("⟳ Aktualisieren"));
    header->addWidget(refresh_btn);
    layout->addLayout(header);

    auto* splitter = new QSplitter(Qt::Vertical);
    interface_table = new QTableWidget(0, 5);
    interface_table->setHorizontalHeaderLabels(
        {tr("Interface"), tr("Status"), tr("Public Key"), tr("Port"), tr("Peers")});
    interface_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    interface_table->setSelectionMode(QAbstractItemView::SingleSelection);
    interface_table->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* columns = interface_table->horizontalHeader();
    // The short columns take the width of their content, and the public key gets what is left.
    for (int c : {0, 1, 3, 4})
        columns->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(2, QHeaderView::Stretch);
    splitter->addWidget(interface_table);

    auto* details = new QWidget();
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    auto* peers_header = new QHBoxLayout();
    auto* peers_label = new QLabel(tr("Peers"));
    peers_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    peers_header->addWidget(peers_label);
    peers_header->addStretch();
    add_peer_btn = new QPushButton(tr("➕ Peer hinzufügen"));
    remove_peer_btn = new QPushButton(tr("➖ Peer entfernen"));
    switch_peer_btn = new QPushButton(tr("Peer deaktivieren"));
    peers_header->addWidget(add_peer_btn);
    peers_header->addWidget(switch_peer_btn);
    peers_header->addWidget(remove_peer_btn);
    details_layout->addLayout(peers_header);
    peer_tree = new QTreeWidget();
    peer_tree->setColumnCount(2);
    peer_tree->setHeaderLabels({tr("Eigenschaft"), tr("Wert")});
    peer_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    peer_tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    details_layout->addWidget(peer_tree);
    traffic_chart = new TrafficChart();
    // The history view puts the live chart into its own stack, so the chart is not added to this
    // layout. The panel keeps its pointer to clear it on a change of connection.
    traffic_history = new TrafficHistoryView(traffic_chart);
    details_layout->addWidget(traffic_history, 1);
    splitter->addWidget(details);
    // A server has a few tunnels and many peers: the peers, their chart
    // and what grows with the window go below.
    peer_tree->setMinimumHeight(110);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({150, 450});
    layout->addWidget(splitter);

    auto* buttons = new QHBoxLayout();
    start_btn = new QPushButton(tr("▶ Start"));
    stop_btn = new QPushButton(tr("⏹ Stop"));
    restart_btn = new QPushButton(tr("🔄 Restart"));
    autostart_btn = new QPushButton(tr("⚙️ Autostart"));
    config_btn = new QPushButton(tr("📄 Konfiguration"));
    make_compact({start_btn, stop_btn, restart_btn, autostart_btn, config_btn, add_peer_btn,
                  remove_peer_btn, switch_peer_btn});
    buttons->addWidget(start_btn);
    buttons->addWidget(stop_btn);
    buttons->addWidget(restart_btn);
    buttons->addStretch();
    buttons->addWidget(autostart_btn);
    buttons->addWidget(config_btn);
    layout->addLayout(buttons);
    // Nothing is selected yet, so this greys everything. It has to come after the buttons and the
    // peer tree are made, because it works on all the buttons.
    _update_buttons(std::nullopt);

    status_label = new QLabel(no_server_text());
    status_label->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(status_label);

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
    connect(switch_peer_btn, &QPushButton::clicked, this, &WireguardPanel::_switch_peer);
    peer_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position is in the coordinates of the viewport, so it is mapped from there and not from
    // the tree. The menu lives until exec returns.
    connect(peer_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (std::unique_ptr<QMenu> menu = _peer_menu_at(at))
            menu->exec(peer_tree->viewport()->mapToGlobal(at));
    });
    // The selected peer decides both which buttons apply and whose traffic the history shows,
    // hence two handlers for one signal.
    connect(peer_tree, &QTreeWidget::itemSelectionChanged, this,
            &WireguardPanel::_update_action_buttons);
    connect(peer_tree, &QTreeWidget::itemSelectionChanged, this,
            &WireguardPanel::_update_traffic_history);
}

// Clearing the selection runs the selection handler while the former connection is still set,
// which empties the peers and the history. Everything that belongs to the former server is dropped
// before the new listing is asked for.
void WireguardPanel::set_connection(std::shared_ptr<SSHManager> connection) {
    // Another server's tunnel of the same name is another tunnel: nothing of
    // the selection, nor its traffic, carries over.
    if (connection != ssh_manager)
        interface_table->clearSelection();
    ssh_manager = std::move(connection);
    // Made anew even for the same connection. Its address marks which connection a result belongs
    // to: callbacks compare the controller they captured with this member.
    wg_controller = std::make_shared<WireguardController>(ssh_manager);
    _forget_pending_loads();
    traffic.clear();
    traffic_chart->clear();
    m_expiry_tried.clear();
    _show_status(status_label, loading_text());
    // Comes last, as it needs the new controller and should fill a panel that was already emptied.
    refresh();
}

// The pointers go first, so refresh() does nothing from here on and results of running actions no
// longer match the current controller. The autostart states and file peers are emptied before the
// buttons are updated, which look them up.
void WireguardPanel::clear_connection() {
    ssh_manager.reset();
    wg_controller.reset();
    _forget_pending_loads();
    traffic.clear();
    file_peers.clear();
    autostart.clear();
    interface_table->setRowCount(0);
    _update_peer_details(std::nullopt);
    _update_buttons(std::nullopt);
    _show_status(status_label, no_server_text());
}

void WireguardPanel::refresh() {
    if (!wg_controller)
        return;
    _show_status(status_label, loading_text());
    // Passes what to do on success and on failure, the loading itself, and the controller it
    // belongs to. The loading function gets that controller as its argument and touches no member
    // of the panel.
    _start_load<WireguardOverview>(
        [this](const WireguardOverview& overview) {
            // A listing can come back and still carry an error of its own. That empties the table,
            // while a load that failed altogether goes to _on_error.
            if (overview.error.isEmpty()) {
                traffic.update(overview.interfaces, overview.listed_msecs);
                // Emitted before the table is rebuilt, because the rebuild ends by asking the
                // history for figures that should include this listing.
                emit interfaces_listed(ssh_manager, overview.interfaces, overview.listed_msecs);
                // Both stores must be filled before _on_interfaces_loaded: the rows are made with
                // file_peers, and the autostart button reads the other.
                file_peers = overview.file_peers;
                autostart = overview.autostart;
                _on_interfaces_loaded(overview.interfaces, overview.config_files);
                // Runs after the table, the peers and the states are those of this listing.
                _disable_expired();
            } else
                _on_list_failed(overview.error);
        },
        [this](const QString& message) { _on_error(message); },
        [](const std::shared_ptr<WireguardController>& controller) {
            return controller->load_overview();
        },
        wg_controller);
}

// A failed listing is said as such, never shown as a server without tunnels.
void WireguardPanel::_on_list_failed(const QString& error) {
    // Peers and buttons are reset along with the rows, since they describe a selection that is
    // gone.
    interface_table->setRowCount(0);
    _update_peer_details(std::nullopt);
    _update_buttons(std::nullopt);
    _show_status(status_label, tr("Fehler: %1").arg(QStringLiteral("wg: ") + error), true);
}

void WireguardPanel::_on_interfaces_loaded(const QList<WireguardInterface>& interfaces,
                                           const QStringList& configured) {
    // The selected tunnel stays selected across the reload. The table is
    // quiet meanwhile, so that emptying it does not count as a change of
    // selection (which would empty the peers and grey the buttons).
    const std::optional<WireguardInterface> selected = _get_selected_interface();
    {
        // Limited to this block, so that later clicks are noticed again. As the signals are held
        // back, the selection handler is called by hand after it.
        const QSignalBlocker quiet(interface_table);
        interface_table->setRowCount(0);
        for (const WireguardInterface& row : tunnel_rows(interfaces, configured, file_peers))
            _add_interface_row(row);
        // Found again by name, since row numbers may shift between listings. If the tunnel is
        // gone, no row is selected and the handler below empties the details.
        for (int r = 0; selected && r < interface_table->rowCount(); ++r) {
            if (interface_table->item(r, 0)->text() == selected->name) {
                interface_table->selectRow(r);
                break;
            }
        }
    }
    // The rows include tunnels that are configured but down, while the number in brackets counts
    // only the listed interfaces: with three rows and two listed it reads 3 and 2.
    _show_status(status_label, tr("%n Interfaces (%1 aktiv)", nullptr, interface_table->rowCount())
                                   .arg(interfaces.size()));
    // Its state and peers are the new ones.
    _on_selection_changed();
    // The figures of the history, with this listing's traffic in them.
    traffic_history->refresh();
}

void WireguardPanel::_add_interface_row(const WireguardInterface& interface) {
    const int row = interface_table->rowCount();
    interface_table->insertRow(row);
    auto* name = new QTableWidgetItem(interface.name);
    // The whole interface travels in the first cell of its row; _get_selected_interface reads it
    // back from there. The other cells hold only text for display, such as the shortened key.
    name->setData(Qt::UserRole, QVariant::fromValue(interface));
    interface_table->setItem(row, 0, name);
    const bool up = interface.state == TunnelState::ACTIVE;
    auto* status = new QTableWidgetItem(up ? tr("🟢 Aktiv") : tr("⚪ Inaktiv"));
    status->setForeground(QColor(up ? QStringLiteral("#2ecc71") : QStringLiteral("#95a5a6")));
    interface_table->setItem(row, 1, status);
    interface_table->setItem(row, 2, new QTableWidgetItem(shown_key(interface.public_key)));
    // Port 0 means that none is known and is shown as "-".
    interface_table->setItem(row, 3,
                             new QTableWidgetItem(interface.listening_port == 0
                                                      ? QStringLiteral("-")
                                                      : QString::number(interface.listening_port)));
    interface_table->setItem(row, 4, new QTableWidgetItem(QString::number(interface.peers.size())));
}

void WireguardPanel::_on_error(const QString& error) {
    _report_load_error(tr("Wireguard Fehler"), error, ssh_manager);
}

// Brings buttons, peer details and history in line with the table. It is also called directly
// after a reload, when the selection may be the same but its data is new. The history comes last
// because its scope depends on the peer selected in the details.
void WireguardPanel::_on_selection_changed() {
    if (!interface_table->selectedItems().isEmpty()) {
        const std::optional<WireguardInterface> interface = _get_selected_interface();
        _update_buttons(interface);
        _update_peer_details(interface);
    } else {
        _update_buttons(std::nullopt);
        _update_peer_details(std::nullopt);
    }
    _update_traffic_history();
}

void WireguardPanel::_update_traffic_history() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    // server_name_of may be unset, and calling an empty std::function would throw. An empty name
    // then leads to the branch below, which shows no history.
    const QString server = ssh_manager && server_name_of ? server_name_of(ssh_manager) : QString();
    if (!interface || server.isEmpty()) {
        traffic_history->show_scope(std::nullopt, QString());
        return;
    }
    // Without a selected peer the key stays empty, which makes the scope the whole interface.
    TrafficScope scope{server, interface->name, _selected_peer().value_or(QString())};
    QString title = interface->name;
    if (!scope.public_key.isEmpty()) {
        const QString name = _peer_name(interface->name, scope.public_key);
        // A peer without a name is titled by its shortened key; the scope itself keeps the full
        // one.
        title = name.isEmpty() ? shown_key(scope.public_key) : name;
    }
    traffic_history->show_scope(scope, title);
}

// Any selected cell leads to its row, whose first cell holds the data. What comes back is a copy,
// so it stays usable after a reload has deleted the cells.
std::optional<WireguardInterface> WireguardPanel::_get_selected_interface() const {
    const QList<QTableWidgetItem*> selected = interface_table->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const QTableWidgetItem* first = interface_table->item(selected.first()->row(), 0);
    if (!first)
        return std::nullopt;
    return first->data(Qt::UserRole).value<WireguardInterface>();
}

// Sets every button from the selection, the listed states and whether something is running. Call
// it again after any of these changes.
void WireguardPanel::_update_buttons(const std::optional<WireguardInterface>& interface) {
    // A common start for the five tunnel buttons. Start, Stop and Restart are narrowed further
    // down, so this loop has to run before them.
    for (QPushButton* button : {start_btn, stop_btn, restart_btn, autostart_btn, config_btn})
        button->setEnabled(interface.has_value() && !_busy());
    // An interface the listing gave no state for counts as unknown, not as switched off.
    const Autostart boot =
        interface ? autostart.value(interface->name, Autostart::UNKNOWN) : Autostart::UNKNOWN;
    autostart_btn->setText(boot == Autostart::ENABLED    ? tr("⚙️ Autostart: an")
                           : boot == Autostart::DISABLED ? tr("⚙️ Autostart: aus")
                                                         : tr("⚙️ Autostart"));
    // The order matters: without an interface there is no name to put into the text, so that case
    // is handled first.
    autostart_btn->setToolTip(
        !interface                     ? QString()
        : boot == Autostart::NOT_FOUND ? tr("Auf dem Server gibt es keine Unit "
                                            "wg-quick@%1.")
                                             .arg(interface->name)
        : boot == Autostart::UNKNOWN
            ? tr("Ob der Tunnel beim Hochfahren startet, ist nicht bekannt.")
            : tr("Startet der Tunnel beim Hochfahren des Servers? Klicken schaltet um."));
    // Peer buttons depend on this too, so a peer can be added, removed or switched only on a
    // running tunnel.
    const bool active = interface && interface->state == TunnelState::ACTIVE && !_busy();
    // Start for a tunnel that is down, Stop and Restart for one that runs.
    start_btn->setEnabled(interface && !_busy() && interface->state != TunnelState::ACTIVE);
    stop_btn->setEnabled(active);
    restart_btn->setEnabled(active);
    add_peer_btn->setEnabled(active);
    remove_peer_btn->setEnabled(active && _selected_peer().has_value());
    // Removing needs just a selected peer; switching also needs an entry for it in the
    // configuration file, whose disabled mark picks the button's text.
    const std::optional<wg_config::FilePeer> in_file =
        active ? _selected_file_peer() : std::nullopt;
    switch_peer_btn->setEnabled(in_file.has_value());
    switch_peer_btn->setText(in_file && in_file->disabled ? tr("Peer aktivieren")
                                                          : tr("Peer deaktivieren"));
}

// Gives out the controller with its type erased. It is the same object that refresh() hands to
// _start_load.
std::shared_ptr<const void> WireguardPanel::_current_owner() const { return wg_controller; }

// Selecting another peer leaves the interface as it is, so only the buttons are worked out again,
// from the stored row.
void WireguardPanel::_update_action_buttons() { _update_buttons(_get_selected_interface()); }

// The usual SSH port is left out: port 22 on host "vpn" gives "vpn", port 2222 gives "vpn:2222".
QString WireguardPanel::_server_name(const SSHManager& connection) {
    const SSHConfig& config = connection.config;
    return config.port == 22 ? config.host
                             : QStringLiteral("%1:%2").arg(config.host).arg(config.port);
}

// Makes the function that reports a failed action. It shares ownership of the controller, so the
// server can still be named after the panel has moved on. Whether it has is checked when the
// failure arrives, not when the function is made; only then is a first line with the server's name
// added.
std::function<void(const QString&)>
WireguardPanel::_failure_box(std::shared_ptr<WireguardController> controller,
                             const QString& first_line) {
    return [this, controller = std::move(controller), first_line](const QString& said) {
        QString text = first_line + QLatin1Char('\n') + said;
        if (controller != wg_controller)
            text = tr("Server %1:").arg(_server_name(*controller->ssh)) + QLatin1Char('\n') + text;
        message_box::critical(this, tr("Fehler"), text);
    };
}

// Reloads only if the action's controller is still the current one and its connection stands.
void WireguardPanel::_refresh_after(const std::shared_ptr<WireguardController>& controller) {
    // A lost connection would only fail the listing as well, in a second box.
    if (controller == wg_controller && controller->ssh->is_connected())
        refresh();
}

// The common course of starting, stopping and restarting. The name and the controller are copied
// into the action, since the selection or the connection may change while it runs. A command that
// ran but did not succeed and an action that failed altogether end in the same box; success
// reloads the list, unless the panel now shows another connection.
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
            // Shows what the command wrote to its error output below the first line given by the
            // caller.
            if (!result.success)
                failed(result.stderr);
            else if (controller == wg_controller)
                refresh();
        },
        failed);
}

// Start, Stop and Restart differ only in the failure text and the controller method. Selection and
// busy state are checked in _tunnel_action, so buttons and context menu can share these slots.
void WireguardPanel::_start_tunnel() {
    _tunnel_action(
        tr("Tunnel konnte nicht gestartet werden:"),
        [](WireguardController& c, const QString& name) { return c.start_tunnel(name); });
}

void WireguardPanel::_stop_tunnel() {
    _tunnel_action(tr("Tunnel konnte nicht gestoppt werden:"),
                   [](WireguardController& c, const QString& name) { return c.stop_tunnel(name); });
}

void WireguardPanel::_restart_tunnel() {
    _tunnel_action(
        tr("Tunnel konnte nicht neu gestartet werden:"),
        [](WireguardController& c, const QString& name) { return c.restart_tunnel(name); });
}

// Works out the present state before switching. A listed state is used directly; both UNKNOWN and
// NOT_FOUND lead to a question to the server first. The switch itself is then a second action,
// begun from the result of the first.
void WireguardPanel::_toggle_autostart() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    if (!interface || !wg_controller || _busy())
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    const Autostart listed = autostart.value(interface->name, Autostart::UNKNOWN);
    if (listed == Autostart::ENABLED || listed == Autostart::DISABLED) {
        // The third argument is the present state, not the wanted one: true means that it will be
        // turned off.
        _switch_autostart(controller, interface->name, listed == Autostart::ENABLED);
        return;
    }
    // The listing did not tell: asked now, so that turning it off is still
    // asked first.
    _start_reported_action<bool>(
        [controller, name = interface->name] { return controller->is_autostart_enabled(name); },
        [this, controller, name = interface->name](const bool& enabled) {
            // Only for the tunnel still selected: the question would come
            // out of nowhere for another one.
            const std::optional<WireguardInterface> selected = _get_selected_interface();
            if (controller == wg_controller && selected && selected->name == name)
                _switch_autostart(controller, name, enabled);
        },
        _failure_box(controller, tr("Autostart konnte nicht geändert werden:")));
}

// Only turning off needs a confirmation. With enabled_now true, any answer but Yes returns before
// anything is sent; with false, the switch begins at once.
void WireguardPanel::_switch_autostart(const std::shared_ptr<WireguardController>& controller,
                                       const QString& name, bool enabled_now) {
    if (enabled_now && message_box::question(
                           this, tr("Autostart ausschalten"),
                           tr("Autostart für %1 wirklich ausschalten? Der Tunnel startet dann beim "
                              "Hochfahren des Servers nicht mehr von selbst.")
                               .arg(name)) != QMessageBox::Yes)
        return;
    // Carries the new state together with the result, so the message can name it without asking
    // the server again.
    struct Switched {
        CommandResult result;
        bool enabled; // the state it was switched to
    };
    const auto failed = _failure_box(controller, tr("Autostart konnte nicht geändert werden:"));
    _start_reported_action<Switched>(
        [controller, name, enabled_now] {
            if (enabled_now)
                return Switched{controller->disable_autostart(name), false};
            return Switched{controller->enable_autostart(name), true};
        },
        [this, controller, failed](const Switched& switched) {
            // A failure is reported even if the panel has moved to another server, since the box
            // then names the one concerned. A success is announced only for the current one.
            if (!switched.result.success) {
                failed(switched.result.stderr);
            } else if (controller == wg_controller) {
                // The connection may change while this box is open, which is why _refresh_after
                // compares the controller once more.
                message_box::information(this, tr("Autostart"),
                                         switched.enabled ? tr("Autostart wurde aktiviert.")
                                                          : tr("Autostart wurde deaktiviert."));
                _refresh_after(controller); // the button shows the new state
            }
        },
        failed);
}

// Loads the file anew each time and shows it in a dialog. An empty result and a failed action are
// told apart: the first gives a plain warning, the second a box with the reason.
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
            if (!config) {
                message_box::warning(this, tr("Fehler"),
                                     tr("Konfiguration konnte nicht geladen werden."));
                return;
            }
            // The dialog lives on the stack, so it ends with this callback. It gets the full
            // content and does the masking itself.
            ConfigDialog dialog(this, name, config->content);
            message_box::run_dialog(dialog);
        },
        _failure_box(controller, tr("Konfiguration konnte nicht geladen werden:")));
}

// Builds the menu without showing it, and gives none where no cell lies under the position. Its
// entries act on the selected row, not on the position, and are not greyed by state: each slot
// checks for itself that a row is selected and nothing is running.
std::unique_ptr<QMenu> WireguardPanel::_context_menu_at(const QPoint& position) {
    if (!interface_table->itemAt(position))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    connect(menu->addAction(tr("▶ Start")), &QAction::triggered, this,
            &WireguardPanel::_start_tunnel);
    connect(menu->addAction(tr("⏹ Stop")), &QAction::triggered, this,
            &WireguardPanel::_stop_tunnel);
    connect(menu->addAction(tr("🔄 Restart")), &QAction::triggered, this,
            &WireguardPanel::_restart_tunnel);
    menu->addSeparator();
    connect(menu->addAction(tr("📄 Konfiguration anzeigen")), &QAction::triggered, this,
            &WireguardPanel::_show_config);
    connect(menu->addAction(tr("⚙️ Autostart umschalten")), &QAction::triggered, this,
            &WireguardPanel::_toggle_autostart);
    return menu;
}

// The caller owns the menu, so it is deleted once exec returns, together with its entries and
// their connections.
void WireguardPanel::_show_context_menu(const QPoint& position) {
    if (std::unique_ptr<QMenu> menu = _context_menu_at(position))
        menu->exec(interface_table->viewport()->mapToGlobal(position));
}
