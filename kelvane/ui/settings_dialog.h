#pragma once

#include "config/config_manager.h"

#include <QDialog>
#include <QFont>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QSpinBox;

// Datei → Einstellungen…: the application settings of config.json. The
// theme is not offered: dark is the only one.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(const AppConfig& config, QWidget* parent = nullptr);

    // The settings as the dialog shows them; members it does not show keep
    // the values it was given.
    AppConfig config() const;

    QCheckBox* auto_connect_check = nullptr;
    QCheckBox* update_check = nullptr;
    QSpinBox* refresh_spin = nullptr;
    QComboBox* log_level_combo = nullptr;
    // The language of the next start; the note says so while it is not the
    // running one.
    QComboBox* language_combo = nullptr;
    QLabel* language_note = nullptr;
    // The watcher: staying in the tray, when a peer counts as quiet, how long
    // events are kept.
    QCheckBox* background_check = nullptr;
    QCheckBox* expired_peers_check = nullptr;
    QSpinBox* stale_spin = nullptr;
    QSpinBox* retention_spin = nullptr;
    // The Logs tab: the newest lines loaded first, the most it holds.
    QSpinBox* log_newest_spin = nullptr;
    QSpinBox* log_max_spin = nullptr;
    // The terminal tabs: the font and its size, the lines kept scrolled off.
    QFontComboBox* terminal_font_combo = nullptr;
    QSpinBox* terminal_size_spin = nullptr;
    QSpinBox* terminal_scrollback_spin = nullptr;

private:
    AppConfig m_config;
    QFont m_initial_font;
    int m_initial_level = 1;
    int m_initial_language = 0;
};
