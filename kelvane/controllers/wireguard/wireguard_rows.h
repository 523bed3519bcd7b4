#pragma once

#include "controllers/wireguard/wireguard_config_file.h"
#include "controllers/wireguard/wireguard_controller.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The rows of the WireGuard view, in an order that does not change when a
// tunnel is started or stopped or a peer shakes hands, so that a row stays
// where it was.

// Whether `a` comes before `b` in name order: digits compare as numbers, so
// that wg2 comes before wg10.
bool tunnel_name_less(const QString& a, const QString& b);

// `running` in the order of the configuration file's peers; the peers that
// are only on the running interface after them, by public key.
QList<WireguardPeer> peers_in_file_order(const QList<WireguardPeer>& running,
                                         const QList<wg_config::FilePeer>& file);

// One row per interface that is up and per configuration whose tunnel is
// down (as an inactive placeholder), all in name order, each interface's
// peers in the order of its file.
QList<WireguardInterface> tunnel_rows(const QList<WireguardInterface>& running,
                                      const QStringList& configured,
                                      const QHash<QString, QList<wg_config::FilePeer>>& file_peers);
