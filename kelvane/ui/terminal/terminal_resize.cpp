// A new size for the screen, and what libvterm 0.1.4 gets wrong about the
// cursor when the screen shrinks: left as it is, the next character would be
// written outside the screen's memory.
#include "ui/terminal/terminal_screen.h"

#include <vterm.h>

#include <algorithm>

namespace {

// CUU/CUD/CUF/CUB, one direction at a time: libvterm brings the cursor
// within the screen (or the scrolling region in origin mode) after each.
QByteArray step(int by, char forward, char back) {
    if (by == 0)
        return QByteArray();
    return "\033[" + QByteArray::number(std::abs(by)) + (by > 0 ? forward : back);
}

QByteArray colour(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return QByteArray();
    const QByteArray lead = foreground ? ";38" : ";48";
    if (VTERM_COLOR_IS_INDEXED(&c))
        return lead + ";5;" + QByteArray::number(c.indexed.idx);
    return lead + ";2;" + QByteArray::number(c.rgb.red) + ';' + QByteArray::number(c.rgb.green) +
           ';' + QByteArray::number(c.rgb.blue);
}

// The SGRs that set the pen libvterm has now: two, since libvterm takes
// at most 16 parameters in one.
QByteArray pen_sgr(const VTermState* state) {
    QByteArray sgr = "\033[0";
    VTermValue v;
    const auto on = [&](VTermAttr attr, const char* code) {
        if (vterm_state_get_penattr(state, attr, &v) && v.boolean)
            sgr += code;
    };
    on(VTERM_ATTR_BOLD, ";1");
    on(VTERM_ATTR_ITALIC, ";3");
    on(VTERM_ATTR_BLINK, ";5");
    on(VTERM_ATTR_REVERSE, ";7");
    on(VTERM_ATTR_STRIKE, ";9");
    if (vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v)) {
        if (v.number == VTERM_UNDERLINE_SINGLE)
            sgr += ";4";
        else if (v.number == VTERM_UNDERLINE_DOUBLE)
            sgr += ";21";
        else if (v.number == VTERM_UNDERLINE_CURLY)
            sgr += ";4:3";
    }
    if (vterm_state_get_penattr(state, VTERM_ATTR_FONT, &v) && v.number > 0 && v.number < 10)
        sgr += ';' + QByteArray::number(10 + v.number);
    sgr += "m\033[39;49";
    if (vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v))
        sgr += colour(v.color, true);
    if (vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v))
        sgr += colour(v.color, false);
    return sgr + 'm';
}

} // namespace

void TerminalScreen::move_cursor(int row, int column) {
    const VTermState* state = vterm_obtain_state(m_vt);
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    write_to_vterm(step(row - pos.row, 'B', 'A'));
    vterm_state_get_cursorpos(state, &pos);
    write_to_vterm(step(column - pos.col, 'C', 'D'));
}

void TerminalScreen::resize(int rows, int columns) {
    rows = std::clamp(rows, 1, MAX_SIZE);
    columns = std::clamp(columns, MIN_COLUMNS, MAX_SIZE);
    if (rows == m_rows && columns == m_columns)
        return;
    m_rows = rows;
    m_columns = columns;
    // What the screen writes below must not land inside a string of the
    // program's that libvterm is in the middle of.
    write_to_vterm(m_guard.interrupt());
    vterm_set_size(m_vt, rows, columns);
    VTermState* state = vterm_obtain_state(m_vt);
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    // The scrolling region stays as it was, past the bottom of a smaller
    // screen, and the next scroll in it moves memory of negative size.
    // xterm too resets it on a resize; the program sets its own anew after
    // SIGWINCH. DECSTBM homes the cursor.
    write_to_vterm("\033[r");
    // Fewer rows push lines into the scrollback; with text below the cursor
    // libvterm moves the cursor above the screen.
    move_cursor(std::clamp(pos.row, 0, rows - 1), std::clamp(pos.col, 0, columns - 1));
    clamp_saved_cursor();
    vterm_screen_flush_damage(m_screen);
    damage(QRect(0, 0, columns, rows));
    vterm_state_get_cursorpos(state, &pos);
    if (QPoint(pos.col, pos.row) != m_cursor) {
        m_cursor = QPoint(pos.col, pos.row);
        m_cursor_moved = true;
    }
    emit_updates();
}

// The cursor saved by DECSC or on entering the alternate screen keeps its
// place however small the screen becomes; restoring it later puts the cursor
// outside. It is restored here, moved onto the screen and saved again (with
// its own pen and cursor style), and then the present cursor, pen and style
// are put back: libvterm's API can read these but not set the saved ones.
void TerminalScreen::clamp_saved_cursor() {
    VTermState* state = vterm_obtain_state(m_vt);
    VTermPos now;
    vterm_state_get_cursorpos(state, &now);
    const QByteArray pen = pen_sgr(state);
    const bool visible = m_cursor_visible;
    const bool blinking = m_cursor_blinking;
    const CursorShape shape = m_cursor_shape;

    write_to_vterm("\0338");
    VTermPos saved;
    vterm_state_get_cursorpos(state, &saved);
    const int row = std::clamp(saved.row, 0, m_rows - 1);
    const int column = std::clamp(saved.col, 0, m_columns - 1);
    move_cursor(row, column);
    write_to_vterm("\0337");
    move_cursor(now.row, now.col);
    write_to_vterm(pen);

    VTermValue value;
    value.boolean = visible;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORVISIBLE, &value);
    value.boolean = blinking;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORBLINK, &value);
    value.number = shape == CursorShape::underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                   : shape == CursorShape::bar     ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                                   : VTERM_PROP_CURSORSHAPE_BLOCK;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORSHAPE, &value);
}
