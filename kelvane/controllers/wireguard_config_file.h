#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The configuration file of a WireGuard interface, read and edited as text:
// every byte that is not part of an edit stays as it was.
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

// Why a dialog value cannot go into a configuration line; empty when it can.
QString line_value_problem(const QString& value);

// The device's configuration file.
QString client_config(const QString& private_key, const QString& address, const QString& dns,
                      const QString& server_public_key, const QString& preshared_key,
                      const QString& endpoint, const QString& allowed_ips);

} // namespace wg_config
