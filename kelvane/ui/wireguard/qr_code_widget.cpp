/*
 * Paints a QR code as squares of whole pixels, centred in the given area. paintEvent() and
 * render() both go through draw(), and the size hints count the same quiet zone, so that screen
 * and image agree.
 */
#include "ui/wireguard/qr_code_widget.h"

#include <QPainter>

namespace {

constexpr int QUIET_ZONE = 4; // modules of white around the code

void draw(QPainter& painter, const QrCode& code, const QRect& area) {
    const int modules = code.size + 2 * QUIET_ZONE;
    // Rounded down to whole pixels: 25 modules make 33 with the margins, and an area of 200 x 150
    // gives 150 / 33 = 4 pixels each, a side of 132 and the origin (34, 9).
    const int scale = std::max(1, std::min(area.width(), area.height()) / modules);
    const int side = scale * modules;
    const QPoint origin(area.x() + (area.width() - side) / 2,
                        area.y() + (area.height() - side) / 2);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(origin, QSize(side, side)), Qt::white);
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size; ++x) {
            if (code.dark(x, y))
                painter.fillRect(origin.x() + (x + QUIET_ZONE) * scale,
                                 origin.y() + (y + QUIET_ZONE) * scale, scale, scale, Qt::black);
        }
    }
}

} // namespace

QrCodeWidget::QrCodeWidget(QrCode code, QWidget* parent)
    : QWidget(parent), m_code(std::move(code)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip(tr("Mit der WireGuard-App scannen"));
}

QImage QrCodeWidget::render(const QrCode& code, int scale) {
    const int side = (code.size + 2 * QUIET_ZONE) * scale;
    // A new QImage has undefined pixels; at this exact size draw() arrives at `scale` again and
    // its white square covers them all.
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    draw(painter, code, image.rect());
    return image;
}

QSize QrCodeWidget::sizeHint() const {
    const int side = (m_code.size + 2 * QUIET_ZONE) * 4;
    return {side, side};
}

QSize QrCodeWidget::minimumSizeHint() const {
    const int side = (m_code.size + 2 * QUIET_ZONE) * 2;
    return {side, side};
}

void QrCodeWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, m_code, rect());
}
