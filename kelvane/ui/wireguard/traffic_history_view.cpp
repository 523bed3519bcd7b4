/*
 * Shows traffic totals and a chart for a peer or an interface and exports monthly sums as CSV.
 * Figures are asked of the store and arrive later through one signal; the request number kept for
 * each purpose tells which answer belongs where. Changing the scope or range forgets the pending
 * numbers concerned, so late answers match nothing. The query is kept beside the number, because
 * the answer carries only the sums.
 */
#include "ui/wireguard/traffic_history_view.h"

#include "controllers/wireguard/peer_traffic.h"
#include "controllers/wireguard/wireguard_controller.h"
#include "core/history/history_store.h"
#include "ui/message_box.h"
#include "ui/wireguard/traffic_bars.h"
#include "ui/wireguard/traffic_chart.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// "↓ 1.50 MiB ↑ 20.00 KiB", "≥" before what is the least that went (the
// counters were reset meanwhile), "–" when nothing was recorded.
QString amount_text(const TrafficAmount& amount) {
    // No bucket means nothing was recorded, which differs from recorded buckets that add up to 0
    // bytes.
    if (amount.buckets == 0)
        return QStringLiteral("–");
    const QString least = (amount.flags & TRAFFIC_PARTIAL) ? QStringLiteral("≥ ") : QString();
    return QStringLiteral("%1↓ %2  ↑ %3")
        .arg(least, wg_bytes_text(amount.rx), wg_bytes_text(amount.tx));
}

// A label under some of a chart's buckets: the hour, the day, the month.
QStringList bucket_labels(const TrafficQuery& query, TrafficHistoryView::Range range) {
    // Every period adds an entry for the known ranges, an empty one if need be, so that the index
    // of a label stays that of its bar.
    QStringList labels;
    for (int i = 0; i < query.periods.size(); ++i) {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(query.periods[i].from);
        switch (range) {
        case TrafficHistoryView::Range::Hours24:
            // With 24 periods this labels the indexes 0, 3, 6 up to 21, eight in all; more would
            // crowd the axis.
            labels << (i % 3 == 0 ? start.toString(QStringLiteral("HH")) : QString());
            break;
        case TrafficHistoryView::Range::Days30:
            labels << (i % 5 == 0 ? start.toString(QStringLiteral("dd.MM.")) : QString());
            break;
        case TrafficHistoryView::Range::Months12:
            labels << start.toString(QStringLiteral("MM/yy"));
            break;
        case TrafficHistoryView::Range::Live: break;
        }
    }
    return labels;
}

} // namespace

TrafficHistoryView::TrafficHistoryView(TrafficChart* live, QWidget* parent)
    : QWidget(parent), m_live(live) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    totals_label = new QLabel();
    totals_label->setObjectName(QStringLiteral("traffic_totals"));
    totals_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(totals_label, 1);
    range_box = new QComboBox();
    // The entries must stay in the order of the Range values, because the index is cast to Range
    // and back.
    range_box->addItem(tr("10 Minuten (live)"));
    range_box->addItem(tr("24 Stunden"));
    range_box->addItem(tr("30 Tage"));
    range_box->addItem(tr("12 Monate"));
    row->addWidget(range_box);
    export_btn = new QPushButton(tr("Exportieren…"));
    export_btn->setToolTip(tr("Die Monatssummen als CSV-Datei speichern"));
    row->addWidget(export_btn);
    layout->addLayout(row);
    m_stack = new QStackedWidget();
    // The live chart has to be page 0 and the bars page 1, as set_range switches by these numbers.
    // Adding it also makes the stack its parent.
    m_stack->addWidget(live);
    bars = new TrafficBars();
    m_stack->addWidget(bars);
    layout->addWidget(m_stack, 1);

    // Connected only now: adding the first entry already changes the current index, and set_range
    // would then run before the bars and the stack exist.
    connect(range_box, &QComboBox::currentIndexChanged, this,
            [this](int index) { set_range(static_cast<Range>(index)); });
    connect(export_btn, &QPushButton::clicked, this, &TrafficHistoryView::_export);
    show_scope(std::nullopt, QString());
}

void TrafficHistoryView::set_store(HistoryStore* store) {
    // Without this, answers of the former store would still arrive, and their numbers could equal
    // those of the new one.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &HistoryStore::traffic_loaded, this, &TrafficHistoryView::_on_loaded);
    refresh();
}

// Totals and chart are emptied at once, so the old figures never stand under the new scope while
// the answer is awaited. A running export keeps its number and still finishes, as its query and
// path were stored when it began.
void TrafficHistoryView::show_scope(const std::optional<TrafficScope>& scope,
                                    const QString& title) {
    m_scope = scope;
    m_title = title;
    // What was asked for the scope before is not this one's.
    m_summary_request = m_chart_request = 0;
    bars->clear();
    totals_label->clear();
    export_btn->setEnabled(m_scope.has_value() && m_store);
    refresh();
}

void TrafficHistoryView::set_range(Range range) {
    m_range = range;
    // Changing the box calls set_range once more through its signal; there the index already
    // matches, so it goes no deeper. What that inner call asked for is forgotten by the reset
    // below and asked again.
    if (range_box->currentIndex() != static_cast<int>(range))
        range_box->setCurrentIndex(static_cast<int>(range));
    m_chart_request = 0;
    bars->clear();
    m_stack->setCurrentIndex(range == Range::Live ? 0 : 1);
    _ask_chart();
}

void TrafficHistoryView::refresh() {
    _ask_summary();
    _ask_chart();
}

void TrafficHistoryView::_ask_summary() {
    if (!m_store || !m_scope) {
        totals_label->clear();
        return;
    }
    m_summary_request =
        m_store->load_traffic(traffic_summary_query(*m_scope, QDateTime::currentSecsSinceEpoch()));
}

void TrafficHistoryView::_ask_chart() {
    if (m_range == Range::Live || !m_store || !m_scope)
        return;
    // Live has returned above, so what is left after the two comparisons is Months12.
    const TrafficChartRange range = m_range == Range::Hours24  ? TrafficChartRange::Hours24
                                    : m_range == Range::Days30 ? TrafficChartRange::Days30
                                                               : TrafficChartRange::Months12;
    // Kept for the answer, whose labels are made from the periods of this query.
    m_chart_query = traffic_chart_query(*m_scope, range, QDateTime::currentSecsSinceEpoch());
    m_chart_request = m_store->load_traffic(m_chart_query);
}

// Matches an answer to what was asked last for each purpose. 0 stands for no pending request and
// has to be turned away first, or it would equal a number that was reset.
void TrafficHistoryView::_on_loaded(quint64 request, const QList<TrafficAmount>& sums) {
    if (request == 0)
        return;
    // The text below reads three sums: today, this month and last month.
    if (request == m_summary_request && sums.size() == 3) {
        totals_label->setText(
            tr("Heute %1 · Dieser Monat %2 · Letzter Monat %3")
                .arg(amount_text(sums[0]), amount_text(sums[1]), amount_text(sums[2])));
        // One flagged sum is enough to bring the longer explanation.
        int flags = 0;
        for (const TrafficAmount& a : sums)
            flags |= a.flags;
        totals_label->setToolTip(
            flags ? tr("↓ empfangen, ↑ gesendet. „≥“: die Zähler wurden zwischendurch "
                       "zurückgesetzt, es ist mindestens so viel. Zeiten ohne Abfrage "
                       "(Kelvane lief nicht) sind gleichmäßig verteilt.")
                  : tr("↓ empfangen, ↑ gesendet"));
    } else if (request == m_chart_request) {
        bars->show_amounts(m_title, sums, bucket_labels(m_chart_query, m_range));
    } else if (request == m_export_request) {
        // Cleared before any box opens, so the export counts as done whether writing works or
        // fails.
        m_export_request = 0;
        QSaveFile file(m_export_path);
        const QByteArray csv = traffic_months_csv(m_export_query, sums);
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a
        // failure before that leaves an existing file as it was. A short write counts as a failure
        // too.
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
            const QString error = file.errorString();
            message_box::critical(this, tr("Exportieren"),
                                  tr("%1 konnte nicht geschrieben werden:\n%2")
                                      .arg(QDir::toNativeSeparators(m_export_path), error));
            emit export_failed(error);
            return;
        }
        emit exported(m_export_path);
    }
}

void TrafficHistoryView::_export() {
    if (!m_store || !m_scope)
        return;
    QString name = m_scope->server + QLatin1Char('-') + m_scope->interface;
    // A public key in the scope means a single peer, and m_title then holds what it is shown as.
    if (!m_scope->public_key.isEmpty())
        name += QLatin1Char('-') + m_title;
    // A file name of the visible characters only.
    for (QChar& c : name) {
        // Letters of any script stay. A server "host:2222" with the interface "wg0" gives
        // "host_2222-wg0-monate.csv".
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    const QString path = message_box::save_file_name(
        this, tr("Monatssummen exportieren"),
        QDir::home().filePath(name + QStringLiteral("-monate.csv")), tr("CSV-Dateien (*.csv)"));
    if (path.isEmpty())
        return;
    // Path and query are fixed here, since scope and title may have changed by the time the answer
    // comes.
    m_export_path = path;
    m_export_query = traffic_months_query(*m_scope, QDateTime::currentSecsSinceEpoch());
    m_export_request = m_store->load_traffic(m_export_query);
}
