#pragma once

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

} // namespace wg_config
