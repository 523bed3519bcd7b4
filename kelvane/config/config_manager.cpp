#include "config/config_manager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/text/json_text.h"
#include "core/text/utf8.h"
#include "core/user_home.h"

namespace {

using json = nlohmann::ordered_json;

std::string utf8(const QString& text) { return text.toStdString(); }

// The error carries the text as UTF-8.
ConfigError config_error(const QString& text) { return ConfigError(utf8(text)); }

QString excerpt(const json& value) { return QString::fromStdString(json_excerpt(value)); }

json optional_text(const std::optional<QString>& value) {
    return value ? json(utf8(*value)) : json(nullptr);
}

// Does not return, which lets the member readers convert the value right after their check without
// an else branch.
[[noreturn]] void wrong_type(const char* key, const json& value) {
    throw config_error(
        QCoreApplication::translate("ConfigManager", "Ungültiger Wert für \"%1\": %2")
            .arg(QLatin1String(key), excerpt(value)));
}

// Only a missing member takes the fallback. An explicit null is a wrong type here, unlike in
// optional_text_member.
QString text_member(const json& data, const char* key, const QString& fallback) {
    const auto it = data.find(key);
    if (it == data.end())
        return fallback;
    if (!it->is_string())
        wrong_type(key, *it);
    return QString::fromStdString(it->get<std::string>());
}

// Missing and null both read as "not set", which matches the null that optional_text writes. An
// empty string stays a set value.
std::optional<QString> optional_text_member(const json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrong_type(key, *it);
    return QString::fromStdString(it->get<std::string>());
}

int int_member(const json& data, const char* key, int fallback) {
    const auto it = data.find(key);
    if (it == data.end())
        return fallback;
    // The range is compared on the JSON value before the conversion, because get<int> narrows
    // silently: 4294967318 would come out as 22. A number written as 22.0 is a float and is
    // refused as well.
    if (!it->is_number_integer() || *it > json(INT32_MAX) || *it < json(INT32_MIN))
        wrong_type(key, *it);
    return it->get<int>();
}

bool bool_member(const json& data, const char* key, bool fallback) {
    const auto it = data.find(key);
    if (it == data.end())
        return fallback;
    if (!it->is_boolean())
        wrong_type(key, *it);
    return it->get<bool>();
}

// The loaders and save_servers only ask whether the outcome is Parsed. Wrong encoding or structure
// is not among these values: it travels as a ConfigError.
enum class ReadOutcome { Missing, Unreadable, NotJson, Parsed };

// The JSON value of a stored file's bytes, or a discarded value when they are
// no JSON (a byte-order mark included, as a strict reader sees it). Invalid
// UTF-8 is a ConfigError.
json parse_stored(const QByteArray& bytes, const QString& path) {
    if (!is_valid_utf8(bytes))
        throw config_error(
            QCoreApplication::translate("ConfigManager", "Die Datei ist kein gültiges UTF-8: %1")
                .arg(path));
    // These three bytes are valid UTF-8 and pass the check above, and nlohmann's parser skips them
    // at the start of a text, so the mark has to be caught before parsing.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return json(json::value_t::discarded);
    return parse_json(std::string_view(bytes.constData(), bytes.size()));
}

// Reads a stored file. Invalid UTF-8 is a ConfigError; a byte-order mark or a
// syntax error is NotJson (as a strict JSON reader sees it).
ReadOutcome read_json(const QString& path, json* out) {
    const QFileInfo info(path);
    if (!info.exists())
        return ReadOutcome::Missing;
    QFile file(path);
    // A folder under the file's name exists but has no bytes to read, so it counts as unreadable,
    // not as missing.
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return ReadOutcome::Unreadable;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error. Without this check a file cut short by a
    // read error would be judged as if it were the whole content.
    if (file.error() != QFileDevice::NoError)
        return ReadOutcome::Unreadable;
    *out = parse_stored(bytes, path);
    return out->is_discarded() ? ReadOutcome::NotJson : ReadOutcome::Parsed;
}

// Returns its own argument, so the reference lives only as long as the caller's value. Callers
// that need just the check ignore the result.
const json& require_object(const json& value, const QString& path) {
    if (!value.is_object())
        throw config_error(
            QCoreApplication::translate("ConfigManager", "Die Datei enthält kein JSON-Objekt: %1")
                .arg(path));
    return value;
}

// The elements of a "servers" member: an array of objects; "" and {} count as
// an empty list.
QList<ServerConfig> servers_of(const json& servers) {
    QList<ServerConfig> list;
    if ((servers.is_string() && servers.get<std::string>().empty()) ||
        (servers.is_object() && servers.empty()))
        return list;
    if (!servers.is_array())
        throw config_error(
            QCoreApplication::translate("ConfigManager", "\"servers\" ist keine Liste: %1")
                .arg(excerpt(servers)));
    // One bad element refuses the whole list: if the third of three servers has a text as its
    // port, the exception leaves and none of the three is returned.
    for (const json& element : servers) {
        if (!element.is_object())
            throw config_error(
                QCoreApplication::translate("ConfigManager",
                                            "Ein Eintrag in \"servers\" ist kein Objekt: %1")
                    .arg(excerpt(element)));
        list.append(ServerConfig::from_dict(element));
    }
    return list;
}

json servers_without_passphrases(const QList<ServerConfig>& servers) {
    json array = json::array();
    for (const ServerConfig& server : servers) {
        json entry = server.to_dict();
        // Overwrites what to_dict put there. The member stays in the file as null, which from_dict
        // reads back as no passphrase.
        entry["key_passphrase"] = nullptr;
        array.push_back(std::move(entry));
    }
    return array;
}

// Replaces the file at `path` as a whole: a crash or a full disk leaves the
// old content, never half a file.
void write_bytes(const QString& path, const QByteArray& bytes) {
    auto failed = [&](const QSaveFile& file) {
        return config_error(
            QCoreApplication::translate("ConfigManager", "%1 konnte nicht geschrieben werden: %2")
                .arg(path, file.errorString()));
    };
    // QSaveFile writes to a temporary file and puts it in place of `path` on commit. When the
    // function leaves by an exception before that, the temporary file is dropped.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file);
    // A short write (full disk, quota) must not be committed: the old file
    // stays as it was.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The message is built before cancelWriting, while the file object still holds the reason
        // for the failed write.
        const ConfigError error = failed(file);
        file.cancelWriting();
        throw error;
    }
    if (!file.commit())
        throw failed(file);
}

void write_file(const QString& path, const json& value) {
    write_bytes(path, config_json_text(value));
}

} // namespace

QByteArray config_json_text(const json& value) {
    QByteArray text = QByteArray::fromStdString(value.dump(2, ' ', false));
#ifdef Q_OS_WIN
    // Line feeds inside strings are escaped by dump, so the raw ones found here belong to the
    // layout alone and no stored value changes.
    text.replace("\n", "\r\n");
#endif
    return text;
}

json ServerConfig::to_dict() const {
    json data = json::object();
    data["name"] = utf8(name);
    data["host"] = utf8(host);
    data["port"] = port;
    data["username"] = utf8(username);
    data["key_path"] = optional_text(key_path);
    data["key_passphrase"] = optional_text(key_passphrase);
    data["use_agent"] = use_agent;
    if (!jump_host.isEmpty()) // a server without one is stored as before
        data["jump_host"] = utf8(jump_host);
    if (!group.isEmpty())
        data["group"] = utf8(group);
    if (!watch) // watched by default: only turning it off is written
        data["watch"] = false;
    return data;
}

ServerConfig ServerConfig::from_dict(const json& data) {
    ServerConfig c;
    c.name = text_member(data, "name", QString());
    c.host = text_member(data, "host", QString());
    c.port = int_member(data, "port", 22);
    c.username = text_member(data, "username", QStringLiteral("root"));
    c.key_path = optional_text_member(data, "key_path");
    c.key_passphrase = optional_text_member(data, "key_passphrase");
    c.use_agent = bool_member(data, "use_agent", true);
    c.jump_host = text_member(data, "jump_host", QString());
    c.group = text_member(data, "group", QString());
    c.watch = bool_member(data, "watch", true);
    return c;
}

json AppConfig::to_dict() const {
    json data = json::object();
    data["theme"] = utf8(theme);
    data["auto_connect"] = auto_connect;
    data["refresh_interval"] = refresh_interval;
    data["log_level"] = utf8(log_level);
    if (!check_updates_on_start)
        data["check_updates_on_start"] = false;
    if (!language.isEmpty()) // a file without one is written back as it was
        data["language"] = utf8(language);
    // The watcher's settings, each only when it differs from its default.
    if (run_in_background)
        data["run_in_background"] = true;
    if (handshake_stale_seconds != DEFAULT_HANDSHAKE_STALE_SECONDS)
        data["handshake_stale_seconds"] = handshake_stale_seconds;
    if (auto_disable_expired_peers)
        data["auto_disable_expired_peers"] = true;
    if (history_retention_days != DEFAULT_HISTORY_RETENTION_DAYS)
        data["history_retention_days"] = history_retention_days;
    if (log_newest_lines != DEFAULT_LOG_NEWEST_LINES)
        data["log_newest_lines"] = log_newest_lines;
    if (log_max_lines != DEFAULT_LOG_MAX_LINES)
        data["log_max_lines"] = log_max_lines;
    if (!terminal_font.isEmpty())
        data["terminal_font"] = utf8(terminal_font);
    if (terminal_scrollback != DEFAULT_TERMINAL_SCROLLBACK)
        data["terminal_scrollback"] = terminal_scrollback;
    return data;
}

const QStringList& AppConfig::languages() {
    static const QStringList codes{QStringLiteral("de"), QStringLiteral("en")};
    return codes;
}

AppConfig AppConfig::from_dict(const json& data) {
    AppConfig c;
    c.theme = text_member(data, "theme", QStringLiteral("dark"));
    c.auto_connect = bool_member(data, "auto_connect", false);
    c.refresh_interval = int_member(data, "refresh_interval", 30);
    c.log_level = text_member(data, "log_level", QStringLiteral("INFO"));
    c.check_updates_on_start = bool_member(data, "check_updates_on_start", true);
    c.language = text_member(data, "language", QString());
    if (!languages().contains(c.language))
        c.language.clear();
    c.run_in_background = bool_member(data, "run_in_background", false);
    c.auto_disable_expired_peers = bool_member(data, "auto_disable_expired_peers", false);
    c.handshake_stale_seconds =
        int_member(data, "handshake_stale_seconds", DEFAULT_HANDSHAKE_STALE_SECONDS);
    c.history_retention_days =
        int_member(data, "history_retention_days", DEFAULT_HISTORY_RETENTION_DAYS);
    // Out of range (written by hand): the default, never a threshold that
    // makes every peer stale or a history that keeps nothing.
    if (c.handshake_stale_seconds < MIN_HANDSHAKE_STALE_SECONDS ||
        c.handshake_stale_seconds > MAX_HANDSHAKE_STALE_SECONDS)
        c.handshake_stale_seconds = DEFAULT_HANDSHAKE_STALE_SECONDS;
    if (c.history_retention_days < 1 || c.history_retention_days > MAX_HISTORY_RETENTION_DAYS)
        c.history_retention_days = DEFAULT_HISTORY_RETENTION_DAYS;
    c.log_newest_lines = int_member(data, "log_newest_lines", DEFAULT_LOG_NEWEST_LINES);
    if (c.log_newest_lines < MIN_LOG_NEWEST_LINES || c.log_newest_lines > MAX_LOG_NEWEST_LINES)
        c.log_newest_lines = DEFAULT_LOG_NEWEST_LINES;
    c.log_max_lines = int_member(data, "log_max_lines", DEFAULT_LOG_MAX_LINES);
    if (c.log_max_lines < MIN_LOG_MAX_LINES || c.log_max_lines > MAX_LOG_MAX_LINES)
        c.log_max_lines = DEFAULT_LOG_MAX_LINES;
    c.terminal_font = text_member(data, "terminal_font", QString());
    c.terminal_scrollback = int_member(data, "terminal_scrollback", DEFAULT_TERMINAL_SCROLLBACK);
    if (c.terminal_scrollback < 0 || c.terminal_scrollback > MAX_TERMINAL_SCROLLBACK)
        c.terminal_scrollback = DEFAULT_TERMINAL_SCROLLBACK;
    return c;
}

QString ConfigManager::default_config_dir() {
    QString base;
#ifdef Q_OS_WIN
    base = qEnvironmentVariableIsSet("APPDATA") ? qEnvironmentVariable("APPDATA") : user_home_dir();
#else
    // An empty variable counts as unset: with the home folder /home/me the result is then
    // /home/me/.config/kelvane.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    base = xdg.isEmpty() ? user_home_dir() + QStringLiteral("/.config") : xdg;
#endif
    return QDir(base).filePath(QStringLiteral("kelvane"));
}

// The two file paths are built from the member config_dir, not from the parameter. Members are
// initialised in the order the class declares them, so config_dir must stay declared before them.
ConfigManager::ConfigManager(const QString& dir)
    : config_dir(dir.isEmpty() ? default_config_dir() : dir),
      servers_file(QDir(config_dir).filePath(QStringLiteral("servers.json"))),
      app_config_file(QDir(config_dir).filePath(QStringLiteral("config.json"))) {
    // mkpath also succeeds when the folder is already there, so only a folder that cannot be made
    // or used throws.
    if (!QDir().mkpath(config_dir) || !QFileInfo(config_dir).isDir())
        throw config_error(
            QCoreApplication::translate("ConfigManager",
                                        "Konfigurationsordner konnte nicht angelegt werden: %1")
                .arg(config_dir));
}

// An empty list does not prove that nothing is stored: a missing, unreadable or syntactically
// broken file gives one too. Invalid UTF-8 or a wrong structure throws instead.
QList<ServerConfig> ConfigManager::load_servers() const {
    json data;
    if (read_json(servers_file, &data) != ReadOutcome::Parsed)
        return {};
    const json& object = require_object(data, servers_file);
    const auto it = object.find("servers");
    if (it == object.end())
        return {};
    return servers_of(*it);
}

void ConfigManager::save_servers(const QList<ServerConfig>& servers) const {
    // A servers.json that does not load cleanly (hand-edited, damaged) is
    // kept under another name instead of being replaced without a trace.
    if (QFileInfo::exists(servers_file)) {
        bool clean = true;
        // A trial load whose result is thrown away: servers_of is called only for the ConfigError
        // it may raise. The catch turns that error into "not clean", so a damaged old file does
        // not stop the save.
        try {
            json data;
            clean = read_json(servers_file, &data) == ReadOutcome::Parsed;
            if (clean) {
                const json& object = require_object(data, servers_file);
                if (const auto it = object.find("servers"); it != object.end())
                    servers_of(*it);
                else
                    clean = object.empty(); // other content, e.g. a hand-typed "Servers"
            }
        } catch (const ConfigError&) {
            clean = false;
        }
        if (!clean) {
            const QString stamp =
                QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QString aside = servers_file + QStringLiteral(".unreadable-") + stamp;
            // The first file set aside within a second has no number, the following ones end in
            // -2, -3 and so on, so an earlier one is kept.
            for (int n = 2; QFileInfo::exists(aside); ++n)
                aside = servers_file + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
            // Must succeed before anything is written: when the old file cannot be moved, the save
            // ends here and servers.json stays in place.
            if (!QFile::rename(servers_file, aside))
                throw config_error(
                    QCoreApplication::translate(
                        "ConfigManager", "servers.json konnte nicht beiseitegelegt werden: %1")
                        .arg(servers_file));
        }
    }
    json data = json::object();
    data["servers"] = servers_without_passphrases(servers);
    write_file(servers_file, data);
}

AppConfig ConfigManager::load_app_config() const {
    json data;
    if (read_json(app_config_file, &data) != ReadOutcome::Parsed)
        return AppConfig{};
    // Falls back member by member, so an object holding only "theme" keeps that theme and takes
    // defaults for the rest. JSON that is not an object throws.
    return AppConfig::from_dict(require_object(data, app_config_file));
}

void ConfigManager::save_app_config(const AppConfig& config) const {
    write_file(app_config_file, config.to_dict());
}

void ConfigManager::export_config(const QString& export_path) const {
    // Exports what is on disk, not what a caller may hold unsaved. A store without files still
    // yields both members, an empty list and the default settings, while a ConfigError from either
    // load ends the export before the target is touched.
    const QList<ServerConfig> servers = load_servers();
    const AppConfig app = load_app_config();
    json data = json::object();
    data["servers"] = servers_without_passphrases(servers);
    data["app_config"] = app.to_dict();
    write_file(export_path, data);
}

namespace {

// Step one of every import: the file's JSON object. Nothing is written.
json read_export_object(const QString& import_path) {
    // Opens the file itself instead of using read_json, since a missing or unreadable import must
    // be reported with its reason, not taken as empty.
    QFile file(import_path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConfigError(
            QStringLiteral("%1: %2").arg(import_path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ConfigError(
            QStringLiteral("%1: %2").arg(import_path, file.errorString()).toStdString());
    const json data = parse_stored(bytes, import_path);
    if (data.is_discarded())
        throw config_error(
            QCoreApplication::translate("ConfigManager", "Die Datei enthält kein gültiges JSON: %1")
                .arg(import_path));
    // Called for its exception only.
    require_object(data, import_path);
    return data;
}

AppConfig app_config_of(const json& value) {
    if (!value.is_object())
        throw config_error(
            QCoreApplication::translate("ConfigManager", "\"app_config\" ist kein Objekt: %1")
                .arg(excerpt(value)));
    return AppConfig::from_dict(value);
}

} // namespace

// Handles one member after the other: the server list is already stored when "app_config" is
// checked. read_export followed by apply_export checks both before writing. A file with neither
// member changes nothing here, where read_export throws.
void ConfigManager::import_config(const QString& import_path) const {
    const json object = read_export_object(import_path);
    if (const auto it = object.find("servers"); it != object.end())
        save_servers(servers_of(*it));
    if (const auto it = object.find("app_config"); it != object.end())
        save_app_config(app_config_of(*it));
}

ConfigManager::ExportContents ConfigManager::read_export(const QString& import_path) const {
    const json object = read_export_object(import_path);
    ExportContents contents;
    if (const auto it = object.find("servers"); it != object.end())
        contents.servers = servers_of(*it);
    if (const auto it = object.find("app_config"); it != object.end())
        contents.app_config = app_config_of(*it);
    // Asks whether the members were present, not whether they hold anything: "servers": [] passes,
    // and apply_export then stores an empty list.
    if (!contents.servers && !contents.app_config)
        throw config_error(
            QCoreApplication::translate("ConfigManager",
                                        "Die Datei ist kein Konfigurationsexport von Kelvane "
                                        "(weder \"servers\" noch \"app_config\"): %1")
                .arg(import_path));
    return contents;
}

void ConfigManager::apply_export(const ExportContents& contents) const {
    // Both files or neither: when the settings cannot be written, the
    // server list written before them is put back as it was.
    std::optional<QByteArray> servers_before;
    // The old bytes are needed only when two files are written. A single write either replaces its
    // file or leaves it alone.
    if (contents.servers && contents.app_config) {
        QFile file(servers_file);
        if (file.open(QIODevice::ReadOnly)) {
            // Kept as raw bytes, not as a parsed list, so that even a file that does not load can
            // be put back exactly. If the file cannot be opened, servers_before stays unset.
            servers_before = file.readAll();
            if (file.error() != QFileDevice::NoError)
                throw ConfigError(
                    QStringLiteral("%1: %2").arg(servers_file, file.errorString()).toStdString());
        }
    }
    // An exception from here leaves before the settings are touched, so config.json needs no
    // restoring.
    if (contents.servers)
        save_servers(*contents.servers);
    if (!contents.app_config)
        return;
    try {
        save_app_config(*contents.app_config);
    } catch (const ConfigError&) {
        // With old bytes at hand they are written back. Without them, a list written just now is
        // removed again. When the import held only settings, neither branch runs. If writing back
        // fails too, its own ConfigError leaves in place of the first.
        if (servers_before)
            write_bytes(servers_file, *servers_before);
        else if (contents.servers)
            QFile::remove(servers_file);
        throw;
    }
}

QStringList ConfigManager::keep_copies(const QString& stamp) const {
    QStringList copies;
    for (const QString& path : {servers_file, app_config_file}) {
        QFile original(path);
        if (!original.exists())
            continue;
        // Stops at the first file that cannot be read, so a returned list covers each store file
        // that existed. A copy made before the error stays on disk.
        if (!original.open(QIODevice::ReadOnly))
            throw ConfigError(
                QStringLiteral("%1: %2").arg(path, original.errorString()).toStdString());
        const QByteArray bytes = original.readAll();
        if (original.error() != QFileDevice::NoError)
            throw ConfigError(
                QStringLiteral("%1: %2").arg(path, original.errorString()).toStdString());
        // A second import within the same second keeps the first's copy.
        QString copy = QStringLiteral("%1.%2.bak").arg(path, stamp);
        // Numbers are found for each file separately. With the stamp "s", config.json goes to
        // config.json.s.bak, then to config.json.s-2.bak.
        for (int n = 2; QFileInfo::exists(copy); ++n)
            copy = QStringLiteral("%1.%2-%3.bak").arg(path, stamp).arg(n);
        // Copies the bytes without parsing them, so a damaged file is kept just as it is.
        write_bytes(copy, bytes);
        copies << copy;
    }
    return copies;
}
