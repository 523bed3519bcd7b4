#pragma once

#include "core/ssh/ssh_manager.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

// Asks for the passphrase of a server's key file.
class PassphraseDialog : public QDialog {
    Q_OBJECT

public:
    PassphraseDialog(const QString& server, const PassphraseRequest& request,
                     QWidget* parent = nullptr);

    QString passphrase() const;
    bool save_in_keyring() const;

    QLabel* hint_label = nullptr; // what went wrong before, when anything did
    QLineEdit* passphrase_edit = nullptr;
    QCheckBox* save_check = nullptr;
};
