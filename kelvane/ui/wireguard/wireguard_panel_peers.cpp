/*
 * Shows the peers of the selected interface and carries out changes to them. The tree is rebuilt
 * from two sources: the running interface's peers, and the configuration file's peers in
 * `file_peers`, which add names, expiry dates and switched-off peers. Each top row carries its
 * public key in Qt::UserRole, and the actions find their peer again through that key, never
 * through a row number. Removing, switching and changing the expiry go through `_change_peers`,
 * which reports an error and reloads; adding and the automatic switch-off run their own actions.
 * Each action holds its own pointer to the controller, so it stays with the server it began on.
 */
#include "ui/wireguard/wireguard_panel.h"

#include "ui/message_box.h"
#include "ui/wireguard/client_config_dialog.h"
#include "ui/wireguard/peer_dialog.h"
#include "ui/wireguard/traffic_chart.h"

#include "controllers/wireguard/wireguard_peers.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QTreeWidget>

// The peers of the selected interface: the tree, and adding and removing them.

namespace {

// The new item belongs to `parent`, and so to the tree once the parent is added there.
void add_child(QTreeWidgetItem* parent, const QString& property, const QString& value) {
    parent->addChild(new QTreeWidgetItem(QStringList{property, value}));
}

// A peer's expiry in the tree: its date as a child, and the title flagged
// once the access has ended.
void show_expiry(QTreeWidgetItem* top, const wg_config::FilePeer& peer) {
    // An invalid date stands for a peer without an expiry: it gets neither a child row nor a flag.
    if (!peer.expires.isValid())
        return;
    // The expiry day itself already counts as ended: a peer expiring today is flagged today, one
    // expiring tomorrow is not.
    const bool expired = peer.expires <= QDate::currentDate();
    add_child(top, WireguardPanel::tr("Ablaufdatum"),
              QLocale().toString(peer.expires, QLocale::ShortFormat));
    // A peer switched off gets only the date row, since its title and its grey already tell that
    // it has no access.
    if (expired && !peer.disabled) {
        top->setText(0, top->text(0) + WireguardPanel::tr(" ⚠ abgelaufen"));
        top->setForeground(0, QColor(QStringLiteral("#e67e22")));
        top->setToolTip(0, WireguardPanel::tr("Der Zugang dieses Peers endete am %1.")
                               .arg(QLocale().toString(peer.expires, QLocale::ShortFormat)));
    }
}

// What the file says of the peer of `key`, if anything.
std::optional<wg_config::FilePeer> file_peer(const QList<wg_config::FilePeer>& peers,
                                             const QString& key) {
    // The first entry with the key wins if the file lists it twice, as in `_peer_name`, so both
    // speak of the same entry.
    for (const wg_config::FilePeer& peer : peers) {
        if (peer.public_key == key)
            return peer;
    }
    return std::nullopt;
}

} // namespace

// Empty in three cases alike: no file is listed for the interface, the file does not have the key,
// or it gives the peer no name. Callers then fall back to a number or the key.
QString WireguardPanel::_peer_name(const QString& interface, const QString& public_key) const {
    for (const wg_config::FilePeer& peer : file_peers.value(interface)) {
        if (peer.public_key == public_key)
            return peer.name;
    }
    return {};
}

// Rebuilds the tree from nothing: first it notes what the user had selected, folded and scrolled
// to, then it clears, adds the running peers, adds the switched-off ones and puts the noted state
// back. Without an interface the tree and the live chart are left empty. `traffic` and
// `file_peers` must already hold the current listing, as names, rates and expiry dates are read
// from them here.
void WireguardPanel::_update_peer_details(const std::optional<WireguardInterface>& interface) {
    // The same interface again (a reload): the peer selected there and the
    // ones folded stay so, and the tree stays where it was scrolled to.
    const bool same = interface && interface->name == m_tree_interface;
    // Read before clear(), which deletes the items this state is taken from.
    const std::optional<QString> selected_peer = same ? _selected_peer() : std::nullopt;
    int selected_child = -1;
    // Stays -1 when the peer's own row is current. With the third row below it current it becomes
    // 2, so that the reload can return to that row and not just to the peer.
    if (selected_peer && peer_tree->currentItem() && peer_tree->currentItem()->parent())
        selected_child = peer_tree->currentItem()->parent()->indexOfChild(peer_tree->currentItem());
    // Kept by public key, as the rows may come back in another order. A peer that is new in the
    // listing is not in the set and so appears unfolded.
    QSet<QString> folded;
    for (int i = 0; same && i < peer_tree->topLevelItemCount(); ++i) {
        if (!peer_tree->topLevelItem(i)->isExpanded())
            folded.insert(peer_tree->topLevelItem(i)->data(0, Qt::UserRole).toString());
    }
    const int scrolled = same ? peer_tree->verticalScrollBar()->value() : 0;

    peer_tree->clear();
    // Only now, since `same` above compares with the interface shown before.
    m_tree_interface = interface ? interface->name : QString();
    if (!interface) {
        traffic_chart->clear();
        return;
    }
    traffic_chart->show_interface(interface->name, traffic.history(interface->name),
                                  10 * 60 * 1000);
    // Runs on through both loops: with two running peers and one switched off, the last is "Peer 3
    // (deaktiviert)". It is only a position in this listing and may change with the next.
    int number = 0;
    const QList<wg_config::FilePeer> in_file = file_peers.value(interface->name);
    // To be called after addTopLevelItem: Qt ignores setExpanded on an item that is in no tree
    // yet. If the peer now has fewer rows than the remembered index needs, its own row is selected
    // instead.
    auto restore = [&](QTreeWidgetItem* top, const QString& key) {
        top->setExpanded(!folded.contains(key));
        if (selected_peer == key) {
            QTreeWidgetItem* row = selected_child >= 0 && selected_child < top->childCount()
                                       ? top->child(selected_child)
                                       : top;
            peer_tree->setCurrentItem(row);
        }
    };
    for (const WireguardPeer& peer : interface->peers) {
        const std::optional<TrafficRate> rate = traffic.rate(interface->name, peer.public_key);
        const QString name = _peer_name(interface->name, peer.public_key);
        ++number;
        // The name is put in last, so a "%1" within a peer's name is shown as it is and not taken
        // for a placeholder.
        const QString title =
            name.isEmpty() ? tr("Peer %1").arg(number) : tr("Peer %1 · %2").arg(number).arg(name);
        // Without a rate for the peer the second column stays empty, rather than showing a zero
        // that was not measured.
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
        // Both rows appear as soon as one counter has text, so the pair stays together even if the
        // other is blank.
        if (!peer.transfer_rx.isEmpty() || !peer.transfer_tx.isEmpty()) {
            add_child(top, tr("Empfangen"), peer.transfer_rx);
            add_child(top, tr("Gesendet"), peer.transfer_tx);
        }
        if (!peer.persistent_keepalive.isEmpty())
            add_child(top, tr("Keepalive"), peer.persistent_keepalive);
        // A peer that is on the interface but not in the file has no expiry to show.
        if (const auto listed = file_peer(in_file, peer.public_key))
            show_expiry(top, *listed);
        peer_tree->addTopLevelItem(top);
        restore(top, peer.public_key);
    }
    // Peers switched off are on no running interface: the file tells of
    // them, greyed below the others.
    for (const wg_config::FilePeer& peer : in_file) {
        if (!peer.disabled)
            continue;
        ++number;
        const QString title = peer.name.isEmpty()
                                  ? tr("Peer %1 (deaktiviert)").arg(number)
                                  : tr("Peer %1 · %2 (deaktiviert)").arg(number).arg(peer.name);
        auto* top = new QTreeWidgetItem(QStringList{title, QString()});
        top->setData(0, Qt::UserRole, peer.public_key);
        add_child(top, tr("Public Key"), peer.public_key);
        if (!peer.allowed_ips.isEmpty())
            add_child(top, tr("Allowed IPs"), peer.allowed_ips);
        // Before the grey is set, so that the date row is among the children coloured below.
        show_expiry(top, peer);
        const QColor grey(QStringLiteral("#7f8c8d"));
        for (int column : {0, 1}) {
            top->setForeground(column, grey);
            for (int c = 0; c < top->childCount(); ++c)
                top->child(c)->setForeground(column, grey);
        }
        top->setToolTip(0, tr("Deaktiviert: steht in der Konfigurationsdatei, ist aber nicht "
                              "auf dem Interface."));
        peer_tree->addTopLevelItem(top);
        restore(top, peer.public_key);
    }
    // Last, because making an item current can scroll the view by itself. Another interface than
    // before starts at the top, with 0.
    peer_tree->verticalScrollBar()->setValue(scrolled);
}

// A property row counts as its peer: from a selected "Endpoint" row the loop climbs to the top
// row, the only one holding the key.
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

// Two actions in a row with the dialog between them: the first loads the configuration, whose
// contents fill the dialog, and the second adds the peer. Cancelling the dialog leaves the server
// unchanged.
void WireguardPanel::_add_peer() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    if (!interface || interface->state != TunnelState::ACTIVE || !wg_controller || _busy())
        return;
    // The copy keeps the controller alive until the callbacks are done, and lets them tell whether
    // the panel has moved on to another one.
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
            for (const WireguardPeer& peer : interface.peers)
                taken << peer.allowed_ips;
            const QString host = controller->ssh->config.host;
            // A port of 0 means that the listing gave none, so the file's port is used.
            const int port = interface.listening_port ? interface.listening_port
                                                      : wg_config::listen_port(config->content);
            // A host with a colon, as IPv6 addresses have, is put in brackets to keep the port
            // apart: host "a::b" with port 5000 becomes "[a::b]:5000".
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
                    // An error text takes the place of the device's configuration; the reload
                    // below follows either way, as part of the change may have been made.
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

// The name and key are copied into the work, so a selection changed while it runs does not alter
// which peer is removed.
void WireguardPanel::_remove_peer() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    const std::optional<QString> key = _selected_peer();
    if (!interface || !key || !wg_controller || _busy())
        return;
    // Named as the file names it; the key only where it gives no name.
    const QString name = _peer_name(interface->name, *key);
    // With a name, the first 12 characters of the key are enough to tell peers of the same name
    // apart at a glance; without one the whole key is shown.
    const QString peer = name.isEmpty() ? *key : tr("„%1“ (%2…)").arg(name, key->left(12));
    if (message_box::question(this, tr("Peer entfernen"),
                              tr("Peer %1 von %2 entfernen? Er wird aus dem laufenden "
                                 "Interface und aus der Konfigurationsdatei gelöscht.")
                                  .arg(peer, interface->name)) != QMessageBox::Yes)
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    _change_peers(controller, tr("Peer konnte nicht entfernt werden:"),
                  [controller, name = interface->name, key = *key] {
                      return remove_peer_everywhere(*controller, name, key);
                  });
}

std::optional<wg_config::FilePeer> WireguardPanel::_selected_file_peer() const {
    const std::optional<QString> key = _selected_peer();
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    if (!key || !interface)
        return std::nullopt;
    // None as well for a peer that only the running interface knows, which is why switching and
    // expiry are not offered for it.
    return file_peer(file_peers.value(interface->name), *key);
}

std::unique_ptr<QMenu> WireguardPanel::_peer_menu_at(const QPoint& position) {
    QTreeWidgetItem* item = peer_tree->itemAt(position);
    if (!item)
        return nullptr;
    // The menu's actions take no position but read the tree's selection when triggered, so the
    // clicked row must be selected first. `_selected_file_peer` below depends on it too.
    peer_tree->setCurrentItem(item);
    const std::optional<wg_config::FilePeer> in_file = _selected_file_peer();
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    const bool active = interface && interface->state == TunnelState::ACTIVE && !_busy();
    auto menu = std::make_unique<QMenu>(this);
    QAction* switched = menu->addAction(in_file && in_file->disabled ? tr("Peer aktivieren")
                                                                     : tr("Peer deaktivieren"));
    // Switching and expiry work on the peer's entry in the file, so they need one; removing,
    // further down, is also offered for a peer that is only on the interface.
    switched->setEnabled(active && in_file);
    connect(switched, &QAction::triggered, this, &WireguardPanel::_switch_peer);
    QAction* expiry = menu->addAction(tr("Ablaufdatum ändern…"));
    expiry->setEnabled(active && in_file);
    connect(expiry, &QAction::triggered, this, &WireguardPanel::_change_expiry);
    menu->addSeparator();
    QAction* removed = menu->addAction(tr("➖ Peer entfernen"));
    removed->setEnabled(active);
    connect(removed, &QAction::triggered, this, &WireguardPanel::_remove_peer);
    return menu;
}

// The direction comes from the last listing's file entry: a peer marked as disabled there is
// switched on without a question, any other is switched off after a Yes.
void WireguardPanel::_switch_peer() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    const std::optional<wg_config::FilePeer> peer = _selected_file_peer();
    if (!interface || !peer || !wg_controller || _busy())
        return;
    const QString shown = peer->name.isEmpty()
                              ? peer->public_key
                              : tr("„%1“ (%2…)").arg(peer->name, peer->public_key.left(12));
    const bool on = peer->disabled;
    // Switching off is asked first, as removing is; it is undone with one click.
    if (!on && message_box::question(this, tr("Peer deaktivieren"),
                                     tr("Peer %1 von %2 deaktivieren? Er wird vom laufenden "
                                        "Interface genommen und bleibt, auskommentiert, in der "
                                        "Konfigurationsdatei, bis er wieder aktiviert wird.")
                                         .arg(shown, interface->name)) != QMessageBox::Yes)
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    _change_peers(controller,
                  on ? tr("Peer konnte nicht aktiviert werden:")
                     : tr("Peer konnte nicht deaktiviert werden:"),
                  [controller, name = interface->name, key = peer->public_key, on] {
                      return on ? enable_peer_everywhere(*controller, name, key)
                                : disable_peer_everywhere(*controller, name, key);
                  });
}

void WireguardPanel::_change_expiry() {
    const std::optional<WireguardInterface> interface = _get_selected_interface();
    const std::optional<wg_config::FilePeer> peer = _selected_file_peer();
    if (!interface || !peer || !wg_controller || _busy())
        return;
    // A peer without an expiry opens the dialog with no date, rather than with an invalid one.
    ExpiryDialog dialog(peer->name.isEmpty() ? peer->public_key.left(12) : peer->name,
                        peer->expires.isValid() ? std::optional(peer->expires) : std::nullopt,
                        this);
    if (message_box::run_dialog(dialog) != QDialog::Accepted)
        return;
    // May be empty, and is handed on like that: the peer then has no expiry date.
    const std::optional<QDate> expires = dialog.expiry->value();
    const std::shared_ptr<WireguardController> controller = wg_controller;
    _change_peers(controller, tr("Ablaufdatum konnte nicht geändert werden:"),
                  [controller, name = interface->name, key = peer->public_key, expires] {
                      return set_peer_expiry_everywhere(*controller, name, key, expires);
                  });
}

// Failures come in two ways: an error text returned by `work`, shown and followed by the reload,
// or a failure of the action itself, which goes straight to the box without a reload from here.
void WireguardPanel::_change_peers(const std::shared_ptr<WireguardController>& controller,
                                   const QString& failure_text, std::function<QString()> work) {
    const auto failed = _failure_box(controller, failure_text);
    _start_reported_action<QString>(
        std::move(work),
        [this, controller, failed](const QString& error) {
            if (!error.isEmpty())
                failed(error);
            // After an error too, since the interface and the file may have been changed only in
            // part and the tree should show what is there now.
            _refresh_after(controller);
        },
        failed);
}

// Gathers the expired peers of all listed files, not just of the selected interface, and switches
// them off in one action. When the panel is busy nothing is marked as tried, so a later call can
// still take them.
void WireguardPanel::_disable_expired() {
    if (!auto_disable_expired || !wg_controller || _busy())
        return;
    // Taken once, so that the choice here and the work on the server go by the same day even if
    // midnight passes between them.
    const QDate today = QDate::currentDate();
    QHash<QString, QList<wg_config::FilePeer>> due;
    for (auto it = file_peers.cbegin(); it != file_peers.cend(); ++it) {
        for (const wg_config::FilePeer& peer : wg_config::expired_peers(it.value(), today)) {
            // The interface is part of the id: the same key on two interfaces gives two ids, and
            // each is handled for itself.
            const QString id = it.key() + QLatin1Char('\n') + peer.public_key;
            if (m_expiry_tried.contains(id))
                continue;
            // Marked before the outcome is known. The reload after the action lists a peer that
            // could not be switched off again, and without the mark each listing would start
            // another attempt.
            m_expiry_tried.insert(id);
            due[it.key()].append(peer);
        }
    }
    if (due.isEmpty())
        return;
    const std::shared_ptr<WireguardController> controller = wg_controller;
    _start_reported_action<QList<ExpiredPeer>>(
        [controller, due, today] { return disable_expired_peers(*controller, due, today); },
        [this, controller](const QList<ExpiredPeer>& done) {
            // Names the server the work ran on, which need not be the one selected by now.
            emit expired_peers_disabled(controller->ssh, done);
            _refresh_after(controller);
        },
        [](const QString& error) {
            // Only logged, without a box, as no click of the user started this action.
            qWarning("expired peers not switched off: %s", qPrintable(error));
        });
}
