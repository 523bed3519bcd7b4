#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

enum class Platform { MACOS, WINDOWS, LINUX, ANDROID, IOS, UNKNOWN };

// "macos", "windows", "linux", ...
QString platform_value(Platform platform);

struct VersionInfo {
    QString version;
    QString release_date;
    QString download_url;
    QString version_download_url;
    std::optional<QString> changelog_url;
    std::optional<QString> min_os_version;
};

struct UpdateStatus {
    bool update_available = false;
    QString current_version;
    QString latest_version;
    std::optional<QString> download_url;
    std::optional<QString> changelog_url;
    std::optional<QString> error;
};

// A version document of the wrong shape.
class UpdateDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Knows the running version and platform, asks the download site for the
// newest version and opens download addresses in the browser.
class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
public:
    using Callback = std::function<void(const UpdateStatus&)>;
    using CallbackHandle = std::shared_ptr<const Callback>;
    // Opens an address in the system's browser; false with a description in
    // *error when it cannot.
    using UrlOpener = std::function<bool(const QString& url, QString* error)>;

    // The download site (an HTTPS address without path), the certificate
    // authority file to trust instead of the system's (empty: the system's),
    // and the folders searched for the VERSION file, in order.
    UpdateManager(QString download_page, QString ca_file, QStringList version_dirs);

    const QString DOWNLOAD_PAGE;
    const QString UPDATE_URL;

    QString current_version() const { return _current_version; }
    // The VERSION file the current version was read from; empty when none
    // was found (the version is then "0.0.0").
    QString version_file() const { return _version_file; }
    Platform platform() const { return _platform; }

    UpdateStatus check_for_updates(bool force = false);
    void check_for_updates_async(Callback callback = nullptr);
    // A handle registered twice is called once; unregister finds it by identity.
    CallbackHandle register_callback(CallbackHandle callback);
    void unregister_callback(const CallbackHandle& callback);
    bool open_download_page();
    bool download_update();

    void set_url_opener(UrlOpener opener);
    // Opens any address through the opener; false when it cannot.
    bool open_url(const QString& url, QString* error);

    QString _read_current_version();
    static Platform _detect_platform();
    static int _compare_versions(const QString& first, const QString& second);
    std::optional<nlohmann::json> _fetch_version_info();
    // The version document's fields for this platform; a document of the
    // wrong shape is an UpdateDocumentError. (An empty document is the
    // caller's concern: it means the check failed.)
    VersionInfo _parse_version_document(const nlohmann::json& doc) const;

    // The folders searched for VERSION in this build.
    static QStringList default_version_dirs();

private:
    QString m_ca_file;
    QStringList m_version_dirs;
    QString _current_version;
    QString _version_file;
    Platform _platform;
    std::optional<VersionInfo> _latest_info;
    std::vector<CallbackHandle> _callbacks;
    UrlOpener m_opener;
    mutable std::mutex _lock;
};

// The process-wide manager, for the download site this build was made for.
std::shared_ptr<UpdateManager> get_update_manager();
