// The screen model against a second terminal: the same program at the same
// size on a pty of the test's own feeding TerminalScreen, and in tmux on a
// private server. Both screens are compared line for line and, through
// tmux's capture with escapes replayed, cell for cell with attributes; also
// the cursor, the modes and the scrollback. Keys typed go through the
// model's keyboard and the same bytes into tmux.
#include "test_terminal_sessions.h"

#include "support/test_env.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The upper bound for a single wait, not for a whole case.
constexpr int WAIT_MS = 15000;
// How long a terminal must stay unchanged before its screen is compared.
constexpr int QUIET_MS = 150;
// Set as the window title once a script has ended. Both terminals can be asked for it, and it
// leaves no mark on the screens being compared.
const QString DONE_TITLE = QStringLiteral("kelvane-done");

// One action of a case, applied to both terminals. text is the start of a line for wait_line and
// the keys for type; rows and columns count for resize alone. The default kind is compare, which
// is why compare() can return an empty value.
struct Step {
    enum Kind { wait_line, type, resize, compare } kind = compare;
    QString text;
    int rows = 0;
    int columns = 0;
};

Step wait_line(const QString& starting) { return {Step::wait_line, starting}; }
Step type(const QString& keys) { return {Step::type, keys}; }
Step resize(int rows, int columns) { return {Step::resize, QString(), rows, columns}; }
Step compare() { return {}; }

// The setters return the case itself, so that cases() can chain them after run(). Without steps a
// case still gets the comparison made after its script ends.
struct Case {
    QString script; // bash, run in a folder holding the files below
    int rows = 24;
    int columns = 80;
    QList<Step> steps;
    // Why the two terminals differ here, when they are known to: on the
    // screen, or only in what the scrollback holds.
    QString known_difference;
    // Kept apart from the screen's difference, so that a case known to differ in scrollback still
    // has its screen held to full equality.
    QString known_scrollback_difference;

    Case& size(int r, int c) {
        rows = r;
        columns = c;
        return *this;
    }
    Case& then(const QList<Step>& s) {
        steps = s;
        return *this;
    }
    Case& differing(const QString& why) {
        known_difference = why;
        return *this;
    }
    Case& differing_in_scrollback(const QString& why) {
        known_scrollback_difference = why;
        return *this;
    }
};

Case run(const QString& script) {
    Case c;
    c.script = script;
    return c;
}

// The last line needs its newline too: read fails on an unfinished line, and the loop in
// COLUMNS_OF would leave it out.
const char* const WIDE_LINES = "中文字符 and ASCII\n"
                               "日本語のテキスト\n"
                               "한국어 텍스트\n"
                               "emoji 😀 🎉 🚀 👍 ✅ ok\n"
                               "combining e\u0301 a\u0308 n\u0303 \u05e9\u05c1 done\n"
                               "ＦＵＬＬＷＩＤＴＨ ｶﾀｶﾅ\n"
                               "mixed 中a😀b中\n"
                               "box ─│┌┐ Greek αβγ § ± × ° µ\n";

void write_fixtures(const QString& dir) {
    QByteArray lines;
    // A hundred lines are more than the 20 rows less gets, so there is a second page to turn to.
    for (int i = 1; i <= 100; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    write_file_bytes(dir + "/lines.txt", lines);
    write_file_bytes(dir + "/edit.txt",
                     "alpha\nbravo\nxylophone\n\tindented by a tab\nlast line\n");
    write_file_bytes(dir + "/wide.txt", WIDE_LINES);
    write_file_bytes(dir + "/newer-emoji.txt", "🥺 🤯 🫠 end\n");
}

// Each line printed, then where the terminal's cursor is after it, as the
// terminal itself answers (DSR 6): a character one terminal takes for wider
// than the other moves that number.
const char* const COLUMNS_OF = R"(stty -echo
while IFS= read -r line <&3; do
  printf '%s\033[6n' "$line"
  IFS= read -rs -d R answer
  printf '|%s\n' "${answer##*;}"
done 3< "$1"
)";

// The key is both the name of the test row and the way back to the case, so it must be unique: a
// second assignment under the same name would replace the first.
QMap<QString, Case> cases() {
    QMap<QString, Case> all;
    all["colours"] = run(
        R"(printf '\033[1;31mbold red\033[0m \033[32mgreen\033[0m \033[1;94mbright blue\033[0m\n'
printf '\033[38;5;208m256 orange\033[0m \033[48;5;22mon green\033[0m \033[38;5;244mgrey\033[0m\n'
printf '\033[38;2;255;100;0mtrue orange\033[0m \033[48;2;0;50;100mtrue bg\033[0m\n'
printf '\033[4munder\033[24m \033[7mreverse\033[27m \033[3mitalic\033[23m \033[9mstrike\033[29m \033[5mblink\033[25m \033[1;4;7;32mall\033[0m\n'
for i in $(seq 0 15); do printf '\033[48;5;%dm%x ' $i $i; done; printf '\033[0m\n'
for i in 16 52 88 124 160 196 202 226 231 232 244 255; do printf '\033[38;5;%dm#%d ' $i $i; done
printf '\033[0m\n'
)");
    // Puts most controls on rows of their own, so a difference points at its cause. On row 9,
    // deleting three cells at column 3 of 0123456789 leaves 0156789; on row 10, inserting two
    // there and writing XY gives 01XY23456789.
    all["cursor movement and erasing"] = run(R"(printf '\033[2J\033[H'
printf '\033[3;10Hat row 3 col 10'
printf '\033[5;1Hleft\033[5;70Hright edge'
printf '\033[7;5Habcdefghij\033[7;8H\033[K'
printf '\033[8;1Hone two three\033[8;5H\033[1K'
printf '\033[9;1H0123456789\033[9;3H\033[3P'
printf '\033[10;1H0123456789\033[10;3H\033[2@XY'
printf '\033[11;1Habcdefghij\033[11;4H\033[3X'
printf '\033[12;1Hsaved\0337\033[14;20Hmoved\0338 restored'
printf '\033[16;1H\033[41mred to the end\033[K\033[0m'
printf '\033[18;1Htab\tstop\tthere\033[3G!'
printf '\033[20;1Hline a\nline b\033[A\033[2Cx\rCR\033[22;1H'
)");
    all["clear screen"] =
        run("seq 1 50\nprintf '\\033[H\\033[2Jafter clear\\n'\n")
            .differing_in_scrollback(QStringLiteral(
                "tmux moves a screen cleared whole (ED 2) into its history; libvterm, as xterm, "
                "drops it"));
    all["clear (terminfo's E3 too)"] =
        run("seq 1 50\nclear\necho after clear\n")
            .differing_in_scrollback(QStringLiteral(
                "ED 3 empties tmux's history; libvterm 0.1.4 ignores it and tells nobody, so "
                "the scrollback stays"));
    // Works around the edge of 80 columns. Exactly 80 digits fill a row without wrapping yet, 81
    // put one on the next row, and after 79 a wide character no longer fits and moves down whole.
    // A carriage return after 80 digits stays on the same row, so \"over\" overwrites its start.
    all["wrap at the right margin"] = run(R"(printf '%080d\n' 0
printf '%081d\n' 1
printf '%0200d\n' 2
printf '%079d中\n' 3
printf '%080d' 4; printf '\033[1;31mQ\033[0m\n'
printf '%080d\r' 5; printf 'over\n'
printf 'x%.0s' $(seq 1 85); printf '\n'
)");
    // Prints 330 lines on 20 rows. The cursor ends on a 331st, so 311 lines have moved into the
    // scrollback, the last of them from the coloured part.
    all["scrolling into the scrollback"] =
        run("seq 1 300\nprintf '\\033[1;32mgreen\\033[0m %s\\n' $(seq 301 330)\n").size(20, 50);
    all["less"] = run("printf 'before less\\n'\nless lines.txt\nprintf 'after less\\n'\n")
                      .size(20, 60)
                      .then({wait_line("lines.txt"), compare(), type(" "), wait_line("line 38"),
                             compare(), type("q")});
    // vim runs without a vimrc, viminfo or swap file, so nothing of the user's shapes the screen.
    // jjx goes down to xylophone and deletes its x, hence the wait for ylophone; :q! leaves
    // without saving.
    all["vim"] = run("printf 'before vim\\n'\nvim -u NONE -i NONE -n edit.txt\n")
                     .size(30, 100)
                     .then({wait_line("\"edit.txt\""), compare(), type("jjx"),
                            wait_line("ylophone"), compare(), type(":q!\r")});
    // set -- makes the file the script's $1. COLUMNS_OF reads it on descriptor 3, which leaves
    // standard input to the terminal's answers: from ESC[7;12R, read stops at the R and the cut
    // after the last semicolon leaves 12, the column printed at the end of the line.
    all["wide and combining characters"] =
        run(QStringLiteral("set -- wide.txt\n") + QString::fromUtf8(COLUMNS_OF)).size(24, 50);
    all["emoji newer than libvterm's table"] =
        run(QStringLiteral("set -- newer-emoji.txt\n") + QString::fromUtf8(COLUMNS_OF))
            .differing(QStringLiteral("libvterm 0.1.4 takes emoji of Unicode 10 and later for "
                                      "one column, glibc's wcwidth (which tmux and the "
                                      "programs use) for two"));
    // CSI n b repeats the last character, so x with 5 gives six x. The padded lines have 77 of 80
    // columns filled when the repeat comes, so it runs into the right margin, once with a narrow
    // character and once with a wide one.
    all["repeated characters (REP)"] =
        run("printf 'x\\033[5b|\\n中\\033[3b|\\ne\\u0301\\033[3b|\\n%075dab\\033[10b|\\n"
            "%075d中\\033[5b|\\n\\033[5b|\\nx\\033[1m\\033[2b|\\033[0m\\n' 0 0\n");
    // The two characters take four columns, and moving back four puts y on the left half of the
    // first. Its right half can no longer stand alone, so the row should read y, a blank, then the
    // second character.
    all["first half of a wide character overwritten"] =
        run("printf '中文\\033[4Dy\\n中文\\033[4Dé\\n'\n");
    all["first half of a wide character overwritten past U+1100"] =
        run("printf '中文\\033[4D─\\n'\n")
            .differing(QStringLiteral(
                "libvterm 0.1.4 leaves the second half of the wide character behind, tmux (as "
                "xterm) blanks it; the model can tell the leftover only below U+1100, where no "
                "character is wide"));
    // read holds the script until Enter is typed, so the resize happens while 40 lines are on
    // screen or scrolled off. stty size then prints what the program was told, rows first: 30 60
    // in the first case.
    const QString resized = QStringLiteral("seq 1 40\nread x\nstty size\nprintf 'after\\n'\n");
    all["resize: taller and narrower"] =
        run(resized).then({wait_line("40"), resize(30, 60), compare(), type("\r")});
    all["resize: shorter and wider"] =
        run(resized).then({wait_line("40"), resize(10, 100), compare(), type("\r")});
    return all;
}

// What a key of `keys` is for send_key().
Qt::Key key_of(QChar c) {
    if (c == QLatin1Char('\r'))
        return Qt::Key_Return;
    if (c == QLatin1Char(' '))
        return Qt::Key_Space;
    // Qt numbers its letter keys in alphabetical order from Key_A, so j becomes J, nine after A,
    // and gives Key_J. This holds for ASCII letters, which is what the cases type.
    if (c.isLetter())
        return Qt::Key(Qt::Key_A + (c.toUpper().unicode() - 'A'));
    // For other printable ASCII characters Qt's key code equals the character code, as with the
    // colon and the exclamation mark.
    return Qt::Key(c.unicode());
}

// Matches a prefix, so a step can name just the stable start of a line.
bool has_line_starting(const QStringList& lines, const QString& start) {
    for (const QString& line : lines) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

QStringList model_lines(const TerminalScreen& screen) {
    QStringList lines;
    for (int row = 0; row < screen.rows(); ++row)
        lines << screen.line_text(row);
    return lines;
}

QString describe(const TerminalCell& c) {
    return QStringLiteral("'%1' w%2 fg %3 bg %4%5%6%7%8%9%10")
        .arg(c.text)
        .arg(c.width)
        .arg(c.foreground.isValid() ? c.foreground.name() : QStringLiteral("default"))
        .arg(c.background.isValid() ? c.background.name() : QStringLiteral("default"))
        .arg(c.bold ? " bold" : "")
        .arg(c.italic ? " italic" : "")
        .arg(c.underline ? " underline" : "")
        .arg(c.reverse ? " reverse" : "")
        .arg(c.strike ? " strike" : "")
        .arg(c.blink ? " blink" : "");
}

// A cell as it looks: a blank shows no foreground, boldness or slant (and
// whether it was ever written or holds a space makes no difference).
TerminalCell as_seen(TerminalCell cell) {
    // A cell never written and one holding a space become equal here. Underline and strike are
    // left alone, since they show on a blank as well.
    if (cell.text.isEmpty() || cell.text == QLatin1String(" ")) {
        cell.text = QStringLiteral(" ");
        // A reversed blank is painted in its foreground colour, so there the colour is visible and
        // has to be compared.
        if (!cell.reverse)
            cell.foreground = QColor();
        cell.bold = cell.italic = cell.blink = false;
    }
    return cell;
}

// Where the two terminals differ now, on the screen; empty when nowhere.
QStringList differences(const TerminalScreen& screen, const TmuxSession& tmux) {
    QStringList found;
    const QStringList ours = model_lines(screen);
    const QStringList theirs = tmux.lines();
    // Runs to the longer list; value() gives an empty string past the end, so a missing row
    // compares as a blank one.
    for (int row = 0; row < std::max(ours.size(), theirs.size()); ++row) {
        const QString a = ours.value(row), b = theirs.value(row);
        if (a != b)
            found << QStringLiteral("row %1: model \"%2\", tmux \"%3\"").arg(row).arg(a, b);
    }
    const QString cursor =
        QStringLiteral("%1,%2").arg(screen.cursor().x()).arg(screen.cursor().y());
    // The booleans print as 1 and 0, as tmux prints its flags. The order has to match the format
    // string given to tmux below, since the two are compared as whole strings.
    const QString flags = QStringLiteral("%1 %2 %3 %4 %5")
                              .arg(screen.alternate_screen())
                              .arg(screen.cursor_visible())
                              .arg(screen.application_cursor_keys())
                              .arg(screen.application_keypad())
                              .arg(screen.mouse_mode() != TerminalScreen::MouseMode::none);
    const QString tmux_cursor = tmux.format(QStringLiteral("#{cursor_x},#{cursor_y}"));
    const QString tmux_flags = tmux.format(QStringLiteral(
        "#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag}"));
    if (cursor != tmux_cursor)
        found << QStringLiteral("cursor: model %1, tmux %2").arg(cursor, tmux_cursor);
    if (flags != tmux_flags)
        found << QStringLiteral("alternate, cursor shown, application cursor, application "
                                "keypad, mouse: model %1, tmux %2")
                     .arg(flags, tmux_flags);

    // tmux's cells with their attributes, as escapes, on a screen of our
    // own: each cell that holds something must look the same on both. tmux
    // leaves out the erased cells at a line's end (their background too), so
    // a blank of ours where it gave nothing is not compared.
    TerminalScreen replay(screen.rows(), screen.columns());
    // A bare newline would move down without returning to the first column. join() puts no line
    // break after the last row, which would scroll the replay up by one.
    replay.feed(tmux.cells().join(QStringLiteral("\r\n")).toUtf8());
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const TerminalCell a = as_seen(screen.cell(row, column));
            const TerminalCell b = as_seen(replay.cell(row, column));
            // Looks at the raw replay cell, because as_seen() has already turned an empty one into
            // a space. A space that tmux did send is still compared, with its background.
            if (replay.cell(row, column).text.isEmpty() && a.text == QLatin1String(" "))
                continue;
            if (a != b) {
                found << QStringLiteral("cell %1,%2: model %3, tmux %4")
                             .arg(row)
                             .arg(column)
                             .arg(describe(a), describe(b));
            }
        }
    }
    return found;
}

// Compares text alone, without attributes. The lists must match in full, but the message gives
// just their sizes and last lines; for an empty list value(-1) yields an empty string.
QString scrollback_difference(const TerminalScreen& screen, const TmuxSession& tmux) {
    const QStringList history = tmux.history();
    QStringList scrollback;
    for (int i = 0; i < screen.scrollback_size(); ++i)
        scrollback << screen.scrollback_text(i);
    if (scrollback == history)
        return QString();
    return QStringLiteral("scrollback: model %1 lines (last \"%2\"), tmux %3 (last \"%4\")")
        .arg(scrollback.size())
        .arg(scrollback.value(scrollback.size() - 1))
        .arg(history.size())
        .arg(history.value(history.size() - 1));
}

} // namespace

class TestTerminalTmux : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Looked up before any case runs, so a lacking program is reported by name and not as a
        // wait that times out.
        for (const char* program : {"tmux", "bash", "less", "vim", "seq", "stty", "clear"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                KELVANE_SKIP_OR_FAIL_IN_CI(QStringLiteral("%1 is not installed").arg(program));
        }
    }

    // The rows carry just the name, which spares registering Case as a type for Qt's data table;
    // sameAsTmux() looks the case up again.
    void sameAsTmux_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : cases().keys())
            QTest::newRow(qPrintable(name)) << name;
    }

    // Starts the same command on both terminals, takes them through the steps, waits for the
    // closing title on each and compares once more. Differences are collected along the way and
    // judged at the end, where the known ones are expected to fail.
    void sameAsTmux() {
        QFETCH(QString, name);
        const Case c = cases().value(name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        write_fixtures(dir.path());
        write_file_bytes(dir.path() + "/case.sh", c.script.toUtf8());
        // The title sequence runs when the script is over. The sleep then keeps the program alive,
        // because a tmux session closes when its program exits and there would be no screen left
        // to capture.
        const QString command =
            QStringLiteral("bash ./case.sh; printf '\\033]2;%1\\007'; exec sleep 300")
                .arg(DONE_TITLE);

        // tmux first, so that its server has none of the pty's descriptors.
        TmuxSession tmux(dir.path(), command, c.rows, c.columns);
        QVERIFY2(tmux.started(), qPrintable(tmux.error()));
        TerminalScreen screen(c.rows, c.columns);
        // Declared after the screen and so destroyed before it, which its destructor needs in
        // order to disconnect from the screen.
        PtySession pty(screen, dir.path(), command);
        QVERIFY(pty.started());
        QByteArray typed;
        // A second listener beside the pty's own: the program on the pty gets the bytes directly,
        // and this copy is what goes to tmux.
        connect(&screen, &TerminalScreen::output, this,
                [&](const QByteArray& bytes) { typed += bytes; });

        QStringList found;
        QStringList found_in_scrollback;
        // A failing QVERIFY in here returns from the lambda alone, so the callers ask
        // currentTestFailed() afterwards. Both terminals must have settled first, or a half-drawn
        // screen would count as a difference.
        const auto check = [&] {
            QVERIFY(pty.settle(QUIET_MS, WAIT_MS));
            QVERIFY(tmux.settle(QUIET_MS, WAIT_MS));
            found += differences(screen, tmux);
            const QString scrollback = scrollback_difference(screen, tmux);
            if (!scrollback.isEmpty())
                found_in_scrollback << scrollback;
        };
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::wait_line:
                QVERIFY2(
                    pty.wait_for([&] { return has_line_starting(model_lines(screen), step.text); },
                                 WAIT_MS),
                    qPrintable(QStringLiteral("model: no line \"%1\" in\n%2")
                                   .arg(step.text, model_lines(screen).join('\n'))));
                QVERIFY2(tmux.wait_for([&] { return has_line_starting(tmux.lines(), step.text); },
                                       WAIT_MS),
                         qPrintable(QStringLiteral("tmux: no line \"%1\" in\n%2")
                                        .arg(step.text, tmux.lines().join('\n'))));
                break;
            case Step::type:
                for (const QChar key : step.text) {
                    // Drops what the model has sent since the last key, such as answers to cursor
                    // queries. tmux answers those for its own program, and passing them on would
                    // type them there as input.
                    typed.clear();
                    // The key's bytes have to reach typed before this call returns, as they are
                    // sent to tmux right after it.
                    screen.send_key(key_of(key), Qt::NoModifier, QString(key));
                    tmux.send(typed);
                }
                break;
            case Step::resize:
                // Does not wait for the programs to react; a compare step that follows settles
                // both terminals first.
                pty.resize(step.rows, step.columns);
                tmux.resize(step.rows, step.columns);
                break;
            case Step::compare: check(); break;
            }
            if (QTest::currentTestFailed())
                return;
        }
        // Waiting for the title here also pumps the pty's output into the model. tmux meanwhile
        // goes on by itself, so its wait can follow.
        QVERIFY(pty.wait_for([&] { return screen.title() == DONE_TITLE; }, WAIT_MS));
        QVERIFY(tmux.wait_for(
            [&] { return tmux.format(QStringLiteral("#{pane_title}")) == DONE_TITLE; }, WAIT_MS));
        check();
        if (QTest::currentTestFailed())
            return;

        // What the known differences look like, for whoever reads the log.
        if (!c.known_difference.isEmpty() || !c.known_scrollback_difference.isEmpty())
            qInfo().noquote() << (found + found_in_scrollback).join('\n');
        // Applies to the very next check, so nothing may come between. Should the two terminals
        // agree after all, that check passes unexpectedly and the test fails, which shows that the
        // noted difference is out of date. Continue lets the scrollback still be judged.
        if (!c.known_difference.isEmpty())
            QEXPECT_FAIL("", qPrintable(c.known_difference), Continue);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        // Expected separately, so a difference noted for the scrollback excuses nothing on the
        // screen.
        if (!c.known_scrollback_difference.isEmpty())
            QEXPECT_FAIL("", qPrintable(c.known_scrollback_difference), Continue);
        QVERIFY2(found_in_scrollback.isEmpty(), qPrintable(found_in_scrollback.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestTerminalTmux)
#include "test_terminal_tmux.moc"
