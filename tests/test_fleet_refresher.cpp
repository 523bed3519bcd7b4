// Many servers refreshed at once over their existing connections: bounded,
// never stacked, batched, and never held up by a server that went silent.

#include "controllers/fleet/fleet_refresher.h"
#include "support/server_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

qint64 session_process(SSHManager& manager) {
    return manager.execute(QStringLiteral("echo $PPID")).stdout.toLongLong();
}

// Every result delivered by `spy` so far, by server name.
QHash<QString, FleetResult> results_of(const QSignalSpy& spy) {
    QHash<QString, FleetResult> results;
    for (const QList<QVariant>& batch : spy)
        for (const FleetResult& r : batch.at(0).value<QList<FleetResult>>())
            results.insert(r.name, r);
    return results;
}

} // namespace

class TestFleetRefresher : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerFixture> m_fixture;
    QList<FleetTarget> m_targets;

    // Connections with the fixture's settings, or with their own connect
    // time-out.
    QList<FleetTarget> connect_servers(int count, int timeout = 0) {
        QList<FleetTarget> targets;
        for (int i = 0; i < count; ++i) {
            SSHConfig config = m_fixture->config();
            if (timeout > 0)
                config.timeout = timeout;
            auto connection = std::make_shared<SSHManager>(config);
            connection->connect();
            targets.append({QStringLiteral("server-%1").arg(i), connection});
        }
        return targets;
    }

private slots:
    void initTestCase() {
        qRegisterMetaType<QList<FleetResult>>();
        m_fixture = std::make_unique<ServerFixture>();
        m_targets = connect_servers(6);
    }

    void cleanupTestCase() {
        for (const FleetTarget& t : m_targets)
            t.connection->disconnect();
    }

    // Every connected server comes back once, reachable, in fewer batches
    // than servers; a second round while the first runs starts nothing.
    void refreshesAllOnceInBatches() {
        FleetRefresher refresher(4);
        refresher.set_batch_interval(200);
        QSignalSpy spy(&refresher, &FleetRefresher::summaries_ready);
        QCOMPARE(refresher.refresh(m_targets), 6);
        QCOMPARE(refresher.refresh(m_targets), 0); // never stacked
        QTRY_COMPARE_WITH_TIMEOUT(results_of(spy).size(), 6, 20000);
        QVERIFY2(spy.size() < 6, qPrintable(QString::number(spy.size())));
        QCOMPARE(refresher.running(), 0);
        for (const FleetResult& r : results_of(spy)) {
            QVERIFY2(r.summary.reachable, qPrintable(r.summary.unreachable));
            QVERIFY2(r.summary.system.available(), qPrintable(r.summary.system.cause));
            QVERIFY(r.finished_at > 0);
        }
        QCOMPARE(refresher.refresh(m_targets), 6); // the next round runs again
        QTRY_COMPARE_WITH_TIMEOUT(refresher.running(), 0, 20000);
    }

    // A disconnected server is not asked; a forgotten one's answer is dropped.
    void leavesOutDisconnectedAndForgotten() {
        FleetRefresher refresher(4);
        QSignalSpy spy(&refresher, &FleetRefresher::summaries_ready);
        auto gone = std::make_shared<SSHManager>(m_fixture->config());
        QCOMPARE(refresher.refresh({{QStringLiteral("gone"), gone}}), 0);
        QCOMPARE(refresher.refresh(m_targets.mid(0, 2)), 2);
        refresher.forget(m_targets[0].name);
        QTRY_COMPARE_WITH_TIMEOUT(results_of(spy).size(), 1, 20000);
        QTest::qWait(300);
        const QHash<QString, FleetResult> results = results_of(spy);
        QCOMPARE(results.size(), 1);
        QVERIFY(results.contains(m_targets[1].name));
    }

    // A server that stops answering keeps its own slot only: the others come
    // back at their own pace, and the silent one fails within its
    // connection's connect time-out.
    void silentServerHoldsUpNoOther() {
        QList<FleetTarget> targets = connect_servers(3, 3);
        FleetRefresher refresher(2);
        refresher.set_batch_interval(10);
        QSignalSpy spy(&refresher, &FleetRefresher::summaries_ready);
        FrozenProcesses frozen{session_process(*targets[0].connection)};
        QVERIFY(frozen.ok());
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(refresher.refresh(targets), 3);
        QTRY_VERIFY_WITH_TIMEOUT(results_of(spy).contains(targets[1].name) &&
                                     results_of(spy).contains(targets[2].name),
                                 20000);
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!results_of(spy).contains(targets[0].name));
        QTRY_VERIFY_WITH_TIMEOUT(results_of(spy).contains(targets[0].name), 20000);
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
        const FleetResult silent = results_of(spy).value(targets[0].name);
        QVERIFY(!silent.summary.reachable);
        QVERIFY(!silent.summary.unreachable.isEmpty());
        QVERIFY(!silent.summary.system.available());
        frozen.thaw();
        for (const FleetTarget& t : targets)
            t.connection->disconnect();
    }

    // Closing with many silent servers queued waits for the ones running,
    // about one time-out, not for every queued one in turn.
    void closesWithinOneTimeout() {
        const QList<FleetTarget> targets = connect_servers(8);
        FrozenProcesses frozen{
            session_process(*targets[0].connection), session_process(*targets[1].connection),
            session_process(*targets[2].connection), session_process(*targets[3].connection),
            session_process(*targets[4].connection), session_process(*targets[5].connection),
            session_process(*targets[6].connection), session_process(*targets[7].connection)};
        QVERIFY(frozen.ok());
        QElapsedTimer timer;
        {
            FleetRefresher refresher(2);
            refresher.set_timeout(3);
            QCOMPARE(refresher.refresh(targets), 8);
            QTest::qWait(300); // two of them run
            timer.start();
        }
        // Four rounds of two would take 12 s.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        frozen.thaw();
        for (const FleetTarget& t : targets)
            t.connection->disconnect();
    }
};

QTEST_GUILESS_MAIN(TestFleetRefresher)
#include "test_fleet_refresher.moc"
