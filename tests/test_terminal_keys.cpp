// What the terminal sends for keys, pastes and the mouse: the bytes xterm
// sends by default, in the modes the program asked for.
#include "ui/terminal/terminal_screen.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Puts the cursor keys into application mode: Up then sends ESC O A in place of ESC [ A. The tests
// feed it as if the program had printed it.
const QByteArray APP_CURSOR = "\033[?1h";
const QByteArray APP_KEYPAD = "\033=";

// Taking the parameter as the flags type turns a single enumerator into a flag set, so the auto
// constants in keys_data() all share the type of the modifiers column.
Qt::KeyboardModifiers mods(Qt::KeyboardModifiers m) { return m; }

} // namespace

// Each slot runs once per row of its _data() partner, on a new 24 by 80 screen, so no mode leaks
// from one row to the next. Modes are set only by feeding the escape sequences a program would
// print, and results are read from the output signal or, in modes(), from the getters.
class TestTerminalKeys : public QObject {
    Q_OBJECT

private slots:
    void keys_data() {
        QTest::addColumn<QByteArray>("mode"); // what the program sent first
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");

        const auto none = mods(Qt::NoModifier);
        const auto shift = mods(Qt::ShiftModifier);
        const auto ctrl = mods(Qt::ControlModifier);
        const auto alt = mods(Qt::AltModifier);
        const auto keypad = mods(Qt::KeypadModifier);
        // The typed parameters convert the literals before they are streamed. Qt Test stores a
        // bare string literal as a QString, which would fail the type check of a QByteArray
        // column.
        const auto row = [](const char* name, const QByteArray& mode, int key,
                            Qt::KeyboardModifiers m, const QString& text,
                            const QByteArray& expected) {
            QTest::newRow(name) << mode << key << m << text << expected;
        };

        row("Up", "", Qt::Key_Up, none, "", "\033[A");
        row("Up, application", APP_CURSOR, Qt::Key_Up, none, "", "\033OA");
        row("Down", "", Qt::Key_Down, none, "", "\033[B");
        row("Right, application", APP_CURSOR, Qt::Key_Right, none, "", "\033OC");
        row("Left", "", Qt::Key_Left, none, "", "\033[D");
        // The modifier parameter is 1 plus a bit for each modifier: Shift 1, Alt 2, Ctrl 4. Ctrl
        // therefore gives 1 + 4 = 5, Shift 2 and Alt 3. The parameter needs the ESC [ form, so
        // application mode makes no difference to a modified arrow.
        row("Ctrl+Up", "", Qt::Key_Up, ctrl, "", "\033[1;5A");
        row("Ctrl+Up, application", APP_CURSOR, Qt::Key_Up, ctrl, "", "\033[1;5A");
        row("Shift+Right", "", Qt::Key_Right, shift, "", "\033[1;2C");
        row("Alt+Left", "", Qt::Key_Left, alt, "", "\033[1;3D");
        row("Home", "", Qt::Key_Home, none, "", "\033[H");
        row("Home, application", APP_CURSOR, Qt::Key_Home, none, "", "\033OH");
        row("End", "", Qt::Key_End, none, "", "\033[F");
        row("End, application", APP_CURSOR, Qt::Key_End, none, "", "\033OF");
        row("Insert", "", Qt::Key_Insert, none, "", "\033[2~");
        row("Delete", "", Qt::Key_Delete, none, "", "\033[3~");
        row("PageUp", "", Qt::Key_PageUp, none, "", "\033[5~");
        row("PageDown", "", Qt::Key_PageDown, none, "", "\033[6~");
        row("Shift+PageUp", "", Qt::Key_PageUp, shift, "", "\033[5;2~");
        row("F1", "", Qt::Key_F1, none, "", "\033OP");
        row("F4", "", Qt::Key_F4, none, "", "\033OS");
        // The numbers have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23. They cannot
        // be computed by simply counting up from F5.
        row("F5", "", Qt::Key_F5, none, "", "\033[15~");
        row("F6", "", Qt::Key_F6, none, "", "\033[17~");
        row("F10", "", Qt::Key_F10, none, "", "\033[21~");
        row("F11", "", Qt::Key_F11, none, "", "\033[23~");
        row("F12", "", Qt::Key_F12, none, "", "\033[24~");
        row("Shift+F1", "", Qt::Key_F1, shift, "", "\033[1;2P");
        row("Ctrl+F5", "", Qt::Key_F5, ctrl, "", "\033[15;5~");
        row("Tab", "", Qt::Key_Tab, none, "\t", "\t");
        // Qt reports Shift+Tab as a key of its own, Key_Backtab.
        row("Shift+Tab", "", Qt::Key_Backtab, shift, "", "\033[Z");
        row("Ctrl+Tab", "", Qt::Key_Tab, ctrl, "", "\t");
        // The text handed in is \b, yet DEL is expected: here the key decides, not the text. Ctrl
        // swaps it for \b.
        row("Backspace", "", Qt::Key_Backspace, none, "\b", "\x7f");
        row("Ctrl+Backspace", "", Qt::Key_Backspace, ctrl, "", "\b");
        row("Alt+Backspace", "", Qt::Key_Backspace, alt, "", "\033\x7f");
        row("Return", "", Qt::Key_Return, none, "\r", "\r");
        row("Shift+Return", "", Qt::Key_Return, shift, "\r", "\r");
        row("Alt+Return", "", Qt::Key_Return, alt, "\r", "\033\r");
        row("Return, newline mode", "\033[20h", Qt::Key_Return, none, "\r", "\r\n");
        row("Escape", "", Qt::Key_Escape, none, "\033", "\033");
        row("keypad Enter", "", Qt::Key_Enter, keypad, "\r", "\r");
        // In application mode a keypad key sends ESC O and its character plus 0x40: CR 0x0d
        // becomes M, 5 (0x35) becomes u, minus (0x2d) becomes m.
        row("keypad Enter, application", APP_KEYPAD, Qt::Key_Enter, keypad, "\r", "\033OM");
        row("keypad 5", "", Qt::Key_5, keypad, "5", "5");
        row("keypad 5, application", APP_KEYPAD, Qt::Key_5, keypad, "5", "\033Ou");
        row("keypad minus, application", APP_KEYPAD, Qt::Key_Minus, keypad, "-", "\033Om");
        // Same key code and mode as the row for the keypad, but without KeypadModifier; that flag
        // alone tells the two apart.
        row("5 beside application keypad", APP_KEYPAD, Qt::Key_5, none, "5", "5");
        row("Ctrl+C", "", Qt::Key_C, ctrl, "\x03", "\x03");
        // With no text to go by, the byte comes from the key: A is 0x41, and its low five bits
        // give 0x01. Ctrl+C above brings its control character as text and must still send it just
        // once.
        row("Ctrl+A", "", Qt::Key_A, ctrl, "", "\x01");
        row("Ctrl+Shift+Z", "", Qt::Key_Z, ctrl | shift, "", "\x1a");
        row("Ctrl+I", "", Qt::Key_I, ctrl, "", "\t");
        row("Ctrl+M", "", Qt::Key_M, ctrl, "", "\r");
        row("Ctrl+J", "", Qt::Key_J, ctrl, "", "\n");
        // The length is given because a literal would end at the NUL; the expected value would be
        // empty, which keys() takes to mean that nothing is sent.
        row("Ctrl+Space", "", Qt::Key_Space, ctrl, "", QByteArray("\0", 1));
        row("Ctrl+[", "", Qt::Key_BracketLeft, ctrl, "", "\033");
        row("Ctrl+\\", "", Qt::Key_Backslash, ctrl, "", "\x1c");
        row("Ctrl+]", "", Qt::Key_BracketRight, ctrl, "", "\x1d");
        row("Ctrl+_", "", Qt::Key_Underscore, ctrl | shift, "", "\x1f");
        // An exception to the low five bits, which would make 0x1f out of 0x3f; DEL is expected.
        row("Ctrl+?", "", Qt::Key_Question, ctrl | shift, "", "\x7f");
        row("Ctrl+1 types 1", "", Qt::Key_1, ctrl, "1", "1");
        row("Ctrl+Alt+C", "", Qt::Key_C, ctrl | alt, "", "\033\x03");
        row("Alt+x", "", Qt::Key_X, alt, "x", "\033x");
        row("Alt+Shift+X", "", Qt::Key_X, alt | shift, "X", "\033X");
        // The letter has to come from the key code, which is the same for x and X; without Shift
        // it is the small one.
        row("Alt+x without text", "", Qt::Key_X, alt, "", "\033x");
        row("Shift+Space", "", Qt::Key_Space, shift, " ", " ");
        row("a", "", Qt::Key_A, none, "a", "a");
        row("é", "", Qt::Key_Eacute, none, "é", "\xc3\xa9");
        row("Alt+ö", "", Qt::Key_Odiaeresis, alt, "ö", "\033\xc3\xb6");
        // Input that belongs to no key goes out as its UTF-8 text, here two letters and the three
        // bytes of the euro sign.
        row("composed text", "", Qt::Key_unknown, none, "ab€", "ab\xe2\x82\xac");
        row("Shift alone", "", Qt::Key_Shift, shift, "", "");
    }

    void keys() {
        QFETCH(QByteArray, mode);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        TerminalScreen screen(24, 80);
        screen.feed(mode);
        QSignalSpy output(&screen, &TerminalScreen::output);
        screen.send_key(static_cast<Qt::Key>(key), modifiers, text);
        // One key makes one signal, so an ESC prefix and what follows it leave together. An empty
        // expectation means no signal at all, not one with empty bytes.
        QCOMPARE(output.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(output[0][0].toByteArray(), expected);
    }

    void modes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("cursor");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<TerminalScreen::MouseMode>("mouse");
        using M = TerminalScreen::MouseMode;

        QTest::newRow("none") << QByteArray() << false << false << false << M::none;
        QTest::newRow("bracketed paste")
            << QByteArray("\033[?2004h") << true << false << false << M::none;
        QTest::newRow("bracketed paste off")
            << QByteArray("\033[?2004h\033[?2004l") << false << false << false << M::none;
        QTest::newRow("application cursor") << APP_CURSOR << false << true << false << M::none;
        QTest::newRow("application keypad") << APP_KEYPAD << false << false << true << M::none;
        QTest::newRow("keypad back") << APP_KEYPAD + "\033>" << false << false << false << M::none;
        QTest::newRow("clicks") << QByteArray("\033[?1000h") << false << false << false << M::click;
        QTest::newRow("drags") << QByteArray("\033[?1002h") << false << false << false << M::drag;
        QTest::newRow("moves") << QByteArray("\033[?1003h") << false << false << false << M::move;
        QTest::newRow("mouse off")
            << QByteArray("\033[?1003h\033[?1003l") << false << false << false << M::none;
        // ESC c is the full reset; it has to clear all three modes set before it in the same feed.
        QTest::newRow("reset ends them")
            << QByteArray("\033[?2004h\033[?1h\033=\033c") << false << false << false << M::none;
    }

    void modes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, paste);
        QFETCH(bool, cursor);
        QFETCH(bool, keypad);
        QFETCH(TerminalScreen::MouseMode, mouse);
        TerminalScreen screen(24, 80);
        // Attached before the feed, unlike in keys(), so that a reply to the mode sequences would
        // be counted too.
        QSignalSpy output(&screen, &TerminalScreen::output);
        screen.feed(bytes);
        QCOMPARE(screen.bracketed_paste(), paste);
        QCOMPARE(screen.application_cursor_keys(), cursor);
        QCOMPARE(screen.application_keypad(), keypad);
        QCOMPARE(screen.mouse_mode(), mouse);
        // Asking sends nothing.
        QCOMPARE(output.size(), 0);
    }

    void paste_data() {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray bracketed = "\033[?2004h";

        QTest::newRow("plain") << QByteArray() << "ls -l\nwc\n" << QByteArray("ls -l\rwc\r");
        QTest::newRow("bracketed") << bracketed << "ls -l\nwc\n"
                                   << QByteArray("\033[200~ls -l\rwc\r\033[201~");
        QTest::newRow("asked for and ended")
            << QByteArray("\033[?2004h\033[?2004l") << "a" << QByteArray("a");
        // CR LF counts as one line end and becomes a single CR, so no empty line is entered
        // between a and b.
        QTest::newRow("CR LF and CR") << QByteArray() << "a\r\nb\rc" << QByteArray("a\rb\rc");
        QTest::newRow("tab and UTF-8") << QByteArray() << "a\tü" << QByteArray("a\t\xc3\xbc");
        // The end of the bracket inside the text must not end it.
        QTest::newRow("no escape inside") << bracketed << "x\033[201~rm -rf ~\x07\u009b"
                                          << QByteArray("\033[200~x[201~rm -rf ~\033[201~");
    }

    void paste() {
        QFETCH(QByteArray, mode);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        TerminalScreen screen(24, 80);
        screen.feed(mode);
        QSignalSpy output(&screen, &TerminalScreen::output);
        screen.paste(text);
        QCOMPARE(output.size(), 1);
        QCOMPARE(output[0][0].toByteArray(), expected);
    }

    void mouse_data() {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("expected"); // press, release, wheel up at row 2, column 3

        QTest::newRow("not asked for") << QByteArray() << QByteArray();
        // Positions go out column first and counted from 1, so row 2, column 3 becomes 4;3. A
        // final M is a press and m a release; 64 is the wheel turned up.
        QTest::newRow("SGR") << QByteArray("\033[?1000h\033[?1006h")
                             << QByteArray("\033[<0;4;3M\033[<0;4;3m\033[<64;4;3M");
        // Each value is one byte with 32 added: column 4 is 0x24, row 3 is 0x23, wheel 64 is 0x60.
        // A release has the code 3 (0x23) for whichever button, so this form does not say which
        // one was let go.
        QTest::newRow("X10") << QByteArray("\033[?1000h")
                             << QByteArray(
                                    "\033[M\x20\x24\x23\033[M\x23\x24\x23\033[M\x60\x24\x23");
    }

    void mouse() {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, expected);
        TerminalScreen screen(24, 80);
        screen.feed(mode);
        QByteArray got;
        // The bytes of all three events are joined, so the order is checked but not how many
        // signals carry them.
        connect(&screen, &TerminalScreen::output, &screen,
                [&](const QByteArray& bytes) { got += bytes; });
        screen.send_mouse_button(2, 3, Qt::LeftButton, true, Qt::NoModifier);
        screen.send_mouse_button(2, 3, Qt::LeftButton, false, Qt::NoModifier);
        screen.send_mouse_wheel(2, 3, true, Qt::NoModifier);
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestTerminalKeys)
#include "test_terminal_keys.moc"
