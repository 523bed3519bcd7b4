#pragma once

#include "controllers/wireguard/wireguard_peers.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;

// An optional expiry date: a checkbox to give one, the date, and a note
// that Kelvane switches the peer off only while it runs.
class ExpiryField : public QWidget {
    Q_OBJECT

public:
    explicit ExpiryField(QWidget* parent = nullptr);

    // nullopt: "kein Ablaufdatum".
    std::optional<QDate> value() const;
    void set_value(const std::optional<QDate>& date);

    QCheckBox* enabled_check = nullptr;
    QDateEdit* date_edit = nullptr;
    QLabel* note = nullptr;
};

// Changes the expiry date of a peer that exists.
class ExpiryDialog : public QDialog {
    Q_OBJECT

public:
    ExpiryDialog(const QString& peer, const std::optional<QDate>& expires,
                 QWidget* parent = nullptr);

    ExpiryField* expiry = nullptr;
};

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
    ExpiryField* expiry = nullptr;

    void _save();

private:
    QList<wg_config::PeerRanges> m_peers;
};
