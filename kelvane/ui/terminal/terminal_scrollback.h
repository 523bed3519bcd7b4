#pragma once

#include <vterm.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

// The lines that scrolled off the top of the primary screen, oldest first,
// at most capacity() of them. A line keeps its cells as libvterm gave them,
// packed into 16 bytes each (a libvterm cell is 40), without the blank cells
// at its end: 10,000 lines of a wide terminal stay a few megabytes.
class TerminalScrollback {
public:
    explicit TerminalScrollback(int capacity) : m_capacity(capacity > 0 ? capacity : 0) {}

    int capacity() const { return m_capacity; }
    // Drops the oldest lines beyond `lines` at once.
    void set_capacity(int lines);
    int size() const { return static_cast<int>(m_lines.size()); }

    // A line that left the screen, `columns` cells wide.
    void push(int columns, const VTermScreenCell* cells);
    // Takes the newest line back onto the screen (the screen grew), written
    // into `columns` cells; false when there is none.
    bool pop(int columns, VTermScreenCell* cells);

    // The cell of line `index` (0 the oldest); past the line's end a blank.
    VTermScreenCell cell(int index, int column) const;
    // The cells the line holds; the rest of the row is blank.
    int stored_columns(int index) const;

    // What a blank cell is: its default colours come from libvterm.
    void set_blank(const VTermScreenCell& blank) { m_blank = blank; }

private:
    struct Packed {
        uint32_t first = 0; // first code point, 0 blank, 0xFFFFFFFF a wide char's second half
        VTermColor fg{};
        VTermColor bg{};
        uint16_t attrs = 0; // VTermScreenCellAttrs' bits and the width
        uint16_t marks = 0; // 1 + index into Line::marks, 0 for none
    };
    static_assert(sizeof(Packed) == 16);
    using Marks = std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL - 1>;
    struct Line {
        std::vector<Packed> cells;
        std::vector<Marks> marks;
    };

    Packed pack(const VTermScreenCell& cell, Line& line) const;
    VTermScreenCell unpack(const Packed& packed, const Line& line) const;
    bool is_blank(const VTermScreenCell& cell) const;

    std::deque<Line> m_lines;
    int m_capacity;
    VTermScreenCell m_blank{};
};
