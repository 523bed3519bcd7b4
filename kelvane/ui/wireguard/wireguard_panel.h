#pragma once

#include "controllers/wireguard/wireguard_controller.h"
#include "controllers/wireguard/wireguard_peers.h"
#include "controllers/wireguard/wireguard_traffic.h"
#include "ui/service_panel.h"
#include "ui/wireguard/config_dialog.h"

#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class TrafficChart;
class TrafficHistoryView;

// The background call worker under its WireGuard name.
using WireguardWorker = BackgroundCallWorker;

// The WireGuard tab: interfaces that are up and configurations whose tunnels
// are down, their peers, and the tunnel actions.
class WireguardPanel : public ServicePanel {
    Q_OBJECT

public:
    explicit WireguardPanel(QWidget* parent = nullptr);

    // The service-view contract.
    void set_connection(std::shared_ptr<SSHManager> connection);
    void clear_connection() override;
    void refresh() override;

    std::shared_ptr<SSHManager> ssh_manager;
    std::shared_ptr<WireguardController> wg_controller;

    QTableWidget* interface_table = nullptr;
    QTreeWidget* peer_tree = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* restart_btn = nullptr;
    QPushButton* autostart_btn = nullptr;
    QPushButton* config_btn = nullptr;
    QPushButton* add_peer_btn = nullptr;
    QPushButton* remove_peer_btn = nullptr;
    // "Peer deaktivieren", or "Peer aktivieren" for a peer switched off.
    QPushButton* switch_peer_btn = nullptr;
    TrafficChart* traffic_chart = nullptr;
    // The selected peer's or interface's traffic over time, from the
    // history; the live chart is in it.
    TrafficHistoryView* traffic_history = nullptr;
    // The server's name in Kelvane, which the history keys its figures by.
    std::function<QString(const std::shared_ptr<SSHManager>&)> server_name_of;
    // Whether the peers whose expiry date has come are switched off when a
    // listing shows them ("Abgelaufene Peers automatisch deaktivieren").
    bool auto_disable_expired = false;
    // Rates from the counters of the listings so far (this connection's).
    WireguardTraffic traffic;
    // From the last listing: the peers of each configuration file (their
    // names and order), and whether each tunnel starts at boot.
    QHash<QString, QList<wg_config::FilePeer>> file_peers;
    QHash<QString, Autostart> autostart;

    // `configured`: the configuration files; those without an active
    // interface are shown as inactive tunnels.
    void _on_interfaces_loaded(const QList<WireguardInterface>& interfaces,
                               const QStringList& configured = {});
    void _on_list_failed(const QString& error);
    void _on_error(const QString& error);
    void _add_interface_row(const WireguardInterface& interface);
    void _on_selection_changed();
    void _update_traffic_history();
    std::optional<WireguardInterface> _get_selected_interface() const;
    void _update_buttons(const std::optional<WireguardInterface>& interface);
    void _update_peer_details(const std::optional<WireguardInterface>& interface);
    void _start_tunnel();
    void _stop_tunnel();
    void _restart_tunnel();
    // Switches the start at boot of the selected tunnel; turning it off is
    // asked first.
    void _toggle_autostart();
    void _show_config();
    // "➕ Peer hinzufügen": the dialog, then the peer on the interface and in
    // its file, then the device's configuration with its QR code.
    void _add_peer();
    // "➖ Peer entfernen" for the peer selected in the tree, asked first.
    void _remove_peer();
    // "Peer deaktivieren" / "Peer aktivieren" for the peer selected in the
    // tree; switching off is asked first.
    void _switch_peer();
    // "Ablaufdatum ändern…" for the peer selected in the tree.
    void _change_expiry();
    // With auto_disable_expired: the listed peers whose access has ended
    // switched off, each once per connection, and told by
    // expired_peers_disabled.
    void _disable_expired();
    // The public key of the peer selected in the tree.
    std::optional<QString> _selected_peer() const;
    // What the configuration file says of the selected peer (none for a
    // peer that is only on the running interface).
    std::optional<wg_config::FilePeer> _selected_file_peer() const;
    // The menu of the peer tree for a click at `position` (viewport
    // coordinates), or none when no peer lies there.
    std::unique_ptr<QMenu> _peer_menu_at(const QPoint& position);
    // The name the configuration file gives a peer of `interface`; empty: none.
    QString _peer_name(const QString& interface, const QString& public_key) const;
    void _show_context_menu(const QPoint& position);
    // The menu for a click at `position` (viewport coordinates), or none when
    // no cell lies there.
    std::unique_ptr<QMenu> _context_menu_at(const QPoint& position);

signals:
    // A listing of `connection`'s server with the peers' counters came back
    // (taken at `listed_msecs`, steady_clock_msecs()), for the traffic
    // history.
    void interfaces_listed(const std::shared_ptr<SSHManager>& connection,
                           const QList<WireguardInterface>& interfaces, qint64 listed_msecs);
    // Peers of `connection`'s server switched off as their access ended
    // (or why that failed).
    void expired_peers_disabled(const std::shared_ptr<SSHManager>& connection,
                                const QList<ExpiredPeer>& peers);

protected:
    std::shared_ptr<const void> _current_owner() const override;
    void _update_action_buttons() override;

private:
    // How a server is named where another one may be selected meanwhile.
    static QString _server_name(const SSHManager& connection);
    // The interface whose peers the tree shows (empty: none), so that a
    // reload of the same one keeps what the user selected and folded there.
    QString m_tree_interface;
    // Expired peers ("interface\nkey") switched off on this connection
    // already, or tried: each goes once.
    QSet<QString> m_expiry_tried;
    void _switch_autostart(const std::shared_ptr<WireguardController>& controller,
                           const QString& name, bool enabled_now);
    template <class Action>
    void _tunnel_action(const QString& failure_text, Action action);
    // Shows what made an action on `controller`'s server fail, below
    // `first_line`, in a critical box; the server is named when another one
    // is selected by then.
    std::function<void(const QString&)>
    _failure_box(std::shared_ptr<WireguardController> controller, const QString& first_line);
    // Runs `work`, a change of the peers on `controller`'s server that gives
    // an error text (empty: done): a failure in a box below `failure_text`,
    // then the reload.
    void _change_peers(const std::shared_ptr<WireguardController>& controller,
                       const QString& failure_text, std::function<QString()> work);
    // Reloads after a change of peers, if `controller` is still the view's
    // and its connection is up.
    void _refresh_after(const std::shared_ptr<WireguardController>& controller);
};
