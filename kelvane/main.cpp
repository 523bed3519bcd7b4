#include "config/config_manager.h"
#include "core/logging.h"
#include "core/update/update_manager.h"
#include "ui/main_window.h"
#include "ui/translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QIcon>
#include <QUrl>

#include <cstdio>

namespace {

void describe_application() {
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVANE_VERSION));
}

// --help and --version print and end the program here; an unknown option
// ends it with a message.
void process_command_line(QCoreApplication& app) {
    if (!install_german_qt_texts(app))
        std::fprintf(stderr, "Qts deutsche Texte fehlen (Paket qt6-translations-l10n)\n");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Linux-Server über SSH verwalten: Docker-Container und WireGuard-Tunnel"));
    parser.addHelpOption();
    parser.addVersionOption();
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
    if (asks_for_information(argc, argv)) {
        QCoreApplication app(argc, argv);
        describe_application();
        process_command_line(app);
        return 0;
    }
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    describe_application();
    // The desktop entry's name: how Wayland compositors and docks match the
    // window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KELVANE_APP_ID));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kelvane-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    process_command_line(app);
    if (install_log_file().isEmpty())
        std::fprintf(stderr, "Protokolldatei %s kann nicht geschrieben werden\n",
                     qPrintable(log_file_path()));

    get_update_manager()->set_url_opener([](const QString& url, QString* error) {
        if (QDesktopServices::openUrl(QUrl(url)))
            return true;
        *error = QStringLiteral("Der Browser konnte %1 nicht öffnen").arg(url);
        return false;
    });

    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Kelvane konnte nicht starten: %s\n", e.what());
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
