// The rate limit of desktop notifications, as a table: what is offered when,
// and what comes out when.
#include "core/notify/notification_throttle.h"

#include <QtTest>

namespace {

using time_point = NotificationThrottle::time_point;
using std::chrono::milliseconds;

time_point at(int ms) { return time_point(milliseconds(ms)); }

DesktopNotification titled(const QString& title, bool problem = true) {
    return {title, QStringLiteral("Details zu ") + title, QStringLiteral("web\n") + title, problem};
}

QString shown_text(int ms, const QList<DesktopNotification>& shown) {
    QStringList parts;
    for (const DesktopNotification& n : shown)
        parts << QStringLiteral("%1 %2").arg(ms).arg(n.title);
    return parts.join(QStringLiteral("; "));
}

// Runs "ms title; ms title; ms due; ..." (a title offers a notification,
// "due" asks what is due) and gives what was shown as "ms title; ...".
QString run(NotificationThrottle& throttle, const QString& script) {
    QStringList out;
    for (const QString& step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = step.trimmed().split(QLatin1Char(' '));
        const int ms = words[0].toInt();
        const auto shown = words[1] == QLatin1String("due")
                               ? throttle.due(at(ms))
                               : throttle.offer(titled(words[1]), at(ms));
        if (!shown.isEmpty())
            out << shown_text(ms, shown);
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

class TestNotifyThrottle : public QObject {
    Q_OBJECT

private slots:
    void steps_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("next_due"); // -1: nothing held

        QTest::newRow("below the limit") << "0 a; 100 b; 200 c; 10000 due"
                                         << "0 a; 100 b; 200 c" << -1;
        QTest::newRow("held until the window ends") << "0 a; 1 b; 2 c; 3 d; 4 e; 9999 due"
                                                    << "0 a; 1 b; 2 c" << 10000;
        QTest::newRow("summary at the window's end")
            << "0 a; 1 b; 2 c; 3 d; 4 e; 10000 due"
            << "0 a; 1 b; 2 c; 10000 2 weitere Ereignisse" << -1;
        QTest::newRow("window opens with the first offer")
            << "500 a; 600 b; 700 c; 800 d; 10400 due; 10500 due"
            << "500 a; 600 b; 700 c; 10500 1 weiteres Ereignis" << -1;
        // The summary counts as one of the next window's three.
        QTest::newRow("burst across two windows")
            << "0 a; 1 b; 2 c; 3 d; 10000 due; 10001 e; 10002 f; 10003 g; 10004 h; 20000 due"
            << "0 a; 1 b; 2 c; 10000 1 weiteres Ereignis; 10001 e; 10002 f; "
               "20000 2 weitere Ereignisse"
            << -1;
        QTest::newRow("quiet window ends without summary")
            << "0 a; 1 b; 2 c; 10000 d; 10001 e; 10002 f; 10003 g"
            << "0 a; 1 b; 2 c; 10000 d; 10001 e; 10002 f" << 20000;
        // The caller's timer has not fired yet: the summary of the older
        // events still comes before the newer one.
        QTest::newRow("offer after a missed due keeps the order")
            << "0 a; 1 b; 2 c; 3 d; 12000 e"
            << "0 a; 1 b; 2 c; 12000 1 weiteres Ereignis; 12000 e" << -1;
        QTest::newRow("due before anything was offered") << "0 due; 10000 due"
                                                         << "" << -1;
    }

    void steps() {
        QFETCH(QString, script);
        QFETCH(QString, shown);
        QFETCH(int, next_due);
        NotificationThrottle throttle;
        QCOMPARE(run(throttle, script), shown);
        const auto next = throttle.next_due();
        QCOMPARE(next.has_value(), next_due >= 0);
        if (next)
            QCOMPARE(*next, at(next_due));
    }

    // The case the throttle exists for: a hundred containers dying at once
    // give three notifications and one summary, nothing in between.
    void burst_of_a_hundred() {
        NotificationThrottle throttle;
        QList<DesktopNotification> shown;
        for (int i = 1; i <= 100; ++i)
            shown += throttle.offer(titled(QStringLiteral("c%1").arg(i)), at(i * 10));
        QCOMPARE(shown.size(), 3);
        QCOMPARE(throttle.next_due(), std::optional(at(10 + 10000)));
        QVERIFY(throttle.due(at(10009)).isEmpty());
        const auto summary = throttle.due(at(10010));
        QCOMPARE(summary.size(), 1);
        QCOMPARE(summary[0].title, QStringLiteral("97 weitere Ereignisse"));
        QCOMPARE(summary[0].body,
                 QStringLiteral("c4: Details zu c4\nc5: Details zu c5\nc6: Details zu c6\n…"));
        QCOMPARE(throttle.next_due(), std::nullopt);
        QVERIFY(throttle.due(at(60000)).isEmpty());
    }

    void limits() {
        NotificationThrottle throttle({1, milliseconds(500), 1});
        QCOMPARE(run(throttle, "0 a; 1 b; 2 c; 499 due; 500 due; 501 d; 1000 due"),
                 QStringLiteral("0 a; 500 2 weitere Ereignisse; 1000 1 weiteres Ereignis"));
        QCOMPARE(NotificationThrottle({0, milliseconds(500), 1}).offer(titled("a"), at(0)).size(),
                 1); // a limit below one would hide everything
    }

    void summary_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<bool>>("problems");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("problem");

        QTest::newRow("one") << QStringList{"a"} << QList<bool>{true} << "1 weiteres Ereignis"
                             << "a: Details zu a" << true;
        QTest::newRow("three named") << QStringList{"a", "b", "c"}
                                     << QList<bool>{false, false, false} << "3 weitere Ereignisse"
                                     << "a: Details zu a\nb: Details zu b\nc: Details zu c"
                                     << false;
        QTest::newRow("more than named")
            << QStringList{"a", "b", "c", "d"} << QList<bool>{false, false, false, true}
            << "4 weitere Ereignisse"
            << "d: Details zu d\na: Details zu a\nb: Details zu b\n…" << true;
    }

    // Plural, the first titles with what happened, problems first and else
    // in the order they came; a problem among them makes the summary one,
    // and it always opens the events view.
    void summary() {
        QFETCH(QStringList, titles);
        QFETCH(QList<bool>, problems);
        QList<DesktopNotification> held;
        for (int i = 0; i < titles.size(); ++i)
            held << titled(titles[i], problems[i]);
        const DesktopNotification summary = NotificationThrottle::summary(held, 3);
        QTEST(summary.title, "title");
        QTEST(summary.body, "body");
        QTEST(summary.problem, "problem");
        QCOMPARE(summary.target, QString());
    }
};

QTEST_GUILESS_MAIN(TestNotifyThrottle)
#include "test_notify_throttle.moc"
