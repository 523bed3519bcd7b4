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
};

QTEST_GUILESS_MAIN(TestContainerActions)
#include "test_container_actions.moc"
