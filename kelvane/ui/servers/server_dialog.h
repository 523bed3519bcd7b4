#pragma once

#include "config/config_manager.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class SSHAgentManager;

// Enters a new server or changes a saved one; shows the SSH agent's state.
class ServerDialog : public QDialog {
    Q_OBJECT

public:
    // `taken_names`: the names of the other saved servers (for an edit, all
    // but the edited one's), which the dialog refuses. `groups`: the groups
    // there are, offered to pick from.
    explicit ServerDialog(QWidget* parent = nullptr,
                          const std::optional<ServerConfig>& config = std::nullopt,
                          const QStringList& taken_names = {}, const QStringList& groups = {});

    ServerConfig get_config() const;

    SSHAgentManager& _agent_manager;
    QLineEdit* name_edit = nullptr;
    QLineEdit* host_edit = nullptr;
    QSpinBox* port_spin = nullptr;
    QLabel* port_hint = nullptr; // shown while the port is out of range
    QLineEdit* username_edit = nullptr;
    QLineEdit* jump_host_edit = nullptr;
    QComboBox* group_combo = nullptr; // editable; empty: no group
    QCheckBox* use_agent_check = nullptr;
    QLineEdit* key_path_edit = nullptr;
    QLineEdit* passphrase_edit = nullptr;
    QLabel* agent_status_label = nullptr;
    QStringList _taken_names;

    void _refresh_agent();
    void _on_use_agent_changed();
    void _browse_key();
    void _load_config(const ServerConfig& config);
    void _save();
};
