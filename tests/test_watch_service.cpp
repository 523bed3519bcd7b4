// What the watch service tells the person: the notification of each kind of
// event, where its click leads, and what is kept without a word.
#include "controllers/watch/watch_service.h"
#include "core/notify/notifier.h"
#include "support/history_files.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Takes the notifications instead of a desktop.
class RecordingNotifier : public Notifier {
public:
    // Reports a usable desktop, so the service can be tested on a machine that has none.
    bool available() const override { return true; }
    void show(const DesktopNotification& n) override { shown->append(n); }
    // The list sits behind a shared pointer. A copy of that pointer would stay readable even after
    // the notifier's owner has destroyed it.
    std::shared_ptr<QList<DesktopNotification>> shown =
        std::make_shared<QList<DesktopNotification>>();
};

// Builds an event as if it had just been received from web-01, with server and local time equal.
// The row id and the quiet flag stay at their defaults; a test that needs them sets them itself.
WatchEvent watched(WatchKind kind, const QString& id, const QString& name, const QString& details) {
    WatchEvent e;
    e.server = QStringLiteral("web-01");
    e.kind = kind;
    e.object_id = id;
    e.object_name = name;
    e.details = details;
    e.server_time = e.received = QDateTime::currentDateTimeUtc();
    return e;
}

} // namespace

class TestWatchService : public QObject {
    Q_OBJECT

private slots:
    void notificationTexts_data() {
        QTest::addColumn<WatchEvent>("event");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("problem");
        QTest::addColumn<bool>("tunnel");
        QTest::newRow("container")
            << watched(WatchKind::ContainerDied, "3f1c", "api", "Exit-Code 3") << "web-01: api"
            << "Container beendet – Exit-Code 3" << true << false;
        // Without a name the title falls back to the first 12 characters of the id, so the 16
        // characters given here lose "cdef".
        QTest::newRow("container without a name")
            << watched(WatchKind::ContainerOom, "0123456789abcdef", "", "")
            << "web-01: 0123456789ab"
            << "Speicher erschöpft (OOM)" << true << false;
        // A peer's title names the interface and then only the first 8 characters of its key:
        // "AbCdEfGhIjKl=" becomes "AbCdEfGh".
        QTest::newRow("peer") << watched(WatchKind::PeerStale, "wg0",
                                         "AbCdEfGhIjKl=", "letzter Handshake vor 4 min")
                              << "web-01: wg0 · AbCdEfGh"
                              << "Peer ohne Handshake – letzter Handshake vor 4 min" << true
                              << true;
        QTest::newRow("interface back")
            << watched(WatchKind::InterfaceUp, "wg0", "", "") << "web-01: wg0"
            << "Interface wieder aktiv" << false << true;
        // The empty error text stands for a peer that was switched off, hence "deaktiviert" at the
        // end and no problem flag.
        QTest::newRow("peer switched off as it expired")
            << expired_peer_event("web-01", "wg0", "AbCdEfGhIjKl=", "Gast", QDate(2027, 3, 31),
                                  QString(), QDateTime::currentDateTimeUtc())
            << "web-01: wg0 · AbCdEfGh"
            << "Peer abgelaufen – „Gast“ abgelaufen am 2027-03-31, deaktiviert" << false << true;
        // With an error text, the body ends in that cause instead. The peer has no name here, so
        // the shortened key takes its place between the quotes. The event still does not count as
        // a problem.
        QTest::newRow("expired peer not switched off")
            << expired_peer_event("web-01", "wg0", "AbCdEfGhIjKl=", "", QDate(2027, 3, 31),
                                  "sudo verweigert", QDateTime::currentDateTimeUtc())
            << "web-01: wg0 · AbCdEfGh"
            << "Peer abgelaufen – „AbCdEfGh“ abgelaufen am 2027-03-31, Deaktivieren schlug "
               "fehl: sudo verweigert"
            << false << true;
        // A lost server has no object, so the title is the server name alone, without a colon.
        QTest::newRow("server") << watched(WatchKind::ServerLost, "", "", "keine Antwort")
                                << "web-01"
                                << "Verbindung verloren – keine Antwort" << true << false;
    }
    void notificationTexts() {
        QFETCH(WatchEvent, event);
        // The id is set on the fetched copy, and must come out of the click target again below.
        event.id = 42;
        const DesktopNotification n = watch_notification(event);
        QTEST(n.title, "title");
        QTEST(n.body, "body");
        QTEST(n.problem, "problem");
        // The click leads back to the same server, object and row.
        const std::optional<WatchTarget> target = watch_target(n.target);
        // Has to come before the dereferences: a failed check leaves the test here, so an empty
        // optional is never read.
        QVERIFY(target);
        QCOMPARE(target->server, event.server);
        QCOMPARE(target->kind, event.kind);
        QCOMPARE(target->object_id, event.object_id);
        QCOMPARE(target->event_id, qint64(42));
        QTEST(target->tunnel(), "tunnel");
    }

    // A target is four lines: server, kind, object id and row id. Tried here are an empty text,
    // one with too few lines, an unknown kind and an empty server name; each must give no target.
    void foreignTargetsLeadNowhere() {
        for (const QString& target :
             {QString(), QStringLiteral("x"), QStringLiteral("s\nno_such_kind\nid\n1"),
              QStringLiteral("\ncontainer_died\nid\n1")})
            QVERIFY(!watch_target(target));
    }

    // Kept events are told once written; a quiet one and one of a server
    // no longer watched are not told; a click marks its event seen.
    void toldOnceKept() {
        TestHome home;
        QTemporaryDir dir;
        auto notifier = std::make_unique<RecordingNotifier>();
        // Taken before the move below, after which the service owns the notifier. The pointer is
        // good for as long as the service keeps it.
        RecordingNotifier* desk = notifier.get();
        WatchService service(std::move(notifier), dir.filePath("history.sqlite"));
        QSignalSpy recorded(&service, &WatchService::recorded);
        // Not watched: dropped. (No connection is needed to be watched here:
        // the service only remembers the name.)
        service.connection_lost(QStringLiteral("web-01"), QStringLiteral("weg"));
        // Watching, forgetting and watching again must leave the name watched, or the events below
        // would be dropped like the lost connection above.
        service.watch(QStringLiteral("web-01"), nullptr);
        service.forget(QStringLiteral("web-01"));
        service.watch(QStringLiteral("web-01"), nullptr);
        WatchEvent quiet = watched(WatchKind::ContainerDied, "3f1c", "api", "Exit-Code 1");
        quiet.quiet = true;
        // Emitting the watcher's own signal takes the place of a real event stream. Both events go
        // in one batch, so one recorded signal is expected for the two.
        emit service.watcher().events(
            {watched(WatchKind::ContainerDied, "3f1c", "api", "Exit-Code 1"), quiet});
        // Writing finishes later, so this waits. A count of 1 also shows that the connection lost
        // before watching left no record.
        QTRY_COMPARE(recorded.size(), 1);
        const auto events = recorded[0][0].value<QList<WatchEvent>>();
        QCOMPARE(events.size(), 2);
        // Two events were kept but one was shown: the quiet one is stored without a notification.
        QCOMPARE(desk->shown->size(), 1);
        QVERIFY(events[0].id > 0);
        QTRY_COMPARE(service.unseen_total(), 2);
        QSignalSpy opened(&service, &WatchService::notification_activated);
        // Plays the click on the notification. The service passes it on at once, while the seen
        // mark needs a wait; the count then falls from 2 to 1, as the quiet event stays unseen.
        emit desk->activated(desk->shown->first().target);
        QCOMPARE(opened.size(), 1);
        QTRY_COMPARE(service.unseen_total(), 1);
        service.watcher().forget_all();
    }
};

// No GUI application is needed, because the recording notifier replaces the desktop.
QTEST_GUILESS_MAIN(TestWatchService)
#include "test_watch_service.moc"
