/*
 * Declares a dialog that is filled completely by its constructor and keeps two widgets reachable
 * for callers.
 */
#pragma once

#include <QDialog>

class QCheckBox;
class QTextEdit;

// Shows one configuration file, read-only.
class ConfigDialog : public QDialog {
    Q_OBJECT

public:
    ConfigDialog(QWidget* parent, const QString& interface_name, const QString& content);

    QTextEdit* config_text = nullptr;
    QCheckBox* show_secrets_check = nullptr;
};
