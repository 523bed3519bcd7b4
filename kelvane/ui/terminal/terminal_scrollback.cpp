/*
 * Keeps each line as packed cells in a deque whose back is the line nearest the screen. push()
 * cuts and packs a row that leaves the screen, and pop() unpacks the newest one again, while
 * cell() reads a line without removing it. Combining marks sit in a table beside the cells of
 * their line, so a packed cell can only be unpacked together with the line it was packed into.
 * Whatever push() cut off comes back as m_blank.
 */
#include "ui/terminal/terminal_scrollback.h"

#include <algorithm>

namespace {

// Layout of Packed::attrs, which pack() and unpack() must agree on. The first seven are masks, the
// last three are shift counts for fields that fill bits 7-8, 9-12 and 13-14.
enum : uint16_t {
    BOLD = 1 << 0,
    ITALIC = 1 << 1,
    BLINK = 1 << 2,
    REVERSE = 1 << 3,
    STRIKE = 1 << 4,
    WIDE = 1 << 5,
    DWL = 1 << 6,
    UNDERLINE_SHIFT = 7, // 2 bits
    FONT_SHIFT = 9,      // 4 bits
    DHL_SHIFT = 13,      // 2 bits
};

} // namespace

void TerminalScrollback::set_capacity(int lines) {
    m_capacity = std::max(lines, 0);
    while (size() > m_capacity)
        m_lines.pop_front();
}

// Only what m_blank can stand in for may count as blank: an empty cell with a coloured background,
// or a space the program printed, has to be stored.
bool TerminalScrollback::is_blank(const VTermScreenCell& cell) const {
    const VTermScreenCellAttrs& a = cell.attrs;
    return cell.chars[0] == 0 && cell.width == 1 && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) &&
           VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !a.bold && !a.underline && !a.italic &&
           !a.blink && !a.reverse && !a.strike && !a.font && !a.dwl && !a.dhl;
}

TerminalScrollback::Packed TerminalScrollback::pack(const VTermScreenCell& cell, Line& line) const {
    Packed p;
    p.first = cell.chars[0];
    p.fg = cell.fg;
    p.bg = cell.bg;
    const VTermScreenCellAttrs& a = cell.attrs;
    p.attrs = static_cast<uint16_t>((a.bold ? BOLD : 0) | (a.italic ? ITALIC : 0) |
                                    (a.blink ? BLINK : 0) | (a.reverse ? REVERSE : 0) |
                                    (a.strike ? STRIKE : 0) | (cell.width == 2 ? WIDE : 0) |
                                    (a.dwl ? DWL : 0) | (a.underline << UNDERLINE_SHIFT) |
                                    (a.font << FONT_SHIFT) | (a.dhl << DHL_SHIFT));
    // A continuation cell (0xFFFFFFFF) has no marks; a blank one ends at 0.
    if (p.first != 0 && p.first != UINT32_MAX && cell.chars[1] != 0) {
        Marks marks{};
        // The base character is already in `first`, so chars[1] goes to marks[0]; unused places
        // stay 0 and end the list when it is copied back.
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            marks[i - 1] = cell.chars[i];
        line.marks.push_back(marks);
        // Taken after the push_back, so the first marked cell of a line gets 1 and 0 stays free
        // for none.
        p.marks = static_cast<uint16_t>(line.marks.size());
    }
    return p;
}

VTermScreenCell TerminalScrollback::unpack(const Packed& p, const Line& line) const {
    VTermScreenCell cell{};
    cell.chars[0] = p.first;
    if (p.marks != 0) {
        const Marks& marks = line.marks[p.marks - 1];
        std::copy(marks.begin(), marks.end(), cell.chars + 1);
    }
    cell.width = (p.attrs & WIDE) ? 2 : 1;
    cell.fg = p.fg;
    cell.bg = p.bg;
    VTermScreenCellAttrs& a = cell.attrs;
    a.bold = (p.attrs & BOLD) != 0;
    a.italic = (p.attrs & ITALIC) != 0;
    a.blink = (p.attrs & BLINK) != 0;
    a.reverse = (p.attrs & REVERSE) != 0;
    a.strike = (p.attrs & STRIKE) != 0;
    a.dwl = (p.attrs & DWL) != 0;
    // With underline 2 and font 1, attrs is 256 + 512 = 768; shifted right by 7 that is 6, and the
    // mask 3 cuts the font's bit off and leaves 2.
    a.underline = (p.attrs >> UNDERLINE_SHIFT) & 3;
    a.font = (p.attrs >> FONT_SHIFT) & 15;
    a.dhl = (p.attrs >> DHL_SHIFT) & 3;
    return cell;
}

void TerminalScrollback::push(int columns, const VTermScreenCell* cells) {
    // Without this, an empty deque would count as full below and pop_front() would run on it.
    if (m_capacity == 0)
        return;
    // Only the blanks at the end go: a row of 80 columns holding "ls" keeps 2 cells, and an empty
    // row is still kept as a line with none.
    int used = columns;
    while (used > 0 && is_blank(cells[used - 1]))
        --used;
    Line line;
    line.cells.reserve(static_cast<size_t>(used));
    for (int column = 0; column < used; ++column)
        line.cells.push_back(pack(cells[column], line));
    if (size() == m_capacity)
        m_lines.pop_front();
    m_lines.push_back(std::move(line));
}

bool TerminalScrollback::pop(int columns, VTermScreenCell* cells) {
    if (m_lines.empty())
        return false;
    // A reference into the deque, so the line may only be removed once the row is written.
    const Line& line = m_lines.back();
    const int stored = static_cast<int>(line.cells.size());
    for (int column = 0; column < columns; ++column) {
        cells[column] =
            column < stored ? unpack(line.cells[static_cast<size_t>(column)], line) : m_blank;
    }
    // libvterm steps through the row by each cell's width and writes a wide
    // character's second half itself: one cut at the new right margin
    // becomes a blank, as it would be on the screen.
    if (columns > 0 && cells[columns - 1].width == 2)
        cells[columns - 1] = m_blank;
    // A second half in the first column has no character to its left to belong to.
    if (columns > 0 && cells[0].chars[0] == UINT32_MAX)
        cells[0] = m_blank;
    m_lines.pop_back();
    return true;
}

VTermScreenCell TerminalScrollback::cell(int index, int column) const {
    // Checked before the casts to size_t, which would turn a negative index into a huge one.
    if (index < 0 || index >= size() || column < 0)
        return m_blank;
    const Line& line = m_lines[static_cast<size_t>(index)];
    if (column >= static_cast<int>(line.cells.size()))
        return m_blank;
    return unpack(line.cells[static_cast<size_t>(column)], line);
}

int TerminalScrollback::stored_columns(int index) const {
    // An unknown index gives 0, just as a blank line does.
    if (index < 0 || index >= size())
        return 0;
    return static_cast<int>(m_lines[static_cast<size_t>(index)].cells.size());
}
