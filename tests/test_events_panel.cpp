// The events view over a real history: what it holds and what it records,
// newest first and bounded, filters that show what the history's own query
// gives, late answers dropped, seen and unseen, and opening a row. And the
// tray icon: its menu and the colour of its dot.
#include "support/history_files.h"
#include "support/test_env.h"
#include "ui/events/events_panel.h"
#include "ui/notify/tray_icon.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// 12:00:00 on the test's clock (TZ is two hours east of UTC).
const QDateTime BASE(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// The id is the prefix plus the name, padded with zeros to 64 characters, so "db" becomes c0ffeedb
// and 56 zeros. Two events with the same name therefore speak of the same object, as the two nginx
// events in filters() do.
WatchEvent container(const QString& server, WatchKind kind, int second, const QString& name,
                     const QString& details) {
    WatchEvent e = make_event(server, kind, details, BASE.addSecs(second));
    e.object_id = QStringLiteral("c0ffee%1").arg(name).leftJustified(64, QLatin1Char('0'));
    e.object_name = name;
    return e;
}

// The interface goes into object_id and the key into object_name. The object column is expected to
// join both, the key cut to its first eight characters, with the whole key in the tool tip.
WatchEvent peer(const QString& server, WatchKind kind, int second, const QString& interface,
                const QString& key, const QString& details) {
    WatchEvent e = make_event(server, kind, details, BASE.addSecs(second));
    e.object_id = interface;
    e.object_name = key;
    return e;
}

// Leaves object_id and object_name as make_event sets them. The object column must then read as an
// empty text.
WatchEvent about_server(const QString& server, WatchKind kind, int second, const QString& details) {
    return make_event(server, kind, details, BASE.addSecs(second));
}

// Reads one column from top to bottom through the table's own model, so a comparison with a list
// checks the order and the number of rows as well as the texts.
QStringList shown(const EventsPanel& panel, int column = EventsModel::DETAILS) {
    QStringList texts;
    const QAbstractItemModel* model = panel.table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// An event for the model alone: `value` is its id, and a tenth of it the
// second it happened at, so that 401 happened with 400 and was written
// after it.
WatchEvent numbered(int value) {
    WatchEvent e = make_event(QStringLiteral("alpha"), WatchKind::ContainerDied,
                              QString::number(value), BASE.addSecs(value / 10));
    e.id = value;
    return e;
}

// The rows' ids from top to bottom. The narrowing to int loses nothing here, since numbered() gave
// the ids from an int.
QList<int> ids_of(const EventsModel& model) {
    QList<int> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << static_cast<int>(model.event_at(row)->id);
    return ids;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, with init() and cleanup() around
// each test function and, for one with a _data slot, around each of its rows. So a data row starts
// with an empty history of its own, and nothing recorded by one test reaches the next.
class TestEventsPanel : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    // Declared before the store, so that it is destroyed after it: the database file lies in this
    // directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryStore> m_store;

    HistoryStore& store() { return *m_store; }

private slots:
    void initTestCase() {
        // In a POSIX TZ string the sign counts westwards, so "UTC-2" is two hours east of UTC and
        // 10:00 UTC reads as 12:00. The expected time texts in this class rest on that, whatever
        // zone the machine is in.
        qputenv("TZ", "UTC-2");
        tzset();
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // A failure here returns before the store is made, and Qt Test then skips the test
        // function, so store() is not called on a null pointer.
        QVERIFY(m_dir->isValid());
        m_store = std::make_unique<HistoryStore>(m_dir->filePath(QStringLiteral("history.sqlite")));
    }

    void cleanup() {
        // The store goes first, while its file still exists. Destroying the QTemporaryDir deletes
        // the directory with what is in it.
        m_store.reset();
        m_dir.reset();
    }

    // With KELVANE_SCREENSHOT set, saves the page with unseen events (whose
    // bold time must fit its column) for a look.
    void screenshot() {
        const QString path = qEnvironmentVariable("KELVANE_SCREENSHOT");
        if (path.isEmpty())
            QSKIP("KELVANE_SCREENSHOT not set");
        record_and_wait(
            store(),
            {container("web-01", WatchKind::ContainerDied, 10, "nightly-backup", "Exit-Code 2"),
             container("web-01", WatchKind::RestartLoop, 20, "flappy", "3 Starts in 5 min"),
             peer("vpn", WatchKind::PeerStale, 30, "wg0",
                  "vtwn03orAbCd=", "letzter Handshake vor 4 min")});
        EventsPanel panel(store());
        panel.resize(1100, 360);
        panel.show();
        // The panel gets its rows from the history after it is made, so the picture has to wait
        // until the three are there.
        QTRY_COMPARE(panel.model()->rowCount(), 3);
        QVERIFY(panel.grab().save(path));
    }

    // What was kept before the view was made and what is recorded after,
    // in one list by the server's clock, each column as it reads.
    void newestFirstWithColumns() {
        // Recorded before the panel exists, so this event can reach it only through its first
        // load. The three recorded further down come while the panel is already listening.
        record_and_wait(store(),
                        {container("alpha", WatchKind::ContainerDied, 10, "nginx", "Exit-Code 3")});
        EventsPanel panel(store());
        QTRY_COMPARE(panel.model()->rowCount(), 1);
        // Lost at 12:00:05, told five minutes later when the connection
        // stood again.
        WatchEvent late = about_server("beta", WatchKind::ServerLost, 5, "keine Antwort");
        // The event happened at 12:00:05 and was received at 12:05:05. Rows are ordered by the
        // first, so it belongs at the bottom although it arrived with the last batch. The second
        // appears only in the tool tip of its time cell.
        late.received = BASE.addSecs(305);
        record_and_wait(
            store(),
            {peer("alpha", WatchKind::PeerStale, 20, "wg0",
                  "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefg=", "letzter Handshake vor 5 min"),
             late, container("beta", WatchKind::ContainerHealthy, 30, "db", "")});
        QTRY_COMPARE(panel.model()->rowCount(), 4);

        QCOMPARE(shown(panel, EventsModel::TIME),
                 (QStringList{"01.05.2024 12:00:30", "01.05.2024 12:00:20", "01.05.2024 12:00:10",
                              "01.05.2024 12:00:05"}));
        QCOMPARE(shown(panel, EventsModel::SERVER),
                 (QStringList{"beta", "alpha", "alpha", "beta"}));
        QCOMPARE(shown(panel, EventsModel::KIND),
                 (QStringList{"Container wieder gesund", "Peer ohne Handshake", "Container beendet",
                              "Verbindung verloren"}));
        QCOMPARE(shown(panel, EventsModel::OBJECT),
                 (QStringList{"db", "wg0 · AbCdEfGh", "nginx", ""}));
        QCOMPARE(shown(panel, EventsModel::DETAILS),
                 (QStringList{"", "letzter Handshake vor 5 min", "Exit-Code 3", "keine Antwort"}));
        // The count of unread events takes in the healthy container too, not just the three
        // problems.
        QCOMPARE(panel.status_label->text(), "4 Ereignisse, 4 ungelesen");

        const QAbstractItemModel* model = panel.table->model();
        const auto cell = [&](int row, int column, int role) {
            return model->index(row, column).data(role);
        };
        QCOMPARE(cell(3, EventsModel::TIME, Qt::ToolTipRole).toString(),
                 "Empfangen am 01.05.2024 12:05:05");
        // The nginx event kept the time of receipt make_event gave it, and its time cell must then
        // offer no tool tip, rather than an empty one.
        QVERIFY(!cell(2, EventsModel::TIME, Qt::ToolTipRole).isValid());
        QCOMPARE(cell(1, EventsModel::OBJECT, Qt::ToolTipRole).toString(),
                 "wg0 · AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefg=");
        // Problems in the overview's warning colour, the rest as any text.
        QCOMPARE(cell(1, EventsModel::KIND, Qt::ForegroundRole).value<QColor>(), QColor("#e67e22"));
        QVERIFY(cell(1, EventsModel::KIND, EventsModel::PROBLEM_ROLE).toBool());
        // An invalid variant leaves the colour to the view's palette, so ordinary rows follow the
        // desktop's theme.
        QVERIFY(!cell(0, EventsModel::KIND, Qt::ForegroundRole).isValid());
        // Unseen: bold, with a mark.
        QVERIFY(cell(0, EventsModel::SERVER, Qt::FontRole).value<QFont>().bold());
        QVERIFY(!cell(0, EventsModel::TIME, Qt::DecorationRole).value<QIcon>().isNull());
    }

    // The kind is given as the text of the combo box, because the two general entries and the
    // single kinds are picked from the same box. An empty server stands for every server, an empty
    // text for no text filter. The expected details are listed newest first, in reverse of the
    // order in which filters() records them.
    void filters_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const QString all = QStringLiteral("Alle Ereignisse"),
                      problems = QStringLiteral("Nur Probleme");
        QTest::newRow("nothing") << "" << all << ""
                                 << QStringList{
                                        "wieder erreichbar",      "keine Antwort",
                                        "Speicher 512 MiB",       "letzter Handshake vor 5 min",
                                        "Health-Check bestanden", "Exit-Code 137"};
        QTest::newRow("a server") << "beta" << all << ""
                                  << QStringList{"Speicher 512 MiB", "letzter Handshake vor 5 min"};
        // Four of the six events count as problems. The healthy container and the server that came
        // back do not.
        QTest::newRow("problems only")
            << "" << problems << ""
            << QStringList{"keine Antwort", "Speicher 512 MiB", "letzter Handshake vor 5 min",
                           "Exit-Code 137"};
        QTest::newRow("one kind") << ""
                                  << "Container wieder gesund"
                                  << "" << QStringList{"Health-Check bestanden"};
        QTest::newRow("an object's name, any case")
            << "" << all << "NGINX" << QStringList{"Health-Check bestanden", "Exit-Code 137"};
        QTest::newRow("details") << "" << all << "handshake"
                                 << QStringList{"letzter Handshake vor 5 min"};
        // The text is also looked for in the server's name, and a part is enough: "gamm" appears
        // nowhere in the details or the object's name of these two events.
        QTest::newRow("a server's name as text")
            << "" << all << "gamm" << QStringList{"wieder erreichbar", "keine Antwort"};
        // The filters narrow each other: the server alone would leave two events, the healthy one
        // among them.
        QTest::newRow("a server's problems")
            << "alpha" << problems << "" << QStringList{"Exit-Code 137"};
        QTest::newRow("no match") << "" << all << "zzz" << QStringList{};
    }

    // Each filter shows what the history gives for it, at once and after
    // new events came that pass it or not.
    void filters() {
        QFETCH(QString, server);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        record_and_wait(
            store(),
            {container("alpha", WatchKind::ContainerDied, 10, "nginx", "Exit-Code 137"),
             container("alpha", WatchKind::ContainerHealthy, 20, "nginx", "Health-Check bestanden"),
             peer("beta", WatchKind::PeerStale, 30, "wg0", "S3cr3tKeyB",
                  "letzter Handshake vor 5 min"),
             container("beta", WatchKind::ContainerOom, 40, "postgres", "Speicher 512 MiB"),
             about_server("gamma", WatchKind::ServerLost, 50, "keine Antwort"),
             about_server("gamma", WatchKind::ServerBack, 60, "wieder erreichbar")});
        EventsPanel panel(store());
        // The names have to be in the server list before show_server() can select one of them.
        panel.set_servers({"alpha", "beta", "gamma"});
        panel.show_server(server);
        const int kind_item = panel.kind_combo->findText(kind);
        // findText() gives -1 for a text that is not in the box, and setting that index would
        // clear the selection instead of failing the test.
        QVERIFY(kind_item >= 0);
        panel.kind_combo->setCurrentIndex(kind_item);
        panel.filter_edit->setText(text);
        // Changing the widgets only asks the history, and the answer comes later. Until loading()
        // is false the rows may still belong to an earlier filter.
        QTRY_VERIFY(!panel.loading());
        QCOMPARE(shown(panel), expected);

        // New events must pass the same filter and find their place by time. With "NGINX" the
        // event at 70 goes on top, then nginx-proxy at 66 with its empty details, then the two
        // known ones. The one at second 5 is older than everything recorded before and belongs at
        // the bottom where the filter lets it in.
        record_and_wait(store(),
                        {container("alpha", WatchKind::ContainerDied, 70, "nginx", "Exit-Code 1"),
                         about_server("gamma", WatchKind::ServerBack, 5, "spät gemeldet"),
                         peer("beta", WatchKind::InterfaceDown, 65, "wg1", "", "Interface fehlt"),
                         container("beta", WatchKind::ContainerHealthy, 66, "nginx-proxy", "")});
        // The history answers the panel's own query afresh. The panel sorted the new events in by
        // itself, so equal lists show that its filter and the history's agree.
        const QStringList answer = details_of(load_and_wait(store(), panel.query()));
        // Recording only adds matches, so the answer cannot be shorter than before. Without this,
        // two lists that were both wrongly empty would pass.
        QVERIFY(answer.size() >= expected.size());
        QCOMPARE(shown(panel), answer);
    }

    // A thousand events a second: the newest on top, the oldest gone past
    // the bound, and a batch is one insertion, not one per event.
    void burstKeepsTheBound() {
        EventsPanel panel(store());
        // Set before reload(), so that the load already runs with the small bound and 2000 events
        // go well past it.
        panel.model()->set_max_rows(500);
        panel.reload();
        QSignalSpy inserts(panel.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy batches(&store(), &HistoryStore::recorded);
        // 20 batches of 100 events, one event a second, named e0 to e1999 in the order they
        // happened. Every batch is newer than the one before and so forms a single run on top.
        for (int batch = 0; batch < 20; ++batch) {
            QList<WatchEvent> events;
            for (int i = batch * 100; i < (batch + 1) * 100; ++i)
                events << container("alpha", WatchKind::ContainerDied, i, "web",
                                    QStringLiteral("e%1").arg(i));
            // Does not wait for the events to be written, so the batches follow each other without
            // a pause and the check below has to retry.
            store().record(events);
        }
        // value(0) gives an empty string while there are no rows yet, where at(0) would fail an
        // assertion.
        QTRY_COMPARE(shown(panel).value(0), "e1999");
        QCOMPARE(panel.model()->rowCount(), 500);
        QStringList newest;
        for (int i = 1999; i >= 1500; --i)
            newest << QStringLiteral("e%1").arg(i);
        QCOMPARE(shown(panel), newest);
        QCOMPARE(panel.status_label->text(), "500 Ereignisse, 500 ungelesen");
        // At most one insertion for each recorded signal. There may be fewer, since events that
        // come in with a load reset the model and insert nothing.
        QVERIFY(inserts.size() <= batches.size());

        // Learned late: one older than every row stays out, one between
        // rows goes where it happened and pushes the oldest out.
        WatchEvent between = container("alpha", WatchKind::ContainerDied, 1800, "web", "mitte");
        // Half a second after e1800. Above it stand e1999 down to e1801, which are 199 rows, so it
        // lands in row 199 and e1800 moves to row 200. The list was full, so e1500 drops out and
        // e1501 is the last.
        between.server_time = between.server_time.addMSecs(500);
        record_and_wait(
            store(), {container("alpha", WatchKind::ContainerDied, -5, "web", "uralt"), between});
        QTRY_COMPARE(shown(panel).value(199), "mitte");
        QCOMPARE(panel.model()->rowCount(), 500);
        QCOMPARE(shown(panel).value(200), "e1800");
        QCOMPARE(shown(panel).last(), "e1501");
        QVERIFY(!shown(panel).contains("uralt"));
    }

    // The batch and the rows hold ids as numbered() takes them. The last two columns count
    // signals, not rows: neighbouring rows that come or go together count once.
    void modelInsertsRuns_data() {
        QTest::addColumn<int>("max_rows");
        QTest::addColumn<QList<int>>("batch");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("insertions");
        QTest::addColumn<int>("removals");
        // The model holds 400, 300, 200 and 100 before each batch.
        QTest::newRow("newer on top")
            << 10 << QList<int>{450, 500} << QList<int>{500, 450, 400, 300, 200, 100} << 1 << 0;
        // 350 goes between 400 and 300, 260 and 250 together between 300 and 200, and 50 below
        // 100: four events in three insertions.
        QTest::newRow("a run for each place")
            << 10 << QList<int>{250, 350, 50, 260}
            << QList<int>{400, 350, 300, 260, 250, 200, 100, 50} << 3 << 0;
        // 401 shares second 40 with 400, and 309 shares second 30 with 300. At equal times the
        // higher id stands above.
        QTest::newRow("same second: written later first")
            << 10 << QList<int>{401, 309} << QList<int>{401, 400, 309, 300, 200, 100} << 2 << 0;
        // Four rows and two new ones make six, one more than the bound, so 100 leaves.
        QTest::newRow("the oldest pushed out")
            << 5 << QList<int>{500, 450} << QList<int>{500, 450, 400, 300, 200} << 1 << 1;
        // One place is free. 50 takes it as the newer of the two, and 40 is dropped beforehand:
        // inserting it and taking it out again would show up as a removal.
        QTest::newRow("past the bound: never inserted")
            << 5 << QList<int>{40, 50} << QList<int>{400, 300, 200, 100, 50} << 1 << 0;
        // No signal at all, so a view does not redraw for events it will not show.
        QTest::newRow("full, all older")
            << 4 << QList<int>{50} << QList<int>{400, 300, 200, 100} << 0 << 0;
        // Events are told apart by id: 300 is in the list already, and the second 500 repeats the
        // first.
        QTest::newRow("held already, or twice in the batch")
            << 10 << QList<int>{300, 500, 500} << QList<int>{500, 400, 300, 200, 100} << 1 << 0;
        // 900, 800 and 700 fill the three rows in one insertion, and what was held before leaves
        // in one removal.
        QTest::newRow("a batch larger than the bound")
            << 3 << QList<int>{500, 900, 700, 800, 600} << QList<int>{900, 800, 700} << 1 << 1;
    }

    void modelInsertsRuns() {
        QFETCH(int, max_rows);
        QFETCH(QList<int>, batch);
        QFETCH(QList<int>, rows);
        QFETCH(int, insertions);
        QFETCH(int, removals);
        EventsModel model;
        // Attached before the model is filled, so the tester checks the model's structure and
        // signals through the reset, the insertions and the removals, and reports a breach as a
        // test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.set_max_rows(max_rows);
        // Given out of order on purpose: set_events() has to sort by itself.
        model.set_events({numbered(100), numbered(300), numbered(200), numbered(400)});
        // The spies start after the model is filled, so they count only what add() does.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QList<WatchEvent> events;
        for (int value : batch)
            events << numbered(value);
        model.add(events);
        QCOMPARE(ids_of(model), rows);
        QCOMPARE(inserted.size(), insertions);
        QCOMPARE(removed.size(), removals);
        // numbered() marks nothing as seen, so the count must equal the number of rows. It would
        // drift if rows pushed out stayed counted or a repeated event counted twice.
        QCOMPARE(model.unseen_count(), rows.size());
    }

    // Marks change the rows in place, one change for the view.
    void modelMarksSeen() {
        EventsModel model;
        QList<WatchEvent> events;
        for (int value : {100, 200, 300, 400}) {
            WatchEvent e = numbered(value);
            e.server = value <= 200 ? QStringLiteral("alpha") : QStringLiteral("beta");
            events << e;
        }
        // The event with id 100 starts as seen, which leaves three unseen.
        events[0].seen = true;
        model.set_events(events);
        QCOMPARE(model.unseen_count(), 3);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // Only 200 is in the model. The ids 0 and 999 must be passed over without a change or a
        // signal.
        model.mark_seen({200, 0, 999});
        QCOMPARE(changes.size(), 1);
        QCOMPARE(model.unseen_count(), 2);
        QVERIFY(!model.index(2, 0).data(Qt::FontRole).isValid()); // 200
        // Both of alpha's events, 100 and 200, are seen by now, so the view must hear nothing.
        model.mark_all_seen(QStringLiteral("alpha"));
        QCOMPARE(changes.size(), 1); // nothing of alpha's was left
        // 400 and 300 are neighbours, in rows 0 and 1, and are reported in one signal.
        model.mark_all_seen(QStringLiteral("beta"));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(model.unseen_count(), 0);
        QVERIFY(!model.index(0, 0).data(EventsModel::UNSEEN_ROLE).toBool());
    }

    // Filters changed quickly: only the last one's answer is shown, and
    // an answer to an earlier one that comes late is dropped.
    void lateAnswersAreDropped() {
        record_and_wait(store(),
                        {container("alpha", WatchKind::ContainerDied, 10, "a1", "alpha eins"),
                         container("alpha", WatchKind::ContainerDied, 20, "a2", "alpha zwei"),
                         container("beta", WatchKind::ContainerDied, 30, "b1", "beta eins")});
        EventsPanel panel(store());
        // The panel's first load has to be over before the spy is set up, or its answer would
        // count as one of the two expected below.
        QTRY_COMPARE(panel.model()->rowCount(), 3);
        // Notes the server column after every reset of the model. An answer for alpha shown even
        // for a moment would leave an entry here, which the final rows alone would not reveal.
        QList<QStringList> after_reset;
        connect(panel.model(), &QAbstractItemModel::modelReset, this,
                [&] { after_reset << shown(panel, EventsModel::SERVER); });
        QSignalSpy answers(&store(), &HistoryStore::loaded);
        // The event loop does not run between these two calls, so the second filter is set before
        // the first can be answered.
        panel.show_server("alpha");
        panel.show_server("beta");
        QTRY_COMPARE(answers.size(), 2);
        QTRY_COMPARE(shown(panel), QStringList{"beta eins"});
        QCOMPARE(after_reset, QList<QStringList>{QStringList{"beta"}});

        // Sends the answer for alpha once more, with its own request number, now that the newer
        // one is on show. The panel has to tell by the number that it is outdated.
        emit store().loaded(answers.at(0).at(0).value<quint64>(),
                            answers.at(0).at(1).value<QList<WatchEvent>>());
        QCOMPARE(shown(panel), QStringList{"beta eins"});

        // The server gone from the list: every server's events again.
        panel.set_servers({"alpha", "gamma"});
        // beta was the chosen server and is missing from the new list, so the choice falls back to
        // the entry for every server. The third row is beta's own event: its history stays
        // readable after it has left the list.
        QCOMPARE(panel.server_combo->currentText(), "Alle Server");
        QTRY_COMPARE(panel.model()->rowCount(), 3);
    }

    // "Alle als gelesen markieren" marks what the server filter shows, in
    // the view and in the history.
    void markAllSeen() {
        record_and_wait(store(),
                        {container("alpha", WatchKind::ContainerDied, 10, "a1", "alpha eins"),
                         container("alpha", WatchKind::ContainerHealthy, 20, "a1", "alpha zwei"),
                         container("beta", WatchKind::ContainerDied, 30, "b1", "beta eins")});
        QSignalSpy counts(&store(), &HistoryStore::unseen_counts_changed);
        EventsPanel panel(store());
        panel.show_server("alpha");
        QTRY_COMPARE(panel.status_label->text(), "2 Ereignisse, 2 ungelesen");
        QTRY_VERIFY(panel.mark_all_btn->isEnabled());
        QTest::mouseClick(panel.mark_all_btn, Qt::LeftButton);
        // The view changes at once, without waiting for the history to write the marks, hence no
        // retry here. The counts further down come from the history and do need one.
        QCOMPARE(panel.status_label->text(), "2 Ereignisse, 0 ungelesen");
        QVERIFY(!panel.table->model()->index(0, 0).data(Qt::FontRole).isValid());
        // Servers with nothing unseen are left out of the counts, so alpha is absent rather than
        // zero, and later the whole hash is empty.
        QTRY_COMPARE(last_counts(counts), (QHash<QString, int>{{"beta", 1}}));
        // Checked after the counts have come in. beta still has an unseen event, but the button
        // goes by the server on show.
        QVERIFY(!panel.mark_all_btn->isEnabled());

        panel.show_server("");
        QTRY_COMPARE(panel.status_label->text(), "3 Ereignisse, 1 ungelesen");
        QVERIFY(panel.mark_all_btn->isEnabled());
        QTest::mouseClick(panel.mark_all_btn, Qt::LeftButton);
        QCOMPARE(panel.status_label->text(), "3 Ereignisse, 0 ungelesen");
        QTRY_COMPARE(last_counts(counts), (QHash<QString, int>{}));
        QVERIFY(!panel.mark_all_btn->isEnabled());
        // Read again from the file: seen there too.
        QSignalSpy resets(panel.model(), &QAbstractItemModel::modelReset);
        panel.reload();
        // Waiting for the text would prove nothing, as it reads the same before and after. The
        // reset shows that the rows really were loaded again.
        QTRY_COMPARE(resets.size(), 1);
        QCOMPARE(panel.status_label->text(), "3 Ereignisse, 0 ungelesen");
    }

    // A double-click or Enter opens the row's event and marks it seen.
    void openingMarksSeen() {
        // Keeps the events as the history returned them, with their ids, to compare with the one
        // that is opened.
        const QList<WatchEvent> kept = record_and_wait(
            store(), {peer("alpha", WatchKind::PeerStale, 10, "wg0", "KeyAlpha", "still"),
                      container("beta", WatchKind::ContainerOom, 20, "db", "OOM")});
        QSignalSpy counts(&store(), &HistoryStore::unseen_counts_changed);
        EventsPanel panel(store());
        panel.resize(900, 400);
        panel.show();
        // The cell's position and the window handle used for the click need a window that is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_COMPARE(panel.model()->rowCount(), 2);
        QSignalSpy opened(&panel, &EventsPanel::open_requested);

        // Row 1 holds the older event, the peer of alpha, which is the first in the list of kept
        // events.
        const QRect cell =
            panel.table->visualRect(panel.table->model()->index(1, EventsModel::KIND));
        // Through the window, as the desktop's double-click comes: sent to
        // the widget, the pair never reaches the view as a double-click.
        QTest::mouseDClick(panel.windowHandle(), Qt::LeftButton, {},
                           panel.table->viewport()->mapTo(&panel, cell.center()));
        QCOMPARE(opened.size(), 1);
        const auto event = opened.at(0).at(0).value<WatchEvent>();
        QCOMPARE(event.id, kept.at(0).id);
        QCOMPARE(event.server, "alpha");
        QCOMPARE(event.kind, WatchKind::PeerStale);
        QCOMPARE(event.object_id, "wg0");
        QVERIFY(!panel.table->model()->index(1, 0).data(EventsModel::UNSEEN_ROLE).toBool());
        QCOMPARE(panel.status_label->text(), "2 Ereignisse, 1 ungelesen");
        // The mark must reach the history as well: alpha disappears from its counts and beta keeps
        // its one.
        QTRY_COMPARE(last_counts(counts), (QHash<QString, int>{{"beta", 1}}));

        // Enter acts on the current row, so that is set first, here to the event of beta.
        panel.table->setCurrentIndex(panel.table->model()->index(0, 0));
        QTest::keyClick(panel.table, Qt::Key_Return);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1).at(0).value<WatchEvent>().server, "beta");
        QTRY_COMPARE(last_counts(counts), (QHash<QString, int>{}));
    }

    // What the history cannot keep is said above the table, until it can.
    void problemLine() {
        EventsPanel panel(store());
        auto* line = panel.findChild<QLabel*>(QStringLiteral("events_problem"));
        QVERIFY(line);
        // isHidden() asks about the label's own state. The panel is not shown in this test, so
        // isVisible() would be false in either case.
        QVERIFY(line->isHidden());
        const QString message = QStringLiteral("Der Ereignisverlauf kann nicht gespeichert werden");
        // The signals are emitted by hand, so the line can be tested without making the database
        // fail.
        emit store().problem(message);
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), message);
        emit store().problem_cleared();
        QVERIFY(line->isHidden());
    }

    // The number of unseen events decides the texts and the number of problems decides the dot's
    // colour. With nothing unseen the menu still gives the count, while the tool tip says that all
    // is well.
    void trayIcon_data() {
        QTest::addColumn<int>("unseen");
        QTest::addColumn<int>("problems");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("tool_tip");
        QTest::addColumn<QColor>("dot");
        const QColor green("#2ecc71"), red("#e74c3c");
        QTest::newRow("nothing unseen") << 0 << 0 << "0 ungelesene Ereignisse"
                                        << "Kelvane – alles in Ordnung" << green;
        // One event takes the singular in both texts, and without a problem the dot stays green.
        QTest::newRow("one, no problem") << 1 << 0 << "1 ungelesenes Ereignis"
                                         << "Kelvane – 1 ungelesenes Ereignis" << green;
        QTest::newRow("problems") << 3 << 1 << "3 ungelesene Ereignisse"
                                  << "Kelvane – 3 ungelesene Ereignisse" << red;
    }

    // The menu works without a tray (there is none on the offscreen
    // platform); the dot is drawn into the icon's corner and nowhere else.
    void trayIcon() {
        QFETCH(int, unseen);
        QFETCH(int, problems);
        QFETCH(QString, item);
        QFETCH(QString, tool_tip);
        QFETCH(QColor, dot);
        TrayIcon tray;
        tray.set_state(unseen, problems);
        const QList<QAction*> actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0]->text(), "Kelvane öffnen");
        QCOMPARE(actions[1]->text(), item);
        // With nothing unseen the entry stays in the menu but is disabled.
        QCOMPARE(actions[1]->isEnabled(), unseen > 0);
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(actions[3]->text(), "Beenden");
        QCOMPARE(tray.tool_tip(), tool_tip);

        // A device pixel ratio of 1.0 keeps the picture at 64 by 64 real pixels, so the
        // coordinates below hit the same spot on any screen.
        const QImage drawn = tray.icon().pixmap(QSize(64, 64), 1.0).toImage();
        QCOMPARE(drawn.pixelColor(49, 49).rgba(), dot.rgba());
        const QImage base =
            QIcon(QStringLiteral(":/icons/kelvane-64.png")).pixmap(QSize(64, 64), 1.0).toImage();
        // This pixel lies away from the corner with the dot and must match the plain icon.
        QCOMPARE(drawn.pixelColor(20, 20).rgba(), base.pixelColor(20, 20).rgba());
        // The small size a panel asks for has its own dot.
        QCOMPARE(tray.icon().pixmap(QSize(16, 16), 1.0).toImage().pixelColor(12, 12).rgba(),
                 dot.rgba());

        QSignalSpy open(&tray, &TrayIcon::open_requested);
        QSignalSpy events(&tray, &TrayIcon::events_requested);
        QSignalSpy quit(&tray, &TrayIcon::quit_requested);
        // Triggers the four actions in turn, the separator included. A disabled action does not
        // emit triggered(), so with nothing unseen the events signal must stay silent, while the
        // other two come once each.
        for (QAction* action : actions)
            action->trigger();
        QCOMPARE(open.size(), 1);
        QCOMPARE(events.size(), unseen > 0 ? 1 : 0);
        QCOMPARE(quit.size(), 1);
    }
};

// Supplies main() with the application object the widgets need. The .moc file has to be included
// here because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestEventsPanel)
#include "test_events_panel.moc"
