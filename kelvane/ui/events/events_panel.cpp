/*
 * Shows the history's events in a table under filters for server, kind and text, and lets the
 * person open them or mark them seen. A changed filter leads to reload, which stores the filters
 * in m_query and asks the history for matching events; _loaded accepts only the answer to the
 * latest request. Events recorded later are checked against the same m_query and added to the
 * model. The footer follows the model's signals and the history's unseen counts, so code that
 * changes rows need not refresh it.
 */
#include "ui/events/events_panel.h"

#include "core/history/history_store.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The kind filter's first two items; each kind follows in the order of
// watch_kinds().
constexpr int ALL_KINDS_ITEM = 0;
constexpr int PROBLEMS_ITEM = 1;
// These numbers must match the order in which the constructor fills the combo box, since query()
// works from the item's index.
constexpr int FIRST_KIND_ITEM = 2;

QList<WatchKind> problem_kinds() {
    QList<WatchKind> kinds;
    for (WatchKind kind : watch_kinds()) {
        if (watch_kind_is_problem(kind))
            kinds.append(kind);
    }
    return kinds;
}

} // namespace

EventsPanel::EventsPanel(HistoryStore& history, QWidget* parent)
    : QWidget(parent), m_history(history) {
    m_model = new EventsModel(this);
    m_typing = new QTimer(this);
    m_typing->setSingleShot(true);
    m_typing->setInterval(TYPING_PAUSE_MS);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* title = new QLabel(tr("Ereignisse"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    top->addWidget(title);
    top->addStretch();
    server_combo = new QComboBox();
    server_combo->setObjectName(QStringLiteral("events_server_filter"));
    // This item carries no data, and that is how query() and set_servers tell it from a real
    // server name.
    server_combo->addItem(tr("Alle Server"));
    server_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(server_combo);
    kind_combo = new QComboBox();
    kind_combo->setObjectName(QStringLiteral("events_kind_filter"));
    kind_combo->addItem(tr("Alle Ereignisse"));
    kind_combo->addItem(tr("Nur Probleme"));
    for (WatchKind kind : watch_kinds())
        kind_combo->addItem(watch_kind_text(kind));
    top->addWidget(kind_combo);
    filter_edit = new QLineEdit();
    filter_edit->setObjectName(QStringLiteral("events_filter"));
    filter_edit->setPlaceholderText(tr("Filtern…"));
    filter_edit->setToolTip(tr("Name oder ID des Objekts, Details oder Server"));
    filter_edit->setClearButtonEnabled(true);
    filter_edit->setMaximumWidth(240);
    top->addWidget(filter_edit);
    layout->addLayout(top);

    problem_label = new QLabel();
    problem_label->setObjectName(QStringLiteral("events_problem"));
    problem_label->setWordWrap(true);
    problem_label->setStyleSheet(
        QStringLiteral("color: #e67e22; background-color: #3a2d1e; border: 1px solid #e67e22; "
                       "border-radius: 3px; padding: 4px 8px;"));
    problem_label->hide();
    layout->addWidget(problem_label);

    table = new QTableView();
    table->setObjectName(QStringLiteral("events_table"));
    table->setModel(m_model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    _fit_columns();
    layout->addWidget(table);

    auto* bottom = new QHBoxLayout();
    status_label = new QLabel();
    status_label->setObjectName(QStringLiteral("events_status"));
    bottom->addWidget(status_label);
    bottom->addStretch();
    mark_all_btn = new QPushButton(tr("Alle als gelesen markieren"));
    mark_all_btn->setObjectName(QStringLiteral("events_mark_all"));
    bottom->addWidget(mark_all_btn);
    layout->addLayout(bottom);

    // Connected only after the combo boxes are filled: adding the first item to an empty one
    // changes its current index and would start a load too early.
    connect(server_combo, &QComboBox::currentIndexChanged, this, &EventsPanel::reload);
    connect(kind_combo, &QComboBox::currentIndexChanged, this, &EventsPanel::reload);
    // Each keystroke restarts the single-shot timer, so a load comes only once typing has paused
    // for TYPING_PAUSE_MS.
    connect(filter_edit, &QLineEdit::textChanged, m_typing, qOverload<>(&QTimer::start));
    connect(m_typing, &QTimer::timeout, this, &EventsPanel::reload);
    connect(table, &QTableView::activated, this, &EventsPanel::_activate);
    connect(mark_all_btn, &QPushButton::clicked, this, &EventsPanel::_mark_all_seen);

    connect(&m_history, &HistoryStore::loaded, this, &EventsPanel::_loaded);
    connect(&m_history, &HistoryStore::recorded, this, &EventsPanel::_recorded);
    connect(&m_history, &HistoryStore::unseen_counts_changed, this, &EventsPanel::_counts_changed);
    connect(&m_history, &HistoryStore::problem, this, &EventsPanel::_show_problem);
    connect(&m_history, &HistoryStore::problem_cleared, this, &EventsPanel::_clear_problem);

    // These two signals share one signature and fit in one list; the other two differ and are
    // connected on their own.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &EventsPanel::_update_footer);
    connect(m_model, &QAbstractItemModel::modelReset, this, &EventsPanel::_update_footer);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &EventsPanel::_update_footer);

    _update_footer();
    // The counts were told when the history opened, perhaps before this
    // view was made.
    m_history.unseen_counts();
    reload();
}

void EventsPanel::_fit_columns() {
    // Widths from the font rather than fitted to the rows: measuring
    // thousands of rows on every batch would stall the window, and columns
    // that jump while events come in are hard to read. Set again once the
    // window's style sheet has given the table its font.
    QFont bold = table->font();
    // Unseen rows are drawn bold and so are the widest; measuring the plain font would cut them
    // off.
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The sample has the shape of the model's time format. The icon's width leaves room for the
    // unseen mark, and 48 pixels are spare.
    table->setColumnWidth(EventsModel::TIME,
                          metrics.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) +
                              table->iconSize().width() + 48);
    table->setColumnWidth(EventsModel::SERVER, metrics.horizontalAdvance(QLatin1Char('x')) * 16);
    table->setColumnWidth(EventsModel::KIND, metrics.horizontalAdvance(QLatin1Char('x')) * 26);
    // The details column gets no width here, because the last section stretches over what is left.
    table->setColumnWidth(EventsModel::OBJECT, metrics.horizontalAdvance(QLatin1Char('x')) * 24);
}

void EventsPanel::showEvent(QShowEvent* event) {
    // Done on the first show only, so widths the person has dragged since then survive hiding and
    // showing.
    if (!m_fitted) {
        m_fitted = true;
        _fit_columns();
    }
    QWidget::showEvent(event);
}

void EventsPanel::set_servers(const QStringList& names) {
    const QVariant current = server_combo->currentData();
    {
        // Without the blocker, removing and adding items would move the current index and start
        // loads for filters nobody chose.
        const QSignalBlocker blocker(server_combo);
        while (server_combo->count() > 1)
            server_combo->removeItem(1);
        for (const QString& name : names)
            server_combo->addItem(name, name);
        // findData gives -1 for a server that is no longer listed, and max turns that into item 0,
        // all servers.
        server_combo->setCurrentIndex(
            current.isValid() ? std::max(0, server_combo->findData(current)) : 0);
    }
    // Compares the names, not the positions: a chosen server that moves from item 1 to item 3
    // loads nothing, one that vanished does.
    if (server_combo->currentData() != current)
        reload();
}

void EventsPanel::show_server(const QString& name) {
    if (name.isEmpty()) {
        // Choosing an item loads through the combo box's signal, which comes only when the index
        // changes; asking for the server already chosen loads nothing.
        server_combo->setCurrentIndex(0);
        return;
    }
    int item = server_combo->findData(name);
    if (item < 0) {
        // Asked for before the list came: the filter holds it all the same.
        server_combo->addItem(name, name);
        item = server_combo->count() - 1;
    }
    server_combo->setCurrentIndex(item);
}

HistoryQuery EventsPanel::query() const {
    HistoryQuery query;
    const QVariant server = server_combo->currentData();
    // With no data on the item, query.server stays unset, which stands for all servers.
    if (server.isValid())
        query.server = server.toString();
    const int kind = kind_combo->currentIndex();
    // Item 0 matches neither branch and leaves kinds as it is. Item 5 gives the kind at position 3
    // of watch_kinds() (5 - 2).
    if (kind == PROBLEMS_ITEM)
        query.kinds = problem_kinds();
    else if (kind >= FIRST_KIND_ITEM)
        query.kinds = {watch_kinds().value(kind - FIRST_KIND_ITEM)};
    static_assert(ALL_KINDS_ITEM == 0, "the first item lets every kind through");
    // A field holding only spaces filters like an empty one.
    query.text = filter_edit->text().trimmed();
    // Asking for more than the model holds would be wasted, since set_events cuts the surplus.
    query.limit = m_model->max_rows();
    return query;
}

void EventsPanel::reload() {
    // The text typed so far goes into this query, so a pending timer would only load the same
    // again.
    m_typing->stop();
    // Kept as a copy because the fields may change before the next load, while _recorded and the
    // marking must fit the rows now shown.
    m_query = query();
    // _loaded compares with the number returned here, so the answer has to arrive after load has
    // returned.
    m_request = m_history.load(m_query);
    _update_footer();
}

// True from the first keystroke, through the typing pause, until the latest request is answered.
// Answers to older requests do not end it, as they never reach m_answered.
bool EventsPanel::loading() const { return m_typing->isActive() || m_answered != m_request; }

void EventsPanel::_loaded(quint64 request, const QList<WatchEvent>& events) {
    // An answer to an earlier filter (or to another view's question) is not
    // what the filters ask for now.
    if (request != m_request)
        return;
    m_answered = request;
    m_model->set_events(events);
}

void EventsPanel::_recorded(const QList<WatchEvent>& events) {
    QList<WatchEvent> shown;
    for (const WatchEvent& event : events) {
        if (history_query_matches(m_query, event))
            shown.append(event);
    }
    if (!shown.isEmpty())
        m_model->add(shown);
}

void EventsPanel::_counts_changed(const QHash<QString, int>& counts) {
    m_unseen_by_server = counts;
    _update_footer();
}

void EventsPanel::_show_problem(const QString& message) {
    problem_label->setText(message);
    problem_label->show();
}

void EventsPanel::_clear_problem() {
    problem_label->hide();
    problem_label->clear();
    // Events that waited in memory are in the file now, with their ids.
    reload();
}

void EventsPanel::_activate(const QModelIndex& index) {
    const WatchEvent* event = m_model->event_at(index.row());
    if (!event)
        return;
    const qint64 id = event->id;
    // An event with id 0 cannot be named to the history, so it is opened but stays unseen.
    if (!event->seen && id != 0) {
        // The model is told as well, so that the row loses its mark and bold font at once and not
        // at the next load.
        m_history.mark_seen({id});
        m_model->mark_seen({id});
    }
    // A copy: whoever opens it may change the rows meanwhile.
    const WatchEvent opened = *m_model->event_at(index.row());
    // Sent for events already seen too, and last, after the marking is done.
    emit open_requested(opened);
}

void EventsPanel::_mark_all_seen() {
    // Only the server narrows this. Kind and text are not passed on, so unseen events hidden by
    // those filters are marked too. The server comes from m_query, the one the rows were loaded
    // for.
    m_history.mark_all_seen(m_query.server);
    m_model->mark_all_seen(m_query.server);
}

void EventsPanel::_update_footer() {
    const int rows = m_model->rowCount(), unseen = m_model->unseen_count();
    // The singular is chosen by hand, as tr() picks plural forms only with a translation loaded:
    // "1 Ereignis, 0 ungelesen", "12 Ereignisse, 3 ungelesen".
    status_label->setText(
        (rows == 1 ? tr("%n Ereignis", nullptr, rows) : tr("%n Ereignisse", nullptr, rows)) +
        QStringLiteral(", ") + tr("%n ungelesen", nullptr, unseen));
    // Unseen events may lie beyond the rows shown (older, or of another
    // kind): the history's count says whether there is anything to mark.
    int stored = 0;
    // A server missing from the counts gives 0.
    if (m_query.server)
        stored = m_unseen_by_server.value(*m_query.server);
    else
        for (int count : std::as_const(m_unseen_by_server))
            stored += count;
    // Either count is enough: no unseen row in the table but 4 in the history still enables the
    // button.
    mark_all_btn->setEnabled(unseen > 0 || stored > 0);
}
