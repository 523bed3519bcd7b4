#pragma once

#include "ui/terminal/terminal_cell.h"
#include "ui/terminal/vterm_guard.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

struct VTerm;
struct VTermScreen;
class TerminalScrollback;

// The screen of a terminal (xterm-256color, UTF-8) between the remote
// program and the widget that paints it: bytes from the program go in
// through feed(), libvterm interprets them, and the cells, cursor, modes and
// scrollback come out for painting. What the terminal says back (answers to
// the program's queries, keys, pastes, mouse reports) comes out as output().
// Rows and columns count from 0; in a QPoint or QRect x is the column and y
// the row.
//
// Signals are given once libvterm has finished with the bytes or key at
// hand, never from inside it, so a slot may feed or send again at once.
// What of the output would make libvterm 0.1.4 crash, hang or corrupt its
// memory is kept from it (vterm_guard.h, terminal_resize.cpp).
class TerminalScreen : public QObject {
    Q_OBJECT

public:
    enum class MouseMode { none, click, drag, move };
    enum class CursorShape { block, underline, bar };
    Q_ENUM(MouseMode)
    Q_ENUM(CursorShape)

    static constexpr int DEFAULT_SCROLLBACK = 10000;
    static constexpr int MAX_SIZE = 1000; // rows or columns
    // libvterm 0.1.4 writes through a null pointer for a wide character on
    // a screen of one column.
    static constexpr int MIN_COLUMNS = 2;

    explicit TerminalScreen(int rows = 24, int columns = 80, QObject* parent = nullptr);
    ~TerminalScreen() override;

    // Output of the remote program, in pieces of any size (a UTF-8 sequence
    // or an escape sequence may be cut anywhere), taken at once.
    //
    // Plain text whose every line would scroll off the screen and out of
    // the scrollback within the same piece is passed over unseen: only its
    // line count is told (scrolled()). The cells, the cursor and the
    // scrollback come out the same as with all of it given to libvterm, and
    // `cat` of a large file shows its end in the time it takes to arrive.
    void feed(QByteArrayView bytes);
    // The same as the connection hands it, however much at once: at most
    // FEED_BUDGET bytes are given to libvterm per turn of the event loop,
    // the rest waits here (queued()), so the window stays responsive. What
    // waits is looked at whole for text to pass over.
    void receive(const QByteArray& bytes);
    qsizetype queued() const { return m_queue.size() - m_queue_at; }
    static constexpr qsizetype FEED_BUDGET = 256 * 1024; // some 10 ms of libvterm
    // At most this much waits: a program that prints faster than the screen
    // takes it (`cat /dev/urandom`) would fill the memory. Past it, what
    // waits goes but its newest part, and the screen says how much went.
    static constexpr qsizetype QUEUE_LIMIT = 32 * 1024 * 1024;
    static constexpr qsizetype KEPT_ON_OVERFLOW = 1024 * 1024;
    qint64 dropped() const { return m_dropped; }
    // A terminal as a new one is (modes, colours, the alternate screen, the
    // cursor); what waited goes, and the screen's lines go into the
    // scrollback first.
    void reset();
    // Whether plain text is passed over as above (the default): tests and
    // the fuzzer compare with and without.
    void set_pass_over_unseen(bool on) { m_pass_over_unseen = on; }
    // Bytes passed over so far.
    qint64 passed_over() const { return m_passed_over; }
    // Sizes are kept within 1 (MIN_COLUMNS for columns) and MAX_SIZE. Lines
    // are not reflowed (libvterm 0.1 cannot): what no longer fits at the
    // right is cut off. A screen with fewer rows pushes lines from the top
    // into the scrollback, one with more takes them back. The scrolling
    // region is reset, as on xterm.
    void resize(int rows, int columns);
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // Outside the screen: a blank cell.
    TerminalCell cell(int row, int column) const;
    // The row's text, a wide character once, trailing blanks cut.
    QString line_text(int row) const;

    QPoint cursor() const { return m_cursor; }
    bool cursor_visible() const { return m_cursor_visible; }
    bool cursor_blinking() const { return m_cursor_blinking; }
    CursorShape cursor_shape() const { return m_cursor_shape; }
    bool alternate_screen() const { return m_alternate_screen; }
    QString title() const { return m_title; }

    int scrollback_capacity() const;
    // Drops the oldest lines beyond `lines` at once; 0 keeps none.
    void set_scrollback_capacity(int lines);
    int scrollback_size() const;
    // Line `index` of the scrollback, 0 the oldest, scrollback_size() - 1 the
    // one just above the screen.
    TerminalCell scrollback_cell(int index, int column) const;
    QString scrollback_text(int index) const;

    // Modes the program asked for, as the keyboard and paste follow them.
    bool bracketed_paste() const;
    bool application_cursor_keys() const;
    bool application_keypad() const;
    MouseMode mouse_mode() const { return m_mouse_mode; }

    // A key as the widget got it: special keys through libvterm's table,
    // characters as text, Ctrl and Alt as xterm sends them by default.
    void send_key(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = QString());
    // Text as one paste: bracketed when the program asked for it, line
    // breaks sent as the Enter key does.
    void paste(const QString& text);
    // Mouse reports, in the form the program asked for (nothing when it did
    // not ask): a move, a button pressed or released, a wheel step.
    void send_mouse_move(int row, int column, Qt::KeyboardModifiers modifiers);
    void send_mouse_button(int row, int column, Qt::MouseButton button, bool pressed,
                           Qt::KeyboardModifiers modifiers);
    void send_mouse_wheel(int row, int column, bool up, Qt::KeyboardModifiers modifiers);

signals:
    // Bytes for the remote program.
    void output(const QByteArray& bytes);
    // The cells that changed, together, once per feed() or resize().
    void changed(const QRect& cells);
    // Lines that moved from the screen into the scrollback in that same call
    // (negative: back onto a screen that grew), for a view scrolled back to
    // stay on the lines it shows. The oldest may have gone meanwhile.
    void scrolled(int lines);
    void cursor_changed();
    void title_changed(const QString& title);
    void alternate_screen_changed(bool active);
    void mouse_mode_changed(TerminalScreen::MouseMode mode);
    // Once per feed() however many BELs it held.
    void bell();

private:
    struct Callbacks;
    friend struct Callbacks;

    // What libvterm would send for `call`, without sending it: libvterm
    // 0.1 keeps some modes to itself, and its keyboard follows them.
    QByteArray probe(void (*call)(VTerm*)) const;
    void send_char(char32_t c, int vterm_modifiers);
    // Bytes of our own for libvterm, to move its cursor where its API cannot.
    void write_to_vterm(const QByteArray& bytes);
    void move_cursor(int row, int column);
    void clamp_saved_cursor();
    void emit_updates();
    void damage(const QRect& cells);
    // How much of `bytes` may go unseen, as feed() says; 0 if nothing.
    // `run_length`: how much plain text it begins with.
    qsizetype unseen_prefix(QByteArrayView bytes, qsizetype* run_length = nullptr) const;
    // Whether the scrolling region and the side margins are the whole
    // screen, as libvterm reports them.
    bool scrolls_whole_screen() const;
    void pass_over(QByteArrayView plain);
    void take_queued();
    void drop_backlog();
    void clear_queue();

    VTerm* m_vt = nullptr;
    VTermScreen* m_screen = nullptr;
    std::unique_ptr<TerminalScrollback> m_scrollback;
    int m_rows = 0;
    int m_columns = 0;

    QPoint m_cursor;
    bool m_cursor_visible = true;
    bool m_cursor_blinking = false;
    CursorShape m_cursor_shape = CursorShape::block;
    bool m_alternate_screen = false;
    MouseMode m_mouse_mode = MouseMode::none;
    QString m_title;

    // What happened inside libvterm, told when it is done.
    QByteArray m_output;
    VtermGuard m_guard;
    mutable QByteArray* m_capture = nullptr;
    QRect m_damage;
    int m_scrolled = 0;
    bool m_cursor_moved = false;
    bool m_title_changed = false;
    bool m_alternate_changed = false;
    bool m_mouse_changed = false;
    bool m_bell = false;

    // Output received and not yet fed: from m_queue_at on.
    QByteArray m_queue;
    qsizetype m_queue_at = 0;
    bool m_queue_posted = false;
    // Bytes received since the queue was last looked at for text to pass
    // over, and how much it held then without any.
    qsizetype m_arrived = 0;
    qsizetype m_looked_at = 0;
    bool m_pass_over_unseen = true;
    qint64 m_passed_over = 0;
    qint64 m_dropped = 0;
};
