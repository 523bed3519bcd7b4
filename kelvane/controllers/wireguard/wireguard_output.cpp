/*
 * Turns command output into the controller's structs, and plain counts into readable sizes and
 * times. Interface status has two readers: one for the labelled text about a single named
 * interface, and one for the tab-separated dump, which rebuilds from numbers the texts that the
 * first copies as they stand. Configuration lines and start at boot states are told apart by a
 * leading word and tabs. A bad number in the dump or the transfer counters raises
 * WireguardOutputError with the offending line, while the labelled text and the listings are read
 * leniently, skipping lines that do not fit.
 */
#include "controllers/wireguard/wireguard_controller.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

// Reading what wg, systemctl and the configuration listing print: pure
// functions of the output text, kept apart from the commands that run them.

namespace {

const QRegularExpression WHITESPACE(QStringLiteral("\\s+"));

QString after_label(const QString& line) { return line.section(QLatin1Char(':'), 1).trimmed(); }

// The exception carries the text as UTF-8.
[[noreturn]] void unreadable(const QString& text) {
    throw WireguardOutputError(text.toStdString());
}

} // namespace

QString tunnel_state_value(TunnelState state) {
    switch (state) {
    case TunnelState::ACTIVE: return QStringLiteral("active");
    case TunnelState::INACTIVE: return QStringLiteral("inactive");
    // UNKNOWN leaves the switch for the last return, which also answers for a value outside the
    // enum.
    case TunnelState::UNKNOWN: break;
    }
    return QStringLiteral("unknown");
}

// A "peer:" line opens a peer, and the indented lines after it fill that peer until the next one
// opens. Peer labels seen before any "peer:" line are ignored, as are labels without a branch
// here, such as the preshared key.
WireguardInterface WireguardController::_parse_wg_show(const QString& interface,
                                                       const QString& output) {
    WireguardInterface result;
    result.name = interface;
    std::optional<WireguardPeer> peer;

    const QString trimmed = output.trimmed();
    const QStringList lines = trimmed.isEmpty() ? QStringList() : trimmed.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("interface:"))) {
            continue;
        } else if (line.startsWith(QLatin1String("public key:"))) {
            result.public_key = after_label(line);
        } else if (line.startsWith(QLatin1String("private key:"))) {
            result.private_key_set = line.contains(QLatin1String("(hidden)")) ||
                                     line.toLower().contains(QLatin1String("(set)"));
        } else if (line.startsWith(QLatin1String("listening port:"))) {
            bool ok = false;
            const int port = after_label(line).toInt(&ok, 10);
            // A port that is not a number leaves the field at its default instead of failing the
            // whole reading.
            if (ok)
                result.listening_port = port;
        } else if (line.startsWith(QLatin1String("fwmark:"))) {
            result.fwmark = after_label(line);
        } else if (line.startsWith(QLatin1String("peer:"))) {
            // The next "peer:" line is the sign that the previous peer is complete, so it is
            // stored here, before a fresh one takes its place with empty fields.
            if (peer)
                result.peers.append(*peer);
            peer = WireguardPeer{};
            peer->public_key = after_label(line);
        } else if (peer) {
            if (line.startsWith(QLatin1String("endpoint:"))) {
                peer->endpoint = after_label(line);
            } else if (line.startsWith(QLatin1String("allowed ips:"))) {
                peer->allowed_ips = after_label(line);
            } else if (line.startsWith(QLatin1String("latest handshake:"))) {
                peer->latest_handshake = after_label(line);
            } else if (line.startsWith(QLatin1String("transfer:"))) {
                const QStringList pieces = after_label(line).split(QLatin1Char(','));
                // "1.20 MiB received, 3.40 MiB sent" is cut at the comma, and the words stay in
                // the texts. Without a comma both fields remain empty.
                if (pieces.size() >= 2) {
                    peer->transfer_rx = pieces[0].trimmed();
                    peer->transfer_tx = pieces[1].trimmed();
                }
            } else if (line.startsWith(QLatin1String("persistent keepalive:"))) {
                peer->persistent_keepalive = after_label(line);
            }
        }
    }
    // No further "peer:" line follows the last peer, so it has to be stored here or it would be
    // lost.
    if (peer)
        result.peers.append(*peer);
    // The public key decides the state: empty output, or an interface without a key, counts as
    // inactive. _parse_wg_dump applies the same rule.
    result.state = result.public_key.isEmpty() ? TunnelState::INACTIVE : TunnelState::ACTIVE;
    return result;
}

// Reads lines of public key, bytes received and bytes sent into a map by key. Lines with fewer
// than three fields are skipped, but a counter that is not a number throws, so that it cannot pass
// for zero. If a key comes twice, the later line wins.
QMap<QString, TransferCounters> WireguardController::_parse_transfer(const QString& output) {
    QMap<QString, TransferCounters> counters;
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return counters;
    for (const QString& line : trimmed.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(WHITESPACE, Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        bool rx_ok = false, tx_ok = false;
        const quint64 rx = fields[1].toULongLong(&rx_ok, 10);
        const quint64 tx = fields[2].toULongLong(&tx_ok, 10);
        if (!rx_ok || !tx_ok)
            unreadable(
                QCoreApplication::translate(
                    "WireguardOutput", "Ungültiger Transferzähler in der Ausgabe von wg: \"%1\"")
                    .arg(line));
        counters.insert(fields[0], TransferCounters{rx, tx});
    }
    return counters;
}

QHash<QString, QList<wg_config::FilePeer>>
WireguardController::_parse_file_peers(const QString& output) {
    // The lines of each file, put together again, read as a file.
    QStringList files;
    QHash<QString, QStringList> lines;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // Expected are "conf", the path and one line of that file, with tabs between. A blank line
        // in the file still gives three fields, the last one empty, and so is kept.
        if (f.size() < 3 || f[0] != QLatin1String("conf") || !f[1].endsWith(QLatin1String(".conf")))
            continue;
        // The last part of the path without its five characters ".conf" is the interface:
        // "/etc/wireguard/wg0.conf" gives "wg0".
        const QString interface = f[1].section(QLatin1Char('/'), -1).chopped(5);
        if (!lines.contains(interface))
            files << interface;
        // The file's own line may contain tabs and was split at them too, so the fields from the
        // third on are joined again.
        lines[interface] << f.mid(2).join(QLatin1Char('\t'));
    }
    QHash<QString, QList<wg_config::FilePeer>> peers;
    for (const QString& interface : std::as_const(files))
        peers.insert(interface, wg_config::file_peers(lines[interface].join(QLatin1Char('\n'))));
    return peers;
}

// Only these three exact words are told apart. Other answers of systemctl, such as "static" or
// "masked", and empty output become UNKNOWN.
Autostart WireguardController::_parse_autostart(const QString& output) {
    const QString said = output.trimmed();
    if (said == QLatin1String("enabled"))
        return Autostart::ENABLED;
    if (said == QLatin1String("disabled"))
        return Autostart::DISABLED;
    if (said == QLatin1String("not-found"))
        return Autostart::NOT_FOUND;
    return Autostart::UNKNOWN;
}

QHash<QString, Autostart> WireguardController::_parse_autostart_lines(const QString& output) {
    QHash<QString, Autostart> states;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // Lines of other kinds and those without a name are passed over. An empty third field
        // still makes an entry, with UNKNOWN.
        if (f.size() == 3 && f[0] == QLatin1String("autostart") && !f[1].isEmpty())
            states.insert(f[1], _parse_autostart(f[2]));
    }
    return states;
}

QStringList WireguardController::_parse_config_listing(const QString& output) {
    QStringList names;
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return names;
    for (const QString& raw : trimmed.split(QLatin1Char('\n'))) {
        // A blank line of a configuration file arrives as "conf", a path and an empty field, which
        // ends in ".conf" once trimmed. The suffix alone would let it through as a file, hence the
        // test for a tab as well.
        const QString line = raw.trimmed();
        // Lines with a tab are the peers' and the start at boot's, after the files.
        if (!line.endsWith(QLatin1String(".conf")) || raw.contains(QLatin1Char('\t')))
            continue;
        names.append(line.section(QLatin1Char('/'), -1).chopped(5));
    }
    return names;
}

// Picks the largest unit that leaves at least 1, in steps of 1024: 1536 gives "1.50 KiB" and
// 1048576 gives "1.00 MiB". Below 1024 the count is shown whole, in B.
QString wg_bytes_text(quint64 bytes) {
    constexpr quint64 K = 1024;
    if (bytes < K)
        return QStringLiteral("%1 B").arg(bytes);
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    double scale = K;
    // The limit of 3 keeps the index inside the four units, so amounts of 1024 TiB and more are
    // still written in TiB.
    while (unit < 3 && bytes >= static_cast<quint64>(scale) * K) {
        scale *= K;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(
        QString::asprintf("%.2f", static_cast<double>(bytes) / scale), QLatin1String(units[unit]));
}

// Splits seconds into years of 365 days, days, hours, minutes and seconds, and leaves out the
// parts that are zero: 90061 gives "1 day, 1 hour, 1 minute, 1 second", 3605 gives "1 hour, 5
// seconds". Zero gives an empty text, so callers have to deal with it first.
QString wg_duration_text(quint64 seconds) {
    const quint64 parts[] = {seconds / (365 * 24 * 3600), seconds % (365 * 24 * 3600) / (24 * 3600),
                             seconds % (24 * 3600) / 3600, seconds % 3600 / 60, seconds % 60};
    const char* names[] = {"year", "day", "hour", "minute", "second"};
    QStringList out;
    for (int i = 0; i < 5; ++i) {
        if (parts[i])
            out << QStringLiteral("%1 %2%3").arg(parts[i]).arg(QLatin1String(names[i]),
                                                               parts[i] == 1 ? "" : "s");
    }
    return out.join(QStringLiteral(", "));
}

// The number of fields tells an interface line (5) from a peer line (9); another count throws.
// Peers go to the interface read last, so the order of the lines matters. `now` must be in seconds
// since the epoch, like the handshakes it is compared with.
QList<WireguardInterface> WireguardController::_parse_wg_dump(const QString& output, qint64 now) {
    QList<WireguardInterface> interfaces;
    auto number = [](const QString& text, const QString& line) {
        bool ok = false;
        const qulonglong value = text.toULongLong(&ok, 10);
        if (!ok)
            unreadable(QCoreApplication::translate("WireguardOutput",
                                                   "Ungültige Zahl in der Ausgabe von wg: \"%1\"")
                           .arg(line));
        return static_cast<quint64>(value);
    };
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 5) { // interface, private key, public key, port, fwmark
            WireguardInterface iface;
            iface.name = f[0];
            // Just the fact that there is a private key is kept, not the key; likewise a peer's
            // preshared key in f[2] is not taken over.
            iface.private_key_set = f[1] != QLatin1String("(none)");
            iface.public_key = f[2] == QLatin1String("(none)") ? QString() : f[2];
            iface.listening_port = static_cast<int>(number(f[3], line));
            if (f[4] != QLatin1String("off"))
                iface.fwmark = f[4];
            iface.state = iface.public_key.isEmpty() ? TunnelState::INACTIVE : TunnelState::ACTIVE;
            interfaces.append(iface);
        } else if (f.size() == 9) {
            // interface, public key, preshared key, endpoint, allowed ips,
            // latest handshake, received, sent, keepalive
            if (interfaces.isEmpty() || interfaces.last().name != f[0])
                unreadable(
                    QCoreApplication::translate("WireguardOutput",
                                                "Peer ohne Interface in der Ausgabe von wg: \"%1\"")
                        .arg(line));
            WireguardPeer peer;
            peer.public_key = f[1];
            if (f[3] != QLatin1String("(none)"))
                peer.endpoint = f[3];
            peer.allowed_ips = f[4] == QLatin1String("(none)")
                                   ? f[4]
                                   : f[4].split(QLatin1Char(',')).join(QStringLiteral(", "));
            peer.latest_handshake_epoch = static_cast<qint64>(number(f[5], line));
            // An epoch of 0 means that there was no handshake yet, and the text stays empty.
            if (peer.latest_handshake_epoch) {
                // The difference is signed, so a handshake later than `now` comes out negative and
                // gets its own message instead of a huge age. With now 1000 and a handshake at 935
                // the text is "1 minute, 5 seconds ago".
                const qint64 age = now - peer.latest_handshake_epoch;
                peer.latest_handshake =
                    age == 0 ? QStringLiteral("Now")
                    : age < 0
                        ? QStringLiteral(
                              "(System clock wound backward; connection problems may ensue.)")
                        : wg_duration_text(static_cast<quint64>(age)) + QStringLiteral(" ago");
            }
            peer.rx_bytes = number(f[6], line);
            peer.tx_bytes = number(f[7], line);
            // One nonzero counter is enough for both texts: 0 and 148 give "0 B received" and "148
            // B sent". With both at zero they stay empty.
            if (peer.rx_bytes || peer.tx_bytes) {
                peer.transfer_rx = wg_bytes_text(peer.rx_bytes) + QStringLiteral(" received");
                peer.transfer_tx = wg_bytes_text(peer.tx_bytes) + QStringLiteral(" sent");
            }
            // "0" is caught besides "off" because its duration text is empty and would leave a
            // bare "every ". "25" gives "every 25 seconds".
            if (f[8] != QLatin1String("off") && f[8] != QLatin1String("0"))
                peer.persistent_keepalive =
                    QStringLiteral("every ") + wg_duration_text(number(f[8], line));
            interfaces.last().peers.append(peer);
        } else {
            unreadable(QCoreApplication::translate(
                           "WireguardOutput", "Unerwartete Zeile in der Ausgabe von wg: \"%1\"")
                           .arg(line));
        }
    }
    // wg lists peers with the latest handshake first, those without last.
    for (WireguardInterface& iface : interfaces) {
        std::stable_sort(iface.peers.begin(), iface.peers.end(),
                         [](const WireguardPeer& a, const WireguardPeer& b) {
                             // If just one of the two has a handshake, it goes first. Two without
                             // one count as equal, and the stable sort leaves them in the order of
                             // the dump.
                             if (!a.latest_handshake_epoch || !b.latest_handshake_epoch)
                                 return a.latest_handshake_epoch && !b.latest_handshake_epoch;
                             return a.latest_handshake_epoch > b.latest_handshake_epoch;
                         });
    }
    return interfaces;
}

QString mask_config_secrets(const QString& content) {
    static const QRegularExpression secret(
        QStringLiteral("^(\\s*(?:PrivateKey|PresharedKey)\\s*=\\s*)(\\S.*?)(\\s*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QString masked = content;
    // The key name, the spacing and the trailing white space are put back from the groups. The
    // number of dots is fixed, so it does not show the length of the key.
    masked.replace(secret, QStringLiteral("\\1••••••••\\3"));
    return masked;
}

// Counts from an arbitrary start and does not follow changes of the system time. Good for
// differences between two calls, not for comparison with handshake epochs.
qint64 steady_clock_msecs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
