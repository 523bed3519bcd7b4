// Any bytes as a remote program's output into the terminal's screen, cut
// into pieces with resizes, keys and pastes between them; then every cell of
// the screen and the scrollback read. A second screen gets the same with
// all of it given to libvterm, none passed over unseen: both must end the
// same, cell for cell.
//
// The first 8 bytes steer: piece lengths, when to resize and to what, when
// to type. The rest is the output, so a recorded session works as a seed
// behind any 8 bytes.
#include "ui/terminal/terminal_screen.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t STEERING = 8;

constexpr std::array KEYS = {Qt::Key_Up,    Qt::Key_Home,      Qt::Key_F1,  Qt::Key_F5,
                             Qt::Key_Enter, Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_C,
                             Qt::Key_5,     Qt::Key_Escape};

void check(const TerminalCell& cell) {
    if (cell.width < 0 || cell.width > 2 || cell.text.size() > 12)
        __builtin_trap();
    if (cell.width == 0 && !cell.text.isEmpty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::array<uint8_t, STEERING> steer{};
    for (size_t i = 0; i < STEERING && i < size; ++i)
        steer[i] = data[i];
    const size_t skip = size < STEERING ? size : STEERING;
    const QByteArrayView output(reinterpret_cast<const char*>(data + skip),
                                static_cast<qsizetype>(size - skip));

    TerminalScreen screen(1 + steer[0] % 40, 1 + steer[1] % 120);
    TerminalScreen whole(screen.rows(), screen.columns());
    whole.set_pass_over_unseen(false);
    // Small, so that dropping the oldest lines and passing over text both
    // happen.
    screen.set_scrollback_capacity(steer[2] % 64);
    whole.set_scrollback_capacity(steer[2] % 64);

    qsizetype at = 0;
    for (size_t piece = 0; at < output.size(); ++piece) {
        const qsizetype length = 1 + steer[3 + piece % 3] * 3;
        const QByteArrayView bytes = output.sliced(at, std::min(length, output.size() - at));
        at += bytes.size();
        const uint8_t last = static_cast<uint8_t>(bytes.back());
        for (TerminalScreen* s : {&screen, &whole}) {
            s->feed(bytes);
            if (steer[6] & (1u << (piece % 8)))
                s->resize(1 + last % 50, 1 + (last * 7 + piece) % 150);
            if (steer[7] & (1u << (piece % 8))) {
                const auto modifiers = Qt::KeyboardModifiers::fromInt((last & 7) << 25);
                s->send_key(KEYS[last % KEYS.size()], modifiers, QString(QChar(last)));
                s->paste(QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), 16))));
            }
        }
    }

    if (screen.cursor() != whole.cursor() || screen.scrollback_size() != whole.scrollback_size() ||
        screen.alternate_screen() != whole.alternate_screen() || screen.title() != whole.title())
        __builtin_trap();
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            if (!(screen.cell(row, column) == whole.cell(row, column)))
                __builtin_trap();
        }
    }
    for (int line = 0; line < screen.scrollback_size(); ++line) {
        for (int column = 0; column < screen.columns(); ++column) {
            if (!(screen.scrollback_cell(line, column) == whole.scrollback_cell(line, column)))
                __builtin_trap();
        }
    }

    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column)
            check(screen.cell(row, column));
        (void)screen.line_text(row);
    }
    for (int line = 0; line < screen.scrollback_size(); ++line) {
        for (int column = 0; column < screen.columns(); ++column)
            check(screen.scrollback_cell(line, column));
        (void)screen.scrollback_text(line);
    }
    const QPoint cursor = screen.cursor();
    if (cursor.x() < 0 || cursor.x() >= screen.columns() || cursor.y() < 0 ||
        cursor.y() >= screen.rows())
        __builtin_trap();
    if (screen.scrollback_size() > screen.scrollback_capacity())
        __builtin_trap();
    (void)screen.bracketed_paste();
    (void)screen.application_cursor_keys();
    return 0;
}
