/*
 * Shows the peers of one WireGuard interface as a two-level tree and lets the user add or remove a
 * peer. _update_peer_details rebuilds the tree from the loaded interface, the names in file_peers
 * and the rates in traffic. Each top-level row carries its public key in Qt::UserRole, and
 * _selected_peer reads it back as the identity that _remove_peer sends to the server. Both changes
 * work on their own copy of wg_controller and the interface name, so a result still belongs to its
 * server if another one is selected meanwhile; _refresh_after then reloads the list.
 */
#include "ui/wireguard/wireguard_panel.h"

#include "ui/message_box.h"
#include "ui/wireguard/client_config_dialog.h"
#include "ui/wireguard/peer_dialog.h"
#include "ui/wireguard/traffic_chart.h"

#include "controllers/wireguard/wireguard_peers.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QTreeWidget>

// The peers of the selected interface: the tree, and adding and removing them.

namespace {

// The new row belongs to its parent item, so clearing the tree frees it together with the peer's
// row.
void add_child(QTreeWidgetItem* parent, const QString& property, const QString& value) {
    parent->addChild(new QTreeWidgetItem(QStringList{property, value}));
}

} // namespace

// Searches the file's peers of this interface for the key; the first match wins. An interface
// without an entry in file_peers gives an empty list and an unknown key an empty name, which the
// callers take as "has no name".
QString WireguardPanel::_peer_name(const QString& interface, const QString& public_key) const {
    for (const wg_config::FilePeer& peer : file_peers.value(interface)) {
        if (peer.public_key == public_key)
            return peer.name;
    }
    return {};
}

// Rebuilds all rows instead of changing them in place: what must survive is read first, then the
// tree is cleared and filled, and the state is put back by public key. The key is used because a
// peer's number is just its position and moves when an earlier peer goes away.
void WireguardPanel::_update_peer_details(const std::optional<WireguardInterface>& interface) {
    // The same interface again (a reload): the peer selected there and the
    // ones folded stay so, and the tree stays where it was scrolled to.
    const bool same = interface && interface->name == m_tree_interface;
    // Has to be read before clear() deletes the items. For another interface it stays empty, and
    // an empty optional equals no key in the loop below.
    const std::optional<QString> selected_peer = same ? _selected_peer() : std::nullopt;
    int selected_child = -1;
    // With a detail row selected, its position under the peer is kept; -1 stands for the peer's
    // own row.
    if (selected_peer && peer_tree->currentItem() && peer_tree->currentItem()->parent())
        selected_child = peer_tree->currentItem()->parent()->indexOfChild(peer_tree->currentItem());
    QSet<QString> folded;
    // The closed peers are collected, not the open ones, so a peer that is new or belongs to
    // another interface starts expanded.
    for (int i = 0; same && i < peer_tree->topLevelItemCount(); ++i) {
        if (!peer_tree->topLevelItem(i)->isExpanded())
            folded.insert(peer_tree->topLevelItem(i)->data(0, Qt::UserRole).toString());
    }
    const int scrolled = same ? peer_tree->verticalScrollBar()->value() : 0;

    peer_tree->clear();
    // Kept for the comparison in the next call. It is empty when no interface is given, so
    // choosing the same one again later starts with a fresh tree.
    m_tree_interface = interface ? interface->name : QString();
    if (!interface) {
        traffic_chart->clear();
        return;
    }
    traffic_chart->show_interface(interface->name, traffic.history(interface->name),
                                  10 * 60 * 1000);
    int number = 0;
    for (const WireguardPeer& peer : interface->peers) {
        const std::optional<TrafficRate> rate = traffic.rate(interface->name, peer.public_key);
        const QString name = _peer_name(interface->name, peer.public_key);
        ++number;
        // The number is filled in first and the name last, so a percent sign in a name is not
        // taken for a place marker.
        const QString title =
            name.isEmpty() ? tr("Peer %1").arg(number) : tr("Peer %1 · %2").arg(number).arg(name);
        const QString rate_text = rate ? QStringLiteral("↓ %1   ↑ %2")
                                             .arg(WireguardTraffic::rate_text(rate->rx),
                                                  WireguardTraffic::rate_text(rate->tx))
                                       : QString();
        auto* top = new QTreeWidgetItem(QStringList{title, rate_text});
        top->setData(0, Qt::UserRole, peer.public_key);
        add_child(top, tr("Public Key"), peer.public_key);
        if (!peer.endpoint.isEmpty())
            add_child(top, tr("Endpoint"), peer.endpoint);
        if (!peer.allowed_ips.isEmpty())
            add_child(top, tr("Allowed IPs"), peer.allowed_ips);
        if (!peer.latest_handshake.isEmpty())
            add_child(top, tr("Letzter Handshake"), peer.latest_handshake);
        // One known counter is enough for both rows; the other may then show an empty value.
        if (!peer.transfer_rx.isEmpty() || !peer.transfer_tx.isEmpty()) {
            add_child(top, tr("Empfangen"), peer.transfer_rx);
            add_child(top, tr("Gesendet"), peer.transfer_tx);
        }
        if (!peer.persistent_keepalive.isEmpty())
            add_child(top, tr("Keepalive"), peer.persistent_keepalive);
        peer_tree->addTopLevelItem(top);
        // Takes effect on an item that is already in the tree, hence after addTopLevelItem.
        top->setExpanded(!folded.contains(peer.public_key));
        if (selected_peer == peer.public_key) {
            // The detail rows vary with what is known of the peer, so the old position may be
            // gone: position 3 with two rows left selects the peer's own row instead.
            QTreeWidgetItem* row = selected_child >= 0 && selected_child < top->childCount()
                                       ? top->child(selected_child)
                                       : top;
            peer_tree->setCurrentItem(row);
        }
    }
    // Comes last, because the bar needs the rows for its range and setCurrentItem can scroll the
    // tree as well.
    peer_tree->verticalScrollBar()->setValue(scrolled);
}

// Climbs from a detail row to the peer's row, so a click on a detail counts as choosing that peer.
// No selection or an empty key gives nullopt.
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

// Two server actions with a dialog between them: load the file, let the user fill in the peer,
// then add it. The interface is copied into the callback, since the selection may change while the
// file loads.
void WireguardPanel::_add_peer() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    if (!interface || interface->state != TunnelState::ACTIVE || !wg_controller || _busy())
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    const auto failed = _failure_box(controller, tr("Peer konnte nicht hinzugefügt werden:"));
    // The file first: its addresses give the suggestion for the new peer.
    _start_reported_action<std::optional<WireguardConfig>>(
        [controller, name = interface->name] { return controller->get_config(name); },
        [this, controller, failed,
         interface = *interface](const std::optional<WireguardConfig>& config) {
            if (controller != wg_controller)
                return; // nothing done yet; the dialog would be for a server no longer shown
            if (!config) {
                message_box::warning(this, tr("Fehler"),
                                     tr("Konfiguration konnte nicht geladen werden."));
                return;
            }
            // Taken: what the running peers and the file's peers use.
            QStringList taken = wg_config::peer_allowed_ips(config->content);
            // Appended without comparing, so a peer that is both running and in the file can be
            // listed twice.
            for (const WireguardPeer& peer : interface.peers)
                taken << peer.allowed_ips;
            const QString host = controller->ssh->config.host;
            // A running port of 0 counts as unknown; the port from the file is used then.
            const int port = interface.listening_port ? interface.listening_port
                                                      : wg_config::listen_port(config->content);
            // A host with colons is an IPv6 address and needs brackets to set it off from the
            // port: "vpn" and 51820 give "vpn:51820", "a::b" gives "[a::b]:51820".
            const QString endpoint =
                (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host) +
                QLatin1Char(':') + QString::number(port);
            PeerDialog dialog(interface.name,
                              wg_config::next_free_addresses(
                                  wg_config::interface_addresses(config->content), taken),
                              endpoint, known_peers(interface.peers, config->content), this);
            if (message_box::run_dialog(dialog) != QDialog::Accepted)
                return;
            const NewPeer peer = dialog.new_peer();
            // The result holds the only copy of the device's private key, or
            // says what may be left on the server: it is shown whatever
            // server is selected by the time it comes.
            _start_reported_action<AddedPeer>(
                [controller, name = interface.name, peer] {
                    return add_peer_everywhere(*controller, name, peer);
                },
                [this, controller, failed, peer, name = interface.name](const AddedPeer& added) {
                    // An error returned by add_peer_everywhere arrives here and is followed by a
                    // refresh. A failure of the action itself goes to the last argument and brings
                    // just the box.
                    if (!added.error.isEmpty()) {
                        failed(added.error);
                    } else {
                        ClientConfigDialog shown(peer.name, _server_name(*controller->ssh), name,
                                                 added.client_config, this);
                        message_box::run_dialog(shown);
                    }
                    _refresh_after(controller);
                },
                failed);
        },
        _failure_box(controller, tr("Konfiguration konnte nicht geladen werden:")));
}

// Interface and key are copies, so a rebuild of the tree while the question is open does not
// change which peer is meant.
void WireguardPanel::_remove_peer() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    const std::optional<QString> key = _selected_peer();
    if (!interface || !key || !wg_controller || _busy())
        return;
    // Named as the file names it; the key only where it gives no name.
    const QString name = _peer_name(interface->name, *key);
    // arg() with two texts fills both places in one pass, so a "%2" inside a name stays text. The
    // first 12 characters of the key help to tell apart two peers of the same name.
    const QString peer = name.isEmpty() ? *key : tr("„%1“ (%2…)").arg(name, key->left(12));
    if (message_box::question(this, tr("Peer entfernen"),
                              tr("Peer %1 von %2 entfernen? Er wird aus dem laufenden "
                                 "Interface und aus der Konfigurationsdatei gelöscht.")
                                  .arg(peer, interface->name)) != QMessageBox::Yes)
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    const auto failed = _failure_box(controller, tr("Peer konnte nicht entfernt werden:"));
    _start_reported_action<QString>(
        [controller, name = interface->name, key = *key] {
            return remove_peer_everywhere(*controller, name, key);
        },
        [this, controller, failed](const QString& error) {
            // The reload follows an error too, so that the list shows what the server reports now.
            if (!error.isEmpty())
                failed(error);
            _refresh_after(controller);
        },
        failed);
}
