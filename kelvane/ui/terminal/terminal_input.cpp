// What the keyboard, the clipboard and the mouse send to the remote program.
// libvterm encodes every key; this file only chooses which one, and keeps to
// what xterm sends by default (modifyOtherKeys off) where libvterm would
// send its CSI u forms instead.
#include "ui/terminal/terminal_screen.h"

#include <vterm.h>

#include <array>
#include <optional>
#include <utility>

namespace {

struct KeyEntry {
    Qt::Key qt;
    VTermKey vterm;
};

// Keys with a sequence of their own, wherever they are on the keyboard.
constexpr std::array KEYS = {
    KeyEntry{Qt::Key_Return, VTERM_KEY_ENTER},
    KeyEntry{Qt::Key_Enter, VTERM_KEY_ENTER},
    KeyEntry{Qt::Key_Tab, VTERM_KEY_TAB},
    KeyEntry{Qt::Key_Backtab, VTERM_KEY_TAB},
    KeyEntry{Qt::Key_Backspace, VTERM_KEY_BACKSPACE},
    KeyEntry{Qt::Key_Escape, VTERM_KEY_ESCAPE},
    KeyEntry{Qt::Key_Up, VTERM_KEY_UP},
    KeyEntry{Qt::Key_Down, VTERM_KEY_DOWN},
    KeyEntry{Qt::Key_Left, VTERM_KEY_LEFT},
    KeyEntry{Qt::Key_Right, VTERM_KEY_RIGHT},
    KeyEntry{Qt::Key_Insert, VTERM_KEY_INS},
    KeyEntry{Qt::Key_Delete, VTERM_KEY_DEL},
    KeyEntry{Qt::Key_Home, VTERM_KEY_HOME},
    KeyEntry{Qt::Key_End, VTERM_KEY_END},
    KeyEntry{Qt::Key_PageUp, VTERM_KEY_PAGEUP},
    KeyEntry{Qt::Key_PageDown, VTERM_KEY_PAGEDOWN},
    KeyEntry{Qt::Key_F1, VTermKey(VTERM_KEY_FUNCTION(1))},
    KeyEntry{Qt::Key_F2, VTermKey(VTERM_KEY_FUNCTION(2))},
    KeyEntry{Qt::Key_F3, VTermKey(VTERM_KEY_FUNCTION(3))},
    KeyEntry{Qt::Key_F4, VTermKey(VTERM_KEY_FUNCTION(4))},
    KeyEntry{Qt::Key_F5, VTermKey(VTERM_KEY_FUNCTION(5))},
    KeyEntry{Qt::Key_F6, VTermKey(VTERM_KEY_FUNCTION(6))},
    KeyEntry{Qt::Key_F7, VTermKey(VTERM_KEY_FUNCTION(7))},
    KeyEntry{Qt::Key_F8, VTermKey(VTERM_KEY_FUNCTION(8))},
    KeyEntry{Qt::Key_F9, VTermKey(VTERM_KEY_FUNCTION(9))},
    KeyEntry{Qt::Key_F10, VTermKey(VTERM_KEY_FUNCTION(10))},
    KeyEntry{Qt::Key_F11, VTermKey(VTERM_KEY_FUNCTION(11))},
    KeyEntry{Qt::Key_F12, VTermKey(VTERM_KEY_FUNCTION(12))},
};

// The keypad's keys once the program switched it to application mode
// (DECKPAM); before that they type their characters, as on xterm.
constexpr std::array KEYPAD = {
    KeyEntry{Qt::Key_0, VTERM_KEY_KP_0},           KeyEntry{Qt::Key_1, VTERM_KEY_KP_1},
    KeyEntry{Qt::Key_2, VTERM_KEY_KP_2},           KeyEntry{Qt::Key_3, VTERM_KEY_KP_3},
    KeyEntry{Qt::Key_4, VTERM_KEY_KP_4},           KeyEntry{Qt::Key_5, VTERM_KEY_KP_5},
    KeyEntry{Qt::Key_6, VTERM_KEY_KP_6},           KeyEntry{Qt::Key_7, VTERM_KEY_KP_7},
    KeyEntry{Qt::Key_8, VTERM_KEY_KP_8},           KeyEntry{Qt::Key_9, VTERM_KEY_KP_9},
    KeyEntry{Qt::Key_Asterisk, VTERM_KEY_KP_MULT}, KeyEntry{Qt::Key_Plus, VTERM_KEY_KP_PLUS},
    KeyEntry{Qt::Key_Comma, VTERM_KEY_KP_COMMA},   KeyEntry{Qt::Key_Minus, VTERM_KEY_KP_MINUS},
    KeyEntry{Qt::Key_Period, VTERM_KEY_KP_PERIOD}, KeyEntry{Qt::Key_Slash, VTERM_KEY_KP_DIVIDE},
    KeyEntry{Qt::Key_Enter, VTERM_KEY_KP_ENTER},   KeyEntry{Qt::Key_Equal, VTERM_KEY_KP_EQUAL},
};

template <size_t N>
std::optional<VTermKey> find(const std::array<KeyEntry, N>& table, Qt::Key key) {
    for (const KeyEntry& entry : table) {
        if (entry.qt == key)
            return entry.vterm;
    }
    return std::nullopt;
}

int vterm_modifiers(Qt::KeyboardModifiers modifiers) {
    int mod = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        mod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        mod |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        mod |= VTERM_MOD_CTRL;
    return mod;
}

// The C0 code xterm sends for Ctrl with this key, the way a VT220 keyboard
// had them; none for keys that keep their character under Ctrl.
std::optional<char32_t> control_code(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char32_t(key - Qt::Key_A + 1);
    switch (key) {
    case Qt::Key_At:
    case Qt::Key_Space:
    case Qt::Key_2: return U'\x00';
    case Qt::Key_BracketLeft:
    case Qt::Key_3: return U'\x1b';
    case Qt::Key_Backslash:
    case Qt::Key_4: return U'\x1c';
    case Qt::Key_BracketRight:
    case Qt::Key_5: return U'\x1d';
    case Qt::Key_AsciiCircum:
    case Qt::Key_6: return U'\x1e';
    case Qt::Key_Underscore:
    case Qt::Key_Slash:
    case Qt::Key_7: return U'\x1f';
    case Qt::Key_Question:
    case Qt::Key_8: return U'\x7f';
    default: return std::nullopt;
    }
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

} // namespace

void TerminalScreen::send_char(char32_t c, int vterm_modifiers) {
    // libvterm writes ESC and the character's lowest byte for Alt with one
    // past ASCII; xterm's ESC prefix goes before the whole UTF-8 sequence.
    if (c >= 0x80 && (vterm_modifiers & VTERM_MOD_ALT)) {
        vterm_keyboard_unichar(m_vt, U'\x1b', VTERM_MOD_NONE);
        vterm_modifiers &= ~VTERM_MOD_ALT;
    }
    vterm_keyboard_unichar(m_vt, c, static_cast<VTermModifier>(vterm_modifiers));
}

void TerminalScreen::send_key(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    int mod = vterm_modifiers(modifiers);
    const int alt = mod & VTERM_MOD_ALT;

    std::optional<VTermKey> special;
    if ((modifiers & Qt::KeypadModifier) && application_keypad())
        special = find(KEYPAD, key);
    if (!special)
        special = find(KEYS, key);

    if (special) {
        switch (*special) {
        case VTERM_KEY_TAB:
            // Ctrl+Tab is a Tab on xterm; Qt tells Shift+Tab as Backtab.
            mod &= ~VTERM_MOD_CTRL;
            if (key == Qt::Key_Backtab)
                mod |= VTERM_MOD_SHIFT;
            break;
        case VTERM_KEY_ENTER:
        case VTERM_KEY_ESCAPE: mod = alt; break;
        case VTERM_KEY_BACKSPACE:
            if (mod & VTERM_MOD_CTRL) {
                send_char(U'\x08', alt);
                emit_updates();
                return;
            }
            mod = alt;
            break;
        default: break;
        }
        vterm_keyboard_key(m_vt, *special, static_cast<VTermModifier>(mod));
        emit_updates();
        return;
    }

    if (mod & VTERM_MOD_CTRL) {
        if (const std::optional<char32_t> code = control_code(key)) {
            send_char(*code, alt);
            emit_updates();
            return;
        }
    }
    // Shift is in the character already; Ctrl with a key that has no control
    // code types the character, as on xterm.
    const QList<uint> chars = text.toUcs4();
    if (chars.isEmpty() && alt && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Some input methods give no text with Alt.
        const char32_t letter =
            (modifiers & Qt::ShiftModifier) ? char32_t(key) : char32_t(key - Qt::Key_A + 'a');
        send_char(letter, alt);
    }
    for (const uint c : chars) {
        if (!is_control(c))
            send_char(c, alt);
    }
    emit_updates();
}

void TerminalScreen::paste(const QString& text) {
    vterm_keyboard_start_paste(m_vt);
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n')
            continue;
        if (c == U'\n' || c == U'\r') {
            send_char(U'\r', VTERM_MOD_NONE);
            continue;
        }
        // No escape inside a paste: it could end the bracket early and have
        // the rest run as typed keys.
        if (is_control(c) && c != U'\t')
            continue;
        send_char(c, VTERM_MOD_NONE);
    }
    vterm_keyboard_end_paste(m_vt);
    emit_updates();
}

// libvterm 0.1.4 reports the mouse also to a program that never asked for
// it, where the reports would arrive as typed text.
void TerminalScreen::send_mouse_move(int row, int column, Qt::KeyboardModifiers modifiers) {
    if (m_mouse_mode == MouseMode::none)
        return;
    vterm_mouse_move(m_vt, row, column, static_cast<VTermModifier>(vterm_modifiers(modifiers)));
    emit_updates();
}

void TerminalScreen::send_mouse_button(int row, int column, Qt::MouseButton button, bool pressed,
                                       Qt::KeyboardModifiers modifiers) {
    const int number = button == Qt::LeftButton     ? 1
                       : button == Qt::MiddleButton ? 2
                       : button == Qt::RightButton  ? 3
                                                    : 0;
    if (number == 0 || m_mouse_mode == MouseMode::none)
        return;
    const auto mod = static_cast<VTermModifier>(vterm_modifiers(modifiers));
    vterm_mouse_move(m_vt, row, column, mod);
    vterm_mouse_button(m_vt, number, pressed, mod);
    emit_updates();
}

void TerminalScreen::send_mouse_wheel(int row, int column, bool up,
                                      Qt::KeyboardModifiers modifiers) {
    if (m_mouse_mode == MouseMode::none)
        return;
    const auto mod = static_cast<VTermModifier>(vterm_modifiers(modifiers));
    vterm_mouse_move(m_vt, row, column, mod);
    vterm_mouse_button(m_vt, up ? 4 : 5, true, mod);
    emit_updates();
}
