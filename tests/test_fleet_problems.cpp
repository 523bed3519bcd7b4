// Which parts of a server's summary count as problems, and in which column.

#include "controllers/fleet/fleet_problems.h"

#include <QtTest>

namespace {

// Starts from a summary without problems, changes one or more figures by a numbered case and
// compares what fleet_problems() returns with the expected columns and text. healthy() is the
// baseline: load 0.5 on 4 processors, 2 of 10 GiB used, disk at 40 %, no container warnings and 2
// of 2 peers recent. Each row of problems_data() carries the number that the switch in problems()
// acts on, so a new row needs a new case there. Column order counts, because the two lists are
// compared as they stand.
FleetSummary healthy() {
    FleetSummary s;
    s.reachable = true;
    s.system.value = FleetSystem{0.5, 4, 10LL << 30, 2LL << 30, 3600};
    s.disk.value = FleetDisk{QStringLiteral("/"), 40, 2};
    s.containers.value = FleetContainers{3, 4, 0, {}};
    s.tunnels.value = FleetTunnels{1, 1, 2, 2, {}};
    return s;
}

} // namespace

class TestFleetProblems : public QObject {
    Q_OBJECT

private slots:
    void problems_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<QString>("text");
        auto col = [](FleetColumn c) {
            return static_cast<int>(c);
        };
        // No case 0 exists in the switch, so the baseline goes through unchanged.
        QTest::newRow("healthy") << 0 << QList<int>{} << "";
        QTest::newRow("unreachable")
            << 1 << QList<int>{col(FleetColumn::REACHABILITY)} << "Zeitüberschreitung";
        QTest::newRow("load above processors")
            << 2 << QList<int>{col(FleetColumn::LOAD)} << "Last 4.50 bei 4 Prozessoren";
        QTest::newRow("load equal to processors") << 3 << QList<int>{} << "";
        QTest::newRow("memory 90 %")
            << 4 << QList<int>{col(FleetColumn::MEMORY)} << "Speicher zu 90 % belegt";
        QTest::newRow("memory 89 %") << 5 << QList<int>{} << "";
        QTest::newRow("disk full")
            << 6 << QList<int>{col(FleetColumn::DISK)} << "/var zu 97 % voll";
        QTest::newRow("containers in trouble")
            << 7 << QList<int>{col(FleetColumn::CONTAINERS)} << "2 Container mit Problemen";
        QTest::newRow("one stale peer") << 8 << QList<int>{col(FleetColumn::TUNNELS)}
                                        << "1 Peer ohne Handshake in den letzten 3 Minuten";
        QTest::newRow("three stale peers") << 9 << QList<int>{col(FleetColumn::TUNNELS)}
                                           << "3 Peers ohne Handshake in den letzten 3 Minuten";
        QTest::newRow("no docker, no wg, sudo refused") << 10 << QList<int>{} << "";
        // The mount point must survive text formatting. Filled in by chained arg() calls, its own
        // %1 would be taken for the percentage, giving "/mnt/%2 91 zu".
        QTest::newRow("mount point with a placeholder")
            << 12 << QList<int>{col(FleetColumn::DISK)} << "/mnt/%2 %1 zu 91 % voll";
        QTest::newRow("one expired peer")
            << 13 << QList<int>{col(FleetColumn::TUNNELS)} << "1 abgelaufener Peer";
        QTest::newRow("expired and stale peers")
            << 14 << QList<int>{col(FleetColumn::TUNNELS), col(FleetColumn::TUNNELS)}
            << "3 Peers ohne Handshake in den letzten 3 Minuten";
        // An empty text together with expected columns means that only the columns are compared.
        QTest::newRow("several at once")
            << 11 << QList<int>{col(FleetColumn::DISK), col(FleetColumn::CONTAINERS)} << "";
    }

    void problems() {
        QFETCH(int, change);
        QFETCH(QList<int>, columns);
        QFETCH(QString, text);
        FleetSummary s = healthy();
        switch (change) {
        case 1:
            // Starting over drops the figures of every part, so the row also shows that missing
            // parts add no problems beside the unreachable server.
            s = FleetSummary{};
            s.unreachable = QStringLiteral("Zeitüberschreitung");
            break;
        case 2: s.system.value->load1 = 4.5; break;
        case 3: s.system.value->load1 = 4.0; break;
        case 4: s.system.value->memory_used = 9LL << 30; break;
        // Multiplying before dividing matters in integers: 89 / 100 alone would be 0. The result
        // is rounded down, just below 89 %.
        case 5: s.system.value->memory_used = (10LL << 30) * 89 / 100; break;
        case 6: s.disk.value = FleetDisk{QStringLiteral("/var"), 97, 3}; break;
        case 7: s.containers.value->warnings = 2; break;
        case 8: s.tunnels.value->peers_recent = 1; break;
        // Of 5 peers 2 are recent, which leaves the 3 stale ones the text names.
        case 9: s.tunnels.value = FleetTunnels{2, 2, 5, 2, {}}; break;
        case 10:
            // A part without a value but with a cause is not a problem in itself.
            s.containers = {std::nullopt, QStringLiteral("docker fehlt")};
            s.tunnels = {std::nullopt, QStringLiteral("sudo verweigert")};
            break;
        case 11:
            s.disk.value->use_percent = 95;
            s.containers.value->warnings = 1;
            break;
        case 12: s.disk.value = FleetDisk{QStringLiteral("/mnt/%2 %1"), 91, 1}; break;
        case 13: s.tunnels.value->peers_expired = 1; break;
        case 14:
            s.tunnels.value = FleetTunnels{2, 2, 5, 2, {}};
            s.tunnels.value->peers_expired = 4;
            // The shared check at the end looks at the first text only, so the second one is
            // compared here. value(1) gives a default entry if the list is too short, and the
            // comparison then fails instead of reading past the end.
            QCOMPARE(fleet_problems(s).value(1).text, "4 abgelaufene Peers");
            break;
        }
        const QList<FleetProblem> found = fleet_problems(s);
        QList<int> found_columns;
        for (const FleetProblem& p : found)
            found_columns << static_cast<int>(p.column);
        QCOMPARE(found_columns, columns);
        if (!text.isEmpty())
            QCOMPARE(found.value(0).text, text);
    }
};

QTEST_GUILESS_MAIN(TestFleetProblems)
#include "test_fleet_problems.moc"
