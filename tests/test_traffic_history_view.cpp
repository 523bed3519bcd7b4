// The WireGuard view's traffic over time, on a history of its own: the
// totals of today, this month and last month, the chart's ranges, the CSV
// of monthly totals, and answers for a peer shown before dropped.
#include "controllers/wireguard/peer_traffic.h"
#include "controllers/wireguard/peer_traffic_recorder.h"
#include "core/history/history_store.h"
#include "ui/message_box.h"
#include "ui/wireguard/traffic_bars.h"
#include "ui/wireguard/traffic_chart.h"
#include "ui/wireguard/traffic_history_view.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both peers share server and interface and differ in the key alone, so a scope with a key must
// keep them apart and one without a key adds them up.
const PeerKey PEER{QStringLiteral("demo"), QStringLiteral("wg0"), QStringLiteral("key-a")};
const PeerKey OTHER{QStringLiteral("demo"), QStringLiteral("wg0"), QStringLiteral("key-b")};

PeerReading reading(const PeerKey& peer, quint64 rx, quint64 tx, qint64 at) {
    return PeerReading{peer, PeerCounters{rx, tx, at}};
}

TrafficScope scope_of(const PeerKey& peer) {
    return {peer.server, peer.interface, peer.public_key};
}

} // namespace

class TestTrafficHistoryView : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        // A history of each case's own: the counters of one never meet the next's.
        m_store = std::make_unique<HistoryStore>(
            m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".sqlite"), 0);
        // The recorder ends with init(); the store stays, and the views read what was recorded
        // from there.
        PeerTrafficRecorder recorder(*m_store);
        QTRY_VERIFY(recorder.ready());
        // Two listings a minute apart, a few minutes ago: 2 MiB and 1 KiB.
        const qint64 t = QDateTime::currentSecsSinceEpoch() - 300;
        // The zeros are the starting point: with them the expected amounts equal the second
        // reading's counters, 2097152 and 1024 for PEER, 7 and 9 for OTHER.
        recorder.record({reading(PEER, 0, 0, t), reading(OTHER, 0, 0, t)});
        recorder.record(
            {reading(PEER, 2 * 1024 * 1024, 1024, t + 60), reading(OTHER, 7, 9, t + 60)});
        // Answers each box at once, so that none waits for a click, and keeps its text for the
        // case to count.
        message_box::set_answerer([this](const message_box::Shown& shown) {
            m_boxes << shown.text;
            return QMessageBox::Ok;
        });
    }

    // The handlers hold references to this object and to a case's locals, so they are taken off
    // before the next case. The views are locals of the cases and are gone by now, so the store
    // outlives them.
    void cleanup() {
        message_box::set_answerer(nullptr);
        message_box::set_save_file_handler(nullptr);
        m_store.reset();
        m_boxes.clear();
    }

    void totalsAndRanges() {
        TrafficHistoryView view(new TrafficChart());
        view.set_store(m_store.get());
        view.show_scope(scope_of(PEER), QStringLiteral("laptop"));
        QTRY_VERIFY(!view.totals_label->text().isEmpty());
        // Today and this month show the same amounts, as there is one pair of readings; last month
        // has none and shows a dash, not 0 B.
        QCOMPARE(view.totals_label->text(),
                 QStringLiteral("Heute ↓ 2.00 MiB  ↑ 1.00 KiB · Dieser Monat ↓ 2.00 MiB  ↑ 1.00 "
                                "KiB · Letzter Monat –"));

        // The range's number is used as the index in the box below, so the enum and the box's
        // entries must keep the same order.
        const std::pair<TrafficHistoryView::Range, int> ranges[] = {
            {TrafficHistoryView::Range::Hours24, 24},
            {TrafficHistoryView::Range::Days30, 30},
            {TrafficHistoryView::Range::Months12, 12}};
        for (const auto& [range, buckets] : ranges) {
            view.range_box->setCurrentIndex(static_cast<int>(range));
            QTRY_COMPARE(view.bars->amounts().size(), buckets);
            // The newest bucket holds it all.
            QCOMPARE(view.bars->amounts().last().rx, quint64(2 * 1024 * 1024));
        }
        // The interface: both peers.
        view.show_scope(TrafficScope{PEER.server, PEER.interface, QString()}, "wg0");
        // The range is still Months12 from the loop's last turn; the newest bucket holds 1024 sent
        // by PEER and 9 by OTHER.
        QTRY_COMPARE(view.bars->amounts().size(), 12);
        QCOMPARE(view.bars->amounts().last().tx, quint64(1024 + 9));
    }

    // A peer shown after another: what was asked for the first never
    // shows for the second.
    void answersForAnEarlierPeerAreDropped() {
        TrafficHistoryView view(new TrafficChart());
        view.set_store(m_store.get());
        view.set_range(TrafficHistoryView::Range::Months12);
        QSignalSpy answers(m_store.get(), &HistoryStore::traffic_loaded);
        view.show_scope(scope_of(PEER), QStringLiteral("laptop"));
        view.show_scope(scope_of(OTHER), QStringLiteral("phone"));
        // Counts the answers to both calls, so the earlier peer's have had their chance to arrive
        // before the bars are checked.
        QTRY_VERIFY(answers.size() >= 4);
        QTest::qWait(50);
        // PEER's answer would show 2097152 here, OTHER's is 7.
        QCOMPARE(view.bars->amounts().last().rx, quint64(7));
        QVERIFY(view.totals_label->text().startsWith(QStringLiteral("Heute ↓ 7 B")));
    }

    void exportWritesTheMonths() {
        TrafficHistoryView view(new TrafficChart());
        view.set_store(m_store.get());
        view.show_scope(scope_of(PEER), QStringLiteral("laptop"));
        const QString path = m_dir.filePath(QStringLiteral("out.csv"));
        QString suggested;
        // Stands in for the file dialog: it takes the suggested name and returns the path to write
        // to.
        message_box::set_save_file_handler([&](const QString& name) {
            suggested = name;
            return path;
        });
        QSignalSpy written(&view, &TrafficHistoryView::exported);
        view.export_btn->click();
        QTRY_COMPARE(written.size(), 1);
        QVERIFY2(suggested.endsWith(QStringLiteral("demo-wg0-laptop-monate.csv")),
                 qPrintable(suggested));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray csv = file.readAll();
        QVERIFY2(csv.startsWith("Monat,Empfangen (Bytes),Gesendet (Bytes),Hinweis\r\n"),
                 csv.constData());
        const QByteArray month =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM")).toLatin1();
        // The file has whole bytes, 2097152 for the label's 2.00 MiB; the last comma opens the
        // column for the note.
        QVERIFY2(csv.contains(month + ",2097152,1024,"), csv.constData());

        // Into a folder that is not there: said, nothing pretended.
        message_box::set_save_file_handler(
            [&](const QString&) { return m_dir.filePath(QStringLiteral("no/such/out.csv")); });
        QSignalSpy failed(&view, &TrafficHistoryView::export_failed);
        view.export_btn->click();
        QTRY_COMPARE(failed.size(), 1);
        // The boxes are counted over the whole case, so this also shows that the successful export
        // brought none.
        QCOMPARE(m_boxes.size(), 1);
        // Still the one signal of the first export: a failed one must not emit exported.
        QCOMPARE(written.size(), 1);
    }

private:
    QTemporaryDir m_dir;
    // Made anew in init() for each case, in a file named after the test function, since m_dir is
    // shared by all cases.
    std::unique_ptr<HistoryStore> m_store;
    QStringList m_boxes;
};

QTEST_MAIN(TestTrafficHistoryView)
#include "test_traffic_history_view.moc"
