#pragma once

#include "wireguard_controller.h"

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
};

struct AddedPeer {
    QString public_key;
    QString client_config; // holds the device's private key: kept nowhere else
    QString error;         // empty when every step worked
};

namespace wg_config {

// The values of every Address line of the [Interface] section.
QStringList interface_addresses(const QString& content);
// The AllowedIPs ranges of every [Peer] section.
QStringList peer_allowed_ips(const QString& content);
// The ListenPort of the [Interface] section; 0 when none.
int listen_port(const QString& content);

// `content` with a section for the peer added at the end; every other byte
// stays as it was.
QString with_peer(const QString& content, const QString& name, const QString& public_key,
                  const QString& allowed_ips, const QString& preshared_key = QString());
// `content` without the [Peer] section of `public_key`, the comment lines right
// above it included (what with_peer added comes off again byte for byte);
// nullopt when the file has no such peer.
std::optional<QString> without_peer(const QString& content, const QString& public_key);

// The lowest free host address in each of the interface's subnets (IPv4 as
// /32, IPv6 as /128), joined by ", ": free of the interface's own addresses
// and of every range in `taken` (the peers' allowed IPs, each entry a single
// range or a list "a, b" as wg and the file write them).
QString next_free_addresses(const QStringList& interface_addresses, const QStringList& taken);

// Why a list of CIDR ranges ("10.8.0.5/32, fd00::5/128") cannot be used; empty
// when it can.
QString cidr_list_problem(const QString& list);
// Why a dialog value cannot go into a configuration line; empty when it can.
QString line_value_problem(const QString& value);

// The device's configuration file.
QString client_config(const QString& private_key, const QString& address, const QString& dns,
                      const QString& server_public_key, const QString& preshared_key,
                      const QString& endpoint, const QString& allowed_ips);

} // namespace wg_config

// Makes the key pair (and preshared key) on the server, adds the peer to the
// running interface and then to the configuration file. A step that fails
// undoes the ones before it, so that interface and file always agree.
AddedPeer add_peer_everywhere(WireguardController& controller, const QString& interface,
                              const NewPeer& peer);
// Takes the peer out of the configuration file, then off the running
// interface (the file is put back when that fails). Empty, or the reason.
QString remove_peer_everywhere(WireguardController& controller, const QString& interface,
                               const QString& public_key);
