/*
 * Lays out a dialog that names the server and its key file, takes a masked passphrase and offers
 * to keep it. It stores nothing itself: the caller runs it and, once it is accepted, reads
 * passphrase() and save_in_keyring() from the widgets, so the dialog must still exist then.
 */
#include "ui/servers/passphrase_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PassphraseDialog::PassphraseDialog(const QString& server, const PassphraseRequest& request,
                                   QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Passphrase für %1").arg(server));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);

    auto* text = new QLabel(tr("Der SSH-Key für „%1“ ist mit einer Passphrase "
                               "geschützt:\n%2")
                                .arg(server, request.key_path));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);

    hint_label = new QLabel();
    hint_label->setObjectName(QStringLiteral("passphraseHint"));
    hint_label->setStyleSheet(QStringLiteral("color: #ff6b6b;"));
    // On the second question the text ends in "Versuch 2 von 3"; the 2 comes from the request,
    // while the 3 is fixed in the text.
    if (request.wrong) {
        hint_label->setText(
            tr("Die Passphrase passt nicht. Versuch %1 von 3.").arg(request.attempt));
    }
    // The label always sits in the layout, but takes up no room while hidden.
    hint_label->setVisible(request.wrong);
    layout->addWidget(hint_label);

    passphrase_edit = new QLineEdit();
    passphrase_edit->setEchoMode(QLineEdit::Password);
    passphrase_edit->setPlaceholderText(tr("Passphrase"));
    layout->addWidget(passphrase_edit);

    save_check = new QCheckBox(tr("Im Schlüsselbund speichern"));
    save_check->setToolTip(
        tr("Die Passphrase wird im Schlüsselbund der Arbeitsumgebung abgelegt, nie in einer Datei "
           "von Kelvane, und beim nächsten Verbinden von dort gelesen."));
    layout->addWidget(save_check);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Only the captions change; the buttons keep their roles, so accepted and rejected still fire.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Entsperren"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    passphrase_edit->setFocus();
}

// Returned exactly as typed, without trimming, since spaces can be part of a passphrase.
QString PassphraseDialog::passphrase() const { return passphrase_edit->text(); }

bool PassphraseDialog::save_in_keyring() const { return save_check->isChecked(); }
