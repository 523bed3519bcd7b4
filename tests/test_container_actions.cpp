// Which actions and figures the Docker view offers for a container, by state.
#include "controllers/docker/container_actions.h"

#include <QtTest>

namespace {

// S start, T stop, R restart, P pause, U unpause; "-" where it does not apply.
QString spelled(const ContainerActions& a) {
    QString s;
    s += a.start ? 'S' : '-';
    s += a.stop ? 'T' : '-';
    s += a.restart ? 'R' : '-';
    s += a.pause ? 'P' : '-';
    s += a.unpause ? 'U' : '-';
    return s;
}

} // namespace

class TestContainerActions : public QObject {
    Q_OBJECT

private slots:
    void byState() {
        const struct {
            ContainerState state;
            const char* actions;
            bool figures;
        } table[] = {
            {ContainerState::RUNNING, "-TRP-", true},     {ContainerState::PAUSED, "----U", true},
            {ContainerState::RESTARTING, "-TR--", false}, {ContainerState::EXITED, "S----", false},
            {ContainerState::CREATED, "S----", false},    {ContainerState::STOPPED, "S----", false},
            {ContainerState::DEAD, "-----", false},       {ContainerState::UNKNOWN, "-----", false},
        };
        // Every state has its row: a new one needs a decision here.
        for (int i = 0; i <= int(ContainerState::UNKNOWN); ++i) {
            const auto state = ContainerState(i);
            const auto row = std::find_if(std::begin(table), std::end(table),
                                          [&](const auto& r) { return r.state == state; });
            QVERIFY2(row != std::end(table), qPrintable(container_state_value(state)));
            const QString which = container_state_value(state);
            QCOMPARE(spelled(container_actions(state)) + ' ' + which,
                     QString::fromLatin1(row->actions) + ' ' + which);
            QCOMPARE(container_has_figures(state), row->figures);
        }
    }

    // The filter reads Docker's status text, as the list shows it.
    void filter_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown"); // under A all, R running, S stopped
        QTest::newRow("running") << "Up 3 days"
                                 << "AR";
        QTest::newRow("healthy") << "Up 3 days (healthy)"
                                 << "AR";
        QTest::newRow("paused") << "Up 5 minutes (Paused)"
                                << "AR";
        QTest::newRow("upper case") << "UP 1 second"
                                    << "AR";
        QTest::newRow("exited") << "Exited (137) 1 minute ago"
                                << "AS";
        QTest::newRow("created") << "Created"
                                 << "A";
        QTest::newRow("restarting") << "Restarting (1) 5 seconds ago"
                                    << "A";
    }

    void filter() {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        Container c;
        c.status = status;
        QString got;
        for (const auto& [filter, letter] :
             {std::pair{ContainerFilter::ALL, 'A'}, std::pair{ContainerFilter::RUNNING, 'R'},
              std::pair{ContainerFilter::STOPPED, 'S'}}) {
            if (container_passes(c, filter))
                got += QLatin1Char(letter);
        }
        QCOMPARE(got, shown);
    }
};

QTEST_GUILESS_MAIN(TestContainerActions)
#include "test_container_actions.moc"
