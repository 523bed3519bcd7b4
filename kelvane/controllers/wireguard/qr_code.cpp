/*
 * Turns bytes into a grid of dark and light modules with libqrencode, copying the result so that
 * no library memory outlives the call.
 */
#include "controllers/wireguard/qr_code.h"

#include <qrencode.h>

#include <memory>

std::optional<QrCode> qr_encode(const QByteArray& text) {
    // Version 0 lets the library choose the size; the deleter frees its code on both returns.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    QrCode out;
    out.size = code->width;
    out.modules.resize(out.size * out.size);
    for (int i = 0; i < out.size * out.size; ++i)
        out.modules[i] = (code->data[i] & 1) != 0; // the lowest bit is the module's colour
    return out;
}
