/*
 * Finds the running version and platform once at construction, then compares them with a version
 * document fetched over HTTPS. A check runs fetch, parse, store, compare and callbacks in that
 * order; the stored result answers later unforced checks and supplies the address for
 * download_update. Failed transfers and unreadable answers come back as a status with an error
 * text, while a document of the wrong shape throws. The mutex guards the stored result, the
 * callback list and the opener, and is released before network access, callbacks and the opener.
 */
#include "core/update/update_manager.h"

#include "core/logging.h"
#include "core/text/json_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/text/utf8.h"

#include <curl/curl.h>

#include <cstdio>
#include <thread>

#ifndef KELVANE_DOWNLOAD_SITE
// UPDATE_URL appends "/api/version.json" to this, so a build's own value needs https and no
// trailing slash.
#define KELVANE_DOWNLOAD_SITE "https://kelvane.example"
#endif

namespace {

using json = nlohmann::json;

constexpr size_t MAX_BODY = 1024 * 1024;

// Flushed at once, so that the line also appears promptly when stdout is a pipe or a file.
void diagnostic(const char* prefix, const QString& description) {
    std::printf("%s%s\n", prefix, description.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The fallback stands in for a missing key only. A present value that is not text becomes its JSON
// text: null gives "null" and 5 gives "5".
QString text_or(const json& doc, const char* key, const QString& fallback) {
    const auto it = doc.find(key);
    if (it == doc.end())
        return fallback;
    return it->is_string() ? QString::fromStdString(it->get<std::string>())
                           : QString::fromStdString(it->dump());
}

std::optional<QString> optional_text(const json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end())
        return std::nullopt;
    return it->is_string() ? QString::fromStdString(it->get<std::string>())
                           : QString::fromStdString(it->dump());
}

// null, false, 0, "", [] and {} all count as empty; check_for_updates reports them like a failed
// connection instead of parsing them.
bool is_empty_document(const json& doc) {
    return doc.is_null() || (doc.is_boolean() && !doc.get<bool>()) ||
           (doc.is_number() && doc == json(0)) ||
           (doc.is_string() && doc.get<std::string>().empty()) || (doc.is_array() && doc.empty()) ||
           (doc.is_object() && doc.empty());
}

// libcurl's write callback, called once per chunk. Returning fewer bytes than offered makes the
// transfer end with CURLE_WRITE_ERROR, which _fetch_version_info reports as an answer over 1 MiB.
// A body of exactly 1048576 bytes still passes.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    if (static_cast<size_t>(body->size()) + n > MAX_BODY)
        return 0; // a larger answer is no version document
    body->append(data, static_cast<qsizetype>(n));
    return n;
}

} // namespace

// These names are also the keys looked up under "downloads" and part of the user agent, so a
// changed spelling loses the platform's entry.
QString platform_value(Platform platform) {
    switch (platform) {
    case Platform::MACOS: return QStringLiteral("macos");
    case Platform::WINDOWS: return QStringLiteral("windows");
    case Platform::LINUX: return QStringLiteral("linux");
    case Platform::ANDROID: return QStringLiteral("android");
    case Platform::IOS: return QStringLiteral("ios");
    case Platform::UNKNOWN: break;
    }
    return QStringLiteral("unknown");
}

// UPDATE_URL is built from the member, not from the parameter already moved away; this works
// because DOWNLOAD_PAGE is declared before it.
UpdateManager::UpdateManager(QString download_page, QString ca_file, QStringList version_dirs)
    : DOWNLOAD_PAGE(std::move(download_page)),
      UPDATE_URL(DOWNLOAD_PAGE + QStringLiteral("/api/version.json")),
      m_ca_file(std::move(ca_file)), m_version_dirs(std::move(version_dirs)) {
    // libcurl's global setup has to come before the first easy handle and should not run in
    // several threads at once, hence once per process, here.
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _current_version = _read_current_version();
    _platform = _detect_platform();
}

QStringList UpdateManager::default_version_dirs() {
    QStringList dirs;
#ifdef KELVANE_INSTALL_PREFIX
    // An installed build: its data folder (or, without one, its own folder).
    const QString bin = QDir(QStringLiteral(KELVANE_INSTALL_PREFIX "/bin")).canonicalPath();
    // applicationDirPath() needs an application object. Canonical paths make the comparison hold
    // through symbolic links; they are empty for a folder that does not exist, which the isEmpty()
    // test keeps from matching.
    if (QCoreApplication::instance() && !bin.isEmpty() &&
        QDir(QCoreApplication::applicationDirPath()).canonicalPath() == bin) {
        dirs << QStringLiteral(KELVANE_DATA_DIR);
    }
#endif
#ifdef KELVANE_SOURCE_DIR
    dirs << QStringLiteral(KELVANE_SOURCE_DIR) << QStringLiteral(KELVANE_SOURCE_DIR "/kelvane")
         << QStringLiteral(KELVANE_SOURCE_DIR "/kelvane/core");
#endif
    dirs << QDir::currentPath();
    return dirs;
}

// The first VERSION file that opens decides, even if it is empty; a folder of that name or an
// unreadable file only moves the search on. _version_file stays empty when the loop finds nothing,
// which is how main tells a real version from the "0.0.0" fallback.
QString UpdateManager::_read_current_version() {
    for (const QString& dir : m_version_dirs) {
        QFile file(QDir(dir).filePath(QStringLiteral("VERSION")));
        if (!file.exists() || QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly))
            continue;
        _version_file = QFileInfo(file).absoluteFilePath();
        return QString::fromLocal8Bit(file.readAll()).trimmed();
    }
    return QStringLiteral("0.0.0");
}

Platform UpdateManager::_detect_platform() {
#if defined(Q_OS_MACOS)
    return Platform::MACOS;
#elif defined(Q_OS_WIN)
    return Platform::WINDOWS;
#elif defined(Q_OS_ANDROID) || defined(Q_OS_LINUX)
    // Qt defines Q_OS_LINUX on Android too, so the two are told apart at run time by a file that
    // Android systems carry.
    return QFileInfo::exists(QStringLiteral("/system/build.prop")) ? Platform::ANDROID
                                                                   : Platform::LINUX;
#elif defined(Q_OS_IOS)
    return Platform::IOS;
#else
    return Platform::UNKNOWN;
#endif
}

std::optional<json> UpdateManager::_fetch_version_info() {
    CURL* curl = curl_easy_init();
    if (!curl) {
        diagnostic("Unerwarteter Fehler beim Update-Check: ", QStringLiteral("curl_easy_init"));
        return std::nullopt;
    }
    QByteArray body;
    char error[CURL_ERROR_SIZE] = {0};
    const QByteArray url = UPDATE_URL.toUtf8();
    const QByteArray agent =
        QStringLiteral("Kelvane/%1 (%2)").arg(_current_version, platform_value(_platform)).toUtf8();
    const QByteArray ca = m_ca_file.toLocal8Bit();
    // libcurl does not copy this list, and it writes to body and error during the transfer, so all
    // three must outlive curl_easy_perform.
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"); // never down to plain HTTP
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without a file of our own, libcurl keeps its default certificate authorities; verification
    // stays on either way.
    if (!ca.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // Every wait for data is bounded: no byte for 10 s ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 10L);
    // An HTTP status of 400 or above becomes an error code, so a server's error page never reaches
    // the JSON parser.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Checks also run on worker threads, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl);
    // Stays 0 until the TLS handshake is done. A timeout while connecting therefore leaves 0 and
    // reads as a failed check, while a stall after a handshake at 0.2 s reads as unexpected. It
    // has to be fetched before the handle is cleaned up.
    double app_connect = 0;
    curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME, &app_connect);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (rc != CURLE_OK) {
        // The buffer stays empty when libcurl has no details; the general text for the code then
        // stands in.
        const QString description = QString::fromUtf8(*error ? error : curl_easy_strerror(rc));
        // Waiting for or reading an answer on an established connection, or
        // an oversized answer, is "unexpected"; everything before is a failed check.
        const bool after_connect = (rc == CURLE_OPERATION_TIMEDOUT && app_connect > 0) ||
                                   rc == CURLE_WRITE_ERROR || rc == CURLE_RECV_ERROR;
        diagnostic(after_connect ? "Unerwarteter Fehler beim Update-Check: "
                                 : "Update-Check fehlgeschlagen: ",
                   rc == CURLE_WRITE_ERROR ? QStringLiteral("Antwort größer als 1 MiB")
                                           : description);
        return std::nullopt;
    }
    if (!is_valid_utf8(body)) {
        diagnostic("Unerwarteter Fehler beim Update-Check: ",
                   QStringLiteral("Antwort ist kein gültiges UTF-8"));
        return std::nullopt;
    }
    std::string why;
    json doc = parse_json(std::string_view(body.constData(), body.size()), &why);
    if (doc.is_discarded()) {
        diagnostic("Ungültige Server-Antwort: ", QString::fromStdString(why));
        return std::nullopt;
    }
    return doc;
}

// Missing parts are tolerated, wrongly typed ones are not: without "downloads" or an entry for
// this platform the addresses fall back to DOWNLOAD_PAGE, but a null in either place throws. The
// caller sorts out empty documents first.
VersionInfo UpdateManager::_parse_version_document(const nlohmann::json& doc) const {
    if (!doc.is_object())
        throw UpdateDocumentError("Versionsdokument ist kein Objekt");
    const auto downloads_it = doc.find("downloads");
    const json downloads = downloads_it == doc.end() ? json::object() : *downloads_it;
    if (!downloads.is_object())
        throw UpdateDocumentError("\"downloads\" ist kein Objekt");
    const auto entry_it = downloads.find(platform_value(_platform).toStdString());
    const json entry = entry_it == downloads.end() ? json::object() : *entry_it;
    if (!entry.is_object())
        throw UpdateDocumentError("Der Download-Eintrag der Plattform ist kein Objekt");

    VersionInfo info;
    // A version that is not text does not throw here: 2 is kept as "2", and check_for_updates
    // raises the error itself.
    const auto version_it = doc.find("version");
    const bool version_ok = version_it == doc.end() || version_it->is_string();
    info.version = version_it == doc.end()
                       ? QStringLiteral("0.0.0")
                       : (version_ok ? QString::fromStdString(version_it->get<std::string>())
                                     : QString::fromStdString(version_it->dump()));
    info.release_date = text_or(doc, "release_date", QString());
    info.changelog_url = optional_text(doc, "changelog");
    info.download_url = text_or(entry, "url", DOWNLOAD_PAGE);
    // Falls back in two steps: "version_url", then "url", then the download page.
    info.version_download_url = text_or(entry, "version_url", info.download_url);
    info.min_os_version = optional_text(entry, "min_os_version");

    return info;
}

// Without force, a stored result is answered at once, with no network access and no callbacks. A
// failed fetch returns the current version as the latest, sets the error text and leaves an
// earlier stored result in place. UpdateDocumentError passes through to the caller.
UpdateStatus UpdateManager::check_for_updates(bool force) {
    auto status_from = [this](const VersionInfo& info) {
        return UpdateStatus{_compare_versions(info.version, _current_version) == 1,
                            _current_version,
                            info.version,
                            info.download_url,
                            info.changelog_url,
                            std::nullopt};
    };
    if (!force) {
        std::lock_guard lock(_lock);
        if (_latest_info)
            return status_from(*_latest_info);
    }
    const std::optional<json> doc = _fetch_version_info();
    if (!doc || is_empty_document(*doc))
        return UpdateStatus{false,
                            _current_version,
                            _current_version,
                            std::nullopt,
                            std::nullopt,
                            QCoreApplication::translate(
                                "UpdateManager", "Verbindung zum Update-Server fehlgeschlagen")};
    const VersionInfo info = _parse_version_document(*doc);
    const auto version_it = doc->find("version");
    const bool version_ok = version_it == doc->end() || version_it->is_string();

    // The handles are copied under the lock and called after it is released, because the mutex is
    // not recursive and a callback may register or unregister. One removed in the meantime is
    // still called this round.
    std::vector<CallbackHandle> callbacks;
    {
        std::lock_guard lock(_lock);
        _latest_info = info;
        callbacks = _callbacks;
    }
    if (!version_ok)
        throw UpdateDocumentError("\"version\" ist kein Text");
    const UpdateStatus status = status_from(info);
    for (const CallbackHandle& callback : callbacks) {
        // One failing callback must neither stop the others nor turn a successful check into an
        // error.
        try {
            (*callback)(status);
        } catch (const std::exception& e) {
            diagnostic("Update-Callback Fehler: ", QString::fromUtf8(e.what()));
        } catch (...) {
            diagnostic("Update-Callback Fehler: ", QStringLiteral("unbekannter Fehler"));
        }
    }
    return status;
}

// Needs a manager owned by a shared_ptr, else shared_from_this() throws. The check is forced, and
// both the registered callbacks and this one run on the new thread, so code touching widgets must
// switch to the GUI thread itself.
void UpdateManager::check_for_updates_async(Callback callback) {
    // The thread keeps the manager alive; an unfinished check is simply
    // abandoned when the process ends.
    std::thread([self = shared_from_this(), callback = std::move(callback)] {
        try {
            const UpdateStatus status = self->check_for_updates(true);
            if (callback)
                callback(status);
        } catch (const std::exception& e) {
            qCWarning(lc_update).noquote() << QString::fromUtf8(e.what());
        }
    }).detach();
}

UpdateManager::CallbackHandle UpdateManager::register_callback(CallbackHandle callback) {
    std::lock_guard lock(_lock);
    // Compares pointers, not functions: two handles made from the same function are two entries.
    // The caller keeps the handle to unregister it.
    if (std::find(_callbacks.begin(), _callbacks.end(), callback) == _callbacks.end())
        _callbacks.push_back(callback);
    return callback;
}

void UpdateManager::unregister_callback(const CallbackHandle& callback) {
    std::lock_guard lock(_lock);
    _callbacks.erase(std::remove(_callbacks.begin(), _callbacks.end(), callback), _callbacks.end());
}

void UpdateManager::set_url_opener(UrlOpener opener) {
    std::lock_guard lock(_lock);
    m_opener = std::move(opener);
}

// The opener is copied so that it runs without the lock and may call back into the manager. error
// must point to a string, since it is written without a check.
bool UpdateManager::open_url(const QString& url, QString* error) {
    UrlOpener opener;
    {
        std::lock_guard lock(_lock);
        opener = m_opener;
    }
    if (!opener) {
        *error = QCoreApplication::translate("UpdateManager", "kein Browser verfügbar");
        return false;
    }
    return opener(url, error);
}

bool UpdateManager::open_download_page() {
    QString error;
    if (open_url(DOWNLOAD_PAGE, &error))
        return true;
    diagnostic("Konnte Download-Seite nicht öffnen: ", error);
    return false;
}

// Uses the stored result, or makes one check first. If that check fails nothing is stored, the
// address stays empty and the answer is false; a document of the wrong shape throws through here.
bool UpdateManager::download_update() {
    bool cached = false;
    {
        std::lock_guard lock(_lock);
        cached = _latest_info.has_value();
    }
    if (!cached)
        check_for_updates();
    QString url;
    {
        std::lock_guard lock(_lock);
        if (_latest_info)
            url = _latest_info->download_url;
    }
    if (url.isEmpty())
        return false;
    QString error;
    if (open_url(url, &error))
        return true;
    diagnostic("Download konnte nicht gestartet werden: ", error);
    return false;
}

// The first call builds the manager and reads VERSION, so it belongs after the application object
// is created; otherwise an installed build's data folder is not searched.
std::shared_ptr<UpdateManager> get_update_manager() {
    // Never destroyed: a check still running at exit keeps using it.
    static std::shared_ptr<UpdateManager>* manager = new std::shared_ptr<UpdateManager>(
        std::make_shared<UpdateManager>(QStringLiteral(KELVANE_DOWNLOAD_SITE), QString(),
                                        UpdateManager::default_version_dirs()));
    return *manager;
}
