// Datei → "Konfiguration exportieren..." and "Konfiguration importieren...":
// the servers and settings to a file and back, with a copy of what an import
// replaces.
#include "ui/main_window.h"

#include "ui/message_box.h"
#include "ui/servers/server_panel.h"

#include <QDateTime>
#include <QDir>

namespace {

// A function instead of a constant, so that tr() runs on each call, after the application has had
// the chance to install its translator.
QString file_filter() { return MainWindow::tr("JSON (*.json);;Alle Dateien (*)"); }

} // namespace

// Cancelling the file choice ends silently; a failed export is reported in a box, and the status
// message appears only after success.
void MainWindow::_export_config() {
    //: The file name an export suggests.
    const QString suggested = tr("kelvane-konfiguration.json");
    const QString path = message_box::save_file_name(
        this, tr("Konfiguration exportieren"), QDir::home().filePath(suggested), file_filter());
    if (path.isEmpty())
        return;
    try {
        config_manager->export_config(path);
    } catch (const std::exception& e) {
        message_box::critical(this, tr("Export fehlgeschlagen"),
                              tr("Die Konfiguration konnte nicht exportiert werden:\n%1")
                                  .arg(QString::fromUtf8(e.what())));
        return;
    }
    _show_message(tr("Konfiguration exportiert: %1").arg(path), 5000);
}

void MainWindow::_import_config() {
    const QString path = message_box::open_file_name(this, tr("Konfiguration importieren"),
                                                     QDir::homePath(), file_filter());
    if (path.isEmpty())
        return;
    // The file is read before the question is asked: its contents are needed for the wording, and
    // an unreadable file ends here, before keep_copies or apply_export has run.
    ConfigManager::ExportContents contents;
    try {
        contents = config_manager->read_export(path);
    } catch (const std::exception& e) {
        message_box::critical(this, tr("Import fehlgeschlagen"),
                              tr("Die Datei kann nicht importiert werden:\n%1\n\n"
                                 "Es wurde nichts geändert.")
                                  .arg(QString::fromUtf8(e.what())));
        return;
    }

    // Servers and settings are each optional in the file, so the question lists just the parts
    // present. %n is the file's count and %1 the current one: 3 servers in the file against 5 in
    // the panel reads "3 Server, die die jetzigen 5 ersetzen".
    QStringList what;
    if (contents.servers)
        what << tr("Die Datei enthält %n Server, die die jetzigen %1 ersetzen.", nullptr,
                   static_cast<int>(contents.servers->size()))
                    .arg(server_panel->_servers.size());
    if (contents.app_config)
        what << tr("Die Einstellungen werden durch die der Datei ersetzt.");
    what << tr("Eine Kopie der jetzigen Dateien bleibt im Konfigurationsordner "
               "erhalten (%1).")
                .arg(config_manager->config_dir);
    // Anything but Yes leaves the configuration untouched.
    if (message_box::question(this, tr("Konfiguration importieren"),
                              what.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                                  tr("Importieren?")) != QMessageBox::Yes)
        return;

    try {
        // Copies come first and in the same try block: if copying throws, apply_export is not
        // reached and nothing is replaced. The stamp is local time to the second.
        config_manager->keep_copies(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        config_manager->apply_export(contents);
    } catch (const std::exception& e) {
        message_box::critical(this, tr("Import fehlgeschlagen"),
                              tr("Die Konfiguration konnte nicht importiert werden:\n%1")
                                  .arg(QString::fromUtf8(e.what())));
        return;
    }
    // The window follows only once apply_export has succeeded. The empty name then clears the
    // selection, as the server shown before may not be in the new list.
    if (contents.servers) {
        server_panel->replace_all(*contents.servers);
        _on_server_selected(QString());
    }
    // A file without settings leaves the running ones in effect.
    if (contents.app_config)
        _apply_settings(*contents.app_config);
    _show_message(tr("Konfiguration importiert: %1").arg(path), 5000);
}
