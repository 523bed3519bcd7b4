// The terminal widget with the mouse, on a screen of its own (no session):
// what a program that takes the mouse is sent, and what a double click
// selects when it does not.
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/terminal_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace {

class Fixture {
public:
    Fixture() : widget(&screen) {
        widget.resize(640, 320);
        widget.show();
        QObject::connect(&screen, &TerminalScreen::output, &widget,
                         [this](const QByteArray& bytes) { sent += bytes; });
    }

    // The centre of a cell, in the viewport.
    QPointF at(int row, int column) const {
        const QSize cell = widget.cell_size();
        return QPointF((column + 0.5) * cell.width(), (row + 0.5) * cell.height());
    }

    // `within`: where in the cell, 0 its left edge, 1 its right.
    void mouse(QEvent::Type type, int row, int column, Qt::MouseButton button,
               Qt::MouseButtons buttons, double within = 0.5) {
        const QPointF local =
            at(row, column) + QPointF((within - 0.5) * widget.cell_size().width(), 0);
        QMouseEvent event(type, local, widget.viewport()->mapToGlobal(local), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(widget.viewport(), &event);
    }

    // A left click, then a second as the desktop gives it: a press, its
    // release, a double click, its release.
    void double_click(int row, int column) {
        mouse(QEvent::MouseButtonPress, row, column, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, row, column, Qt::LeftButton, Qt::NoButton);
        mouse(QEvent::MouseButtonDblClick, row, column, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, row, column, Qt::LeftButton, Qt::NoButton);
    }

    TerminalScreen screen;
    TerminalWidget widget;
    QByteArray sent;
};

} // namespace

class TestTerminalWidget : public QObject {
    Q_OBJECT

private slots:
    // Qt makes the second press of a double click a double-click event; a
    // program that takes the mouse (mc, htop) must see it as a press.
    void doubleClickInMouseMode() {
        Fixture f;
        f.screen.feed("\033[?1000h\033[?1006h");
        f.double_click(2, 4);
        QCOMPARE(f.sent, QByteArray("\033[<0;5;3M\033[<0;5;3m").repeated(2));
        QVERIFY(f.widget.selected_text().isEmpty());
    }

    // Moves without a button are told only when the program asks for all
    // moves (1003), not for drags (1002).
    void movesWithoutAButton() {
        Fixture f;
        f.screen.feed("\033[?1002h\033[?1006h");
        QVERIFY(!f.widget.viewport()->hasMouseTracking());
        f.screen.feed("\033[?1003h");
        QVERIFY(f.widget.viewport()->hasMouseTracking());
        f.mouse(QEvent::MouseMove, 1, 2, Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.sent, QByteArray("\033[<35;3;2M"));
        f.screen.feed("\033[?1003l");
        QVERIFY(!f.widget.viewport()->hasMouseTracking());
    }

    // A double click selects the word under it, counted in cells: a wide
    // character covers two, before the word and in it.
    void doubleClickSelectsAWord_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("word");
        // 中 at 0-1, a blank, 中 at 3-4, 文 at 5-6, x at 7, two blanks, abc
        // at 10-12.
        QTest::newRow("after wide characters") << 11 << QStringLiteral("abc");
        QTest::newRow("on a wide character's second half") << 4 << QStringLiteral("\u4e2d\u6587x");
        QTest::newRow("at the start of the line") << 1 << QStringLiteral("\u4e2d");
        QTest::newRow("on a blank") << 8 << QString();
    }

    void doubleClickSelectsAWord() {
        QFETCH(int, column);
        QFETCH(QString, word);
        Fixture f;
        f.screen.feed("\xe4\xb8\xad \xe4\xb8\xad\xe6\x96\x87x  abc");
        f.double_click(0, column);
        QCOMPARE(f.widget.selected_text(), word);
        QVERIFY(f.sent.isEmpty());
    }

    // Three clicks take the whole line.
    void tripleClickSelectsTheLine() {
        Fixture f;
        f.screen.feed("first line\r\nzweite Zeile hier");
        f.double_click(1, 3);
        QCOMPARE(f.widget.selected_text(), QStringLiteral("zweite"));
        f.mouse(QEvent::MouseButtonPress, 1, 8, Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, 1, 8, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.widget.selected_text(), QStringLiteral("zweite Zeile hier"));
        // A fourth click begins anew.
        f.mouse(QEvent::MouseButtonPress, 1, 8, Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseButtonRelease, 1, 8, Qt::LeftButton, Qt::NoButton);
        QVERIFY(f.widget.selected_text().isEmpty());
    }

    // A drag selects the characters whose middle it passed: to the middle
    // of the last letter and a little beyond, the letter is in.
    void dragSelectsWhatItPassed() {
        Fixture f;
        f.screen.feed("Ende gut");
        f.mouse(QEvent::MouseButtonPress, 0, 0, Qt::LeftButton, Qt::LeftButton, 0.25);
        f.mouse(QEvent::MouseMove, 0, 3, Qt::NoButton, Qt::LeftButton, 0.75);
        f.mouse(QEvent::MouseButtonRelease, 0, 3, Qt::LeftButton, Qt::NoButton, 0.75);
        QCOMPARE(f.widget.selected_text(), QStringLiteral("Ende"));
        f.mouse(QEvent::MouseButtonPress, 0, 5, Qt::LeftButton, Qt::LeftButton, 0.75);
        f.mouse(QEvent::MouseMove, 0, 7, Qt::NoButton, Qt::LeftButton, 0.25);
        f.mouse(QEvent::MouseButtonRelease, 0, 7, Qt::LeftButton, Qt::NoButton, 0.25);
        QCOMPARE(f.widget.selected_text(), QStringLiteral("u"));
    }
};

QTEST_MAIN(TestTerminalWidget)
#include "test_terminal_widget.moc"
