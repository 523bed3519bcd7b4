// The terminal widget and the mouse: selections (a word, a line), the
// clipboard, the wheel, and what a program that takes the mouse is sent.
#include "ui/terminal/terminal_widget.h"

#include "ui/terminal/terminal_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int WHEEL_LINES = 3; // per notch

} // namespace

QPoint TerminalWidget::_report_cell(const QPoint& position) const {
    // On the screen as the program has it, whatever is scrolled into view.
    return {std::clamp(position.x() / m_cell_width, 0, m_screen->columns() - 1),
            std::clamp(position.y() / m_cell_height, 0, m_screen->rows() - 1)};
}

TerminalWidget::Spot TerminalWidget::_spot_at(const QPoint& position, bool between) const {
    const int row = std::clamp(position.y() / m_cell_height, 0, m_screen->rows() - 1);
    // Between cells, a selection's edge goes to the nearer one: past the
    // middle of a character, it is in.
    const int x = between ? position.x() + m_cell_width / 2 : position.x();
    const int column = std::clamp(x / m_cell_width, 0, m_screen->columns());
    return {_top_line() + row, column};
}

TerminalCell TerminalWidget::_cell(int line, int column) const {
    const int back = verticalScrollBar()->maximum();
    return line < back ? m_screen->scrollback_cell(line, column)
                       : m_screen->cell(line - back, column);
}

bool TerminalWidget::_selected(int line, int column) const {
    if (!m_anchor || !m_head || *m_anchor == *m_head)
        return false;
    const Spot from = std::min(*m_anchor, *m_head);
    const Spot to = std::max(*m_anchor, *m_head);
    const Spot here{line, column};
    return from <= here && here < to;
}

QString TerminalWidget::selected_text() const {
    if (!m_anchor || !m_head || *m_anchor == *m_head)
        return QString();
    const Spot from = std::min(*m_anchor, *m_head);
    const Spot to = std::max(*m_anchor, *m_head);
    QStringList lines;
    for (int line = from.line; line <= to.line; ++line) {
        // Cell by cell, so that columns count as the screen does (a wide
        // character covers two).
        const int first = line == from.line ? from.column : 0;
        const int last = line == to.line ? to.column : m_screen->columns();
        QString text;
        for (int column = first; column < last; ++column) {
            const TerminalCell cell = _cell(line, column);
            if (cell.width == 0)
                continue;
            text += cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
        }
        // Blanks at the end of a line are the screen's, not the text's.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalWidget::copy() {
    const QString text = selected_text();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TerminalWidget::paste_clipboard() {
    if (!m_input)
        return;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_screen->paste(QApplication::clipboard()->text());
}

void TerminalWidget::_update_primary_selection() {
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard->supportsSelection()) {
        const QString text = selected_text();
        if (!text.isEmpty())
            clipboard->setText(text, QClipboard::Selection);
    }
}

void TerminalWidget::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const Spot spot = _spot_at(event->position().toPoint(), true);
    if (m_screen->mouse_mode() != TerminalScreen::MouseMode::none &&
        !(event->modifiers() & Qt::ShiftModifier) && m_input) {
        const QPoint at = _report_cell(event->position().toPoint());
        m_screen->send_mouse_button(at.y(), at.x(), event->button(), true, event->modifiers());
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QApplication::clipboard();
        if (m_input) {
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
            m_screen->paste(clipboard->text(
                clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard));
        }
        return;
    }
    if (event->button() == Qt::LeftButton && m_double_click &&
        m_double_click_time.elapsed() < QApplication::doubleClickInterval() &&
        _spot_at(event->position().toPoint()).line == m_double_click->line) {
        // The third click of three: the whole line.
        m_double_click.reset();
        m_selecting = false;
        m_anchor = Spot{spot.line, 0};
        m_head = Spot{spot.line, m_screen->columns()};
        _update_primary_selection();
        viewport()->update();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_double_click.reset();
        m_selecting = true;
        m_anchor = m_head = spot;
        viewport()->update();
    }
}

void TerminalWidget::mouseMoveEvent(QMouseEvent* event) {
    if (m_screen->mouse_mode() != TerminalScreen::MouseMode::none && !m_selecting &&
        !(event->modifiers() & Qt::ShiftModifier) && m_input) {
        const QPoint at = _report_cell(event->position().toPoint());
        m_screen->send_mouse_move(at.y(), at.x(), event->modifiers());
        return;
    }
    if (!m_selecting)
        return;
    // Past the top or the bottom, the view scrolls along.
    const int y = event->position().toPoint().y();
    if (y < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (y > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    m_head = _spot_at(event->position().toPoint(), true);
    viewport()->update();
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (m_screen->mouse_mode() != TerminalScreen::MouseMode::none && !m_selecting &&
        !(event->modifiers() & Qt::ShiftModifier) && m_input) {
        const QPoint at = _report_cell(event->position().toPoint());
        m_screen->send_mouse_button(at.y(), at.x(), event->button(), false, event->modifiers());
        return;
    }
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        _update_primary_selection();
    }
}

void TerminalWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // A program that takes the mouse gets the second click as a click: Qt
    // gives it here instead of a second press.
    if (m_screen->mouse_mode() != TerminalScreen::MouseMode::none &&
        !(event->modifiers() & Qt::ShiftModifier) && m_input) {
        const QPoint at = _report_cell(event->position().toPoint());
        m_screen->send_mouse_button(at.y(), at.x(), event->button(), true, event->modifiers());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // A word: the cells between blanks around the cell, a wide character's
    // second half with it.
    const Spot spot = _spot_at(event->position().toPoint());
    auto word = [&](int column) {
        if (column < 0 || column >= m_screen->columns())
            return false;
        const TerminalCell cell = _cell(spot.line, column);
        return cell.width == 0 || (!cell.text.isEmpty() && !cell.text.at(0).isSpace());
    };
    if (!word(spot.column))
        return;
    int from = spot.column;
    int to = spot.column;
    while (word(from - 1))
        --from;
    while (word(to + 1))
        ++to;
    m_anchor = Spot{spot.line, from};
    m_head = Spot{spot.line, to + 1};
    m_selecting = false;
    // A third click soon after, on the same line, takes the line.
    m_double_click = {spot.line, from};
    m_double_click_time.start();
    _update_primary_selection();
    viewport()->update();
}

void TerminalWidget::contextMenuEvent(QContextMenuEvent* event) {
    // A program that takes the mouse has the right button too.
    if (m_screen->mouse_mode() != TerminalScreen::MouseMode::none && m_input &&
        !(event->modifiers() & Qt::ShiftModifier))
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy_action = menu->addAction(tr("Kopieren"), this, &TerminalWidget::copy);
    copy_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copy_action->setEnabled(!selected_text().isEmpty());
    QAction* paste_action = menu->addAction(tr("Einfügen"), this, &TerminalWidget::paste_clipboard);
    paste_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    paste_action->setEnabled(m_input);
    menu->popup(event->globalPos());
}

void TerminalWidget::wheelEvent(QWheelEvent* event) {
    // Touchpads give small steps: they add up to notches.
    m_wheel += event->angleDelta().y();
    const int steps = m_wheel / 120;
    m_wheel %= 120;
    event->accept();
    if (steps == 0)
        return;
    if (m_screen->mouse_mode() != TerminalScreen::MouseMode::none && m_input &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        const QPoint at = _report_cell(event->position().toPoint());
        for (int i = 0; i < std::abs(steps); ++i)
            m_screen->send_mouse_wheel(at.y(), at.x(), steps > 0, event->modifiers());
        return;
    }
    if (m_screen->alternate_screen() && m_input) {
        // A full-screen program without the mouse scrolls with the arrow
        // keys, as terminals let it.
        for (int i = 0; i < std::abs(steps) * WHEEL_LINES; ++i)
            m_screen->send_key(steps > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        return;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->value() - steps * WHEEL_LINES);
}
