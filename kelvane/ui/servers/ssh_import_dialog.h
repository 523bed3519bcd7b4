#pragma once

#include "config/ssh_config_import.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// Lists the hosts of an OpenSSH client configuration; the user ticks those
// to add. Hosts whose name is taken already, or that cannot be taken over,
// are shown but cannot be ticked.
class SshImportDialog : public QDialog {
    Q_OBJECT

public:
    // `home`: key paths under it are shown with "~". `groups`: the groups
    // there are, offered for the imported servers.
    SshImportDialog(SshImportPlan plan, const QString& config_path, const QString& home,
                    const QStringList& groups = {}, QWidget* parent = nullptr);

    // The servers of the ticked rows, in the group chosen (if any).
    QList<ServerConfig> selected_servers() const;
    void set_checked(int row, bool checked);

    QTableWidget* host_table = nullptr;
    QLabel* notes_label = nullptr;
    QComboBox* group_combo = nullptr; // editable; empty: no group
    QPushButton* import_btn = nullptr;

private:
    void _update_import_button();

    SshImportPlan m_plan;
};
