#pragma once

#include "ui/terminal/terminal_cell.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QTimer>

#include <optional>

class TerminalScreen;

// Paints a TerminalScreen and hands it the keyboard and the mouse: cells in
// a monospace font (wide characters over two), colours, bold, italic,
// underline, strike and reverse; the cursor, blinking unless the desktop
// turned blinking off; the scrollback with the wheel and Shift+PageUp/Down.
// Text is selected with the mouse (a double click takes a word, a third
// click the line), copied with Ctrl+Shift+C and pasted with Ctrl+Shift+V or
// the middle button; the right button offers both.
// Its size in cells follows the widget's: resized() tells the new one.
//
// It only shows and forwards: the screen holds what is shown, and the bytes
// the screen sends come out of the screen's output().
class TerminalWidget : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TerminalWidget(TerminalScreen* screen, QWidget* parent = nullptr);

    TerminalScreen* screen() const { return m_screen; }
    void set_terminal_font(const QFont& font);
    QFont terminal_font() const { return m_font; }
    QSize cell_size() const { return {m_cell_width, m_cell_height}; }
    // Lines scrolled back from the bottom; 0 while the screen is in view.
    int scrolled_back() const;
    // The selected text, lines joined with line ends; empty without one.
    QString selected_text() const;
    void copy();
    void paste_clipboard();
    // Neither keys nor paste go to the screen (the session is over).
    void set_input_enabled(bool enabled);

    // The screen's scrollback was bounded anew: the view follows.
    void scrollback_changed();
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // The size in cells changed (the widget was resized or the font changed).
    void resized(int rows, int columns);

protected:
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A place in the whole text: line 0 is the oldest of the scrollback,
    // the screen's rows come after it.
    struct Spot {
        int line = 0;
        int column = 0;
        auto operator<=>(const Spot&) const = default;
    };

    void _on_changed();
    void _on_scrolled(int lines);
    void _fit();
    void _update_scrollbar();
    int _top_line() const; // the whole text's line at the top of the view
    // The cell under `position`, or with `between` the nearer edge.
    Spot _spot_at(const QPoint& position, bool between = false) const;
    // The screen's cell under `position`, for the program's mouse reports.
    QPoint _report_cell(const QPoint& position) const;
    void _clear_selection();
    // A cell of the scrollback (lines before the screen's) or the screen.
    TerminalCell _cell(int line, int column) const;
    bool _selected(int line, int column) const;
    void _update_primary_selection();
    // The cell of the screen's row, or the scrollback's line.
    void _paint_line(QPainter& painter, int line, int y);

    TerminalScreen* m_screen;
    QFont m_font;
    int m_cell_width = 8;
    int m_cell_height = 16;
    int m_ascent = 12;
    bool m_input = true;
    bool m_focused = false;
    bool m_blink_on = true;
    int m_wheel = 0; // wheel steps short of a notch
    QTimer m_blink;
    // The selection, from where the button went down to where it is now.
    bool m_selecting = false;
    // Where the last double click was, and when: a third click takes the line.
    std::optional<Spot> m_double_click;
    QElapsedTimer m_double_click_time;
    std::optional<Spot> m_anchor;
    std::optional<Spot> m_head;
};
