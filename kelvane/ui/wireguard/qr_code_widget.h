#pragma once

#include "controllers/wireguard/qr_code.h"

#include <QImage>
#include <QWidget>

// A QR code drawn crisp at any size: whole pixels per module, dark on white,
// with the quiet zone of four modules that scanners need.
class QrCodeWidget : public QWidget {
    Q_OBJECT

public:
    explicit QrCodeWidget(QrCode code, QWidget* parent = nullptr);

    const QrCode& code() const { return m_code; }
    // The code as an image, `scale` pixels per module.
    static QImage render(const QrCode& code, int scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QrCode m_code;
};
