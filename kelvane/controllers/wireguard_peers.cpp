#include "wireguard_peers.h"

#include "core/command_failure.h"

#include <QHostAddress>
#include <QPair>

namespace {

// One "Key = value" line, or nothing for headers, comments and blanks.
std::optional<QPair<QString, QString>> key_value(const QString& line) {
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    QString value = text.mid(equals + 1);
    if (const qsizetype hash = value.indexOf(QLatin1Char('#')); hash >= 0)
        value.truncate(hash);
    return QPair<QString, QString>(text.left(equals).trimmed().toLower(), value.trimmed());
}

bool is_header(const QString& line) { return line.trimmed().startsWith(QLatin1Char('[')); }
bool is_comment(const QString& line) { return line.trimmed().startsWith(QLatin1Char('#')); }
bool is_blank(const QString& line) { return line.trimmed().isEmpty(); }

// The values of `key` in the sections named `section` ("[Interface]", "[Peer]").
QStringList section_values(const QString& content, const QString& key,
                           const QString& section = QStringLiteral("[Interface]")) {
    QStringList values;
    bool inside = false;
    for (const QString& line : content.split(QLatin1Char('\n'))) {
        if (is_header(line)) {
            inside = line.trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inside)
            continue;
        if (const auto kv = key_value(line); kv && kv->first == key)
            values << kv->second;
    }
    return values;
}

QStringList split_list(const QString& list) {
    QStringList out;
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    }
    return out;
}

// save_config ends the file with a line end of its own: the text to give
// it for a file that is to end as `content` does.
CommandResult save_file(WireguardController& controller, const QString& interface,
                        const QString& content) {
    return controller.save_config(
        interface, content.endsWith(QLatin1Char('\n')) ? content.chopped(1) : content);
}

} // namespace

namespace wg_config {

QStringList interface_addresses(const QString& content) {
    QStringList out;
    for (const QString& value : section_values(content, QStringLiteral("address")))
        out << split_list(value);
    return out;
}

QStringList peer_allowed_ips(const QString& content) {
    QStringList out;
    for (const QString& value :
         section_values(content, QStringLiteral("allowedips"), QStringLiteral("[Peer]")))
        out << split_list(value);
    return out;
}

int listen_port(const QString& content) {
    const QStringList values = section_values(content, QStringLiteral("listenport"));
    return values.isEmpty() ? 0 : values.first().toInt();
}

QString with_peer(const QString& content, const QString& name, const QString& public_key,
                  const QString& allowed_ips, const QString& preshared_key) {
    QString out = content;
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += QLatin1Char('\n');
    if (!name.isEmpty())
        out += QStringLiteral("# Name = %1\n").arg(name);
    out += QStringLiteral("[Peer]\nPublicKey = %1\n").arg(public_key);
    if (!preshared_key.isEmpty())
        out += QStringLiteral("PresharedKey = %1\n").arg(preshared_key);
    out += QStringLiteral("AllowedIPs = %1\n").arg(allowed_ips);
    return out;
}

std::optional<QString> without_peer(const QString& content, const QString& public_key) {
    QStringList lines = content.split(QLatin1Char('\n'));
    // The [Peer] header whose section names the key.
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i) {
        if (lines[i].trimmed().compare(QLatin1String("[Peer]"), Qt::CaseInsensitive) != 0)
            continue;
        for (qsizetype j = i + 1; j < lines.size() && !is_header(lines[j]); ++j) {
            const auto kv = key_value(lines[j]);
            if (kv && kv->first == QLatin1String("publickey") && kv->second == public_key) {
                header = i;
                break;
            }
        }
    }
    if (header < 0)
        return std::nullopt;
    // From the comments right above the header ...
    qsizetype begin = header;
    while (begin > 0 && is_comment(lines[begin - 1]))
        --begin;
    // ... to the next section, whose own comments and the blank lines before
    // them stay.
    qsizetype end = header + 1;
    while (end < lines.size() && !is_header(lines[end]))
        ++end;
    if (end < lines.size()) {
        while (end > header + 1 && is_comment(lines[end - 1]))
            --end;
    }
    while (end > header + 1 && is_blank(lines[end - 1]) && end < lines.size())
        --end;
    // The section at the end of the file takes its last line end and the blank
    // line before it along; one in the middle, the blank line before it.
    if (begin > 0 && is_blank(lines[begin - 1]))
        --begin;
    if (end == lines.size()) {
        // Everything before it, with its last line end.
        return begin == 0 ? QString() : lines.mid(0, begin).join(QLatin1Char('\n')) + '\n';
    }
    lines.erase(lines.begin() + begin, lines.begin() + end);
    return lines.join(QLatin1Char('\n'));
}

QString next_free_addresses(const QStringList& interface_addresses, const QStringList& taken) {
    QList<QPair<QHostAddress, int>> used;
    for (const QString& list : taken) {
        for (const QString& range : split_list(list)) {
            const auto subnet = QHostAddress::parseSubnet(range);
            if (!subnet.first.isNull())
                used << subnet;
        }
    }
    for (const QString& own : interface_addresses) { // the server's own address only
        const QHostAddress address(own.section(QLatin1Char('/'), 0, 0));
        if (!address.isNull())
            used << QPair<QHostAddress, int>(
                address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128);
    }
    auto free = [&](const QHostAddress& address) {
        for (const auto& range : used) {
            if (address.isInSubnet(range))
                return false;
        }
        return true;
    };
    QStringList out;
    for (const QString& own : interface_addresses) {
        const auto [network, prefix] = QHostAddress::parseSubnet(own);
        if (network.isNull())
            continue;
        if (network.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 base = network.toIPv4Address() & (prefix ? ~0u << (32 - prefix) : 0u);
            const quint64 size = prefix >= 32 ? 1 : quint64(1) << (32 - prefix);
            for (quint64 host = 1; host + 1 < size; ++host) { // not the network, not broadcast
                const QHostAddress candidate(base + static_cast<quint32>(host));
                if (free(candidate)) {
                    out << candidate.toString() + QStringLiteral("/32");
                    break;
                }
            }
        } else {
            Q_IPV6ADDR bytes = network.toIPv6Address();
            for (int bit = prefix; bit < 128; ++bit)
                bytes[bit / 8] &= static_cast<quint8>(~(0x80 >> (bit % 8)));
            for (int host = 1; host < 65536; ++host) { // enough for any tunnel
                Q_IPV6ADDR candidate = bytes;
                candidate[15] = static_cast<quint8>(bytes[15] | (host & 0xff));
                candidate[14] = static_cast<quint8>(bytes[14] | ((host >> 8) & 0xff));
                const QHostAddress address(candidate);
                if (!address.isInSubnet(network, prefix))
                    break;
                if (free(address)) {
                    out << address.toString() + QStringLiteral("/128");
                    break;
                }
            }
        }
    }
    return out.join(QStringLiteral(", "));
}

QString cidr_list_problem(const QString& list) {
    const QStringList items = split_list(list);
    if (items.isEmpty())
        return QStringLiteral("keine Adresse angegeben");
    for (const QString& item : items) {
        const auto subnet = QHostAddress::parseSubnet(item);
        if (subnet.first.isNull() || !item.contains(QLatin1Char('/')))
            return QStringLiteral("„%1“ ist kein Adressbereich (z. B. 10.8.0.5/32)").arg(item);
    }
    return {};
}

QString line_value_problem(const QString& value) {
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return QStringLiteral("Zeilenumbrüche und Steuerzeichen sind nicht erlaubt");
    }
    return {};
}

QString client_config(const QString& private_key, const QString& address, const QString& dns,
                      const QString& server_public_key, const QString& preshared_key,
                      const QString& endpoint, const QString& allowed_ips) {
    QString out =
        QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = %2\n").arg(private_key, address);
    if (!dns.trimmed().isEmpty())
        out += QStringLiteral("DNS = %1\n").arg(dns.trimmed());
    out += QStringLiteral("\n[Peer]\nPublicKey = %1\n").arg(server_public_key);
    if (!preshared_key.isEmpty())
        out += QStringLiteral("PresharedKey = %1\n").arg(preshared_key);
    out += QStringLiteral("Endpoint = %1\nAllowedIPs = %2\n").arg(endpoint.trimmed(), allowed_ips);
    return out;
}

} // namespace wg_config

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
    const std::optional<WireguardInterface> status = controller.get_interface_status(interface);
    if (!status || status->public_key.isEmpty()) {
        added.error = QStringLiteral("Interface %1 ist nicht aktiv").arg(interface);
        return added;
    }
    const std::optional<WireguardConfig> config = controller.get_config(interface);
    if (!config) {
        added.error = QStringLiteral("Konfigurationsdatei %1 nicht lesbar")
                          .arg(WireguardController::config_path(interface));
        return added;
    }
    const QString allowed = QStringList(split_list(peer.allowed_ips)).join(QStringLiteral(", "));
    QString private_key;
    QString preshared;
    try {
        std::tie(private_key, added.public_key) = controller.generate_keypair();
        if (peer.preshared_key)
            preshared = controller.generate_preshared_key();
    } catch (const std::runtime_error& e) {
        added.error = QString::fromUtf8(e.what());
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
    const CommandResult saved =
        save_file(controller, interface,
                  wg_config::with_peer(config->content, peer.name.trimmed(), added.public_key,
                                       allowed, preshared));
    if (!saved.success) {
        controller.remove_peer(interface, added.public_key); // interface and file agree again
        added.error = QStringLiteral("Konfigurationsdatei konnte nicht geschrieben werden: ") +
                      command_failure_text(saved);
        return added;
    }
    added.client_config =
        wg_config::client_config(private_key, allowed, peer.dns, status->public_key, preshared,
                                 peer.endpoint, peer.client_allowed_ips.trimmed());
    return added;
}

QString remove_peer_everywhere(WireguardController& controller, const QString& interface,
                               const QString& public_key) {
    const std::optional<WireguardConfig> config = controller.get_config(interface);
    if (!config)
        return QStringLiteral("Konfigurationsdatei %1 nicht lesbar")
            .arg(WireguardController::config_path(interface));
    const std::optional<QString> without = wg_config::without_peer(config->content, public_key);
    if (without) {
        const CommandResult saved = save_file(controller, interface, *without);
        if (!saved.success)
            return QStringLiteral("Konfigurationsdatei konnte nicht geschrieben werden: ") +
                   command_failure_text(saved);
    }
    const CommandResult removed = controller.remove_peer(interface, public_key);
    if (!removed.success) {
        if (without)
            save_file(controller, interface, config->content); // the file as it was
        return QStringLiteral("Peer konnte nicht entfernt werden: ") +
               command_failure_text(removed);
    }
    return {};
}
