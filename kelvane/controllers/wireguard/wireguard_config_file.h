#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The configuration file of a WireGuard interface: what it says, and
// sections for peers added to it and taken out of it.
namespace wg_config {

// The values of every Address line of the [Interface] section.
QStringList interface_addresses(const QString& content);
// The AllowedIPs ranges of every [Peer] section.
QStringList peer_allowed_ips(const QString& content);
// The ListenPort of the [Interface] section; 0 when none.
int listen_port(const QString& content);

// A [Peer] section of the file: its public key, the name the file gives it
// (empty: none), and its allowed IPs (joined by ", " as wg shows them).
// Names follow the conventions in use, the first that applies: a
// "# Name = …" line right below the header (before the section's settings)
// or in the comments above the header; the
// nearest plain comment line directly above the header ("# laptop"); a
// "### Client laptop" line above it, blank lines between allowed. A
// setting put out of use ("# PublicKey = …") is never a name.
struct FilePeer {
    QString public_key;
    QString name;
    QString allowed_ips;
};
QList<FilePeer> file_peers(const QString& content);

// The edits work on the file's bytes: a file is not always UTF-8 (a comment
// written in Latin-1), and what an edit does not touch stays byte for byte.
//
// `content` with a section for the peer added at the end (its texts in
// UTF-8).
QByteArray with_peer(const QByteArray& content, const QString& name, const QString& public_key,
                     const QString& allowed_ips, const QString& preshared_key = QString());
// `content` without the [Peer] section of `public_key`, the comment lines right
// above it included (what with_peer added comes off again byte for byte);
// nullopt when the file has no such peer.
std::optional<QByteArray> without_peer(const QByteArray& content, const QString& public_key);

// Why a dialog value cannot go into a configuration line; empty when it can.
QString line_value_problem(const QString& value);

// The device's configuration file.
QString client_config(const QString& private_key, const QString& address, const QString& dns,
                      const QString& server_public_key, const QString& preshared_key,
                      const QString& endpoint, const QString& allowed_ips);

} // namespace wg_config
