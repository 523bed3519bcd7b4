#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Address ranges of WireGuard peers, as the configuration file and wg write
// them: "10.8.0.5/32, fd00:8::5/128".
namespace wg_config {

// The items of such a list, trimmed, without empty ones.
QStringList range_list(const QString& list);

// The lowest free host address in each of the interface's subnets (IPv4 as
// /32, IPv6 as /128), joined by ", ": free of the interface's own addresses
// and of every range in `taken` (the peers' allowed IPs, each entry a single
// range or a list "a, b" as wg and the file write them).
QString next_free_addresses(const QStringList& interface_addresses, const QStringList& taken);

// Why a list of CIDR ranges ("10.8.0.5/32, fd00::5/128") cannot be used; empty
// when it can.
QString cidr_list_problem(const QString& list);

// Whether two ranges share an address: the same range, or one inside the
// other. Ranges of different families never do (an IPv4-mapped IPv6 range
// is IPv6, as wg keeps it), nor does one that cannot be read.
bool ranges_overlap(const QString& a, const QString& b);

// The allowed IPs of a peer of the interface, under the name it goes by.
struct PeerRanges {
    QString label; // its name, else its public key
    QString allowed_ips;
};

// Why a new peer cannot have the ranges of `list`: one of them overlaps a
// range of a peer in `peers`, and wg would take those addresses from that
// peer (its tunnel breaks). Names the first such peer; empty when none.
QString overlap_problem(const QString& list, const QList<PeerRanges>& peers);

} // namespace wg_config
