#pragma once

#include <QByteArray>
#include <QDate>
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
// A peer switched off (with_peer_disabled) is listed as well, where its
// section stands, with `disabled` set.
struct FilePeer {
    QString public_key;
    QString name;
    QString allowed_ips;
    bool disabled = false;
    // The last day before its access ends: from a "# Expires = 2027-03-31"
    // line among the section's comments; null: none (or no valid date).
    QDate expires = QDate();
};
QList<FilePeer> file_peers(const QString& content);

// What a line of a switched-off section starts with. wg-quick takes every
// line that starts with '#' for a comment; the mark tells these apart from
// the file's own comments, which may say anything.
inline constexpr char DISABLED_MARK[] = "#disabled# ";

// The peers whose access has ended at the local date `today`: those not
// switched off whose expiry date is `today` or earlier.
QList<FilePeer> expired_peers(const QList<FilePeer>& peers, const QDate& today);

// What the file says to set up a peer on a running interface, for the peer
// of `public_key` in use or switched off; nullopt when the file has neither.
// `preshared_key` is a secret: it never goes on a command line.
struct PeerSettings {
    QString allowed_ips; // joined by ", "
    QString preshared_key;
    QString endpoint;
    int persistent_keepalive = 0; // 0: off
};
std::optional<PeerSettings> peer_settings(const QString& content, const QString& public_key);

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
// A switched-off peer's section comes off as well.
std::optional<QByteArray> without_peer(const QByteArray& content, const QString& public_key);

// `content` with the peer of `public_key` switched off: every line of its
// section, the comments that go with it included (the lines without_peer
// would take out), starts with DISABLED_MARK, so that wg-quick passes over
// it while its keys, name and settings stay. nullopt when the file has no
// peer of that key in use (none, or one switched off already).
std::optional<QByteArray> with_peer_disabled(const QByteArray& content, const QString& public_key);
// The reverse: the mark taken off the lines of the switched-off peer's
// section, so that the file is again byte for byte what it was before
// with_peer_disabled. nullopt when no switched-off peer has that key.
std::optional<QByteArray> with_peer_enabled(const QByteArray& content, const QString& public_key);
// `content` with the expiry date of the peer (in use or switched off) set
// to `expires`, or cleared with nullopt. Only that line changes: an
// "# Expires = …" line of the peer is replaced or taken out; a new one goes
// below the line that names the peer, else right above its [Peer] header.
// nullopt when the file has no such peer or the date cannot be written
// (invalid, or outside the years 1 to 9999).
std::optional<QByteArray> with_peer_expiry(const QByteArray& content, const QString& public_key,
                                           const std::optional<QDate>& expires);

// Why a dialog value cannot go into a configuration line; empty when it can.
QString line_value_problem(const QString& value);

// The device's configuration file.
QString client_config(const QString& private_key, const QString& address, const QString& dns,
                      const QString& server_public_key, const QString& preshared_key,
                      const QString& endpoint, const QString& allowed_ips);

} // namespace wg_config
