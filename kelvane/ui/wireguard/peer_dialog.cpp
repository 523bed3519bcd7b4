/*
 * Input forms for the peers of a tunnel. An optional expiry date is a widget of its own, used both
 * by the dialog that changes only the date and by the one that collects a whole new peer. The
 * latter checks its input when confirmed and closes only if no problem is found; the caller then
 * reads the entered values from the dialog.
 */
#include "ui/wireguard/peer_dialog.h"

#include "ui/message_box.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ExpiryField::ExpiryField(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    enabled_check = new QCheckBox(tr("Zugang endet am"));
    // Three months ahead is only a proposal, which counts once the box is ticked. addMonths falls
    // back to the last valid day: from 30 November it gives 28 or 29 February.
    date_edit = new QDateEdit(QDate::currentDate().addMonths(3));
    date_edit->setCalendarPopup(true);
    date_edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The edit bounds a date set from code to this range as well, so an earlier one passed to
    // set_value would show as 01.01.2000.
    date_edit->setMinimumDate(QDate(2000, 1, 1));
    date_edit->setMaximumDate(QDate(9999, 12, 31));
    // Matches the unticked box. toggled fires only on a change, so the first state has to be set
    // by hand.
    date_edit->setEnabled(false);
    row->addWidget(enabled_check);
    row->addWidget(date_edit);
    row->addStretch();
    layout->addLayout(row);
    note = new QLabel(tr("Ohne Haken: kein Ablaufdatum. Ab diesem Tag gilt der Peer als "
                         "abgelaufen. Automatisch deaktiviert wird er nur, solange Kelvane läuft "
                         "und mit dem Server verbunden ist (Einstellungen: „Abgelaufene Peers "
                         "automatisch deaktivieren“)."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(note);
    connect(enabled_check, &QCheckBox::toggled, date_edit, &QWidget::setEnabled);
}

// The date edit always holds some date, so the tick alone decides whether it counts.
std::optional<QDate> ExpiryField::value() const {
    return enabled_check->isChecked() ? std::optional(date_edit->date()) : std::nullopt;
}

// Ticking the box also enables the date edit through toggled. With nullopt the date is left as it
// was, so ticking the box later offers that one again.
void ExpiryField::set_value(const std::optional<QDate>& date) {
    enabled_check->setChecked(date.has_value());
    if (date)
        date_edit->setDate(*date);
}

ExpiryDialog::ExpiryDialog(const QString& peer, const std::optional<QDate>& expires,
                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Ablaufdatum: %1").arg(peer));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    expiry = new ExpiryField();
    // A peer without an expiry date opens unticked, with the proposal of three months still in the
    // disabled edit.
    expiry->set_value(expires);
    layout->addWidget(expiry);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Speichern"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The peers are copied into m_peers because _save needs them for the overlap check, long after the
// constructor has returned.
PeerDialog::PeerDialog(const QString& interface, const QString& suggested_ips,
                       const QString& endpoint, const QList<wg_config::PeerRanges>& peers,
                       QWidget* parent)
    : QDialog(parent), m_peers(peers) {
    setWindowTitle(tr("Peer hinzufügen: %1").arg(interface));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);

    auto* server = new QGroupBox(tr("Auf dem Server"));
    auto* server_form = new QFormLayout(server);
    name_edit = new QLineEdit();
    name_edit->setPlaceholderText(tr("z. B. Annas Laptop"));
    server_form->addRow(tr("Name:"), name_edit);
    allowed_ips_edit = new QLineEdit(suggested_ips);
    allowed_ips_edit->setPlaceholderText(QStringLiteral("10.8.0.2/32, fd00::2/128"));
    server_form->addRow(tr("Allowed IPs:"), allowed_ips_edit);
    preshared_key_check = new QCheckBox(tr("Preshared Key erzeugen"));
    preshared_key_check->setChecked(true);
    server_form->addRow(QString(), preshared_key_check);
    expiry = new ExpiryField();
    server_form->addRow(tr("Ablaufdatum:"), expiry);
    layout->addWidget(server);

    auto* client = new QGroupBox(tr("Für das Gerät"));
    auto* client_form = new QFormLayout(client);
    endpoint_edit = new QLineEdit(endpoint);
    client_form->addRow(tr("Endpoint:"), endpoint_edit);
    dns_edit = new QLineEdit();
    dns_edit->setPlaceholderText(tr("(optional)"));
    client_form->addRow(tr("DNS:"), dns_edit);
    // These two ranges cover every IPv4 and IPv6 address, so by default the device sends all its
    // traffic through the tunnel.
    client_allowed_ips_edit = new QLineEdit(QStringLiteral("0.0.0.0/0, ::/0"));
    client_form->addRow(tr("Allowed IPs:"), client_allowed_ips_edit);
    layout->addWidget(client);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Hinzufügen"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    // Goes to _save and not straight to accept, so that wrong input keeps the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &PeerDialog::_save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    name_edit->setFocus();
}

// Collects the fields without checking them; only after the dialog was accepted have they passed
// _save. Trimming makes a name of nothing but blanks count as empty there.
NewPeer PeerDialog::new_peer() const {
    NewPeer peer;
    peer.name = name_edit->text().trimmed();
    peer.allowed_ips = allowed_ips_edit->text().trimmed();
    peer.preshared_key = preshared_key_check->isChecked();
    peer.endpoint = endpoint_edit->text().trimmed();
    peer.dns = dns_edit->text().trimmed();
    peer.client_allowed_ips = client_allowed_ips_edit->text().trimmed();
    peer.expires = expiry->value();
    return peer;
}

// Reports only the first problem, in the order of the fields. The overlap check comes after the
// list check, so it sees a range list that was already found well formed. Endpoint and DNS are
// checked joined, which is why that message names no field; an empty DNS is accepted, an empty
// endpoint is not.
void PeerDialog::_save() {
    const NewPeer peer = new_peer();
    QString problem;
    if (peer.name.isEmpty())
        problem = tr("Bitte einen Namen eingeben.");
    else if (const QString p = wg_config::line_value_problem(peer.name); !p.isEmpty())
        problem = tr("Name: %1").arg(p);
    else if (const QString p = wg_config::cidr_list_problem(peer.allowed_ips); !p.isEmpty())
        problem = tr("Allowed IPs: %1").arg(p);
    else if (const QString p = wg_config::overlap_problem(peer.allowed_ips, m_peers); !p.isEmpty())
        problem = tr("Allowed IPs: %1").arg(p);
    else if (peer.endpoint.isEmpty())
        problem = tr("Bitte den Endpoint angeben (Host:Port des Servers).");
    else if (const QString p = wg_config::line_value_problem(peer.endpoint + peer.dns);
             !p.isEmpty())
        problem = p;
    else if (const QString p = wg_config::cidr_list_problem(peer.client_allowed_ips); !p.isEmpty())
        problem = tr("Allowed IPs des Geräts: %1").arg(p);
    // Returning without accept leaves the dialog open with all entries in place, so the user can
    // correct the one that failed.
    if (!problem.isEmpty()) {
        message_box::warning(this, tr("Fehler"), problem);
        return;
    }
    accept();
}
