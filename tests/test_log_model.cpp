// The log view's lines: batches at both ends within the capacity, times on
// and off, search and its highlights, the filter while lines keep coming,
// lines far too long or full of control characters, and saving.
#include "ui/docker/log_filter_model.h"
#include "ui/docker/log_model.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

namespace {

using Mode = LogSearch::Mode;

// 2024-05-01 10:00:00 UTC, 12:00:00 on the test's clock (TZ two hours east).
constexpr qint64 BASE_NANO = 1714557600LL * 1000000000LL;

// A time of 0 means the line has none; the model then shows blanks in place of a timestamp, as
// timestamps_data() expects.
LogLine line(const QString& text, qint64 time_nano = 0, bool is_stderr = false) {
    return LogLine{time_nano, is_stderr, text};
}

// Lines "l<first>" to "l<last>".
QList<LogLine> numbered(int first, int last) {
    // A last below first gives an empty list, which is how the step "a 1-0" in batches_data()
    // makes an empty batch.
    QList<LogLine> lines;
    for (int i = first; i <= last; ++i)
        lines << line(QStringLiteral("l%1").arg(i));
    return lines;
}

QList<LogLine> texts(const QStringList& list) {
    QList<LogLine> lines;
    for (const QString& text : list)
        lines << line(text);
    return lines;
}

// Reads the display text through the general model interface, so the same helper serves LogModel
// and LogFilterModel.
QStringList shown(const QAbstractItemModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row, 0).data().toString();
    return rows;
}

// Must build its strings just as numbered() does, since the tests compare these names with the
// rows shown for those lines.
QStringList names(int first, int last) {
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << QStringLiteral("l%1").arg(i);
    return list;
}

// The tester is a child of the model and goes with it. From then on it checks the model's signals
// and indexes at each change, and a broken rule fails the running test.
void attach_tester(QAbstractItemModel* model) {
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 model);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The tests build their own models, so the time zone set in initTestCase() is the one
// thing they share.
class TestLogModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // POSIX zone strings count the offset westwards, so "UTC-2" is two hours east of UTC.
        // tzset() makes the C library take up the new value before a test formats a time.
        qputenv("TZ", "UTC-2");
        tzset();
    }

    void batches_data() {
        QTest::addColumn<int>("capacity");
        // "a 1-3": append l1..l3, "p": prepend, "s": set_lines, "c 10": capacity 10.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("dropped");
        // Insertions and removals count signals, not lines: a batch of three lines is one
        // insertion.
        QTest::addColumn<int>("insertions");
        QTest::addColumn<int>("removals");
        QTest::newRow("appended in order")
            << 10 << QStringList{"a 1-3", "a 4-5"} << names(1, 5) << 0 << 2 << 0;
        QTest::newRow("older blocks on top")
            << 10 << QStringList{"a 5-6", "p 3-4", "p 1-2"} << names(1, 6) << 0 << 3 << 0;
        // Four lines and three more make seven for five places, so l1 and l2 go in a single
        // removal.
        QTest::newRow("the oldest go past the capacity")
            << 5 << QStringList{"a 1-4", "a 5-7"} << names(3, 7) << 2 << 2 << 1;
        // Six lines come for three places. l1 and l2 leave the model, and l3 to l5 of the batch
        // itself count as dropped too, which makes five.
        QTest::newRow("a batch larger than the capacity")
            << 3 << QStringList{"a 1-2", "a 3-8"} << names(6, 8) << 5 << 2 << 1;
        QTest::newRow("older lines into a full model never come in")
            << 3 << QStringList{"a 4-6", "p 1-3"} << names(4, 6) << 3 << 1 << 0;
        // Two places are free, so l2 and l3 come in next to l4, and l1 counts as dropped. Taking
        // l1 and l2 instead would leave a gap before l4.
        QTest::newRow("older lines fill the room left, newest first")
            << 4 << QStringList{"a 4-5", "p 1-3"} << names(2, 5) << 1 << 2 << 0;
        // The append drops two of its five lines, and the load drops two of its own five. The
        // count is 2 and not 4 because set_lines() starts it again; it also adds nothing to the
        // insertions or removals.
        QTest::newRow("a load counts anew")
            << 3 << QStringList{"a 1-5", "s 10-14"} << names(12, 14) << 2 << 1 << 0;
        // l3 and l4 are dropped when l7 and l8 arrive. With the capacity raised, l1 and l2 fit on
        // top, so the rows have a gap where the dropped lines were, and the count stays at 2.
        QTest::newRow("older lines where the oldest were dropped")
            << 4 << QStringList{"a 3-6", "a 7-8", "c 10", "p 1-2"}
            << QStringList{"l1", "l2", "l5", "l6", "l7", "l8"} << 2 << 3 << 1;
        // Capacity 2 drops l1 to l4 at once, then l7 pushes out l5: five lines in two removals.
        QTest::newRow("a smaller capacity drops at once")
            << 10 << QStringList{"a 1-6", "c 2", "a 7-7"} << names(6, 7) << 5 << 2 << 2;
        QTest::newRow("empty batches change nothing")
            << 10 << QStringList{"a 1-0", "p 1-0", "a 1-1"} << names(1, 1) << 0 << 1 << 0;
    }

    // One insertion and at most one removal per batch, the oldest dropped
    // and counted.
    void batches() {
        QFETCH(int, capacity);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(int, dropped);
        QFETCH(int, insertions);
        QFETCH(int, removals);
        LogModel model;
        attach_tester(&model);
        model.set_capacity(capacity);
        // The spies start before the first step, so the insertions and removals of the whole
        // sequence are counted.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy drops(&model, &LogModel::dropped_changed);
        for (const QString& step : steps) {
            // "a 1-3" gives the parts "1" and "3". "c 10" gives only "10", and value(1) then
            // yields an empty string that reads as 0, where indexing would run past the list.
            const QStringList parts = step.mid(2).split(QLatin1Char('-'));
            const int first = parts.value(0).toInt(), last = parts.value(1).toInt();
            switch (step[0].toLatin1()) {
            case 'a': model.append(numbered(first, last)); break;
            case 'p': model.prepend(numbered(first, last)); break;
            case 's': model.set_lines(numbered(first, last)); break;
            case 'c': model.set_capacity(first); break;
            default: QFAIL(qPrintable(step));
            }
        }
        QCOMPARE(shown(model), rows);
        QCOMPARE(model.dropped(), dropped);
        QCOMPARE(inserted.size(), insertions);
        QCOMPARE(removed.size(), removals);
        // last() must not be called on an empty spy, so the signal is looked at only where
        // something was dropped. Its last value has to be the running total, not the size of the
        // last drop.
        if (dropped > 0)
            QCOMPARE(drops.last().at(0).value<qint64>(), dropped);
        // Ids run from top to bottom, and name their rows.
        for (int row = 0; row < model.rowCount(); ++row) {
            // Ids have no gaps, even after lines were added or dropped at the top, so a row
            // follows from its id by subtraction.
            QCOMPARE(model.row_of(model.id_at(row)), row);
            if (row > 0)
                QCOMPARE(model.id_at(row), model.id_at(row - 1) + 1);
        }
        // The ids just outside both ends belong to no row. Each sequence in the table leaves at
        // least one row, so id_at(0) is valid here.
        QCOMPARE(model.row_of(model.id_at(0) - 1), -1);
        QCOMPARE(model.row_of(model.id_at(model.rowCount())), -1);
    }

    // Many chunks: lines dropped from the top, added at both ends, found
    // across chunk bounds forward and back.
    void manyChunks() {
        LogModel model;
        model.set_capacity(9000);
        // Twelve batches bring l0 to l11999 into 9000 places, so l0 to l2999 are dropped and l3000
        // becomes the top row.
        for (int first = 0; first < 12000; first += 1000)
            model.append(numbered(first, first + 999));
        // The larger capacity makes room for exactly 500 lines, so the block that follows comes in
        // whole and the dropped count stays at 3000.
        model.set_capacity(9500);
        model.prepend(numbered(2500, 2999));
        QCOMPARE(model.rowCount(), 9500);
        QCOMPARE(model.dropped(), 3000);
        QStringList expected = names(2500, 11999);
        QCOMPARE(shown(model), expected);
        // The top row is now l2500, so a line's row is its number less 2500: l3000 is at 500,
        // l2999 at 499 and l11999 at 9499.
        QCOMPARE(model.find(LogSearch(QStringLiteral("l3000")), -1), 500);
        QCOMPARE(model.find(LogSearch(QStringLiteral("l2999")), 9000, false), 499);
        QCOMPARE(model.find(LogSearch(QStringLiteral("l11999")), 0, true), 9499);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.dropped(), 0);
        QCOMPARE(model.find(LogSearch(QStringLiteral("l")), -1), -1);
    }

    void timestamps_data() {
        QTest::addColumn<qint64>("time_nano");
        QTest::addColumn<QString>("shown");
        // 123999999 nanoseconds are 123.999999 milliseconds; rounding would show .124.
        QTest::newRow("local time, milliseconds cut not rounded")
            << BASE_NANO + 123999999 << "2024-05-01 12:00:00.123 GET /health";
        QTest::newRow("a whole second")
            << BASE_NANO + 61000000000LL << "2024-05-01 12:01:01.000 GET /health";
        // One millisecond before the epoch, which is 02:00 on the test's clock. The division has
        // to round down: cutting towards zero would give second 0 with a negative fraction.
        QTest::newRow("before the epoch")
            << qint64(-1000000) << "1970-01-01 01:59:59.999 GET /health";
        // "2024-05-01 12:00:00.123" has 23 characters, so with the space after it the text starts
        // in the same column whether or not a line has a time.
        QTest::newRow("no time: blanks of the same width")
            << qint64(0) << QString(23, QLatin1Char(' ')) + " GET /health";
    }

    void timestamps() {
        QFETCH(qint64, time_nano);
        QFETCH(QString, shown);
        LogModel model;
        attach_tester(&model);
        // The second line has a time of its own, to show that one change signal covers both rows.
        model.set_lines({line(QStringLiteral("GET /health"), time_nano, true),
                         line(QStringLiteral("next"), BASE_NANO)});
        const QModelIndex first = model.index(0);
        QCOMPARE(first.data().toString(), "GET /health");
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.set_show_timestamps(true);
        QCOMPARE(first.data().toString(), shown);
        QCOMPARE(model.index(1).data().toString(), "2024-05-01 12:00:00.000 next");
        QCOMPARE(changed.size(), 1);
        // Argument 1 is the bottom right index, so the single signal has to reach the last row.
        QCOMPARE(changed[0].at(1).toModelIndex().row(), 1);
        // Setting the value it already has must not make the views redraw.
        model.set_show_timestamps(true);
        QCOMPARE(changed.size(), 1);
        model.set_show_timestamps(false);
        QCOMPARE(first.data().toString(), "GET /health");
        // The roles give the stored time and stream whether or not times are shown.
        QCOMPARE(first.data(LogModel::TIME_ROLE).value<qint64>(), time_nano);
        QVERIFY(first.data(LogModel::STDERR_ROLE).toBool());
        QVERIFY(!model.index(1).data(LogModel::STDERR_ROLE).toBool());
    }

    void find_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<bool>("case_sensitive");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("row");
        // Rows: 0 "alpha start", 1 "beta", 2 "ALPHA again", 3 "gamma", 4 "alpha end".
        QTest::newRow("next after the current") << "alpha" << false << false << 0 << true << 2;
        QTest::newRow("next wraps to the top") << "alpha" << false << false << 4 << true << 0;
        QTest::newRow("previous") << "alpha" << false << false << 2 << false << 0;
        QTest::newRow("previous wraps to the bottom")
            << "alpha" << false << false << 0 << false << 4;
        QTest::newRow("no current row: from the top")
            << "alpha" << false << false << -1 << true << 0;
        QTest::newRow("no current row: from the bottom")
            << "alpha" << false << false << -1 << false << 4;
        // A start row of 99 lies outside the five rows, so the backward search begins at the
        // bottom as it does for -1.
        QTest::newRow("past the rows counts as none")
            << "beta" << false << false << 99 << false << 1;
        // The search goes once around and tests the current row last, so a lone match is found
        // again instead of giving -1.
        QTest::newRow("the only match is the current row, forward")
            << "gamma" << false << false << 3 << true << 3;
        QTest::newRow("the only match is the current row, back")
            << "gamma" << false << false << 3 << false << 3;
        QTest::newRow("case as typed") << "ALPHA" << false << true << 0 << true << 2;
        QTest::newRow("case as typed, none") << "Beta" << false << true << -1 << true << -1;
        QTest::newRow("not there") << "delta" << false << false << -1 << true << -1;
        QTest::newRow("nothing to look for") << "" << false << false << -1 << true << -1;
        // Row 0 also begins with "alpha", but an "s" follows the blank, so only "alpha end" fits.
        QTest::newRow("expression") << "^alpha\\s+e" << true << false << -1 << true << 4;
        QTest::newRow("expression, any case") << "^ALPHA\\b" << true << false << 0 << true << 2;
        // Starting on the only match with this case, the search wraps past "alpha end" and "alpha
        // start" and comes back to row 2.
        QTest::newRow("expression, case as typed") << "^ALPHA" << true << true << 2 << true << 2;
        // As an expression this would match "alpha end"; as plain text those four characters stand
        // in no row.
        QTest::newRow("regex characters as plain text")
            << "a.*e" << false << false << -1 << true << -1;
        QTest::newRow("invalid expression") << "(alpha" << true << false << -1 << true << -1;
    }

    void find() {
        QFETCH(QString, pattern);
        QFETCH(bool, regex);
        QFETCH(bool, case_sensitive);
        QFETCH(int, from);
        QFETCH(bool, forward);
        QFETCH(int, row);
        LogModel model;
        model.set_lines(texts({"alpha start", "beta", "ALPHA again", "gamma", "alpha end"}));
        const LogSearch search(pattern, regex ? Mode::RegularExpression : Mode::Text,
                               case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        QCOMPARE(model.find(search, from, forward), row);
    }

    // An expression that does not compile says why and matches nothing,
    // anywhere.
    void invalidExpression() {
        const LogSearch search(QStringLiteral("err[or"), Mode::RegularExpression);
        QVERIFY(!search.is_valid());
        QVERIFY2(search.error().startsWith("Ungültiger regulärer Ausdruck: "),
                 qPrintable(search.error()));
        // The pattern is six characters long, and the missing bracket is noticed only at its end,
        // hence place 6.
        QVERIFY(search.error().contains("an Stelle 6"));
        QVERIFY(!search.matches(u"error"));
        QVERIFY(search.matches_in(u"error").isEmpty());
        LogModel model;
        // The second line holds the pattern letter for letter, so a fall back to plain text search
        // would show up in the filter below.
        model.set_lines(texts({"error", "err[or"}));
        QVERIFY(model.match_ranges(search, 0).isEmpty());
        LogFilterModel filter(&model);
        filter.set_search(search);
        // An invalid search hides all lines, whereas an empty one lets them all through.
        QCOMPARE(filter.rowCount(), 0);
        QVERIFY(LogSearch(QStringLiteral("err[or")).is_valid()); // as text it is fine
    }

    void matchRanges_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<QList<LogMatch>>("ranges");
        const QString cut_line =
            QString(9998, QLatin1Char('x')) + "needle" + QString(5000, QLatin1Char('x'));
        QTest::newRow("every place, any case")
            << "Error: error ERROR"
            << "error" << false << false << QList<LogMatch>{{0, 5}, {7, 5}, {13, 5}};
        // The time and its blank take 24 places, so the matches at 0 and 7 move to 24 and 31.
        QTest::newRow("after the time")
            << "Error: error"
            << "error" << false << true << QList<LogMatch>{{24, 5}, {31, 5}};
        QTest::newRow("expression")
            << "id=17 id=4"
            << "id=\\d+" << true << false << QList<LogMatch>{{0, 5}, {6, 4}};
        // "a*" also matches the empty string at each "b" and at the end; only the two letters at
        // place 1 have a length to highlight.
        QTest::newRow("empty matches highlight nothing")
            << "baab"
            << "a*" << true << false << QList<LogMatch>{{1, 2}};
        QTest::newRow("cut at the end of what is shown")
            << cut_line << "needle" << false << false << QList<LogMatch>{{9998, 2}};
        // The last 4000 characters begin at 11004. The expression does match the whole line, but
        // nothing of that match lies in what is shown.
        QTest::newRow("beyond what is shown")
            << cut_line << "x{4000}$" << true << false << QList<LogMatch>{};
    }

    // Places in the text the view shows, to highlight.
    void matchRanges() {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, regex);
        QFETCH(bool, timestamps);
        QFETCH(QList<LogMatch>, ranges);
        LogModel model;
        model.set_lines({line(text, BASE_NANO)});
        model.set_show_timestamps(timestamps);
        const LogSearch search(pattern, regex ? Mode::RegularExpression : Mode::Text);
        QCOMPARE(model.match_ranges(search, 0), ranges);
        const QString display = model.display_text(0);
        // Ranges count from the start of the display text, so the 24 places of the time are taken
        // off to find the same piece in the raw line.
        for (const LogMatch& range : ranges)
            QCOMPARE(display.mid(range.start, range.length).toLower(),
                     text.mid(range.start - (timestamps ? 24 : 0), range.length).toLower());
        // The model has one row, so row 1 is past its end and gives no ranges.
        QVERIFY(model.match_ranges(search, 1).isEmpty());
    }

    // The filter tests lines as they come at either end and lets go of
    // those the log drops; the view sees one change per batch.
    void filterWhileLinesCome() {
        LogModel model;
        model.set_capacity(9);
        model.set_lines(texts({"GET /a 200", "GET /b 500 error", "POST /c 201"}));
        LogFilterModel filter(&model);
        attach_tester(&filter);
        QCOMPARE(filter.rowCount(), 3); // no search yet: every line
        filter.set_search(LogSearch(QStringLiteral("ERROR")));
        QCOMPARE(shown(filter), QStringList{"GET /b 500 error"});
        QCOMPARE(filter.source_row(0), 1);
        // row_for_source() is the inverse of source_row(); both give -1 where there is no such
        // row, be it filtered out or past the end.
        QCOMPARE(filter.row_for_source(1), 0);
        QCOMPARE(filter.row_for_source(0), -1);
        QCOMPARE(filter.source_row(1), -1);

        // Created after the search was set, so only the changes caused by later batches are
        // counted.
        QSignalSpy inserted(&filter, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&filter, &QAbstractItemModel::rowsRemoved);
        // The two matches are apart in the log but next to each other in the filter, so they
        // arrive as one insertion.
        model.append(texts({"error one", "fine", "error two"}));
        QCOMPARE(shown(filter), (QStringList{"GET /b 500 error", "error one", "error two"}));
        QCOMPARE(inserted.size(), 1);
        model.append(texts({"fine again"}));
        QCOMPARE(inserted.size(), 1); // nothing that matches: no change at all
        // Two lines on top move all later source rows by two, though only one of them appears in
        // the filter.
        model.prepend(texts({"old error", "old"}));
        QCOMPARE(shown(filter).first(), "old error");
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(model.rowCount(), 9);

        // Full: three new lines push out the three oldest, one of them a match.
        model.append(texts({"error three", "x", "y"}));
        QCOMPARE(model.dropped(), 3);
        QCOMPARE(shown(filter),
                 (QStringList{"GET /b 500 error", "error one", "error two", "error three"}));
        QCOMPARE(removed.size(), 1);
        // Three lines have gone from the top by now, so this checks that the mapping still leads
        // to the right lines after the shift.
        for (int row = 0; row < filter.rowCount(); ++row)
            QCOMPARE(filter.index(row).data(), model.index(filter.source_row(row)).data());

        // What the log changes in place shows through the filter.
        QSignalSpy changed(&filter, &QAbstractItemModel::dataChanged);
        model.set_show_timestamps(true);
        QCOMPARE(changed.size(), 1);
        // These lines have no time, so blanks are put in front, and the space before GET is the
        // last of them.
        QVERIFY(filter.index(0).data().toString().endsWith(" GET /b 500 error"));
        model.set_show_timestamps(false);

        filter.set_search(LogSearch(QStringLiteral("^(GET|POST) "), Mode::RegularExpression));
        QCOMPARE(shown(filter), (QStringList{"GET /b 500 error", "POST /c 201"}));
        // A load replaces the lines but keeps the search, so the new ones are tested against the
        // same expression.
        model.set_lines(texts({"POST /d", "PUT /e"}));
        QCOMPARE(shown(filter), QStringList{"POST /d"});
        filter.set_search(LogSearch());
        QCOMPARE(filter.rowCount(), 2);
        model.clear();
        QCOMPARE(filter.rowCount(), 0);
    }

    // A line of a megabyte: kept whole for search, text role and save, cut
    // for the view.
    void longLines() {
        const QString huge = QString(1 << 20, QLatin1Char('a')) + QStringLiteral("tail-marker");
        LogModel model;
        attach_tester(&model);
        model.set_lines({line(QStringLiteral("short")), line(huge), line(QStringLiteral("end"))});
        const QString display = model.display_text(1);
        // The one character beyond the limit is the ellipsis that marks the cut.
        QCOMPARE(display.size(), LogModel::DISPLAY_CHARS + 1);
        QVERIFY(display.endsWith(QChar(0x2026)));
        QCOMPARE(model.index(1).data(LogModel::TEXT_ROLE).toString(), huge);
        // The marker lies behind a megabyte of text, far past the cut, so the search has to read
        // the whole line.
        QCOMPARE(model.find(LogSearch(QStringLiteral("TAIL-MARKER")), 0), 1);
        QCOMPARE(model.find(LogSearch(QStringLiteral("marker$"), Mode::RegularExpression), 2), 1);
        LogFilterModel filter(&model);
        filter.set_search(LogSearch(QStringLiteral("tail-marker")));
        QCOMPARE(filter.rowCount(), 1);

        // Exactly as long as shown: not cut.
        const QString exact(LogModel::DISPLAY_CHARS, QLatin1Char('b'));
        model.append({line(exact)});
        QCOMPARE(model.display_text(3), exact);
        // A cut that would split a character stops before it.
        const QString emoji = QString(LogModel::DISPLAY_CHARS - 1, QLatin1Char('c')) +
                              QString::fromUcs4(U"\U0001F600") + "more";
        // The emoji takes two UTF-16 units, and the limit falls between them. The text therefore
        // ends one unit early, and with the ellipsis the display is exactly DISPLAY_CHARS long.
        model.append({line(emoji)});
        const QString cut = model.display_text(4);
        QCOMPARE(cut, QString(LogModel::DISPLAY_CHARS - 1, QLatin1Char('c')) + QChar(0x2026));
    }

    // Control characters are shown as their symbols, one for one; nothing
    // is lost for search or save.
    void oddCharacters() {
        // Holds a NUL, an escape, a DEL, a tab, a line separator, a carriage return and half a
        // surrogate pair.
        const QString raw = QStringLiteral("a") + QChar(0) + "b\x1b[31mc\x7f\td" + QChar(0x2028) +
                            "e\r" + QChar(0xd800) + "Ünïcödé";
        LogModel model;
        model.set_lines({line(raw)});
        // Codes below 0x20 map to 0x2400 plus the code, so escape 0x1b becomes 0x241b. DEL and the
        // line separator have symbols of their own, while the tab and the lone surrogate stay as
        // they are.
        const QString expected = QStringLiteral("a") + QChar(0x2400) + "b" + QChar(0x241b) +
                                 "[31mc" + QChar(0x2421) + "\td" + QChar(0x2424) + "e" +
                                 QChar(0x240d) + QChar(0xd800) + "Ünïcödé";
        QCOMPARE(model.display_text(0), expected);
        QCOMPARE(model.text_at(0).toString(), raw);
        QCOMPARE(model.find(LogSearch(QStringLiteral("ünïcödé")), -1), 0);
        // One symbol for one character keeps the places equal: a, NUL, b and escape come first, so
        // the bracket is at 4 in both texts.
        QCOMPARE(model.match_ranges(LogSearch(QStringLiteral("[31m")), 0),
                 (QList<LogMatch>{{4, 4}}));
    }

    void save_data() {
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("lines") << false << QByteArray("first\nzweite Zeile äöü\n\nlast\n");
        // The empty line still gets its time and the blank after it, and the line without a time
        // gets 24 blanks.
        QTest::newRow("with times") << true
                                    << QByteArray("2024-05-01 12:00:00.001 first\n"
                                                  "2024-05-01 12:00:01.000 zweite Zeile äöü\n"
                                                  "2024-05-01 12:00:01.000 \n"
                                                  "                        last\n");
    }

    // Every line whole as UTF-8, replacing what was there.
    void save() {
        QFETCH(bool, timestamps);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("web.log"));
        write_old(path);
        LogModel model;
        model.set_lines({line(QStringLiteral("first"), BASE_NANO + 1000000),
                         line(QStringLiteral("zweite Zeile äöü"), BASE_NANO + 1000000000),
                         line(QString(), BASE_NANO + 1000000000), line(QStringLiteral("last"))});
        // save() follows this setting: what is written has times just when the view shows them.
        model.set_show_timestamps(timestamps);
        // An empty string means the save worked; otherwise it holds the message for the user.
        QCOMPARE(model.save(path), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    // Larger than one piece written, with a line too long to show.
    void saveLargeLog() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("big.log"));
        LogModel model;
        QList<LogLine> lines = numbered(1, 50000);
        // Inserted after l1 to l100, the long line is at index 100. Lines after it move down by
        // one, so l50000 is at index 50000.
        lines.insert(100, line(QString(300000, QLatin1Char('z'))));
        model.set_lines(lines);
        QCOMPARE(model.save(path), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> read = file.readAll().split('\n');
        QCOMPARE(read.size(), 50002); // and the empty piece after the last line end
        // All 300000 characters are there, so the file gets the full line and not the cut display
        // text.
        QCOMPARE(read[100].size(), 300000);
        QCOMPARE(read[50000], "l50000");
        LogModel empty;
        QCOMPARE(empty.save(path), QString());
        // Saving an empty log over the large file leaves it with no bytes, so nothing of the old
        // content remains.
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void saveFails_data() {
        QTest::addColumn<QString>("relative");
        QTest::newRow("folder missing") << "missing/web.log";
        // The path treats plain.txt as a folder, so the save has to fail without touching that
        // file.
        QTest::newRow("a file where the folder should be") << "plain.txt/web.log";
        QTest::newRow("a folder where the file should be") << "folder";
    }

    // Says where and why, and leaves whatever was there.
    void saveFails() {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        write_old(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        LogModel model;
        model.set_lines(numbered(1, 3));
        const QString path = dir.filePath(relative);
        const QString error = model.save(path);
        QVERIFY2(error.startsWith(path + " konnte nicht gespeichert werden: "), qPrintable(error));
        // The fixed words after the path are 34 characters long, so this asks for a reason of at
        // least two characters behind them.
        QVERIFY(error.size() > path.size() + 35);
        QFile old(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), "old\n");
    }

private:
    // A failed check here marks the test as failed but returns only from this helper. The file is
    // closed when it returns, so the content is written out before the caller goes on.
    static void write_old(const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("old\n"), 4);
    }
};

// Runs with a core application and no GUI, which is enough because only models are tested, without
// a view.
QTEST_GUILESS_MAIN(TestLogModel)
#include "test_log_model.moc"
