/*
 * Builds a window for one configuration text, which opens with its secrets masked. Both versions
 * of the text exist as soon as the dialog is built, and the checkbox swaps one for the other as a
 * whole.
 */
#include "ui/wireguard/config_dialog.h"

#include "controllers/wireguard/wireguard_controller.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

ConfigDialog::ConfigDialog(QWidget* parent, const QString& interface_name, const QString& content)
    : QDialog(parent) {
    setWindowTitle(tr("Konfiguration: %1").arg(interface_name));
    setMinimumSize(500, 400);
    auto* layout = new QVBoxLayout(this);
    config_text = new QTextEdit();
    config_text->setReadOnly(true);
    config_text->setStyleSheet(QStringLiteral("font-family: monospace;"));
    // Keys stay hidden until asked for; what is shown is what a copy takes.
    const QString masked = mask_config_secrets(content);
    config_text->setPlainText(masked);
    layout->addWidget(config_text);
    auto* buttons = new QHBoxLayout();
    show_secrets_check = new QCheckBox(tr("Schlüssel anzeigen"));
    show_secrets_check->setObjectName(QStringLiteral("show_secrets_check"));
    // If masking changed nothing, there is nothing to reveal and the box stays disabled.
    show_secrets_check->setEnabled(masked != content);
    // Both texts are captured by value, since content is only a reference that need not outlive
    // the constructor.
    connect(show_secrets_check, &QCheckBox::toggled, this, [this, content, masked](bool shown) {
        config_text->setPlainText(shown ? content : masked);
    });
    buttons->addWidget(show_secrets_check);
    buttons->addStretch();
    auto* close = new QPushButton(tr("Schließen"));
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}
