// The log view's line model at its capacity: 200,000 lines of a busy web
// container coming in batches of 1,000 as the loader delivers them, a search
// from the top for what only the last line holds, and a filter over all.
// Target: the search within 100 ms.
#include "best_ms.h"
#include "ui/docker/log_filter_model.h"
#include "ui/docker/log_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int LINES = 200000;
// LINES has to stay a multiple of this: main() fills whole batches, and a remainder would put
// lines after the one with the marker.
constexpr int BATCH = 1000;
// Nanoseconds since the epoch; about 1.7e18, which needs the 64-bit factors.
constexpr qint64 START_NANO = 1714557600LL * 1000000000LL;

// Access lines with the odd application message and stack trace line among
// them, 60 to 250 characters, as a container behind a proxy writes them.
QString realistic_line(int i) {
    static const char* const paths[] = {"/api/v1/orders", "/api/v1/users/me", "/health",
                                        "/static/app.3f9c2.js", "/api/v1/search?q=lager&page=2"};
    static const int codes[] = {200, 200, 200, 304, 201, 404, 500};
    // 5 and 11 are also the remainders main() marks as stderr; the two places have to agree. The
    // other 15 of 17 are access lines.
    switch (i % 17) {
    case 5:
        return QStringLiteral("%1 WARN  [pool-3-thread-%2] c.k.shop.OrderService - Retrying "
                              "payment provider call (attempt %3 of 5), elapsed=%4ms")
            .arg(i)
            .arg(i % 12)
            .arg(i % 5 + 1)
            .arg(i % 997);
    case 11:
        return QStringLiteral("\tat com.kelvane.shop.OrderService.checkout(OrderService.java:%1)")
            .arg(100 + i % 300);
    default:
        return QStringLiteral("10.0.%1.%2 - - [01/May/2024:12:%3:%4 +0200] \"GET %5 HTTP/1.1\" %6 "
                              "%7 \"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:125.0) "
                              "Gecko/20100101 Firefox/125.0\" rt=0.%8")
            .arg(i % 256)
            .arg(i % 199)
            .arg(i / 3600 % 60, 2, 10, QLatin1Char('0'))
            .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(QLatin1String(paths[i % 5]))
            .arg(codes[i % 7])
            .arg(512 + i % 40000)
            .arg(i % 1000, 3, 10, QLatin1Char('0'));
    }
}

// Resident memory in MB, or 0 if it cannot be read. The kernel gives the figure in kB: "VmRSS:
// 20480 kB" becomes 20.0.
double rss_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    QList<QList<LogLine>> batches;
    qint64 text_chars = 0;
    for (int first = 0; first < LINES; first += BATCH) {
        QList<LogLine> batch;
        batch.reserve(BATCH);
        for (int i = first; i < first + BATCH; ++i) {
            // Lines are 1 ms apart. The cast comes before the multiplication because i * 1000000
            // would overflow an int from i = 2148 on.
            LogLine line{START_NANO + qint64(i) * 1000000, i % 17 == 5 || i % 17 == 11,
                         realistic_line(i)};
            if (i == LINES - 1)
                line.text += QStringLiteral(" shutdown-marker-7f3a");
            text_chars += line.text.size();
            batch.append(line);
        }
        batches.append(batch);
    }

    LogModel model;
    // Read with the batches already in memory, so the growth leaves out their own size; they are
    // released only after the second reading, or freed memory could hide what the model took.
    const double rss_before = rss_mb();
    QElapsedTimer timer;
    timer.start();
    for (const QList<LogLine>& batch : batches)
        model.append(batch);
    const double append_ms = timer.nsecsElapsed() / 1e6;
    const double rss_growth = rss_mb() - rss_before;
    batches.clear();

    int found = -1;
    // Upper case on purpose: the line holds the marker in lower case, so only a search that
    // ignores case finds it.
    const LogSearch marker(QStringLiteral("SHUTDOWN-MARKER"));
    const double search_ms = best_ms(5, [&] { found = model.find(marker, -1, true); });
    int found_regex = -1;
    const LogSearch expression(QStringLiteral("marker-[0-9a-f]{4}$"),
                               LogSearch::Mode::RegularExpression);
    const double regex_ms = best_ms(3, [&] { found_regex = model.find(expression, -1, true); });

    LogFilterModel filter(&model);
    const double filter_ms =
        best_ms(3, [&] { filter.set_search(LogSearch(QStringLiteral("\" 500 "))); });
    const int filtered = filter.rowCount();
    // A batch while the filter is on: only its own lines are tested.
    QList<LogLine> live;
    // Counts on from LINES, so the stamps keep rising.
    for (int i = LINES; i < LINES + BATCH; ++i)
        live.append(LogLine{START_NANO + qint64(i) * 1000000, false, realistic_line(i)});
    // One run only, as each append changes the model. The row count printed below is read after
    // it, while found and filtered date from before.
    const double live_ms = best_ms(1, [&] { model.append(live); });

    std::printf("lines %d (%.1f MB of text as UTF-16), found row %d (regex %d), filter rows %d\n",
                model.rowCount(), text_chars * 2 / 1048576.0, found, found_regex, filtered);
    std::printf("regex search from the top: %.1f ms; a live batch of 1,000 under the filter: "
                "%.2f ms; dropped %lld\n",
                regex_ms, live_ms, static_cast<long long>(model.dropped()));
    std::printf("log_model append_200k_ms=%.1f search_200k_ms=%.1f filter_200k_ms=%.1f "
                "rss_growth_mb=%.1f (search target <= 100 ms)\n",
                append_ms, search_ms, filter_ms, rss_growth);
    // Only the plain search decides the exit code, by finding row 199,999; a missed time target
    // does not fail the run.
    return found == LINES - 1 ? 0 : 1;
}
