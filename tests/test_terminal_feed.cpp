// Plain text the screen passes over because nobody could see it: the screen
// and the scrollback must come out cell for cell as they do when libvterm
// is given every byte. And output taken a bounded amount per turn.
#include "ui/terminal/terminal_screen.h"

#include <QTest>

namespace {

QByteArray lines(int count, const QByteArray& text, const QByteArray& end = "\r\n") {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += text + QByteArray::number(i) + end;
    return bytes;
}

// Where the two screens differ first, or an empty string.
QString difference(const TerminalScreen& a, const TerminalScreen& b) {
    if (a.cursor() != b.cursor())
        return QStringLiteral("cursor %1,%2 against %3,%4")
            .arg(a.cursor().x())
            .arg(a.cursor().y())
            .arg(b.cursor().x())
            .arg(b.cursor().y());
    if (a.scrollback_size() != b.scrollback_size())
        return QStringLiteral("scrollback %1 against %2")
            .arg(a.scrollback_size())
            .arg(b.scrollback_size());
    for (int row = 0; row < a.rows(); ++row) {
        for (int column = 0; column < a.columns(); ++column) {
            if (!(a.cell(row, column) == b.cell(row, column)))
                return QStringLiteral("row %1: '%2' against '%3'")
                    .arg(row)
                    .arg(a.line_text(row), b.line_text(row));
        }
    }
    for (int line = 0; line < a.scrollback_size(); ++line) {
        for (int column = 0; column < a.columns(); ++column) {
            if (!(a.scrollback_cell(line, column) == b.scrollback_cell(line, column)))
                return QStringLiteral("scrollback %1: '%2' against '%3'")
                    .arg(line)
                    .arg(a.scrollback_text(line), b.scrollback_text(line));
        }
    }
    return QString();
}

} // namespace

class TestTerminalFeed : public QObject {
    Q_OBJECT

private slots:
    void passingOver_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("passes");
        const QByteArray many = lines(400, "line ");
        QTest::newRow("cat of a file") << QByteArray("$ ") << many + "\033[1m$ \033[m" << true;
        QTest::newRow("a pen set before carries on")
            << QByteArray("\033[31;44m") << many + "end" << true;
        QTest::newRow("lines wider than the screen")
            << QByteArray() << lines(300, QByteArray(57, 'w')) << true;
        QTest::newRow("lines as wide as the screen, a wrap pending")
            << QByteArray("abc") << lines(300, QByteArray(19, 'x'), "\n\n\r") + "\n\n\n"
            << true;
        QTest::newRow("line feeds without CR")
            << QByteArray("col") << lines(400, "x", "\n") << false;
        QTest::newRow("wide characters and marks")
            << QByteArray() << lines(300, "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \xf0\x9f\x98\x80 ")
            << true;
        QTest::newRow("a character begun before") << QByteArray("\xe4\xb8") << many << false;
        QTest::newRow("tabs and backspaces") << QByteArray() << lines(300, "a\tb\bc\t") << true;
        QTest::newRow("in a scrolling region") << QByteArray("\033[3;8r") << many << false;
        QTest::newRow("with side margins") << QByteArray("\033[?69h\033[5;15s") << many << false;
        QTest::newRow("a region set and reset") << QByteArray("\033[3;8r\033[r") << many << true;
        QTest::newRow("on the alternate screen") << QByteArray("\033[?1049h") << many << true;
        QTest::newRow("inside a title") << QByteArray("\033]2;") << many + "\007" << false;
        QTest::newRow("too few lines") << QByteArray() << lines(15, "line ") << false;
    }

    // The same output, in one piece to a screen that passes over what it
    // may, and to one that gives libvterm every byte: the same screen and
    // scrollback.
    void passingOver() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, passes);
        for (const int capacity : {0, 50}) {
            TerminalScreen quick(10, 20);
            TerminalScreen whole(10, 20);
            whole.set_pass_over_unseen(false);
            for (TerminalScreen* screen : {&quick, &whole}) {
                screen->set_scrollback_capacity(capacity);
                screen->feed(lines(15, "old "));
                screen->feed(before);
                screen->feed(bytes);
            }
            QVERIFY2(difference(quick, whole).isEmpty(),
                     qPrintable(QStringLiteral("scrollback %1: ").arg(capacity) +
                                difference(quick, whole)));
            QCOMPARE(quick.passed_over() > 0, passes);
            QCOMPARE(whole.passed_over(), 0);
        }
    }

    // Megabytes at once are taken a bounded amount per turn of the event
    // loop; what waits is passed over as far as it may be, and the end is
    // the same.
    void receivedInTurns() {
        QByteArray coloured;
        for (int i = 0; i < 20000; ++i)
            coloured += "\033[3" + QByteArray::number(i % 8) + "mcolour " + QByteArray::number(i) +
                        "\033[m\r\n";
        const QByteArray all = coloured + lines(300000, "plain ") + "$ ";

        TerminalScreen quick(24, 80);
        TerminalScreen whole(24, 80);
        whole.set_pass_over_unseen(false);
        int changes = 0;
        connect(&quick, &TerminalScreen::changed, &quick, [&] { ++changes; });
        quick.receive(all);
        QVERIFY(quick.queued() > 0);
        whole.feed(all);
        QTRY_COMPARE(quick.queued(), 0);
        QVERIFY2(changes > 1, "all in one turn");
        QVERIFY(quick.passed_over() > 3'000'000);
        QVERIFY2(difference(quick, whole).isEmpty(), qPrintable(difference(quick, whole)));
        QCOMPARE(quick.line_text(23), QStringLiteral("$"));

        // Little at a time goes on at once, a key's echo among it.
        quick.receive("x");
        QCOMPARE(quick.queued(), 0);
        QCOMPARE(quick.line_text(23), QStringLiteral("$ x"));
    }

    // A program that prints faster than the screen takes it: what waits
    // stays bounded, its newest part is shown, and the screen says how much
    // went.
    void overflowIsBounded() {
        TerminalScreen screen(24, 80);
        QByteArray coloured;
        for (int i = 0; coloured.size() < 40 * 1024 * 1024; ++i)
            coloured += "\033[3" + QByteArray::number(i % 8) + "m" + QByteArray::number(i) + " ";
        coloured += "\r\nthe end";
        screen.receive(coloured);
        QVERIFY(screen.queued() <= TerminalScreen::KEPT_ON_OVERFLOW);
        QVERIFY(screen.dropped() > 30 * 1024 * 1024);
        QTRY_COMPARE(screen.queued(), 0);
        QCOMPARE(screen.line_text(screen.cursor().y()), QStringLiteral("the end"));
        bool told = false;
        for (int line = 0; line < screen.scrollback_size(); ++line)
            told = told || screen.scrollback_text(line).contains(QStringLiteral("übersprungen"));
        QVERIFY(told);
    }

    // A restart begins on a terminal as new: the modes of the run before
    // (vim on the alternate screen, the mouse, bracketed paste, a colour)
    // are gone, what was on the screen is in the scrollback, and output of
    // the run before that still waited goes.
    void resetForARestart() {
        TerminalScreen screen(5, 40);
        screen.feed("first run\r\n\033[?1049h\033[?1000h\033[?2004h\033[31m\033]0;");
        screen.receive(QByteArray(2 * TerminalScreen::FEED_BUDGET, 'x'));
        QVERIFY(screen.queued() > 0);
        screen.reset();
        QCOMPARE(screen.queued(), 0);
        QVERIFY(!screen.alternate_screen());
        QCOMPARE(screen.mouse_mode(), TerminalScreen::MouseMode::none);
        QVERIFY(!screen.bracketed_paste());
        QCOMPARE(screen.cursor(), QPoint(0, 0));
        screen.feed("$ ");
        QCOMPARE(screen.line_text(0), QStringLiteral("$"));
        QCOMPARE(screen.cell(0, 0).foreground, QColor());
        QVERIFY(screen.scrollback_size() >= 1);
        QCOMPARE(screen.scrollback_text(0), QStringLiteral("first run"));
        QTest::qWait(50);
        QCOMPARE(screen.line_text(1), QString());
    }
};

QTEST_GUILESS_MAIN(TestTerminalFeed)
#include "test_terminal_feed.moc"
