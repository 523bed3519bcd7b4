#include "config/config_manager.h"
#include "core/logging.h"
#include "core/update_manager.h"
#include "ui/main_window.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));
    QApplication::setOrganizationName(QStringLiteral("Kelvane"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    if (install_log_file().isEmpty())
        std::fprintf(stderr, "Protokolldatei %s kann nicht geschrieben werden\n",
                     qPrintable(log_file_path()));
    if (!install_german_qt_texts(app))
        std::fprintf(stderr, "Qts deutsche Texte fehlen (Paket qt6-translations-l10n)\n");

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
    window->show();
    return app.exec();
}
