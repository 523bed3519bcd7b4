/*
 * Shows one container's log in a list with controls for loading, following, searching and saving.
 * A load returns a request number, and its answer counts only while that number is still the one
 * remembered, so setting it to 0 disowns whatever is on its way. Accepted lines go into the model;
 * then the handlers widen the rows if needed, shift the current match and restore the scroll
 * position. Rows are kept as source rows of the model and mapped when the filter is what the list
 * shows. Buttons and the info line are not switched piecemeal but worked out anew from the state
 * after each change.
 */
#include "ui/docker/log_view.h"

#include "ui/docker/log_filter_model.h"
#include "ui/docker/log_line_delegate.h"
#include "ui/docker/log_model.h"
#include "ui/message_box.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A search is applied this long after the last key typed.
constexpr int SEARCH_PAUSE_MS = 200;
// "yyyy-MM-dd HH:mm:ss.zzz " before a line when times are shown.
constexpr int TIME_COLUMNS = 24;
// The rows widen in steps, so that a log of slowly growing lines is not
// laid out anew for each.
constexpr int COLUMN_STEP = 40;

} // namespace

LogView::LogView(QWidget* parent) : QWidget(parent) {
    m_loader = new LogLoader(this);
    m_model = new LogModel(this);
    m_filter = new LogFilterModel(m_model, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);

    auto* loads = new QHBoxLayout();
    older_btn = new QPushButton(tr("Ältere laden"));
    all_btn = new QPushButton(tr("Alles laden"));
    cancel_btn = new QPushButton(tr("Abbrechen"));
    live_btn = new QPushButton(tr("Live"));
    live_btn->setCheckable(true);
    // On, it says so at a glance.
    live_btn->setStyleSheet(QStringLiteral(
        "QPushButton:checked { background-color: #c0392b; color: white; font-weight: bold; }"));
    live_btn->setToolTip(tr("Neue Zeilen anzeigen, sobald der Container sie schreibt"));
    timestamps_box = new QCheckBox(tr("Zeitstempel"));
    save_btn = new QPushButton(tr("Speichern unter…"));
    progress_bar = new QProgressBar();
    progress_bar->setRange(0, 0); // how long the log is, is not known beforehand
    progress_bar->setMaximumWidth(120);
    progress_bar->setTextVisible(false);
    progress_bar->hide();
    cancel_btn->hide();
    // The casts give the braces a single element type, which the loop needs to deduce its list.
    for (QWidget* w : {static_cast<QWidget*>(older_btn), static_cast<QWidget*>(all_btn),
                       static_cast<QWidget*>(progress_bar), static_cast<QWidget*>(cancel_btn)})
        loads->addWidget(w);
    loads->addStretch();
    for (QWidget* w : {static_cast<QWidget*>(live_btn), static_cast<QWidget*>(timestamps_box),
                       static_cast<QWidget*>(save_btn)})
        loads->addWidget(w);
    layout->addLayout(loads);

    auto* find = new QHBoxLayout();
    search_edit = new QLineEdit();
    search_edit->setPlaceholderText(tr("Suchen…"));
    search_edit->setClearButtonEnabled(true);
    previous_btn = new QToolButton();
    previous_btn->setText(QStringLiteral("▲"));
    previous_btn->setToolTip(tr("Vorheriger Treffer (Umschalt+Eingabe)"));
    next_btn = new QToolButton();
    next_btn->setText(QStringLiteral("▼"));
    next_btn->setToolTip(tr("Nächster Treffer (Eingabe)"));
    filter_box = new QCheckBox(tr("Nur Treffer"));
    regex_box = new QCheckBox(tr("Regulärer Ausdruck"));
    find->addWidget(search_edit, 1);
    for (QWidget* w : {static_cast<QWidget*>(previous_btn), static_cast<QWidget*>(next_btn),
                       static_cast<QWidget*>(filter_box), static_cast<QWidget*>(regex_box)})
        find->addWidget(w);
    layout->addLayout(find);

    list = new QListView();
    list->setObjectName(QStringLiteral("log_list"));
    // The list measures one row and takes that size for all, which keeps a long log cheap to lay
    // out. It is also why _fit_columns() has to find one width that suits every row.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The delegate is handed rows of whatever model the list shows, but reads the lines from
    // m_model. While filtering, the two numberings differ, so it asks this function for the source
    // row.
    m_delegate = new LogLineDelegate(
        m_model, [this](int row) { return filtering() ? m_filter->source_row(row) : row; }, this);
    list->setItemDelegate(m_delegate);
    list->setModel(m_model);
    layout->addWidget(list, 1);

    info_label = new QLabel();
    info_label->setWordWrap(true);
    // It shows what the server said: never as markup.
    info_label->setTextFormat(Qt::PlainText);
    info_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(info_label);

    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    // Acts only while the list itself has the focus, so the search field keeps its own copy
    // shortcut.
    copy->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(copy);

    m_search_timer.setSingleShot(true);
    m_search_timer.setInterval(SEARCH_PAUSE_MS);

    connect(copy, &QAction::triggered, this, &LogView::_copy);
    connect(older_btn, &QPushButton::clicked, this, &LogView::_load_older);
    connect(all_btn, &QPushButton::clicked, this, &LogView::_load_all);
    connect(cancel_btn, &QPushButton::clicked, this, &LogView::_cancel);
    // toggled also fires when code calls setChecked(), not just on a click. Code that merely
    // brings the button in line with the loader therefore blocks its signals first, or _set_live()
    // would run again.
    connect(live_btn, &QPushButton::toggled, this, &LogView::_set_live);
    connect(save_btn, &QPushButton::clicked, this, &LogView::save_as);
    connect(timestamps_box, &QCheckBox::toggled, this, &LogView::_show_timestamps);
    connect(filter_box, &QCheckBox::toggled, this, &LogView::_set_filtering);
    connect(regex_box, &QCheckBox::toggled, this, &LogView::apply_search);
    // Each change starts the interval afresh, so with 200 ms three quick keys lead to one search,
    // 200 ms after the last. The check box for regular expressions applies the search without this
    // pause.
    connect(search_edit, &QLineEdit::textChanged, &m_search_timer, qOverload<>(&QTimer::start));
    connect(&m_search_timer, &QTimer::timeout, this, &LogView::apply_search);
    connect(search_edit, &QLineEdit::returnPressed, this,
            [this] { find_next(!(QApplication::keyboardModifiers() & Qt::ShiftModifier)); });
    connect(next_btn, &QToolButton::clicked, this, [this] { find_next(true); });
    connect(previous_btn, &QToolButton::clicked, this, [this] { find_next(false); });
    connect(m_loader, &LogLoader::newest_loaded, this, &LogView::_on_newest);
    connect(m_loader, &LogLoader::older_loaded, this, &LogView::_on_older);
    connect(m_loader, &LogLoader::progress, this, &LogView::_on_progress);
    connect(m_loader, &LogLoader::live_lines, this, &LogView::_on_live_lines);
    connect(m_loader, &LogLoader::live_changed, this, &LogView::_on_live_changed);
    connect(m_model, &LogModel::dropped_changed, this, &LogView::_update_info);
    _update_controls();
    _update_info();
}

LogView::~LogView() = default;

// Both limits are raised to at least 1. A capacity below the number of rows held drops the oldest
// rows at once, so controls and info line are refreshed afterwards.
void LogView::set_limits(int newest_lines, int max_lines) {
    m_newest_lines = std::max(1, newest_lines);
    m_model->set_capacity(std::max(1, max_lines));
    _update_controls();
    _update_info();
}

// The model set on the list is the only record of the filter being on; there is no flag beside it
// that could disagree.
bool LogView::filtering() const { return list->model() == m_filter; }

// Choosing the same container over the same connection again changes nothing, so the lines and the
// scroll position stay. Otherwise all state of the old container is reset before a load may begin.
// An empty id leaves the view without a container.
void LogView::set_container(std::shared_ptr<SSHManager> connection, const QString& id,
                            const QString& name) {
    if (connection == m_connection && id == m_loader->container_id())
        return;
    m_connection = std::move(connection);
    m_name = name;
    // The loader ends following on the server and drops what is on its way.
    m_loader->set_container(id.isEmpty() ? nullptr : m_connection, id);
    // An answer for the previous container no longer finds its number here and is ignored.
    m_newest_request = m_older_request = 0;
    m_loaded = m_reached_start = false;
    m_error.clear();
    m_note.clear();
    m_widest = 0;
    m_current_match = -1;
    m_delegate->set_current_row(-1);
    m_model->clear();
    {
        const QSignalBlocker quiet(live_btn);
        live_btn->setChecked(false);
    }
    progress_bar->hide();
    cancel_btn->hide();
    // A hidden view loads nothing yet: with m_loaded false and no error noted, showEvent() starts
    // the load once it is seen.
    if (!id.isEmpty() && isVisible())
        load_newest();
    _update_controls();
    _update_info();
}

// Starts the newest lines afresh. The old lines stay in the list until the answer arrives in
// _on_newest(), which replaces them or, on an error, clears them.
void LogView::load_newest() {
    if (m_loader->container_id().isEmpty())
        return;
    {
        const QSignalBlocker quiet(live_btn);
        live_btn->setChecked(false);
    }
    m_error.clear();
    // A block of older lines still on its way belongs above the lines about to be replaced, so it
    // is disowned.
    m_older_request = 0;
    progress_bar->hide();
    cancel_btn->hide();
    m_newest_request = m_loader->load_newest(m_newest_lines);
    _update_controls();
    _update_info();
}

void LogView::_on_newest(quint64 request, const QList<LogLine>& lines, bool reached_start,
                         const QString& error) {
    if (request != m_newest_request)
        return;
    m_newest_request = 0;
    // The remembered row belongs to the lines now being replaced and would point at an unrelated
    // one.
    m_current_match = -1;
    m_delegate->set_current_row(-1);
    if (!error.isEmpty()) {
        m_model->clear();
        _show_error(tr("Fehler beim Laden der Logs:\n%1").arg(error));
        return;
    }
    m_loaded = true;
    m_reached_start = reached_start;
    // Starting from 0 lets the rows become narrower again; within one load the width only grows.
    m_widest = 0;
    m_model->set_lines(lines);
    _fit_columns(0, m_model->rowCount() - 1);
    _scroll_to_bottom();
    _update_controls();
    _update_info();
}

// Fetches one more block of m_newest_lines lines from before those held. It needs a finished first
// load to continue from, and does nothing while another load runs or once the start of the log is
// reached.
void LogView::_load_older() {
    if (!m_loaded || m_reached_start || m_loader->is_loading())
        return;
    m_error.clear();
    m_older_request = m_loader->load_older(m_newest_lines);
    _update_controls();
    _update_info();
}

void LogView::_load_all() {
    if (m_loader->is_loading() || m_reached_start)
        return;
    // With a capacity of 200,000 and 150,000 rows held, 50,000 lines are asked for.
    const int room = m_model->capacity() - m_model->rowCount();
    if (room <= 0)
        return;
    m_error.clear();
    // More than the view holds would go at once: only that many are read.
    m_older_request = m_loader->load_all(room);
    // 0 stands for no request under way, so the progress bar and the cancel button appear only
    // when a load really began.
    if (m_older_request != 0) {
        progress_bar->show();
        cancel_btn->show();
    }
    _update_controls();
    _update_info();
}

void LogView::_cancel() {
    m_loader->cancel();
    // Blocks of the cancelled load that still arrive are ignored; those already put into the model
    // stay.
    m_older_request = 0;
    progress_bar->hide();
    cancel_btn->hide();
    _update_controls();
    _update_info();
}

void LogView::_on_progress(quint64 request, qint64 bytes) {
    if (request != m_older_request)
        return;
    // Written straight to the label, so it lasts until the next _update_info() puts the text for
    // the current state in its place.
    info_label->setText(tr("Lade alle Logs… %1 gelesen").arg(QLocale().formattedDataSize(bytes)));
}

// May run several times for one request, since a large load can arrive in blocks. Each block is
// put on top of the one before, and blocks already taken in stay even when a later one fails.
void LogView::_on_older(quint64 request, const QList<LogLine>& lines, bool reached_start,
                        const QString& error) {
    if (request != m_older_request)
        return;
    // Asked of the loader: as long as it is still loading, more blocks follow, so the request
    // number, the progress bar and the cancel button must stay.
    const bool last = !m_loader->is_loading();
    if (last) {
        m_older_request = 0;
        progress_bar->hide();
        cancel_btn->hide();
    }
    if (!error.isEmpty()) {
        _show_error(tr("Fehler beim Laden der Logs:\n%1").arg(error));
        return;
    }
    // What was in view stays in view: the new lines go above it.
    // (Ids of older lines are below those shown, negative too.)
    const int top = _top_source_row();
    const std::optional<qint64> top_id =
        top < 0 ? std::nullopt : std::optional<qint64>(m_model->id_at(top));
    const int rows_before = m_model->rowCount();
    m_model->prepend(lines);
    // Counted from the model and not from the batch, because a model short of room takes in only
    // part of it.
    const int added = m_model->rowCount() - rows_before;
    if (last)
        m_reached_start = reached_start;
    // The new lines are rows 0 to added - 1; the others have been measured already.
    if (added > 0)
        _fit_columns(0, added - 1);
    // With 500 lines added above, a match in row 12 is now in row 512.
    if (m_current_match >= 0)
        m_current_match += added;
    m_delegate->set_current_row(m_current_match);
    if (top_id)
        _show_source_row(m_model->row_of(*top_id), true);
    else
        _scroll_to_bottom();
    _update_controls();
    _update_info();
}

void LogView::_set_live(bool on) {
    m_note.clear();
    if (on) {
        m_error.clear();
        m_loader->start_live();
        // Followed lines come after the newest: stick to them.
        _scroll_to_bottom();
    } else {
        // Up only during the call, so that a live_changed emitted from within stop_live() is known
        // as the person's own doing and _on_live_changed() leaves no note about the container
        // having ended.
        m_stopping = true;
        m_loader->stop_live();
        m_stopping = false;
    }
    _update_controls();
    _update_info();
}

void LogView::_on_live_lines(const QList<LogLine>& lines) {
    // Must be asked before append(): new rows raise the scroll bar's maximum, and a list that
    // stood at the end would no longer seem to.
    const bool stick = _at_bottom();
    const int top = stick ? -1 : _top_source_row();
    const std::optional<qint64> top_id =
        top < 0 ? std::nullopt : std::optional<qint64>(m_model->id_at(top));
    const int rows_before = m_model->rowCount();
    const qint64 dropped_before = m_model->dropped();
    m_model->append(lines);
    // Lines that went from the top moved every remaining row up by this many. With 300 dropped, a
    // match in row 1,000 is now in row 700, and one in row 250 is gone and becomes -1.
    const int dropped = static_cast<int>(m_model->dropped() - dropped_before);
    if (m_current_match >= 0) {
        m_current_match -= dropped;
        if (m_current_match < 0)
            m_current_match = -1;
        m_delegate->set_current_row(m_current_match);
    }
    // With 200,000 rows before and 300 dropped, the new lines begin at row 199,700. A batch larger
    // than the capacity can drop more than there were rows; the lower bound then has all rows
    // measured.
    const int first_new = std::max(0, rows_before - dropped);
    _fit_columns(first_new, m_model->rowCount() - 1);
    _update_info();
    if (stick) {
        _scroll_to_bottom();
    } else if (top_id) {
        // Read where the person scrolled to, though the oldest lines go.
        const int row = m_model->row_of(*top_id);
        // When the line at the top was itself dropped, the oldest one still held takes its place.
        _show_source_row(row < 0 ? 0 : row, true);
    }
    _update_controls();
}

// The loader decides what the button shows, whether following began, failed or ended. A failure
// goes out as an error; an end without one, and outside _set_live(), becomes a note behind the
// line count.
void LogView::_on_live_changed(bool live, const QString& error) {
    {
        const QSignalBlocker quiet(live_btn);
        live_btn->setChecked(live);
    }
    if (!error.isEmpty())
        _show_error(tr("Live beendet: %1").arg(error));
    else if (!live && !m_stopping)
        m_note = tr("Live beendet: der Container läuft nicht (mehr).");
    _update_controls();
    _update_info();
}

void LogView::_show_timestamps(bool on) {
    m_model->set_show_timestamps(on);
    // An empty range measures no line, but the width is still worked out anew with or without the
    // columns for the time.
    _fit_columns(0, -1);
}

// Gives the selected lines as they were delivered, in the order of the log. Taking them from
// text_at() keeps what display_text() would cut or replace by symbols.
QString LogView::selected_text() const {
    QList<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
        rows << (filtering() ? m_filter->source_row(index.row()) : index.row());
    // The selection lists its rows in no promised order, for instance when they were picked one by
    // one with Ctrl.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows) {
        if (row < 0)
            continue;
        QString line = m_model->text_at(row).toString();
        if (m_model->show_timestamps()) {
            const QString shown = m_model->display_text(row);
            // Only the time is taken from the shown text: its first 24 characters, the blank
            // behind it included.
            line.prepend(shown.left(TIME_COLUMNS));
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

void LogView::_copy() {
    const QString text = selected_text();
    // Copying with nothing selected leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// Saves all lines the model holds, also those the filter hides at the moment.
void LogView::save_as() {
    if (m_model->rowCount() == 0)
        return;
    // Without a name, the first 12 characters of the container's id serve. A slash would be read
    // as a folder, so "web/api" is offered as "web_api.log".
    QString base = m_name.isEmpty() ? m_loader->container_id().left(12) : m_name;
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path =
        message_box::save_file_name(this, tr("Logs speichern"), base + QStringLiteral(".log"),
                                    tr("Logdateien (*.log *.txt);;Alle Dateien (*)"));
    if (path.isEmpty())
        return;
    const QString error = m_model->save(path);
    if (!error.isEmpty())
        message_box::critical(this, tr("Speichern fehlgeschlagen"),
                              tr("Die Logs konnten nicht gespeichert werden:\n%1").arg(error));
}

void LogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Loads on first sight only. After a failed load m_error is still set, so switching back and
    // forth does not repeat the attempt; choosing another container clears it.
    if (!m_loaded && m_newest_request == 0 && m_error.isEmpty() &&
        !m_loader->container_id().isEmpty())
        load_newest();
}

// Following does not resume by itself when the view is shown again: the button stays off until it
// is pressed.
void LogView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Out of sight (another tab or view), nothing is followed; a minimised
    // window still follows.
    if (!event->spontaneous() && m_loader->is_live()) {
        m_loader->stop_live();
        const QSignalBlocker quiet(live_btn);
        live_btn->setChecked(false);
        _update_controls();
    }
}

// The text remains in the info line, ahead of everything else, until a new load, following or
// another container clears m_error.
void LogView::_show_error(const QString& text) {
    m_error = text;
    _update_controls();
    _update_info();
}

void LogView::_update_controls() {
    const bool container = !m_loader->container_id().isEmpty();
    const bool loading = m_newest_request != 0 || m_loader->is_loading();
    // Once lines went for want of room, what lies before them is not
    // loaded again: it would go at once.
    const bool room = m_model->dropped() == 0 && m_model->rowCount() < m_model->capacity();
    older_btn->setEnabled(container && m_loaded && !m_reached_start && !loading && room);
    // Also offered before any load has succeeded, as long as the model is empty; older lines, by
    // contrast, need loaded ones to go before.
    all_btn->setEnabled(container && !m_reached_start && !loading && room &&
                        (m_loaded || m_model->rowCount() == 0));
    // Only a pending load of the newest lines stands in the way, since it is about to replace the
    // rows; older lines may load while following.
    live_btn->setEnabled(container && m_newest_request == 0);
    save_btn->setEnabled(m_model->rowCount() > 0);
    const bool searching = !m_search.is_empty() && m_search.is_valid();
    next_btn->setEnabled(searching);
    previous_btn->setEnabled(searching);
}

// The first state that applies decides the text: an error, no container, a load under way, and
// only then the line count with its additions. Before a first load none may apply, and the label
// is empty.
void LogView::_update_info() {
    QString text;
    bool problem = false;
    if (!m_error.isEmpty()) {
        text = m_error;
        problem = true;
    } else if (m_loader->container_id().isEmpty()) {
        text = tr("Kein Container ausgewählt");
    } else if (m_newest_request != 0) {
        text = tr("Lade Logs...");
    } else if (m_older_request != 0) {
        text = tr("Lade ältere Zeilen…");
    } else if (m_loaded) {
        const QLocale locale;
        text = tr("%1 Zeilen").arg(locale.toString(m_model->rowCount()));
        // Lines dropped for want of room are the oldest, so even a log read back to its start is
        // then no longer shown from there.
        if (m_reached_start && m_model->dropped() == 0)
            text += QStringLiteral(" · ") + tr("vom Anfang an");
        if (m_model->dropped() == 0 && !m_reached_start &&
            m_model->rowCount() >= m_model->capacity())
            text += QStringLiteral(" · ") + tr("ältere nicht geladen (höchstens %1 Zeilen)")
                                                .arg(locale.toString(m_model->capacity()));
        if (m_model->dropped() > 0)
            text += QStringLiteral(" · ") + tr("%1 ältere Zeilen verworfen (höchstens %2 Zeilen)")
                                                .arg(locale.toString(m_model->dropped()),
                                                     locale.toString(m_model->capacity()));
        if (m_loader->is_live())
            text += QStringLiteral(" · ") + tr("Live");
        else if (!m_note.isEmpty())
            text += QStringLiteral(" · ") + m_note;
        if (!m_search.is_valid()) {
            text += QStringLiteral(" · ") + m_search.error();
            problem = true;
        } else if (!m_search.is_empty()) {
            if (filtering())
                text += QStringLiteral(" · ") +
                        tr("%1 Treffer").arg(locale.toString(m_filter->rowCount()));
            if (m_not_found)
                text += QStringLiteral(" · ") + tr("Kein Treffer");
        }
    }
    info_label->setText(text);
    info_label->setStyleSheet(problem ? QStringLiteral("color: #e74c3c;")
                                      : QStringLiteral("color: gray;"));
}

// Widens m_widest by the lines of rows first to last and derives the common row width from it. An
// empty range, such as 0 to -1, leaves m_widest alone.
void LogView::_fit_columns(int first, int last) {
    for (int row = first; row <= last; ++row)
        m_widest =
            std::max<int>(m_widest, static_cast<int>(std::min<qsizetype>(
                                        m_model->text_at(row).size(), LogModel::DISPLAY_CHARS)));
    // Rounds up to the next step of 40: a widest line of 95 characters gives (95 + 39) / 40 = 3
    // steps, so 120 columns. With no text at all it is still one step.
    int columns = std::max(1, (m_widest + COLUMN_STEP - 1) / COLUMN_STEP) * COLUMN_STEP;
    if (m_model->show_timestamps())
        columns += TIME_COLUMNS;
    // Lines growing from 81 to 120 characters end here, and the view is spared a new layout.
    if (columns == m_delegate->columns())
        return;
    m_delegate->set_columns(columns);
    // Every row has the same size: the view measures one and lays out anew.
    emit m_delegate->sizeHintChanged(list->model()->index(0, 0));
}

bool LogView::_at_bottom() const {
    const QScrollBar* bar = list->verticalScrollBar();
    // When all rows fit there is nothing to scroll and the value equals the maximum, so a short
    // list counts as being at the bottom and follows new lines.
    return bar->value() >= bar->maximum();
}

void LogView::_scroll_to_bottom() { list->scrollToBottom(); }

int LogView::_top_source_row() const {
    // A point just inside the corner hits the topmost visible row. It hits none when the list is
    // empty, which gives -1.
    const QModelIndex top = list->indexAt(QPoint(1, 1));
    if (!top.isValid())
        return -1;
    return filtering() ? m_filter->source_row(top.row()) : top.row();
}

void LogView::_show_source_row(int source_row, bool at_top) {
    if (source_row < 0)
        return;
    const int row = filtering() ? m_filter->row_for_source(source_row) : source_row;
    // The filter may not show this line; the list then stays where it is.
    if (row < 0)
        return;
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index,
                   at_top ? QAbstractItemView::PositionAtTop : QAbstractItemView::PositionAtCenter);
}
