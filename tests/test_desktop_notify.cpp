// Desktop notifications against a real notification server: dunst on a
// private X display and D-Bus session (support/with-notifications starts
// both). What arrived is read from dunst itself: its history, which
// `dunstctl history` prints, with a format of the wrapper's that writes the
// urgency and desktop entry into each message. Clicks come from dunst too:
// `dunstctl action` invokes a shown notification's default action, as a
// click on it does.
#include "core/notify/dbus_notifier.h"
#include "core/notify/notification_center.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A notification as dunst has it in its history.
struct Seen {
    qint64 id = 0;
    QString app, title, body, urgency, entry, default_action;
};

ProcessOutput dunstctl(const QStringList& args,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    return run_process(QStringLiteral("dunstctl"), args, env, 10000);
}

int displayed() {
    return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).out.trimmed().toInt();
}

// Oldest first (dunst lists the newest first).
QList<Seen> history() {
    const QJsonDocument doc = QJsonDocument::fromJson(dunstctl({QStringLiteral("history")}).out);
    QList<Seen> seen;
    for (const QJsonValue& entry : doc.object()[QLatin1String("data")].toArray().at(0).toArray()) {
        const QJsonObject o = entry.toObject();
        auto field = [&](const char* name) {
            return o.value(QLatin1String(name)).toObject().value(QLatin1String("data"));
        };
        // "urgency|entry|app|icon|title|body", see support/with-notifications.
        const QStringList message = field("message").toString().split(QLatin1Char('|'));
        Seen s;
        s.id = field("id").toInteger();
        s.app = field("appname").toString();
        s.title = field("summary").toString();
        s.body = field("body").toString();
        s.urgency = message.value(0);
        s.entry = message.value(1);
        s.default_action = field("default_action_name").toString();
        seen.prepend(s);
    }
    return seen;
}

// Everything on screen into the history, and what is there beyond the first
// `known` entries.
QList<Seen> closed_since(qsizetype known) {
    dunstctl({QStringLiteral("close-all")});
    QList<Seen> seen;
    for (int i = 0; i < 50 && (seen = history()).size() == known; ++i)
        QTest::qWait(50);
    return seen.mid(known);
}

QStringList titles(const QList<Seen>& seen) {
    QStringList list;
    for (const Seen& s : seen)
        list << s.title;
    return list;
}

// The notifier's log lines (info and above; debug is switched off).
QStringList notify_log;
QtMessageHandler previous_handler = nullptr;
void catch_log(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "kelvane.notify") == 0 && type != QtDebugMsg)
        notify_log << message;
    previous_handler(type, context, message);
}

const DesktopNotification DIED{QStringLiteral("web: Container beendet"),
                               QStringLiteral("api <none> & mehr: Exit-Code 3"),
                               QStringLiteral("web\napi"), true};

} // namespace

class TestDesktopNotify : public QObject {
    Q_OBJECT

private:
    qsizetype m_known = 0; // history entries from earlier tests

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsSet("KELVANE_NO_NOTIFICATIONS"))
            KELVANE_SKIP_OR_FAIL_IN_CI(qEnvironmentVariable("KELVANE_NO_NOTIFICATIONS"));
        QVERIFY(qEnvironmentVariableIsSet("KELVANE_NOTIFY_BUS_CONFIG")); // the private session
        QLoggingCategory::setFilterRules(QStringLiteral("kelvane.notify.debug=false"));
        previous_handler = qInstallMessageHandler(catch_log);
    }

    void init() {
        dunstctl({QStringLiteral("close-all")});
        QTRY_COMPARE(displayed(), 0);
        m_known = history().size();
        notify_log.clear();
    }

    void arrives_data() {
        QTest::addColumn<bool>("problem");
        QTest::addColumn<QString>("urgency");
        QTest::newRow("problem") << true << "normal";
        QTest::newRow("recovery") << false << "low";
    }

    // Title, body (escaped: dunst reads markup), app name, desktop entry,
    // urgency and the default action, as the server got them.
    void arrives() {
        QFETCH(bool, problem);
        DBusNotifier notifier;
        QTRY_VERIFY(notifier.available());
        QVERIFY(notifier.capabilities().contains(QStringLiteral("actions")));
        DesktopNotification n = DIED;
        n.problem = problem;
        notifier.show(n);
        QTRY_COMPARE(displayed(), 1);

        const QList<Seen> seen = closed_since(m_known);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, DIED.title);
        QCOMPARE(seen[0].body, QStringLiteral("api &lt;none&gt; &amp; mehr: Exit-Code 3"));
        QCOMPARE(seen[0].app, QStringLiteral("Kelvane"));
        QCOMPARE(seen[0].entry, QStringLiteral("org.kelvane.Kelvane"));
        QTEST(seen[0].urgency, "urgency");
        QCOMPARE(seen[0].default_action, QStringLiteral("default"));
        // dunst said it closed them: nothing is remembered for a click.
        QTRY_COMPARE(notifier.remembered(), 0);
        QCOMPARE(notify_log.size(), 1); // "found", nothing else
    }

    // Twenty events at once: three on screen at once, then the summary when
    // the window ends, and nothing more after it.
    void burst_through_the_center() {
        const std::chrono::milliseconds window(1500);
        NotificationCenter center(std::make_unique<DBusNotifier>(), {3, window, 3});
        QTRY_VERIFY(center.notifier().available());
        for (int i = 1; i <= 20; ++i)
            center.notify({QStringLiteral("e%1").arg(i), QStringLiteral("Details"),
                           QStringLiteral("web\ne%1").arg(i), true});
        QTRY_COMPARE(displayed(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(displayed(), 4, 5000);
        QTest::qWait(window.count() + 500);
        QCOMPARE(displayed(), 4);

        const QList<Seen> seen = closed_since(m_known);
        QCOMPARE(titles(seen), (QStringList{"e1", "e2", "e3", "17 weitere Ereignisse"}));
        QCOMPARE(seen[3].body, QStringLiteral("e4: Details\ne5: Details\ne6: Details\n…"));
        QCOMPARE(seen[3].urgency, QStringLiteral("normal"));
    }

    // A click on each of two notifications, made by dunst, comes back as
    // the target of that one; the notifier then closes it.
    void click_reaches_target() {
        DBusNotifier notifier;
        QTRY_VERIFY(notifier.available());
        QSignalSpy activated(&notifier, &Notifier::activated);
        notifier.show({QStringLiteral("web: Container beendet"), QString(),
                       QStringLiteral("web\napi"), true});
        QTRY_COMPARE(displayed(), 1);
        notifier.show({QStringLiteral("db: Peer ohne Handshake"), QString(),
                       QStringLiteral("db\nwg0\nkey"), true});
        QTRY_COMPARE(displayed(), 2);
        QTRY_COMPARE(notifier.remembered(), 2);

        QVERIFY(dunstctl({QStringLiteral("action"), QStringLiteral("0")}).exit_code == 0);
        QTRY_COMPARE(activated.size(), 1);
        QTRY_COMPARE(displayed(), 1); // closed by the notifier
        QVERIFY(dunstctl({QStringLiteral("action"), QStringLiteral("0")}).exit_code == 0);
        QTRY_COMPARE(activated.size(), 2);
        QStringList targets{activated[0][0].toString(), activated[1][0].toString()};
        targets.sort();
        QCOMPARE(targets, (QStringList{"db\nwg0\nkey", "web\napi"}));
        QTRY_COMPARE(displayed(), 0);
        QTRY_COMPARE(notifier.remembered(), 0);
    }

    // A server that never says it closed them must not make the notifier
    // remember ever more of them.
    void remembers_a_bounded_number() {
        DBusNotifier notifier;
        QTRY_VERIFY(notifier.available());
        const int shown = DBusNotifier::REMEMBERED + 6;
        for (int i = 0; i < shown; ++i)
            notifier.show({QStringLiteral("n%1").arg(i), QString(), QString::number(i), false});
        QTRY_COMPARE(displayed(), shown);
        QTRY_COMPARE(notifier.remembered(), DBusNotifier::REMEMBERED);
    }

    // A bus without a notification service (and then dunst starting on it),
    // and no bus at all: not available, said once, showing is harmless.
    void no_service() {
        QTemporaryDir dir;
        ChildProcess bus;
        QString error;
        const QString address = QStringLiteral("unix:path=") + dir.filePath("bus");
        QVERIFY2(bus.start(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--config-file=") +
                                qEnvironmentVariable("KELVANE_NOTIFY_BUS_CONFIG"),
                            QStringLiteral("--address=") + address, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")},
                           &error, QProcessEnvironment::systemEnvironment(),
                           ChildProcess::Output::Pipe),
                 qPrintable(error));
        QVERIFY(!bus.read_output_line(10000).isEmpty());
        {
            QDBusConnection empty = QDBusConnection::connectToBus(address, "kelvane-empty");
            QVERIFY(empty.isConnected());
            DBusNotifier notifier(empty);
            QSignalSpy changed(&notifier, &Notifier::available_changed);
            QTRY_COMPARE(notify_log.size(), 1);
            QVERIFY(!notifier.available());
            for (int i = 0; i < 5; ++i)
                notifier.show(DIED);
            QTest::qWait(200);
            QCOMPARE(notify_log.size(), 1);

            // A service that starts later is noticed by itself.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
            ChildProcess dunst;
            QVERIFY2(dunst.start(
                         QStringLiteral("dunst"),
                         {QStringLiteral("-config"), qEnvironmentVariable("KELVANE_DUNST_CONFIG")},
                         &error, env),
                     qPrintable(error));
            QTRY_VERIFY_WITH_TIMEOUT(notifier.available(), 10000);
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed[0][0].toBool(), true);
            notifier.show(DIED);
            QTRY_COMPARE(
                dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}, env).out.trimmed(),
                QByteArray("1"));
            notify_log.clear();
            kill_process_tree(dunst.pid());
            QTRY_VERIFY(!notifier.available());
            QCOMPARE(notify_log.size(), 0); // said once already
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kelvane-empty"));

        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + dir.filePath("no-bus"), "kelvane-no-bus");
        QVERIFY(!none.isConnected());
        notify_log.clear();
        {
            DBusNotifier notifier(none);
            QVERIFY(!notifier.available());
            notifier.show(DIED);
            QTest::qWait(100);
            QCOMPARE(notify_log.size(), 1);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kelvane-no-bus"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotify)
#include "test_desktop_notify.moc"
