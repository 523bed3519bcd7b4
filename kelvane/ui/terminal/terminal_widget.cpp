#include "ui/terminal/terminal_widget.h"

#include "ui/terminal/terminal_screen.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>

namespace {

// The theme's own colours for what the program leaves at its defaults.
const QColor DEFAULT_FOREGROUND(0xd4, 0xd4, 0xd4);
const QColor DEFAULT_BACKGROUND(0x1e, 0x1e, 0x1e);
const QColor SELECTION_BACKGROUND(0x26, 0x4f, 0x78);
const QColor CURSOR_COLOUR(0xd4, 0xd4, 0xd4);

struct Colours {
    QColor foreground;
    QColor background;
};

// The 16 named colours as they read on the dark theme; xterm's own (dark
// blue on black, for one) are made for a light background.
QColor themed(const QColor& colour) {
    static const QHash<QRgb, QColor> named = [] {
        const char* const theme[16] = {
            "#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
            "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff"};
        QHash<QRgb, QColor> map;
        for (int i = 0; i < 16; ++i)
            map.insert(xterm_palette_color(i).rgb(), QColor(QLatin1String(theme[i])));
        return map;
    }();
    return named.value(colour.rgb(), colour);
}

Colours colours_of(const TerminalCell& cell) {
    Colours c{cell.foreground.isValid() ? themed(cell.foreground) : DEFAULT_FOREGROUND,
              cell.background.isValid() ? themed(cell.background) : DEFAULT_BACKGROUND};
    if (cell.reverse)
        std::swap(c.foreground, c.background);
    return c;
}

// Cells drawn together in one call: the same look, and characters whose
// width the font keeps to the cell (a glyph from another font may be wider).
bool same_look(const TerminalCell& a, const TerminalCell& b) {
    return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold &&
           a.italic == b.italic && a.underline == b.underline && a.reverse == b.reverse &&
           a.strike == b.strike;
}

bool joins_a_run(const TerminalCell& cell) {
    return cell.width == 1 &&
           (cell.text.isEmpty() || (cell.text.size() == 1 && cell.text.at(0).unicode() < 0x80));
}

} // namespace

TerminalWidget::TerminalWidget(TerminalScreen* screen, QWidget* parent)
    : QAbstractScrollArea(parent), m_screen(screen) {
    setFocusPolicy(Qt::StrongFocus);
    // Dead keys, compose and input methods give their text through it.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    set_terminal_font(font);
    // Blinking follows the desktop's wish: none when it sets no flash time.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    m_blink.setInterval(flash > 0 ? flash / 2 : 0);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_blink_on = !m_blink_on;
        viewport()->update();
    });
    connect(m_screen, &TerminalScreen::changed, this, &TerminalWidget::_on_changed);
    connect(m_screen, &TerminalScreen::scrolled, this, &TerminalWidget::_on_scrolled);
    connect(m_screen, &TerminalScreen::cursor_changed, this, &TerminalWidget::_on_changed);
    // Moves without a button pressed come only when the program asks for
    // all of them (mode 1003).
    connect(m_screen, &TerminalScreen::mouse_mode_changed, this,
            [this](TerminalScreen::MouseMode mode) {
                viewport()->setMouseTracking(mode == TerminalScreen::MouseMode::move);
            });
    // A selection counts lines of the screen it was made on.
    connect(m_screen, &TerminalScreen::alternate_screen_changed, this, [this] {
        _clear_selection();
        _update_scrollbar();
    });
}

void TerminalWidget::set_terminal_font(const QFont& font) {
    m_font = font;
    // Cells are whole pixels wide; a font whose characters are a fraction
    // wider or narrower is spaced to them, so that a run of characters ends
    // where its last cell does.
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const qreal advance = QFontMetricsF(m_font).horizontalAdvance(QLatin1Char('M'));
    m_cell_width = std::max(1, qRound(advance));
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, m_cell_width - advance);
    const QFontMetrics metrics(m_font);
    m_cell_height = std::max(1, metrics.height());
    m_ascent = metrics.ascent();
    _fit();
    viewport()->update();
}

int TerminalWidget::scrolled_back() const {
    return verticalScrollBar()->maximum() - verticalScrollBar()->value();
}

int TerminalWidget::_top_line() const { return verticalScrollBar()->value(); }

void TerminalWidget::_fit() {
    const int rows = std::max(1, viewport()->height() / m_cell_height);
    const int columns = std::max(TerminalScreen::MIN_COLUMNS, viewport()->width() / m_cell_width);
    if (rows == m_screen->rows() && columns == m_screen->columns())
        return;
    m_screen->resize(rows, columns);
    _clear_selection();
    _update_scrollbar();
    emit resized(m_screen->rows(), m_screen->columns());
}

void TerminalWidget::_update_scrollbar() {
    QScrollBar* bar = verticalScrollBar();
    const bool at_bottom = bar->value() >= bar->maximum();
    // The alternate screen (vim, less) has no scrollback of its own.
    const int back = m_screen->alternate_screen() ? 0 : m_screen->scrollback_size();
    bar->setRange(0, back);
    bar->setPageStep(m_screen->rows());
    bar->setSingleStep(1);
    if (at_bottom)
        bar->setValue(back);
}

void TerminalWidget::_on_changed() {
    // Blinking starts over with every change, as a cursor that moves is
    // seen at once.
    m_blink_on = true;
    if (m_screen->cursor_blinking() && m_blink.interval() > 0 && m_focused)
        m_blink.start();
    else
        m_blink.stop();
    viewport()->update();
}

void TerminalWidget::_on_scrolled(int lines) {
    QScrollBar* bar = verticalScrollBar();
    const bool at_bottom = bar->value() >= bar->maximum();
    const int before = bar->maximum();
    const int value = bar->value();
    _update_scrollbar();
    if (!at_bottom) {
        // Scrolled back: the lines in view stay in view. Lines that the full
        // scrollback let go shift the others up.
        const int dropped = std::max(0, before + lines - bar->maximum());
        bar->setValue(std::max(0, value - dropped));
    }
    // A selection moves with its text, wherever the view is; what went
    // from the scrollback goes from it too.
    if (m_anchor && m_head) {
        const int dropped = std::max(0, before + lines - bar->maximum());
        m_anchor->line -= dropped;
        m_head->line -= dropped;
        if (std::max(m_anchor->line, m_head->line) < 0)
            _clear_selection();
        else if (m_anchor->line < 0)
            m_anchor = Spot{0, 0};
        else if (m_head->line < 0)
            m_head = Spot{0, 0};
    }
    viewport()->update();
}

void TerminalWidget::scrollContentsBy(int, int) { viewport()->update(); }

void TerminalWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    _fit();
}

void TerminalWidget::_clear_selection() {
    m_anchor.reset();
    m_head.reset();
    m_selecting = false;
    viewport()->update();
}

void TerminalWidget::scrollback_changed() {
    _clear_selection();
    _update_scrollbar();
}

bool TerminalWidget::event(QEvent* event) {
    // The window's shortcuts (Ctrl+E, Ctrl+Q, F5, menu letters with Alt...)
    // are keys of the program in the terminal; only the window's own
    // terminal key stays the window's.
    if (event->type() == QEvent::ShortcutOverride && m_input) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The window keeps a new terminal (Ctrl+Shift+T) and the steps from
        // tab to tab (Ctrl+PageUp/PageDown), as desktop terminals do.
        const bool window_key = (key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                                 key->key() == Qt::Key_T) ||
                                (key->modifiers() == Qt::ControlModifier &&
                                 (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown));
        if (!window_key) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent* event) {
    if (m_input && !event->commitString().isEmpty()) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        m_screen->send_key(Qt::Key_unknown, Qt::NoModifier, event->commitString());
    }
    event->accept();
}

QVariant TerminalWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle) {
        const QPoint cursor = m_screen->cursor();
        const int row = verticalScrollBar()->maximum() + cursor.y() - _top_line();
        return QRect(cursor.x() * m_cell_width, row * m_cell_height, m_cell_width, m_cell_height);
    }
    if (query == Qt::ImEnabled)
        return m_input;
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TerminalWidget::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), DEFAULT_BACKGROUND);
    const int visible = viewport()->height() / m_cell_height + 1;
    const int total = verticalScrollBar()->maximum() + m_screen->rows();
    for (int i = 0; i < visible && _top_line() + i < total; ++i)
        _paint_line(painter, _top_line() + i, i * m_cell_height);

    // The cursor, where it is on the screen, when that is in view; none
    // once nothing typed goes anywhere.
    if (!m_input || !m_screen->cursor_visible() || !(m_blink_on || !m_focused))
        return;
    const QPoint cursor = m_screen->cursor();
    const int line = verticalScrollBar()->maximum() + cursor.y();
    const int row = line - _top_line();
    if (row < 0 || row * m_cell_height >= viewport()->height())
        return;
    const QRect cell(cursor.x() * m_cell_width, row * m_cell_height, m_cell_width, m_cell_height);
    if (!m_focused) {
        painter.setPen(CURSOR_COLOUR);
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        return;
    }
    switch (m_screen->cursor_shape()) {
    case TerminalScreen::CursorShape::underline:
        painter.fillRect(cell.adjusted(0, m_cell_height - 2, 0, 0), CURSOR_COLOUR);
        break;
    case TerminalScreen::CursorShape::bar:
        painter.fillRect(QRect(cell.topLeft(), QSize(2, m_cell_height)), CURSOR_COLOUR);
        break;
    case TerminalScreen::CursorShape::block: {
        const TerminalCell under = m_screen->cell(cursor.y(), cursor.x());
        painter.fillRect(cell, CURSOR_COLOUR);
        if (!under.text.isEmpty()) {
            painter.setPen(DEFAULT_BACKGROUND);
            QFont font = m_font;
            font.setBold(under.bold);
            painter.setFont(font);
            painter.drawText(cell.x(), cell.y() + m_ascent, under.text);
        }
        break;
    }
    }
}

void TerminalWidget::_paint_line(QPainter& painter, int line, int y) {
    const int columns = m_screen->columns();
    auto cell_at = [&](int column) {
        return _cell(line, column);
    };
    int column = 0;
    while (column < columns) {
        const TerminalCell first = cell_at(column);
        const bool selected = _selected(line, column);
        // A run of cells that look the same.
        int end = column + std::max(1, first.width);
        QString text = first.text.isEmpty() ? QStringLiteral(" ") : first.text;
        if (joins_a_run(first)) {
            while (end < columns) {
                const TerminalCell next = cell_at(end);
                if (!joins_a_run(next) || !same_look(first, next) ||
                    _selected(line, end) != selected)
                    break;
                text += next.text.isEmpty() ? QStringLiteral(" ") : next.text;
                ++end;
            }
        }
        if (first.width == 0) { // a wide character's second half, painted with it
            column = end;
            continue;
        }
        Colours colours = colours_of(first);
        if (selected)
            colours.background = SELECTION_BACKGROUND;
        const QRect area(column * m_cell_width, y, (end - column) * m_cell_width, m_cell_height);
        if (colours.background != DEFAULT_BACKGROUND)
            painter.fillRect(area, colours.background);
        if (!text.trimmed().isEmpty() && !(first.blink && !m_blink_on)) {
            QFont font = m_font;
            font.setBold(first.bold);
            font.setItalic(first.italic);
            font.setUnderline(first.underline);
            font.setStrikeOut(first.strike);
            painter.setFont(font);
            painter.setPen(colours.foreground);
            painter.drawText(area.x(), y + m_ascent, text);
        } else if (first.underline || first.strike) {
            // Blanks that are underlined still show their line.
            QFont font = m_font;
            font.setUnderline(first.underline);
            font.setStrikeOut(first.strike);
            painter.setFont(font);
            painter.setPen(colours.foreground);
            painter.drawText(area.x(), y + m_ascent, text);
        }
        column = end;
    }
}

void TerminalWidget::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl_shift = (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier);
    if (ctrl_shift && event->key() == Qt::Key_C) {
        copy();
        return;
    }
    if (ctrl_shift && event->key() == Qt::Key_V) {
        paste_clipboard();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    if (mods == Qt::ShiftModifier &&
        (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        const int step = std::max(1, m_screen->rows() - 1);
        bar->setValue(bar->value() + (event->key() == Qt::Key_PageUp ? -step : step));
        return;
    }
    if (!m_input)
        return;
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return; // a modifier on its way to a key, or to a copy
    default: break;
    }
    // What is typed goes where the program is.
    bar->setValue(bar->maximum());
    m_screen->send_key(static_cast<Qt::Key>(event->key()), mods, event->text());
}

void TerminalWidget::set_input_enabled(bool enabled) {
    m_input = enabled;
    viewport()->update(); // the cursor comes or goes
}

void TerminalWidget::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    m_focused = true;
    _on_changed();
}

void TerminalWidget::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_focused = false;
    m_blink.stop();
    viewport()->update();
}

// Tab and Shift+Tab belong to the program, not to the window's focus chain.
bool TerminalWidget::focusNextPrevChild(bool) { return false; }
