// Docker view benchmark (offscreen): parsing a large container list, filling
// the table and re-filtering it.
#include "best_ms.h"
#include "controllers/docker/docker_controller.h"
#include "ui/docker/docker_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>

namespace {

// Every third container, from 0 on, is exited: among the first 5,000 that makes 1,667 exited and
// 3,333 running.
QString container_lines(int count) {
    QString out;
    for (int i = 0; i < count; ++i) {
        const bool up = i % 3 != 0;
        // Each arg() replaces all occurrences of the lowest marker left, so the one arg(i) fills
        // both places of %2; the last call takes two strings and fills %4 and %5 together.
        out +=
            QStringLiteral(
                "{\"Command\":\"\\\"nginx -g 'daemon of…\\\"\",\"CreatedAt\":\"2024-05-02 10:14:33 +0200 CEST\","
                "\"ID\":\"%1\",\"Image\":\"nginx:1.25-alpine\",\"Labels\":\"com.docker.compose.project=app%2\","
                "\"LocalVolumes\":\"0\",\"Mounts\":\"\",\"Names\":\"/web-%2\",\"Networks\":\"bridge\","
                "\"Ports\":\"0.0.0.0:%3->80/tcp\",\"RunningFor\":\"3 days ago\",\"Size\":\"1.09kB\","
                "\"State\":\"%4\",\"Status\":\"%5\"}\n")
                .arg(QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')))
                .arg(i)
                .arg(10000 + i)
                .arg(up ? QStringLiteral("running") : QStringLiteral("exited"),
                     up ? QStringLiteral("Up 3 days") : QStringLiteral("Exited (0) 2 hours ago"));
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString ten_thousand = container_lines(10000);
    QList<Container> parsed;
    const double parse_ms =
        best_ms(5, [&] { parsed = docker_output::parse_containers(ten_thousand); });
    std::printf("parse 10,000 container lines:        %8.1f ms\n", parse_ms);

    const QList<Container> five_thousand = parsed.mid(0, 5000);
    DockerPanel panel;
    panel.resize(1000, 700);
    panel.show();
    // Gets the first showing of the still empty panel out of the way, so that fill_ms does not
    // include it.
    QApplication::processEvents();

    // Filling includes laying out and painting, as a user would wait for it.
    const double fill_ms = best_ms(5, [&] {
        panel._on_containers_loaded(five_thousand);
        // Paints at once, where update() would only post a request.
        panel.repaint();
        QApplication::processEvents();
    });
    std::printf("show 5,000 containers:               %8.1f ms (target < 150 ms)\n", fill_ms);

    int flip = 0;
    const double filter_ms = best_ms(6, [&] {
        // Gives 1, 2, 0, 1 and so on. The index has to change on each run: QComboBox emits no
        // change signal for the index it already has, and the run would time little more than a
        // repaint.
        panel.filter_combo->setCurrentIndex(++flip % 3);
        panel.repaint();
        QApplication::processEvents();
    });
    std::printf("re-filter 5,000 containers:          %8.1f ms (target < 30 ms)\n", filter_ms);
    return 0;
}
