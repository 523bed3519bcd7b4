/*
 * Proposes free tunnel addresses, checks typed address ranges and finds clashes between peers.
 * range_list splits the comma-separated lists for the other functions, and QHostAddress parses the
 * single items. The two checks return an empty string when they find nothing, otherwise a text for
 * the user. Run cidr_list_problem before overlap_problem, because a range that cannot be parsed
 * counts as overlapping nothing.
 */
#include "controllers/wireguard/wireguard_addresses.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPair>

#include <algorithm>

namespace wg_config {

QStringList range_list(const QString& list) {
    QStringList out;
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    }
    return out;
}

// Gives the lowest free host for each interface address; one that cannot be parsed or whose
// network is full adds nothing, so the result may be empty.
QString next_free_addresses(const QStringList& interface_addresses, const QStringList& taken) {
    QList<QPair<QHostAddress, int>> used;
    for (const QString& list : taken) {
        for (const QString& range : range_list(list)) {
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
            // Prefix 0 is handled apart, since shifting 32 bits by 32 is undefined. A /24 has size
            // 256 and tries hosts 1 to 254; /31 and /32 offer none.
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
            // Clears the host bits, the highest bit of each byte first.
            for (int bit = prefix; bit < 128; ++bit)
                bytes[bit / 8] &= static_cast<quint8>(~(0x80 >> (bit % 8)));
            for (int host = 1; host < 65536; ++host) { // enough for any tunnel
                Q_IPV6ADDR candidate = bytes;
                candidate[15] = static_cast<quint8>(bytes[15] | (host & 0xff));
                candidate[14] = static_cast<quint8>(bytes[14] | ((host >> 8) & 0xff));
                const QHostAddress address(candidate);
                // In fd00::/120, host 256 gives fd00::100, outside the network, which ends the
                // search.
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
    const QStringList items = range_list(list);
    if (items.isEmpty())
        return QCoreApplication::translate("WireguardAddresses", "keine Adresse angegeben");
    for (const QString& item : items) {
        const auto subnet = QHostAddress::parseSubnet(item);
        // The slash is asked for separately because parseSubnet accepts a bare address too.
        if (subnet.first.isNull() || !item.contains(QLatin1Char('/')))
            return QCoreApplication::translate("WireguardAddresses",
                                               "„%1“ ist kein Adressbereich (z. B. 10.8.0.5/32)")
                .arg(item);
    }
    return {};
}

bool ranges_overlap(const QString& a, const QString& b) {
    const auto [first, first_prefix] = QHostAddress::parseSubnet(a);
    const auto [second, second_prefix] = QHostAddress::parseSubnet(b);
    if (first.isNull() || second.isNull() || first.protocol() != second.protocol())
        return false;
    // They overlap exactly when they agree on the shorter of the two prefixes.
    return first.isInSubnet(second, std::min(first_prefix, second_prefix));
}

// Reports only the first clash. A peer being edited can clash with its own old ranges if `peers`
// still holds it.
QString overlap_problem(const QString& list, const QList<PeerRanges>& peers) {
    for (const QString& range : range_list(list)) {
        for (const PeerRanges& peer : peers) {
            for (const QString& theirs : range_list(peer.allowed_ips)) {
                if (ranges_overlap(range, theirs))
                    return QCoreApplication::translate(
                               "WireguardAddresses",
                               "„%1“ überschneidet sich mit „%2“ von Peer „%3“")
                        .arg(range, theirs, peer.label);
            }
        }
    }
    return {};
}

} // namespace wg_config
