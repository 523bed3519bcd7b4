#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

// Whether `bytes` is well-formed UTF-8 as a whole.
inline bool is_valid_utf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}
