/*
 * Adds, removes, switches and dates a WireGuard peer in the two places that hold it, the
 * configuration file and the running interface, so that both tell the same story. Adding, removing
 * and switching run as a list of steps inside undone_on_failure: each one reads the file first,
 * enters the undo of a change in ServerChanges before making it, and returns an error text or an
 * empty string. When a step fails or throws, the undos entered so far are what brings the server
 * back. Setting an expiry date touches the file alone and needs no undo. The sweep over expired
 * peers disables them one by one through the same switching steps.
 */
#include "controllers/wireguard/wireguard_peers.h"

#include "controllers/wireguard/server_changes.h"

#include "core/ssh/command_failure.h"

#include <QCoreApplication>
#include <QRegularExpression>

// Both sources count, because either can hold a peer that the other lacks: one set on the
// interface but not saved, or one saved while the interface has not taken it up. A peer found in
// both is in the result twice, under the same label.
QList<wg_config::PeerRanges> known_peers(const QList<WireguardPeer>& running,
                                         const QString& config_content) {
    const QList<wg_config::FilePeer> in_file = wg_config::file_peers(config_content);
    // Running peers have no name of their own, so the file is searched by public key. The first
    // section with that key and a name wins; a peer without a name is shown by its key.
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

namespace {

// Empty when the command worked, else what it said.
QString failure_of(const CommandResult& result) {
    return result.success ? QString() : command_failure_text(result);
}

QString file_not_readable(const QString& path) {
    return QCoreApplication::translate("WireguardPeers", "Konfigurationsdatei %1 nicht lesbar")
        .arg(path);
}

QString file_not_written(const CommandResult& result) {
    return QCoreApplication::translate("WireguardPeers",
                                       "Konfigurationsdatei konnte nicht geschrieben werden: %1")
        .arg(command_failure_text(result));
}

// Undoes an edit of the configuration file: the file as it was.
ServerChanges::Undo file_as_it_was(WireguardController& controller, const QString& interface,
                                   const QByteArray& original) {
    // The original bytes and the interface name are copied into the undo, since it may run long
    // after the edit. The controller is held by reference and must outlive the ServerChanges
    // object that keeps the undo.
    return [&controller, interface, original] {
        return failure_of(controller.write_config_file(interface, original));
    };
}

// The steps of add_peer_everywhere: an error for the user, or empty. The
// steps that change the server are entered in `changes` first.
QString add_steps(WireguardController& controller, const QString& interface, const NewPeer& peer,
                  ServerChanges& changes, AddedPeer& added) {
    // The input is checked before the first command goes to the server, so a bad value costs
    // nothing and leaves nothing to undo. The first problem in the order of this list is the one
    // reported.
    for (const QString& problem :
         {wg_config::cidr_list_problem(peer.allowed_ips),
          wg_config::cidr_list_problem(peer.client_allowed_ips),
          wg_config::line_value_problem(peer.name), wg_config::line_value_problem(peer.endpoint),
          wg_config::line_value_problem(peer.dns)}) {
        if (!problem.isEmpty())
            return problem;
    }
    const QString path = WireguardController::config_path(interface);
    const std::optional<QByteArray> config = controller.read_config_file(interface);
    if (!config)
        return file_not_readable(path);
    // One normalised text for all uses: the overlap check, wg, the server's file and the client's
    // configuration get the same ranges, joined by a comma and a space.
    const QString allowed =
        QStringList(wg_config::range_list(peer.allowed_ips)).join(QStringLiteral(", "));
    QString private_key;
    QString preshared;
    std::tie(private_key, added.public_key) = controller.generate_keypair();
    if (peer.preshared_key)
        preshared = controller.generate_preshared_key();
    // The peers as they are right before the new one joins them.
    const std::optional<WireguardInterface> status = controller.get_interface_status(interface);
    // Adding needs a running interface: wg has to take the peer, and the client's configuration
    // needs the interface's public key. Up to here keys were made but nothing on the server was
    // changed, so returning needs no undo.
    if (!status || status->public_key.isEmpty())
        return QCoreApplication::translate("WireguardPeers", "Interface %1 ist nicht aktiv")
            .arg(interface);
    // The file's peers are part of the check too, so ranges held by a peer that is not on the
    // interface at the moment are still respected.
    if (const QString overlap = wg_config::overlap_problem(
            allowed, known_peers(status->peers, QString::fromUtf8(*config)));
        !overlap.isEmpty())
        return QCoreApplication::translate("WireguardPeers", "Allowed IPs: %1").arg(overlap);

    const QString key = added.public_key;
    const ServerChanges::Undo off_the_interface = [&controller, interface, key] {
        return failure_of(controller.remove_peer(interface, key));
    };
    // The undo is entered before the command runs. If the connection breaks during add_peer,
    // nobody knows whether wg took the peer, and the exception must find the undo already in
    // place.
    changes.begin(off_the_interface,
                  QCoreApplication::translate("WireguardPeers",
                                              "Der Peer %1 ist womöglich noch auf dem Interface "
                                              "%2 eingetragen.")
                      .arg(key, interface));
    // No endpoint is given to wg: the one in `peer` is meant for the client's configuration. An
    // empty preshared key becomes nullopt, which makes add_peer run without standard input.
    const CommandResult on_interface =
        controller.add_peer(interface, key, allowed, std::nullopt,
                            preshared.isEmpty() ? std::nullopt : std::optional(preshared));
    if (!on_interface.success) {
        // Here the command did come back and reported failure, so the entry just begun stands for
        // a change that did not happen. An exception skips this call, and the entry then stays in
        // force.
        changes.not_made();
        return QCoreApplication::translate("WireguardPeers",
                                           "Peer konnte nicht hinzugefügt werden: %1")
            .arg(command_failure_text(on_interface));
    }
    // The file comes second, so that a peer wg refuses never reaches it. If the write fails, the
    // entry for the interface is still there and the peer is taken off again.
    changes.begin(file_as_it_was(controller, interface, *config),
                  QCoreApplication::translate("WireguardPeers",
                                              "Der Peer %1 steht womöglich noch in der "
                                              "Konfigurationsdatei %2.")
                      .arg(key, path));
    // The new section is put into the bytes read at the start, not into a fresh copy, so the undo
    // and the edit begin from the same content.
    QByteArray with = wg_config::with_peer(*config, peer.name.trimmed(), key, allowed, preshared);
    if (peer.expires) {
        const std::optional<QByteArray> dated =
            wg_config::with_peer_expiry(with, key, peer.expires);
        if (!dated) {
            // Nothing has been written yet, but the entry for the file is already begun, so it has
            // to be withdrawn here. The peer on the interface is a change that did happen, and its
            // entry stays.
            changes.not_made();
            return QCoreApplication::translate("WireguardPeers", "Ungültiges Ablaufdatum");
        }
        with = *dated;
    }
    const CommandResult saved = controller.write_config_file(interface, with);
    if (!saved.success) {
        changes.not_made();
        return file_not_written(saved);
    }
    // Made last, from local values and without another command, so a configuration exists only
    // once the interface and the file both have the peer. The new private key goes in here and not
    // into the server's file.
    added.client_config =
        wg_config::client_config(private_key, allowed, peer.dns, status->public_key, preshared,
                                 peer.endpoint, peer.client_allowed_ips.trimmed());
    return {};
}

// The file comes first, then the running interface. When without_peer has nothing to take out, the
// file is left alone and no undo is entered, but wg is still told to drop the peer.
QString remove_steps(WireguardController& controller, const QString& interface,
                     const QString& public_key, ServerChanges& changes) {
    const QString path = WireguardController::config_path(interface);
    const std::optional<QByteArray> config = controller.read_config_file(interface);
    if (!config)
        return file_not_readable(path);
    if (const std::optional<QByteArray> without = wg_config::without_peer(*config, public_key)) {
        changes.begin(file_as_it_was(controller, interface, *config),
                      QCoreApplication::translate("WireguardPeers",
                                                  "Der Peer %1 fehlt womöglich schon in der "
                                                  "Konfigurationsdatei %2, ist aber noch auf dem "
                                                  "Interface %3 eingetragen.")
                          .arg(public_key, path, interface));
        const CommandResult saved = controller.write_config_file(interface, *without);
        if (!saved.success) {
            changes.not_made();
            return file_not_written(saved);
        }
    }
    // A failure here makes no call to not_made: the last entry begun is the one for the file, and
    // that change did take place. It has to stay so that the file gets its old content back.
    const CommandResult removed = controller.remove_peer(interface, public_key);
    if (!removed.success)
        return QCoreApplication::translate("WireguardPeers",
                                           "Peer konnte nicht entfernt werden: %1")
            .arg(command_failure_text(removed));
    return {};
}

// Whether `interface` is up (wg knows it); nullopt with `error` set when wg
// cannot tell.
std::optional<bool> interface_up(WireguardController& controller, const QString& interface,
                                 QString& error) {
    // list_interfaces would give an empty list on failure, which looks the same as no interface
    // being up. The command is run directly here to keep the two apart.
    const CommandResult r = controller.ssh->execute_sudo(QStringLiteral("wg show interfaces"));
    if (!r.success) {
        error = command_failure_text(r);
        return std::nullopt;
    }
    // Whole names are compared: "wg10 wg2\n" gives "wg10" and "wg2", so asking for "wg1" says no.
    // Skipping empty parts drops the one after the line end.
    return r.stdout.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .contains(interface);
}

// The peer on the running interface with what its section says.
CommandResult put_on_interface(WireguardController& controller, const QString& interface,
                               const QString& public_key, const wg_config::PeerSettings& peer) {
    // An empty text in the section means the setting is absent, and add_peer expects nullopt for
    // that. A keepalive of 0 is passed on as absent in the same way.
    auto given = [](const QString& value) {
        return value.isEmpty() ? std::nullopt : std::optional(value);
    };
    return controller.add_peer(
        interface, public_key, peer.allowed_ips, given(peer.endpoint), given(peer.preshared_key),
        peer.persistent_keepalive ? std::optional(peer.persistent_keepalive) : std::nullopt);
}

QString peer_not_in_file(const QString& public_key, const QString& path) {
    return QCoreApplication::translate("WireguardPeers",
                                       "Der Peer %1 steht nicht in der Konfigurationsdatei %2.")
        .arg(public_key, path);
}

// The steps of disabling (`on` false) and enabling a peer: the file, then
// the running interface.
QString switch_steps(WireguardController& controller, const QString& interface,
                     const QString& public_key, bool on, ServerChanges& changes) {
    if (const QString problem = wg_config::line_value_problem(public_key); !problem.isEmpty())
        return problem;
    const QString path = WireguardController::config_path(interface);
    const std::optional<QByteArray> config = controller.read_config_file(interface);
    if (!config)
        return file_not_readable(path);
    const std::optional<QByteArray> edited =
        on ? wg_config::with_peer_enabled(*config, public_key)
           : wg_config::with_peer_disabled(*config, public_key);
    // The settings come from the file as it was read, before the edit, and serve both directions:
    // enabling puts them on the interface, and the undo of disabling puts them back.
    const std::optional<wg_config::PeerSettings> settings =
        wg_config::peer_settings(QString::fromUtf8(*config), public_key);
    // Two cases end here: without settings the file has no such peer, and with settings but no
    // edit the peer is already in the wanted state. Both leave the server untouched.
    if (!edited || !settings) {
        if (!settings)
            return peer_not_in_file(public_key, path);
        return on ? QCoreApplication::translate("WireguardPeers", "Der Peer %1 ist schon aktiv.")
                        .arg(public_key)
                  : QCoreApplication::translate("WireguardPeers",
                                                "Der Peer %1 ist schon deaktiviert.")
                        .arg(public_key);
    }
    QString error;
    // Asked before the first change, so that a wg that cannot answer ends the steps while there is
    // still nothing to undo.
    const std::optional<bool> up = interface_up(controller, interface, error);
    if (!up)
        return error;

    changes.begin(file_as_it_was(controller, interface, *config),
                  on ? QCoreApplication::translate("WireguardPeers",
                                                   "Der Peer %1 ist womöglich in der "
                                                   "Konfigurationsdatei %2 schon wieder aktiv.")
                           .arg(public_key, path)
                     : QCoreApplication::translate("WireguardPeers",
                                                   "Der Peer %1 ist womöglich in der "
                                                   "Konfigurationsdatei %2 schon deaktiviert.")
                           .arg(public_key, path));
    const CommandResult saved = controller.write_config_file(interface, *edited);
    if (!saved.success) {
        changes.not_made();
        return file_not_written(saved);
    }
    if (!*up)
        return {}; // the next start of the tunnel follows the file
    const wg_config::PeerSettings peer = *settings;
    if (on) {
        changes.begin(
            [&controller, interface, public_key] {
                return failure_of(controller.remove_peer(interface, public_key));
            },
            QCoreApplication::translate("WireguardPeers",
                                        "Der Peer %1 ist womöglich noch auf dem Interface %2 "
                                        "eingetragen.")
                .arg(public_key, interface));
        const CommandResult added = put_on_interface(controller, interface, public_key, peer);
        if (!added.success) {
            changes.not_made();
            return QCoreApplication::translate("WireguardPeers",
                                               "Peer konnte nicht aktiviert werden: %1")
                .arg(command_failure_text(added));
        }
        return {};
    }
    // Taking the peer off the interface is undone by adding it again with the settings from its
    // section. The entry for the file, begun earlier, is still in force, so a failure here
    // concerns both places.
    changes.begin(
        [&controller, interface, public_key, peer] {
            return failure_of(put_on_interface(controller, interface, public_key, peer));
        },
        QCoreApplication::translate("WireguardPeers",
                                    "Der Peer %1 fehlt womöglich schon auf dem Interface %2.")
            .arg(public_key, interface));
    const CommandResult removed = controller.remove_peer(interface, public_key);
    if (!removed.success) {
        changes.not_made();
        return QCoreApplication::translate("WireguardPeers",
                                           "Peer konnte nicht deaktiviert werden: %1")
            .arg(command_failure_text(removed));
    }
    return {};
}

// Runs `steps`; a failure, reported or raised (a connection lost, a command
// timed out, a key not made), takes back what the steps changed.
template <class Steps>
QString undone_on_failure(Steps steps) {
    // Lives for one run of the steps only, so undos of one operation cannot mix with those of
    // another.
    ServerChanges changes;
    QString error;
    try {
        error = steps(changes);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // An empty error means success and the entered undos are not run. Otherwise the text that
    // undo_after returns, not the bare error, is what the caller gets.
    return error.isEmpty() ? error : changes.undo_after(error);
}

} // namespace

AddedPeer add_peer_everywhere(WireguardController& controller, const QString& interface,
                              const NewPeer& peer) {
    AddedPeer added;
    added.error = undone_on_failure([&](ServerChanges& changes) {
        return add_steps(controller, interface, peer, changes, added);
    });
    // With an error the caller gets no client configuration, as the peer it would belong to has
    // been taken back. The public key may still be set, depending on how far the steps came.
    if (!added.error.isEmpty())
        added.client_config.clear();
    return added;
}

QString remove_peer_everywhere(WireguardController& controller, const QString& interface,
                               const QString& public_key) {
    return undone_on_failure([&](ServerChanges& changes) {
        return remove_steps(controller, interface, public_key, changes);
    });
}

QString disable_peer_everywhere(WireguardController& controller, const QString& interface,
                                const QString& public_key) {
    return undone_on_failure([&](ServerChanges& changes) {
        return switch_steps(controller, interface, public_key, false, changes);
    });
}

QString enable_peer_everywhere(WireguardController& controller, const QString& interface,
                               const QString& public_key) {
    return undone_on_failure([&](ServerChanges& changes) {
        return switch_steps(controller, interface, public_key, true, changes);
    });
}

// A single write is the only change, so there is no undo: write_config_file moves the finished
// file into place as its last step, and a failure before that leaves the old one standing. The
// interface is not asked, as the date is kept in the file alone.
QString set_peer_expiry_everywhere(WireguardController& controller, const QString& interface,
                                   const QString& public_key, const std::optional<QDate>& expires) {
    const QString path = WireguardController::config_path(interface);
    try {
        if (const QString problem = wg_config::line_value_problem(public_key); !problem.isEmpty())
            return problem;
        const std::optional<QByteArray> config = controller.read_config_file(interface);
        if (!config)
            return file_not_readable(path);
        const std::optional<QByteArray> edited =
            wg_config::with_peer_expiry(*config, public_key, expires);
        if (!edited)
            return peer_not_in_file(public_key, path);
        // The date is already as wanted, so the file is not replaced by an identical one.
        if (*edited == *config)
            return {};
        const CommandResult saved = controller.write_config_file(interface, *edited);
        return saved.success ? QString() : file_not_written(saved);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QList<ExpiredPeer>
disable_expired_peers(WireguardController& controller,
                      const QHash<QString, QList<wg_config::FilePeer>>& file_peers,
                      const QDate& today) {
    QStringList interfaces = file_peers.keys();
    interfaces.sort(); // one order, whatever the hash's
    QList<ExpiredPeer> done;
    for (const QString& interface : std::as_const(interfaces)) {
        // Each peer is disabled on its own and its error, empty on success, is kept in its entry,
        // so one failure does not stop the others. The file is read anew for each peer, which lets
        // the second edit of a file build on the first; `file_peers` only decides who is due.
        for (const wg_config::FilePeer& peer :
             wg_config::expired_peers(file_peers.value(interface), today))
            done.append(
                {interface, peer, disable_peer_everywhere(controller, interface, peer.public_key)});
    }
    return done;
}
