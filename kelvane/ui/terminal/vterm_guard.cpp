#include "ui/terminal/vterm_guard.h"

#include <utility>

namespace {

constexpr unsigned char ESC = 0x1b;
const QByteArray NOT_VALID = "\033P0$r\033\\";

// The settings libvterm 0.1.4 answers DECRQSS for: SGR, DECSTBM, DECSLRM,
// DECSCUSR, DECSCA.
bool known_setting(QByteArrayView setting) {
    return setting == "m" || setting == "r" || setting == "s" || setting == " q" ||
           setting == "\"q";
}

bool is_final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7e; }

} // namespace

QByteArray VtermGuard::take(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() + m_held.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (m_state) {
        case State::text:
        case State::utf8: text_byte(byte, out); break;
        case State::escape: escape_byte(byte, out); break;
        case State::csi: csi_byte(byte, out); break;
        case State::string:
        case State::string_escape:
        case State::long_string:
        case State::dropped: string_byte(byte, out); break;
        }
    }
    return out;
}

void VtermGuard::text_byte(unsigned char byte, QByteArray& out) {
    if (m_state == State::utf8) {
        if ((byte & 0xc0) == 0x80) {
            m_held += char(byte);
            if (--m_needed > 0)
                return;
            out += m_held;
            m_held.clear();
            m_state = State::text;
            return;
        }
        // Cut short: what libvterm makes of the beginning is its own.
        out += m_held;
        m_held.clear();
        m_state = State::text;
    }
    const bool after_ascii = std::exchange(m_after_ascii, byte >= 0x20 && byte < 0x7f);
    if (byte == ESC) {
        m_repeat = after_ascii;
        m_held = QByteArray(1, char(ESC));
        m_inside.clear();
        m_state = State::escape;
        return;
    }
    // Past ASCII (a mark on an ASCII character too) there is nothing to
    // repeat.
    if (byte >= 0xc2 && byte <= 0xf4) {
        m_needed = byte >= 0xf0 ? 3 : byte >= 0xe0 ? 2 : 1;
        m_held = QByteArray(1, char(byte));
        m_state = State::utf8;
        return;
    }
    out += char(byte);
}

void VtermGuard::escape_byte(unsigned char byte, QByteArray& out) {
    if (byte == ESC) {
        out += m_held; // libvterm gives it up too
        m_held = QByteArray(1, char(ESC));
        m_repeat = false;
        m_inside.clear();
        return;
    }
    if (m_held.size() >= MAX_HELD) {
        out += m_held; // no escape sequence is that long
        m_held.clear();
    }
    m_held += char(byte);
    if (byte < 0x20)
        m_inside += char(byte); // a control, carried out here
    if (byte == '[') {
        m_state = State::csi;
        m_separators = 0;
        m_full = false;
    } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        // libvterm takes them for a string's start after intermediates too.
        m_state = State::string;
        m_dcs = byte == 'P';
        m_content = m_held.size();
    } else if (byte >= 0x30 && byte < 0x7f) {
        out += m_held;
        m_held.clear();
        m_state = State::text;
    }
    // libvterm passes over intermediates, controls, DEL and bytes past
    // 0x7F here, and still takes a '[' after them for a CSI.
}

void VtermGuard::csi_byte(unsigned char byte, QByteArray& out) {
    if (byte == ESC) {
        out += m_held;
        m_held = QByteArray(1, char(ESC));
        m_repeat = false;
        m_inside.clear();
        m_state = State::escape;
        return;
    }
    if (is_final(byte)) {
        end_csi(byte, out);
        return;
    }
    if (byte >= 0x30 && byte <= 0x3f) {
        if (m_full || m_held.size() >= MAX_HELD) {
            m_full = true;
            return;
        }
        if (byte == ';' || byte == ':') {
            if (m_separators == MAX_SEPARATORS) {
                m_full = true;
                return;
            }
            ++m_separators;
        }
        m_held += char(byte);
        return;
    }
    if (m_held.size() >= MAX_HELD)
        return;
    m_held += char(byte);
    if (byte < 0x20)
        m_inside += char(byte); // a control, carried out inside
}

void VtermGuard::end_csi(unsigned char final, QByteArray& out) {
    m_state = State::text;
    // Any CSI ending in 'b' counts as REP, whatever came between: libvterm
    // has no other, and what it makes of the odd ones is its own.
    if (final == 'b' && !(m_repeat && m_inside.isEmpty()))
        out += m_inside; // nothing it may repeat: only the controls in it
    else
        out += m_held + char(final);
    m_held.clear();
}

// Whether the DCS at hand could be DECRQSS for libvterm: "$q" after any
// parameters, leaving out the controls it passes over. Sixel images and
// other strings that only hold "$q" somewhere do not count.
bool VtermGuard::setting_request() const {
    if (!m_dcs)
        return false;
    QByteArray content;
    for (const char c : QByteArrayView(m_held).sliced(m_content)) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            content += c;
    }
    qsizetype start = 0;
    while (start < content.size() && content[start] >= 0x30 && content[start] <= 0x3f)
        ++start;
    return QByteArrayView(content).sliced(start).startsWith("$q");
}

void VtermGuard::end_string(QByteArray& out) {
    m_state = State::text;
    if (setting_request()) {
        // Only a request as plain as can be goes to libvterm.
        const qsizetype terminator = m_held.endsWith('\a') ? 1 : 2; // BEL or ESC backslash
        const QByteArrayView content = QByteArrayView(m_held).sliced(m_content).chopped(terminator);
        if (!content.startsWith("$q") || !known_setting(content.sliced(2))) {
            m_answers += NOT_VALID;
            m_held.clear();
            return;
        }
    }
    out += m_held;
    m_held.clear();
}

void VtermGuard::string_byte(unsigned char byte, QByteArray& out) {
    if (m_state == State::long_string || m_state == State::dropped) {
        if (byte == ESC) {
            m_held = QByteArray(1, char(ESC));
            m_repeat = false;
            m_inside.clear();
            m_state = State::escape;
            return;
        }
        if (m_state == State::long_string)
            out += char(byte);
        if (byte == 0x07 || byte == 0x18 || byte == 0x1a)
            m_state = State::text;
        return;
    }
    if (m_state == State::string_escape) {
        if (byte == '\\') {
            m_held += char(byte);
            end_string(out);
            return;
        }
        // ESC and something else: libvterm gives the string up, and a new
        // sequence begins.
        m_held.chop(1);
        if (!setting_request())
            out += m_held;
        m_held = QByteArray(1, char(ESC));
        m_repeat = false;
        m_inside.clear();
        m_state = State::escape;
        escape_byte(byte, out);
        return;
    }
    m_held += char(byte);
    if (byte == 0x07) {
        end_string(out);
    } else if (byte == 0x18 || byte == 0x1a) {
        // CAN and SUB: libvterm gives the string up without acting on it,
        // and what follows is text.
        out += m_held;
        m_held.clear();
        m_state = State::text;
    } else if (byte == ESC) {
        m_state = State::string_escape;
    } else if (m_held.size() >= MAX_HELD) {
        // Too long to be a setting libvterm knows.
        if (setting_request()) {
            m_answers += NOT_VALID;
            m_state = State::dropped;
        } else {
            out += m_held;
            m_state = State::long_string;
        }
        m_held.clear();
    }
}
