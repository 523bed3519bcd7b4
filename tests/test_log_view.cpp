// The Logs tab against a real engine, over a real sshd, as the sudo user:
// what it shows is what `docker logs` prints, older lines join at the top,
// following shows what is written and ends on the server when the tab is
// left, and search and filter find what grep finds.
#include "support/docker_host.h"
#include "ui/docker/log_filter_model.h"
#include "ui/docker/log_model.h"
#include "ui/docker/log_view.h"
#include "ui/message_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Every row's whole text, top to bottom.
QStringList rows_of(const LogModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.text_at(row).toString();
    return rows;
}

} // namespace

class TestLogView : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    DockerTestHost m_host;
    QString m_skip;
    std::shared_ptr<SSHManager> m_user;
    const QString m_image = QString::fromLatin1(DockerTestHost::IMAGE);
    // The numbered container's log as the engine's client prints it, both
    // streams in the order their stamps give.
    QStringList m_all;

    qsizetype on_server(const char* part) {
        return processes_below(m_host.server().pid(), QString::fromLatin1(part)).size();
    }

    // A view in a tab of its own beside an empty one, shown.
    struct Shown {
        QTabWidget tabs;
        LogView* view = new LogView();
        Shown() {
            tabs.addTab(view, QStringLiteral("Logs"));
            tabs.addTab(new QWidget(), QStringLiteral("Statistiken"));
            tabs.resize(900, 500);
            tabs.show();
        }
    };

    void wait_loaded(LogView& view) {
        QTRY_VERIFY_WITH_TIMEOUT(view.info_label->text().contains(QLatin1String("Zeilen")), 30000);
    }

private slots:
    void initTestCase() {
        if (!m_host.start(&m_skip))
            return;
        m_user = m_host.connect(QString::fromLatin1(SUDO_TEST_USER));
        message_box::set_answerer([](const message_box::Shown&) { return QMessageBox::Ok; });
        // Odd lines to stdout, even ones to stderr.
        m_host.docker_ok({"run", "--name", "numbered", m_image, "sh", "-c",
                          "i=1; while [ $i -le 5000 ]; do "
                          "if [ $((i % 2)) = 1 ]; then echo \"line $i\"; "
                          "else echo \"line $i\" >&2; fi; i=$((i+1)); done"});
        // The reference order comes from the stamps, as the engine gives them.
        const ProcessOutput printed = m_host.docker({"logs", "--timestamps", "numbered"});
        QList<std::pair<QString, QString>> stamped;
        for (const QByteArray& stream : {printed.out, printed.err}) {
            for (const QString& line : QString::fromUtf8(stream).split('\n', Qt::SkipEmptyParts))
                stamped.append({line.section(' ', 0, 0), line.section(' ', 1)});
        }
        std::stable_sort(stamped.begin(), stamped.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [stamp, text] : stamped)
            m_all << text;
    }

    void init() {
        if (!m_skip.isEmpty())
            KELVANE_SKIP_OR_FAIL_IN_CI(m_skip);
    }

    void cleanup() { m_host.print_logs_if_failed(); }

    // Shown, it loads the newest lines; older blocks join at the top with the
    // lines in view kept in view, up to the first line.
    void newestThenOlder() {
        Shown shown;
        LogView& view = *shown.view;
        view.set_limits(1000, 200000);
        view.set_container(m_user, QStringLiteral("numbered"), QStringLiteral("numbered"));
        wait_loaded(view);
        QCOMPARE(rows_of(*view.model()), m_all.mid(m_all.size() - 1000));
        QVERIFY(view.list->verticalScrollBar()->value() ==
                view.list->verticalScrollBar()->maximum());
        QVERIFY(view.older_btn->isEnabled());
        for (int block = 0; block < 4; ++block) {
            QTRY_VERIFY_WITH_TIMEOUT(view.older_btn->isEnabled(), 30000);
            // From the bottom and from the top of what is shown alike.
            if (block % 2 == 1)
                view.list->scrollToTop();
            const QString top_text =
                view.model()->text_at(view.list->indexAt(QPoint(1, 1)).row()).toString();
            QTest::mouseClick(view.older_btn, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(view.model()->rowCount(), 2000 + 1000 * block, 30000);
            // The line that was at the top of the view still is.
            QCOMPARE(view.model()->text_at(view.list->indexAt(QPoint(1, 1)).row()).toString(),
                     top_text);
        }
        QTRY_VERIFY_WITH_TIMEOUT(view.info_label->text().contains(QLatin1String("vom Anfang an")),
                                 30000);
        QCOMPARE(rows_of(*view.model()), m_all);
        QVERIFY(!view.older_btn->isEnabled());
        QVERIFY(!view.all_btn->isEnabled());
    }

    // "Alles laden" brings what the view can hold, no more: the newest lines
    // of the log, and the buttons say that nothing more comes.
    void allWithinTheBound_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<bool>("whole");
        QTest::newRow("the whole log") << 200000 << true;
        QTest::newRow("bounded") << 2500 << false;
    }
    void allWithinTheBound() {
        QFETCH(int, capacity);
        QFETCH(bool, whole);
        Shown shown;
        LogView& view = *shown.view;
        view.set_limits(100, capacity);
        view.set_container(m_user, QStringLiteral("numbered"));
        wait_loaded(view);
        QTest::mouseClick(view.all_btn, Qt::LeftButton);
        QVERIFY(view.cancel_btn->isVisible());
        const int expected = whole ? int(m_all.size()) : capacity;
        QTRY_COMPARE_WITH_TIMEOUT(view.model()->rowCount(), expected, 60000);
        QTRY_VERIFY(!view.cancel_btn->isVisible());
        QCOMPARE(rows_of(*view.model()), m_all.mid(m_all.size() - expected));
        QCOMPARE(view.model()->dropped(), qint64(0));
        QVERIFY(!view.all_btn->isEnabled());
        QVERIFY(!view.older_btn->isEnabled());
        QCOMPARE(view.info_label->text().contains(QLatin1String("vom Anfang an")), whole);
        QVERIFY2(view.info_label->text().contains(QStringLiteral("höchstens")) == !whole,
                 qPrintable(view.info_label->text()));
    }

    // Search steps through what grep finds, highlighting one line at a time;
    // the filter shows exactly grep's lines, text or regular expression.
    void searchAndFilterAsGrep_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<QString>("grep"); // the same as an extended expression
        QTest::newRow("text") << "line 49" << false << "line 49";
        QTest::newRow("any case") << "LINE 4999" << false << "line 4999";
        QTest::newRow("regex") << "^line 1[0-9]{2}5$" << true << "^line 1[0-9]{2}5$";
        QTest::newRow("regex, any character") << "line 4.9$" << true << "line 4.9$";
    }
    void searchAndFilterAsGrep() {
        QFETCH(QString, pattern);
        QFETCH(bool, regex);
        QFETCH(QString, grep);
        Shown shown;
        LogView& view = *shown.view;
        view.set_limits(100000, 200000);
        view.set_container(m_user, QStringLiteral("numbered"));
        wait_loaded(view);
        const QStringList found =
            m_all.filter(QRegularExpression(grep, QRegularExpression::CaseInsensitiveOption));
        QVERIFY(!found.isEmpty());
        view.regex_box->setChecked(regex);
        view.search_edit->setText(pattern);
        view.apply_search();
        // From the top: each match in turn, then round again.
        view.list->scrollToTop();
        QStringList stepped;
        for (qsizetype i = 0; i <= found.size(); ++i) {
            view.find_next(true);
            QVERIFY(view.current_match() >= 0);
            stepped << view.model()->text_at(view.current_match()).toString();
        }
        QCOMPARE(stepped, found + QStringList{found.first()});
        view.find_next(false);
        QCOMPARE(view.model()->text_at(view.current_match()).toString(), found.last());
        view.filter_box->setChecked(true);
        QVERIFY(view.filtering());
        QStringList filtered;
        for (int row = 0; row < view.filter_model()->rowCount(); ++row)
            filtered << view.model()->text_at(view.filter_model()->source_row(row)).toString();
        QCOMPARE(filtered, found);
        QVERIFY(view.info_label->text().contains(QString::number(found.size())));
    }

    void invalidExpressionIsSaid() {
        Shown shown;
        LogView& view = *shown.view;
        view.set_container(m_user, QStringLiteral("numbered"));
        wait_loaded(view);
        view.regex_box->setChecked(true);
        view.search_edit->setText(QStringLiteral("line ("));
        view.apply_search();
        QVERIFY2(view.info_label->text().contains(QStringLiteral("Ungültiger regulärer Ausdruck")),
                 qPrintable(view.info_label->text()));
        QVERIFY(!view.next_btn->isEnabled());
        view.filter_box->setChecked(true);
        QCOMPARE(view.filter_model()->rowCount(), 0);
    }

    // Live shows what is written after it was switched on, stderr in its
    // place, sticking to the bottom; leaving the tab ends it on the server.
    void liveFollowsAndEndsWithTheTab() {
        m_host.docker_ok({"run", "-d", "--name", "ticker", m_image, "sh", "-c",
                          "i=0; while :; do i=$((i+1)); echo \"tick $i\"; "
                          "echo \"warn $i\" >&2; sleep 0.05; done"});
        Shown shown;
        LogView& view = *shown.view;
        view.set_container(m_user, QStringLiteral("ticker"));
        wait_loaded(view);
        QTest::mouseClick(view.live_btn, Qt::LeftButton);
        QVERIFY(view.live_btn->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(on_server("docker logs --follow") > 0, 10000);
        const int before = view.model()->rowCount();
        QTRY_VERIFY_WITH_TIMEOUT(view.model()->rowCount() > before + 20, 20000);
        QVERIFY(view.list->verticalScrollBar()->value() ==
                view.list->verticalScrollBar()->maximum());
        // Both streams, each in order and without a gap.
        QStringList ticks, warns;
        for (const QString& line : rows_of(*view.model()))
            (line.startsWith(QLatin1String("tick")) ? ticks : warns) << line;
        for (const QStringList* stream : {&ticks, &warns}) {
            for (qsizetype i = 1; i < stream->size(); ++i)
                QCOMPARE(stream->at(i).section(' ', 1).toInt(),
                         stream->at(i - 1).section(' ', 1).toInt() + 1);
        }
        bool some_stderr = false;
        for (int row = before; row < view.model()->rowCount(); ++row)
            some_stderr = some_stderr || view.model()->is_stderr_at(row);
        QVERIFY(some_stderr);

        // Scrolled up, the view stays where it was (once there is more than
        // fits: before that the top is the bottom too).
        QTRY_VERIFY_WITH_TIMEOUT(view.list->verticalScrollBar()->maximum() > 5, 20000);
        view.list->scrollToTop();
        const QString top =
            view.model()->text_at(view.list->indexAt(QPoint(1, 1)).row()).toString();
        const int rows = view.model()->rowCount();
        QTRY_VERIFY_WITH_TIMEOUT(view.model()->rowCount() > rows + 10, 20000);
        QCOMPARE(view.model()->text_at(view.list->indexAt(QPoint(1, 1)).row()).toString(), top);

        shown.tabs.setCurrentIndex(1);
        QVERIFY(!view.live_btn->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(on_server("docker logs --follow"), qsizetype(0), 10000);
        m_host.docker_ok({"rm", "-f", "ticker"});
    }

    // Another container ends following too, and its lines replace the others.
    void anotherContainerEndsLive() {
        m_host.docker_ok(
            {"run", "-d", "--name", "quiet", m_image, "sh", "-c", "echo quiet; exec sleep 3600"});
        Shown shown;
        LogView& view = *shown.view;
        view.set_container(m_user, QStringLiteral("quiet"));
        wait_loaded(view);
        view.live_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(on_server("docker logs --follow") > 0, 10000);
        view.set_container(m_user, QStringLiteral("numbered"));
        QVERIFY(!view.live_btn->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(on_server("docker logs --follow"), qsizetype(0), 10000);
        wait_loaded(view);
        QCOMPARE(view.model()->text_at(view.model()->rowCount() - 1).toString(), m_all.last());
        m_host.docker_ok({"rm", "-f", "quiet"});
    }

    // "Speichern unter…" writes what was loaded, whole, with the times when
    // they are shown.
    void saveWritesWhatIsLoaded() {
        Shown shown;
        LogView& view = *shown.view;
        view.set_limits(300, 200000);
        view.set_container(m_user, QStringLiteral("numbered"), QStringLiteral("numbered"));
        wait_loaded(view);
        QTemporaryDir dir;
        QString suggested;
        const QString path = dir.filePath(QStringLiteral("out.log"));
        message_box::set_save_file_handler([&](const QString& name) {
            suggested = name;
            return path;
        });
        view.save_as();
        QCOMPARE(suggested, QStringLiteral("numbered.log"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 m_all.mid(m_all.size() - 300).join('\n') + '\n');
        view.timestamps_box->setChecked(true);
        view.save_as();
        file.seek(0);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString first = QString::fromUtf8(file.readLine());
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} line "))
                     .match(first)
                     .hasMatch(),
                 qPrintable(first));
        message_box::set_save_file_handler(nullptr);
    }

    // A line of 200,000 characters and bytes that are no UTF-8 show, cut for
    // the view, and the row stays one line high.
    void oddLinesShow() {
        m_host.docker_ok({"run", "--name", "odd", m_image, "sh", "-c",
                          "printf 'before\\n'; head -c 200000 /dev/zero | tr '\\0' x; "
                          "printf '\\n\\377\\376 bad \\300\\n after\\n'"});
        Shown shown;
        LogView& view = *shown.view;
        view.set_container(m_user, QStringLiteral("odd"));
        wait_loaded(view);
        QCOMPARE(view.model()->rowCount(), 4);
        QCOMPARE(view.model()->text_at(0).toString(), QStringLiteral("before"));
        QVERIFY(view.model()->display_text(1).size() <= LogModel::DISPLAY_CHARS + 1);
        QVERIFY(view.model()->text_at(2).contains(QLatin1String(" bad ")));
        QCOMPARE(view.list->sizeHintForRow(1), view.list->sizeHintForRow(0));
        // The rows widened for the long line, within what the view cuts.
        QVERIFY(view.list->horizontalScrollBar()->maximum() > 0);
        view.list->viewport()->repaint(); // paints without a fault
        m_host.docker_ok({"rm", "-f", "odd"});
    }

    // Showing and hiding the times leaves the rows as wide as before.
    void timesToggleKeepsTheWidth() {
        Shown shown;
        LogView& view = *shown.view;
        view.set_container(m_user, QStringLiteral("numbered"));
        wait_loaded(view);
        const int width = view.list->sizeHintForColumn(0);
        for (int i = 0; i < 4; ++i) {
            view.timestamps_box->setChecked(true);
            view.timestamps_box->setChecked(false);
        }
        QCOMPARE(view.list->sizeHintForColumn(0), width);
        QCOMPARE(view.list->horizontalScrollBar()->maximum(), 0);
    }

    void copyTakesWholeLines() {
        Shown shown;
        LogView& view = *shown.view;
        view.set_limits(10, 200000);
        view.set_container(m_user, QStringLiteral("numbered"));
        wait_loaded(view);
        view.list->selectionModel()->select(view.model()->index(2, 0), QItemSelectionModel::Select);
        view.list->selectionModel()->select(view.model()->index(0, 0), QItemSelectionModel::Select);
        QCOMPARE(view.selected_text(), m_all[m_all.size() - 10] + '\n' + m_all[m_all.size() - 8]);
    }
};

QTEST_MAIN(TestLogView)
#include "test_log_view.moc"
