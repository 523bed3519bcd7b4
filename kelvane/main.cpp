#include "config/config_manager.h"
#include "ui/main_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));
    QApplication::setOrganizationName(QStringLiteral("Kelvane"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));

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
