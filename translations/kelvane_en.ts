<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de_DE">
<context>
    <name>BackgroundCallWorker</name>
    <message>
        <source>Unbekannter Fehler</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>ClientConfigDialog</name>
    <message>
        <source>Client-Konfiguration: %1 (%2 auf %3)</source>
        <translation>Client configuration: %1 (%2 on %3)</translation>
    </message>
    <message>
        <source>Neuer Peer „%1“ auf dem Server %2, Interface %3</source>
        <translation>New peer “%1” on server %2, interface %3</translation>
    </message>
    <message>
        <source>Mit der WireGuard-App scannen oder als Datei übertragen. Der private Schlüssel des Geräts steht nur hier und wird nirgends gespeichert.</source>
        <translation>Scan with the WireGuard app or transfer as a file. The device&apos;s private key is shown only here and is stored nowhere.</translation>
    </message>
    <message>
        <source>Zu lang für einen QR-Code</source>
        <translation>Too long for a QR code</translation>
    </message>
    <message>
        <source>💾 Speichern unter…</source>
        <translation>💾 Save as…</translation>
    </message>
    <message>
        <source>📋 Kopieren</source>
        <translation>📋 Copy</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Client-Konfiguration speichern</source>
        <translation>Save client configuration</translation>
    </message>
    <message>
        <source>WireGuard-Konfiguration (*.conf)</source>
        <translation>WireGuard configuration (*.conf)</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Konnte %1 nicht speichern: %2</source>
        <translation>Could not save %1: %2</translation>
    </message>
    <message>
        <source>Der private Schlüssel des Geräts kann danach nicht mehr angezeigt werden. Dialog schließen?</source>
        <translation>The device&apos;s private key cannot be shown again afterwards. Close the dialog?</translation>
    </message>
    <message>
        <source>Die Konfiguration wurde weder gespeichert noch kopiert. Der private Schlüssel des Geräts kann danach nicht mehr angezeigt werden. Trotzdem schließen?</source>
        <translation>The configuration was neither saved nor copied. The device&apos;s private key cannot be shown again afterwards. Close anyway?</translation>
    </message>
    <message>
        <source>Client-Konfiguration schließen</source>
        <translation>Close client configuration</translation>
    </message>
</context>
<context>
    <name>CommandFailure</name>
    <message>
        <source>keine Ausgabe</source>
        <translation>no output</translation>
    </message>
    <message>
        <source>%1 (Exit-Code %2)</source>
        <translation>%1 (exit code %2)</translation>
    </message>
</context>
<context>
    <name>ConfigDialog</name>
    <message>
        <source>Konfiguration: %1</source>
        <translation>Configuration: %1</translation>
    </message>
    <message>
        <source>Schlüssel anzeigen</source>
        <translation>Show keys</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ConfigManager</name>
    <message>
        <source>Ungültiger Wert für &quot;%1&quot;: %2</source>
        <translation>Invalid value for &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Die Datei ist kein gültiges UTF-8: %1</source>
        <translation>The file is not valid UTF-8: %1</translation>
    </message>
    <message>
        <source>Die Datei enthält kein JSON-Objekt: %1</source>
        <translation>The file does not contain a JSON object: %1</translation>
    </message>
    <message>
        <source>&quot;servers&quot; ist keine Liste: %1</source>
        <translation>&quot;servers&quot; is not a list: %1</translation>
    </message>
    <message>
        <source>Ein Eintrag in &quot;servers&quot; ist kein Objekt: %1</source>
        <translation>An entry in &quot;servers&quot; is not an object: %1</translation>
    </message>
    <message>
        <source>%1 konnte nicht geschrieben werden: %2</source>
        <translation>Could not write %1: %2</translation>
    </message>
    <message>
        <source>Konfigurationsordner konnte nicht angelegt werden: %1</source>
        <translation>Could not create the configuration folder: %1</translation>
    </message>
    <message>
        <source>servers.json konnte nicht beiseitegelegt werden: %1</source>
        <translation>Could not move servers.json aside: %1</translation>
    </message>
    <message>
        <source>Die Datei enthält kein gültiges JSON: %1</source>
        <translation>The file does not contain valid JSON: %1</translation>
    </message>
    <message>
        <source>&quot;app_config&quot; ist kein Objekt: %1</source>
        <translation>&quot;app_config&quot; is not an object: %1</translation>
    </message>
    <message>
        <source>Die Datei ist kein Konfigurationsexport von Kelvane (weder &quot;servers&quot; noch &quot;app_config&quot;): %1</source>
        <translation>The file is not a Kelvane configuration export (neither &quot;servers&quot; nor &quot;app_config&quot;): %1</translation>
    </message>
</context>
<context>
    <name>ContainerList</name>
    <message>
        <source>gesund</source>
        <translation>healthy</translation>
    </message>
    <message>
        <source>ungesund</source>
        <translation>unhealthy</translation>
    </message>
    <message>
        <source>startet</source>
        <translation>starting</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Gesundheit</source>
        <translation>Health</translation>
    </message>
    <message>
        <source>Neustarts</source>
        <translation>Restarts</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Speicher</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Erstellt</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>%1 von %2 laufen</source>
        <translation>%1 of %2 running</translation>
    </message>
    <message>
        <source>heruntergefahren</source>
        <translation>brought down</translation>
    </message>
</context>
<context>
    <name>ContainerWatch</name>
    <message>
        <source>Vom Kernel beendet: Speicher erschöpft</source>
        <translation>Killed by the kernel: out of memory</translation>
    </message>
    <message>
        <source>Exit-Code %1</source>
        <translation>exit code %1</translation>
    </message>
    <message>
        <source>Exit-Code unbekannt</source>
        <translation>exit code unknown</translation>
    </message>
    <message>
        <source>Health-Check fehlgeschlagen</source>
        <translation>health check failed</translation>
    </message>
    <message>
        <source>Health-Check wieder erfolgreich</source>
        <translation>health check passes again</translation>
    </message>
</context>
<context>
    <name>DBusNotifier</name>
    <message>
        <source>Anzeigen</source>
        <translation>Show</translation>
    </message>
</context>
<context>
    <name>DockerController</name>
    <message numerus="yes">
        <source>Zeitüberschreitung: docker %1 endete nicht in %n s</source>
        <translation>
            <numerusform>Timeout: docker %1 did not end within %n second</numerusform>
            <numerusform>Timeout: docker %1 did not end within %n seconds</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DockerOutput</name>
    <message>
        <source>Ungültige Docker-Ausgabe: &quot;%1&quot; ist kein Text: %2</source>
        <translation>Invalid Docker output: &quot;%1&quot; is not text: %2</translation>
    </message>
    <message>
        <source>Ungültige Docker-Ausgabe: kein JSON-Objekt: %1</source>
        <translation>Invalid Docker output: not a JSON object: %1</translation>
    </message>
    <message>
        <source>Ungültiger Prozentwert in der Docker-Ausgabe: &quot;%1&quot;</source>
        <translation>Invalid percentage in the Docker output: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>docker stats lieferte keine Werte</source>
        <translation>docker stats returned no values</translation>
    </message>
</context>
<context>
    <name>DockerPanel</name>
    <message>
        <source>Kein Server verbunden</source>
        <translation>No server connected</translation>
    </message>
    <message>
        <source>Lade Container...</source>
        <translation>Loading containers…</translation>
    </message>
    <message>
        <source>⏸ Pausieren</source>
        <translation>⏸ Pause</translation>
    </message>
    <message>
        <source>⏯ Fortsetzen</source>
        <translation>⏯ Resume</translation>
    </message>
    <message>
        <source>Lade Statistiken...</source>
        <translation>Loading statistics…</translation>
    </message>
    <message>
        <source>Der Container läuft nicht: keine Statistiken.</source>
        <translation>The container is not running: no statistics.</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Arbeitsspeicher</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>Netzwerk-I/O</source>
        <translation>Network I/O</translation>
    </message>
    <message>
        <source>Block-I/O</source>
        <translation>Block I/O</translation>
    </message>
    <message>
        <source>Prozesse</source>
        <translation>Processes</translation>
    </message>
    <message>
        <source>Docker Container</source>
        <translation>Docker containers</translation>
    </message>
    <message>
        <source>Filter:</source>
        <translation>Filter:</translation>
    </message>
    <message>
        <source>Alle</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Laufend</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>Gestoppt</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>⟳ Aktualisieren</source>
        <translation>⟳ Refresh</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>Statistiken</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>▶ Start</source>
        <translation>▶ Start</translation>
    </message>
    <message>
        <source>⏹ Stop</source>
        <translation>⏹ Stop</translation>
    </message>
    <message>
        <source>🔄 Restart</source>
        <translation>🔄 Restart</translation>
    </message>
    <message>
        <source>📄 Logs laden</source>
        <translation>📄 Load logs</translation>
    </message>
    <message>
        <source>Fehler: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Container gefunden</source>
        <translation>
            <numerusform>%n container found</numerusform>
            <numerusform>%n containers found</numerusform>
        </translation>
    </message>
    <message>
        <source>Docker Fehler</source>
        <translation>Docker error</translation>
    </message>
    <message>
        <source>Fehler beim Laden der Statistiken:
%1</source>
        <translation>Error loading the statistics:
%1</translation>
    </message>
    <message>
        <source>Container konnte nicht gestartet werden:</source>
        <translation>Container could not be started:</translation>
    </message>
    <message>
        <source>Container konnte nicht gestoppt werden:</source>
        <translation>Container could not be stopped:</translation>
    </message>
    <message>
        <source>Container konnte nicht neu gestartet werden:</source>
        <translation>Container could not be restarted:</translation>
    </message>
    <message>
        <source>Container konnte nicht pausiert werden:</source>
        <translation>Container could not be paused:</translation>
    </message>
    <message>
        <source>Container konnte nicht fortgesetzt werden:</source>
        <translation>Container could not be resumed:</translation>
    </message>
    <message>
        <source>Container &apos;%1&apos; wirklich entfernen?</source>
        <translation>Remove container “%1”?</translation>
    </message>
    <message>
        <source>Er läuft noch und wird dabei sofort hart beendet, ohne geordnetes Stoppen.</source>
        <translation>It is still running and will be killed at once, without an orderly stop.</translation>
    </message>
    <message>
        <source>Container entfernen</source>
        <translation>Remove container</translation>
    </message>
    <message>
        <source>Container konnte nicht entfernt werden:</source>
        <translation>Container could not be removed:</translation>
    </message>
    <message>
        <source>📄 Logs anzeigen</source>
        <translation>📄 Show logs</translation>
    </message>
    <message>
        <source>🗑️ Entfernen</source>
        <translation>🗑️ Remove</translation>
    </message>
    <message>
        <source>📦 Projekt</source>
        <translation>📦 Project</translation>
    </message>
    <message>
        <source>Das ausgewählte Compose-Projekt hochfahren, herunterfahren oder neu starten</source>
        <translation>Bring the selected Compose project up, take it down or restart it</translation>
    </message>
    <message>
        <source>⬆ Hochfahren (up)</source>
        <translation>⬆ Bring up (up)</translation>
    </message>
    <message>
        <source>⬇ Herunterfahren (down)</source>
        <translation>⬇ Take down (down)</translation>
    </message>
    <message>
        <source>🔄 Neu starten (restart)</source>
        <translation>🔄 Restart (restart)</translation>
    </message>
    <message>
        <source>ohne CPU und Speicher (docker stats: %1)</source>
        <translation>without CPU and memory (docker stats: %1)</translation>
    </message>
    <message>
        <source>Projekt konnte nicht hochgefahren werden:</source>
        <translation>Project could not be brought up:</translation>
    </message>
    <message>
        <source>Projekt &apos;%1&apos; wirklich herunterfahren?</source>
        <translation>Take down project “%1”?</translation>
    </message>
    <message>
        <source>Seine Container und Netzwerke werden gestoppt und entfernt; Volumes bleiben.</source>
        <translation>Its containers and networks are stopped and removed; volumes stay.</translation>
    </message>
    <message>
        <source>Projekt herunterfahren</source>
        <translation>Take down project</translation>
    </message>
    <message>
        <source>Projekt konnte nicht heruntergefahren werden:</source>
        <translation>Project could not be taken down:</translation>
    </message>
    <message>
        <source>Projekt konnte nicht neu gestartet werden:</source>
        <translation>Project could not be restarted:</translation>
    </message>
    <message>
        <source>ohne Gesundheit, Neustarts und Projekte (docker inspect: %1)</source>
        <translation>without health, restarts and projects (docker inspect: %1)</translation>
    </message>
    <message>
        <source>Shell im Container</source>
        <translation>Shell in the container</translation>
    </message>
</context>
<context>
    <name>EventsModel</name>
    <message>
        <source>Empfangen am %1</source>
        <translation>Received on %1</translation>
    </message>
    <message>
        <source>Zeit</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Ereignis</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>Objekt</source>
        <translation>Object</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
</context>
<context>
    <name>EventsPanel</name>
    <message>
        <source>Ereignisse</source>
        <translation>Events</translation>
    </message>
    <message>
        <source>Alle Server</source>
        <translation>All servers</translation>
    </message>
    <message>
        <source>Alle Ereignisse</source>
        <translation>All events</translation>
    </message>
    <message>
        <source>Nur Probleme</source>
        <translation>Problems only</translation>
    </message>
    <message>
        <source>Filtern…</source>
        <translation>Filter…</translation>
    </message>
    <message>
        <source>Name oder ID des Objekts, Details oder Server</source>
        <translation>Name or ID of the object, details or server</translation>
    </message>
    <message>
        <source>Alle als gelesen markieren</source>
        <translation>Mark all as read</translation>
    </message>
    <message numerus="yes">
        <source>%n Ereignis</source>
        <translation>
            <numerusform>%n event</numerusform>
            <numerusform>%n events</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Ereignisse</source>
        <translation>
            <numerusform>%n event</numerusform>
            <numerusform>%n events</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n ungelesen</source>
        <translation>
            <numerusform>%n unread</numerusform>
            <numerusform>%n unread</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ExpiryDialog</name>
    <message>
        <source>Ablaufdatum: %1</source>
        <translation>Expiry date: %1</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>ExpiryField</name>
    <message>
        <source>Zugang endet am</source>
        <translation>Access ends on</translation>
    </message>
    <message>
        <source>Ohne Haken: kein Ablaufdatum. Ab diesem Tag gilt der Peer als abgelaufen. Automatisch deaktiviert wird er nur, solange Kelvane läuft und mit dem Server verbunden ist (Einstellungen: „Abgelaufene Peers automatisch deaktivieren“).</source>
        <translation>Unticked: no expiry date. From this day on the peer counts as expired. It is disabled automatically only while Kelvane runs and is connected to the server (Settings: “Disable expired peers automatically”).</translation>
    </message>
</context>
<context>
    <name>FleetProblems</name>
    <message>
        <source>Last %1 bei %2 Prozessoren</source>
        <translation>Load %1 on %2 processors</translation>
    </message>
    <message>
        <source>Speicher zu %1 % belegt</source>
        <translation>Memory %1 % used</translation>
    </message>
    <message>
        <source>%1 zu %2 % voll</source>
        <translation>%1 is %2 % full</translation>
    </message>
    <message numerus="yes">
        <source>%n Container mit Problemen</source>
        <translation>
            <numerusform>%n container with problems</numerusform>
            <numerusform>%n containers with problems</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Peer ohne Handshake in den letzten 3 Minuten</source>
        <translation>
            <numerusform>%n peer without a handshake in the last 3 minutes</numerusform>
            <numerusform>%n peers without a handshake in the last 3 minutes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Peers ohne Handshake in den letzten 3 Minuten</source>
        <translation>
            <numerusform>%n peer without a handshake in the last 3 minutes</numerusform>
            <numerusform>%n peers without a handshake in the last 3 minutes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n abgelaufener Peer</source>
        <translation>
            <numerusform>%n expired peer</numerusform>
            <numerusform>%n expired peers</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n abgelaufene Peers</source>
        <translation>
            <numerusform>%n expired peer</numerusform>
            <numerusform>%n expired peers</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FleetSummary</name>
    <message>
        <source>nicht erreichbar: %1</source>
        <translation>unreachable: %1</translation>
    </message>
    <message>
        <source>Antwort unvollständig</source>
        <translation>incomplete answer</translation>
    </message>
    <message>
        <source>Fehler: %1</source>
        <translation>error: %1</translation>
    </message>
    <message>
        <source>docker fehlt</source>
        <translation>docker missing</translation>
    </message>
    <message>
        <source>wg fehlt</source>
        <translation>wg missing</translation>
    </message>
    <message>
        <source>sudo verweigert</source>
        <translation>sudo refused</translation>
    </message>
    <message>
        <source>sudo fehlt</source>
        <translation>sudo missing</translation>
    </message>
    <message>
        <source>kein Dateisystem gefunden</source>
        <translation>no file system found</translation>
    </message>
    <message>
        <source>nicht verfügbar: %1</source>
        <translation>not available: %1</translation>
    </message>
    <message>
        <source>Antwort unlesbar</source>
        <translation>unreadable answer</translation>
    </message>
    <message>
        <source>keine Antwort</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>Zeitüberschreitung</source>
        <translation>timed out</translation>
    </message>
</context>
<context>
    <name>HistoryStore</name>
    <message>
        <source>Ereignisse werden in dieser Sitzung nur im Speicher gehalten.</source>
        <translation>Events are kept in memory only in this session.</translation>
    </message>
    <message>
        <source>Der Ordner für den Ereignisverlauf kann nicht angelegt werden: %1</source>
        <translation>The folder for the event history cannot be created: %1</translation>
    </message>
    <message>
        <source>Der Ereignisverlauf %1 stammt von einer neueren Kelvane-Version (Schema %2) und bleibt unverändert.</source>
        <translation>The event history %1 comes from a newer version of Kelvane (schema %2) and is left unchanged.</translation>
    </message>
    <message>
        <source>Der Ereignisverlauf %1 kann nicht geöffnet werden: %2</source>
        <translation>The event history %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>Der Ereignisverlauf %1 ist unlesbar und kann nicht beiseitegelegt werden.</source>
        <translation>The event history %1 is unreadable and cannot be set aside.</translation>
    </message>
    <message>
        <source>Der Ereignisverlauf war unlesbar und wurde nach %1 verschoben; ein neuer Verlauf wurde angelegt.</source>
        <translation>The event history was unreadable and has been moved to %1; a new history was started.</translation>
    </message>
    <message>
        <source>Der Ereignisverlauf kann nicht gespeichert werden: Auf dem Datenträger ist kein Platz mehr (%1). Neue Ereignisse bleiben vorerst im Speicher und werden nachgetragen, sobald wieder Platz ist.</source>
        <translation>The event history cannot be saved: the disk is full (%1). New events are kept in memory for now and written once there is room again.</translation>
    </message>
    <message>
        <source>Der Ereignisverlauf kann nicht gespeichert werden (%1): %2. Neue Ereignisse bleiben vorerst im Speicher und werden später nachgetragen.</source>
        <translation>The event history cannot be saved (%1): %2. New events are kept in memory for now and written later.</translation>
    </message>
</context>
<context>
    <name>HostName</name>
    <message>
        <source>„%1“ ist kein Rechnername und keine IP-Adresse</source>
        <translation>“%1” is neither a host name nor an IP address</translation>
    </message>
</context>
<context>
    <name>JumpHost</name>
    <message>
        <source>leerer Benutzername in „%1“</source>
        <translation>empty user name in “%1”</translation>
    </message>
    <message>
        <source>fehlende „]“ in „%1“</source>
        <translation>missing “]” in “%1”</translation>
    </message>
    <message>
        <source>unerwartete Zeichen nach „]“ in „%1“</source>
        <translation>unexpected characters after “]” in “%1”</translation>
    </message>
    <message>
        <source>fehlender Port in „%1“</source>
        <translation>missing port in “%1”</translation>
    </message>
    <message>
        <source>fehlender Host in „%1“</source>
        <translation>missing host in “%1”</translation>
    </message>
    <message>
        <source>Leer- oder Steuerzeichen in „%1“</source>
        <translation>blank or control character in “%1”</translation>
    </message>
    <message>
        <source>ungültiger Benutzername in „%1“</source>
        <translation>invalid user name in “%1”</translation>
    </message>
    <message>
        <source>ungültiger Port in „%1“</source>
        <translation>invalid port in “%1”</translation>
    </message>
    <message>
        <source>leerer Eintrag in „%1“</source>
        <translation>empty entry in “%1”</translation>
    </message>
</context>
<context>
    <name>KeyPassphrases</name>
    <message>
        <source>Passphrase für „%1“ im Schlüsselbund gespeichert</source>
        <translation>Passphrase for “%1” saved in the keyring</translation>
    </message>
    <message>
        <source>Passphrase für „%1“ konnte nicht im Schlüsselbund gespeichert werden: %2</source>
        <translation>Passphrase for “%1” could not be saved in the keyring: %2</translation>
    </message>
    <message>
        <source>Passphrase von „%1“ konnte nicht aus dem Schlüsselbund entfernt werden: %2</source>
        <translation>Passphrase of “%1” could not be removed from the keyring: %2</translation>
    </message>
    <message>
        <source>Passphrase von „%1“ konnte im Schlüsselbund nicht umbenannt werden: %2</source>
        <translation>Passphrase of “%1” could not be renamed in the keyring: %2</translation>
    </message>
</context>
<context>
    <name>LogLoader</name>
    <message>
        <source>Der Container schreibt schneller, als sich anzeigen lässt. Erneut „Live“ holt den Rest nach.</source>
        <translation>The container writes faster than it can be shown. “Live” again fetches the rest.</translation>
    </message>
</context>
<context>
    <name>LogModel</name>
    <message>
        <source>%1 konnte nicht gespeichert werden: %2</source>
        <translation>%1 could not be saved: %2</translation>
    </message>
</context>
<context>
    <name>LogSearch</name>
    <message>
        <source>Ungültiger regulärer Ausdruck: %1 (an Stelle %2)</source>
        <translation>Invalid regular expression: %1 (at position %2)</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message>
        <source>Ältere laden</source>
        <translation>Load older</translation>
    </message>
    <message>
        <source>Alles laden</source>
        <translation>Load all</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>Neue Zeilen anzeigen, sobald der Container sie schreibt</source>
        <translation>Show new lines as soon as the container writes them</translation>
    </message>
    <message>
        <source>Zeitstempel</source>
        <translation>Timestamps</translation>
    </message>
    <message>
        <source>Speichern unter…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Suchen…</source>
        <translation>Search…</translation>
    </message>
    <message>
        <source>Vorheriger Treffer (Umschalt+Eingabe)</source>
        <translation>Previous match (Shift+Enter)</translation>
    </message>
    <message>
        <source>Nächster Treffer (Eingabe)</source>
        <translation>Next match (Enter)</translation>
    </message>
    <message>
        <source>Nur Treffer</source>
        <translation>Matches only</translation>
    </message>
    <message>
        <source>Regulärer Ausdruck</source>
        <translation>Regular expression</translation>
    </message>
    <message>
        <source>Fehler beim Laden der Logs:
%1</source>
        <translation>Error loading the logs:
%1</translation>
    </message>
    <message>
        <source>Lade alle Logs… %1 gelesen</source>
        <translation>Loading all logs… %1 read</translation>
    </message>
    <message>
        <source>Live beendet: %1</source>
        <translation>Live ended: %1</translation>
    </message>
    <message>
        <source>Logs speichern</source>
        <translation>Save logs</translation>
    </message>
    <message>
        <source>Logdateien (*.log *.txt);;Alle Dateien (*)</source>
        <translation>Log files (*.log *.txt);;All files (*)</translation>
    </message>
    <message>
        <source>Speichern fehlgeschlagen</source>
        <translation>Saving failed</translation>
    </message>
    <message>
        <source>Die Logs konnten nicht gespeichert werden:
%1</source>
        <translation>The logs could not be saved:
%1</translation>
    </message>
    <message>
        <source>Kein Container ausgewählt</source>
        <translation>No container selected</translation>
    </message>
    <message>
        <source>Lade Logs...</source>
        <translation>Loading logs...</translation>
    </message>
    <message>
        <source>Lade ältere Zeilen…</source>
        <translation>Loading older lines…</translation>
    </message>
    <message>
        <source>%1 Zeilen</source>
        <translation>%1 lines</translation>
    </message>
    <message>
        <source>vom Anfang an</source>
        <translation>from the start</translation>
    </message>
    <message>
        <source>ältere nicht geladen (höchstens %1 Zeilen)</source>
        <translation>older ones not loaded (at most %1 lines)</translation>
    </message>
    <message>
        <source>%1 ältere Zeilen verworfen (höchstens %2 Zeilen)</source>
        <translation>%1 older lines dropped (at most %2 lines)</translation>
    </message>
    <message>
        <source>%1 Treffer</source>
        <translation>%1 matches</translation>
    </message>
    <message>
        <source>Kein Treffer</source>
        <translation>No match</translation>
    </message>
    <message>
        <source>Live beendet: der Container läuft nicht (mehr).</source>
        <translation>Live ended: the container is not running (any more).</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Fehler beim Laden der Einstellungen: %1</source>
        <translation>Error loading the settings: %1</translation>
    </message>
    <message>
        <source>Kelvane - Linux Server Management</source>
        <translation>Kelvane - Linux Server Management</translation>
    </message>
    <message>
        <source>🐳 Docker</source>
        <translation>🐳 Docker</translation>
    </message>
    <message>
        <source>🔒 Wireguard</source>
        <translation>🔒 WireGuard</translation>
    </message>
    <message>
        <source>&amp;Datei</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Server hinzufügen...</source>
        <translation>Add server…</translation>
    </message>
    <message>
        <source>Konfiguration importieren...</source>
        <translation>Import configuration…</translation>
    </message>
    <message>
        <source>Aus SSH-Konfiguration importieren…</source>
        <translation>Import from SSH configuration…</translation>
    </message>
    <message>
        <source>Konfiguration exportieren...</source>
        <translation>Export configuration…</translation>
    </message>
    <message>
        <source>Einstellungen…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>&amp;Ansicht</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>Aktualisieren</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>&amp;Hilfe</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Nach Updates suchen...</source>
        <translation>Check for updates…</translation>
    </message>
    <message>
        <source>Über Kelvane</source>
        <translation>About Kelvane</translation>
    </message>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>config.json kann nicht gelesen werden:
%1</source>
        <translation>config.json cannot be read:
%1</translation>
    </message>
    <message>
        <source>Einstellungen konnten nicht gespeichert werden:
%1</source>
        <translation>The settings could not be saved:
%1</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Linux Server Management für Docker &amp; Wireguard</source>
        <translation>Linux server management for Docker &amp; WireGuard</translation>
    </message>
    <message>
        <source>Entwickelt mit Qt %1</source>
        <translation>Built with Qt %1</translation>
    </message>
    <message>
        <source>Hauptwerkzeuge</source>
        <translation>Main tools</translation>
    </message>
    <message>
        <source>⟳ Aktualisieren</source>
        <translation>⟳ Refresh</translation>
    </message>
    <message>
        <source>Aktuelle Ansicht aktualisieren (F5)</source>
        <translation>Refresh the current view (F5)</translation>
    </message>
    <message>
        <source>🔗 Alle verbinden</source>
        <translation>🔗 Connect all</translation>
    </message>
    <message>
        <source>Mit allen konfigurierten Servern verbinden</source>
        <translation>Connect to all configured servers</translation>
    </message>
    <message>
        <source>Alle trennen</source>
        <translation>Disconnect all</translation>
    </message>
    <message>
        <source>Alle Verbindungen trennen</source>
        <translation>Close all connections</translation>
    </message>
    <message>
        <source>Kein Server ausgewählt</source>
        <translation>No server selected</translation>
    </message>
    <message>
        <source>Fehler beim Laden der Server: %1</source>
        <translation>Error loading the servers: %1</translation>
    </message>
    <message>
        <source>Nicht verbunden</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Verbindung verloren: %1</source>
        <translation>Connection lost: %1</translation>
    </message>
    <message>
        <source>Verbinde mit %1…</source>
        <translation>Connecting to %1…</translation>
    </message>
    <message>
        <source>Verbunden: %1</source>
        <translation>Connected: %1</translation>
    </message>
    <message>
        <source>Ansicht aktualisiert</source>
        <translation>View refreshed</translation>
    </message>
    <message>
        <source>Alle Verbindungen getrennt</source>
        <translation>All connections closed</translation>
    </message>
    <message>
        <source>SSH-Konfiguration</source>
        <translation>SSH configuration</translation>
    </message>
    <message>
        <source>Keine SSH-Konfiguration gefunden: %1</source>
        <translation>No SSH configuration found: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Server aus der SSH-Konfiguration importiert</source>
        <translation>
            <numerusform>%n server imported from the SSH configuration</numerusform>
            <numerusform>%n servers imported from the SSH configuration</numerusform>
        </translation>
    </message>
    <message>
        <source>Der Server %1 (Port %2) ist noch nicht bekannt.

Host-Key: %3
Fingerprint: %4

Vergleichen Sie den Fingerprint mit dem des Servers. Dem Server vertrauen und den Key in known_hosts speichern?</source>
        <translation>The server %1 (port %2) is not known yet.

Host key: %3
Fingerprint: %4

Compare the fingerprint with the server&apos;s. Trust the server and save the key in known_hosts?</translation>
    </message>
    <message>
        <source>Unbekannter Host-Key</source>
        <translation>Unknown host key</translation>
    </message>
    <message>
        <source>JSON (*.json);;Alle Dateien (*)</source>
        <translation>JSON (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>kelvane-konfiguration.json</source>
        <extracomment>The file name an export suggests.</extracomment>
        <translation>kelvane-configuration.json</translation>
    </message>
    <message>
        <source>Konfiguration exportieren</source>
        <translation>Export configuration</translation>
    </message>
    <message>
        <source>Export fehlgeschlagen</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <source>Die Konfiguration konnte nicht exportiert werden:
%1</source>
        <translation>The configuration could not be exported:
%1</translation>
    </message>
    <message>
        <source>Konfiguration exportiert: %1</source>
        <translation>Configuration exported: %1</translation>
    </message>
    <message>
        <source>Konfiguration importieren</source>
        <translation>Import configuration</translation>
    </message>
    <message>
        <source>Import fehlgeschlagen</source>
        <translation>Import failed</translation>
    </message>
    <message>
        <source>Die Datei kann nicht importiert werden:
%1

Es wurde nichts geändert.</source>
        <translation>The file cannot be imported:
%1

Nothing was changed.</translation>
    </message>
    <message numerus="yes">
        <source>Die Datei enthält %n Server, die die jetzigen %1 ersetzen.</source>
        <translation>
            <numerusform>The file contains %n server, replacing the current %1.</numerusform>
            <numerusform>The file contains %n servers, replacing the current %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>Die Einstellungen werden durch die der Datei ersetzt.</source>
        <translation>Your settings will be replaced by those in the file.</translation>
    </message>
    <message>
        <source>Eine Kopie der jetzigen Dateien bleibt im Konfigurationsordner erhalten (%1).</source>
        <translation>A copy of the current files is kept in the configuration folder (%1).</translation>
    </message>
    <message>
        <source>Importieren?</source>
        <translation>Import?</translation>
    </message>
    <message>
        <source>Die Konfiguration konnte nicht importiert werden:
%1</source>
        <translation>The configuration could not be imported:
%1</translation>
    </message>
    <message>
        <source>Konfiguration importiert: %1</source>
        <translation>Configuration imported: %1</translation>
    </message>
    <message>
        <source>Übersicht</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Ereignisse</source>
        <translation>Events</translation>
    </message>
    <message>
        <source>Keine Antwort mehr vom Server</source>
        <translation>The server stopped answering</translation>
    </message>
    <message>
        <source>Kelvane läuft im Hintergrund weiter</source>
        <translation>Kelvane keeps running in the background</translation>
    </message>
    <message>
        <source>Die Server werden weiter beobachtet. Beenden über das Symbol im Infobereich.</source>
        <translation>The servers are still being watched. Quit from the icon in the notification area.</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Eine Shell auf dem ausgewählten Server öffnen (Strg+Umschalt+T)</source>
        <translation>Open a shell on the selected server (Ctrl+Shift+T)</translation>
    </message>
    <message>
        <source>%1 ist nicht verbunden. Verbinden Sie den Server zuerst.</source>
        <translation>%1 is not connected. Connect the server first.</translation>
    </message>
    <message>
        <source>Terminal schließen</source>
        <translation>Close terminal</translation>
    </message>
    <message>
        <source>In „%1“ läuft noch eine Sitzung. Trotzdem schließen?</source>
        <translation>A session is still running in “%1”. Close it anyway?</translation>
    </message>
    <message>
        <source>Kelvane beenden</source>
        <translation>Quit Kelvane</translation>
    </message>
    <message numerus="yes">
        <source>In %n Terminal(s) läuft noch eine Sitzung. Trotzdem beenden?</source>
        <translation>
            <numerusform>A session is still running in %n terminal. Quit anyway?</numerusform>
            <numerusform>Sessions are still running in %n terminals. Quit anyway?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NotificationThrottle</name>
    <message numerus="yes">
        <source>%n weiteres Ereignis</source>
        <translation>
            <numerusform>%n more event</numerusform>
            <numerusform>%n more events</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n weitere Ereignisse</source>
        <translation>
            <numerusform>%n more event</numerusform>
            <numerusform>%n more events</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>OverviewModel</name>
    <message>
        <source>%1 T %2 h</source>
        <translation>%1 d %2 h</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1: unhealthy</source>
        <translation>%1: unhealthy</translation>
    </message>
    <message>
        <source>%1: startet neu</source>
        <translation>%1: restarting</translation>
    </message>
    <message>
        <source>%1: beendet mit Code %2</source>
        <translation>%1: exited with code %2</translation>
    </message>
    <message>
        <source>%1 %2…: letzter Handshake vor %3 s</source>
        <translation>%1 %2…: last handshake %3 s ago</translation>
    </message>
    <message>
        <source>%1 %2…: nie</source>
        <translation>%1 %2…: never</translation>
    </message>
    <message>
        <source>nicht verbunden</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>wird abgefragt…</source>
        <translation>asking…</translation>
    </message>
    <message>
        <source>erreichbar</source>
        <translation>reachable</translation>
    </message>
    <message>
        <source>nicht erreichbar</source>
        <translation>unreachable</translation>
    </message>
    <message>
        <source>%1 / %2 GiB</source>
        <translation>%1 / %2 GiB</translation>
    </message>
    <message>
        <source>%1 / %2 · Peers %3 / %4</source>
        <translation>%1 / %2 · peers %3 / %4</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Gruppe</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>Erreichbar</source>
        <translation>Reachable</translation>
    </message>
    <message>
        <source>Last / CPUs</source>
        <translation>Load / CPUs</translation>
    </message>
    <message>
        <source>Speicher</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>Dateisystem</source>
        <translation>File system</translation>
    </message>
    <message>
        <source>Laufzeit</source>
        <translation>Uptime</translation>
    </message>
    <message>
        <source>Container</source>
        <translation>Containers</translation>
    </message>
    <message>
        <source>WireGuard</source>
        <translation>WireGuard</translation>
    </message>
    <message>
        <source>Probleme</source>
        <translation>Problems</translation>
    </message>
    <message>
        <source>Aktualisiert</source>
        <translation>Updated</translation>
    </message>
    <message numerus="yes">
        <source>%n neu</source>
        <translation>
            <numerusform>%n new</numerusform>
            <numerusform>%n new</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n ungelesene Ereignisse</source>
        <translation>
            <numerusform>%n unread event</numerusform>
            <numerusform>%n unread events</numerusform>
        </translation>
    </message>
    <message>
        <source>Ereignisse</source>
        <translation>Events</translation>
    </message>
    <message>
        <source>  ⏰ %1 abgelaufen</source>
        <translation>  ⏰ %1 expired</translation>
    </message>
</context>
<context>
    <name>OverviewPanel</name>
    <message>
        <source>Übersicht</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Name, Host oder Gruppe</source>
        <translation>Name, host or group</translation>
    </message>
    <message>
        <source>Nur Probleme</source>
        <translation>Problems only</translation>
    </message>
    <message>
        <source>Alle Server jetzt abfragen</source>
        <translation>Ask all servers now</translation>
    </message>
    <message>
        <source>Öffnen</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Verbinden</source>
        <translation>Connect</translation>
    </message>
    <message numerus="yes">
        <source>%n Server</source>
        <translation>
            <numerusform>%n server</numerusform>
            <numerusform>%n servers</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n mit Problemen</source>
        <translation>
            <numerusform>%n with problems</numerusform>
            <numerusform>%n with problems</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n nicht verbunden</source>
        <translation>
            <numerusform>%n not connected</numerusform>
            <numerusform>%n not connected</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PassphraseDialog</name>
    <message>
        <source>Passphrase für %1</source>
        <translation>Passphrase for %1</translation>
    </message>
    <message>
        <source>Der SSH-Key für „%1“ ist mit einer Passphrase geschützt:
%2</source>
        <translation>The SSH key for “%1” is protected by a passphrase:
%2</translation>
    </message>
    <message>
        <source>Die Passphrase passt nicht. Versuch %1 von 3.</source>
        <translation>The passphrase does not match. Attempt %1 of 3.</translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation>Passphrase</translation>
    </message>
    <message>
        <source>Im Schlüsselbund speichern</source>
        <translation>Save in the keyring</translation>
    </message>
    <message>
        <source>Die Passphrase wird im Schlüsselbund der Arbeitsumgebung abgelegt, nie in einer Datei von Kelvane, und beim nächsten Verbinden von dort gelesen.</source>
        <translation>The passphrase is kept in the desktop&apos;s keyring, never in a file of Kelvane, and read from there at the next connect.</translation>
    </message>
    <message>
        <source>Entsperren</source>
        <translation>Unlock</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>PeerDialog</name>
    <message>
        <source>Peer hinzufügen: %1</source>
        <translation>Add peer: %1</translation>
    </message>
    <message>
        <source>Auf dem Server</source>
        <translation>On the server</translation>
    </message>
    <message>
        <source>z. B. Annas Laptop</source>
        <translation>e.g. Anna&apos;s laptop</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Allowed IPs:</source>
        <translation>Allowed IPs:</translation>
    </message>
    <message>
        <source>Preshared Key erzeugen</source>
        <translation>Generate a preshared key</translation>
    </message>
    <message>
        <source>Für das Gerät</source>
        <translation>For the device</translation>
    </message>
    <message>
        <source>Endpoint:</source>
        <translation>Endpoint:</translation>
    </message>
    <message>
        <source>(optional)</source>
        <translation>(optional)</translation>
    </message>
    <message>
        <source>DNS:</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>Hinzufügen</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Bitte einen Namen eingeben.</source>
        <translation>Please enter a name.</translation>
    </message>
    <message>
        <source>Name: %1</source>
        <translation>Name: %1</translation>
    </message>
    <message>
        <source>Allowed IPs: %1</source>
        <translation>Allowed IPs: %1</translation>
    </message>
    <message>
        <source>Bitte den Endpoint angeben (Host:Port des Servers).</source>
        <translation>Please give the endpoint (the server&apos;s host:port).</translation>
    </message>
    <message>
        <source>Allowed IPs des Geräts: %1</source>
        <translation>Allowed IPs of the device: %1</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Ablaufdatum:</source>
        <translation>Expiry date:</translation>
    </message>
</context>
<context>
    <name>QrCodeWidget</name>
    <message>
        <source>Mit der WireGuard-App scannen</source>
        <translation>Scan with the WireGuard app</translation>
    </message>
</context>
<context>
    <name>SSHAgentManager</name>
    <message>
        <source>Unbekannt</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Keys zum Keychain hinzufügen:</source>
        <translation>Add keys to the keychain:</translation>
    </message>
    <message>
        <source>In ~/.ssh/config hinzufügen:</source>
        <translation>Add to ~/.ssh/config:</translation>
    </message>
    <message>
        <source>Agent starten:</source>
        <translation>Start the agent:</translation>
    </message>
    <message>
        <source>Key hinzufügen:</source>
        <translation>Add a key:</translation>
    </message>
    <message>
        <source>OpenSSH Agent Service aktivieren:</source>
        <translation>Enable the OpenSSH Agent service:</translation>
    </message>
</context>
<context>
    <name>SSHManager</name>
    <message>
        <source>Jump-Host %1: %2</source>
        <translation>Jump host %1: %2</translation>
    </message>
    <message>
        <source>Jump-Host: %1</source>
        <translation>Jump host: %1</translation>
    </message>
    <message>
        <source>keine Verbindung zu %1 möglich (%2)</source>
        <translation>cannot connect to %1 (%2)</translation>
    </message>
    <message>
        <source>Keine aktive SSH-Verbindung</source>
        <translation>No active SSH connection</translation>
    </message>
    <message>
        <source>Verbindung verloren</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>SSH-Sitzung konnte nicht angelegt werden</source>
        <translation>Could not create the SSH session</translation>
    </message>
    <message>
        <source>unbekannter SSH-Fehler</source>
        <translation>unknown SSH error</translation>
    </message>
    <message>
        <source>Verbindung während des Befehls verloren: %1</source>
        <translation>Connection lost during the command: %1</translation>
    </message>
    <message>
        <source>SSH-Kanal konnte nicht geöffnet werden: %1</source>
        <translation>Could not open the SSH channel: %1</translation>
    </message>
    <message>
        <source>Befehl konnte nicht gestartet werden: %1</source>
        <translation>Could not start the command: %1</translation>
    </message>
    <message>
        <source>Eingabe des Befehls konnte nicht gesendet werden: %1</source>
        <translation>Could not send the command&apos;s input: %1</translation>
    </message>
    <message numerus="yes">
        <source>Zeitüberschreitung: Der Befehl lieferte %n s lang nichts</source>
        <translation>
            <numerusform>Timeout: the command returned nothing for %n second</numerusform>
            <numerusform>Timeout: the command returned nothing for %n seconds</numerusform>
        </translation>
    </message>
    <message>
        <source>Zeitüberschreitung: %1 antwortet nicht (%2)</source>
        <translation>Timeout: %1 is not responding (%2)</translation>
    </message>
    <message>
        <source>Verbindung zu %1 fehlgeschlagen (%2)</source>
        <translation>Connection to %1 failed (%2)</translation>
    </message>
    <message>
        <source>Host-Key von %1 stimmt nicht mit known_hosts überein (%2 %3, Zeile %4) – Verbindung abgelehnt</source>
        <translation>Host key of %1 does not match known_hosts (%2 %3, line %4) – connection refused</translation>
    </message>
    <message>
        <source>Host-Key von %1 ist in known_hosts als widerrufen markiert (%2 %3, Zeile %4) – Verbindung abgelehnt</source>
        <translation>Host key of %1 is marked as revoked in known_hosts (%2 %3, line %4) – connection refused</translation>
    </message>
    <message>
        <source>Für %1 ist in known_hosts ein Host-Key anderen Typs bekannt (%2), der Server zeigt %3 %4 – Verbindung abgelehnt</source>
        <translation>known_hosts holds a host key of another type for %1 (%2), but the server presents %3 %4 – connection refused</translation>
    </message>
    <message>
        <source>Host-Key von %1 nicht bestätigt (%2 %3)</source>
        <translation>Host key of %1 not confirmed (%2 %3)</translation>
    </message>
    <message>
        <source>known_hosts konnte nicht gelesen werden: %1</source>
        <translation>Could not read known_hosts: %1</translation>
    </message>
    <message>
        <source>Anmeldung mit Schlüssel fehlgeschlagen (%1)</source>
        <translation>Login with the key failed (%1)</translation>
    </message>
    <message>
        <source>Anmeldung mit SSH-Agent fehlgeschlagen (%1)</source>
        <translation>Login with the SSH agent failed (%1)</translation>
    </message>
    <message>
        <source>Authentifizierung abgelehnt: %1@%2 nimmt den Schlüssel nicht an</source>
        <translation>Authentication refused: %1@%2 does not accept the key</translation>
    </message>
    <message>
        <source>Authentifizierung abgelehnt: %1@%2 nimmt den SSH-Agent nicht an</source>
        <translation>Authentication refused: %1@%2 does not accept the SSH agent&apos;s keys</translation>
    </message>
    <message>
        <source>SSH-Verbindung fehlgeschlagen: %1</source>
        <translation>SSH connection failed: %1</translation>
    </message>
    <message>
        <source>SSH-Agent nicht verfügbar oder Authentifizierung fehlgeschlagen: %1</source>
        <translation>SSH agent not available or authentication failed: %1</translation>
    </message>
    <message>
        <source>kein Schlüssel im SSH-Agent</source>
        <translation>no key in the SSH agent</translation>
    </message>
    <message>
        <source>SSH-Key nicht gefunden: %1</source>
        <translation>SSH key not found: %1</translation>
    </message>
    <message>
        <source>Konnte SSH-Key nicht laden: %1</source>
        <translation>Could not load SSH key: %1</translation>
    </message>
    <message>
        <source>Passphrase-Eingabe für SSH-Key %1 abgebrochen</source>
        <translation>Passphrase entry for SSH key %1 cancelled</translation>
    </message>
    <message>
        <source>Konnte SSH-Key nicht laden: %1 (Passphrase dreimal falsch)</source>
        <translation>Could not load SSH key: %1 (wrong passphrase three times)</translation>
    </message>
    <message>
        <source>Jump-Host ungültig: %1</source>
        <translation>Invalid jump host: %1</translation>
    </message>
    <message>
        <source>Host %1 nicht auflösbar (%2)</source>
        <translation>Cannot resolve host %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>Zeitüberschreitung: %1 antwortet nicht (keine Antwort in %n s)</source>
        <translation>
            <numerusform>Timeout: %1 is not responding (no answer within %n second)</numerusform>
            <numerusform>Timeout: %1 is not responding (no answer within %n seconds)</numerusform>
        </translation>
    </message>
    <message>
        <source>Verbindung zu %1 abgelehnt (%2)</source>
        <translation>Connection to %1 refused (%2)</translation>
    </message>
    <message>
        <source>%1 nicht erreichbar (%2)</source>
        <translation>%1 is unreachable (%2)</translation>
    </message>
    <message>
        <source>Verbindungsaufbau abgebrochen</source>
        <translation>Connection attempt cancelled</translation>
    </message>
    <message numerus="yes">
        <source>Antwort zu groß: mehr als %n KiB</source>
        <translation>
            <numerusform>Answer too large: more than %n KiB</numerusform>
            <numerusform>Answer too large: more than %n KiB</numerusform>
        </translation>
    </message>
    <message>
        <source>Verbindung getrennt</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Der Server gibt kein Terminal (pty): %1</source>
        <translation>The server gives no terminal (pty): %1</translation>
    </message>
</context>
<context>
    <name>SecretStore</name>
    <message>
        <source>kein Schlüsselbund verfügbar (%1)</source>
        <translation>no keyring available (%1)</translation>
    </message>
    <message>
        <source>Zugriff auf den Schlüsselbund verweigert (%1)</source>
        <translation>access to the keyring denied (%1)</translation>
    </message>
    <message>
        <source>Fehler des Schlüsselbunds</source>
        <translation>keyring error</translation>
    </message>
</context>
<context>
    <name>ServerChanges</name>
    <message>
        <source>%1 Rückgängig machen schlug fehl: %2</source>
        <translation>%1 Undoing it failed: %2</translation>
    </message>
    <message>
        <source>Was schon geändert war, wurde rückgängig gemacht.</source>
        <translation>Everything that had already been changed was undone.</translation>
    </message>
</context>
<context>
    <name>ServerDialog</name>
    <message>
        <source>🟢 SSH-Agent: verfügbar</source>
        <translation>🟢 SSH agent: available</translation>
    </message>
    <message>
        <source>🔴 SSH-Agent: nicht verfügbar</source>
        <translation>🔴 SSH agent: not available</translation>
    </message>
    <message>
        <source>Server konfigurieren</source>
        <translation>Configure server</translation>
    </message>
    <message>
        <source>z.B. Mein Server</source>
        <translation>e.g. My server</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>z.B. 192.168.1.100 oder server.example.com</source>
        <translation>e.g. 192.168.1.100 or server.example.com</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Ports gehen von 1 bis 65535</source>
        <translation>Valid ports: 1–65535</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Benutzername:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>[benutzer@]host[:port], mehrere mit Komma</source>
        <translation>[user@]host[:port], comma-separated</translation>
    </message>
    <message>
        <source>Jump-Host (optional):</source>
        <translation>Jump host (optional):</translation>
    </message>
    <message>
        <source>SSH-Agent</source>
        <translation>SSH agent</translation>
    </message>
    <message numerus="yes">
        <source>(%n Keys)</source>
        <translation>
            <numerusform>(%n key)</numerusform>
            <numerusform>(%n keys)</numerusform>
        </translation>
    </message>
    <message>
        <source>SSH-Agent Status aktualisieren</source>
        <translation>Refresh the SSH agent&apos;s state</translation>
    </message>
    <message>
        <source>SSH-Agent verwenden (empfohlen)</source>
        <translation>Use the SSH agent (recommended)</translation>
    </message>
    <message>
        <source>Verfügbare Keys:</source>
        <translation>Available keys:</translation>
    </message>
    <message>
        <source>SSH Key-Datei (Fallback)</source>
        <translation>SSH key file (fallback)</translation>
    </message>
    <message>
        <source>~/.ssh/id_ed25519 (optional wenn Agent aktiv)</source>
        <translation>~/.ssh/id_ed25519 (optional when the agent is active)</translation>
    </message>
    <message>
        <source>(optional)</source>
        <translation>(optional)</translation>
    </message>
    <message>
        <source>Passphrase:</source>
        <translation>Passphrase:</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>SSH Key auswählen</source>
        <translation>Choose SSH key</translation>
    </message>
    <message>
        <source>Alle Dateien (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Gruppe (optional):</source>
        <translation>Group (optional):</translation>
    </message>
</context>
<context>
    <name>ServerInput</name>
    <message>
        <source>Bitte einen Namen eingeben.</source>
        <translation>Please enter a name.</translation>
    </message>
    <message>
        <source>Ein Server mit diesem Namen existiert bereits.</source>
        <translation>A server with this name already exists.</translation>
    </message>
    <message>
        <source>Bitte einen Host eingeben.</source>
        <translation>Please enter a host.</translation>
    </message>
    <message>
        <source>Ungültiger Host: %1</source>
        <translation>Invalid host: %1</translation>
    </message>
    <message>
        <source>Bitte einen Port zwischen 1 und 65535 angeben.</source>
        <translation>Please enter a port between 1 and 65535.</translation>
    </message>
    <message>
        <source>Bitte SSH-Agent aktivieren oder einen SSH-Key angeben.</source>
        <translation>Please enable the SSH agent or specify an SSH key.</translation>
    </message>
    <message>
        <source>Ungültiger Jump-Host: %1</source>
        <translation>Invalid jump host: %1</translation>
    </message>
</context>
<context>
    <name>ServerPanel</name>
    <message>
        <source>🔗 Verbinden</source>
        <translation>🔗 Connect</translation>
    </message>
    <message>
        <source>Trennen</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Servers</translation>
    </message>
    <message>
        <source>Noch keine Server: ➕ hinzufügen oder aus ~/.ssh/config importieren</source>
        <translation>No servers yet: ➕ add one or import from ~/.ssh/config</translation>
    </message>
    <message>
        <source>+ Hinzufügen</source>
        <translation>+ Add</translation>
    </message>
    <message>
        <source>- Entfernen</source>
        <translation>- Remove</translation>
    </message>
    <message>
        <source>Speichern fehlgeschlagen</source>
        <translation>Saving failed</translation>
    </message>
    <message>
        <source>Die Serverliste konnte nicht gespeichert werden:
%1</source>
        <translation>The server list could not be saved:
%1</translation>
    </message>
    <message>
        <source>Server entfernen</source>
        <translation>Remove server</translation>
    </message>
    <message>
        <source>Server &apos;%1&apos; wirklich entfernen?</source>
        <translation>Remove server “%1”?</translation>
    </message>
    <message>
        <source>Verbinde mit %1…</source>
        <translation>Connecting to %1…</translation>
    </message>
    <message>
        <source>Verbindungsfehler</source>
        <translation>Connection error</translation>
    </message>
    <message>
        <source>Fehler bei Verbindung zu &apos;%1&apos;:
%2</source>
        <translation>Error connecting to “%1”:
%2</translation>
    </message>
    <message>
        <source>Verbinde %1/%2…</source>
        <translation>Connecting %1/%2…</translation>
    </message>
    <message numerus="yes">
        <source>Verbunden: %1/%n Server</source>
        <translation>
            <numerusform>Connected: %1/%n server</numerusform>
            <numerusform>Connected: %1/%n servers</numerusform>
        </translation>
    </message>
    <message>
        <source>fehlgeschlagen: %1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>Verbindung zu %1 verloren</source>
        <translation>Connection to %1 lost</translation>
    </message>
    <message>
        <source>Wieder verbunden: %1</source>
        <translation>Reconnected: %1</translation>
    </message>
    <message>
        <source>Verbindung verloren</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>Verbinde…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>Verbinden</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Bearbeiten...</source>
        <translation>Edit…</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Suchen…</source>
        <translation>Search…</translation>
    </message>
    <message>
        <source>Verbindungen der Gruppe %1 getrennt</source>
        <translation>Connections of group %1 closed</translation>
    </message>
    <message>
        <source>Alle verbinden</source>
        <translation>Connect all</translation>
    </message>
    <message>
        <source>Alle trennen</source>
        <translation>Disconnect all</translation>
    </message>
    <message>
        <source>Überwachen</source>
        <translation>Watch</translation>
    </message>
    <message>
        <source>Container, Tunnel und Verbindung beobachten und melden</source>
        <translation>Watch the containers, tunnels and connection and report what happens</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
</context>
<context>
    <name>ServicePanel</name>
    <message>
        <source>⏳ Befehl läuft…</source>
        <translation>⏳ Command running…</translation>
    </message>
    <message>
        <source>Verbindung verloren</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Fehler: %1</source>
        <translation>Error: %1</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Beim Start mit allen Servern verbinden</source>
        <translation>Connect to all servers at startup</translation>
    </message>
    <message>
        <source>Beim Start nach Updates suchen</source>
        <translation>Check for updates at startup</translation>
    </message>
    <message>
        <source> s</source>
        <extracomment>Unit after the refresh interval: seconds.</extracomment>
        <translation> s</translation>
    </message>
    <message>
        <source>aus</source>
        <extracomment>The refresh interval 0: no automatic refresh.</extracomment>
        <translation>off</translation>
    </message>
    <message>
        <source>Automatisch aktualisieren alle:</source>
        <translation>Refresh automatically every:</translation>
    </message>
    <message>
        <source>Protokollstufe:</source>
        <translation>Log level:</translation>
    </message>
    <message>
        <source>Protokoll: %1</source>
        <translation>Log: %1</translation>
    </message>
    <message>
        <source>Sprache:</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>Die Sprache gilt ab dem nächsten Start.</source>
        <translation>The language takes effect at the next start.</translation>
    </message>
    <message>
        <source>Beim Schließen im Hintergrund weiterlaufen</source>
        <translation>Keep running in the background when closed</translation>
    </message>
    <message>
        <source>Das Fenster schließt sich, Kelvane beobachtet die Server weiter und meldet sich über das Symbol im Infobereich.</source>
        <translation>The window closes; Kelvane keeps watching the servers and reports through its icon in the notification area.</translation>
    </message>
    <message>
        <source>Peer ohne Handshake melden nach:</source>
        <translation>Report a peer without a handshake after:</translation>
    </message>
    <message>
        <source> Tage</source>
        <translation> days</translation>
    </message>
    <message>
        <source>Ereignisse aufbewahren:</source>
        <translation>Keep events for:</translation>
    </message>
    <message>
        <source> Tag</source>
        <extracomment>Unit after the days the event history keeps.</extracomment>
        <translation> day</translation>
    </message>
    <message>
        <source> Zeilen</source>
        <extracomment>Unit after a number of log lines.</extracomment>
        <translation> lines</translation>
    </message>
    <message>
        <source>Logs zuerst laden:</source>
        <translation>Logs, load first:</translation>
    </message>
    <message>
        <source>Darüber hinaus werden die ältesten Zeilen verworfen, damit der Speicherbedarf begrenzt bleibt.</source>
        <translation>Beyond that the oldest lines are dropped, so that memory use stays bounded.</translation>
    </message>
    <message>
        <source>Logs höchstens behalten:</source>
        <translation>Logs, keep at most:</translation>
    </message>
    <message>
        <source> pt</source>
        <extracomment>Unit after a font size: points.</extracomment>
        <translation> pt</translation>
    </message>
    <message>
        <source>Terminal-Schrift:</source>
        <translation>Terminal font:</translation>
    </message>
    <message>
        <source>Terminal-Verlauf:</source>
        <translation>Terminal scrollback:</translation>
    </message>
    <message>
        <source>Abgelaufene Peers automatisch deaktivieren</source>
        <translation>Disable expired peers automatically</translation>
    </message>
    <message>
        <source>Ein WireGuard-Peer, dessen Ablaufdatum gekommen ist, wird auf einem verbundenen Server deaktiviert, sobald Kelvane dessen WireGuard-Liste lädt; das steht dann in den Ereignissen. Nur solange Kelvane läuft.</source>
        <translation>A WireGuard peer whose expiry date has come is disabled on a connected server as soon as Kelvane loads its WireGuard list; the events then say so. Only while Kelvane runs.</translation>
    </message>
</context>
<context>
    <name>SshConfig</name>
    <message>
        <source>%1 kann nicht gelesen werden: %2</source>
        <translation>%1 cannot be read: %2</translation>
    </message>
    <message>
        <source>%1, Zeile %2: nicht lesbar, übergangen</source>
        <translation>%1, line %2: unreadable, skipped</translation>
    </message>
    <message>
        <source>%1, Zeile %2: Match-Block übersprungen</source>
        <translation>%1, line %2: Match block skipped</translation>
    </message>
    <message>
        <source>%1, Zeile %2: Include zu tief verschachtelt</source>
        <translation>%1, line %2: Include nested too deeply</translation>
    </message>
</context>
<context>
    <name>SshConfigImport</name>
    <message>
        <source>ungültiger Port</source>
        <translation>invalid port</translation>
    </message>
</context>
<context>
    <name>SshImportDialog</name>
    <message>
        <source>Aus SSH-Konfiguration importieren</source>
        <translation>Import from SSH configuration</translation>
    </message>
    <message>
        <source>Hosts aus %1 – die gewählten werden als Server hinzugefügt:</source>
        <translation>Hosts from %1 – the chosen ones are added as servers:</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>HostName</source>
        <translation>HostName</translation>
    </message>
    <message>
        <source>Benutzer</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Schlüssel</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>Jump-Host</source>
        <translation>Jump host</translation>
    </message>
    <message>
        <source>(Agent)</source>
        <translation>(agent)</translation>
    </message>
    <message>
        <source>existiert bereits – übersprungen</source>
        <translation>exists already – skipped</translation>
    </message>
    <message>
        <source>Hinweise:</source>
        <translation>Notes:</translation>
    </message>
    <message>
        <source>Importieren</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>Gruppe (optional):</source>
        <translation>Group (optional):</translation>
    </message>
</context>
<context>
    <name>TerminalScreen</name>
    <message>
        <source>⚠ Ausgabe zu schnell: %1 MB übersprungen</source>
        <translation>⚠ Output too fast: %1 MB skipped</translation>
    </message>
</context>
<context>
    <name>TerminalTab</name>
    <message>
        <source>Neu starten</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Die Sitzung wurde beendet (Exit-Code %1).</source>
        <translation>The session ended (exit code %1).</translation>
    </message>
    <message>
        <source>Die Sitzung wurde beendet.</source>
        <translation>The session ended.</translation>
    </message>
</context>
<context>
    <name>TerminalWidget</name>
    <message>
        <source>Kopieren</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Einfügen</source>
        <translation>Paste</translation>
    </message>
</context>
<context>
    <name>TrafficBars</name>
    <message>
        <source>gesendet</source>
        <translation>sent</translation>
    </message>
    <message>
        <source>empfangen</source>
        <translation>received</translation>
    </message>
</context>
<context>
    <name>TrafficChart</name>
    <message>
        <source>gesendet</source>
        <translation>sent</translation>
    </message>
    <message>
        <source>empfangen</source>
        <translation>received</translation>
    </message>
    <message>
        <source>Datenverkehr: noch keine Messung</source>
        <translation>Traffic: no measurement yet</translation>
    </message>
</context>
<context>
    <name>TrafficHistoryView</name>
    <message>
        <source>10 Minuten (live)</source>
        <translation>10 minutes (live)</translation>
    </message>
    <message>
        <source>24 Stunden</source>
        <translation>24 hours</translation>
    </message>
    <message>
        <source>30 Tage</source>
        <translation>30 days</translation>
    </message>
    <message>
        <source>12 Monate</source>
        <translation>12 months</translation>
    </message>
    <message>
        <source>Exportieren…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>Die Monatssummen als CSV-Datei speichern</source>
        <translation>Save the monthly totals as a CSV file</translation>
    </message>
    <message>
        <source>Heute %1 · Dieser Monat %2 · Letzter Monat %3</source>
        <translation>Today %1 · This month %2 · Last month %3</translation>
    </message>
    <message>
        <source>↓ empfangen, ↑ gesendet. „≥“: die Zähler wurden zwischendurch zurückgesetzt, es ist mindestens so viel. Zeiten ohne Abfrage (Kelvane lief nicht) sind gleichmäßig verteilt.</source>
        <translation>↓ received, ↑ sent. “≥”: the counters were reset meanwhile, it is at least this much. Times without a listing (Kelvane was not running) are spread evenly.</translation>
    </message>
    <message>
        <source>↓ empfangen, ↑ gesendet</source>
        <translation>↓ received, ↑ sent</translation>
    </message>
    <message>
        <source>Exportieren</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>%1 konnte nicht geschrieben werden:
%2</source>
        <translation>%1 could not be written:
%2</translation>
    </message>
    <message>
        <source>Monatssummen exportieren</source>
        <translation>Export monthly totals</translation>
    </message>
    <message>
        <source>CSV-Dateien (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message numerus="yes">
        <source>%n ungelesenes Ereignis</source>
        <translation>
            <numerusform>%n unread event</numerusform>
            <numerusform>%n unread events</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n ungelesene Ereignisse</source>
        <translation>
            <numerusform>%n unread event</numerusform>
            <numerusform>%n unread events</numerusform>
        </translation>
    </message>
    <message>
        <source>Kelvane öffnen</source>
        <translation>Open Kelvane</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Kelvane – %1</source>
        <translation>Kelvane – %1</translation>
    </message>
    <message>
        <source>Kelvane – alles in Ordnung</source>
        <translation>Kelvane – all is well</translation>
    </message>
</context>
<context>
    <name>TunnelWatch</name>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 h</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1 Tagen</source>
        <translation>%1 days</translation>
    </message>
    <message>
        <source>letzter Handshake vor %1</source>
        <translation>last handshake %1 ago</translation>
    </message>
    <message>
        <source>Handshake in den letzten %1</source>
        <translation>handshake within the last %1</translation>
    </message>
    <message>
        <source>„%1“ abgelaufen am %2, deaktiviert</source>
        <translation>“%1” expired on %2, disabled</translation>
    </message>
    <message>
        <source>„%1“ abgelaufen am %2, Deaktivieren schlug fehl: %3</source>
        <translation>“%1” expired on %2, disabling failed: %3</translation>
    </message>
</context>
<context>
    <name>UpdateChecker</name>
    <message>
        <source>Update-Prüfung</source>
        <translation>Update check</translation>
    </message>
    <message>
        <source>Update-Prüfung fehlgeschlagen:
%1</source>
        <translation>Update check failed:
%1</translation>
    </message>
    <message>
        <source>Du verwendest bereits die neueste Version (%1).</source>
        <translation>You are already using the latest version (%1).</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Update verfügbar</source>
        <translation>Update available</translation>
    </message>
    <message>
        <source>🎉 Neues Update verfügbar!</source>
        <translation>🎉 New update available!</translation>
    </message>
    <message>
        <source>Installierte Version: %1</source>
        <translation>Installed version: %1</translation>
    </message>
    <message>
        <source>Neue Version: %1</source>
        <translation>New version: %1</translation>
    </message>
    <message>
        <source>Eine neue Version von Kelvane ist verfügbar.
Es wird empfohlen, immer die neueste Version zu verwenden.</source>
        <translation>A new version of Kelvane is available.
It is recommended to always use the latest version.</translation>
    </message>
    <message>
        <source>📋 Was ist neu?</source>
        <translation>📋 What&apos;s new?</translation>
    </message>
    <message>
        <source>Später</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>Jetzt aktualisieren</source>
        <translation>Update now</translation>
    </message>
    <message>
        <source>Bei dieser Version nicht mehr erinnern</source>
        <translation>Don&apos;t remind me of this version again</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Der Download konnte nicht gestartet werden.
Bitte besuche %1 manuell.</source>
        <translation>The download could not be started.
Please visit %1 yourself.</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>Verbindung zum Update-Server fehlgeschlagen</source>
        <translation>Could not reach the update server</translation>
    </message>
    <message>
        <source>kein Browser verfügbar</source>
        <translation>no browser available</translation>
    </message>
</context>
<context>
    <name>WatchEvent</name>
    <message>
        <source>Container beendet</source>
        <translation>Container died</translation>
    </message>
    <message>
        <source>Speicher erschöpft (OOM)</source>
        <translation>Out of memory (OOM)</translation>
    </message>
    <message>
        <source>Container ungesund</source>
        <translation>Container unhealthy</translation>
    </message>
    <message>
        <source>Container wieder gesund</source>
        <translation>Container healthy again</translation>
    </message>
    <message>
        <source>Neustart-Schleife</source>
        <translation>Restart loop</translation>
    </message>
    <message>
        <source>Neustart-Schleife beendet</source>
        <translation>Restart loop over</translation>
    </message>
    <message>
        <source>Peer ohne Handshake</source>
        <translation>Peer without handshake</translation>
    </message>
    <message>
        <source>Peer wieder da</source>
        <translation>Peer back</translation>
    </message>
    <message>
        <source>Interface ausgefallen</source>
        <translation>Interface down</translation>
    </message>
    <message>
        <source>Interface wieder aktiv</source>
        <translation>Interface up again</translation>
    </message>
    <message>
        <source>Verbindung verloren</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>Verbindung wieder da</source>
        <translation>Connection back</translation>
    </message>
    <message>
        <source>Peer abgelaufen</source>
        <translation>Peer expired</translation>
    </message>
</context>
<context>
    <name>WireguardAddresses</name>
    <message>
        <source>keine Adresse angegeben</source>
        <translation>no address given</translation>
    </message>
    <message>
        <source>„%1“ ist kein Adressbereich (z. B. 10.8.0.5/32)</source>
        <translation>“%1” is not an address range (e.g. 10.8.0.5/32)</translation>
    </message>
    <message>
        <source>„%1“ überschneidet sich mit „%2“ von Peer „%3“</source>
        <translation>“%1” overlaps with “%2” of peer “%3”</translation>
    </message>
</context>
<context>
    <name>WireguardConfigFile</name>
    <message>
        <source>Zeilenumbrüche und Steuerzeichen sind nicht erlaubt</source>
        <translation>Line breaks and control characters are not allowed</translation>
    </message>
</context>
<context>
    <name>WireguardController</name>
    <message>
        <source>Konnte Private Key nicht generieren</source>
        <translation>Could not generate the private key</translation>
    </message>
    <message>
        <source>Konnte Public Key nicht generieren</source>
        <translation>Could not generate the public key</translation>
    </message>
    <message>
        <source>Konnte Preshared Key nicht generieren</source>
        <translation>Could not generate the preshared key</translation>
    </message>
</context>
<context>
    <name>WireguardOutput</name>
    <message>
        <source>Ungültiger Transferzähler in der Ausgabe von wg: &quot;%1&quot;</source>
        <translation>Invalid transfer counter in the output of wg: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Ungültige Zahl in der Ausgabe von wg: &quot;%1&quot;</source>
        <translation>Invalid number in the output of wg: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Peer ohne Interface in der Ausgabe von wg: &quot;%1&quot;</source>
        <translation>Peer without an interface in the output of wg: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Unerwartete Zeile in der Ausgabe von wg: &quot;%1&quot;</source>
        <translation>Unexpected line in the output of wg: &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>WireguardPanel</name>
    <message>
        <source>Kein Server verbunden</source>
        <translation>No server connected</translation>
    </message>
    <message>
        <source>Lade Interfaces...</source>
        <translation>Loading interfaces…</translation>
    </message>
    <message>
        <source>Wireguard Tunnel</source>
        <translation>WireGuard tunnels</translation>
    </message>
    <message>
        <source>⟳ Aktualisieren</source>
        <translation>⟳ Refresh</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Interface</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Public Key</source>
        <translation>Public key</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Peers</source>
        <translation>Peers</translation>
    </message>
    <message>
        <source>➕ Peer hinzufügen</source>
        <translation>➕ Add peer</translation>
    </message>
    <message>
        <source>➖ Peer entfernen</source>
        <translation>➖ Remove peer</translation>
    </message>
    <message>
        <source>Eigenschaft</source>
        <translation>Property</translation>
    </message>
    <message>
        <source>Wert</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>▶ Start</source>
        <translation>▶ Start</translation>
    </message>
    <message>
        <source>⏹ Stop</source>
        <translation>⏹ Stop</translation>
    </message>
    <message>
        <source>🔄 Restart</source>
        <translation>🔄 Restart</translation>
    </message>
    <message>
        <source>⚙️ Autostart</source>
        <translation>⚙️ Autostart</translation>
    </message>
    <message>
        <source>📄 Konfiguration</source>
        <translation>📄 Configuration</translation>
    </message>
    <message>
        <source>Fehler: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Interfaces (%1 aktiv)</source>
        <translation>
            <numerusform>%n interface (%1 active)</numerusform>
            <numerusform>%n interfaces (%1 active)</numerusform>
        </translation>
    </message>
    <message>
        <source>🟢 Aktiv</source>
        <translation>🟢 Active</translation>
    </message>
    <message>
        <source>⚪ Inaktiv</source>
        <translation>⚪ Inactive</translation>
    </message>
    <message>
        <source>Wireguard Fehler</source>
        <translation>WireGuard error</translation>
    </message>
    <message>
        <source>⚙️ Autostart: an</source>
        <translation>⚙️ Autostart: on</translation>
    </message>
    <message>
        <source>⚙️ Autostart: aus</source>
        <translation>⚙️ Autostart: off</translation>
    </message>
    <message>
        <source>Auf dem Server gibt es keine Unit wg-quick@%1.</source>
        <translation>The server has no unit wg-quick@%1.</translation>
    </message>
    <message>
        <source>Ob der Tunnel beim Hochfahren startet, ist nicht bekannt.</source>
        <translation>Whether the tunnel starts at boot is not known.</translation>
    </message>
    <message>
        <source>Startet der Tunnel beim Hochfahren des Servers? Klicken schaltet um.</source>
        <translation>Does the tunnel start when the server boots? Click to turn it on or off.</translation>
    </message>
    <message>
        <source>Server %1:</source>
        <translation>Server %1:</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Tunnel konnte nicht gestartet werden:</source>
        <translation>Tunnel could not be started:</translation>
    </message>
    <message>
        <source>Tunnel konnte nicht gestoppt werden:</source>
        <translation>Tunnel could not be stopped:</translation>
    </message>
    <message>
        <source>Tunnel konnte nicht neu gestartet werden:</source>
        <translation>Tunnel could not be restarted:</translation>
    </message>
    <message>
        <source>Autostart konnte nicht geändert werden:</source>
        <translation>Autostart could not be changed:</translation>
    </message>
    <message>
        <source>Autostart ausschalten</source>
        <translation>Turn off autostart</translation>
    </message>
    <message>
        <source>Autostart für %1 wirklich ausschalten? Der Tunnel startet dann beim Hochfahren des Servers nicht mehr von selbst.</source>
        <translation>Really turn off autostart for %1? The tunnel will then no longer start by itself when the server boots.</translation>
    </message>
    <message>
        <source>Autostart</source>
        <translation>Autostart</translation>
    </message>
    <message>
        <source>Autostart wurde aktiviert.</source>
        <translation>Autostart was enabled.</translation>
    </message>
    <message>
        <source>Autostart wurde deaktiviert.</source>
        <translation>Autostart was disabled.</translation>
    </message>
    <message>
        <source>Konfiguration konnte nicht geladen werden.</source>
        <translation>The configuration could not be loaded.</translation>
    </message>
    <message>
        <source>Konfiguration konnte nicht geladen werden:</source>
        <translation>The configuration could not be loaded:</translation>
    </message>
    <message>
        <source>📄 Konfiguration anzeigen</source>
        <translation>📄 Show configuration</translation>
    </message>
    <message>
        <source>⚙️ Autostart umschalten</source>
        <translation>⚙️ Toggle autostart</translation>
    </message>
    <message>
        <source>Peer %1</source>
        <translation>Peer %1</translation>
    </message>
    <message>
        <source>Peer %1 · %2</source>
        <translation>Peer %1 · %2</translation>
    </message>
    <message>
        <source>Endpoint</source>
        <translation>Endpoint</translation>
    </message>
    <message>
        <source>Allowed IPs</source>
        <translation>Allowed IPs</translation>
    </message>
    <message>
        <source>Letzter Handshake</source>
        <translation>Latest handshake</translation>
    </message>
    <message>
        <source>Empfangen</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>Gesendet</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>Keepalive</source>
        <translation>Keepalive</translation>
    </message>
    <message>
        <source>Peer konnte nicht hinzugefügt werden:</source>
        <translation>Peer could not be added:</translation>
    </message>
    <message>
        <source>„%1“ (%2…)</source>
        <translation>“%1” (%2…)</translation>
    </message>
    <message>
        <source>Peer entfernen</source>
        <translation>Remove peer</translation>
    </message>
    <message>
        <source>Peer %1 von %2 entfernen? Er wird aus dem laufenden Interface und aus der Konfigurationsdatei gelöscht.</source>
        <translation>Remove peer %1 from %2? It is deleted from the running interface and from the configuration file.</translation>
    </message>
    <message>
        <source>Peer konnte nicht entfernt werden:</source>
        <translation>Peer could not be removed:</translation>
    </message>
    <message>
        <source>Peer deaktivieren</source>
        <translation>Disable peer</translation>
    </message>
    <message>
        <source>Peer aktivieren</source>
        <translation>Enable peer</translation>
    </message>
    <message>
        <source>Ablaufdatum</source>
        <translation>Expiry date</translation>
    </message>
    <message>
        <source> ⚠ abgelaufen</source>
        <translation> ⚠ expired</translation>
    </message>
    <message>
        <source>Der Zugang dieses Peers endete am %1.</source>
        <translation>This peer’s access ended on %1.</translation>
    </message>
    <message>
        <source>Peer %1 (deaktiviert)</source>
        <translation>Peer %1 (disabled)</translation>
    </message>
    <message>
        <source>Peer %1 · %2 (deaktiviert)</source>
        <translation>Peer %1 · %2 (disabled)</translation>
    </message>
    <message>
        <source>Deaktiviert: steht in der Konfigurationsdatei, ist aber nicht auf dem Interface.</source>
        <translation>Disabled: listed in the configuration file, but not on the interface.</translation>
    </message>
    <message>
        <source>Ablaufdatum ändern…</source>
        <translation>Change expiry date…</translation>
    </message>
    <message>
        <source>Peer %1 von %2 deaktivieren? Er wird vom laufenden Interface genommen und bleibt, auskommentiert, in der Konfigurationsdatei, bis er wieder aktiviert wird.</source>
        <translation>Disable peer %1 of %2? It is taken off the running interface and stays in the configuration file, commented out, until it is enabled again.</translation>
    </message>
    <message>
        <source>Peer konnte nicht aktiviert werden:</source>
        <translation>Peer could not be enabled:</translation>
    </message>
    <message>
        <source>Peer konnte nicht deaktiviert werden:</source>
        <translation>Peer could not be disabled:</translation>
    </message>
    <message>
        <source>Ablaufdatum konnte nicht geändert werden:</source>
        <translation>The expiry date could not be changed:</translation>
    </message>
</context>
<context>
    <name>WireguardPeers</name>
    <message>
        <source>Konfigurationsdatei %1 nicht lesbar</source>
        <translation>Configuration file %1 cannot be read</translation>
    </message>
    <message>
        <source>Konfigurationsdatei konnte nicht geschrieben werden: %1</source>
        <translation>Could not write the configuration file: %1</translation>
    </message>
    <message>
        <source>Interface %1 ist nicht aktiv</source>
        <translation>Interface %1 is not active</translation>
    </message>
    <message>
        <source>Allowed IPs: %1</source>
        <translation>Allowed IPs: %1</translation>
    </message>
    <message>
        <source>Der Peer %1 ist womöglich noch auf dem Interface %2 eingetragen.</source>
        <translation>The peer %1 may still be configured on the interface %2.</translation>
    </message>
    <message>
        <source>Peer konnte nicht hinzugefügt werden: %1</source>
        <translation>Could not add the peer: %1</translation>
    </message>
    <message>
        <source>Der Peer %1 steht womöglich noch in der Konfigurationsdatei %2.</source>
        <translation>The peer %1 may still be listed in the configuration file %2.</translation>
    </message>
    <message>
        <source>Der Peer %1 fehlt womöglich schon in der Konfigurationsdatei %2, ist aber noch auf dem Interface %3 eingetragen.</source>
        <translation>The peer %1 may already be missing from the configuration file %2 but still be configured on the interface %3.</translation>
    </message>
    <message>
        <source>Peer konnte nicht entfernt werden: %1</source>
        <translation>Could not remove the peer: %1</translation>
    </message>
    <message>
        <source>Ungültiges Ablaufdatum</source>
        <translation>Invalid expiry date</translation>
    </message>
    <message>
        <source>Der Peer %1 steht nicht in der Konfigurationsdatei %2.</source>
        <translation>The peer %1 is not in the configuration file %2.</translation>
    </message>
    <message>
        <source>Der Peer %1 ist schon aktiv.</source>
        <translation>The peer %1 is enabled already.</translation>
    </message>
    <message>
        <source>Der Peer %1 ist schon deaktiviert.</source>
        <translation>The peer %1 is disabled already.</translation>
    </message>
    <message>
        <source>Der Peer %1 ist womöglich in der Konfigurationsdatei %2 schon wieder aktiv.</source>
        <translation>The peer %1 may already be enabled again in the configuration file %2.</translation>
    </message>
    <message>
        <source>Der Peer %1 ist womöglich in der Konfigurationsdatei %2 schon deaktiviert.</source>
        <translation>The peer %1 may already be disabled in the configuration file %2.</translation>
    </message>
    <message>
        <source>Peer konnte nicht aktiviert werden: %1</source>
        <translation>Could not enable the peer: %1</translation>
    </message>
    <message>
        <source>Der Peer %1 fehlt womöglich schon auf dem Interface %2.</source>
        <translation>The peer %1 may already be missing from the interface %2.</translation>
    </message>
    <message>
        <source>Peer konnte nicht deaktiviert werden: %1</source>
        <translation>Could not disable the peer: %1</translation>
    </message>
</context>
<context>
    <name>WireguardTraffic</name>
    <message>
        <source>jetzt</source>
        <translation>now</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Unbekannte Sprache „%1“: möglich sind de und en</source>
        <translation>Unknown language “%1”: choose de or en</translation>
    </message>
    <message>
        <source>Linux-Server über SSH verwalten: Docker-Container und WireGuard-Tunnel</source>
        <translation>Manage Linux servers over SSH: Docker containers and WireGuard tunnels</translation>
    </message>
    <message>
        <source>Sprache für diesen Start: de oder en</source>
        <translation>Language for this run: de or en</translation>
    </message>
    <message>
        <source>Sprache</source>
        <translation>language</translation>
    </message>
    <message>
        <source>Protokolldatei %1 kann nicht geschrieben werden</source>
        <translation>Cannot write the log file %1</translation>
    </message>
    <message>
        <source>Der Browser konnte %1 nicht öffnen</source>
        <translation>The browser could not open %1</translation>
    </message>
    <message>
        <source>Kelvane konnte nicht starten: %1</source>
        <translation>Kelvane could not start: %1</translation>
    </message>
</context>
</TS>
