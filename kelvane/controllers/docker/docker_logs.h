#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// A container's log as the Logs tab loads it: in blocks from the newest line
// backwards, and followed as it is written. Pure: command lines and reading
// what they print.
//
// What the engine does, and what the rules here rest on:
// - `--timestamps` stamps every line with the time the engine read it
//   (RFC 3339, nine digits, UTC). Within one stream the stamps never go
//   back; between stdout and stderr the engine's own file is not in stamp
//   order (each stream is read on its own and written when it gets the
//   file), and the client hands the streams out on two pipes, so their
//   order is known only through the stamps.
// - `--since t` and `--until t` both keep a line stamped exactly t. But
//   `--until` stops at the first line in the file stamped after t, so a
//   line of the other stream stamped before t that was written later is
//   lost; and `--tail n` takes the last n lines of the file first and
//   filters after, so `--until t --tail n` is not "n lines before t".
//
// So what is shown is always a window in time: every line stamped after its
// oldest line, of both streams, and at that oldest stamp the last lines of
// each stream (stdout before stderr on equal stamps). An older block is cut
// per stream on the server (the last lines stamped at or before the edge)
// and the lines at the edge that are shown already are left out by count.

struct LogLine {
    qint64 time_nano = 0; // on the server's clock, ns since the epoch
    bool is_stderr = false;
    QString text;     // without the stamp and the line end
    bool cut = false; // longer than MAX_LINE_BYTES: the rest was left out

    bool operator==(const LogLine&) const = default;
};

// One side of what is shown: the stamp of the line at the edge and how many
// shown lines of each stream carry it.
struct LogEdge {
    qint64 time_nano = 0;
    int stdout_count = 0;
    int stderr_count = 0;

    int count(bool is_stderr) const { return is_stderr ? stderr_count : stdout_count; }
    bool operator==(const LogEdge&) const = default;
};

// Both edges of what is shown; none while nothing is.
struct LogSpan {
    std::optional<LogEdge> oldest;
    std::optional<LogEdge> newest;

    bool empty() const { return !oldest; }
    // `block` went before what is shown (an older block, the first one too).
    void add_older(const QList<LogLine>& block);
    // `lines` came after it (followed).
    void add_newer(const QList<LogLine>& lines);
};

// A block of lines in the order they are shown, and whether it reaches back
// to the log's first line.
struct LogBlock {
    QList<LogLine> lines;
    bool reached_start = false;
};

namespace docker_logs {

// A line longer than this is cut there and marked.
constexpr qsizetype MAX_LINE_BYTES = 64 * 1024;
// How much later than the edge `--until` is given, so that a line stamped
// at or before it that the engine wrote after a later one is still read
// (the filter on the server then cuts at the edge itself).
constexpr qint64 UNTIL_SLACK_NANO = 10'000'000'000;

// "2027-01-02T21:45:02.909170148Z" (any fraction, Z or an offset) as ns
// since the epoch; nullopt for anything else.
std::optional<qint64> parse_timestamp(QByteArrayView text);
// The engine's own form: UTC, nine digits (so that texts compare as times).
QByteArray format_timestamp(qint64 nano);

// The command lines, each through sudo -n unless the login user is root.
// The newest `count` lines of the engine's file. Ask for more than are
// shown (newest_fetch_count): the file is not in stamp order at its end.
QString newest_command(const QString& container_id, int count);
int newest_fetch_count(int shown);
// Per stream the last lines stamped at or before `edge`: `n` more than the
// shown lines at the edge.
QString older_command(const QString& container_id, const LogEdge& edge, int n);
// Every line at or before `edge` (none: the whole log), as a stream: it
// ends when the channel's input ends.
QString all_older_command(const QString& container_id, const std::optional<LogEdge>& edge);
// Follows the log from `since_nano` on, that stamp included (0: from the
// first line; nullopt: only what is written from now); ends when the
// container stops or the channel's input ends.
QString follow_command(const QString& container_id, std::optional<qint64> since_nano);

// One stream's lines, stable by stamp, stdout before stderr on equal stamps.
QList<LogLine> merge_streams(const QList<LogLine>& out, const QList<LogLine>& err);
// The newest `n` of what newest_command(`fetched`) printed.
LogBlock newest_block(const QList<LogLine>& out, const QList<LogLine>& err, int n, int fetched);
// The `n` lines before `edge` (n < 0: all) of what older_command or
// all_older_command printed; the lines at the edge that are shown already
// are left out.
LogBlock older_block(QList<LogLine> out, QList<LogLine> err, const LogEdge& edge, int n);

} // namespace docker_logs

// Reads one command's output, pieces of both streams cut anywhere.
class LogLineReader {
public:
    // `after`: what is shown ends there: lines stamped before it and, at
    // its stamp, as many per stream as are shown, are left out (a follow
    // from that stamp repeats them).
    explicit LogLineReader(std::optional<LogEdge> after = std::nullopt);

    // The lines that `data` completes on its stream, in order.
    QList<LogLine> feed(QByteArrayView data, bool is_stderr);
    // The lines the output ended in without a line end.
    QList<LogLine> finish();
    // What came without a stamp (sudo, the docker client's own errors),
    // its first 4 KiB.
    QString notes() const { return QString::fromUtf8(m_notes).trimmed(); }
    qint64 bytes() const { return m_bytes; }

private:
    struct Stream {
        QByteArray partial;
        bool cut = false; // the line in `partial` was too long
        int skip = 0;     // lines at the edge still to leave out
    };
    void take_line(Stream& stream, bool is_stderr, QList<LogLine>& out);
    Stream m_streams[2];
    std::optional<LogEdge> m_after;
    QByteArray m_notes;
    qint64 m_bytes = 0;
};

Q_DECLARE_METATYPE(LogLine)
Q_DECLARE_METATYPE(QList<LogLine>)
