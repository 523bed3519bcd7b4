// What libvterm 0.1.4 gets wrong, found by fuzzing it, and the screen keeps
// from the remote program: parameters written past their array, REP that
// never returns or writes through a null pointer, DECRQSS reading an
// argument that is not there, C1 controls in UTF-8 printed with a width of
// -1, and a cursor, saved cursor or scrolling region
// left outside a screen that became smaller. Each case also cut at every
// byte where that matters: output comes from the network cut anywhere.
#include "ui/terminal/terminal_screen.h"

#include <QTest>

namespace {

TerminalCell make_cell(const QString& text, QColor fg = QColor()) {
    TerminalCell cell;
    cell.text = text;
    cell.foreground = fg;
    return cell;
}

} // namespace

class TestTerminalLibvterm : public QObject {
    Q_OBJECT

private slots:
    // libvterm 0.1.4 writes a CSI sequence's parameters past the 16th
    // outside its array; they are dropped before it, wherever the output is
    // cut.
    void manyParameters_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("bold");
        const QByteArray zeros = QByteArray("0;").repeated(15);
        QTest::newRow("16th applies") << "\033[" + zeros + "1mx" << true;
        QTest::newRow("17th dropped") << "\033[" + zeros + "0;1mx" << false;
        QTest::newRow("colons count") << "\033[" + QByteArray("0:").repeated(40) + "1mx" << false;
        QTest::newRow("controls inside") << "\033[" + zeros + "\n0;1mx" << false;
        QTest::newRow("a new sequence counts anew")
            << "\033[" + zeros + "\033[" + zeros + "1mx" << true;
        QTest::newRow("after the final it is text") << "\033[" + zeros + "m;;;\033[1mx" << true;
        QTest::newRow("a byte past 0x7F after ESC") << "\033\xe4[" + zeros + "0;1mx" << false;
        QTest::newRow("an intermediate after ESC") << "\033+[" + zeros + "0;1mx" << false;
        QTest::newRow("a string is not counted") << "\033]2;" + zeros + "\007\033[1mx" << true;
    }

    void manyParameters() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, bold);
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            TerminalScreen screen(3, 40);
            screen.feed(bytes.first(cut));
            screen.feed(bytes.sliced(cut));
            const TerminalCell x = screen.cell(screen.cursor().y(), screen.cursor().x() - 1);
            QVERIFY2(x.text == QLatin1String("x") && x.bold == bold,
                     qPrintable(QStringLiteral("cut at %1: '%2' %3")
                                    .arg(cut)
                                    .arg(screen.line_text(0))
                                    .arg(x.bold)));
        }
    }

    // A sequence given up on (by ESC, CAN or SUB) never reaches libvterm:
    // had it, a sequence dropped after it would leave libvterm inside it,
    // taking what follows for its parameters.
    void givenUp_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("CSI, then a REP dropped")
            << "\033[" + QByteArray(11, ':') + "\033[b" + QByteArray(6, ':') + "x"
            << QStringLiteral("::::::x");
        QTest::newRow("ESC ESC, then a REP dropped") << "\033\033[b[" + QByteArray(20, ';') + "mx"
                                                     << "[" + QString(20, ';') + "mx";
        QTest::newRow("many controls in a CSI")
            << "\033[" + QByteArray(300, '\0') + "1mx" << QStringLiteral("1mx");
        QTest::newRow("CAN in a CSI") << QByteArray("\033[1\x18;1mx") << QStringLiteral(";1mx");
        QTest::newRow("SUB in an escape") << QByteArray("\033(\x1a"
                                                        "0x")
                                          << QStringLiteral("0x");
        QTest::newRow("a long string, then ESC")
            << "\033]2;" + QByteArray(300, 't') + "\033[1mb" << QStringLiteral("b");
        QTest::newRow("a long string, then CAN") << "\033]2;" + QByteArray(300, 't') +
                                                        "\x18"
                                                        "b"
                                                 << QStringLiteral("b");
        QTest::newRow("a long string, ended")
            << "\033]2;" + QByteArray(300, 't') + "\033\\b" << QStringLiteral("b");
    }

    void givenUp() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            TerminalScreen screen(3, 40);
            screen.feed(bytes.first(cut));
            screen.feed(bytes.sliced(cut));
            QVERIFY2(screen.line_text(0) == line,
                     qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(screen.line_text(0))));
        }
    }

    // libvterm prints a C1 control written as UTF-8 as a character of
    // width -1: the cursor went left of the screen, and the next scroll
    // wrote through a null pointer. They are dropped; what is around them
    // stays, on any width.
    void c1ControlsAsText_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("column");
        QTest::newRow("IND on one column") << 1 << QByteArray("\xc2\x84\n\n") << QString() << 0;
        QTest::newRow("OSC, then a mark")
            << 2 << QByteArray("a\xc2\x9d\xcc\x81") << QStringLiteral("a\u0301") << 1;
        QTest::newRow("between letters") << 10
                                         << QByteArray("a\xc2\x80\xc2\x9f"
                                                       "b")
                                         << QStringLiteral("ab") << 2;
        QTest::newRow("a control inside the sequence")
            << 10 << QByteArray("\xc2\x1c\x84") << QStringLiteral("\ufffd\ufffd") << 2;
        QTest::newRow("a line feed inside the sequence")
            << 10 << QByteArray("\xc2\n\x84\xc2\x84") << QStringLiteral("\ufffd") << 2;
        QTest::newRow("a byte that begins nothing, then a control")
            << 10 << QByteArray("\xf8\x1c\x80\x80\x80\x80") << QString(5, QChar(0xfffd)) << 5;
        QTest::newRow("U+00A0 is printed") << 10
                                           << QByteArray("a\xc2\xa0"
                                                         "b")
                                           << QStringLiteral("a\u00a0b") << 3;
    }

    void c1ControlsAsText() {
        QFETCH(int, columns);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QFETCH(int, column);
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            TerminalScreen screen(8, columns);
            screen.feed(bytes.first(cut));
            screen.feed(bytes.sliced(cut));
            QVERIFY2(screen.line_text(0).trimmed() == line && screen.cursor().x() == column,
                     qPrintable(QStringLiteral("cut at %1: '%2' at %3")
                                    .arg(cut)
                                    .arg(screen.line_text(0))
                                    .arg(screen.cursor().x())));
        }
    }

    // A resize between two pieces of one escape sequence: the sequence
    // still means what it says, and nothing of it shows as text.
    void resizeInsideASequence() {
        TerminalScreen screen(24, 80);
        screen.feed("\033[3");
        screen.resize(10, 40);
        screen.feed("1mx\033]2;ti");
        screen.resize(12, 40);
        screen.feed("tle\007");
        QCOMPARE(screen.line_text(0), QStringLiteral("x"));
        QCOMPARE(screen.cell(0, 0).foreground, QColor(0xcd, 0, 0));
        QCOMPARE(screen.title(), QStringLiteral("title"));
    }

    // libvterm alone sets only the first of several modes in one sequence:
    // htop turns its mouse on with "?1006;1000h".
    void severalModesAtOnce_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TerminalScreen::MouseMode>("mouse");
        QTest::addColumn<bool>("bracketed");
        using M = TerminalScreen::MouseMode;
        QTest::newRow("as htop has it") << QByteArray("\033[?1006;1000h") << M::click << false;
        QTest::newRow("three") << QByteArray("\033[?2004;1006;1002h") << M::drag << true;
        QTest::newRow("reset together")
            << QByteArray("\033[?1000h\033[?2004h\033[?2004;1000l") << M::none << false;
        QTest::newRow("an empty one among them")
            << QByteArray("\033[?;2004;1000h") << M::click << true;
    }

    void severalModesAtOnce() {
        QFETCH(QByteArray, bytes);
        QFETCH(TerminalScreen::MouseMode, mouse);
        QFETCH(bool, bracketed);
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            TerminalScreen screen(10, 40);
            screen.feed(bytes.first(cut));
            screen.feed(bytes.sliced(cut));
            QCOMPARE(screen.mouse_mode(), mouse);
            QCOMPARE(screen.bracketed_paste(), bracketed);
        }
    }

    // A string too long to hold is passed on as it comes; a resize in the
    // middle of it ended it inside libvterm, which then took the rest of
    // the string, unguarded, for text, and the next C1 control put the
    // cursor 2000 columns left of the screen. Now the resize ends it here
    // too and the rest of the string goes.
    void resizeInsideALongString() {
        TerminalScreen screen(24, 80);
        screen.feed("\033]0;" + QByteArray(300, 't'));
        screen.resize(20, 60);
        screen.feed("\xc2\x80more title\033\\ok");
        QCOMPARE(screen.cursor(), QPoint(2, 0));
        QCOMPARE(screen.line_text(0), QStringLiteral("ok"));
    }

    // REP (CSI b): libvterm alone never returns when nothing was printed
    // before, and crashes on a wide character reaching the right margin. It
    // repeats ASCII characters only, as tmux does.
    void repeat_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("ASCII") << QByteArray("x\033[3b.") << QStringList{"xxxx.", ""};
        QTest::newRow("count 0 is 1") << QByteArray("x\033[0b.") << QStringList{"xx.", ""};
        QTest::newRow("up to the right margin")
            << QByteArray("x\033[999999999b") << QStringList{"xxxxxxxxxx", ""};
        QTest::newRow("not after a control")
            << QByteArray("x\r\n\033[2b.") << QStringList{"x", "."};
        QTest::newRow("not after another sequence")
            << QByteArray("x\033[1m\033[2b.") << QStringList{"x.", ""};
        QTest::newRow("after line drawing")
            << QByteArray("\033(0q\033[2b\033(B.") << QStringList{"───.", ""};
        QTest::newRow("nothing printed before") << QByteArray("\033[5b.") << QStringList{".", ""};
        QTest::newRow("wide") << QByteArray("中\033[2b.") << QStringList{"中.", ""};
        QTest::newRow("wide at the right margin")
            << QByteArray("abcdefg文\033[b.") << QStringList{"abcdefg文.", ""};
        QTest::newRow("a mark on ASCII")
            << QByteArray("e\u0301\033[2b.") << QStringList{"e\u0301.", ""};
        QTest::newRow("a control inside, REP dropped")
            << QByteArray("中\033[2\nb.") << QStringList{"中", "  ."};
        QTest::newRow("a control before the [")
            << QByteArray("abcdefg文\033") + '\0' + "[b." << QStringList{"abcdefg文.", ""};
        QTest::newRow("a leader") << QByteArray("中\033[?2b.") << QStringList{"中.", ""};
        QTest::newRow("after a string given up on")
            << QByteArray("abcdefx\033]\x18文\033[b.") << QStringList{"abcdefx文.", ""};
    }

    void repeat() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            TerminalScreen screen(2, 10);
            screen.feed(bytes.first(cut));
            screen.feed(bytes.sliced(cut));
            QStringList got;
            for (int row = 0; row < lines.size(); ++row)
                got << screen.line_text(row);
            QVERIFY2(got == lines,
                     qPrintable(
                         QStringLiteral("cut at %1: %2").arg(cut).arg(got.join(QLatin1Char('|')))));
        }
    }

    // DECRQSS: what libvterm knows it answers; the rest would have it read
    // an argument that is not there, and is answered "not valid" instead.
    void settingRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("SGR") << QByteArray("\033[1m\033P$qm\033\\")
                             << QByteArray("\033P1$r1m\033\\");
        QTest::newRow("DECSTBM, BEL ends it")
            << QByteArray("\033P$qr\007") << QByteArray("\033P1$r1;24r\033\\");
        QTest::newRow("DECSCUSR") << QByteArray("\033P$q q\033\\")
                                  << QByteArray("\033P1$r1 q\033\\");
        QTest::newRow("unknown") << QByteArray("\033P$q}\033\\") << QByteArray("\033P0$r\033\\");
        QTest::newRow("empty") << QByteArray("\033P$q\007") << QByteArray("\033P0$r\033\\");
        QTest::newRow("known, then more")
            << QByteArray("\033P$qmm\033\\") << QByteArray("\033P0$r\033\\");
        QTest::newRow("very long")
            << "\033P$q" + QByteArray(1000, 'x') + "\033\\" << QByteArray("\033P0$r\033\\");
        QTest::newRow("given up on by ESC")
            << QByteArray("\033P$q}\033[6n") << QByteArray("\033[1;1R");
        QTest::newRow("given up on by CAN")
            << QByteArray("\033P$qm\x18\033[6n") << QByteArray("\033[1;1R");
        QTest::newRow("after an intermediate")
            << QByteArray("\033$P$q\xff\007") << QByteArray("\033P0$r\033\\");
        QTest::newRow("a control inside")
            << QByteArray("\033P\x02$qm\007") << QByteArray("\033P0$r\033\\");
        QTest::newRow("a parameter before")
            << QByteArray("\033P1$q}\007") << QByteArray("\033P0$r\033\\");
        QTest::newRow("sixel data is no request")
            << QByteArray("\033P0;1;0q#0~~$q~~-\033\\") << QByteArray();
    }

    void settingRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        for (qsizetype cut = 0; cut < request.size(); cut += 3) {
            TerminalScreen screen(24, 80);
            QByteArray got;
            connect(&screen, &TerminalScreen::output, &screen,
                    [&](const QByteArray& bytes) { got += bytes; });
            screen.feed(request.first(cut));
            screen.feed(request.sliced(cut));
            QVERIFY2(got == answer,
                     qPrintable(QStringLiteral("cut at %1: %2")
                                    .arg(cut)
                                    .arg(QString::fromLatin1(got.toPercentEncoding()))));
            QCOMPARE(screen.line_text(0), QString());
        }
    }

    // A cursor saved on a larger screen comes back onto the smaller one
    // (libvterm alone would write the next character outside its memory);
    // the present cursor, pen and cursor style stay as they were.
    void savedCursorAfterShrinking_data() {
        QTest::addColumn<QByteArray>("save");
        QTest::addColumn<QByteArray>("restore");
        QTest::newRow("DECSC") << QByteArray("\0337") << QByteArray("\0338");
        QTest::newRow("alternate screen") << QByteArray("\033[?1049h") << QByteArray("\033[?1049l");
    }

    void savedCursorAfterShrinking() {
        QFETCH(QByteArray, save);
        QFETCH(QByteArray, restore);
        TerminalScreen screen(24, 80);
        screen.feed("\033[20;70H\033[1;31m" + save +
                    "\033[0;4;38;5;100m\033[?25l\033[4 q\033[3;3H");
        screen.resize(5, 20);
        QCOMPARE(screen.cursor(), QPoint(2, 2));
        QVERIFY(!screen.cursor_visible());
        QCOMPARE(screen.cursor_shape(), TerminalScreen::CursorShape::underline);
        screen.feed("u");
        TerminalCell underlined = make_cell("u", xterm_palette_color(100));
        underlined.underline = true;
        QCOMPARE(screen.cell(2, 2), underlined);

        screen.feed(restore + "x");
        TerminalCell red = make_cell("x", QColor(0xcd, 0, 0));
        red.bold = true;
        QCOMPARE(screen.cell(4, 19), red);
        QVERIFY(screen.cursor_visible());
        QCOMPARE(screen.cursor_shape(), TerminalScreen::CursorShape::block);
    }

    // A smaller screen: the cursor stays on it, as does the scrolling region.
    void shrinking() {
        // Text below the cursor that stays while lines above go.
        TerminalScreen reverse_indexed(24, 20);
        reverse_indexed.feed("?\033M");
        reverse_indexed.resize(1, 20);
        QCOMPARE(reverse_indexed.cursor(), QPoint(1, 0));
        reverse_indexed.feed("x");
        QCOMPARE(reverse_indexed.line_text(0), QStringLiteral("?x"));

        // A scrolling region below the new bottom is gone with it.
        TerminalScreen region(24, 20);
        region.feed("\033[10;20r\033[5;3H");
        region.resize(5, 20);
        QCOMPARE(region.cursor(), QPoint(2, 4));
        region.feed("a\nb\nc");
        QCOMPARE(region.line_text(2), QStringLiteral("  a"));
        QCOMPARE(region.line_text(4), QStringLiteral("    c"));

        // One column would crash libvterm at the first wide character.
        TerminalScreen narrow(5, 0);
        QCOMPARE(narrow.columns(), 2);
        narrow.feed("中中");
        QCOMPARE(narrow.line_text(1), QStringLiteral("中"));
        narrow.resize(5, 1);
        narrow.feed("中");
        QCOMPARE(narrow.line_text(2), QStringLiteral("中"));
    }
};

QTEST_GUILESS_MAIN(TestTerminalLibvterm)
#include "test_terminal_libvterm.moc"
