// The event history: what goes in comes out whole and in order, the filters,
// seen and unseen, the retention, the file's life (new, reopened, newer,
// unreadable), and a kill -9 right after recorded(). The full disk is in
// test_history_full_disk (root).
#include "core/history/history_database.h"
#include "core/history/history_store.h"
#include "support/history_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// Set in the environment of the test's own child: the history file it
// records into until it is killed.
constexpr const char* CHILD_ENV = "KELVANE_HISTORY_TEST_CHILD";

// The trailing Z in the strings passed here makes the result UTC. Without it Qt would read the
// text as local time, and the expected orders and instants would depend on the machine's zone.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// A generator with a fixed seed gives the same bytes on each run, so a failure can be repeated.
// Two seeds give two different contents, which lets a test tell a file from the log beside it.
// bounded(256) excludes its limit, so the values run from 0 to 255.
QByteArray random_bytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// The bytes of an SQLite file made with `statements` (in rollback-journal
// mode, so that the file alone is the whole database).
QByteArray sqlite_bytes(const QString& scratch, const QStringList& statements) {
    {
        // A scope of its own, so that the SqlFile is gone before the bytes are read below.
        SqlFile file(scratch);
        // A fixture that cannot be built ends the run with qFatal. QVERIFY is no choice here: it
        // expands to a plain return, which a function with a result cannot have.
        for (const QString& sql : statements) {
            if (!file.exec(sql))
                qFatal("cannot run %s", qPrintable(sql));
        }
    }
    const QByteArray bytes = read_file_bytes(scratch);
    // The scratch path is used again for the next fixture. With the old file still there, a second
    // CREATE TABLE of the same name would fail and end the run.
    QFile::remove(scratch);
    return bytes;
}

// The child: records a few events every millisecond and prints the id and
// name of each one recorded() names, until it is killed.
int record_until_killed(int argc, char** argv) {
    // The application object comes first, since the timer and the exec() below need its event
    // loop. The path arrives through the environment, so the command line stays free of it.
    QCoreApplication app(argc, argv);
    HistoryStore store(qEnvironmentVariable(CHILD_ENV));
    // Connected without a context object, the lambda runs directly in the thread that emits, so a
    // line is printed as part of the signal itself and does not wait for a turn of the event loop.
    QObject::connect(&store, &HistoryStore::recorded, [](const QList<WatchEvent>& events) {
        QByteArray lines;
        for (const WatchEvent& e : events)
            lines += QByteArray::number(e.id) + ' ' + e.object_name.toUtf8() + '\n';
        // Unbuffered: a line printed is a line the parent can read, even
        // when the kill comes right after.
        for (qsizetype done = 0; done < lines.size();) {
            // write() may take fewer bytes than offered, so the loop goes on from what is done:
            // with 70 bytes to print and 50 taken, the next call offers the last 20. An error or a
            // closed pipe drops the rest of the batch.
            const ssize_t n = ::write(STDOUT_FILENO, lines.constData() + done,
                                      static_cast<size_t>(lines.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    });
    // Counts across ticks, so each name occurs once: the first batch holds ereignis-0 to
    // ereignis-2, the second ereignis-3 to ereignis-5. Capturing by reference works because exec()
    // keeps this frame alive while the timer fires.
    int next = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QList<WatchEvent> batch;
        for (int i = 0; i < 3; ++i) {
            WatchEvent e = make_event(QStringLiteral("kind-neun"), WatchKind::ContainerDied,
                                      QStringLiteral("Exit-Code 137"));
            e.object_name = QStringLiteral("ereignis-%1").arg(next++);
            e.exit_code = 137;
            batch.append(e);
        }
        store.record(batch);
    });
    // Nothing here calls quit(), so the loop runs until the parent's signal ends the process, at
    // whatever point the store has then reached.
    timer.start(1);
    return app.exec();
}

} // namespace

// For the data tables, whose columns travel through Qt's meta types. An optional column can tell a
// variable that is unset from an empty one, and a missing file from a file of no bytes.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestHistoryStore : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    // Replaced by init() before each test function and each data row. Replacing it deletes the
    // previous folder with its history, so no row finds the files of another.
    std::unique_ptr<QTemporaryDir> m_dir;

    // The folders data/kelvane are not created here: a store opened on this path in a fresh
    // directory has to make them itself.
    QString history_path() const { return m_dir->path() + "/data/kelvane/history.sqlite"; }

    // Events of three servers, newest first; their details tell them apart.
    static QList<WatchEvent> fleet_events() {
        // Takes the event by value and hands back the changed copy, so that the list below can be
        // written as one expression.
        const auto with = [](WatchEvent e, const QString& id, const QString& name) {
            e.object_id = id;
            e.object_name = name;
            return e;
        };
        // Received now, whenever they happened: the retention keeps them.
        const auto now = [](WatchEvent e) {
            // make_event() puts the time it is given into both fields. Only the arrival is moved
            // to now; server_time stays in May 2024 and goes on deciding the order.
            e.received = QDateTime::currentDateTimeUtc();
            return e;
        };
        // The order matters to the callers: server times fall from 10:05 to 10:00, filters_data()
        // lists its expected details in this order, and seenAndUnseen() picks events by their
        // index. The same peer stands under beta and alpha, so a search for it has to cross
        // servers unless one is named.
        QList<WatchEvent> events = {
            with(make_event("alpha", WatchKind::ContainerDied, "Exit-Code 3",
                            utc("2024-05-01T10:05:00Z")),
                 "c0ffee01", "web-1"),
            with(make_event("alpha", WatchKind::ContainerUnhealthy, "Health-Check fehlgeschlagen",
                            utc("2024-05-01T10:04:00Z")),
                 "c0ffee02", "db"),
            with(make_event("beta", WatchKind::PeerStale, "letzter Handshake vor 5 min",
                            utc("2024-05-01T10:03:00Z")),
                 "kX9+/peerkey=", "Laptop Jörg"),
            make_event("beta", WatchKind::ServerLost, "keine Antwort", utc("2024-05-01T10:02:00Z")),
            with(make_event("Überwachung-gamma", WatchKind::RestartLoop, "7 Neustarts in 10 min",
                            utc("2024-05-01T10:01:00Z")),
                 "c0ffee03", "worker"),
            with(make_event("alpha", WatchKind::PeerBack, "Handshake wieder da",
                            utc("2024-05-01T10:00:00Z")),
                 "kX9+/peerkey=", "Laptop Jörg"),
        };
        std::transform(events.begin(), events.end(), events.begin(), now);
        return events;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // defaultPath() sets this variable in some rows. Clearing it before each row keeps one
        // row's value out of the next, and is what makes the "unset" row unset.
        qunsetenv("XDG_DATA_HOME");
    }

    // Unset, empty and relative values all lead to ~/.local/share; only an absolute one is taken
    // over. The XDG rules ask for this: a relative path would make the history depend on the
    // directory the program was started in.
    void defaultPath_data() {
        QTest::addColumn<std::optional<QString>>("xdg_data_home");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("unset") << std::optional<QString>()
                               << home + "/.local/share/kelvane/history.sqlite";
        QTest::newRow("empty") << std::optional<QString>("")
                               << home + "/.local/share/kelvane/history.sqlite";
        QTest::newRow("relative, ignored")
            << std::optional<QString>("data") << home + "/.local/share/kelvane/history.sqlite";
        QTest::newRow("set") << std::optional<QString>("/srv/daten")
                             << "/srv/daten/kelvane/history.sqlite";
    }

    void defaultPath() {
        QFETCH(std::optional<QString>, xdg_data_home);
        QFETCH(QString, expected);
        // Without a value nothing is done, because init() has already removed the variable. An
        // empty value is still set, as that is a case of its own.
        if (xdg_data_home)
            qputenv("XDG_DATA_HOME", xdg_data_home->toUtf8());
        QCOMPARE(HistoryStore::default_path(), expected);
    }

    // Every field comes back as it went in, from a reopened file: the
    // missing exit code apart from 0, texts beyond Latin-1, times to the
    // millisecond whatever zone they were given in.
    void everyFieldRoundTrips() {
        QList<WatchEvent> in;
        WatchEvent died = make_event("prod-1 (Zürich)", WatchKind::ContainerDied, "Exit-Code 3");
        // 00:30:00.123 in UTC. On this date clocks in Central Europe went from 02:00 straight to
        // 03:00, so a local 02:30 did not exist there: a store that dropped the offset and kept
        // the wall time could not give this instant back.
        died.server_time =
            QDateTime::fromString("2024-03-31T02:30:00.123+02:00", Qt::ISODateWithMs);
        // Received lately, in a zone of its own; older would fall to the retention.
        died.received =
            QDateTime::currentDateTimeUtc().addMSecs(-123456).toOffsetFromUtc(-5 * 3600);
        died.object_id = "3f2a9c0d1e4b";
        // The emoji lies outside the 16-bit range: two QChars in memory, four bytes in UTF-8. Text
        // cut or converted by single units would come back damaged.
        died.object_name = "nginx-ünïcødé-🚀-日本";
        died.exit_code = 3;
        in << died;
        // 0 and -1 are the values a store might be tempted to use for "no exit code". Both have to
        // come back as numbers, while the two events further down, which set none, have to come
        // back without one.
        WatchEvent zero = died;
        zero.exit_code = 0;
        zero.details = "Exit-Code 0";
        in << zero;
        WatchEvent negative = died;
        negative.exit_code = -1;
        negative.details = "Exit-Code -1";
        in << negative;
        WatchEvent stale =
            make_event("wg-hub", WatchKind::PeerStale, "letzter Handshake vor 5 min");
        stale.object_id = "wg0";
        // Quotes, a semicolon and a statement in the name: pasted into SQL text they would end the
        // string early or run as a command, so the name comes back unchanged only if it is handled
        // as a value.
        stale.object_name = "Tëlefon \"Anna\" 'O''Brien'; DROP TABLE events;--";
        // An event may arrive already seen; the flag is compared at the end like the other fields,
        // so recording must not reset it.
        stale.seen = true;
        in << stale;
        // The details are a null string. QCOMPARE treats null and empty QStrings as equal, so the
        // file may give back either.
        WatchEvent lost = make_event("leer", WatchKind::ServerLost, QString());
        in << lost;

        // Declared outside the block because the ids are needed after the first store is gone. The
        // second store has its own state, so what it answers has come from the file.
        QList<WatchEvent> recorded;
        {
            HistoryStore store(history_path());
            recorded = record_and_wait(store, in);
        }
        QCOMPARE(recorded.size(), in.size());
        // An id above 0 means the event was written. The ids also have to rise in the order of the
        // list, which the sorting further down relies on.
        for (qsizetype i = 0; i < in.size(); ++i) {
            QVERIFY(recorded[i].id > 0);
            if (i > 0)
                QVERIFY(recorded[i].id > recorded[i - 1].id);
        }

        HistoryStore store(history_path());
        QList<WatchEvent> out = load_and_wait(store);
        QCOMPARE(out.size(), in.size());
        // Answers come newest first by the server's clock, and three of these events share one
        // server time. Sorting by id brings back the order of recording, so that out[i] belongs to
        // in[i].
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.id < b.id; });
        for (qsizetype i = 0; i < in.size(); ++i) {
            const WatchEvent& e = out[i];
            QCOMPARE(e.id, recorded[i].id);
            QCOMPARE(e.server, in[i].server);
            // QDateTime compares instants and not zones: 02:30 at +02:00 equals 00:30 in UTC. The
            // value may therefore come back in another zone than it went in with.
            QCOMPARE(e.server_time, in[i].server_time);
            QCOMPARE(e.server_time.toMSecsSinceEpoch(), in[i].server_time.toMSecsSinceEpoch());
            QCOMPARE(e.received, in[i].received);
            QCOMPARE(e.kind, in[i].kind);
            QCOMPARE(e.object_id, in[i].object_id);
            QCOMPARE(e.object_name, in[i].object_name);
            QCOMPARE(e.details, in[i].details);
            QCOMPARE(e.exit_code, in[i].exit_code);
            QCOMPARE(e.seen, in[i].seen);
        }
    }

    // An event without the server's time is kept under the time it arrived,
    // and one without either under the time it was recorded.
    void missingTimesAreFilledIn() {
        HistoryStore store(history_path());
        WatchEvent no_server_time =
            make_event("a", WatchKind::ServerLost, "ohne Serverzeit", utc("2024-01-01T12:00:00Z"));
        // make_event() had set both times to noon; with this one cleared only the arrival is left,
        // and it is the value expected as server time below.
        no_server_time.server_time = QDateTime();
        WatchEvent no_times = make_event("a", WatchKind::ServerBack, "ohne Zeiten", QDateTime());
        // The two readings bracket the recording. The store takes the missing time from its own
        // clock, so the exact value is unknown, but it has to lie between them.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QList<WatchEvent> got = record_and_wait(store, {no_server_time, no_times});
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].server_time, utc("2024-01-01T12:00:00Z"));
        QVERIFY(got[1].received >= before && got[1].received <= after);
        QCOMPARE(got[1].server_time, got[1].received);
        const QList<WatchEvent> loaded = load_and_wait(store);
        // The filled-in times take part in the sorting: the event recorded just now stands before
        // the one of January 2024, although both were passed in the other order.
        QCOMPARE(details_of(loaded), QStringList({"ohne Zeiten", "ohne Serverzeit"}));
        // What recorded() reported and what is loaded have to agree, so the time is filled in once
        // and stored, not worked out again for each answer.
        QCOMPARE(loaded[0].received, got[1].received);
    }

    // Newest first by the server's clock, whatever order they arrived in
    // (an event learned after a reconnect happened earlier); of two at the
    // same time the later recorded first.
    void newestFirst() {
        HistoryStore store(history_path());
        const auto at = [](const char* details, const char* time) {
            return make_event("s", WatchKind::ContainerDied, details, utc(time));
        };
        // The second batch mixes an older event and a pair of equal times into the first. By time
        // this gives 11:00, 10:30 twice, 10:00, 09:00, and within the pair the higher id goes
        // first, hence "gleichzeitig 2" before "gleichzeitig 1".
        record_and_wait(store,
                        {at("mitte", "2024-05-01T10:00:00Z"), at("spät", "2024-05-01T11:00:00Z")});
        record_and_wait(store, {at("früh, spät erfahren", "2024-05-01T09:00:00Z"),
                                at("gleichzeitig 1", "2024-05-01T10:30:00Z"),
                                at("gleichzeitig 2", "2024-05-01T10:30:00Z")});
        QCOMPARE(details_of(load_and_wait(store)),
                 QStringList(
                     {"spät", "gleichzeitig 2", "gleichzeitig 1", "mitte", "früh, spät erfahren"}));
    }

    // Many record() calls in a row: every event is written once, the ids
    // follow the order of the calls, and the batching may join calls.
    void manyRecordsKeepTheirOrder() {
        HistoryStore store(history_path());
        QList<WatchEvent> got;
        int signals_seen = 0;
        connect(&store, &HistoryStore::recorded, this, [&](const QList<WatchEvent>& events) {
            got += events;
            ++signals_seen;
        });
        for (int i = 0; i < 300; ++i)
            store.record({make_event("s", WatchKind::RestartLoop, QString::number(i))});
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 300, 10000);
        // In a new file the ids must follow each other without a gap, and entry i must carry the
        // text i. Together this rules out a lost, doubled or swapped event, even where several
        // calls were written as one batch.
        for (int i = 0; i < 300; ++i) {
            QCOMPARE(got[i].details, QString::number(i));
            QVERIFY(got[i].id > 0);
            if (i > 0)
                QCOMPARE(got[i].id, got[i - 1].id + 1);
        }
        // An upper bound only: 300 calls of one event each give at most one signal per event, and
        // fewer when calls are joined. How many are joined depends on timing, so no exact number
        // can be asked for.
        QVERIFY(signals_seen <= 300);
        QCOMPARE(load_and_wait(store, {std::nullopt, {}, {}, 0}).size(), 300);
    }

    void filters_data() {
        QTest::addColumn<HistoryQuery>("query");
        QTest::addColumn<QStringList>("expected");
        // The default limit of 1000 lies far above the six events, so it cuts nothing in the rows
        // that do not test it. An absent server, an empty kind list and an empty text each mean no
        // restriction.
        const auto q = [](std::optional<QString> server, QList<WatchKind> kinds, QString text,
                          int limit = 1000) {
            return HistoryQuery{std::move(server), std::move(kinds), std::move(text), limit};
        };
        const QString web = "Exit-Code 3", db = "Health-Check fehlgeschlagen",
                      stale = "letzter Handshake vor 5 min", lost = "keine Antwort",
                      loop = "7 Neustarts in 10 min", back = "Handshake wieder da";
        QTest::newRow("everything")
            << HistoryQuery{} << QStringList({web, db, stale, lost, loop, back});
        QTest::newRow("one server") << q("alpha", {}, {}) << QStringList({web, db, back});
        // The server filter compares whole names, unlike the text search, where a part is enough:
        // "alph" would otherwise find the three events of alpha.
        QTest::newRow("server by its whole name only") << q("alph", {}, {}) << QStringList();
        QTest::newRow("server without events") << q("delta", {}, {}) << QStringList();
        QTest::newRow("one kind") << q({}, {WatchKind::ContainerDied}, {}) << QStringList({web});
        QTest::newRow("two kinds")
            << q({}, {WatchKind::PeerStale, WatchKind::PeerBack}, {}) << QStringList({stale, back});
        QTest::newRow("text in the name, other case") << q({}, {}, "WEB") << QStringList({web});
        QTest::newRow("text in the id") << q({}, {}, "PEERKEY=") << QStringList({stale, back});
        QTest::newRow("text in the details")
            << q({}, {}, "handshake") << QStringList({stale, back});
        // SQLite's own LIKE folds case for ASCII letters only, so "ü" would not find "Ü" with it.
        // This row and the next need a comparison that knows Unicode.
        QTest::newRow("text in the server, umlaut in other case")
            << q({}, {}, "überwachung") << QStringList({loop});
        QTest::newRow("umlaut in the name") << q({}, {}, "JÖRG") << QStringList({stale, back});
        QTest::newRow("text that nothing has") << q({}, {}, "xyz") << QStringList();
        // The conditions are joined by "and", the kinds among themselves by "or". On alpha, web
        // has a wanted kind but not the text, db has neither, and only back has both; stale has
        // the text but belongs to beta.
        QTest::newRow("server, kinds and text")
            << q("alpha", {WatchKind::PeerBack, WatchKind::ContainerDied}, "jörg")
            << QStringList({back});
        QTest::newRow("limit") << q({}, {}, {}, 2) << QStringList({web, db});
        // The newest event that contains the text is the third in the list. Were the limit applied
        // to the rows before the text is looked at, the one row taken would be web, and the answer
        // would be empty.
        QTest::newRow("limit counts matches, not rows")
            << q({}, {}, "handshake", 1) << QStringList({stale});
        QTest::newRow("limit 0 is no limit") << q("beta", {}, {}, 0) << QStringList({stale, lost});
    }

    void filters() {
        QFETCH(HistoryQuery, query);
        QFETCH(QStringList, expected);
        HistoryStore store(history_path());
        QList<WatchEvent> events = fleet_events();
        // Recorded oldest last, so that the id order is not the answer's.
        std::reverse(events.begin(), events.end());
        QCOMPARE(record_and_wait(store, events).size(), events.size());
        // The details alone are compared, as each of the six differs: the list shows both which
        // events matched and their order.
        QCOMPARE(details_of(load_and_wait(store, query)), expected);
    }

    // Rows of a kind a newer version knows are left out of answers and
    // counts, and left in the file.
    void unknownKindIsLeftOut() {
        {
            HistoryStore store(history_path());
            record_and_wait(store, {make_event("a", WatchKind::ServerLost, "bekannt")});
        }
        {
            SqlFile file(history_path());
            QVERIFY(file.exec("INSERT INTO events (server, server_time, received, kind)"
                              " VALUES ('a', 1, 1, 'disk_full_of_the_future')"));
        }
        HistoryStore store(history_path());
        QSignalSpy counts(&store, &HistoryStore::unseen_counts_changed);
        QCOMPARE(details_of(load_and_wait(store)), QStringList({"bekannt"}));
        QCOMPARE(last_counts(counts), (QHash<QString, int>{{"a", 1}}));
    }

    // The counts come by themselves after every change, and what was seen
    // stays seen in the file.
    void seenAndUnseen() {
        QList<WatchEvent> ids;
        {
            HistoryStore store(history_path());
            QSignalSpy counts(&store, &HistoryStore::unseen_counts_changed);
            // The first counts arrive without being asked for, even for an empty history. Waiting
            // for them here keeps them from being mistaken for the answer to a later change.
            QTRY_VERIFY(!counts.isEmpty());
            QCOMPARE(last_counts(counts), (QHash<QString, int>()));

            ids = record_and_wait(store, fleet_events());
            QTRY_COMPARE(
                last_counts(counts),
                (QHash<QString, int>{{"alpha", 3}, {"beta", 2}, {"Überwachung-gamma", 1}}));

            // One event of alpha and one of beta, so the counts go from 3 to 2 and from 2 to 1.
            // The third id belongs to no event and must change nothing.
            store.mark_seen({ids[0].id, ids[2].id, 999999});
            QTRY_COMPARE(
                last_counts(counts),
                (QHash<QString, int>{{"alpha", 2}, {"beta", 1}, {"Überwachung-gamma", 1}}));
            const qsizetype emitted = counts.size();
            store.mark_seen({ids[0].id}); // seen already: nothing changes, nothing is said
            // Loading serves as a barrier: its answer shows that the store has got past the
            // mark_seen() before it. Comparing the number of signals straight away would prove
            // nothing, as a signal might still be on its way.
            load_and_wait(store);
            QCOMPARE(counts.size(), emitted);

            store.mark_all_seen(QString("alpha"));
            QTRY_COMPARE(last_counts(counts),
                         (QHash<QString, int>{{"beta", 1}, {"Überwachung-gamma", 1}}));
            // Marking all as seen covers what is there at that moment. An event recorded
            // afterwards is unseen again, so alpha returns to the counts with 1.
            record_and_wait(store, {make_event("alpha", WatchKind::ServerLost, "neu")});
            QTRY_COMPARE(
                last_counts(counts),
                (QHash<QString, int>{{"alpha", 1}, {"beta", 1}, {"Überwachung-gamma", 1}}));
            store.mark_all_seen(QString("beta"));
            QTRY_COMPARE(last_counts(counts),
                         (QHash<QString, int>{{"alpha", 1}, {"Überwachung-gamma", 1}}));
        }
        HistoryStore store(history_path());
        QSignalSpy counts(&store, &HistoryStore::unseen_counts_changed);
        QTRY_COMPARE(last_counts(counts),
                     (QHash<QString, int>{{"alpha", 1}, {"Überwachung-gamma", 1}}));
        QList<bool> seen;
        for (const WatchEvent& e : load_and_wait(store))
            seen.append(e.seen);
        // Newest first: "neu" is unseen; web, db, stale and lost were marked through alpha or
        // beta; loop of gamma was never marked; back belongs to alpha. That gives false, four
        // times true, false, true.
        QCOMPARE(seen, QList<bool>({false, true, true, true, true, false, true}));
        store.mark_all_seen();
        QTRY_COMPARE(last_counts(counts), (QHash<QString, int>()));
        // Asking outright brings a signal even when nothing has changed, unlike a mark_seen()
        // without effect. The three signals are the one on opening, the one after mark_all_seen()
        // and this one.
        store.unseen_counts();
        QTRY_COMPARE(counts.size(), 3);
    }

    // What was received longer ago than the retention goes: when the
    // retention changes, and when the history is opened.
    void retention() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Builds an event by its age in days. The server's clock is put one day after the arrival,
        // so the two times differ and sorting by either gives the same order.
        const auto received = [&](const char* details, int days_ago) {
            WatchEvent e =
                make_event("s", WatchKind::ContainerOom, details, now.addDays(-days_ago));
            // The server's clock says "just now": it is the arrival that counts.
            e.server_time = now.addDays(-days_ago + 1);
            return e;
        };
        {
            HistoryStore store(history_path(), 0);
            record_and_wait(
                store, {received("100 Tage", 100), received("40 Tage", 40), received("heute", 0)});
            QSignalSpy counts(&store, &HistoryStore::unseen_counts_changed);
            store.set_retention_days(30);
            // Shortening the retention to 30 days removes the events of 100 and 40 days, and the
            // counts follow by themselves, from 3 down to 1.
            QTRY_COMPARE(last_counts(counts), (QHash<QString, int>{{"s", 1}}));
            QCOMPARE(details_of(load_and_wait(store)), QStringList({"heute"}));
            // Already older than the 30 days in force, yet it is kept for now: the retention works
            // on a change and on opening, not on each recording. The next store, with 90 days,
            // still finds it, and the last one, with 30, does not.
            record_and_wait(store, {received("50 Tage", 50)});
        }
        {
            HistoryStore store(history_path()); // 90 days
            QCOMPARE(details_of(load_and_wait(store)), QStringList({"heute", "50 Tage"}));
        }
        HistoryStore store(history_path(), 30);
        QCOMPARE(details_of(load_and_wait(store)), QStringList({"heute"}));
    }

    // A history begun in a missing folder, a missing file or an empty one:
    // the current schema in WAL mode, no complaint, and what is written
    // there is there when it is opened again.
    void newHistory_data() {
        QTest::addColumn<std::optional<QByteArray>>("content");
        QTest::newRow("no file, no folder") << std::optional<QByteArray>();
        QTest::newRow("empty file") << std::optional<QByteArray>("");
    }

    // The first round meets the missing or empty file, the second the history left by the first.
    // Both run through the same code, so reopening has to be as quiet as starting anew.
    void newHistory() {
        QFETCH(std::optional<QByteArray>, content);
        if (content)
            write_file_bytes(history_path(), *content);
        for (int round = 1; round <= 2; ++round) {
            HistoryStore store(history_path());
            QSignalSpy problems(&store, &HistoryStore::problem);
            record_and_wait(store,
                            {make_event("s", WatchKind::InterfaceDown, QString::number(round))});
            QStringList expected = {"1"};
            if (round == 2)
                expected.prepend("2");
            QCOMPARE(details_of(load_and_wait(store)), expected);
            QCOMPARE(problems.size(), 0);
        }
        // Read through a connection of the test's own once the stores are gone. WAL mode is
        // recorded in the database file itself, so it shows here without the store.
        SqlFile file(history_path());
        QCOMPARE(file.value("PRAGMA user_version").toInt(), history_schema_version());
        QCOMPARE(file.value("PRAGMA journal_mode").toString(), QString("wal"));
        QCOMPARE(file.value("SELECT COUNT(*) FROM events").toInt(), 2);
        // An empty file counts as a history not yet begun. Treated as unreadable, it would have
        // left a renamed copy in the folder.
        QCOMPARE(QDir(QFileInfo(history_path()).path()).entryList({"*unreadable*"}), QStringList());
    }

    // A history a newer version wrote is not touched: the session keeps its
    // events in memory, and says so once.
    void newerSchemaIsLeftAlone() {
        // The version is one above the current schema, whatever that is, so the test holds when
        // the schema moves on. The events table lacks columns that ours has; a store that ignored
        // the version would run into that or alter the table.
        const QByteArray newer =
            sqlite_bytes(m_dir->path() + "/scratch.sqlite",
                         {"CREATE TABLE events (id INTEGER PRIMARY KEY, server TEXT, future TEXT)",
                          "CREATE TABLE peer_traffic (id INTEGER PRIMARY KEY)",
                          "INSERT INTO events (server, future) VALUES ('x', 'y')",
                          QString("PRAGMA user_version = %1").arg(history_schema_version() + 1)});
        write_file_bytes(history_path(), newer);
        {
            HistoryStore store(history_path());
            QSignalSpy problems(&store, &HistoryStore::problem);
            QTRY_COMPARE(problems.size(), 1);
            const QString message = problems.first().at(0).toString();
            QVERIFY2(message.contains("neueren") && message.contains(history_path()) &&
                         message.contains("nur im Speicher"),
                     qPrintable(message));
            const QList<WatchEvent> got =
                record_and_wait(store, {make_event("s", WatchKind::ServerLost, "im Speicher")});
            QCOMPARE(got.size(), 1);
            // Events kept in memory have ids that can be used like those from a file: marking this
            // one has to show in the next answer.
            store.mark_seen({got[0].id});
            const QList<WatchEvent> loaded = load_and_wait(store);
            QCOMPARE(details_of(loaded), QStringList({"im Speicher"}));
            QVERIFY(loaded[0].seen);
            QCOMPARE(problems.size(), 1);
        }
        // Compared after the store is gone, so that closing is covered too. The folder listing
        // adds that no log, no shared-memory file and no renamed copy was left beside the history.
        QCOMPARE(read_file_bytes(history_path()), newer);
        QCOMPARE(QDir(QFileInfo(history_path()).path()).entryList(QDir::Files),
                 QStringList({"history.sqlite"}));
    }

    void unreadableIsSetAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("wal");
        const QString scratch = m_dir->path() + "/scratch.sqlite";
        QTest::newRow("random bytes, with a log beside them")
            << random_bytes(8192, 1) << random_bytes(4096, 2);
        // The length is given because the header ends in a zero byte, which a length taken from
        // the C string would leave out. 15 characters and the zero make 16 bytes, and with 8176 of
        // garbage the file has 8192.
        QTest::newRow("SQLite's header, then garbage")
            << QByteArray("SQLite format 3\0", 16) + random_bytes(8176, 3) << QByteArray();
        QTest::newRow("another program's database")
            << sqlite_bytes(scratch, {"CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)",
                                      "INSERT INTO notes (text) VALUES ('nicht unseres')"})
            << QByteArray();
        // A version number alone does not make a database ours: another program may use the same
        // field, so the tables have to be looked at as well.
        QTest::newRow("another program's, with a version of its own")
            << sqlite_bytes(scratch, {"CREATE TABLE notes (id INTEGER PRIMARY KEY)",
                                      "PRAGMA user_version = 1"})
            << QByteArray();
    }

    // A file that is no history of ours is moved aside whole, with what
    // lies beside it, the person is told where it went, and a new history
    // starts at the path.
    void unreadableIsSetAside() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, wal);
        write_file_bytes(history_path(), content);
        if (!wal.isEmpty())
            write_file_bytes(history_path() + "-wal", wal);
        const QDir folder(QFileInfo(history_path()).path());
        {
            HistoryStore store(history_path());
            QSignalSpy problems(&store, &HistoryStore::problem);
            QTRY_COMPARE(problems.size(), 1);
            // entryList() sorts by name, so the database comes before the same name with "-wal"
            // added. The checks on aside[0] and aside[1] rest on that.
            const QStringList aside = folder.entryList({"history.sqlite.unreadable-*"});
            QCOMPARE(aside.size(), wal.isEmpty() ? 1 : 2);
            QVERIFY2(QRegularExpression("^history\\.sqlite\\.unreadable-\\d{8}-\\d{6}$")
                         .match(aside[0])
                         .hasMatch(),
                     qPrintable(aside[0]));
            const QString moved = folder.filePath(aside[0]);
            QVERIFY2(problems.first().at(0).toString().contains(moved),
                     qPrintable(problems.first().at(0).toString()));
            QCOMPARE(read_file_bytes(moved), content);
            if (!wal.isEmpty()) {
                // The log keeps its suffix behind the new name. SQLite finds a log by the name of
                // its database, so the pair still belongs together, and the new history does not
                // meet a foreign log at its own path.
                QCOMPARE(aside[1], aside[0] + "-wal");
                QCOMPARE(read_file_bytes(moved + "-wal"), wal);
            }
            record_and_wait(store, {make_event("s", WatchKind::ContainerDied, "neu begonnen")});
        }
        // The second opening shows that the replacement is a proper history: its event is there,
        // and the file set aside earlier gives no new message.
        HistoryStore store(history_path());
        QSignalSpy problems(&store, &HistoryStore::problem);
        QCOMPARE(details_of(load_and_wait(store)), QStringList({"neu begonnen"}));
        QCOMPARE(problems.size(), 0);
    }

    // The plain name is tried first, then -2, -3 and so on until one is free. In the last row -2
    // is taken but the plain name is not, so no number is added.
    void asideName_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        const QString base = "h.sqlite.unreadable-20240102-030405";
        QTest::newRow("free") << QStringList() << base;
        QTest::newRow("taken") << QStringList({base}) << base + "-2";
        QTest::newRow("taken twice") << QStringList({base, base + "-2"}) << base + "-3";
        QTest::newRow("only a later one taken") << QStringList({base + "-2"}) << base;
    }

    void asideName() {
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        for (const QString& name : taken)
            write_file_bytes(m_dir->filePath(name), "x");
        // A fixed time makes the name predictable: 2 January 2024, 03:04:05 becomes
        // 20240102-030405, with leading zeros so that the names have one length and sort by time.
        QCOMPARE(history_aside_path(m_dir->filePath("h.sqlite"),
                                    QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
                 m_dir->filePath(expected));
    }

    // Going away right after record(): the events are written first.
    void endingWritesWhatWaits() {
        {
            // Nothing waits for recorded() here, so the block may end with events still queued. It
            // is the end of the store that has to bring all 50 into the file.
            HistoryStore store(history_path());
            for (int i = 0; i < 50; ++i)
                store.record({make_event("s", WatchKind::PeerStale, QString::number(i))});
        }
        HistoryStore store(history_path());
        QCOMPARE(load_and_wait(store, {std::nullopt, {}, {}, 0}).size(), 50);
    }

    // A kill -9 right after recorded(): every event the child was told of
    // (and would have notified) is in the file.
    void killedRightAfterRecorded() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child is this same executable; the variable makes main() take the recording branch
        // instead of running the tests again, and names the file both processes use.
        env.insert(CHILD_ENV, history_path());
        ChildProcess child;
        QString error;
        QVERIFY2(child.start(QCoreApplication::applicationFilePath(), {}, &error, env,
                             ChildProcess::Output::Pipe),
                 qPrintable(error));
        QByteArray output;
        QDeadlineTimer deadline(20000);
        // One line stands for one recorded event and a tick records three, so 60 lines take at
        // least 20 ticks. The kill then falls into steady writing and not into the start. The
        // deadline ends the loop if the child prints too little, and the count below reports it.
        while (output.count('\n') < 60 && !deadline.hasExpired())
            output += child.read_output_line(static_cast<int>(deadline.remainingTime()));
        // SIGKILL cannot be caught, so no destructor runs in the child and nothing that waits is
        // written late. What the file holds was there before the signal.
        QVERIFY(::kill(static_cast<pid_t>(child.pid()), SIGKILL) == 0);
        // The child has to be gone before the store opens the file, so that no other process still
        // writes to it while the result is read.
        QVERIFY(child.wait(10000));
        output += child.read_output_line(100); // what was printed before the kill
        QList<QByteArray> lines = output.split('\n');
        lines.removeLast(); // the part after the last newline: a line cut short
        QVERIFY2(lines.size() >= 60, output.constData());

        HistoryStore store(history_path());
        QHash<qint64, QString> kept;
        for (const WatchEvent& e : load_and_wait(store, {std::nullopt, {}, {}, 0}))
            kept.insert(e.id, e.object_name);
        // Checked in one direction only: each printed event must be in the file. The file may hold
        // more, as the kill can fall between the writing of a batch and its printing.
        for (const QByteArray& line : lines) {
            const qsizetype space = line.indexOf(' ');
            const qint64 id = line.left(space).toLongLong();
            QVERIFY2(id > 0, line.constData());
            // A missing id gives an empty string, which equals no printed name, so a lost event
            // fails here just like one stored under the wrong id.
            QCOMPARE(kept.value(id), QString::fromUtf8(line.mid(space + 1)));
        }
    }
};

// Written out instead of using a QTEST macro because the child has to branch off before any test
// object exists. It would otherwise run this suite and start a child of its own.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(CHILD_ENV))
        return record_until_killed(argc, argv);
    QCoreApplication app(argc, argv);
    TestHistoryStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_history_store.moc"
