#pragma once

#include "controllers/wireguard/wireguard_config_file.h"
#include "core/ssh/ssh_manager.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

enum class TunnelState { ACTIVE, INACTIVE, UNKNOWN };

// "active", "inactive", "unknown"
QString tunnel_state_value(TunnelState state);

struct WireguardPeer {
    QString public_key;
    QString endpoint;
    QString allowed_ips;
    QString latest_handshake;
    QString transfer_rx;
    QString transfer_tx;
    QString persistent_keepalive;
    // From `wg show all dump` only: the counters as numbers, and the latest
    // handshake in seconds since the epoch (0: none yet).
    quint64 rx_bytes = 0;
    quint64 tx_bytes = 0;
    qint64 latest_handshake_epoch = 0;
};

struct WireguardInterface {
    QString name;
    QString public_key;
    bool private_key_set = false;
    int listening_port = 0;
    std::optional<QString> fwmark;
    QList<WireguardPeer> peers;
    TunnelState state = TunnelState::INACTIVE;
};

struct WireguardConfig {
    QString interface_name;
    QString config_path;
    QString content;
};

// Byte counters of one peer, as `wg show IF transfer` prints them.
struct TransferCounters {
    quint64 rx = 0;
    quint64 tx = 0;
};

// Output of wg that cannot be read (a transfer counter that is no number).
class WireguardOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a tunnel starts at boot, as `systemctl is-enabled` says for its
// wg-quick unit. UNKNOWN: anything else (static, masked, no systemctl, ...).
enum class Autostart { ENABLED, DISABLED, NOT_FOUND, UNKNOWN };

// Everything the WireGuard view shows of a server: `error` says why the
// listing failed (wg missing, sudo refused, ...); empty when it worked.
struct WireguardOverview {
    QList<WireguardInterface> interfaces;
    QStringList config_files;
    // interface -> the peers of its file, in the file's order, with the
    // names the file gives them
    QHash<QString, QList<wg_config::FilePeer>> file_peers;
    // configuration name -> whether its tunnel starts at boot
    QHash<QString, Autostart> autostart;
    QString error;
    // When wg's listing came back (steady_clock_msecs): the time its
    // counters belong to, however long the result then took to be shown.
    qint64 listed_msecs = 0;
};

// Milliseconds on a clock that never goes back (not the time of day).
qint64 steady_clock_msecs();

// The configuration text with the values of PrivateKey and PresharedKey
// lines replaced by dots, for showing it where others may look.
QString mask_config_secrets(const QString& content);

// How wg shows byte counts ("308 B", "1.46 KiB") and spans of time ("1 minute,
// 5 seconds").
QString wg_bytes_text(quint64 bytes);
QString wg_duration_text(quint64 seconds);

// WireGuard on one server, through its own wg, wg-quick and systemctl.
class WireguardController {
public:
    static const QString WG_CONFIG_DIR;

    explicit WireguardController(std::shared_ptr<SSHManager> connection)
        : ssh(std::move(connection)) {}

    const std::shared_ptr<SSHManager> ssh;

    // Status.
    bool is_wireguard_available();
    QStringList list_interfaces();
    std::optional<WireguardInterface> get_interface_status(const QString& interface);
    QList<WireguardInterface> get_all_interfaces_status();
    // The interfaces that are up and the configuration files, with a failed
    // listing reported instead of looking like an empty one.
    WireguardOverview load_overview();
    QMap<QString, TransferCounters> get_transfer_stats(const QString& interface);

    // Pure readers of what wg prints.
    static WireguardInterface _parse_wg_show(const QString& interface, const QString& output);
    static QMap<QString, TransferCounters> _parse_transfer(const QString& output);
    static QStringList _parse_config_listing(const QString& output);
    // The "conf<TAB>file<TAB>line" lines of load_overview's listing: per
    // interface, the peers of its file.
    static QHash<QString, QList<wg_config::FilePeer>> _parse_file_peers(const QString& output);
    // What `systemctl is-enabled` printed for a unit.
    static Autostart _parse_autostart(const QString& output);
    // The "autostart<TAB>name<TAB>state" lines of load_overview's listing.
    static QHash<QString, Autostart> _parse_autostart_lines(const QString& output);
    // `wg show all dump`: every interface with its peers in one listing,
    // tab-separated. The records match _parse_wg_show's, texts included (as
    // wg shows them at `now`, seconds since the epoch); peers are in wg's
    // order, the latest handshake first. Keys other than public ones are
    // never kept. Throws WireguardOutputError on lines it cannot read.
    static QList<WireguardInterface> _parse_wg_dump(const QString& output, qint64 now);

    // Tunnels, configuration files, keys, start at boot, peers.
    CommandResult start_tunnel(const QString& interface);
    CommandResult stop_tunnel(const QString& interface);
    CommandResult restart_tunnel(const QString& interface);
    bool is_tunnel_active(const QString& interface);
    QStringList list_config_files();
    std::optional<WireguardConfig> get_config(const QString& interface);
    CommandResult save_config(const QString& interface, const QString& content);
    // The configuration file as its bytes, for edits that keep every byte
    // they do not change; nullopt when it cannot be read.
    std::optional<QByteArray> read_config_file(const QString& interface);
    // Writes exactly `content` (save_config adds a line end), private to root.
    CommandResult write_config_file(const QString& interface, const QByteArray& content);
    CommandResult delete_config(const QString& interface);
    std::pair<QString, QString> generate_keypair();
    QString generate_preshared_key();
    CommandResult enable_autostart(const QString& interface);
    CommandResult disable_autostart(const QString& interface);
    bool is_autostart_enabled(const QString& interface);
    CommandResult add_peer(const QString& interface, const QString& public_key,
                           const QString& allowed_ips,
                           const std::optional<QString>& endpoint = std::nullopt,
                           const std::optional<QString>& preshared_key = std::nullopt,
                           const std::optional<int>& persistent_keepalive = std::nullopt);
    CommandResult remove_peer(const QString& interface, const QString& public_key);

    static QString config_path(const QString& interface);
    // The command behind get_all_interfaces_status and load_overview (run
    // through sudo): `wg show all dump` with every private and preshared key
    // replaced by "(hidden)" on the server.
    static QString status_command();
    // The command behind load_overview's second step (run through sudo): the
    // configuration files, what they say of their peers (names and order,
    // no other value), and whether each tunnel starts at boot.
    static QString overview_files_command();
};

Q_DECLARE_METATYPE(WireguardInterface)
Q_DECLARE_METATYPE(QList<WireguardInterface>)
Q_DECLARE_METATYPE(WireguardOverview)
