#pragma once

#include <QByteArray>
#include <QVector>

#include <optional>

// A QR code as a square of modules, for drawing at any scale.
struct QrCode {
    int size = 0;          // modules per side, without the quiet zone
    QVector<bool> modules; // row by row; true: dark
    bool dark(int x, int y) const { return modules[y * size + x]; }
};

// `text` as a QR code (8-bit mode, error correction level M, the smallest
// version that holds it); nullopt when it is too long for one.
std::optional<QrCode> qr_encode(const QByteArray& text);
