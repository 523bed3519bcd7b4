/*
 * Shows the hosts of an import plan as a table and hands back the ticked ones as server configs;
 * it stores nothing itself. Table row r always stands for m_plan.rows[r], so the table must not be
 * sorted or have rows removed. The choice lives only in the check states of the first column: the
 * constructor gives tick boxes to importable rows and locks the others, each tick updates the
 * import button, and selected_servers() reads the ticks back.
 */
#include "ui/servers/ssh_import_dialog.h"

#include "ui/servers/group_combo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// COLUMNS stays last, as it is the count. The header labels and the cells of each row are listed
// in this same order.
enum Column { HOST, HOSTNAME, USER, PORT, KEY, JUMP, COLUMNS };

} // namespace

SshImportDialog::SshImportDialog(SshImportPlan plan, const QString& config_path,
                                 const QString& home, const QStringList& groups, QWidget* parent)
    : QDialog(parent), m_plan(std::move(plan)) {
    setWindowTitle(tr("Aus SSH-Konfiguration importieren"));
    setMinimumSize(1000, 440);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Hosts aus %1 – die gewählten werden als Server hinzugefügt:")
                                 .arg(config_path.toHtmlEscaped()));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // The size comes from m_plan, since the parameter has been moved from. The layout makes the
    // table a child of the dialog.
    host_table = new QTableWidget(static_cast<int>(m_plan.rows.size()), COLUMNS);
    host_table->setHorizontalHeaderLabels(
        {tr("Host"), tr("HostName"), tr("Benutzer"), tr("Port"), tr("Schlüssel"), tr("Jump-Host")});
    host_table->verticalHeader()->setVisible(false);
    host_table->setSelectionMode(QAbstractItemView::NoSelection);
    host_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    host_table->setTextElideMode(Qt::ElideMiddle);
    for (int r = 0; r < m_plan.rows.size(); ++r) {
        const SshImportRow& row = m_plan.rows[r];
        const ServerConfig& s = row.server;
        QString key = s.key_path.value_or(tr("(Agent)"));
        // With home "/home/u", "/home/u/.ssh/id" shows as "~/.ssh/id", while "/home/u2/id" stays
        // whole thanks to the slash. An empty home would match every absolute path, hence the
        // first test.
        if (!home.isEmpty() && key.startsWith(home + QLatin1Char('/')))
            key = QLatin1Char('~') + key.mid(home.size()); // shown short; stored whole
        const QStringList cells{s.name, s.host,     s.username, QString::number(row.host.port),
                                key,    s.jump_host};
        for (int c = 0; c < COLUMNS; ++c)
            host_table->setItem(r, c, new QTableWidgetItem(cells[c]));
        QTableWidgetItem* first = host_table->item(r, HOST);
        // An existing server outranks any other problem; an empty text means the row can be
        // imported.
        const QString blocked = row.exists ? tr("existiert bereits – übersprungen") : row.problem;
        if (blocked.isEmpty()) {
            first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
            // The box is drawn once the item has a check state. Nothing is ticked in advance.
            first->setCheckState(Qt::Unchecked);
        } else {
            for (int c = 0; c < COLUMNS; ++c) {
                // This also drops ItemIsUserCheckable, the flag by which set_checked() and
                // selected_servers() pass over locked rows.
                host_table->item(r, c)->setFlags(Qt::NoItemFlags); // shown greyed
                host_table->item(r, c)->setToolTip(blocked);
            }
            first->setText(s.name + QStringLiteral(" (") + blocked + QLatin1Char(')'));
        }
    }
    // Wide enough for each column's longest text, the tick box and the
    // style's padding; the last column takes what is left.
    const QFontMetrics metrics(host_table->font());
    // Measured after filling, so the reason added to a locked host counts. A host text of 100
    // pixels asks for 176, and a header of 60 for 100, so the column gets at least 176.
    for (int c = 0; c < COLUMNS; ++c) {
        int width = metrics.horizontalAdvance(host_table->horizontalHeaderItem(c)->text()) + 40;
        for (int r = 0; r < host_table->rowCount(); ++r)
            width = std::max(width, metrics.horizontalAdvance(host_table->item(r, c)->text()) +
                                        (c == HOST ? 76 : 48));
        host_table->setColumnWidth(c, width);
    }
    host_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(host_table, 1);

    notes_label = new QLabel(m_plan.notes.isEmpty() ? QString()
                                                    : tr("Hinweise:") + QLatin1Char('\n') +
                                                          m_plan.notes.join(QLatin1Char('\n')));
    notes_label->setWordWrap(true);
    notes_label->setVisible(!m_plan.notes.isEmpty());
    layout->addWidget(notes_label);

    auto* group_row = new QFormLayout();
    group_combo = make_group_combo(groups, QStringLiteral("import_group_combo"));
    group_row->addRow(tr("Gruppe (optional):"), group_combo);
    layout->addLayout(group_row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    import_btn = buttons->addButton(tr("Importieren"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only now: filling the table changes items too, and the slot needs every cell,
    // group_combo and import_btn to exist. The direct call below sets the button's first state.
    connect(host_table, &QTableWidget::itemChanged, this, &SshImportDialog::_update_import_button);
    _update_import_button();
}

// A row out of range has no item and is ignored, as is a locked one. A real change reaches the
// import button through itemChanged.
void SshImportDialog::set_checked(int row, bool checked) {
    QTableWidgetItem* item = host_table->item(row, HOST);
    if (item && (item->flags() & Qt::ItemIsUserCheckable))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QList<ServerConfig> SshImportDialog::selected_servers() const {
    QList<ServerConfig> out;
    const QString group = chosen_group(group_combo);
    for (int r = 0; r < m_plan.rows.size(); ++r) {
        const QTableWidgetItem* item = host_table->item(r, HOST);
        if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked) {
            // The group is written to the copy in the list, so m_plan stays as it was and a later
            // call can use another group.
            out << m_plan.rows[r].server;
            out.last().group = group;
        }
    }
    return out;
}

void SshImportDialog::_update_import_button() {
    import_btn->setEnabled(!selected_servers().isEmpty());
}
