#include "config/config_manager.h"
#include "core/logging.h"
#include "core/update/update_manager.h"
#include "ui/main_window.h"
#include "ui/translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QUrl>

#include <cstdio>

namespace {

void describe_application() {
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVANE_VERSION));
}

// The language chosen in the settings; empty when none is, or when the
// settings cannot be read (the window reports that). Reads without making
// the configuration folder: --help must leave no trace.
QString stored_language() {
    const QString dir = ConfigManager::default_config_dir();
    if (!QFileInfo(dir).isDir())
        return {};
    try {
        return ConfigManager(dir).load_app_config().language;
    } catch (const ConfigError&) {
        return {};
    }
}

// Installs the language of this run before any text is made: the command
// line's --language, else the settings' choice, else German. False after
// telling so when --language names no language the program speaks.
bool set_up_language(QCoreApplication& app, const std::optional<QString>& asked) {
    const QString language = language_in_force(asked, stored_language());
    if (!install_language(app, language)) {
        if (language == QLatin1String("en"))
            std::fprintf(stderr, "The English texts are missing (:/i18n/kelvane_en.qm)\n");
        else
            std::fprintf(stderr, "Qts deutsche Texte fehlen (Paket qt6-translations-l10n)\n");
    }
    if (asked && !is_language(*asked)) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate(
                                    "main", "Unbekannte Sprache „%1“: möglich sind de und en")
                                    .arg(*asked)));
        return false;
    }
    return true;
}

// --help and --version print and end the program here; an unknown option
// ends it with a message.
void process_command_line(QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Linux-Server über SSH verwalten: Docker-Container und WireGuard-Tunnel"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("language"),
        QCoreApplication::translate("main", "Sprache für diesen Start: de oder en"),
        QCoreApplication::translate("main", "Sprache")));
    parser.process(app);
}

// Whether the command line only asks for help or the version: that needs no
// display, so it is answered before any window system is touched.
bool asks_for_information(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-?" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const std::optional<QString> language = language_argument(arguments);
    // A language the program does not speak, or --language without one, is
    // refused the same way: before any window system is touched.
    if (asks_for_information(argc, argv) || (language && !is_language(*language)) ||
        language_value_missing(arguments)) {
        QCoreApplication app(argc, argv);
        const InstalledTranslations translations;
        describe_application();
        if (!set_up_language(app, language))
            return 1;
        process_command_line(app);
        return 0;
    }
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    const InstalledTranslations translations;
    describe_application();
    // The desktop entry's name: how Wayland compositors and docks match the
    // window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KELVANE_APP_ID));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kelvane-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    if (!set_up_language(app, language))
        return 1;
    process_command_line(app);
    if (install_log_file().isEmpty())
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate(
                                    "main", "Protokolldatei %1 kann nicht geschrieben werden")
                                    .arg(log_file_path())));

    get_update_manager()->set_url_opener([](const QString& url, QString* error) {
        if (QDesktopServices::openUrl(QUrl(url)))
            return true;
        *error = QCoreApplication::translate("main", "Der Browser konnte %1 nicht öffnen").arg(url);
        return false;
    });

    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>();
    } catch (const std::exception& e) {
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QCoreApplication::translate("main", "Kelvane konnte nicht starten: %1")
                           .arg(QString::fromUtf8(e.what()))));
        return 1;
    }
    const std::shared_ptr<UpdateManager> updates = get_update_manager();
    if (updates->version_file().isEmpty())
        qCWarning(lc_update) << "keine VERSION-Datei gefunden, Version"
                             << updates->current_version();
    else
        qCInfo(lc_update).noquote()
            << "Version" << updates->current_version() << "aus" << updates->version_file();
    window->show();
    return app.exec();
}
