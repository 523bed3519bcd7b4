/*
 * Shows a peer's configuration as text and, when it fits, as a QR code, and lets the user save or
 * copy it. _save() and _copy() both work from m_config and set m_kept once the text has gone
 * somewhere. done() reads that flag to choose its question before it lets the dialog close.
 */
#include "ui/wireguard/client_config_dialog.h"

#include "ui/message_box.h"
#include "ui/wireguard/qr_code_widget.h"

#include "core/user_home.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// A file name from the peer's name: letters, digits, '-' and '_' only.
QString file_name_for(const QString& name) {
    QString out;
    // Each run of other characters becomes a single '-': "Büro Laptop #2" gives
    // "Büro-Laptop-2.conf", as 'ü' counts as a letter. A '/' is replaced too, so the name cannot
    // point into another directory. Only an empty name falls back to "wireguard".
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            out += c;
        else if (!out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    return (out.isEmpty() ? QStringLiteral("wireguard") : out) + QStringLiteral(".conf");
}

} // namespace

ClientConfigDialog::ClientConfigDialog(const QString& peer_name, const QString& server,
                                       const QString& interface, const QString& config,
                                       QWidget* parent)
    : QDialog(parent), m_name(peer_name), m_config(config) {
    setWindowTitle(tr("Client-Konfiguration: %1 (%2 auf %3)").arg(peer_name, interface, server));
    auto* layout = new QVBoxLayout(this);
    target_label = new QLabel(
        tr("Neuer Peer „%1“ auf dem Server %2, Interface %3").arg(peer_name, server, interface));
    target_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    target_label->setWordWrap(true);
    layout->addWidget(target_label);
    auto* hint = new QLabel(
        tr("Mit der WireGuard-App scannen oder als Datei übertragen. Der private Schlüssel des "
           "Geräts steht nur hier und wird nirgends gespeichert."));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* row = new QHBoxLayout();
    config_text = new QPlainTextEdit(config);
    config_text->setReadOnly(true);
    config_text->setStyleSheet(QStringLiteral("font-family: monospace;"));
    config_text->setMinimumWidth(420);
    row->addWidget(config_text, 1);
    // When encoding fails, a label takes the code's place and qr_code stays null, so test it
    // before use.
    if (const std::optional<QrCode> code = qr_encode(config.toUtf8())) {
        qr_code = new QrCodeWidget(*code);
        row->addWidget(qr_code, 1);
    } else {
        row->addWidget(new QLabel(tr("Zu lang für einen QR-Code")));
    }
    layout->addLayout(row, 1);

    auto* buttons = new QHBoxLayout();
    save_btn = new QPushButton(tr("💾 Speichern unter…"));
    copy_btn = new QPushButton(tr("📋 Kopieren"));
    close_btn = new QPushButton(tr("Schließen"));
    buttons->addWidget(save_btn);
    buttons->addWidget(copy_btn);
    buttons->addStretch();
    buttons->addWidget(close_btn);
    layout->addLayout(buttons);
    connect(save_btn, &QPushButton::clicked, this, &ClientConfigDialog::_save);
    connect(copy_btn, &QPushButton::clicked, this, &ClientConfigDialog::_copy);
    // accept() ends in done(), as do Escape and the window's close button through reject(), so the
    // question there covers them all.
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
    resize(900, 480);
}

void ClientConfigDialog::_save() {
    const QString path =
        message_box::save_file_name(this, tr("Client-Konfiguration speichern"),
                                    user_home_dir() + QLatin1Char('/') + file_name_for(m_name),
                                    tr("WireGuard-Konfiguration (*.conf)"));
    // Cancelled: m_kept stays as it was.
    if (path.isEmpty())
        return;
    // The file holds a private key: readable by its owner only, from the start.
    QSaveFile file(path);
    // The order matters: permissions are set before the key is written, and commit() puts the file
    // in place only after a full write. If a step fails, the rest are skipped and a file already
    // at that path stays unchanged. The count is compared in UTF-8 bytes, not characters: 'ü' is
    // two.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(m_config.toUtf8()) == m_config.toUtf8().size() && file.commit();
    if (!written) {
        message_box::critical(this, tr("Fehler"),
                              tr("Konnte %1 nicht speichern: %2").arg(path, file.errorString()));
        return;
    }
    m_kept = true;
}

void ClientConfigDialog::_copy() {
    QApplication::clipboard()->setText(m_config);
    m_kept = true;
}

void ClientConfigDialog::done(int result) {
    const QString text =
        m_kept ? tr("Der private Schlüssel des Geräts kann danach nicht mehr angezeigt "
                    "werden. Dialog schließen?")
               : tr("Die Konfiguration wurde weder gespeichert noch kopiert. Der "
                    "private Schlüssel des Geräts kann danach nicht mehr angezeigt "
                    "werden. Trotzdem schließen?");
    // Asked even after saving or copying. Any answer but Yes returns before QDialog::done(), which
    // leaves the dialog open with its contents.
    if (message_box::question(this, tr("Client-Konfiguration schließen"), text) != QMessageBox::Yes)
        return;
    QDialog::done(result);
}
