/*
 * Stores log lines in chunks, each one long string with parallel arrays for line ends, times and
 * the standard error flag, and serves them as model rows. Row 0 has the id m_first_id and ids rise
 * by one per row, so dropping from the top raises m_first_id and prepending lowers it, below zero
 * if need be. Changes at either end keep the row count within the capacity and count what was left
 * out. Single rows are found through _place(), while searches and saving walk the chunks through
 * _scan().
 */
#include "ui/docker/log_model.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <iterator>

namespace {

// A chunk ends at either bound, whichever comes first: few enough lines that
// dropping the oldest frees memory soon, many enough that a row is found
// among a few dozen chunks.
constexpr int CHUNK_LINES = 4096;
constexpr qsizetype CHUNK_CHARS = qsizetype(1) << 19;
// Written to the file in pieces of about this size, each write checked.
constexpr qsizetype SAVE_PIECE_BYTES = qsizetype(1) << 20;

const QString TIME_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QChar ELLIPSIS(0x2026);

// The first `chars` characters, one fewer when that would split a
// surrogate pair: a cut never leaves half a character.
qsizetype cut_length(QStringView text, qsizetype chars) {
    if (text.size() <= chars)
        return text.size();
    // For an "a" followed by a surrogate pair, a cut at 2 would fall inside the pair, so the
    // result is 1.
    return chars > 0 && text[chars - 1].isHighSurrogate() ? chars - 1 : chars;
}

// Control characters would be drawn as nothing, or break the row into
// lines; each becomes its visible symbol, one for one, so that match
// places stay where they are.
QChar visible(QChar c) {
    const char16_t u = c.unicode();
    // An escape, 0x1b, becomes 0x241b; a tab is left as it is.
    if (u < 0x20 && u != u'\t')
        return QChar(char16_t(0x2400 + u));
    if (u == 0x7f)
        return QChar(char16_t(0x2421));
    if (u == 0x2028 || u == 0x2029)
        return QChar(char16_t(0x2424));
    return c;
}

// Rounds down where C++ division rounds toward zero, for a positive `by`: -1 by 1000 gives -1, not
// 0. Times before 1970 thus keep a millisecond part from 0 to 999.
qint64 floor_div(qint64 value, qint64 by) {
    const qint64 q = value / by;
    return value % by < 0 ? q - 1 : q;
}

} // namespace

// ---- chunks

QStringView LogModel::Chunk::line(int index) const {
    const quint32 start = index == 0 ? 0 : ends[static_cast<size_t>(index) - 1];
    return QStringView(text).mid(start, ends[static_cast<size_t>(index)] - start);
}

// An empty chunk takes a line of any length, or a long one would find no place at all. Callers
// pass the length before add() cuts the line, so the estimate errs on the high side.
bool LogModel::Chunk::has_room_for(qsizetype chars) const {
    return ends.empty() || (size() < CHUNK_LINES && text.size() + chars <= CHUNK_CHARS);
}

// The arrays grow in step, one entry per line; an index into one must be good for all of them.
void LogModel::Chunk::add(const LogLine& line) {
    const QStringView kept = QStringView(line.text).left(cut_length(line.text, MAX_LINE_CHARS));
    text.append(kept);
    ends.push_back(static_cast<quint32>(text.size()));
    times.push_back(line.time_nano);
    stderr_lines.push_back(line.is_stderr);
}

// Gives back the spare memory left from growing. It does not seal the chunk: append() may still
// add lines to the last one while it has room.
void LogModel::Chunk::close() {
    text.squeeze();
    ends.shrink_to_fit();
    times.shrink_to_fit();
    stderr_lines.shrink_to_fit();
}

std::deque<LogModel::Chunk> LogModel::_chunks_of(const QList<LogLine>& lines, qsizetype from,
                                                 qint64 first_id) {
    std::deque<Chunk> chunks;
    for (qsizetype i = from; i < lines.size(); ++i) {
        const LogLine& line = lines[i];
        if (chunks.empty() || !chunks.back().has_room_for(line.text.size())) {
            if (!chunks.empty())
                chunks.back().close();
            chunks.emplace_back();
            // With `from` 2 and `first_id` 10, lines[2] gets id 10 and lines[3] id 11.
            chunks.back().first_id = first_id + (i - from);
        }
        chunks.back().add(line);
    }
    if (!chunks.empty())
        chunks.back().close();
    return chunks;
}

// ---- the model

LogModel::LogModel(QObject* parent) : QAbstractListModel(parent) {}

void LogModel::set_capacity(int lines) {
    // At least one line, so that the newest has a place. Raising the capacity later does not bring
    // dropped lines back.
    m_capacity = std::max(1, lines);
    if (m_rows > m_capacity) {
        _drop_oldest(m_rows - m_capacity);
        emit dropped_changed(m_dropped);
    }
}

void LogModel::set_show_timestamps(bool show) {
    if (show == m_show_timestamps)
        return;
    m_show_timestamps = show;
    if (m_rows > 0)
        emit dataChanged(index(0), index(m_rows - 1), {Qt::DisplayRole});
}

void LogModel::set_lines(const QList<LogLine>& lines) {
    // The newest lines are at the end of the list: with a capacity of 1000 and 1200 lines, the
    // first 200 are skipped and counted as dropped. Ids start at 0 again, so ids noted before the
    // reset no longer name the same lines.
    const qsizetype skip = std::max<qsizetype>(0, lines.size() - m_capacity);
    beginResetModel();
    m_first_id = 0;
    m_chunks = _chunks_of(lines, skip, 0);
    m_rows = static_cast<int>(lines.size() - skip);
    m_dropped = skip;
    endResetModel();
    emit dropped_changed(m_dropped);
}

void LogModel::clear() {
    beginResetModel();
    m_chunks.clear();
    m_first_id = 0;
    m_rows = 0;
    m_dropped = 0;
    endResetModel();
    emit dropped_changed(m_dropped);
}

void LogModel::append(const QList<LogLine>& lines) {
    if (lines.isEmpty())
        return;
    // A batch larger than the capacity: its oldest lines would go at once,
    // so they never come in.
    const int take = static_cast<int>(std::min<qsizetype>(lines.size(), m_capacity));
    const qsizetype skip = lines.size() - take;
    // Room first, then the lines: the memory never holds more than the
    // capacity.
    const int overflow = m_rows + take - m_capacity;
    // With a capacity of 100 and 90 rows, 30 new lines push out 20. A batch of 150 is cut to its
    // last 100, pushes out all 90 rows, and the dropped count rises by 90 + 50.
    if (overflow > 0)
        _drop_oldest(overflow);
    m_dropped += skip;

    beginInsertRows(QModelIndex(), m_rows, m_rows + take - 1);
    for (qsizetype i = skip; i < lines.size(); ++i) {
        const LogLine& line = lines[i];
        if (m_chunks.empty() || !m_chunks.back().has_room_for(line.text.size())) {
            if (!m_chunks.empty())
                m_chunks.back().close();
            m_chunks.emplace_back();
            // m_rows grows with each line added, so this is the id of the line about to go in.
            m_chunks.back().first_id = m_first_id + m_rows;
        }
        m_chunks.back().add(line);
        ++m_rows;
    }
    endInsertRows();
    if (overflow > 0 || skip > 0)
        emit dropped_changed(m_dropped);
}

void LogModel::prepend(const QList<LogLine>& lines) {
    if (lines.isEmpty())
        return;
    // Older lines only fill free room and push nothing out. With a capacity of 100 and 95 rows, 20
    // lines give their last 5, the ones that adjoin row 0; the other 15 count as dropped.
    const int take = static_cast<int>(std::min<qsizetype>(lines.size(), m_capacity - m_rows));
    const qsizetype skip = lines.size() - take;
    if (take > 0) {
        // The front chunk may still hold dropped lines, whose ids the older lines are about to
        // take. With m_first_id 10 and a front chunk starting at 4, three new lines get ids 7 to
        // 9, and _place() would find two chunks covering them.
        _compact_front();
        const qint64 first_id = m_first_id - take;
        std::deque<Chunk> older = _chunks_of(lines, skip, first_id);
        beginInsertRows(QModelIndex(), 0, take - 1);
        m_chunks.insert(m_chunks.begin(), std::make_move_iterator(older.begin()),
                        std::make_move_iterator(older.end()));
        m_first_id = first_id;
        m_rows += take;
        endInsertRows();
    }
    if (skip > 0) {
        m_dropped += skip;
        emit dropped_changed(m_dropped);
    }
}

void LogModel::_drop_oldest(int rows) {
    if (rows <= 0)
        return;
    // Announced before anything changes, because LogFilterModel asks for the ids of the outgoing
    // rows during this call. Callers pass at most m_rows.
    beginRemoveRows(QModelIndex(), 0, rows - 1);
    m_first_id += rows;
    m_rows -= rows;
    // A chunk goes once its last line has; until then the lines it still
    // holds before row 0 are only passed over.
    while (!m_chunks.empty() && m_chunks.front().end_id() <= m_first_id)
        m_chunks.pop_front();
    m_dropped += rows;
    endRemoveRows();
}

void LogModel::_compact_front() {
    if (m_chunks.empty() || m_chunks.front().first_id >= m_first_id)
        return;
    Chunk& front = m_chunks.front();
    // At least 1 here, and less than the chunk's size, since _drop_oldest() removes a chunk whose
    // last line is gone. With 2 lines gone and ends {3, 5, 9}, 5 characters are cut and the ends
    // become {4}.
    const auto gone = static_cast<size_t>(m_first_id - front.first_id);
    const quint32 start = front.ends[gone - 1];
    front.text.remove(0, start);
    front.ends.erase(front.ends.begin(), front.ends.begin() + static_cast<std::ptrdiff_t>(gone));
    for (quint32& end : front.ends)
        end -= start;
    front.times.erase(front.times.begin(), front.times.begin() + static_cast<std::ptrdiff_t>(gone));
    front.stderr_lines.erase(front.stderr_lines.begin(),
                             front.stderr_lines.begin() + static_cast<std::ptrdiff_t>(gone));
    front.first_id = m_first_id;
    front.close();
}

// Expects a row within the model. The chunk sought is the one before the first that starts beyond
// the id: with chunks starting at 0 and 4096 and m_first_id 10, row 4090 has id 4100 and lies in
// chunk 1 at index 4.
LogModel::Place LogModel::_place(int row) const {
    const qint64 id = m_first_id + row;
    const auto after =
        std::upper_bound(m_chunks.begin(), m_chunks.end(), id,
                         [](qint64 wanted, const Chunk& chunk) { return wanted < chunk.first_id; });
    const auto chunk = static_cast<size_t>(std::distance(m_chunks.begin(), after) - 1);
    return Place{chunk, static_cast<int>(id - m_chunks[chunk].first_id)};
}

// Calls `f` for the rows from `first` to `last`, or in reverse, until it returns true, and returns
// that row or -1. The range is clamped first, so an empty model or a reversed range gives -1
// without a call.
template <class F>
int LogModel::_scan(int first, int last, bool forward, F f) const {
    first = std::max(first, 0);
    last = std::min(last, m_rows - 1);
    if (first > last)
        return -1;
    // Chunk by chunk, without looking a row up: a search over every line
    // costs the lines, not their lookups.
    if (forward) {
        Place at = _place(first);
        for (int row = first; row <= last; ++row) {
            const Chunk& chunk = m_chunks[at.chunk];
            if (f(row, chunk, at.index))
                return row;
            // After the model's last row this may point past the last chunk; the loop ends before
            // it is used.
            if (++at.index == chunk.size()) {
                ++at.chunk;
                at.index = 0;
            }
        }
        return -1;
    }
    Place at = _place(last);
    for (int row = last; row >= first; --row) {
        const Chunk& chunk = m_chunks[at.chunk];
        if (f(row, chunk, at.index))
            return row;
        // The check on `first` comes before the step back, so that the walk does not go below the
        // first chunk.
        if (row > first && at.index-- == 0) {
            --at.chunk;
            at.index = m_chunks[at.chunk].size() - 1;
        }
    }
    return -1;
}

QStringView LogModel::text_at(int row) const {
    if (row < 0 || row >= m_rows)
        return {};
    const Place at = _place(row);
    // A view into the chunk's own string: it must not be kept across a change of the model.
    return m_chunks[at.chunk].line(at.index);
}

qint64 LogModel::time_at(int row) const {
    if (row < 0 || row >= m_rows)
        return 0;
    const Place at = _place(row);
    return m_chunks[at.chunk].times[static_cast<size_t>(at.index)];
}

bool LogModel::is_stderr_at(int row) const {
    if (row < 0 || row >= m_rows)
        return false;
    const Place at = _place(row);
    return m_chunks[at.chunk].stderr_lines[static_cast<size_t>(at.index)];
}

int LogModel::row_of(qint64 id) const {
    // An id that was dropped or not yet given yields -1, so callers can hold ids across changes
    // and ask later.
    return id >= m_first_id && id < m_first_id + m_rows ? static_cast<int>(id - m_first_id) : -1;
}

// Formats the second once for all its lines: a save of 200,000 lines
// would otherwise convert to local time 200,000 times.
QString LogModel::_time_text(qint64 time_nano) const {
    // A time of 0 counts as none. The blanks are as wide as a full stamp, 19 characters plus 4 for
    // the point and milliseconds, so the text after them lines up.
    if (time_nano == 0)
        return QString(TIME_FORMAT.size() + 4, QLatin1Char(' '));
    const qint64 msecs = floor_div(time_nano, 1000000);
    const qint64 second = floor_div(msecs, 1000);
    // The text is kept between calls, and neighbouring lines often share their second. The empty
    // check covers the first call, when the stored second means nothing yet.
    if (m_time_second_text.isEmpty() || second != m_time_second) {
        m_time_second = second;
        m_time_second_text =
            QDateTime::fromSecsSinceEpoch(second, Qt::LocalTime).toString(TIME_FORMAT);
    }
    return m_time_second_text + QLatin1Char('.') +
           QStringLiteral("%1").arg(msecs - second * 1000, 3, 10, QLatin1Char('0'));
}

QString LogModel::display_text(int row) const {
    if (row < 0 || row >= m_rows)
        return {};
    const QStringView line = text_at(row);
    const qsizetype shown = cut_length(line, DISPLAY_CHARS);
    QString text;
    if (m_show_timestamps)
        text = _time_text(time_at(row)) + QLatin1Char(' ');
    const qsizetype prefix = text.size();
    text.resize(prefix + shown);
    QChar* out = text.data() + prefix;
    for (qsizetype i = 0; i < shown; ++i)
        out[i] = visible(line[i]);
    // Appended behind the cut text, so it shifts no match place.
    if (shown < line.size())
        text.append(ELLIPSIS);
    return text;
}

int LogModel::find(const LogSearch& search, int from_row, bool forward) const {
    if (search.is_empty() || !search.is_valid() || m_rows == 0)
        return -1;
    const auto matches = [&](int, const Chunk& chunk, int index) {
        return search.matches(chunk.line(index));
    };
    // Without a valid starting row the search runs once from the top, or from the bottom when
    // going back.
    if (from_row < 0 || from_row >= m_rows)
        return _scan(0, m_rows - 1, forward, matches);
    if (forward) {
        // The starting row is tested last, after wrapping round. With 10 rows and a start at 7,
        // forward goes 8, 9, 0 to 7; backward goes 6 to 0, then 9 to 7.
        const int row = _scan(from_row + 1, m_rows - 1, true, matches);
        return row >= 0 ? row : _scan(0, from_row, true, matches);
    }
    const int row = _scan(0, from_row - 1, false, matches);
    return row >= 0 ? row : _scan(from_row, m_rows - 1, false, matches);
}

std::vector<qint64> LogModel::matching_ids(const LogSearch& search, int first, int last) const {
    std::vector<qint64> ids;
    if (!search.is_valid())
        return ids;
    _scan(first, last, true, [&](int row, const Chunk& chunk, int index) {
        if (search.matches(chunk.line(index)))
            ids.push_back(m_first_id + row);
        // Returning false keeps the scan going to the end, and going forward makes the ids ascend,
        // which LogFilterModel's binary searches need. An empty search is not turned away here,
        // unlike in find().
        return false;
    });
    return ids;
}

QList<LogMatch> LogModel::match_ranges(const LogSearch& search, int row) const {
    const QStringView line = text_at(row);
    QList<LogMatch> ranges;
    if (row < 0 || row >= m_rows)
        return ranges;
    const qsizetype shown = cut_length(line, DISPLAY_CHARS);
    // Matches are found in the stored line, then moved to where display_text() puts them: a
    // timestamp takes 23 characters and a space, so a match at 5 is reported at 29. One that runs
    // past the cut is shortened to the part shown.
    const qsizetype prefix = m_show_timestamps ? _time_text(time_at(row)).size() + 1 : 0;
    for (const LogMatch& match : search.matches_in(line)) {
        if (match.start >= shown)
            break;
        const qsizetype length = std::min(match.length, shown - match.start);
        ranges.append(LogMatch{prefix + match.start, length});
    }
    return ranges;
}

// Returns an empty string on success, otherwise the message to show. QSaveFile replaces the target
// only at commit().
QString LogModel::save(const QString& path) const {
    QSaveFile file(path);
    const auto failed = [&] {
        return tr("%1 konnte nicht gespeichert werden: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed();
    QByteArray piece;
    piece.reserve(SAVE_PIECE_BYTES + 4096);
    // A short write (full disk, quota) must not be committed: the file that
    // was there stays as it was.
    const auto write_piece = [&] {
        const bool whole = file.write(piece) == piece.size();
        piece.clear();
        return whole;
    };
    bool ok = true;
    _scan(0, m_rows - 1, true, [&](int, const Chunk& chunk, int index) {
        if (m_show_timestamps) {
            piece += _time_text(chunk.times[static_cast<size_t>(index)]).toLatin1();
            piece += ' ';
        }
        // The stored text goes out, not the display form: control characters stay as they are and
        // the display cut does not apply.
        piece += chunk.line(index).toUtf8();
        piece += '\n';
        if (piece.size() >= SAVE_PIECE_BYTES && !write_piece())
            ok = false;
        // A failed write stops the scan at this line.
        return !ok;
    });
    // Writes the remainder below a full piece; after an earlier failure nothing more is written.
    if (!ok || !write_piece() || !file.flush()) {
        // The message is built before cancelling, while the file's error is still that of the
        // failed write.
        const QString error = failed();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return failed();
    return QString();
}

int LogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() != 0 || index.row() >= m_rows)
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole: return display_text(row);
    case STDERR_ROLE: return is_stderr_at(row);
    case TIME_ROLE: return time_at(row);
    case TEXT_ROLE: return text_at(row).toString();
    default: return {};
    }
}
