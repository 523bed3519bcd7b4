#pragma once

#include "controllers/docker/docker_logs.h" // LogLine, as the loader delivers it
#include "ui/docker/log_search.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringView>

#include <deque>
#include <vector>

// The lines of one container's log, oldest at the top, at most capacity()
// of them. Lines come in batches: the newest at the bottom as they are
// written (append), older blocks at the top as the person scrolls up
// (prepend), or a whole load (set_lines). Each batch is one insertion and at
// most one removal for the view, however many lines it holds. Past the
// capacity the oldest lines go, and dropped() counts them.
//
// The lines lie in chunks of a few thousand, their texts one after another
// in one string per chunk, so that a line costs its text and some 13 bytes,
// not an allocation of its own, and both ends grow and shrink cheaply.
class LogModel : public QAbstractListModel {
    Q_OBJECT

public:
    // Whether the row's line came on standard error (bool).
    static constexpr int STDERR_ROLE = Qt::UserRole;
    // When the row's line was written: nanoseconds since the epoch (qint64).
    static constexpr int TIME_ROLE = Qt::UserRole + 1;
    // The row's whole line, never cut, without time (QString).
    static constexpr int TEXT_ROLE = Qt::UserRole + 2;

    static constexpr int DEFAULT_CAPACITY = 200000;
    // A longer line is cut for the view, with "…"; search and save see it
    // whole.
    static constexpr int DISPLAY_CHARS = 10000;
    // A longer line is kept only this far (a log line of 16 million
    // characters is a dump, not something to read).
    static constexpr int MAX_LINE_CHARS = 1 << 24;

    explicit LogModel(QObject* parent = nullptr);

    int capacity() const { return m_capacity; }
    // Drops the oldest rows beyond `lines` at once (at least 1).
    void set_capacity(int lines);
    // How many lines went, or never came in, for want of room since the
    // last set_lines() or clear().
    qint64 dropped() const { return m_dropped; }

    bool show_timestamps() const { return m_show_timestamps; }
    // Puts the local time ("yyyy-MM-dd HH:mm:ss.zzz") before each line shown.
    void set_show_timestamps(bool show);

    // The lines anew, in the order given: a fresh load.
    void set_lines(const QList<LogLine>& lines);
    // Lines newer than every row, at the bottom.
    void append(const QList<LogLine>& lines);
    // Lines older than every row, at the top. With the model full they are
    // the oldest and have no room: only as many of the batch's newest come in
    // as there is room for.
    void prepend(const QList<LogLine>& lines);
    void clear();

    // The row's line as it was delivered (empty outside the rows); valid
    // until the model changes.
    QStringView text_at(int row) const;
    qint64 time_at(int row) const;
    bool is_stderr_at(int row) const;
    // What the view shows for the row: the time when shown, and the line,
    // cut past DISPLAY_CHARS, control characters as visible symbols.
    QString display_text(int row) const;

    // A line's id stays while the line is held (rows shift when older lines
    // go, ids do not): the filter keeps ids. Ids grow from top to bottom.
    qint64 id_at(int row) const { return m_first_id + row; }
    // The row of the line with `id`, or -1 when it is not held.
    int row_of(qint64 id) const;

    // The next row after `from_row` (forward) or before it whose line
    // matches, going round past the end and coming to `from_row` itself
    // last; -1 when none matches or the search is empty or invalid. A
    // `from_row` outside the rows starts at the top (forward) or the bottom.
    int find(const LogSearch& search, int from_row, bool forward = true) const;
    // The ids of the lines of rows first..last (inclusive) that match.
    std::vector<qint64> matching_ids(const LogSearch& search, int first, int last) const;
    // Where the row's display_text() shows matches, to highlight them:
    // after the time when shown, and only what is not cut away.
    QList<LogMatch> match_ranges(const LogSearch& search, int row) const;

    // Writes every line held, whole, as UTF-8 (with its time when times are
    // shown) to `path`, replacing it only once all is written. An empty text
    // when it went well, else what went wrong.
    QString save(const QString& path) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // dropped() changed: more lines went, or a new load began counting anew.
    void dropped_changed(qint64 dropped);

private:
    struct Chunk {
        qint64 first_id = 0;       // the id of its first line
        QString text;              // the lines' texts one after another
        std::vector<quint32> ends; // where each line's text ends in `text`
        std::vector<qint64> times;
        std::vector<bool> stderr_lines;

        int size() const { return static_cast<int>(ends.size()); }
        qint64 end_id() const { return first_id + size(); }
        QStringView line(int index) const;
        bool has_room_for(qsizetype chars) const;
        void add(const LogLine& line);
        // Gives back what growing left over, once nothing more comes in.
        void close();
    };
    struct Place {
        size_t chunk = 0;
        int index = 0;
    };

    Place _place(int row) const;
    // Removes the top `rows` rows (one removal for the view) and counts them.
    void _drop_oldest(int rows);
    // Rebuilds the top chunk without the lines already dropped from it, so
    // that older lines can take their ids.
    void _compact_front();
    static std::deque<Chunk> _chunks_of(const QList<LogLine>& lines, qsizetype from,
                                        qint64 first_id);
    // Calls f(row, chunk, index in chunk) for rows first..last in the
    // direction, until it returns true; gives that row, or -1.
    template <class F>
    int _scan(int first, int last, bool forward, F f) const;
    QString _time_text(qint64 time_nano) const;

    std::deque<Chunk> m_chunks;
    qint64 m_first_id = 0; // the id of row 0; lines of the top chunk before it are gone
    int m_rows = 0;
    int m_capacity = DEFAULT_CAPACITY;
    qint64 m_dropped = 0;
    bool m_show_timestamps = false;
    // The last second formatted: neighbouring lines mostly share it.
    mutable qint64 m_time_second = 0;
    mutable QString m_time_second_text;
};
