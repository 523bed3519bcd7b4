#include "ui/terminal/vterm_guard.h"

#include <QList>

#include <algorithm>

namespace {

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1a;
const QByteArray NOT_VALID = "\033P0$r\033\\";
const QByteArray REPLACEMENT = "\xef\xbf\xbd"; // U+FFFD

// The settings libvterm 0.1.4 answers DECRQSS for: SGR, DECSTBM, DECSLRM,
// DECSCUSR, DECSCA.
bool known_setting(QByteArrayView setting) {
    return setting == "m" || setting == "r" || setting == "s" || setting == " q" ||
           setting == "\"q";
}

bool gives_up(unsigned char byte) { return byte == CAN || byte == SUB; }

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
        case State::string: string_byte(byte, out); break;
        }
    }
    return out;
}

QByteArray VtermGuard::interrupt() {
    if (m_state != State::string || m_string != Str::passed)
        return QByteArray();
    m_string = Str::dropped;
    return QByteArray(1, char(CAN));
}

void VtermGuard::begin_escape(bool repeat) {
    m_held = QByteArray(1, char(ESC));
    m_inside.clear();
    m_repeat = repeat;
    m_state = State::escape;
}

// libvterm has seen nothing of the sequence: it goes, but for the controls
// in it.
void VtermGuard::give_up(QByteArray& out) {
    out += m_inside;
    m_held.clear();
    m_inside.clear();
    m_state = State::text;
}

void VtermGuard::text_byte(unsigned char byte, QByteArray& out) {
    if (m_state == State::utf8) {
        if ((byte & 0xc0) == 0x80) {
            m_held += char(byte);
            if (--m_needed > 0)
                return;
            // A C1 control written as UTF-8 (U+0080 to U+009F) is printed by
            // libvterm as a character of width -1, which leaves the cursor
            // left of the screen and makes it scroll through a null pointer.
            // It has no glyph and is no control in UTF-8 text: it goes.
            if (!(m_held.size() == 2 && static_cast<unsigned char>(m_held[0]) == 0xc2 &&
                  byte < 0xa0))
                out += m_held;
            m_held.clear();
            m_state = State::text;
            return;
        }
        // Cut short. libvterm would keep the beginning across the controls
        // that come next and join it to the continuation bytes after them
        // (C2, LF, 84 became U+0084): it is given what it makes of a
        // sequence cut short otherwise, a replacement character.
        out += REPLACEMENT;
        m_held.clear();
        m_state = State::text;
    }
    const bool after_ascii = std::exchange(m_after_ascii, byte >= 0x20 && byte < 0x7f);
    if (byte == ESC) {
        begin_escape(after_ascii);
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
    // A byte that begins no UTF-8 sequence (C0, C1, F5 to FF) would have
    // libvterm's decoder wait for continuation bytes past the controls that
    // follow, as above; it is the replacement character it stands for.
    if (byte == 0xc0 || byte == 0xc1 || byte >= 0xf5) {
        out += REPLACEMENT;
        return;
    }
    out += char(byte);
}

void VtermGuard::escape_byte(unsigned char byte, QByteArray& out) {
    if (byte == ESC || gives_up(byte) || m_held.size() >= MAX_HELD) {
        give_up(out);
        if (byte == ESC)
            begin_escape(false);
        else
            text_byte(byte, out);
        return;
    }
    m_held += char(byte);
    if (byte < 0x20) {
        m_inside += char(byte); // carried out, and the sequence goes on
    } else if (byte == '[') {
        // libvterm takes a '[' for a CSI also after intermediates, DEL and
        // bytes past 0x7F, which it passes over here.
        m_state = State::csi;
        m_separators = 0;
        m_full = false;
    } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        m_state = State::string;
        m_string = Str::held;
        m_string_escape = false;
        m_dcs = byte == 'P';
        m_content = m_held.size();
    } else if (byte >= 0x30 && byte < 0x7f) {
        out += m_held;
        m_held.clear();
        m_inside.clear();
        m_state = State::text;
    }
}

void VtermGuard::csi_byte(unsigned char byte, QByteArray& out) {
    if (byte == ESC) {
        give_up(out);
        begin_escape(false);
        return;
    }
    if (gives_up(byte) || byte >= 0x80) {
        // libvterm gives the sequence up there, and goes on with text.
        give_up(out);
        text_byte(byte, out);
        return;
    }
    if (byte >= 0x40 && byte <= 0x7e) {
        end_csi(byte, out);
        return;
    }
    if (byte < 0x20) {
        // Controls go on as they come once there are many: the sequence is
        // given up, as libvterm has seen none of it.
        if (m_inside.size() >= MAX_HELD) {
            give_up(out);
            text_byte(byte, out);
            return;
        }
        m_inside += char(byte);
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
    } else if (m_held.size() >= MAX_HELD) {
        return;
    }
    m_held += char(byte);
}

void VtermGuard::end_csi(unsigned char final, QByteArray& out) {
    // Any CSI ending in 'b' counts as REP, whatever came between: libvterm
    // has no other, and what it makes of the odd ones is its own.
    if (final == 'b' && !(m_repeat && m_inside.isEmpty())) {
        give_up(out);
        return;
    }
    if ((final == 'h' || final == 'l') && m_inside.isEmpty())
        out += modes_one_by_one(m_held, final);
    else
        out += m_held + char(final);
    m_held.clear();
    m_inside.clear();
    m_state = State::text;
}

// libvterm 0.1.4 sets or resets only the first of several modes in one SM
// or RM (htop's "ESC [ ? 1006 ; 1000 h" left the mouse off): each goes in a
// sequence of its own.
QByteArray VtermGuard::modes_one_by_one(const QByteArray& held, unsigned char final) {
    QByteArrayView params = QByteArrayView(held).sliced(2); // after ESC [
    const bool dec = params.startsWith('?');
    if (dec)
        params = params.sliced(1);
    const bool plain = std::all_of(params.begin(), params.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
    if (!plain || !params.contains(';'))
        return held + char(final);
    QByteArray out;
    for (const QByteArrayView mode : QByteArray(params.toByteArray()).split(';')) {
        if (!mode.isEmpty())
            out += QByteArray(dec ? "\033[?" : "\033[") + mode.toByteArray() + char(final);
    }
    return out;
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

// BEL or ST: the string held goes on whole, unless it is a setting request
// libvterm must not see.
void VtermGuard::end_string(QByteArray& out) {
    m_state = State::text;
    if (m_string == Str::held && setting_request()) {
        const qsizetype terminator = m_held.endsWith(char(BEL)) ? 1 : 2;
        const QByteArrayView content = QByteArrayView(m_held).sliced(m_content).chopped(terminator);
        // Only a request as plain as can be goes to libvterm.
        if (!content.startsWith("$q") || !known_setting(content.sliced(2))) {
            m_answers += NOT_VALID;
            m_held.clear();
            return;
        }
    }
    if (m_string != Str::dropped)
        out += m_held;
    m_held.clear();
}

void VtermGuard::string_byte(unsigned char byte, QByteArray& out) {
    // Past MAX_HELD, m_held keeps only what is not given on yet.
    if (m_string != Str::held)
        m_held.clear();
    if (m_string_escape) {
        m_string_escape = false;
        if (byte == '\\') {
            m_held += m_string == Str::held ? "\\" : "\033\\";
            end_string(out);
            return;
        }
        // ESC and something else: libvterm gives the string up without
        // acting on it, and a new sequence begins. CAN does the same for
        // the part it has seen.
        if (m_string == Str::passed)
            out += char(CAN);
        m_held.clear();
        begin_escape(false);
        escape_byte(byte, out);
        return;
    }
    if (byte == ESC) {
        m_string_escape = true;
        if (m_string == Str::held)
            m_held += char(byte);
        return;
    }
    if (gives_up(byte)) {
        if (m_string == Str::passed)
            out += char(byte);
        m_held.clear();
        m_state = State::text;
        return;
    }
    if (byte == BEL) {
        m_held += char(byte);
        end_string(out);
        return;
    }
    switch (m_string) {
    case Str::held:
        m_held += char(byte);
        if (m_held.size() >= MAX_HELD) {
            // Too long to be a setting libvterm knows.
            if (setting_request()) {
                m_answers += NOT_VALID;
                m_string = Str::dropped;
            } else {
                out += m_held;
                m_string = Str::passed;
            }
            m_held.clear();
        }
        break;
    case Str::passed: out += char(byte); break;
    case Str::dropped: break;
    }
}
