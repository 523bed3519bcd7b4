#pragma once

#include <QColor>
#include <QString>

// One cell of the terminal as the widget paints it. Colours are resolved
// (the xterm palette for indexed ones); an invalid colour is the terminal's
// default, which the widget takes from its theme. Reverse is left to the
// widget to apply, so that it can swap its own default colours too; it
// already includes the screen-wide reverse video (DECSCNM).
struct TerminalCell {
    // The grapheme: a base character and the combining characters after it.
    // Empty for a blank cell and for the column a wide character's second
    // half covers.
    QString text;
    // 2 for a wide character, 0 for the column of its second half (nothing
    // to paint there), 1 otherwise.
    int width = 1;
    QColor foreground;
    QColor background;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    bool strike = false;
    bool blink = false;

    bool operator==(const TerminalCell&) const = default;
};

// xterm's 256 colours: the 16 of its default resources, the 6×6×6 cube and
// the 24 greys. Out of range: invalid.
QColor xterm_palette_color(int index);
