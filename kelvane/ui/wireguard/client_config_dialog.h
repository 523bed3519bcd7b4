#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QrCodeWidget;

// The new device's configuration, once: as text, as a QR code to scan, to save
// as a .conf file or to copy. It holds the device's private key, which is
// kept nowhere else; closing says so and asks first. It names the server and
// interface the peer was added to: it may come when another server is
// selected.
class ClientConfigDialog : public QDialog {
    Q_OBJECT

public:
    ClientConfigDialog(const QString& peer_name, const QString& server, const QString& interface,
                       const QString& config, QWidget* parent = nullptr);

    QLabel* target_label = nullptr; // server and interface
    QPlainTextEdit* config_text = nullptr;
    QrCodeWidget* qr_code = nullptr; // none when the text is too long for a code
    QPushButton* save_btn = nullptr;
    QPushButton* copy_btn = nullptr;
    QPushButton* close_btn = nullptr;

    void _save();
    void _copy();
    void done(int result) override;

private:
    QString m_name;
    QString m_config;
    bool m_kept = false; // saved or copied
};
