// The Logs tab (LogView, as the Docker panel shows it) against the real
// engine of the Docker test host, over its sshd as the sudo user, in one
// line:
//   logs first_1500_ms=… ssh_mux_first_1500_ms=… live_lines_per_s=…
//        max_stall_ms=… rss_growth_mb=… search_200k_ms=…
//
// first_1500_ms: a shown LogView (1000x700) on a container with 1,000,000
// lines, showing the newest 1,500; from set_container() (the run to warm
// up) or load_newest() until the view took the lines into its model,
// scrolled to the bottom and its list was painted. Next to it, in turns,
// OpenSSH's client through a ControlMaster connection of its own running
// `sudo -n docker logs --tail 1500` to the end of its output. Target: ours
// at most 1.2 times that. The lines before the figures say where our time
// goes.
//
// live_lines_per_s, max_stall_ms, rss_growth_mb: the same view on a
// container writing 50,000 lines a second for 20 s, followed with its Live
// button (at most 200,000 lines held); the lines that reached its model per
// second, the latest a 10 ms timer of the GUI thread fired meanwhile and
// how much the resident memory grew. The view keeps to the bottom by
// itself; how often it did not is said. Afterwards the model's last lines
// are compared with what `docker logs` prints (lost=…), and once Live is
// off no `docker logs --follow` may stay on the server.
//
// search_200k_ms: LogModel::find over the view's 200,000 lines for what
// only the last one holds. Target: within 100 ms. Beside it (not in the
// line) filter_200k_ms: the same term applied with "Nur Treffer" checked,
// the view's filter tested over every line.
//
// Needs root. Not a test: it prints figures; it fails only when something
// does not work at all. Whatever it starts (containers, the engine, the
// namespace, sshd, the ControlMaster) it ends, also when it gives up
// half-way, is interrupted or hits a fatal error.
#include "bench_run.h"
#include "best_ms.h"
#include "controllers/docker/log_loader.h"
#include "openssh_master.h"
#include "stall_watch.h"
#include "support/docker_host.h"
#include "support/test_env.h"
#include "ui/docker/log_filter_model.h"
#include "ui/docker/log_model.h"
#include "ui/docker/log_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int TOTAL_LINES = 1'000'000;
constexpr int SHOWN = 1500;
constexpr int MAX_LINES = 200'000; // what the view holds
constexpr int RUNS = 7;
constexpr int LIVE_RATE = 50'000; // lines a second
constexpr int LIVE_SECONDS = 20;
constexpr int LIVE_BATCH = 1000;
const QString MARKER = QStringLiteral("shutdown-marker-7f3a");

// Writes lines a..b, numbered, as a web container behind a proxy would
// (some 110 characters); the last of all carries the marker.
const char* LINES_FUNCTION = R"(lines() {
  awk -v a="$1" -v b="$2" 'BEGIN { for (n = a; n <= b; n++) {
    printf "%07d 10.0.%d.%d - - \"GET /api/v1/orders?page=%d HTTP/1.1\" 200 %d rt=0.%03d ua=\"Mozilla/5.0 (X11; Linux x86_64; rv:125.0)\"", n, n % 256, n % 199, n % 50, 512 + n % 40000, n % 1000
    if (n == 1000000) printf " shutdown-marker-7f3a"
    printf "\n" } }'
}
)";

// 1,000 lines at a time, 50 times a second, for 20 seconds, once /signal/go
// is there; then stays idle.
const char* LIVE_WRITER = R"(while [ ! -e /signal/go ]; do usleep 10000; done
i=1; s=0; next=$(($(date +%s) + 1))
while [ $s -lt 20 ]; do
  b=0
  while [ $b -lt 50 ]; do
    lines $i $((i + 999)); i=$((i + 1000)); b=$((b + 1)); usleep 15000
  done
  while [ $(date +%s) -lt $next ]; do usleep 2000; done
  next=$((next + 1)); s=$((s + 1))
done
exec sleep 100000
)";

int g_overflow_warnings = 0;

void on_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.contains(QLatin1String("faster than shown")))
        ++g_overflow_warnings;
    pass_message_on(type, context, text);
}

double rss_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

std::shared_ptr<SSHManager> connect_user(DockerTestHost& host, const QString& user) {
    auto manager = std::make_shared<SSHManager>(
        SSHConfig(host.server().host(), host.server().port(), user, host.client_key(), std::nullopt,
                  10, AuthMethod::KEY_FILE));
    return manager->connect() ? manager : nullptr;
}

// The docker client of this machine straight at the engine, through sh.
ProcessOutput engine_shell(DockerTestHost& host, const QString& script, int timeout_ms = 120000) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DOCKER_HOST"), QStringLiteral("unix://") + host.socket_path());
    env.insert(QStringLiteral("DOCKER_CONFIG"), host.dir() + QStringLiteral("/config"));
    return run_process(QStringLiteral("sh"), {QStringLiteral("-c"), script}, env, timeout_ms);
}

// The docker client of this machine straight at the engine, its output read
// whole (QProcess: it learns of the end at once, not by polling).
void local_docker(DockerTestHost& host, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DOCKER_HOST"), QStringLiteral("unix://") + host.socket_path());
    env.insert(QStringLiteral("DOCKER_CONFIG"), host.dir() + QStringLiteral("/config"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/docker"), args);
    p.waitForFinished(60000);
    p.readAllStandardOutput();
}

QString run_container(DockerTestHost& host, const QStringList& args, QString* error) {
    const ProcessOutput out =
        host.docker(QStringList{QStringLiteral("run"), QStringLiteral("-d")} + args);
    if (out.exit_code != 0) {
        *error = QStringLiteral("docker run failed: ") + QString::fromLocal8Bit(out.err);
        return {};
    }
    return QString::fromLatin1(out.out.trimmed());
}

struct Figures {
    double first_ms = -1, first_median_ms = -1;
    double mux_ms = -1, mux_median_ms = -1;
    double live_lines_per_s = -1;
    qint64 max_stall_ms = -1;
    double rss_growth_mb = -1;
    double search_ms = -1;
};

// The view's model is at the bottom of its list.
bool at_bottom(const LogView& view) {
    const QScrollBar* bar = view.list->verticalScrollBar();
    return bar->value() == bar->maximum();
}

// ---- the newest 1,500 of 1,000,000 lines

bool first_lines(DockerTestHost& host, OpenSshMaster& master,
                 const std::shared_ptr<SSHManager>& user, LogView& view, Figures& figures,
                 QString* error) {
    const QString id = run_container(
        host,
        {QStringLiteral("--name"), QStringLiteral("million"),
         QString::fromLatin1(DockerTestHost::IMAGE), QStringLiteral("sh"), QStringLiteral("-c"),
         QString::fromLatin1(LINES_FUNCTION) + QStringLiteral("lines 1 %1\n").arg(TOTAL_LINES)},
        error);
    if (id.isEmpty())
        return false;
    QElapsedTimer written;
    written.start();
    host.docker({QStringLiteral("wait"), id}, 300000);
    qint64 count = 0;
    const bool complete = wait_for(
        [&] {
            count = engine_shell(host, QStringLiteral("docker logs %1 | wc -l").arg(id))
                        .out.trimmed()
                        .toLongLong();
            return count >= TOTAL_LINES;
        },
        60000);
    if (!complete) {
        *error = QStringLiteral("the engine holds %1 lines, not %2").arg(count).arg(TOTAL_LINES);
        return false;
    }
    const QByteArray log_size = engine_shell(host, QStringLiteral("du -m \"$(docker inspect -f "
                                                                  "'{{.LogPath}}' %1)\" | cut -f1")
                                                       .arg(id))
                                    .out.trimmed();
    std::printf("logs input: container of %d lines (%s MB log file, written in %.1f s), newest "
                "%d shown, %d runs in turns after one each to warm up\n",
                TOTAL_LINES, log_size.constData(), written.elapsed() / 1000.0, SHOWN, RUNS);
    std::fflush(stdout);

    if (!master.start(error))
        return false;

    view.set_limits(SHOWN, MAX_LINES);
    LogModel& model = *view.model();
    QEventLoop loop;
    QString load_error;
    // The view connected first: its own handler has the lines in the model
    // and the list at the bottom by now; what is left is painting.
    QObject::connect(view.loader(), &LogLoader::newest_loaded, &loop,
                     [&](quint64, const QList<LogLine>&, bool, const QString& e) {
                         view.list->viewport()->repaint();
                         load_error = e;
                         loop.quit();
                     });
    bool set = false;
    const auto ours = [&] {
        // The first time as a click on the container does it, then anew.
        if (std::exchange(set, true))
            view.load_newest();
        else
            view.set_container(user, id, QStringLiteral("million"));
        if (!run_loop(loop, 60000) && load_error.isEmpty())
            load_error = QStringLiteral("no answer within 60 s");
    };
    const QString plain = QStringLiteral("sudo -n docker logs --tail %1 %2").arg(SHOWN).arg(id);
    int mux_lines = 0;
    const auto mux = [&] {
        int code = 0;
        mux_lines = static_cast<int>(master.run(plain, &code).count('\n'));
        if (code != 0)
            mux_lines = -1;
    };
    const auto ours_ok = [&] {
        return load_error.isEmpty() && model.rowCount() == SHOWN &&
               model.text_at(SHOWN - 1).startsWith(QLatin1String("1000000 ")) &&
               view.list->verticalScrollBar()->maximum() > 0 && at_bottom(view);
    };
    ours();
    mux();
    if (!ours_ok() || mux_lines != SHOWN) {
        *error = QStringLiteral("first load: %1 rows (%2), multiplexed ssh %3 lines")
                     .arg(model.rowCount())
                     .arg(load_error)
                     .arg(mux_lines);
        return false;
    }
    // In turns, so that whatever else the machine does falls on both alike.
    std::vector<double> ours_ms, mux_ms;
    for (int i = 0; i < RUNS && !g_interrupted; ++i) {
        ours_ms.push_back(best_ms(1, ours));
        mux_ms.push_back(best_ms(1, mux));
        if (!ours_ok() || mux_lines != SHOWN) {
            *error = QStringLiteral("run %1 went wrong").arg(i);
            return false;
        }
    }
    if (g_interrupted)
        return false;
    figures.first_ms = minimum(ours_ms);
    figures.first_median_ms = median(ours_ms);
    figures.mux_ms = minimum(mux_ms);
    figures.mux_median_ms = median(mux_ms);
    std::printf("first %d: Kelvane best %.1f median %.1f ms; OpenSSH multiplexed best %.1f median "
                "%.1f ms; ratio best %.2f median %.2f (target <= 1.20)\n",
                SHOWN, figures.first_ms, figures.first_median_ms, figures.mux_ms,
                figures.mux_median_ms, figures.first_ms / figures.mux_ms,
                figures.first_median_ms / figures.mux_median_ms);

    // Where the time goes: the loader's command alone (it asks for more
    // lines than it shows, with stamps, through sh), the same on OpenSSH,
    // the plain command on our connection, reading and merging what it
    // printed, and the view's model with its list.
    const int fetched = docker_logs::newest_fetch_count(SHOWN);
    const QString command = docker_logs::newest_command(id, fetched);
    std::optional<CommandResult> result;
    const double remote_ms = best_ms(RUNS, [&] { result = user->execute(command, 60); });
    const double remote_plain_ms = best_ms(RUNS, [&] { user->execute(plain, 60); });
    const QString stamped =
        QStringLiteral("sudo -n docker logs --timestamps --tail %1 %2").arg(fetched).arg(id);
    const double mux_stamped_ms = best_ms(RUNS, [&] { master.run(stamped); });
    LogBlock block;
    const double read_ms = best_ms(RUNS, [&] {
        LogLineReader reader;
        QList<LogLine> out = reader.feed(result->stdout.toUtf8(), false);
        QList<LogLine> err = reader.feed(result->stderr.toUtf8(), true);
        for (LogLine& line : reader.finish())
            (line.is_stderr ? err : out).append(std::move(line));
        block = docker_logs::newest_block(out, err, SHOWN, fetched);
    });
    const double view_ms = best_ms(RUNS, [&] {
        model.set_lines(block.lines);
        view.list->scrollToBottom();
        view.list->viewport()->repaint();
    });
    std::printf("  where it goes (best of %d): the loader's command (%d stamped lines, %lld "
                "bytes) on our connection %.1f ms, on OpenSSH multiplexed %.1f ms; `docker logs "
                "--tail %d` on our connection %.1f ms; reading and merging %.1f ms; model and "
                "view %.1f ms; the rest (thread pool, signals) %.1f ms\n",
                RUNS, fetched, static_cast<long long>(result->stdout.toUtf8().size()), remote_ms,
                mux_stamped_ms, SHOWN, remote_plain_ms, read_ms, view_ms,
                figures.first_ms - remote_ms - read_ms - view_ms);
    // The engine and its client alone, without ssh and sudo.
    std::printf("  the engine alone (docker logs of this machine):");
    for (const bool stamps : {false, true}) {
        for (const int tail : {SHOWN, fetched}) {
            QStringList args{QStringLiteral("logs"), QStringLiteral("--tail"),
                             QString::number(tail), id};
            if (stamps)
                args.insert(1, QStringLiteral("--timestamps"));
            std::printf(" %s--tail %d %.1f ms;", stamps ? "--timestamps " : "", tail,
                        best_ms(RUNS, [&] { local_docker(host, args); }));
        }
    }
    std::printf("\n");
    std::fflush(stdout);
    master.stop();
    host.docker({QStringLiteral("rm"), QStringLiteral("-f"), id});
    return true;
}

// ---- following a busy container

bool live(DockerTestHost& host, const std::shared_ptr<SSHManager>& user, LogView& view,
          Figures& figures, QString* error) {
    const QString signal = host.dir() + QStringLiteral("/signal");
    QDir().mkpath(signal);
    const QString id = run_container(
        host,
        {QStringLiteral("--name"), QStringLiteral("busy"), QStringLiteral("-v"),
         signal + QStringLiteral(":/signal"), QString::fromLatin1(DockerTestHost::IMAGE),
         QStringLiteral("sh"), QStringLiteral("-c"),
         QString::fromLatin1(LINES_FUNCTION) + QString::fromLatin1(LIVE_WRITER)},
        error);
    if (id.isEmpty())
        return false;

    LogModel& model = *view.model();
    view.set_limits(SHOWN, MAX_LINES);
    QObject scope; // the connections below end with it
    bool loaded = false;
    QString load_error;
    QObject::connect(view.loader(), &LogLoader::newest_loaded, &scope,
                     [&](quint64, const QList<LogLine>&, bool, const QString& e) {
                         loaded = true;
                         load_error = e;
                     });
    view.set_container(user, id, QStringLiteral("busy"));
    if (!wait_for([&] { return loaded; }, 30000) || !load_error.isEmpty()) {
        *error = QStringLiteral("the first load failed: ") + load_error;
        return false;
    }
    const int rows_before = model.rowCount(); // the writer waits: none

    qint64 inserted = 0;
    qint64 batches = 0;
    qint64 off_bottom = 0; // batches after which the list was not at the bottom
    bool marker = false;
    QElapsedTimer clock;
    clock.start();
    qint64 last_batch_ms = 0;
    QObject::connect(&model, &LogModel::rowsInserted, &scope,
                     [&](const QModelIndex&, int first, int last) {
                         inserted += last - first + 1;
                         ++batches;
                         last_batch_ms = clock.elapsed();
                         marker = marker || model.text_at(last).endsWith(MARKER);
                     });
    // After the view's own handler, which connected first.
    QObject::connect(view.loader(), &LogLoader::live_lines, &scope, [&] {
        if (!at_bottom(view))
            ++off_bottom;
    });
    QString live_error;
    QObject::connect(view.loader(), &LogLoader::live_changed, &scope,
                     [&](bool on, const QString& e) {
                         if (!on && !e.isEmpty())
                             live_error = e;
                     });
    view.live_btn->click();
    const auto following = [&] {
        return processes_below(host.server().pid(), QStringLiteral("docker logs --follow")).size();
    };
    if (!view.live_btn->isChecked() || !wait_for([&] { return following() > 0; }, 20000)) {
        *error = QStringLiteral("following did not start: ") + live_error;
        return false;
    }
    QTest::qWait(1000); // the client asks the engine after it started

    const double rss_before = rss_mb();
    StallWatch stalls;
    stalls.start();
    clock.restart();
    write_file_bytes(signal + QStringLiteral("/go"), "go");
    // Done with the marker, or when nothing came for 5 s (lines were lost).
    wait_for(
        [&] {
            return marker || !live_error.isEmpty() ||
                   (inserted > 0 && clock.elapsed() - last_batch_ms > 5000);
        },
        (LIVE_SECONDS + 60) * 1000);
    const double seconds = last_batch_ms / 1000.0;
    const bool bottom_at_end = at_bottom(view);
    view.live_btn->click();
    const bool switched_off = !view.live_btn->isChecked() && !view.loader()->is_live();
    QTest::qWait(200);
    stalls.stop();
    const double rss_after = rss_mb();
    if (g_interrupted)
        return false;
    // Once it is off, on the server too.
    QElapsedTimer ending;
    ending.start();
    const bool ended = wait_for([&] { return following() == 0; }, 10000);
    const qint64 ending_ms = ending.elapsed();
    const qsizetype left_following = following();

    // What came through the model: what it holds and what went past its
    // capacity.
    const qint64 received = model.rowCount() + model.dropped() - rows_before;
    figures.live_lines_per_s = seconds > 0 ? received / seconds : 0;
    figures.max_stall_ms = stalls.worst();
    figures.rss_growth_mb = rss_after - rss_before;

    // What the engine got, and its last lines next to the model's.
    const ProcessOutput printed =
        host.docker({QStringLiteral("logs"), QStringLiteral("--timestamps"), id}, 180000);
    QList<QByteArray> engine_lines = printed.out.split('\n');
    if (!engine_lines.isEmpty() && engine_lines.last().isEmpty())
        engine_lines.removeLast();
    if (engine_lines.isEmpty()) {
        *error =
            QStringLiteral("docker logs printed nothing: ") + QString::fromLocal8Bit(printed.err);
        return false;
    }
    const auto stamp = [](const QByteArray& line) {
        return docker_logs::parse_timestamp(line.left(line.indexOf(' '))).value_or(0);
    };
    const double engine_seconds = (stamp(engine_lines.last()) - stamp(engine_lines.first())) / 1e9;
    const qsizetype compared = std::min<qsizetype>(engine_lines.size(), model.capacity());
    QHash<QString, int> expected;
    expected.reserve(compared);
    for (qsizetype i = engine_lines.size() - compared; i < engine_lines.size(); ++i) {
        const QByteArray& line = engine_lines[i];
        ++expected[QString::fromUtf8(line.mid(line.indexOf(' ') + 1))];
    }
    qint64 extra = 0;
    bool consecutive = true;
    const int first_row = std::max(0, model.rowCount() - static_cast<int>(compared));
    for (int row = first_row; row < model.rowCount(); ++row) {
        const QString text = model.text_at(row).toString();
        const auto it = expected.find(text);
        if (it == expected.end() || it.value() == 0)
            ++extra;
        else
            --it.value();
        if (row > first_row && text.left(7).toInt() != model.text_at(row - 1).left(7).toInt() + 1)
            consecutive = false;
    }
    qint64 lost = 0;
    for (int left : std::as_const(expected))
        lost += left;
    std::printf("live: the writer aims at %d lines/s for %d s; the engine got %lld lines in %.1f s "
                "(%.0f lines/s)\n",
                LIVE_RATE, LIVE_SECONDS, static_cast<long long>(engine_lines.size()),
                engine_seconds, engine_lines.size() / engine_seconds);
    std::printf("  the view's model got %lld lines (%lld inserted) in %lld batches within %.1f "
                "s; rows %d, dropped %lld (past its capacity), lines dropped by the loader's "
                "limit: %s\n",
                static_cast<long long>(received), static_cast<long long>(inserted),
                static_cast<long long>(batches), seconds, model.rowCount(),
                static_cast<long long>(model.dropped()), g_overflow_warnings ? "yes" : "none");
    std::printf("  the list was off the bottom after %lld of %lld batches, %s at the end; Live "
                "switched off: %s; `docker logs --follow` on the server afterwards: %lld "
                "(%s after %lld ms)\n",
                static_cast<long long>(off_bottom), static_cast<long long>(batches),
                bottom_at_end ? "at the bottom" : "NOT at the bottom", switched_off ? "yes" : "NO",
                static_cast<long long>(left_following), ended ? "none left" : "still there",
                static_cast<long long>(ending_ms));
    std::printf("  of the last %lld lines docker logs prints: lost=%lld extra=%lld consecutive=%s; "
                "rss %.1f MB before, %.1f MB after%s%s\n",
                static_cast<long long>(compared), static_cast<long long>(lost),
                static_cast<long long>(extra), consecutive ? "yes" : "no", rss_before, rss_after,
                live_error.isEmpty() ? "" : "; following ended: ", qPrintable(live_error));
    std::fflush(stdout);
    host.docker({QStringLiteral("rm"), QStringLiteral("-f"), id});
    return marker && live_error.isEmpty() && switched_off && ended;
}

// ---- searching what was followed

void search(LogView& view, Figures& figures) {
    const LogModel& model = *view.model();
    int found = -1;
    const LogSearch term(MARKER.toUpper());
    figures.search_ms = best_ms(5, [&] { found = model.find(term, -1, true); });
    std::printf("search: %d rows, \"%s\" (any case) found in row %d\n", model.rowCount(),
                qPrintable(term.pattern()), found);
    if (found != model.rowCount() - 1)
        figures.search_ms = -1;

    // The filter: "Nur Treffer" checked (every line shown, nothing typed
    // yet), then the term applied as typing applies it, and painted.
    view.filter_box->setChecked(true);
    view.search_edit->setText(term.pattern());
    const double filter_ms = best_ms(5, [&] {
        view.apply_search();
        view.list->viewport()->repaint();
    });
    const LogFilterModel& filter = *view.filter_model();
    const bool right =
        view.filtering() && filter.rowCount() == 1 && filter.source_row(0) == model.rowCount() - 1;
    // Checking "Nur Treffer" with the term in place.
    double check_ms = 1e18;
    for (int i = 0; i < 5; ++i) {
        view.filter_box->setChecked(false);
        QElapsedTimer t;
        t.start();
        view.filter_box->setChecked(true);
        view.list->viewport()->repaint();
        check_ms = std::min(check_ms, t.nsecsElapsed() / 1e6);
    }
    std::printf("  filter_200k_ms=%.1f (the term applied with \"Nur Treffer\" checked, over %d "
                "lines, painted; %lld shown%s); checking \"Nur Treffer\" with it in place %.1f "
                "ms\n",
                right ? filter_ms : -1.0, model.rowCount(),
                static_cast<long long>(filter.rowCount()), right ? "" : ", NOT the last line alone",
                check_ms);
    view.filter_box->setChecked(false);
}

int run(DockerTestHost& host) {
    QString why;
    if (!host.start(&why)) {
        std::printf("logs: skipped (%s)\n", qPrintable(why));
        return 0;
    }
    OpenSshMaster master(host.server().host(), host.server().port(),
                         QString::fromLatin1(SUDO_TEST_USER), host.client_key(), host.dir());
    const FatalStop fatal_stop([&host, &master] {
        master.kill_now();
        host.stop();
    });
    const std::shared_ptr<SSHManager> user =
        connect_user(host, QString::fromLatin1(SUDO_TEST_USER));
    if (!user) {
        std::printf("logs: cannot log in to the test host as %s\n", SUDO_TEST_USER);
        return 1;
    }
    // The Logs tab as a window of its own; it ends before the connection.
    LogView view;
    view.resize(1000, 700);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::printf("logs: the view was not shown\n");
        return 1;
    }
    Figures figures;
    bool ok = first_lines(host, master, user, view, figures, &why);
    if (!ok)
        std::printf("logs first: %s\n",
                    qPrintable(g_interrupted ? QStringLiteral("interrupted") : why));
    if (!g_interrupted) {
        why.clear();
        const bool followed = live(host, user, view, figures, &why);
        if (!followed)
            std::printf("logs live: %s\n",
                        qPrintable(g_interrupted ? QStringLiteral("interrupted") : why));
        ok = ok && followed;
    }
    if (!g_interrupted && view.model()->rowCount() > 0)
        search(view, figures);
    std::printf("targets: first_1500_ms <= 1.2 x ssh_mux_first_1500_ms, max_stall_ms <= 50, "
                "rss_growth_mb <= 150, search_200k_ms <= 100\n");
    std::printf("logs first_1500_ms=%.1f ssh_mux_first_1500_ms=%.1f live_lines_per_s=%.0f "
                "max_stall_ms=%lld rss_growth_mb=%.1f search_200k_ms=%.1f\n",
                figures.first_ms, figures.mux_ms, figures.live_lines_per_s,
                static_cast<long long>(figures.max_stall_ms), figures.rss_growth_mb,
                figures.search_ms);
    std::fflush(stdout);
    return ok && !g_interrupted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    g_previous_handler = qInstallMessageHandler(on_message);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, [](int) { g_interrupted = 1; });
    TestHome home;
    DockerTestHost host;
    const int result = run(host);
    host.stop();
    return result;
}
