/*
 * Stands between libvterm and the terminal's signals: callbacks note what libvterm reports in
 * fields, and emit_updates() turns those fields into signals, one batch at a time. Cells and row
 * texts are read on demand, from libvterm or from the scrollback, through the same repair and
 * conversion. Bytes libvterm produces gather in m_output unless m_capture points elsewhere, which
 * lets the mode queries ask libvterm without sending anything. Damage is held back by libvterm
 * until vterm_screen_flush_damage(), so a flush has to come before emit_updates() for changed
 * cells to be announced in that batch.
 */
#include "ui/terminal/terminal_screen.h"

#include "ui/terminal/terminal_scrollback.h"

#include <vterm.h>

#include <algorithm>
#include <utility>

namespace {

QColor resolve(const VTermColor& color, bool foreground) {
    // The default test comes first: libvterm marks a default colour with a flag beside a concrete
    // value, and the branches below would return that value instead of the invalid colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return QColor();
    if (VTERM_COLOR_IS_INDEXED(&color))
        return xterm_palette_color(color.indexed.idx);
    return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// libvterm's UTF-8 decoder lets through what is no character (surrogates,
// values past U+10FFFF); those become U+FFFD instead of broken UTF-16.
void append_code_point(QString& text, uint32_t c) {
    const bool valid = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    const char32_t ucs = valid ? static_cast<char32_t>(c) : U'\uFFFD';
    text += QStringView(QChar::fromUcs4(ucs));
}

// What libvterm puts into chars[0] of the column after a wide character. Test for it before
// reading chars[0] as a character: append_code_point() would make U+FFFD of it.
constexpr uint32_t SECOND_HALF = UINT32_MAX;

// Expects a cell that went through repaired_cell(). A second half gets width 0 and no text but
// keeps its colours and attributes; the underline styles all become a plain yes.
TerminalCell to_cell(const VTermScreenCell& from) {
    TerminalCell cell;
    if (from.chars[0] == SECOND_HALF) {
        cell.width = 0;
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && from.chars[i] != 0; ++i)
            append_code_point(cell.text, from.chars[i]);
        cell.width = from.width == 2 ? 2 : 1;
    }
    cell.foreground = resolve(from.fg, true);
    cell.background = resolve(from.bg, false);
    cell.bold = from.attrs.bold;
    cell.italic = from.attrs.italic;
    cell.underline = from.attrs.underline != VTERM_UNDERLINE_OFF;
    cell.reverse = from.attrs.reverse;
    cell.strike = from.attrs.strike;
    cell.blink = from.attrs.blink;
    return cell;
}

// libvterm 0.1.4 leaves a wide character's second half behind when a narrow
// character or an erase replaces its first half; the new cell then reads as
// wide. No character below U+1100 is wide, so there the leftover is known for
// what it is and shown as the blank it is on other terminals.
bool surely_narrow(uint32_t c) { return c < 0x1100; }

// The cell is read through cell_at, so the screen and the scrollback share the repair. If "a"
// replaced the first half of a wide character, the "a" goes from width 2 to 1 and the marker to
// its right becomes a blank of width 1. The test for column 0 comes first, so cell_at is never
// asked for column -1.
template <class CellAt>
VTermScreenCell repaired_cell(CellAt cell_at, int column) {
    VTermScreenCell cell = cell_at(column);
    if (cell.chars[0] == SECOND_HALF) {
        if (column == 0 || surely_narrow(cell_at(column - 1).chars[0])) {
            cell.chars[0] = 0;
            cell.width = 1;
        }
    } else if (cell.width == 2 && surely_narrow(cell.chars[0])) {
        cell.width = 1;
    }
    return cell;
}

// Blank cells count as spaces, which keeps later text in place; trailing spaces go, also those the
// program wrote, and a blank row gives an empty string. With wide or combining characters an index
// into the result is not a column.
template <class CellAt>
QString row_text(int columns, CellAt cell_at) {
    QString text;
    for (int column = 0; column < columns; ++column) {
        const VTermScreenCell cell = repaired_cell(cell_at, column);
        if (cell.chars[0] == SECOND_HALF)
            continue;
        if (cell.chars[0] == 0) {
            text += QLatin1Char(' ');
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            append_code_point(text, cell.chars[i]);
    }
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

} // namespace

// Nested in the class to reach its private members. The user pointer is the TerminalScreen given
// at registration; the handlers only record, and no signal leaves from inside libvterm.
struct TerminalScreen::Callbacks {
    static TerminalScreen* self(void* user) { return static_cast<TerminalScreen*>(user); }

    static int damage(VTermRect rect, void* user) {
        // VTermRect ends one past the last cell, QRect's corner is the last cell itself: columns 0
        // to 80 become 0 to 79.
        self(user)->damage(QRect(QPoint(rect.start_col, rect.start_row),
                                 QPoint(rect.end_col - 1, rect.end_row - 1)));
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos, int, void* user) {
        TerminalScreen* s = self(user);
        const QPoint at(pos.col, pos.row);
        if (at != s->m_cursor) {
            s->m_cursor = at;
            s->m_cursor_moved = true;
        }
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        TerminalScreen* s = self(user);
        switch (prop) {
        // Visibility, blinking and shape share the flag of the cursor's position, so
        // cursor_changed stands for any of them.
        case VTERM_PROP_CURSORVISIBLE:
            s->m_cursor_visible = value->boolean != 0;
            s->m_cursor_moved = true;
            return 1;
        case VTERM_PROP_CURSORBLINK:
            s->m_cursor_blinking = value->boolean != 0;
            s->m_cursor_moved = true;
            return 1;
        case VTERM_PROP_CURSORSHAPE:
            s->m_cursor_shape =
                value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                   : CursorShape::block;
            s->m_cursor_moved = true;
            return 1;
        case VTERM_PROP_ALTSCREEN:
            // Only a real switch sets the flag. On and off again within one batch still emits the
            // signal, with the final state.
            if (s->m_alternate_screen != (value->boolean != 0)) {
                s->m_alternate_screen = value->boolean != 0;
                s->m_alternate_changed = true;
            }
            return 1;
        case VTERM_PROP_TITLE:
            s->m_title = QString::fromUtf8(value->string);
            s->m_title_changed = true;
            return 1;
        case VTERM_PROP_REVERSE:
            // Every cell's reverse flag turns with it.
            s->damage(QRect(0, 0, s->m_columns, s->m_rows));
            return 1;
        case VTERM_PROP_MOUSE: {
            const MouseMode mode = value->number == VTERM_PROP_MOUSE_CLICK  ? MouseMode::click
                                   : value->number == VTERM_PROP_MOUSE_DRAG ? MouseMode::drag
                                   : value->number == VTERM_PROP_MOUSE_MOVE ? MouseMode::move
                                                                            : MouseMode::none;
            if (mode != s->m_mouse_mode) {
                s->m_mouse_mode = mode;
                s->m_mouse_changed = true;
            }
            return 1;
        }
        default: return 0;
        }
    }

    static int bell(void* user) {
        self(user)->m_bell = true;
        return 1;
    }

    // m_scrolled is a net count: 5 lines pushed and 2 popped before the next emit_updates() are
    // announced as 3, and more popped than pushed gives a negative number.
    static int pushline(int columns, const VTermScreenCell* cells, void* user) {
        TerminalScreen* s = self(user);
        // libvterm pushes from the primary screen only; the check keeps it so
        // should that ever change.
        if (s->m_alternate_screen)
            return 0;
        s->m_scrollback->push(columns, cells);
        ++s->m_scrolled;
        return 1;
    }

    static int popline(int columns, VTermScreenCell* cells, void* user) {
        TerminalScreen* s = self(user);
        // An empty-handed pop returns before the count changes, so m_scrolled follows only lines
        // that really moved.
        if (!s->m_scrollback->pop(columns, cells))
            return 0;
        --s->m_scrolled;
        return 1;
    }

    static void output(const char* bytes, size_t length, void* user) {
        TerminalScreen* s = self(user);
        // While a query has set m_capture, the bytes are its answer and must not reach m_output,
        // from where they would go out through the output signal.
        QByteArray& to = s->m_capture ? *s->m_capture : s->m_output;
        to.append(bytes, static_cast<qsizetype>(length));
    }

    // Positional, in the order of libvterm's struct. The empty slots are moverect and resize;
    // without moverect, libvterm reports moved cells as damage.
    static constexpr VTermScreenCallbacks table = {
        &damage, nullptr, &movecursor, &settermprop, &bell, nullptr, &pushline, &popline,
    };
};

TerminalScreen::TerminalScreen(int rows, int columns, QObject* parent)
    : QObject(parent), m_scrollback(std::make_unique<TerminalScrollback>(DEFAULT_SCROLLBACK)),
      m_rows(std::clamp(rows, 1, MAX_SIZE)), m_columns(std::clamp(columns, MIN_COLUMNS, MAX_SIZE)) {
    // Uses the clamped members, not the arguments, so that libvterm and the bounds checks here
    // agree on the size.
    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &Callbacks::output, this);
    m_screen = vterm_obtain_screen(m_vt);
    // Before the reset below, whose property reports fill in the cursor's visibility, blinking and
    // shape.
    vterm_screen_set_callbacks(m_screen, &Callbacks::table, this);
    // One damage rectangle per flush: feed() flushes once at its end.
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCREEN);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);

    // Read after the reset, so that it is an erased cell with the default colours.
    VTermScreenCell blank;
    vterm_screen_get_cell(m_screen, VTermPos{0, 0}, &blank);
    m_scrollback->set_blank(blank);
    // The reset told its defaults; nobody listens yet.
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
    m_cursor = QPoint(pos.col, pos.row);
    m_damage = QRect();
    m_cursor_moved = m_title_changed = m_alternate_changed = m_mouse_changed = m_bell = false;
}

// Frees the screen and state layers too, so m_screen needs no release of its own.
TerminalScreen::~TerminalScreen() { vterm_free(m_vt); }

// The bounding rectangle of all damage so far: the first and the last cell of a screen together
// mark the whole of it. An empty QRect adds nothing.
void TerminalScreen::damage(const QRect& cells) { m_damage |= cells; }

// Called after each batch of work on libvterm; with nothing collected it emits nothing. Damage is
// clipped to the present size, as it may have been collected before the screen shrank.
void TerminalScreen::emit_updates() {
    // Taken first: a slot may feed again and collect anew.
    const QRect damaged = std::exchange(m_damage, QRect()) & QRect(0, 0, m_columns, m_rows);
    const int scrolled_lines = std::exchange(m_scrolled, 0);
    const bool cursor = std::exchange(m_cursor_moved, false);
    const bool title = std::exchange(m_title_changed, false);
    const bool alternate = std::exchange(m_alternate_changed, false);
    const bool mouse = std::exchange(m_mouse_changed, false);
    const bool rang = std::exchange(m_bell, false);
    const QByteArray out = std::exchange(m_output, QByteArray());

    if (scrolled_lines != 0)
        emit scrolled(scrolled_lines);
    if (!damaged.isEmpty())
        emit changed(damaged);
    if (cursor)
        emit cursor_changed();
    if (title)
        emit title_changed(m_title);
    if (alternate)
        emit alternate_screen_changed(m_alternate_screen);
    if (mouse)
        emit mouse_mode_changed(m_mouse_mode);
    if (rang)
        emit bell();
    if (!out.isEmpty())
        emit output(out);
}

// Outside the screen: a blank cell of width 1 with default colours. The repair may also read the
// column to the left, which the check covers, since it does so only from column 1 on.
TerminalCell TerminalScreen::cell(int row, int column) const {
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return TerminalCell();
    return to_cell(repaired_cell(
        [&](int at) {
            VTermScreenCell cell;
            vterm_screen_get_cell(m_screen, VTermPos{row, at}, &cell);
            return cell;
        },
        column));
}

QString TerminalScreen::line_text(int row) const {
    if (row < 0 || row >= m_rows)
        return QString();
    return row_text(m_columns, [&](int column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
        return cell;
    });
}

int TerminalScreen::scrollback_capacity() const { return m_scrollback->capacity(); }

void TerminalScreen::set_scrollback_capacity(int lines) { m_scrollback->set_capacity(lines); }

int TerminalScreen::scrollback_size() const { return m_scrollback->size(); }

TerminalCell TerminalScreen::scrollback_cell(int index, int column) const {
    return to_cell(repaired_cell([&](int at) { return m_scrollback->cell(index, at); }, column));
}

QString TerminalScreen::scrollback_text(int index) const {
    // The row's length comes from the scrollback, not from m_columns, which is the width of the
    // present screen.
    return row_text(m_scrollback->stored_columns(index),
                    [&](int column) { return m_scrollback->cell(index, column); });
}

// Finds out a mode by having libvterm encode something and catching the bytes. The call must
// finish its output before it returns, as m_capture points to a local; a plain function pointer
// means that lambdas passed here cannot capture.
QByteArray TerminalScreen::probe(void (*call)(VTerm*)) const {
    QByteArray got;
    m_capture = &got;
    call(m_vt);
    m_capture = nullptr;
    return got;
}

// libvterm writes the opening bracket only while the mode is on, so any bytes at all mean yes.
bool TerminalScreen::bracketed_paste() const {
    return !probe([](VTerm* vt) { vterm_keyboard_start_paste(vt); }).isEmpty();
}

// Up is ESC O A in application mode and ESC [ A otherwise.
bool TerminalScreen::application_cursor_keys() const {
    return probe([](VTerm* vt) { vterm_keyboard_key(vt, VTERM_KEY_UP, VTERM_MOD_NONE); }) ==
           "\033OA";
}

// In numeric mode the key types a plain 0; anything else means application mode. send_key() asks
// this before it looks into its keypad table.
bool TerminalScreen::application_keypad() const {
    return probe([](VTerm* vt) { vterm_keyboard_key(vt, VTERM_KEY_KP_0, VTERM_MOD_NONE); }) != "0";
}
