// The event history on a full disk: a small tmpfs mounted in a mount
// namespace of the test's own (root). test_history_store has the rest.
#include "core/history/history_store.h"
#include "support/history_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// An event big enough that a few of them need a new page of the log.
WatchEvent numbered(int n) {
    WatchEvent e = make_event("voll", WatchKind::ContainerDied,
                              QStringLiteral("%1 ").arg(n, 4, 10, QLatin1Char('0')) +
                                  QString(2000, QLatin1Char('x')));
    e.object_name = QStringLiteral("ereignis-%1").arg(n);
    e.exit_code = n;
    return e;
}

} // namespace

class TestHistoryFullDisk : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void heldUntilThereIsRoom_data() {
        QTest::addColumn<bool>("retry_by_timer");
        QTest::newRow("written with the next record") << false;
        QTest::newRow("written by the retry") << true;
    }

    // A full disk: one message, however many events follow; they are still
    // recorded (id 0), shown and counted; with room again they reach the
    // file in their order, and the message is taken back.
    void heldUntilThereIsRoom() {
        QFETCH(bool, retry_by_timer);
        const QString small = m_dir->path() + "/small";
        QDir().mkpath(small);
        QString why;
        if (!mount_private_tmpfs(small, 256 * 1024, &why))
            KELVANE_SKIP_OR_FAIL_IN_CI(why);
        struct Unmount {
            QString dir;
            ~Unmount() { ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH); }
        } unmount{small};
        const QString path = small + "/kelvane/history.sqlite";

        int next = 0;
        qsizetype held = 0;
        {
            HistoryStore store(path);
            store.set_retry_interval(retry_by_timer ? 200ms : 1h);
            QSignalSpy problems(&store, &HistoryStore::problem);
            QSignalSpy cleared(&store, &HistoryStore::problem_cleared);
            QSignalSpy counts(&store, &HistoryStore::unseen_counts_changed);
            QVERIFY(record_and_wait(store, {numbered(next++)}).value(0).id > 0);

            // Fill what is left: whole pages first, then byte by byte.
            QFile filler(small + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray page(4096, 'f');
            while (filler.write(page) == page.size()) {
            }
            while (filler.write("f", 1) == 1) {
            }

            // The log may still have room of its own for a few events.
            bool failed = false;
            while (!failed && next < 500) {
                const QList<WatchEvent> got = record_and_wait(store, {numbered(next++)});
                QCOMPARE(got.size(), 1);
                failed = got[0].id == 0;
            }
            QVERIFY2(failed, "the history never ran out of room");
            held = 1;
            for (int batch = 0; batch < 10; ++batch) {
                const QList<WatchEvent> got =
                    record_and_wait(store, {numbered(next++), numbered(next++)});
                QCOMPARE(got.size(), 2);
                QCOMPARE(got[0].id, 0);
                QCOMPARE(got[1].id, 0);
                held += 2;
            }
            QCOMPARE(problems.size(), 1);
            const QString message = problems.first().at(0).toString();
            QVERIFY2(message.contains("kein Platz") && message.contains(path), qPrintable(message));
            QCOMPARE(cleared.size(), 0);

            // Held events are in the answers, in their place, and counted.
            QList<WatchEvent> all = load_and_wait(store, {std::nullopt, {}, {}, 0});
            QCOMPARE(all.size(), next);
            qsizetype without_id = 0;
            for (qsizetype i = 0; i < all.size(); ++i) {
                QCOMPARE(all[i].object_name, QStringLiteral("ereignis-%1").arg(next - 1 - i));
                without_id += all[i].id == 0 ? 1 : 0;
            }
            QCOMPARE(without_id, held);
            const QString latest = QStringLiteral("%1 ").arg(next - 1, 4, 10, QLatin1Char('0'));
            const QList<WatchEvent> found = load_and_wait(store, {std::nullopt, {}, latest, 5});
            QCOMPARE(found.size(), 1);
            QCOMPARE(found[0].id, 0);
            QTRY_COMPARE(last_counts(counts), (QHash<QString, int>{{"voll", next}}));

            // Room again.
            filler.close();
            QVERIFY(QFile::remove(small + "/filler"));
            if (retry_by_timer)
                QTRY_COMPARE(cleared.size(), 1);
            QVERIFY(record_and_wait(store, {numbered(next++)}).value(0).id > 0);
            QTRY_COMPARE(cleared.size(), 1);
            QCOMPARE(problems.size(), 1);
        }

        // Everything reached the file, each event once, in the order it came.
        HistoryStore store(path);
        QList<WatchEvent> all = load_and_wait(store, {std::nullopt, {}, {}, 0});
        QCOMPARE(all.size(), next);
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        for (int i = 0; i < next; ++i) {
            QCOMPARE(all[i].object_name, QStringLiteral("ereignis-%1").arg(i));
            QCOMPARE(all[i].details, numbered(i).details);
            QCOMPARE(all[i].exit_code, std::optional<int>(i));
        }
    }
};

QTEST_GUILESS_MAIN(TestHistoryFullDisk)
#include "test_history_full_disk.moc"
