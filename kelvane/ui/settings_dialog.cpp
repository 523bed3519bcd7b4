/*
 * Builds the settings form from a given AppConfig and turns the widgets back into an AppConfig on
 * request. The constructor fills each widget from the stored value and remembers the font, log
 * level and language it started with. config() starts from the stored copy, overwrites what the
 * widgets show, and compares those three with their starting values before replacing them. The
 * dialog writes nothing to disk and applies nothing itself: whoever opens it reads config() after
 * it was accepted.
 */
#include "ui/settings_dialog.h"

#include "core/logging.h"
#include "ui/translations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(const AppConfig& config, QWidget* parent)
    : QDialog(parent), m_config(config) {
    setWindowTitle(tr("Einstellungen"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();

    auto_connect_check = new QCheckBox(tr("Beim Start mit allen Servern verbinden"));
    auto_connect_check->setObjectName(QStringLiteral("auto_connect_check"));
    auto_connect_check->setChecked(config.auto_connect);
    form->addRow(QString(), auto_connect_check);

    update_check = new QCheckBox(tr("Beim Start nach Updates suchen"));
    update_check->setObjectName(QStringLiteral("update_check"));
    update_check->setChecked(config.check_updates_on_start);
    form->addRow(QString(), update_check);

    refresh_spin = new QSpinBox();
    refresh_spin->setObjectName(QStringLiteral("refresh_spin"));
    // The range has to be set before the value: a new QSpinBox goes from 0 to 99 and would cut a
    // stored 300 down to 99. The same order holds for the other spin boxes below. The minimum of 0
    // is also the value at which the special text replaces the number.
    refresh_spin->setRange(0, 3600);
    //: Unit after the refresh interval: seconds.
    refresh_spin->setSuffix(tr(" s"));
    //: The refresh interval 0: no automatic refresh.
    refresh_spin->setSpecialValueText(tr("aus"));
    // A stored 5000 is shown as 3600, and -5 as 0, which reads as switched off. config() returns
    // the number shown, not the one stored.
    refresh_spin->setValue(std::clamp(config.refresh_interval, 0, 3600));
    form->addRow(tr("Automatisch aktualisieren alle:"), refresh_spin);

    log_level_combo = new QComboBox();
    log_level_combo->setObjectName(QStringLiteral("log_level_combo"));
    log_level_combo->addItems(log_levels());
    // The lookup is case-sensitive, so a stored "debug" is looked up as "DEBUG". An unknown level
    // gives -1 and selects entry 1; because that index is remembered as the starting one, config()
    // leaves the unknown text as it was.
    const int level = static_cast<int>(log_levels().indexOf(config.log_level.toUpper()));
    m_initial_level = level < 0 ? 1 : level;
    log_level_combo->setCurrentIndex(m_initial_level);
    form->addRow(tr("Protokollstufe:"), log_level_combo);
    auto* log_path = new QLabel(tr("Protokoll: %1").arg(log_file_path()));
    // A long path wraps instead of widening the dialog, and it can be selected with the mouse for
    // copying.
    log_path->setWordWrap(true);
    log_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString(), log_path);

    // Each language by its own name, untranslated.
    language_combo = new QComboBox();
    language_combo->setObjectName(QStringLiteral("language_combo"));
    language_combo->addItem(QStringLiteral("Deutsch"), QStringLiteral("de"));
    language_combo->addItem(QStringLiteral("English"), QStringLiteral("en"));
    // findData() gives -1 for a language not in the list, which becomes 0, so a stored "fr" shows
    // the first entry. The stored code is not replaced as long as that entry stays selected.
    m_initial_language = std::max(0, language_combo->findData(config.language));
    language_combo->setCurrentIndex(m_initial_language);
    form->addRow(tr("Sprache:"), language_combo);
    language_note = new QLabel(tr("Die Sprache gilt ab dem nächsten Start."));
    language_note->setObjectName(QStringLiteral("language_note"));
    form->addRow(QString(), language_note);
    // The whole row, so that a hidden note leaves no gap.
    auto show_language_note = [this, form] {
        // The comparison is with the language the program runs in, not with the stored one. If
        // English was stored earlier in this run while German is still running, the note is there
        // as soon as the dialog opens.
        form->setRowVisible(language_note,
                            language_combo->currentData().toString() != running_language());
    };
    // The starting index was set before the signal is connected, so the note needs this first call
    // to match it.
    show_language_note();
    connect(language_combo, &QComboBox::currentIndexChanged, this, show_language_note);
    // Watching the servers.
    background_check = new QCheckBox(tr("Beim Schließen im Hintergrund weiterlaufen"));
    background_check->setObjectName(QStringLiteral("background_check"));
    background_check->setToolTip(tr("Das Fenster schließt sich, Kelvane beobachtet die Server "
                                    "weiter und meldet sich über das Symbol im Infobereich."));
    background_check->setChecked(config.run_in_background);
    form->addRow(QString(), background_check);

    stale_spin = new QSpinBox();
    stale_spin->setObjectName(QStringLiteral("stale_spin"));
    // The limits come from AppConfig. A stored value beyond them is moved to the nearer limit by
    // setValue(), and config() then returns that limit.
    stale_spin->setRange(AppConfig::MIN_HANDSHAKE_STALE_SECONDS,
                         AppConfig::MAX_HANDSHAKE_STALE_SECONDS);
    stale_spin->setSuffix(tr(" s"));
    stale_spin->setValue(config.handshake_stale_seconds);
    form->addRow(tr("Peer ohne Handshake melden nach:"), stale_spin);
    expired_peers_check = new QCheckBox(tr("Abgelaufene Peers automatisch deaktivieren"));
    expired_peers_check->setObjectName(QStringLiteral("expired_peers_check"));
    expired_peers_check->setToolTip(
        tr("Ein WireGuard-Peer, dessen Ablaufdatum gekommen ist, wird auf einem verbundenen "
           "Server deaktiviert, sobald Kelvane dessen WireGuard-Liste lädt; das steht dann in "
           "den Ereignissen. Nur solange Kelvane läuft."));
    expired_peers_check->setChecked(config.auto_disable_expired_peers);
    form->addRow(QString(), expired_peers_check);

    retention_spin = new QSpinBox();
    retention_spin->setObjectName(QStringLiteral("retention_spin"));
    retention_spin->setRange(1, AppConfig::MAX_HISTORY_RETENTION_DAYS);
    // The suffix follows the number: 1 gives the singular, 2 and above the plural. The range
    // starts at 1, so 0 does not occur.
    auto day_unit = [this](int days) {
        //: Unit after the days the event history keeps.
        retention_spin->setSuffix(days == 1 ? tr(" Tag") : tr(" Tage"));
    };
    connect(retention_spin, &QSpinBox::valueChanged, this, day_unit);
    retention_spin->setValue(config.history_retention_days);
    // valueChanged is emitted only when the value really changes. After setRange() the box already
    // stands at 1, so a stored 1 would emit nothing and leave the number without its unit.
    day_unit(retention_spin->value());
    form->addRow(tr("Ereignisse aufbewahren:"), retention_spin);

    // The Logs tab.
    log_newest_spin = new QSpinBox();
    log_newest_spin->setObjectName(QStringLiteral("log_newest_spin"));
    log_newest_spin->setRange(AppConfig::MIN_LOG_NEWEST_LINES, AppConfig::MAX_LOG_NEWEST_LINES);
    log_newest_spin->setGroupSeparatorShown(true);
    //: Unit after a number of log lines.
    log_newest_spin->setSuffix(tr(" Zeilen"));
    log_newest_spin->setValue(config.log_newest_lines);
    form->addRow(tr("Logs zuerst laden:"), log_newest_spin);
    log_max_spin = new QSpinBox();
    log_max_spin->setObjectName(QStringLiteral("log_max_spin"));
    log_max_spin->setRange(AppConfig::MIN_LOG_MAX_LINES, AppConfig::MAX_LOG_MAX_LINES);
    // One click on an arrow moves the limit by 10,000 lines; values in between can still be typed.
    log_max_spin->setSingleStep(10'000);
    log_max_spin->setGroupSeparatorShown(true);
    log_max_spin->setSuffix(tr(" Zeilen"));
    log_max_spin->setToolTip(tr("Darüber hinaus werden die ältesten Zeilen verworfen, damit der "
                                "Speicherbedarf begrenzt bleibt."));
    log_max_spin->setValue(config.log_max_lines);
    form->addRow(tr("Logs höchstens behalten:"), log_max_spin);

    // The terminal tabs.
    terminal_font_combo = new QFontComboBox();
    terminal_font_combo->setObjectName(QStringLiteral("terminal_font_combo"));
    terminal_font_combo->setFontFilters(QFontComboBox::MonospacedFonts);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // An empty setting means that no font was chosen, and the system's fixed-width font is shown.
    // Otherwise the text is read back in the form QFont::toString() gives it, which is how
    // config() writes it.
    if (!config.terminal_font.isEmpty())
        font.fromString(config.terminal_font);
    // Kept so that config() can tell a chosen font from the one merely shown at the start.
    m_initial_font = font;
    terminal_font_combo->setCurrentFont(font);
    terminal_size_spin = new QSpinBox();
    terminal_size_spin->setObjectName(QStringLiteral("terminal_size_spin"));
    terminal_size_spin->setRange(6, 48);
    //: Unit after a font size: points.
    terminal_size_spin->setSuffix(tr(" pt"));
    // pointSize() is -1 for a font whose size is given in pixels; the box then starts at 10.
    terminal_size_spin->setValue(font.pointSize() > 0 ? font.pointSize() : 10);
    auto* font_row = new QHBoxLayout();
    font_row->addWidget(terminal_font_combo, 1);
    font_row->addWidget(terminal_size_spin);
    form->addRow(tr("Terminal-Schrift:"), font_row);
    terminal_scrollback_spin = new QSpinBox();
    terminal_scrollback_spin->setObjectName(QStringLiteral("terminal_scrollback_spin"));
    // Zero is a permitted value here, unlike for the days of the event history.
    terminal_scrollback_spin->setRange(0, AppConfig::MAX_TERMINAL_SCROLLBACK);
    terminal_scrollback_spin->setSingleStep(1000);
    terminal_scrollback_spin->setGroupSeparatorShown(true);
    terminal_scrollback_spin->setSuffix(tr(" Zeilen"));
    terminal_scrollback_spin->setValue(config.terminal_scrollback);
    form->addRow(tr("Terminal-Verlauf:"), terminal_scrollback_spin);
    // The form's widgets were created without a parent; joining the dialog's layout makes them its
    // children, so they are destroyed with it.
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Both buttons only close the dialog with a result code. After a cancel, config() would still
    // return the edited values, so the caller has to check that code first.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

AppConfig SettingsDialog::config() const {
    // Starting from the stored copy carries over the members that have no widget here. A new
    // setting needs a line below as well as its widget, or its edits are lost.
    AppConfig config = m_config;
    config.auto_connect = auto_connect_check->isChecked();
    config.check_updates_on_start = update_check->isChecked();
    config.refresh_interval = refresh_spin->value();
    config.run_in_background = background_check->isChecked();
    config.handshake_stale_seconds = stale_spin->value();
    config.auto_disable_expired_peers = expired_peers_check->isChecked();
    config.history_retention_days = retention_spin->value();
    config.log_newest_lines = log_newest_spin->value();
    config.log_max_lines = log_max_spin->value();
    // The combo box supplies the family and the spin box the size. They are joined before the
    // comparison, so a change of either one stores the whole font.
    QFont font = terminal_font_combo->currentFont();
    font.setPointSize(terminal_size_spin->value());
    // Stored only once another font or size was chosen.
    if (font.family() != m_initial_font.family() || font.pointSize() != m_initial_font.pointSize())
        config.terminal_font = font.toString();
    config.terminal_scrollback = terminal_scrollback_spin->value();
    // The stored spelling stays unless another level was chosen.
    if (log_level_combo->currentIndex() != m_initial_level)
        config.log_level = log_level_combo->currentText();
    // Nor is a language stored unless one was chosen.
    if (language_combo->currentIndex() != m_initial_language)
        config.language = language_combo->currentData().toString();
    return config;
}
