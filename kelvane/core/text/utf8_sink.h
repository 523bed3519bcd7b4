#pragma once

#include <QString>
#include <QStringDecoder>

// Decodes a byte stream as UTF-8 straight into one growing string, so that
// large outputs are not held twice (bytes and text). Sequences split between
// chunks are joined; invalid ones become U+FFFD, and so do the bytes of a
// sequence that the stream ends in the middle of.
class Utf8Sink {
public:
    void append(const char* data, qsizetype size);
    QString finish();

private:
    // The decoder keeps the first bytes of a sequence that a chunk ends in
    // until the next chunk; it has no call that flushes them.
    struct Decoder : QStringDecoder {
        Decoder() : QStringDecoder(QStringDecoder::Utf8) {}
        qsizetype pending_bytes() const { return state.remainingChars; }
    };
    Decoder m_decoder;
    QString m_text;
};
