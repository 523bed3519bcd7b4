// Start-up benchmark (offscreen, empty configuration): time until the main
// window is shown, and the idle process's resident memory.
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Reads the figure from a line such as "VmRSS:   81920 kB": the label's six characters are cut off
// and the first word of the rest is the number, here 80 MB after the caller's division by 1024.
// Returns -1 if the file or the line is not there.
long resident_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer timer;
    // Started before QApplication exists, so that its construction counts as start-up too.
    timer.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    // Would take precedence over HOME and lead back to the user's real configuration.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("SSH_AUTH_SOCK");

    // Has to be set before the application object is created.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    MainWindow window(QString(),
                      std::make_shared<UpdateManager>(QStringLiteral("https://127.0.0.1:1"),
                                                      QString(), QStringList{}));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // Read before the idle second below, which serves only the memory figure.
    const double shown_ms = timer.nsecsElapsed() / 1e6;
    QTest::qWait(1000); // idle
    std::printf("start-up to a shown window: %8.1f ms (target < 300 ms)\n", shown_ms);
    std::printf("idle resident memory:       %8.1f MB (target < 80 MB)\n", resident_kib() / 1024.0);
    return 0;
}
