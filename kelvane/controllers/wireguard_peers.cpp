/*
 * Gives a device access to a WireGuard interface and takes it away again, changing both the
 * running interface and its configuration file. Adding checks the dialog values, reads the file,
 * has the controller make the keys and compares the wanted ranges with the known peers; only then
 * does it change the interface, and after it the file. Removing goes the other way round, file
 * first. Nothing is kept between calls, and a failure comes back as a text for the user, with an
 * empty text meaning success.
 */
#include "wireguard_peers.h"

#include "core/command_failure.h"

// Merges both sources because a range may be taken in only one of them, such as by a peer that is
// running but not in the file. A peer found in both is listed twice.
QList<wg_config::PeerRanges> known_peers(const QList<WireguardPeer>& running,
                                         const QString& config_content) {
    const QList<wg_config::FilePeer> in_file = wg_config::file_peers(config_content);
    // Gives a peer the name from its file section, else its public key. A section without a name
    // does not end the search, so a later one with the same key can still supply it.
    auto label = [&](const QString& public_key) {
        for (const wg_config::FilePeer& peer : in_file) {
            if (peer.public_key == public_key && !peer.name.isEmpty())
                return peer.name;
        }
        return public_key;
    };
    QList<wg_config::PeerRanges> peers;
    for (const WireguardPeer& peer : running)
        peers.append({label(peer.public_key), peer.allowed_ips});
    for (const wg_config::FilePeer& peer : in_file)
        peers.append({label(peer.public_key), peer.allowed_ips});
    return peers;
}

// The returns up to the overlap check come before the first change to interface or file. Callers
// must go by error: public_key is already filled in when a step after the key generation fails.
AddedPeer add_peer_everywhere(WireguardController& controller, const QString& interface,
                              const NewPeer& peer) {
    AddedPeer added;
    for (const QString& problem :
         {wg_config::cidr_list_problem(peer.allowed_ips),
          wg_config::cidr_list_problem(peer.client_allowed_ips),
          wg_config::line_value_problem(peer.name), wg_config::line_value_problem(peer.endpoint),
          wg_config::line_value_problem(peer.dns)}) {
        if (!problem.isEmpty()) {
            added.error = problem;
            return added;
        }
    }
    // Read before anything changes: the content is needed for the overlap check and is the base
    // that with_peer extends.
    const std::optional<QByteArray> config = controller.read_config_file(interface);
    if (!config) {
        added.error = QStringLiteral("Konfigurationsdatei %1 nicht lesbar")
                          .arg(WireguardController::config_path(interface));
        return added;
    }
    // One joined form of the list, used alike for the overlap check, the interface, the file and
    // the device's configuration.
    const QString allowed =
        QStringList(wg_config::range_list(peer.allowed_ips)).join(QStringLiteral(", "));
    QString private_key;
    // Stays empty when no preshared key is wanted; the interface then gets nullopt instead of an
    // empty key.
    QString preshared;
    try {
        std::tie(private_key, added.public_key) = controller.generate_keypair();
        if (peer.preshared_key)
            preshared = controller.generate_preshared_key();
    } catch (const std::runtime_error& e) {
        added.error = QString::fromUtf8(e.what());
        return added;
    }
    // The peers as they are right before the new one joins them.
    const std::optional<WireguardInterface> status = controller.get_interface_status(interface);
    // The interface's public key goes into the device's configuration, so without it the peer
    // would be of no use.
    if (!status || status->public_key.isEmpty()) {
        added.error = QStringLiteral("Interface %1 ist nicht aktiv").arg(interface);
        return added;
    }
    if (const QString overlap = wg_config::overlap_problem(
            allowed, known_peers(status->peers, QString::fromUtf8(*config)));
        !overlap.isEmpty()) {
        added.error = QStringLiteral("Allowed IPs: ") + overlap;
        return added;
    }

    const CommandResult on_interface =
        controller.add_peer(interface, added.public_key, allowed, std::nullopt,
                            preshared.isEmpty() ? std::nullopt : std::optional(preshared));
    if (!on_interface.success) {
        added.error = QStringLiteral("Peer konnte nicht hinzugefügt werden: ") +
                      command_failure_text(on_interface);
        return added;
    }
    const CommandResult saved = controller.write_config_file(
        interface,
        wg_config::with_peer(*config, peer.name.trimmed(), added.public_key, allowed, preshared));
    if (!saved.success) {
        controller.remove_peer(interface, added.public_key); // interface and file agree again
        added.error = QStringLiteral("Konfigurationsdatei konnte nicht geschrieben werden: ") +
                      command_failure_text(saved);
        return added;
    }
    // The ranges allowed for the peer on the server become the device's own address;
    // client_allowed_ips is what the device in turn accepts from the server.
    added.client_config =
        wg_config::client_config(private_key, allowed, peer.dns, status->public_key, preshared,
                                 peer.endpoint, peer.client_allowed_ips.trimmed());
    return added;
}

QString remove_peer_everywhere(WireguardController& controller, const QString& interface,
                               const QString& public_key) {
    const std::optional<QByteArray> config = controller.read_config_file(interface);
    if (!config)
        return QStringLiteral("Konfigurationsdatei %1 nicht lesbar")
            .arg(WireguardController::config_path(interface));
    // nullopt means the file has no such peer. The file is then not written, but a peer that
    // exists only on the running interface is still removed below.
    const std::optional<QByteArray> without = wg_config::without_peer(*config, public_key);
    if (without) {
        const CommandResult saved = controller.write_config_file(interface, *without);
        if (!saved.success)
            return QStringLiteral("Konfigurationsdatei konnte nicht geschrieben werden: ") +
                   command_failure_text(saved);
    }
    const CommandResult removed = controller.remove_peer(interface, public_key);
    if (!removed.success) {
        // Only a file that was changed above needs its old content back.
        if (without)
            controller.write_config_file(interface, *config); // the file as it was
        return QStringLiteral("Peer konnte nicht entfernt werden: ") +
               command_failure_text(removed);
    }
    return {};
}
