// `wg show <interface>`, `wg show <interface> transfer`, `wg show all dump`,
// the listing of configuration files (names, peers, start at boot), the
// rows as the view orders them, and a configuration file as the peer dialog
// reads and edits it, and as peers are switched off and on in it.
#include "controllers/wireguard/wireguard_controller.h"
#include "controllers/wireguard/wireguard_peers.h"
#include "controllers/wireguard/wireguard_rows.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)WireguardController::_parse_wg_show(QStringLiteral("wg0"), output);
    } catch (const WireguardOutputError&) {
    }
    try {
        (void)WireguardController::_parse_transfer(output);
    } catch (const WireguardOutputError&) {
    }
    const QStringList configured = WireguardController::_parse_config_listing(output);
    const auto file_peers = WireguardController::_parse_file_peers(output);
    (void)WireguardController::_parse_autostart_lines(output);
    (void)wg_config::file_peers(output);
    try {
        // The rows as the view orders them.
        const QList<WireguardInterface> running =
            WireguardController::_parse_wg_dump(output, 1797359705);
        (void)tunnel_rows(running, configured, file_peers);
    } catch (const WireguardOutputError&) {
    }

    // A peer added to any file comes off again, and leaves the file as it was.
    const QStringList own = wg_config::interface_addresses(output);
    (void)wg_config::next_free_addresses(own.mid(0, 4), wg_config::peer_allowed_ips(output));
    (void)wg_config::listen_port(output);
    // Any bytes: a file need not be UTF-8.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString key = QStringLiteral("Fz0PeerKeyFz0PeerKeyFz0PeerKeyFz0PeerKeyFz0=");
    if (!bytes.contains(key.toLatin1())) {
        const QByteArray added =
            wg_config::with_peer(bytes, QStringLiteral("fuzz"), key, QStringLiteral("10.0.0.2/32"));
        const std::optional<QByteArray> removed = wg_config::without_peer(added, key);
        const QByteArray expected = bytes.isEmpty() || bytes.endsWith('\n') ? bytes : bytes + '\n';
        if (!removed || *removed != expected)
            __builtin_trap();
    }
    // Peers switched off and on again, in the same and the reverse order,
    // give the file back byte for byte; a file with lines of the mark of its
    // own is left out (those lines would be taken for switched-off ones).
    if (!bytes.startsWith(wg_config::DISABLED_MARK) &&
        !bytes.contains(QByteArray("\n") + wg_config::DISABLED_MARK)) {
        QStringList keys;
        for (const wg_config::FilePeer& peer : wg_config::file_peers(QString::fromUtf8(bytes))) {
            if (keys.size() < 4 && !keys.contains(peer.public_key))
                keys << peer.public_key;
        }
        for (const bool reverse : {false, true}) {
            QByteArray file = bytes;
            for (const QString& k : std::as_const(keys)) {
                if (const auto off = wg_config::with_peer_disabled(file, k))
                    file = *off;
            }
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const QString& k = keys[reverse ? keys.size() - 1 - i : i];
                if (const auto on = wg_config::with_peer_enabled(file, k))
                    file = *on;
            }
            if (file != bytes)
                __builtin_trap();
        }
    }
    return 0;
}
