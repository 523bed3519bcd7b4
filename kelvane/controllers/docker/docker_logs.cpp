/*
 * Builds the `docker logs` commands for a container and turns their output into stamped lines, a
 * page at a time or as a live stream. Pages meet at a LogEdge, a stamp plus the number of lines
 * already shown there in each stream, as several lines can share one stamp. Going back,
 * older_command fetches up to the edge and older_block trims what is shown; going forward,
 * LogLineReader skips it. LogSpan keeps both edges up to date as lines are added. Stamps are
 * nanoseconds since 1970 in UTC.
 */
#include "controllers/docker/docker_logs.h"
#include "controllers/docker/docker_command.h"
#include "core/text/shell_quote.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 NANOS_PER_S = 1'000'000'000;
constexpr qint64 SECONDS_PER_DAY = 86'400;
constexpr qsizetype MAX_NOTES = 4096;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
qint64 days_from_civil(qint64 y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted first to round down. An era
    // is 400 years, or 146097 days.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here; the -3 wraps in unsigned arithmetic and still gives the right number.
    // (153 * month + 2) / 5 is the count of days before a month: 0 for March, 31 for April, 61 for
    // May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the era is 4 and
    // doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

// The inverse of days_from_civil. Day 0 becomes 719468, which gives era 4, doe 135080, yoe 369 and
// doy 306, and from these 1970-01-01.
Civil civil_from_days(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out first, so that the division by 365 does not run into the next year
    // on the last days of one.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February get back the year that counting from March took from them.
    return {static_cast<qint64>(yoe) + era * 400 + (m <= 2), m, d};
}

// `count` decimal digits at `at`, or -1.
int digits(QByteArrayView text, qsizetype at, int count) {
    // Text that is too short fails here instead of being read past its end.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Works on a single stream, from its end. With an edge at 100 and two lines shown there, the
// stamps 90, 100, 100, 100, 105 lose 105 and then two of the 100s; 90 and one 100 remain.
void trim_to_edge(QList<LogLine>& lines, const LogEdge& edge, int shown_at_edge) {
    // Lines after the edge are shown already: the slack of --until let them
    // through. Those at the edge are the stream's last ones there, and the
    // shown ones are the last of those.
    while (!lines.isEmpty() && lines.last().time_nano > edge.time_nano)
        lines.removeLast();
    for (int i = 0;
         i < shown_at_edge && !lines.isEmpty() && lines.last().time_nano == edge.time_nano; ++i)
        lines.removeLast();
}

// The edge of `lines` at the stamp picked by `pick` (the smallest or the
// largest), with its counts.
template <class Pick>
std::optional<LogEdge> edge_of(const QList<LogLine>& lines, Pick pick) {
    if (lines.isEmpty())
        return std::nullopt;
    // One pass finds the stamp and a second counts the lines at it, so the lines need not be
    // sorted.
    LogEdge edge{lines.first().time_nano, 0, 0};
    for (const LogLine& line : lines)
        edge.time_nano = pick(edge.time_nano, line.time_nano);
    for (const LogLine& line : lines) {
        if (line.time_nano == edge.time_nano)
            ++(line.is_stderr ? edge.stderr_count : edge.stdout_count);
    }
    return edge;
}

// `edge` of what is shown, after `more` went beyond it (`later`: after it).
void widen(std::optional<LogEdge>& edge, const QList<LogLine>& more, bool later) {
    const auto pick = [later](qint64 a, qint64 b) {
        return later ? std::max(a, b) : std::min(a, b);
    };
    std::optional<LogEdge> side = edge_of(more, pick);
    if (!side)
        return;
    // Lines beyond the edge replace it, lines at the same stamp add to its counts, and lines that
    // stay inside leave it alone. An edge at 100 with one stdout line, met by two more at 100,
    // then counts three.
    if (!edge || (later ? side->time_nano > edge->time_nano : side->time_nano < edge->time_nano)) {
        edge = side;
    } else if (side->time_nano == edge->time_nano) {
        edge->stdout_count += side->stdout_count;
        edge->stderr_count += side->stderr_count;
    }
}

} // namespace

// The first block sets both edges. A block must be added just once, since lines at an edge's stamp
// are added to its counts.
void LogSpan::add_older(const QList<LogLine>& block) {
    widen(oldest, block, false);
    if (!newest)
        widen(newest, block, true);
}

void LogSpan::add_newer(const QList<LogLine>& lines) {
    widen(newest, lines, true);
    if (!oldest)
        widen(oldest, lines, false);
}

namespace docker_logs {

// Takes a text only if all of it is a stamp: date, time, optional fraction, then Z or an offset
// such as +02:00. take_line relies on this strictness to tell log lines from other messages.
std::optional<qint64> parse_timestamp(QByteArrayView text) {
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2),
              second = digits(text, 17, 2);
    // The lower bounds also catch the -1 of digits(). Second 60 allows for a leap second and
    // counts as the first second of the next minute.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    // Index 19 exists, as the size check above asks for 20 characters, the length of the shortest
    // form with a Z.
    qsizetype at = 19;
    qint64 fraction = 0;
    if (text[at] == '.') {
        ++at;
        int count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Nine digits make nanoseconds. Further ones are read but dropped, and missing ones
            // are filled with zeros below: ".5" becomes 500000000.
            if (count < 9) {
                fraction = fraction * 10 + (text[at] - '0');
                ++count;
            }
            ++at;
        }
        if (count == 0)
            return std::nullopt;
        for (; count < 9; ++count)
            fraction *= 10;
    }
    qint64 offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
               text[at + 3] == ':') {
        const int oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
        if (oh < 0 || om < 0)
            return std::nullopt;
        // Subtracted later to reach UTC: 12:00:00+02:00 has an offset of 7200 and becomes
        // 10:00:00.
        offset = (oh * 3600 + om * 60) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    const qint64 seconds =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
            SECONDS_PER_DAY +
        hour * 3600 + minute * 60 + second - offset;
    // An offset can push the first hours of 1970 below zero. The upper bound keeps the product
    // below, with its fraction, inside a qint64.
    if (seconds < 0 || seconds > std::numeric_limits<qint64>::max() / NANOS_PER_S - 1)
        return std::nullopt;
    return seconds * NANOS_PER_S + fraction;
}

// The width is fixed, with nine digits after the point, because older_command compares stamps as
// text. `nano` must not be negative, or the remainders would be too. 1500000000 gives
// 1970-01-01T00:00:01.500000000Z.
QByteArray format_timestamp(qint64 nano) {
    const qint64 seconds = nano / NANOS_PER_S;
    const qint64 days = seconds / SECONDS_PER_DAY;
    const qint64 rest = seconds % SECONDS_PER_DAY;
    const Civil date = civil_from_days(days);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(date.year, 4, 10, QLatin1Char('0'))
        .arg(date.month, 2, 10, QLatin1Char('0'))
        .arg(date.day, 2, 10, QLatin1Char('0'))
        .arg(rest / 3600, 2, 10, QLatin1Char('0'))
        .arg(rest % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(rest % 60, 2, 10, QLatin1Char('0'))
        .arg(nano % NANOS_PER_S, 9, 10, QLatin1Char('0'))
        .toLatin1();
}

// 100 lines shown means 356 fetched, and 2000 means 2500; newest_block cuts the surplus off again.
int newest_fetch_count(int shown) {
    // The engine writes a stream's lines when it gets the file, a few lines
    // of the other stream later than their stamps at most; a quarter more
    // covers that many times over (and each line more costs time).
    return shown + std::max(shown / 4, 256);
}

// `exec` makes docker's exit code that of the script, and `--` keeps an id from being read as an
// option. Values are quoted for the inner script, and the script as a whole once more for the
// outer shell.
QString newest_command(const QString& container_id, int count) {
    const QString script = docker_command::choose_sudo() +
                           QStringLiteral("exec $s docker logs --timestamps --tail ") +
                           shell_quote(QString::number(count)) + QStringLiteral(" -- ") +
                           shell_quote(container_id) + QLatin1Char('\n');
    return QStringLiteral("sh -c ") + shell_quote(script);
}

QString older_command(const QString& container_id, const LogEdge& edge, int n) {
    // Each stream is cut on its own pipe: the lines stamped at or before the
    // edge (texts in the engine's fixed form compare as times), then the
    // last ones of those. What carries no stamp (an error of sudo's or the
    // client's) goes to stderr past the count. docker's exit code comes
    // through fd 4.
    const QString bound = shell_quote(QString::fromLatin1(format_timestamp(edge.time_nano)));
    // The count includes the lines already shown at the edge: with n = 500 and two shown there,
    // 502 are kept, and trim_to_edge later removes the two. LC_ALL=C makes the comparison go by
    // bytes.
    const auto cut = [&](int count) {
        return QStringLiteral("LC_ALL=C awk -v b=") + bound +
               QStringLiteral(" '$1 !~ /^[0-9][0-9][0-9][0-9]-/ { print > \"/dev/stderr\"; next }"
                              " $1 <= b' | tail -n ") +
               shell_quote(QString::number(count));
    };
    // docker's stderr goes through the inner pipe and its cut back to stderr; its stdout takes fd
    // 3 around that pipe to the outer cut and leaves by fd 5. `$(...)` thus captures fd 4 alone,
    // the exit code, and 1 is used if none arrived.
    const QString script =
        docker_command::choose_sudo() +
        QStringLiteral("exec 5>&1\n"
                       "r=$({ { { $s docker logs --timestamps --until ") +
        shell_quote(docker_command::unix_time(edge.time_nano + UNTIL_SLACK_NANO)) +
        QStringLiteral(" -- ") + shell_quote(container_id) +
        QStringLiteral(" 2>&1 >&3 3>&- 4>&- 5>&-; echo $? >&4; } | ") + cut(n + edge.stderr_count) +
        QStringLiteral(" >&2; } 3>&1 | ") + cut(n + edge.stdout_count) +
        QStringLiteral(" >&5; } 4>&1)\n"
                       "exit \"${r:-1}\"\n");
    return QStringLiteral("sh -c ") + shell_quote(script);
}

// Nothing is cut on the server here, so lines past the edge that the slack lets in are left to
// trim_to_edge. The output has no limit, hence streaming(), which ends docker when the channel
// closes.
QString all_older_command(const QString& container_id, const std::optional<LogEdge>& edge) {
    QString args = QStringLiteral("--timestamps");
    if (edge)
        args += QStringLiteral(" --until ") +
                shell_quote(docker_command::unix_time(edge->time_nano + UNTIL_SLACK_NANO));
    return docker_command::streaming(QString(), QStringLiteral("logs ") + args +
                                                    QStringLiteral(" -- ") +
                                                    shell_quote(container_id));
}

// Without a stamp only new lines come; a positive one starts there; zero or less replays the whole
// log before following. Lines at the stamp that were shown before are dropped by a LogLineReader
// given that edge.
QString follow_command(const QString& container_id, std::optional<qint64> since_nano) {
    QString args = QStringLiteral("--follow --timestamps");
    if (!since_nano)
        args += QStringLiteral(" --tail 0");
    else if (*since_nano > 0)
        args += QStringLiteral(" --since ") + shell_quote(docker_command::unix_time(*since_nano));
    return docker_command::streaming(QString(), QStringLiteral("logs ") + args +
                                                    QStringLiteral(" -- ") +
                                                    shell_quote(container_id));
}

QList<LogLine> merge_streams(const QList<LogLine>& out, const QList<LogLine>& err) {
    QList<LogLine> merged;
    merged.reserve(out.size() + err.size());
    qsizetype i = 0, j = 0;
    while (i < out.size() && j < err.size()) {
        // On equal stamps stdout goes first, and each stream keeps its own order. Stdout 1, 3 and
        // stderr 1, 2 give out 1, err 1, err 2, out 3.
        if (err[j].time_nano < out[i].time_nano)
            merged.append(err[j++]);
        else
            merged.append(out[i++]);
    }
    for (; i < out.size(); ++i)
        merged.append(out[i]);
    for (; j < err.size(); ++j)
        merged.append(err[j]);
    return merged;
}

// `fetched` is the count the command asked for, `n` the count to show. With n = 100 and fetched =
// 356, 90 lines are the whole log; 120 are too, but 20 of them are cut here, so the start is not
// reached yet.
LogBlock newest_block(const QList<LogLine>& out, const QList<LogLine>& err, int n, int fetched) {
    LogBlock block;
    block.lines = merge_streams(out, err);
    // Fewer than asked for: the engine gave the whole log.
    block.reached_start = block.lines.size() < fetched && block.lines.size() <= n;
    if (block.lines.size() > n)
        block.lines.remove(0, block.lines.size() - n);
    return block;
}

// `edge` and `n` must be those the command was built with; a negative `n` means no limit. The
// streams are trimmed before merging, as the edge counts them separately.
LogBlock older_block(QList<LogLine> out, QList<LogLine> err, const LogEdge& edge, int n) {
    trim_to_edge(out, edge, edge.stdout_count);
    trim_to_edge(err, edge, edge.stderr_count);
    LogBlock block;
    // The server gave each stream n lines beyond the shown ones, if it had
    // them: fewer in both, and all of them kept, is the start of the log.
    const bool whole = n < 0 || (out.size() < n && err.size() < n);
    block.lines = merge_streams(out, err);
    // With n = 100, 60 stdout and 50 stderr lines are all there is, yet ten of the 110 are cut
    // below and remain to be fetched.
    block.reached_start = whole && (n < 0 || block.lines.size() <= n);
    if (n >= 0 && block.lines.size() > n)
        block.lines.remove(0, block.lines.size() - n);
    return block;
}

} // namespace docker_logs

// The lines to skip are counted for each stream, since the two arrive independently.
LogLineReader::LogLineReader(std::optional<LogEdge> after) : m_after(after) {
    if (m_after) {
        m_streams[0].skip = m_after->stdout_count;
        m_streams[1].skip = m_after->stderr_count;
    }
}

// Takes chunks cut at any byte. What follows the last newline waits in the stream's own `partial`
// for the next call, so half a line of stdout never mixes with stderr.
QList<LogLine> LogLineReader::feed(QByteArrayView data, bool is_stderr) {
    QList<LogLine> lines;
    Stream& stream = m_streams[is_stderr ? 1 : 0];
    m_bytes += data.size();
    // The stamp and its space come before the text.
    constexpr qsizetype KEEP = docker_logs::MAX_LINE_BYTES + 64;
    while (!data.isEmpty()) {
        const qsizetype end = data.indexOf('\n');
        const QByteArrayView piece = end < 0 ? data : data.first(end);
        if (!stream.cut) {
            // `partial` stays within KEEP, so an endless line cannot fill the memory; once it is
            // cut, the rest up to the newline is passed over.
            const qsizetype room = KEEP - stream.partial.size();
            if (piece.size() > room) {
                stream.partial.append(piece.first(room));
                stream.cut = true;
            } else {
                stream.partial.append(piece);
            }
        }
        if (end < 0)
            break;
        take_line(stream, is_stderr, lines);
        data = data.sliced(end + 1);
    }
    return lines;
}

// To be called when the streams have ended, for a last line that came without a newline.
QList<LogLine> LogLineReader::finish() {
    QList<LogLine> lines;
    for (int s = 0; s < 2; ++s) {
        if (!m_streams[s].partial.isEmpty())
            take_line(m_streams[s], s == 1, lines);
    }
    return lines;
}

void LogLineReader::take_line(Stream& stream, bool is_stderr, QList<LogLine>& out) {
    QByteArrayView line(stream.partial);
    bool cut = stream.cut;
    const qsizetype space = line.indexOf(' ');
    const std::optional<qint64> stamp =
        space > 0 ? docker_logs::parse_timestamp(line.first(space)) : std::nullopt;
    if (!stamp) {
        // Text without a stamp, such as an error of the docker client, is kept apart from the log.
        // The newline comes on top of the limit, so m_notes can reach 4097 bytes.
        if (m_notes.size() < MAX_NOTES)
            m_notes.append(line.first(std::min(line.size(), MAX_NOTES - m_notes.size())))
                .append('\n');
    } else {
        QByteArrayView text = line.sliced(space + 1);
        // KEEP reserves more than a usual stamp takes, so the text can still be slightly too long
        // here.
        if (text.size() > docker_logs::MAX_LINE_BYTES) {
            text = text.first(docker_logs::MAX_LINE_BYTES);
            cut = true;
        }
        if (cut) {
            // Not in the middle of a character: its first bytes alone would
            // show as a replacement character.
            qsizetype lead = text.size() - 1;
            // Steps back over continuation bytes, three at most, to the byte that starts the last
            // character.
            while (lead > 0 && lead > text.size() - 4 &&
                   (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
                --lead;
            const auto first = lead >= 0 ? static_cast<unsigned char>(text[lead]) : 0;
            // The first byte tells the length of the character: a text ending in E2 82 has two of
            // three bytes, so both go. An empty text gives lead -1 and passes unchanged, as 0 -
            // (-1) is not below 1.
            const qsizetype wanted = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (text.size() - lead < wanted)
                text = text.first(lead);
        } else if (text.endsWith('\r')) {
            text.chop(1); // a container with a terminal ends its lines in CR LF
        }
        bool keep_line = true;
        if (m_after) {
            // With an edge at 100 and two lines to skip, the stamps 90, 100, 100, 100, 105 leave
            // the third 100 and 105.
            if (*stamp < m_after->time_nano) {
                keep_line = false;
            } else if (*stamp == m_after->time_nano && stream.skip > 0) {
                --stream.skip;
                keep_line = false;
            }
        }
        if (keep_line)
            out.append(LogLine{*stamp, is_stderr, QString::fromUtf8(text), cut});
    }
    // Cleared last, because `line` and `text` are views into this buffer.
    stream.partial.clear();
    stream.cut = false;
}
