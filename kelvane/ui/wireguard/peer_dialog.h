#pragma once

#include "controllers/wireguard/wireguard_peers.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

// Asks for a new peer of an interface: its name and addresses on the server,
// and what the device's own configuration needs.
class PeerDialog : public QDialog {
    Q_OBJECT

public:
    // `suggested_ips`: the next free addresses; `endpoint`: the server's host
    // and listen port; `peers`: the interface's peers, whose addresses a new
    // one must not take.
    PeerDialog(const QString& interface, const QString& suggested_ips, const QString& endpoint,
               const QList<wg_config::PeerRanges>& peers = {}, QWidget* parent = nullptr);

    NewPeer new_peer() const;

    QLineEdit* name_edit = nullptr;
    QLineEdit* allowed_ips_edit = nullptr;
    QCheckBox* preshared_key_check = nullptr;
    QLineEdit* endpoint_edit = nullptr;
    QLineEdit* dns_edit = nullptr;
    QLineEdit* client_allowed_ips_edit = nullptr;

    void _save();

private:
    QList<wg_config::PeerRanges> m_peers;
};
