// The program's output on its way into libvterm: taken a bounded amount at
// a time, and plain text that nobody could ever see passed over.
//
// Why passing over is exact. Plain text here is printable characters (UTF-8
// included), CR, LF, TAB and BS: it changes nothing but the cells and the
// cursor, not the pen, the modes, the title or the tab stops, and it rings
// no bell. The scrolling region and the side margins must be the whole
// screen. Then say the rest of the run, after the part passed over, is
//   CR, text with at least `rows` line feeds, CR, text with at least
//   scrollback + rows line feeds.
// Whatever the part passed over left behind (cells, the cursor's row and
// column, a wrap pending at the right margin), the first CR puts the cursor
// into the first column, and `rows` line feeds later it is on the bottom
// row either way. The second CR finds both on the bottom row, and from there
// on the same bytes do the same. The scrollback + rows line feeds after it
// each scroll: the first `rows` push out what was on the screen then, the
// rest push those out of the scrollback. What is on the screen and in the
// scrollback in the end was written after the second CR alone. On the
// alternate screen nothing goes into the scrollback, and the same holds.
#include "ui/terminal/terminal_screen.h"

#include "ui/terminal/terminal_scrollback.h"

#include <vterm.h>

#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace {

bool plain(unsigned char c) {
    return c >= 0x20 || c == '\n' || c == '\r' || c == '\t' || c == '\b';
}

// The length of the plain text `bytes` begins with.
qsizetype plain_run(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    constexpr qsizetype BLOCK = 64;
    qsizetype at = 0;
    // Block by block without a branch per byte: the compiler vectorises it.
    for (; at + BLOCK <= size; at += BLOCK) {
        bool all = true;
        for (qsizetype i = 0; i < BLOCK; ++i)
            all &= plain(data[at + i]);
        if (!all)
            break;
    }
    while (at < size && plain(data[at]))
        ++at;
    return at;
}

} // namespace

// libvterm 0.1.4 takes some 4 bytes of stack for each byte of one write:
// megabytes at once would overflow the stack. It is given pieces that end
// on an ASCII byte, so that no UTF-8 sequence is cut between two writes
// (it would become U+FFFD); escape sequences may be, libvterm's parser
// carries on.
void TerminalScreen::write_to_vterm(const QByteArray& bytes) {
    constexpr qsizetype PIECE = 64 * 1024;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        qsizetype size = std::min(left, PIECE);
        if (size < left) {
            qsizetype cut = size;
            while (cut > 0 && static_cast<unsigned char>(data[cut - 1]) >= 0x80)
                --cut;
            if (cut > 0)
                size = cut;
        }
        vterm_input_write(m_vt, data, static_cast<size_t>(size));
        data += size;
        left -= size;
    }
}

void TerminalScreen::feed(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    const qsizetype unseen = unseen_prefix(bytes);
    if (unseen > 0) {
        pass_over(bytes.first(unseen));
        bytes = bytes.sliced(unseen);
    }
    write_to_vterm(m_guard.take(bytes));
    m_output += m_guard.take_answers();
    vterm_screen_flush_damage(m_screen);
    emit_updates();
}

void TerminalScreen::receive(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    m_queue.append(bytes);
    m_arrived += bytes.size();
    if (queued() > QUEUE_LIMIT)
        drop_backlog();
    if (m_queue_posted)
        return;
    // What comes while little waits is shown at once: a key's echo does
    // not wait for the next turn.
    if (queued() <= FEED_BUDGET) {
        take_queued();
        return;
    }
    m_queue_posted = true;
    QMetaObject::invokeMethod(this, &TerminalScreen::take_queued, Qt::QueuedConnection);
}

void TerminalScreen::take_queued() {
    m_queue_posted = false;
    QByteArrayView waiting = QByteArrayView(m_queue).sliced(m_queue_at);
    if (waiting.isEmpty())
        return;
    // All that waits is looked at: the more came, the more goes unseen.
    // Looked at in vain, it is looked at again once as much came again
    // (a line of megabytes is not scanned anew every turn).
    qsizetype unseen = 0;
    if (m_arrived >= m_looked_at) {
        qsizetype run = 0;
        unseen = unseen_prefix(waiting, &run);
        // A short run ends soon, and looking at what follows it is cheap.
        m_looked_at = unseen > 0 || run < FEED_BUDGET ? 0 : waiting.size();
        m_arrived = 0;
    }
    if (unseen > 0) {
        pass_over(waiting.first(unseen));
        m_queue_at += unseen;
        waiting = waiting.sliced(unseen);
    }
    const qsizetype now = std::min(waiting.size(), FEED_BUDGET);
    const QByteArray piece = waiting.first(now).toByteArray();
    m_queue_at += now;
    if (m_queue_at == m_queue.size()) {
        m_queue.clear();
        m_queue_at = 0;
    } else if (m_queue_at > m_queue.size() / 2) {
        m_queue.remove(0, m_queue_at);
        m_queue_at = 0;
    }
    if (queued() > 0 && !m_queue_posted) {
        m_queue_posted = true;
        QMetaObject::invokeMethod(this, &TerminalScreen::take_queued, Qt::QueuedConnection);
    }
    // Last: a slot of its signals may receive again.
    feed(piece);
}

void TerminalScreen::clear_queue() {
    m_queue.clear();
    m_queue_at = 0;
    m_arrived = 0;
    m_looked_at = 0;
}

void TerminalScreen::drop_backlog() {
    const QByteArray kept = m_queue.last(KEPT_ON_OVERFLOW);
    const qint64 gone = queued() - kept.size();
    clear_queue();
    m_queue = kept;
    m_dropped += gone;
    // What is kept may begin inside a sequence or a character: libvterm and
    // the guard start afresh, and the screen says what happened, on a line
    // of its own.
    write_to_vterm(m_guard.interrupt());
    m_guard = VtermGuard();
    const QString notice = tr("⚠ Ausgabe zu schnell: %1 MB übersprungen")
                               .arg(QString::number(double(gone) / (1024 * 1024), 'f', 1));
    write_to_vterm("\030\r\n\033[0;7m" + notice.toUtf8() + "\033[0m\r\n");
    vterm_screen_flush_damage(m_screen);
    emit_updates();
}

void TerminalScreen::reset() {
    clear_queue();
    write_to_vterm(m_guard.interrupt());
    m_guard = VtermGuard();
    // Off the alternate screen, and the lines of the screen up into the
    // scrollback, before the reset clears it.
    // libvterm's reset leaves the mouse as it was: the modes go first.
    write_to_vterm("\030\033[?1000l\033[?1002l\033[?1003l\033[?2004l\033[?1049l\033[" +
                   QByteArray::number(m_rows) + ";1H" + QByteArray(m_rows, '\n'));
    vterm_screen_reset(m_screen, 1);
    vterm_screen_flush_damage(m_screen);
    damage(QRect(0, 0, m_columns, m_rows));
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
    if (QPoint(pos.col, pos.row) != m_cursor) {
        m_cursor = QPoint(pos.col, pos.row);
        m_cursor_moved = true;
    }
    emit_updates();
}

qsizetype TerminalScreen::unseen_prefix(QByteArrayView bytes, qsizetype* run_length) const {
    if (!m_pass_over_unseen || !m_guard.at_rest())
        return 0;
    const qsizetype after = qsizetype(scrollback_capacity()) + m_rows;
    const qsizetype run = plain_run(bytes);
    if (run_length)
        *run_length = run;
    if (run <= after + m_rows)
        return 0;
    // Back from the run's end: past `after` line feeds to the CR before
    // them, past `rows` more to the CR before those. What goes unseen ends
    // at that.
    const char* data = bytes.data();
    qsizetype end = run;
    const auto back_to = [&](char c, qsizetype times) {
        for (qsizetype i = 0; i < times; ++i) {
            const void* found = memrchr(data, c, static_cast<size_t>(end));
            if (!found)
                return false;
            end = static_cast<const char*>(found) - data;
        }
        return true;
    };
    if (!back_to('\n', after) || !back_to('\r', 1) || !back_to('\n', m_rows) || !back_to('\r', 1) ||
        end == 0)
        return 0;
    return scrolls_whole_screen() ? end : 0;
}

bool TerminalScreen::scrolls_whole_screen() const {
    QByteArray got;
    m_capture = &got;
    // DECRQSS for DECSTBM and DECSLRM; libvterm answers with the margins
    // in effect.
    static constexpr char QUERY[] = "\033P$qr\033\\\033P$qs\033\\";
    vterm_input_write(m_vt, QUERY, sizeof QUERY - 1);
    m_capture = nullptr;
    return got == "\033P1$r1;" + QByteArray::number(m_rows) + "r\033\\\033P1$r1;" +
                      QByteArray::number(m_columns) + "s\033\\";
}

void TerminalScreen::pass_over(QByteArrayView plain) {
    m_passed_over += plain.size();
    // For a view scrolled back: at least this many lines went by, and the
    // lines it showed are gone.
    if (!m_alternate_screen)
        m_scrolled += static_cast<int>(std::min<qsizetype>(plain.count('\n'), 1 << 24));
}
