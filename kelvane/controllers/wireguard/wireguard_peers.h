#pragma once

#include "controllers/wireguard/wireguard_addresses.h"
#include "controllers/wireguard/wireguard_config_file.h"
#include "controllers/wireguard/wireguard_controller.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Giving a new device access to a tunnel: a peer on the running interface
// and in the interface's configuration file, and the device's own
// configuration.

// What the add dialog asks for.
struct NewPeer {
    QString name;               // kept as "# Name = …" above the peer's section
    QString allowed_ips;        // the device's addresses on the tunnel, e.g. "10.8.0.5/32"
    bool preshared_key = false; // made on the server when wanted
    QString endpoint;           // where the device reaches the server: "host:port"
    QString dns;                // optional, for the device
    QString client_allowed_ips = QStringLiteral("0.0.0.0/0, ::/0");
    // The day its access ends (kept as "# Expires = …"); none: no end.
    std::optional<QDate> expires;
};

struct AddedPeer {
    QString public_key;
    QString client_config; // holds the device's private key: kept nowhere else
    QString error;         // empty when every step worked
};

// The peers of an interface, running (as wg shows them) and in its
// configuration file (whose ranges come back at the next start), each under
// the name the file gives it, else its public key.
QList<wg_config::PeerRanges> known_peers(const QList<WireguardPeer>& running,
                                         const QString& config_content);

// Makes the key pair (and preshared key) on the server, adds the peer to the
// running interface and then to the configuration file. Allowed IPs that
// overlap those of a peer the interface has are refused. Every failure, also
// a connection lost or a command timed out midway, takes back what was done;
// where that cannot be done (the connection is gone), the error says what may
// be left on the server.
AddedPeer add_peer_everywhere(WireguardController& controller, const QString& interface,
                              const NewPeer& peer);
// Takes the peer out of the configuration file, then off the running
// interface; on any failure the file is put back as it was (or the error
// says that it may not be). Empty, or the reason.
QString remove_peer_everywhere(WireguardController& controller, const QString& interface,
                               const QString& public_key);

// Switches a peer off without deleting it: its section in the configuration
// file marked (wg-quick leaves it out from then on, its keys and name stay),
// then the peer taken off the running interface, if the interface is up.
// Either step failing, the other is taken back. Empty, or the reason.
QString disable_peer_everywhere(WireguardController& controller, const QString& interface,
                                const QString& public_key);
// On again: the file as it was before it was switched off, then the peer on
// the running interface (if it is up) with what its section says: allowed
// IPs, preshared key (on wg's standard input), endpoint and keepalive. This
// goes through `wg set`, which leaves the interface's other peers alone
// (`wg syncconf` would take off those that are on the interface only).
// Either step failing, the other is taken back. Empty, or the reason.
QString enable_peer_everywhere(WireguardController& controller, const QString& interface,
                               const QString& public_key);
// Sets the peer's expiry date in the configuration file, or clears it
// (nullopt); only that line changes. Empty, or the reason.
QString set_peer_expiry_everywhere(WireguardController& controller, const QString& interface,
                                   const QString& public_key, const std::optional<QDate>& expires);

// A peer whose access had ended, and what switching it off gave.
struct ExpiredPeer {
    QString interface;
    wg_config::FilePeer peer;
    QString error; // empty: switched off
};
// Switches off, one after the other, every peer of the configuration files
// (`file_peers`, per interface, as the listing gave them) whose access has
// ended at the local date `today` (wg_config::expired_peers).
QList<ExpiredPeer>
disable_expired_peers(WireguardController& controller,
                      const QHash<QString, QList<wg_config::FilePeer>>& file_peers,
                      const QDate& today);
