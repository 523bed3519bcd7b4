/*
 * Runs wg, wg-quick, systemctl and file commands on a server through ssh and turns their text into
 * structs. A refresh goes through load_overview(): one command for the running state, read by
 * _parse_wg_dump(), and one for the files, whose single output three parsers share, each picking
 * out its own lines. Interface names and other arguments are put into a command line through
 * shell_quote(), while keys that must stay secret and file contents go in on standard input. A bad
 * number in a dump or a transfer listing throws WireguardOutputError, which load_overview() turns
 * into error text.
 */
#include "wireguard_controller.h"

#include "core/command_failure.h"
#include "core/shell_quote.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace {

const QRegularExpression WHITESPACE(QStringLiteral("\\s+"));

// The configuration files, listed by a root shell: /etc/wireguard is
// readable by root only, so a login shell of another user would see nothing.
QString config_files() { return WireguardController::WG_CONFIG_DIR + QStringLiteral("/*.conf"); }
// The pattern stays unquoted in the script so that the shell running it expands it. When nothing
// matches, ls fails and its message is dropped; load_overview() relies on that silence.
QString config_listing_script() {
    return QStringLiteral("ls -1 ") + config_files() + QStringLiteral(" 2>/dev/null");
}

// The script is quoted as one argument: unquoted, the login shell would expand the pattern before
// sudo starts the root shell.
QString config_listing_command() {
    return QStringLiteral("sh -c ") + shell_quote(config_listing_script());
}

QString after_label(const QString& line) { return line.section(QLatin1Char(':'), 1).trimmed(); }

QString unit_name(const QString& interface) { return QStringLiteral("wg-quick@") + interface; }

} // namespace

const QString WireguardController::WG_CONFIG_DIR = QStringLiteral("/etc/wireguard");

QString tunnel_state_value(TunnelState state) {
    switch (state) {
    case TunnelState::ACTIVE: return QStringLiteral("active");
    case TunnelState::INACTIVE: return QStringLiteral("inactive");
    case TunnelState::UNKNOWN: break;
    }
    return QStringLiteral("unknown");
}

QString WireguardController::config_path(const QString& interface) {
    return WG_CONFIG_DIR + QLatin1Char('/') + interface + QStringLiteral(".conf");
}

// The configuration files as above, and after them, from the same root
// shell, what the files say about their peers and whether each tunnel starts
// at boot, so that a refresh costs one command:
// - "conf<TAB>file<TAB>line" lines: the files as far as the names of their
//   peers and their order need them. Headers and PublicKey lines as they
//   are; comments and blank lines right above a header, and "# Name = …"
//   lines; every other setting as a bare "=". No other value leaves the
//   server, and a setting put out of use that holds a key ("# PrivateKey =
//   …") has its value hidden.
// - "autostart<TAB>name<TAB>what systemctl is-enabled said" per file.
// The exit status is that of the listing.
QString WireguardController::overview_files_command() {
    // Comments leave the server (they may name a peer), but no key in them
    // does, in any spelling: whatever follows "key" and ':' or '=' (unless
    // the line is a name), and anything of a key's shape, 43 Base64
    // characters and '=' (written out: not every awk knows {n}).
    static const QString key_shape =
        QStringLiteral("[A-Za-z0-9+\\/]").repeated(42) + QStringLiteral("[AEIMQUYcgkosw048]=");
    static const QString lines =
        QStringLiteral(
            "FNR == 1 { b = \"\"; n = \"\"; h = 0 } "
            "{ sub(/\\r$/, \"\"); t = tolower($0) } "
            "t ~ /^[ \\t]*#/ && t !~ /^[ \\t]*#[ \\t]*name[ \\t]*=/ && t ~ /key[^:=]*[:=]/ "
            "{ sub(/[:=].*/, \"= (hidden)\") } "
            "t ~ /^[ \\t]*#/ { gsub(/") +
        key_shape +
        QStringLiteral(
            "/, \"(hidden)\") } "
            "{ t = tolower($0) } "
            "{ l = \"conf\\t\" FILENAME \"\\t\" $0 } "
            "t ~ /^[ \\t]*[[]/ { printf \"%s\", b; b = \"\"; n = \"\"; h = 1; print l; next } "
            "t ~ /^[ \\t]*#[ \\t]*name[ \\t]*=/ || (h && t ~ /^[ \\t]*#/) { n = n l \"\\n\" } "
            "{ h = 0 } "
            "t ~ /^[ \\t]*(#|$)/ { b = b l \"\\n\"; next } "
            "{ printf \"%s\", n; b = \"\"; n = \"\"; "
            "print (t ~ /^[ \\t]*publickey[ \\t]*=/ ? l : \"conf\\t\" FILENAME \"\\t=\") }");
    // The unit's name is made by the server's shell from a listed file name,
    // inside double quotes: no value of this program goes into it.
    static const QString autostart = QStringLiteral(
        "printf '%s\\n' \"$l\" | while IFS= read -r f; do n=${f##*/}; n=${n%.conf}; "
        "[ -n \"$n\" ] || continue; "
        "printf 'autostart\\t%s\\t%s\\n' \"$n\" \"$(systemctl is-enabled \"wg-quick@$n\" "
        "2>/dev/null)\"; done");
    // s keeps the status of ls, which the commands after it would overwrite. The awk program is
    // quoted for the script, and the script again for sh -c. With no file, awk's complaint about
    // the unmatched pattern is dropped, and the loop gets one blank line, whose empty name it
    // skips.
    return QStringLiteral("sh -c ") +
           shell_quote(QStringLiteral("l=$(") + config_listing_script() +
                       QStringLiteral("); s=$?; [ -z \"$l\" ] || printf '%s\\n' \"$l\"; awk ") +
                       shell_quote(lines) + QLatin1Char(' ') + config_files() +
                       QStringLiteral(" 2>/dev/null; ") + autostart + QStringLiteral("; exit $s"));
}

// The dump holds the interfaces' private keys and the preshared keys: the
// server's shell puts "(hidden)" in their place, so that they never leave it.
QString WireguardController::status_command() {
    return QStringLiteral("sh -c ") +
           shell_quote(QStringLiteral(
               "d=$(wg show all dump) || exit; [ -z \"$d\" ] || printf '%s\\n' \"$d\" | "
               "awk -F '\t' -v OFS='\t' "
               "'NF == 5 && $2 != \"(none)\" { $2 = \"(hidden)\" } "
               "NF == 9 && $3 != \"(none)\" { $3 = \"(hidden)\" } { print }'"));
}

// A peer has no end mark in this text, so the current one waits in peer until the next "peer:"
// line or the end of the output stores it. Values stay as wg printed them; rx_bytes, tx_bytes and
// latest_handshake_epoch are not filled here, as they are in _parse_wg_dump().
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
            if (ok)
                result.listening_port = port;
        } else if (line.startsWith(QLatin1String("fwmark:"))) {
            result.fwmark = after_label(line);
        } else if (line.startsWith(QLatin1String("peer:"))) {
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
                // "1.20 KiB received, 3.40 MiB sent" splits into the two texts, words included;
                // without a comma both stay unset.
                const QStringList pieces = after_label(line).split(QLatin1Char(','));
                if (pieces.size() >= 2) {
                    peer->transfer_rx = pieces[0].trimmed();
                    peer->transfer_tx = pieces[1].trimmed();
                }
            } else if (line.startsWith(QLatin1String("persistent keepalive:"))) {
                peer->persistent_keepalive = after_label(line);
            }
        }
    }
    if (peer)
        result.peers.append(*peer);
    result.state = result.public_key.isEmpty() ? TunnelState::INACTIVE : TunnelState::ACTIVE;
    return result;
}

// A line with fewer than three fields is skipped, but a counter that is no number throws, so that
// a broken reading does not pass for zero. A key listed twice keeps its last counters.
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
            throw WireguardOutputError("Ungültiger Transferzähler in der Ausgabe von wg: \"" +
                                       line.toStdString() + "\"");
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
        // A tab inside the file's own line splits it further; joining from the third piece on puts
        // it back.
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 3 || f[0] != QLatin1String("conf") || !f[1].endsWith(QLatin1String(".conf")))
            continue;
        const QString interface = f[1].section(QLatin1Char('/'), -1).chopped(5);
        if (!lines.contains(interface))
            files << interface;
        lines[interface] << f.mid(2).join(QLatin1Char('\t'));
    }
    QHash<QString, QList<wg_config::FilePeer>> peers;
    for (const QString& interface : std::as_const(files))
        peers.insert(interface, wg_config::file_peers(lines[interface].join(QLatin1Char('\n'))));
    return peers;
}

// The whole word has to match, so other answers of systemctl, such as "static" or "masked", and an
// empty one become UNKNOWN.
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
        // Empty pieces survive the split, so a line whose answer is empty still has three and
        // gives UNKNOWN.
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
        // Without the tab test below, a comment in a file that ends in ".conf" would pass for a
        // file name.
        const QString line = raw.trimmed();
        // Lines with a tab are the peers' and the start at boot's, after the files.
        if (!line.endsWith(QLatin1String(".conf")) || raw.contains(QLatin1Char('\t')))
            continue;
        names.append(line.section(QLatin1Char('/'), -1).chopped(5));
    }
    return names;
}

bool WireguardController::is_wireguard_available() {
    const CommandResult r = ssh->execute(QStringLiteral("which wg"));
    return r.success && !r.stdout.trimmed().isEmpty();
}

QStringList WireguardController::list_interfaces() {
    const CommandResult r = ssh->execute_sudo(QStringLiteral("wg show interfaces"));
    if (!r.success)
        return {};
    return r.stdout.trimmed().split(WHITESPACE, Qt::SkipEmptyParts);
}

std::optional<WireguardInterface>
WireguardController::get_interface_status(const QString& interface) {
    const CommandResult r = ssh->execute_sudo(QStringLiteral("wg show ") + shell_quote(interface));
    if (!r.success)
        return std::nullopt;
    return _parse_wg_show(interface, r.stdout);
}

QList<WireguardInterface> WireguardController::get_all_interfaces_status() {
    const CommandResult r = ssh->execute_sudo(status_command());
    if (!r.success)
        return {};
    return _parse_wg_dump(r.stdout, QDateTime::currentSecsSinceEpoch());
}

// The unit grows while the value reaches the next one: 1023 gives "1023 B", 1536 "1.50 KiB" and
// 1048576 "1.00 MiB". TiB is the last, so larger amounts show as a greater number of TiB.
QString wg_bytes_text(quint64 bytes) {
    constexpr quint64 K = 1024;
    if (bytes < K)
        return QStringLiteral("%1 B").arg(bytes);
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    double scale = K;
    while (unit < 3 && bytes >= static_cast<quint64>(scale) * K) {
        scale *= K;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(
        QString::asprintf("%.2f", static_cast<double>(bytes) / scale), QLatin1String(units[unit]));
}

// Splits seconds by taking the remainder of the next larger unit, with a year of 365 days, and
// leaves out parts of zero: 90061 gives "1 day, 1 hour, 1 minute, 1 second". 0 gives an empty
// string, so _parse_wg_dump() handles an age or keepalive of 0 itself.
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

// Tells lines apart by their number of fields and hangs a peer on the interface read last, so an
// interface's line has to come before its peers. Unexpected lines throw instead of being skipped:
// a caller gets the complete listing or none. now is in seconds since the epoch, like wg's
// handshake times.
QList<WireguardInterface> WireguardController::_parse_wg_dump(const QString& output, qint64 now) {
    QList<WireguardInterface> interfaces;
    // Throws with the whole line in the message, so output passed here should have its keys
    // replaced, as status_command() does.
    auto number = [](const QString& text, const QString& line) {
        bool ok = false;
        const qulonglong value = text.toULongLong(&ok, 10);
        if (!ok)
            throw WireguardOutputError("Ungültige Zahl in der Ausgabe von wg: \"" +
                                       line.toStdString() + "\"");
        return static_cast<quint64>(value);
    };
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 5) { // interface, private key, public key, port, fwmark
            WireguardInterface iface;
            iface.name = f[0];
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
                throw WireguardOutputError("Peer ohne Interface in der Ausgabe von wg: \"" +
                                           line.toStdString() + "\"");
            WireguardPeer peer;
            peer.public_key = f[1];
            if (f[3] != QLatin1String("(none)"))
                peer.endpoint = f[3];
            peer.allowed_ips = f[4] == QLatin1String("(none)")
                                   ? f[4]
                                   : f[4].split(QLatin1Char(',')).join(QStringLiteral(", "));
            peer.latest_handshake_epoch = static_cast<qint64>(number(f[5], line));
            // wg reports 0 for a peer without a handshake; its text stays unset.
            if (peer.latest_handshake_epoch) {
                // Signed, so that a handshake later than now shows as a negative age, which has to
                // be caught before the cast to quint64.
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
            if (peer.rx_bytes || peer.tx_bytes) {
                peer.transfer_rx = wg_bytes_text(peer.rx_bytes) + QStringLiteral(" received");
                peer.transfer_tx = wg_bytes_text(peer.tx_bytes) + QStringLiteral(" sent");
            }
            if (f[8] != QLatin1String("off") && f[8] != QLatin1String("0"))
                peer.persistent_keepalive =
                    QStringLiteral("every ") + wg_duration_text(number(f[8], line));
            interfaces.last().peers.append(peer);
        } else {
            throw WireguardOutputError("Unerwartete Zeile in der Ausgabe von wg: \"" +
                                       line.toStdString() + "\"");
        }
    }
    // wg lists peers with the latest handshake first, those without last.
    for (WireguardInterface& iface : interfaces) {
        // Stable, so peers with equal times, or both without a handshake, keep wg's order: times
        // 0, 100, 200 come out as 200, 100, 0.
        std::stable_sort(iface.peers.begin(), iface.peers.end(),
                         [](const WireguardPeer& a, const WireguardPeer& b) {
                             if (!a.latest_handshake_epoch || !b.latest_handshake_epoch)
                                 return a.latest_handshake_epoch && !b.latest_handshake_epoch;
                             return a.latest_handshake_epoch > b.latest_handshake_epoch;
                         });
    }
    return interfaces;
}

// Groups 1 and 3 put back the setting's name, its spacing and the white space at the end of the
// line, so the value alone changes. The row of bullets has a fixed length and does not show the
// key's.
QString mask_config_secrets(const QString& content) {
    static const QRegularExpression secret(
        QStringLiteral("^(\\s*(?:PrivateKey|PresharedKey)\\s*=\\s*)(\\S.*?)(\\s*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QString masked = content;
    masked.replace(secret, QStringLiteral("\\1••••••••\\3"));
    return masked;
}

// A steady clock does not jump when the system time is set, which would distort the rates. Its
// zero point is arbitrary, so use differences between two values, not one alone.
qint64 steady_clock_msecs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A failure ends the refresh with error set, and what was filled before it stays: when the files
// command fails, interfaces already holds the tunnels, while config_files, file_peers and
// autostart keep their defaults.
WireguardOverview WireguardController::load_overview() {
    WireguardOverview overview;
    const CommandResult status = ssh->execute_sudo(status_command());
    // Taken right after the counters arrive, so that the time of the files command does not enter
    // the rates.
    overview.listed_msecs = steady_clock_msecs();
    if (!status.success) {
        overview.error = command_failure_text(status);
        return overview;
    }
    try {
        overview.interfaces = _parse_wg_dump(status.stdout, QDateTime::currentSecsSinceEpoch());
    } catch (const WireguardOutputError& e) {
        overview.error = QString::fromUtf8(e.what());
        return overview;
    }
    const CommandResult files = ssh->execute_sudo(overview_files_command());
    // No file matching the pattern ends ls with an error but says nothing
    // (its error output goes nowhere); sudo or a missing shell do say why.
    if (!files.success && !files.stderr.trimmed().isEmpty()) {
        overview.error = command_failure_text(files);
        return overview;
    }
    // An unsuccessful command gets here when its error output is blank. The three parsers read the
    // same stdout and pass over one another's lines.
    overview.config_files = files.success ? _parse_config_listing(files.stdout) : QStringList();
    overview.file_peers = _parse_file_peers(files.stdout);
    overview.autostart = _parse_autostart_lines(files.stdout);
    return overview;
}

QMap<QString, TransferCounters> WireguardController::get_transfer_stats(const QString& interface) {
    const CommandResult r = ssh->execute_sudo(QStringLiteral("wg show ") + shell_quote(interface) +
                                              QStringLiteral(" transfer"));
    if (!r.success)
        return {};
    return _parse_transfer(r.stdout);
}

CommandResult WireguardController::start_tunnel(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("wg-quick up ") + shell_quote(interface));
}

CommandResult WireguardController::stop_tunnel(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("wg-quick down ") + shell_quote(interface));
}

CommandResult WireguardController::restart_tunnel(const QString& interface) {
    // The result is not looked at: stopping fails for a tunnel that is down, and the start has to
    // follow all the same.
    stop_tunnel(interface);
    return start_tunnel(interface);
}

// Goes by the existence of the network link, which wg-quick creates on up and deletes on down; ip
// needs no root for this.
bool WireguardController::is_tunnel_active(const QString& interface) {
    const CommandResult r = ssh->execute(QStringLiteral("ip link show ") + shell_quote(interface));
    return r.success && r.stdout.contains(interface);
}

QStringList WireguardController::list_config_files() {
    const CommandResult r = ssh->execute_sudo(config_listing_command());
    if (!r.success)
        return {};
    return _parse_config_listing(r.stdout);
}

// Returns the text with its keys readable; mask_config_secrets() replaces them in such text. For
// edits that must keep the bytes, use read_config_file().
std::optional<WireguardConfig> WireguardController::get_config(const QString& interface) {
    const QString path = config_path(interface);
    const CommandResult r = ssh->execute_sudo(QStringLiteral("cat ") + shell_quote(path));
    if (!r.success)
        return std::nullopt;
    return WireguardConfig{interface, path, r.stdout};
}

std::optional<QByteArray> WireguardController::read_config_file(const QString& interface) {
    // The output of a command arrives as UTF-8 text, which would turn bytes
    // of another encoding into U+FFFD; in base64 every byte comes back.
    const CommandResult r =
        ssh->execute_sudo(QStringLiteral("base64 ") + shell_quote(config_path(interface)));
    if (!r.success)
        return std::nullopt;
    QByteArray encoded = r.stdout.toLatin1();
    encoded.removeIf([](char c) { return c == '\n' || c == '\r'; }); // base64 breaks its lines
    // Strict decoding refuses characters outside the alphabet, line breaks included, which is why
    // they were removed first. Output with foreign characters thus gives nullopt; an empty file
    // gives an empty array.
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

CommandResult WireguardController::write_config_file(const QString& interface,
                                                     const QByteArray& content) {
    // A root shell writes the content (which holds a private key) into a new
    // file that is private from its creation and then takes the place of the
    // old one. The content reaches it on its standard input: it is part of no
    // command line, and no shell or echo reinterprets it.
    static const QString script = QStringLiteral(
        "umask 077 && t=$(mktemp \"$1.XXXXXX\") && "
        "{ cat > \"$t\" && chmod 600 \"$t\" && mv -f \"$t\" \"$1\"; } || { rm -f \"$t\"; exit 1; }");
    // The word sh after the script becomes $0 and the path $1. mktemp makes the new file next to
    // the old one, so that mv renames within one directory and a reader sees the old content or
    // the new, not a part. If a step fails, the temporary file is removed, the old one stays and
    // the status is 1.
    return ssh->execute_sudo_with_input(QStringLiteral("sh -c ") + shell_quote(script) +
                                            QStringLiteral(" sh ") +
                                            shell_quote(config_path(interface)),
                                        content);
}

// Adds a newline whatever the content ends with; write_config_file() takes the bytes as given. The
// result returned is that of the write, whatever the chmod after it gives.
CommandResult WireguardController::save_config(const QString& interface, const QString& content) {
    const CommandResult written = write_config_file(interface, content.toUtf8() + '\n');
    if (written.success)
        ssh->execute_sudo(QStringLiteral("chmod 600 ") + shell_quote(config_path(interface)));
    return written;
}

// Succeeds for a missing file too, because of -f. A running tunnel and the start at boot are left
// as they are.
CommandResult WireguardController::delete_config(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("rm -f ") + shell_quote(config_path(interface)));
}

// Gives the private key first, then the public key derived from it. Trimming takes off the newline
// wg prints, and one is put back for wg pubkey. A failure throws instead of returning half a pair.
std::pair<QString, QString> WireguardController::generate_keypair() {
    const CommandResult genkey = ssh->execute(QStringLiteral("wg genkey"));
    if (!genkey.success)
        throw std::runtime_error("Konnte Private Key nicht generieren");
    const QString private_key = genkey.stdout.trimmed();
    // The private key goes to wg on its standard input, not on a command line.
    const CommandResult pubkey =
        ssh->execute_with_input(QStringLiteral("wg pubkey"), private_key.toUtf8() + '\n');
    if (!pubkey.success)
        throw std::runtime_error("Konnte Public Key nicht generieren");
    return {private_key, pubkey.stdout.trimmed()};
}

QString WireguardController::generate_preshared_key() {
    const CommandResult r = ssh->execute(QStringLiteral("wg genpsk"));
    if (!r.success)
        throw std::runtime_error("Konnte Preshared Key nicht generieren");
    return r.stdout.trimmed();
}

// Sets the start at boot only: without --now, systemctl does not bring the tunnel up.
CommandResult WireguardController::enable_autostart(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("systemctl enable ") +
                             shell_quote(unit_name(interface)));
}

CommandResult WireguardController::disable_autostart(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("systemctl disable ") +
                             shell_quote(unit_name(interface)));
}

// The text is tested besides the status, as is-enabled also exits with 0 for states such as
// "static". "disabled" does not contain "enabled", but "enabled-runtime" does and counts here,
// while _parse_autostart() makes it UNKNOWN.
bool WireguardController::is_autostart_enabled(const QString& interface) {
    const CommandResult r = ssh->execute_sudo(QStringLiteral("systemctl is-enabled ") +
                                              shell_quote(unit_name(interface)));
    return r.success && r.stdout.contains(QLatin1String("enabled"));
}

// Changes the running interface, not its configuration file. For a peer that exists, wg replaces
// the allowed IPs and keeps what the command does not name, so an empty endpoint or preshared key
// or a keepalive of 0 leaves the present value alone.
CommandResult WireguardController::add_peer(const QString& interface, const QString& public_key,
                                            const QString& allowed_ips,
                                            const std::optional<QString>& endpoint,
                                            const std::optional<QString>& preshared_key,
                                            const std::optional<int>& persistent_keepalive) {
    QString command = QStringLiteral("wg set ") + shell_quote(interface) +
                      QStringLiteral(" peer ") + shell_quote(public_key) +
                      QStringLiteral(" allowed-ips ") + shell_quote(allowed_ips);
    if (endpoint && !endpoint->isEmpty())
        command += QStringLiteral(" endpoint ") + shell_quote(*endpoint);
    // Decides two things that must agree: whether the command names /dev/stdin and whether a key
    // is sent there.
    const bool with_psk = preshared_key && !preshared_key->isEmpty();
    if (with_psk)
        command += QStringLiteral(" preshared-key /dev/stdin");
    if (persistent_keepalive && *persistent_keepalive != 0)
        command += QStringLiteral(" persistent-keepalive ") +
                   shell_quote(QString::number(*persistent_keepalive));
    if (!with_psk)
        return ssh->execute_sudo(command);
    // wg reads the key from its standard input; the key is part of no
    // command line.
    return ssh->execute_sudo_with_input(command, preshared_key->toUtf8() + '\n');
}

// Takes the peer off the running interface; its section in the file stays until
// wg_config::without_peer() has cut it out and the file is written.
CommandResult WireguardController::remove_peer(const QString& interface,
                                               const QString& public_key) {
    return ssh->execute_sudo(QStringLiteral("wg set ") + shell_quote(interface) +
                             QStringLiteral(" peer ") + shell_quote(public_key) +
                             QStringLiteral(" remove"));
}
