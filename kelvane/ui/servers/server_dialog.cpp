/*
 * Builds the form for one server, fills it from a saved entry when there is one, and turns the
 * fields back into a ServerConfig. The constructor sets the defaults for a new server first and
 * lets _load_config overwrite them. _save checks the result of get_config and closes the dialog
 * only when no problem is found; the caller then calls get_config again to fetch the values. The
 * agent's state comes from the shared SSHAgentManager, which is asked anew only through the
 * refresh button.
 */
#include "ui/servers/server_dialog.h"

#include "config/server_input.h"
#include "core/ssh/ssh_agent.h"
#include "ui/message_box.h"
#include "ui/servers/group_combo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A free function has no tr of its own, so it borrows ServerDialog's, which keeps the texts in
// that class's translation context.
QString agent_state_text(bool available) {
    return available ? ServerDialog::tr("🟢 SSH-Agent: verfügbar")
                     : ServerDialog::tr("🔴 SSH-Agent: nicht verfügbar");
}

} // namespace

ServerDialog::ServerDialog(QWidget* parent, const std::optional<ServerConfig>& config,
                           const QStringList& taken_names, const QStringList& groups)
    : QDialog(parent), _agent_manager(SSHAgentManager::instance()), _taken_names(taken_names) {
    setWindowTitle(tr("Server konfigurieren"));
    setMinimumWidth(500);
    auto* form = new QFormLayout(this);

    name_edit = new QLineEdit();
    name_edit->setPlaceholderText(tr("z.B. Mein Server"));
    form->addRow(tr("Name:"), name_edit);
    host_edit = new QLineEdit();
    host_edit->setPlaceholderText(tr("z.B. 192.168.1.100 oder server.example.com"));
    form->addRow(tr("Host:"), host_edit);
    // The field takes more than a port may be, so that a wrong number stays
    // visible with a hint instead of being silently cut to something else.
    port_spin = new QSpinBox();
    port_spin->setRange(0, 99999);
    port_spin->setValue(22);
    port_hint = new QLabel(tr("Ports gehen von 1 bis 65535"));
    port_hint->setObjectName(QStringLiteral("port_hint"));
    port_hint->setStyleSheet(QStringLiteral("color: #e74c3c;"));
    port_hint->setVisible(false);
    auto* port_row = new QHBoxLayout();
    port_row->addWidget(port_spin);
    port_row->addWidget(port_hint);
    port_row->addStretch();
    form->addRow(tr("Port:"), port_row);
    // With 70000 typed, the number stays and the hint appears; 1 and 65535 are both still
    // accepted. The hint starts hidden, which fits the 22 set before this connection is made.
    connect(port_spin, &QSpinBox::valueChanged, this,
            [this](int port) { port_hint->setVisible(port < 1 || port > 65535); });
    username_edit = new QLineEdit(QStringLiteral("root"));
    form->addRow(tr("Benutzername:"), username_edit);

    jump_host_edit = new QLineEdit();
    jump_host_edit->setPlaceholderText(tr("[benutzer@]host[:port], mehrere mit Komma"));
    form->addRow(tr("Jump-Host (optional):"), jump_host_edit);
    group_combo = make_group_combo(groups, QStringLiteral("group_combo"));
    form->addRow(tr("Gruppe (optional):"), group_combo);

    // The agent's state as the agent access knows it now; it is not asked again here.
    const bool available = _agent_manager.is_available();
    const qsizetype key_count = _agent_manager.keys().size();
    const QList<KeyInfo> keys = _agent_manager.get_key_info();

    auto* agent_group = new QGroupBox(tr("SSH-Agent"));
    auto* agent_layout = new QVBoxLayout(agent_group);
    auto* status_row = new QHBoxLayout();
    agent_status_label = new QLabel(agent_state_text(available));
    status_row->addWidget(agent_status_label);
    // The count is shown only for an agent that is available; %n is replaced by key_count.
    if (available)
        status_row->addWidget(new QLabel(tr("(%n Keys)", nullptr, static_cast<int>(key_count))));
    status_row->addStretch();
    auto* refresh_btn = new QPushButton(QStringLiteral("⟳"));
    refresh_btn->setMaximumWidth(30);
    refresh_btn->setObjectName(QStringLiteral("symbol_button"));
    refresh_btn->setToolTip(tr("SSH-Agent Status aktualisieren"));
    status_row->addWidget(refresh_btn);
    agent_layout->addLayout(status_row);
    use_agent_check = new QCheckBox(tr("SSH-Agent verwenden (empfohlen)"));
    // The default for a new server follows the agent; for a saved one _load_config sets the box to
    // the stored choice afterwards.
    use_agent_check->setChecked(available);
    agent_layout->addWidget(use_agent_check);
    if (available && !keys.isEmpty()) {
        agent_layout->addWidget(new QLabel(tr("Verfügbare Keys:")));
        // Only the first 30 characters of a fingerprint are shown, enough to recognise a key
        // without widening the dialog.
        for (const KeyInfo& key : keys)
            agent_layout->addWidget(new QLabel(
                QStringLiteral("  • %1: %2...").arg(key.type, key.fingerprint.left(30))));
    }
    form->addRow(agent_group);

    auto* key_group = new QGroupBox(tr("SSH Key-Datei (Fallback)"));
    auto* key_form = new QFormLayout(key_group);
    auto* key_row = new QHBoxLayout();
    key_path_edit = new QLineEdit();
    key_path_edit->setPlaceholderText(tr("~/.ssh/id_ed25519 (optional wenn Agent aktiv)"));
    key_row->addWidget(key_path_edit);
    auto* browse_btn = new QPushButton(QStringLiteral("..."));
    browse_btn->setMaximumWidth(30);
    browse_btn->setObjectName(QStringLiteral("symbol_button"));
    key_row->addWidget(browse_btn);
    key_form->addRow(key_row);
    passphrase_edit = new QLineEdit();
    passphrase_edit->setEchoMode(QLineEdit::Password);
    passphrase_edit->setPlaceholderText(tr("(optional)"));
    key_form->addRow(tr("Passphrase:"), passphrase_edit);
    form->addRow(key_group);

    auto* buttons = new QHBoxLayout();
    auto* cancel_btn = new QPushButton(tr("Abbrechen"));
    auto* save_btn = new QPushButton(tr("Speichern"));
    // Enter in a text field therefore saves, and does not trigger one of the other buttons.
    save_btn->setDefault(true);
    buttons->addWidget(cancel_btn);
    buttons->addWidget(save_btn);
    form->addRow(QString(), buttons);

    connect(refresh_btn, &QPushButton::clicked, this, &ServerDialog::_refresh_agent);
    connect(use_agent_check, &QCheckBox::stateChanged, this, &ServerDialog::_on_use_agent_changed);
    connect(browse_btn, &QPushButton::clicked, this, &ServerDialog::_browse_key);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_btn, &QPushButton::clicked, this, &ServerDialog::_save);

    _on_use_agent_changed();
    // Must come last, so that the saved values replace the defaults set above, such as port 22 and
    // the user root.
    if (config)
        _load_config(*config);
}

void ServerDialog::_refresh_agent() {
    // The refresh has to come before the two reads below, which only return what the manager
    // holds.
    _agent_manager.refresh();
    const bool available = _agent_manager.is_available();
    agent_status_label->setText(
        agent_state_text(available) + QLatin1Char(' ') +
        tr("(%n Keys)", nullptr, static_cast<int>(_agent_manager.keys().size())));
    // Only whether the box can be changed follows the agent; its tick stays as the user or the
    // saved entry left it.
    use_agent_check->setEnabled(available);
}

void ServerDialog::_on_use_agent_changed() {
    // The key file stays usable either way: it is the fallback.
    key_path_edit->setEnabled(true);
    passphrase_edit->setEnabled(true);
}

void ServerDialog::_browse_key() {
    const QString path = QFileDialog::getOpenFileName(this, tr("SSH Key auswählen"), QString(),
                                                      tr("Alle Dateien (*)"));
    // An empty path means the file dialog was cancelled, and what was in the field before is kept.
    if (!path.isEmpty())
        key_path_edit->setText(path);
}

void ServerDialog::_load_config(const ServerConfig& config) {
    name_edit->setText(config.name);
    host_edit->setText(config.host);
    // The spin box limits what it is given to its range of 0 to 99999, so a saved port outside 1
    // to 65535 but within that range shows up with the hint.
    port_spin->setValue(config.port);
    username_edit->setText(config.username);
    jump_host_edit->setText(config.jump_host);
    // The combo box is editable, so this also shows a group that is not among the offered ones.
    group_combo->setCurrentText(config.group);
    // A missing path or passphrase becomes an empty field, and get_config turns an empty field
    // back into a missing value.
    key_path_edit->setText(config.key_path.value_or(QString()));
    passphrase_edit->setText(config.key_passphrase.value_or(QString()));
    use_agent_check->setChecked(config.use_agent);
}

void ServerDialog::_save() {
    // An empty text means the input is fine. Otherwise the dialog stays open with everything
    // typed, so the user can correct it.
    if (const QString problem = server_input_problem(get_config(), _taken_names);
        !problem.isEmpty()) {
        message_box::warning(this, tr("Fehler"), problem);
        return;
    }
    accept();
}

ServerConfig ServerDialog::get_config() const {
    // Starts from a fresh ServerConfig and not from the one that was loaded, so only what the
    // fields hold is carried over.
    ServerConfig c;
    c.name = name_edit->text().trimmed();
    c.host = host_edit->text().trimmed();
    // Taken as shown, so 70000 reaches the check in _save as 70000.
    c.port = port_spin->value();
    const QString user = username_edit->text().trimmed();
    // Clearing the field does not give an empty user: the name falls back to the same root that a
    // new form shows.
    c.username = user.isEmpty() ? QStringLiteral("root") : user;
    const QString key = key_path_edit->text().trimmed();
    if (!key.isEmpty())
        c.key_path = key;
    // Unlike the other texts, the passphrase is not trimmed; a single space counts as one.
    if (!passphrase_edit->text().isEmpty())
        c.key_passphrase = passphrase_edit->text();
    c.use_agent = use_agent_check->isChecked();
    c.jump_host = jump_host_edit->text().trimmed();
    c.group = chosen_group(group_combo);
    return c;
}
