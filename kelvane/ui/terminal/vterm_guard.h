#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

// What libvterm 0.1.4 must not be given as it comes, found by fuzzing it:
// - a CSI sequence's parameters past the 16th are written outside an array
//   (memory corruption from any program's output): they are dropped;
// - REP (CSI b) of a wide character that reaches the right margin writes
//   through a null pointer, and REP before anything was printed never
//   returns: REP goes on only right after an ASCII character, as tmux has
//   it (ncurses, the one user of REP, sends nothing else);
// - DECRQSS for a setting libvterm does not know makes it call vsnprintf
//   with an argument that is not there: such a request is answered here
//   as xterm does ("not valid") and not given to libvterm;
// - a C1 control written as UTF-8 is printed as a character of width -1,
//   which puts the cursor outside the screen: it is dropped, and a UTF-8
//   sequence cut short by a control becomes U+FFFD here, as libvterm would
//   otherwise join its beginning to what follows the control (so does a
//   byte that begins no sequence);
// - SM and RM with several modes set or reset only the first: they go one
//   by one;
// - a UTF-8 sequence cut between two writes becomes U+FFFD, and an escape
//   sequence left open would take in what the screen writes of its own on a
//   resize: both wait here for the rest.
// An escape sequence goes to libvterm only whole, so one given up on (by
// ESC, CAN or SUB) never reaches it; only the controls in it, which libvterm
// carries out where they stand, do. Strings too long to wait for (OSC, DCS…)
// go on as they come. Everything else passes unchanged, and libvterm parses
// and interprets it all; the guard follows the bytes only as far as these
// need.
class VtermGuard {
public:
    static constexpr int MAX_SEPARATORS = 15; // 16 parameters
    // Longer, a string goes on as it comes; a CSI's parameters past it are
    // dropped; other sequences are given up on.
    static constexpr qsizetype MAX_HELD = 256;

    // The program's output: what libvterm may be given now.
    QByteArray take(QByteArrayView bytes);
    // What the terminal answers of itself, for what take() kept from
    // libvterm; once.
    QByteArray take_answers() { return std::exchange(m_answers, QByteArray()); }

    // Between sequences: libvterm has all it was given, its parser and its
    // UTF-8 decoder wait for nothing.
    bool at_rest() const { return m_state == State::text; }
    // Before the screen writes sequences of its own into libvterm: what
    // libvterm must be given first to be between sequences (a CAN when it
    // is inside a string passed on as it came). The rest of that string is
    // then dropped here.
    QByteArray interrupt();

private:
    enum class State { text, utf8, escape, csi, string };
    // What becomes of the string at hand.
    enum class Str { held, passed, dropped };

    void text_byte(unsigned char byte, QByteArray& out);
    void escape_byte(unsigned char byte, QByteArray& out);
    void csi_byte(unsigned char byte, QByteArray& out);
    void string_byte(unsigned char byte, QByteArray& out);
    void begin_escape(bool repeat);
    void give_up(QByteArray& out);
    void end_csi(unsigned char final, QByteArray& out);
    void end_string(QByteArray& out);
    bool setting_request() const;
    static QByteArray modes_one_by_one(const QByteArray& held, unsigned char final);

    State m_state = State::text;
    QByteArray m_held;   // the sequence at hand, or the UTF-8 sequence begun
    QByteArray m_inside; // the controls in the sequence at hand
    // Whether the last byte was a printed ASCII character, the one REP may
    // repeat; and whether it was when the sequence at hand began.
    bool m_after_ascii = false;
    bool m_repeat = false;

    // The CSI sequence at hand.
    int m_separators = 0;
    bool m_full = false; // the rest of its parameters goes

    // The string at hand: a DCS, and where its content begins in m_held.
    Str m_string = Str::held;
    bool m_string_escape = false; // an ESC in it, which may begin its end
    bool m_dcs = false;
    qsizetype m_content = 0;

    int m_needed = 0; // continuation bytes the UTF-8 sequence at hand lacks
    QByteArray m_answers;
};
