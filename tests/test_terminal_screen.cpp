// The terminal's screen model on its own: cells and their attributes,
// wide and combining characters, what it answers, the signals a widget
// repaints by, and the scrollback.
#include "ui/terminal/terminal_screen.h"

#include <QSignalSpy>
#include <QTest>

// The attribute table carries expected cells in a column: addColumn<TerminalCell>() and QFETCH
// look the type up in Qt's meta-type system.
Q_DECLARE_METATYPE(TerminalCell)

namespace {

// An invalid QColor stands for the terminal's default colour, so a call without colours expects a
// cell whose colours were never set. Flags and width keep the defaults of TerminalCell; a test
// that expects others sets them on the result.
TerminalCell make_cell(const QString& text, QColor fg = QColor(), QColor bg = QColor()) {
    TerminalCell cell;
    cell.text = text;
    cell.foreground = fg;
    cell.background = bg;
    return cell;
}

// "line 1\r\n" … up to `last`, numbered from `first`.
QByteArray numbered_lines(int first, int last) {
    QByteArray bytes;
    // Both ends are included, and each line ends in CR LF, the last one too, so the cursor is left
    // on an empty row below it. Counts in the tests rest on that: from the top of 24 rows, 30
    // lines scroll 30 - 23 = 7 off.
    for (int i = first; i <= last; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    return bytes;
}

} // namespace

// Qt Test runs each private slot, and one with a partner named *_data once per row of that table.
// Every test builds its own TerminalScreen, so nothing carries over and the order of the slots
// does not matter.
class TestTerminalScreen : public QObject {
    Q_OBJECT

private slots:
    void attributes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TerminalCell>("expected");

        QTest::newRow("plain") << QByteArray("x") << make_cell("x");
        TerminalCell bold_red = make_cell("x", QColor(0xcd, 0, 0));
        bold_red.bold = true;
        QTest::newRow("bold, colour 1") << QByteArray("\033[1;31mx") << bold_red;
        // SGR 90 to 97 select colours 8 to 15, so 92 is colour 10.
        QTest::newRow("bright colour 10")
            << QByteArray("\033[92mx") << make_cell("x", QColor(0, 0xff, 0));
        QTest::newRow("background 4")
            << QByteArray("\033[44mx") << make_cell("x", QColor(), QColor(0, 0, 0xee));
        // The colour cube begins at index 16 and counts 36 * red + 6 * green + blue, each 0 to 5.
        // 196 is 16 + 36 * 5, full red; 21 is 16 + 5, full blue.
        QTest::newRow("cube 196 on 21") << QByteArray("\033[38;5;196;48;5;21mx")
                                        << make_cell("x", QColor(0xff, 0, 0), QColor(0, 0, 0xff));
        // 67 - 16 = 51 = 36 * 1 + 6 * 2 + 3, so the steps are 1, 2, 3. A step n above 0 has the
        // level 55 + 40 * n: 95, 135, 175. Unequal steps also show channels taken in the wrong
        // order.
        QTest::newRow("cube 67") << QByteArray("\033[38;5;67mx")
                                 << make_cell("x", QColor(95, 135, 175));
        // The grey ramp begins at index 232 with level 8 and rises by 10: 8 + 10 * (244 - 232) =
        // 128.
        QTest::newRow("grey 244") << QByteArray("\033[38;5;244mx")
                                  << make_cell("x", QColor(128, 128, 128));
        QTest::newRow("true colour") << QByteArray("\033[38;2;10;20;30;48;2;200;100;0mx")
                                     << make_cell("x", QColor(10, 20, 30), QColor(200, 100, 0));
        // The cell reports red as its foreground and reverse as a flag; the colours are not
        // exchanged here, so whoever paints the cell has to do it.
        TerminalCell reverse = make_cell("x", QColor(0xcd, 0, 0));
        reverse.reverse = true;
        QTest::newRow("reverse keeps the colours") << QByteArray("\033[31;7mx") << reverse;
        TerminalCell styled = make_cell("x");
        styled.italic = styled.underline = styled.blink = styled.strike = true;
        QTest::newRow("italic underline blink strike") << QByteArray("\033[3;4;5;9mx") << styled;
        QTest::newRow("reset") << QByteArray("\033[1;4;31;42m\033[0mx") << make_cell("x");
        // 39 and 49 lead back to invalid colours, not to some concrete default, so a cell reset
        // this way equals one that was never coloured.
        QTest::newRow("default colours back")
            << QByteArray("\033[31;42m\033[39;49mx") << make_cell("x");
        TerminalCell screen_reverse = make_cell("x");
        screen_reverse.reverse = true;
        QTest::newRow("screen-wide reverse") << QByteArray("\033[?5hx") << screen_reverse;
        // The two reversals cancel out: the flag in the cell is set when exactly one of the
        // screen-wide mode and the pen's own reverse is on.
        QTest::newRow("reverse on reverse") << QByteArray("\033[?5h\033[7mx") << make_cell("x");
    }

    void attributes() {
        QFETCH(QByteArray, bytes);
        QFETCH(TerminalCell, expected);
        TerminalScreen screen(4, 10);
        screen.feed(bytes);
        QCOMPARE(screen.cell(0, 0), expected);
    }

    // A wide character takes two cells: the first has the text and width 2, the second no text and
    // width 0. A blank cell has no text but width 1. Where "中文" loses its first cell, the cursor
    // goes from column 4 back to 0 and one cell is erased; cell 1, half a character now, must turn
    // blank as well.
    void characters_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("texts"); // cells 0.. of row 0
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QString>("line");

        QTest::newRow("wide") << QByteArray("中a") << QStringList{"中", "", "a"}
                              << QList<int>{2, 0, 1} << QStringLiteral("中a");
        QTest::newRow("emoji") << QByteArray("😀!") << QStringList{"😀", "", "!"}
                               << QList<int>{2, 0, 1} << QStringLiteral("😀!");
        QTest::newRow("combining") << QByteArray("e\u0301x") << QStringList{"e\u0301", "x"}
                                   << QList<int>{1, 1} << QStringLiteral("e\u0301x");
        QTest::newRow("two marks on a wide one")
            << QByteArray("中\u0301\u0308.") << QStringList{"中\u0301\u0308", "", "."}
            << QList<int>{2, 0, 1} << QStringLiteral("中\u0301\u0308.");
        // The cursor jumps over columns 1 to 3, which stay without text, while the blanks after
        // "b" were printed and hold a space. line_text() shows the gap as spaces and drops the
        // trailing ones.
        QTest::newRow("gaps stay, the end is cut")
            << QByteArray("a\033[3Cb   ") << QStringList{"a", "", "", "", "b", " "}
            << QList<int>{1, 1, 1, 1, 1, 1} << QStringLiteral("a   b");
        // The three bytes are one character; the cuts after the first and second byte in
        // characters() split it.
        QTest::newRow("cut in the middle of UTF-8")
            << QByteArray("\xe4\xb8") + "\xad" << QStringList{"中"} << QList<int>{2}
            << QStringLiteral("中");
        QTest::newRow("not UTF-8") << QByteArray("\xff") << QStringList{"\uFFFD"} << QList<int>{1}
                                   << QStringLiteral("\uFFFD");
        // What tmux cannot show in a capture: half a wide character erased.
        QTest::newRow("first half of a wide one erased")
            << QByteArray("中文\033[4D\033[X") << QStringList{"", "", "文", ""}
            << QList<int>{1, 1, 2, 0} << QStringLiteral("  文");
        QTest::newRow("emoji between letters")
            << QByteArray("a😀b") << QStringList{"a", "😀", "", "b"} << QList<int>{1, 2, 0, 1}
            << QStringLiteral("a😀b");
    }

    void characters() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, widths);
        QFETCH(QString, line);
        // Whole, and in two pieces cut at every byte: output comes from the
        // network cut anywhere, UTF-8 sequences too.
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            // A new screen for each cut keeps one run from hiding a failure in the next. At cut 0
            // the first piece is empty and the second is the whole input.
            TerminalScreen screen(3, 10);
            screen.feed(bytes.first(cut));
            screen.feed(bytes.sliced(cut));
            const QByteArray where = "cut at " + QByteArray::number(cut);
            // Only the cells listed in the row are checked, and widths is indexed by the size of
            // texts, so both lists must have the same length.
            for (int column = 0; column < texts.size(); ++column) {
                QVERIFY2(screen.cell(0, column).text == texts[column], where);
                QVERIFY2(screen.cell(0, column).width == widths[column], where);
            }
            QVERIFY2(screen.line_text(0) == line, where);
        }
    }

    // A wide character that does not fit in the last column goes to the
    // next line whole.
    void wideAtTheRightMargin() {
        TerminalScreen screen(3, 5);
        screen.feed("abcd中");
        QCOMPARE(screen.line_text(0), QStringLiteral("abcd"));
        QCOMPARE(screen.line_text(1), QStringLiteral("中"));
        QCOMPARE(screen.cell(1, 0).width, 2);
    }

    void outsideTheScreen() {
        TerminalScreen screen(3, 5);
        // The text and red background make a wrong row visible: if row -1 were taken for row 0,
        // the cell would be a red "a" and not the default one. The scrollback is still empty, so
        // its index 0 is out of range too.
        screen.feed("\033[41mab");
        QCOMPARE(screen.cell(-1, 0), TerminalCell());
        QCOMPARE(screen.cell(0, 5), TerminalCell());
        QCOMPARE(screen.cell(3, 0), TerminalCell());
        QCOMPARE(screen.line_text(3), QString());
        QCOMPARE(screen.scrollback_cell(0, 0), TerminalCell());
        QCOMPARE(screen.scrollback_text(-1), QString());
    }

    // The program's queries are answered through output(), all answers of
    // one feed() in one signal.
    void answers() {
        TerminalScreen screen(24, 80);
        QSignalSpy output(&screen, &TerminalScreen::output);
        screen.feed("\033[5;10H\033[6n\033[c\033[5n");
        QCOMPARE(output.size(), 1);
        // Answers stand in the order of the queries: cursor position, device attributes, status.
        // Positions in sequences count from 1, unlike cursor(), which counts from 0.
        QCOMPARE(output[0][0].toByteArray(), QByteArray("\033[5;10R\033[?1;2c\033[0n"));
    }

    void oneChangePerFeed() {
        TerminalScreen screen(24, 80);
        QSignalSpy changed(&screen, &TerminalScreen::changed);
        QSignalSpy scrolled(&screen, &TerminalScreen::scrolled);
        screen.feed("\033[6;4Hx");
        QCOMPARE(changed.size(), 1);
        // Row 6, column 4 in the sequence is y 5, x 3 in the rectangle, and only the printed cell
        // is in it: moving the cursor there dirties nothing.
        QCOMPARE(changed[0][0].toRect(), QRect(3, 5, 1, 1));
        QCOMPARE(scrolled.size(), 0);

        // Lines enough to scroll: still one signal, and the scroll told.
        screen.feed(numbered_lines(1, 100));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[1][0].toRect(), QRect(0, 0, 80, 24));
        QCOMPARE(scrolled.size(), 1);
        // The cursor starts on row 5, so the first 23 - 5 = 18 line feeds only bring it to the
        // bottom row; the other 82 scroll. They are reported as one sum.
        QCOMPARE(scrolled[0][0].toInt(), 100 - (23 - 5));

        // Nothing to see: no repaint.
        screen.feed("\033[0m");
        QCOMPARE(changed.size(), 2);
    }

    void cursorTitleBell() {
        TerminalScreen screen(24, 80);
        QSignalSpy cursor(&screen, &TerminalScreen::cursor_changed);
        QSignalSpy title(&screen, &TerminalScreen::title_changed);
        QSignalSpy bell(&screen, &TerminalScreen::bell);
        QCOMPARE(screen.cursor(), QPoint(0, 0));
        QVERIFY(screen.cursor_visible());

        // The first BEL ends the title and does not ring. The other two ring, but within one
        // feed() they make a single bell signal, just as moving, hiding and restyling the cursor
        // make a single cursor_changed.
        screen.feed("\033[5;10H\033[?25l\033[4 q\033]2;Grüße\007\007\007");
        QCOMPARE(screen.cursor(), QPoint(9, 4));
        QVERIFY(!screen.cursor_visible());
        QCOMPARE(screen.cursor_shape(), TerminalScreen::CursorShape::underline);
        QVERIFY(!screen.cursor_blinking());
        QCOMPARE(cursor.size(), 1);
        QCOMPARE(title.size(), 1);
        QCOMPARE(title[0][0].toString(), QStringLiteral("Grüße"));
        QCOMPARE(screen.title(), QStringLiteral("Grüße"));
        QCOMPARE(bell.size(), 1);

        screen.feed("\033[5 q\033[?25h");
        QCOMPARE(screen.cursor_shape(), TerminalScreen::CursorShape::bar);
        QVERIFY(screen.cursor_blinking());
        QVERIFY(screen.cursor_visible());
    }

    void alternateScreen() {
        TerminalScreen screen(5, 20);
        QSignalSpy alternate(&screen, &TerminalScreen::alternate_screen_changed);
        screen.feed("shell $ ");
        screen.feed("\033[?1049h\033[H\033[2Jeditor");
        QVERIFY(screen.alternate_screen());
        QCOMPARE(screen.line_text(0), QStringLiteral("editor"));
        screen.feed("\033[?1049l");
        QVERIFY(!screen.alternate_screen());
        QCOMPARE(screen.line_text(0), QStringLiteral("shell $"));
        // Leaving the alternate screen brings the cursor back to where it was on entering: after
        // the 8 characters of "shell $ ", whose last blank line_text() cuts.
        QCOMPARE(screen.cursor(), QPoint(8, 0));
        QCOMPARE(alternate.size(), 2);
    }

    // A slot may feed the screen again at once: signals come after libvterm
    // is done with the bytes.
    void slotFeedsAgain() {
        TerminalScreen screen(5, 20);
        bool again = true;
        connect(&screen, &TerminalScreen::changed, &screen, [&] {
            // The flag is cleared before the inner feed, because that feed changes the screen too
            // and would call this slot again without end.
            if (std::exchange(again, false))
                screen.feed("b\033[6n");
        });
        QSignalSpy output(&screen, &TerminalScreen::output);
        screen.feed("a");
        QCOMPARE(screen.line_text(0), QStringLiteral("ab"));
        QCOMPARE(output.size(), 1);
        // "b" landed behind "a", so the cursor is in column 3 counted from 1.
        QCOMPARE(output[0][0].toByteArray(), QByteArray("\033[1;3R"));
    }

    // 30,000 lines through 24 rows: the scrollback holds the last 10,000 of
    // the 29,977 that scrolled off, in order.
    void scrollbackKeepsTheNewest() {
        TerminalScreen screen(24, 80);
        QCOMPARE(screen.scrollback_capacity(), 10000);
        int scrolled = 0;
        connect(&screen, &TerminalScreen::scrolled, &screen, [&](int lines) { scrolled += lines; });
        const QByteArray all = numbered_lines(1, 30000);
        // Pieces of 4093 bytes end at varying places within the lines; the last one is shorter, as
        // sliced() must not reach past the end.
        for (qsizetype at = 0; at < all.size(); at += 4093)
            screen.feed(QByteArrayView(all).sliced(at, std::min<qsizetype>(4093, all.size() - at)));
        // The first 23 line feeds move the cursor to the bottom row, the remaining 30000 - 23
        // scroll one line each.
        QCOMPARE(scrolled, 29977);
        QCOMPARE(screen.scrollback_size(), 10000);
        // Index 0 is the oldest line kept: 29977 - 10000 + 1 = 19978.
        for (int i = 0; i < 10000; ++i) {
            if (screen.scrollback_text(i) != QStringLiteral("line %1").arg(19978 + i))
                QFAIL(qPrintable(
                    QStringLiteral("line %1: %2").arg(i).arg(screen.scrollback_text(i))));
        }
        QCOMPARE(screen.line_text(0), QStringLiteral("line 29978"));
        QCOMPARE(screen.line_text(22), QStringLiteral("line 30000"));

        // A smaller capacity drops the oldest lines at once: 100 lines ending in 29977 begin with
        // 29878. With capacity 0, lines that scroll off are not kept at all.
        screen.set_scrollback_capacity(100);
        QCOMPARE(screen.scrollback_size(), 100);
        QCOMPARE(screen.scrollback_text(0), QStringLiteral("line 29878"));
        screen.set_scrollback_capacity(0);
        screen.feed(numbered_lines(1, 10));
        QCOMPARE(screen.scrollback_size(), 0);
    }

    void alternateScreenAddsNothing() {
        TerminalScreen screen(24, 80);
        screen.feed(numbered_lines(1, 30));
        QCOMPARE(screen.scrollback_size(), 7);
        QSignalSpy scrolled(&screen, &TerminalScreen::scrolled);
        // 101 lines are more than the 24 rows hold, so the alternate screen does scroll; the lines
        // are neither stored nor reported through scrolled.
        screen.feed("\033[?1049h" + numbered_lines(100, 200));
        QCOMPARE(screen.scrollback_size(), 7);
        screen.feed("\033[?1049l");
        QCOMPARE(screen.scrollback_size(), 7);
        QCOMPARE(scrolled.size(), 0);
        QCOMPARE(screen.scrollback_text(6), QStringLiteral("line 7"));
    }

    void scrollbackKeepsCells() {
        TerminalScreen screen(2, 10);
        // On two rows the first line feed reaches the bottom and the second pushes row 0 into the
        // scrollback. The blue blank is kept as a cell, though scrollback_text() cuts it as a
        // trailing space.
        screen.feed("\033[1;38;5;196m中\033[0me\u0301\033[44m \033[0m\r\n\r\n");
        QCOMPARE(screen.scrollback_size(), 1);
        TerminalCell wide = make_cell("中", QColor(0xff, 0, 0));
        wide.bold = true;
        wide.width = 2;
        QCOMPARE(screen.scrollback_cell(0, 0), wide);
        QCOMPARE(screen.scrollback_cell(0, 1).width, 0);
        QCOMPARE(screen.scrollback_cell(0, 2), make_cell("e\u0301"));
        QCOMPARE(screen.scrollback_cell(0, 3), make_cell(" ", QColor(), QColor(0, 0, 0xee)));
        QCOMPARE(screen.scrollback_cell(0, 9), TerminalCell());
        QCOMPARE(screen.scrollback_text(0), QStringLiteral("中e\u0301"));
    }

    // Fewer rows push lines into the scrollback, more take them back; narrower
    // cuts lines off (no reflow in libvterm 0.1).
    void resize() {
        TerminalScreen screen(24, 80);
        QSignalSpy scrolled(&screen, &TerminalScreen::scrolled);
        QSignalSpy changed(&screen, &TerminalScreen::changed);
        screen.feed(numbered_lines(1, 29) + "line 30");
        QCOMPARE(screen.scrollback_size(), 6);
        // The spies are emptied so that the counts below belong to the resize alone.
        scrolled.clear();
        changed.clear();

        screen.resize(30, 80);
        QCOMPARE(screen.rows(), 30);
        QCOMPARE(screen.scrollback_size(), 0);
        QCOMPARE(screen.line_text(0), QStringLiteral("line 1"));
        QCOMPARE(screen.line_text(29), QStringLiteral("line 30"));
        QCOMPARE(screen.cursor(), QPoint(7, 29));
        QCOMPARE(scrolled.size(), 1);
        // A negative count means lines came back from the scrollback; the cursor moves down with
        // its line, from row 23 to 29.
        QCOMPARE(scrolled[0][0].toInt(), -6);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toRect(), QRect(0, 0, 80, 30));

        screen.resize(10, 4);
        QCOMPARE(screen.columns(), 4);
        QCOMPARE(screen.scrollback_size(), 20);
        // Lines pushed out by this resize keep their full text, though the screen is now 4 columns
        // wide; those still on it are cut, and the cursor is held in the last column.
        QCOMPARE(screen.scrollback_text(19), QStringLiteral("line 20"));
        QCOMPARE(screen.line_text(0), QStringLiteral("line"));
        QCOMPARE(screen.cursor(), QPoint(3, 9));

        // Sizes out of range are brought to the nearest allowed one, not refused.
        screen.resize(0, 100000);
        QCOMPARE(screen.rows(), 1);
        QCOMPARE(screen.columns(), TerminalScreen::MAX_SIZE);
        screen.resize(5, 1);
        QCOMPARE(screen.columns(), TerminalScreen::MIN_COLUMNS);
    }
};

// The screen model needs no window, so the tests run with a QCoreApplication and no display. The
// .moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestTerminalScreen)
#include "test_terminal_screen.moc"
