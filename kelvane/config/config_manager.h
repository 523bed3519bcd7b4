#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// A stored file that does not hold what it should (wrong structure or
// encoding), or a file that cannot be written.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One saved server.
struct ServerConfig {
    QString name;
    QString host;
    int port = 22;
    QString username = QStringLiteral("root");
    std::optional<QString> key_path;
    std::optional<QString> key_passphrase; // memory only, never written
    bool use_agent = true;
    // Reached through this jump host (OpenSSH's "[user@]host[:port]", a
    // chain "a,b" hop by hop); empty: directly. Stored only when set.
    QString jump_host;
    // The group the server pane shows it under; empty: none. Stored only
    // when set.
    QString group;
    // Whether the watcher listens to it while it is connected. Stored only
    // when turned off.
    bool watch = true;

    nlohmann::ordered_json to_dict() const;
    // Missing members take the defaults; a member of the wrong type is a
    // ConfigError.
    static ServerConfig from_dict(const nlohmann::ordered_json& data);
};

struct AppConfig {
    QString theme = QStringLiteral("dark");
    bool auto_connect = false;
    int refresh_interval = 30;
    QString log_level = QStringLiteral("INFO");
    // Whether the window looks for a newer version when it starts; stored
    // only when turned off.
    bool check_updates_on_start = true;
    // The language of the window, one of languages(); empty: not chosen,
    // German. Stored only when chosen; a value the program does not speak
    // reads as not chosen.
    QString language;
    // Closing the window leaves the program watching in the tray.
    bool run_in_background = false;
    // A WireGuard peer without a handshake for this long has gone quiet.
    // A peer that is there renews its handshake every two minutes: less
    // than that would call healthy peers quiet.
    static constexpr int DEFAULT_HANDSHAKE_STALE_SECONDS = 180;
    static constexpr int MIN_HANDSHAKE_STALE_SECONDS = 150;
    static constexpr int MAX_HANDSHAKE_STALE_SECONDS = 24 * 3600;
    int handshake_stale_seconds = DEFAULT_HANDSHAKE_STALE_SECONDS;
    // Whether a WireGuard peer whose expiry date has come is switched off
    // on a connected server. Stored only when turned on.
    bool auto_disable_expired_peers = false;
    // Days the event history keeps what happened.
    static constexpr int DEFAULT_HISTORY_RETENTION_DAYS = 90;
    static constexpr int MAX_HISTORY_RETENTION_DAYS = 3650;
    int history_retention_days = DEFAULT_HISTORY_RETENTION_DAYS;
    // The Logs tab: how many of the newest lines it shows first, and how
    // many it holds at most (the oldest go past that).
    static constexpr int DEFAULT_LOG_NEWEST_LINES = 1000;
    static constexpr int MIN_LOG_NEWEST_LINES = 10;
    static constexpr int MAX_LOG_NEWEST_LINES = 100'000;
    int log_newest_lines = DEFAULT_LOG_NEWEST_LINES;
    static constexpr int DEFAULT_LOG_MAX_LINES = 200'000;
    static constexpr int MIN_LOG_MAX_LINES = 10'000;
    static constexpr int MAX_LOG_MAX_LINES = 5'000'000;
    int log_max_lines = DEFAULT_LOG_MAX_LINES;
    // The terminal tabs: their font (QFont::toString(); empty: the
    // desktop's fixed-width font) and how many lines they keep scrolled off.
    QString terminal_font;
    static constexpr int DEFAULT_TERMINAL_SCROLLBACK = 10'000;
    static constexpr int MAX_TERMINAL_SCROLLBACK = 1'000'000;
    int terminal_scrollback = DEFAULT_TERMINAL_SCROLLBACK;

    // The languages the program speaks: "de" (German, the language its texts
    // are written in) and "en".
    static const QStringList& languages();

    nlohmann::ordered_json to_dict() const;
    static AppConfig from_dict(const nlohmann::ordered_json& data);
};

// The JSON text of a stored file: two-space indentation, non-ASCII unescaped,
// no line end after the closing brace.
QByteArray config_json_text(const nlohmann::ordered_json& value);

// The per-user store of servers and application settings.
class ConfigManager {
public:
    // Uses `config_dir` when given and not empty, else the platform's
    // configuration folder; creates it. Throws ConfigError when it cannot.
    explicit ConfigManager(const QString& config_dir = QString());

    QString config_dir;
    QString servers_file;
    QString app_config_file;

    QList<ServerConfig> load_servers() const;
    void save_servers(const QList<ServerConfig>& servers) const;
    AppConfig load_app_config() const;
    void save_app_config(const AppConfig& config) const;
    void export_config(const QString& export_path) const;
    void import_config(const QString& import_path) const;

    // What an export file holds, read and checked whole before anything is
    // written; a member the file does not have is absent. A file that is
    // no export (neither member, not an object, not JSON) is a ConfigError.
    struct ExportContents {
        std::optional<QList<ServerConfig>> servers;
        std::optional<AppConfig> app_config;
    };
    ExportContents read_export(const QString& import_path) const;
    // Writes what `contents` holds over the store's files.
    void apply_export(const ExportContents& contents) const;
    // Copies the store's files that exist to "<file>.<stamp>.bak" beside
    // them (an import can be undone from these); returns the copies' paths.
    QStringList keep_copies(const QString& stamp) const;

    static QString default_config_dir();
};
