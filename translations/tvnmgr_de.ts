<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ConnectCard</name>
    <message>
        <source>Copy (&amp;3)</source>
        <translation>Kopieren (&amp;3)</translation>
    </message>
    <message>
        <source>Give clients this address, or scan the code:</source>
        <translation>Geben Sie Clients diese Adresse oder lassen Sie den Code scannen:</translation>
    </message>
    <message>
        <source>Encrypted (TLS): the client should show the certificate SHA-256 fingerprint %1</source>
        <translation>Verschlüsselt (TLS): Der Client sollte den SHA-256-Fingerabdruck %1 des Zertifikats zeigen</translation>
    </message>
</context>
<context>
    <name>ProfileFields</name>
    <message>
        <source>Root folder for site</source>
        <translation>Stammordner der Site</translation>
    </message>
    <message>
        <source>PEM files (*.pem *.crt *.key)|*.pem *.crt *.key|All files (*)|*</source>
        <translation>PEM-Dateien (*.pem *.crt *.key)|*.pem *.crt *.key|Alle Dateien (*)|*</translation>
    </message>
</context>
<context>
    <name>TDocument</name>
    <message>
        <source>Do you want to save your changes to &apos;%1&apos;?</source>
        <translation>Möchten Sie Ihre Änderungen an „%1“ speichern?</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>Do&amp;n&apos;t Save</source>
        <translation>&amp;Nicht speichern</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>|All Files (*.*)|*.*</source>
        <translation>|Alle Dateien (*.*)|*.*</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Cannot open &apos;%1&apos;.</source>
        <translation>„%1“ kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Cannot save &apos;%1&apos;.</source>
        <translation>„%1“ kann nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Speichern &amp;unter...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
</context>
<context>
    <name>TGenAboutForm</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Copyright © %1 %2</source>
        <translation>Copyright © %1 %2</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Client: %1</source>
        <translation>Client: %1</translation>
    </message>
    <message>
        <source>FTP Server</source>
        <translation>FTP-Server</translation>
    </message>
    <message>
        <source>Tolvane Profile</source>
        <translation>Tolvane-Profil</translation>
    </message>
    <message>
        <source>untitled.ftp - Tolvane Daemon Manager</source>
        <translation>untitled.ftp - Tolvane Daemon Manager</translation>
    </message>
    <message>
        <source>&amp;Users</source>
        <translation>Ben&amp;utzer</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>Pass&amp;words</source>
        <translation>Pass&amp;wörter</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;dismiss&quot;&gt;Dismiss&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;dismiss&quot;&gt;Ausblenden&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Not Listening</source>
        <translation>Nicht empfangsbereit</translation>
    </message>
    <message>
        <source>Daemon Status:</source>
        <translation>Daemon-Status:</translation>
    </message>
    <message>
        <source>Daemon &amp;IP:</source>
        <translation>Daemon-&amp;IP:</translation>
    </message>
    <message>
        <source>Por&amp;t:</source>
        <translation>Por&amp;t:</translation>
    </message>
    <message>
        <source>Root Folder</source>
        <translation>Stammordner</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Origin</source>
        <translation>Herkunft</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>The name the user logged in with</source>
        <translation>Der Name, mit dem sich der Benutzer angemeldet hat</translation>
    </message>
    <message>
        <source>The client&apos;s address and port</source>
        <translation>Adresse und Port des Clients</translation>
    </message>
    <message>
        <source>What the user is doing</source>
        <translation>Was der Benutzer gerade tut</translation>
    </message>
    <message>
        <source>How far the running transfer has got</source>
        <translation>Wie weit die laufende Übertragung ist</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>A&amp;ktualisieren</translation>
    </message>
    <message>
        <source>&amp;Kill</source>
        <translation>T&amp;rennen</translation>
    </message>
    <message>
        <source>Use &amp;dynamic IP address assignment</source>
        <translation>&amp;Dynamische IP-Adresszuweisung verwenden</translation>
    </message>
    <message>
        <source>&amp;Listen on IP:</source>
        <translation>&amp;Lauschen auf IP:</translation>
    </message>
    <message>
        <source>on p&amp;ort:</source>
        <translation>an P&amp;ort:</translation>
    </message>
    <message>
        <source>Brows&amp;e...</source>
        <translation>Dur&amp;chsuchen...</translation>
    </message>
    <message>
        <source>Root &amp;folder for site:</source>
        <translation>Stammordner der Site (&amp;F):</translation>
    </message>
    <message>
        <source>Allow anon&amp;ymous logins</source>
        <translation>Anon&amp;yme Anmeldungen erlauben</translation>
    </message>
    <message>
        <source>Listen auto&amp;matically when profile is opened</source>
        <translation>Beim Öffnen des Profils auto&amp;matisch lauschen</translation>
    </message>
    <message>
        <source>Extensions</source>
        <translation>Erweiterungen</translation>
    </message>
    <message>
        <source>Passi&amp;ve mode (most FTP clients need it)</source>
        <translation>Passi&amp;ver Modus (die meisten FTP-Clients brauchen ihn)</translation>
    </message>
    <message>
        <source>any free port</source>
        <translation>beliebiger freier Port</translation>
    </message>
    <message>
        <source>Extended &amp;commands (resume, sizes, dates, name lists)</source>
        <translation>Erweiterte Befehle (Fortsetzen, &amp;Größen, Daten, Namenslisten)</translation>
    </message>
    <message>
        <source>File mana&amp;gement for users with full access (create, rename and delete)</source>
        <translation>Dateiverwaltung für Benutzer mit vollem &amp;Zugriff (anlegen, umbenennen und löschen)</translation>
    </message>
    <message>
        <source>Passive ports to &amp;hand out (FIRST-LAST):</source>
        <translation>Passive Ports zum Vergeben (ERSTER-LETZTER) (&amp;H):</translation>
    </message>
    <message>
        <source>Encryption (TLS)</source>
        <translation>Verschlüsselung (TLS)</translation>
    </message>
    <message>
        <source>None: logins and files cross the network in clear</source>
        <translation>Keine: Anmeldungen und Dateien gehen unverschlüsselt über das Netz</translation>
    </message>
    <message>
        <source>Allowed: clients that ask for it encrypt</source>
        <translation>Erlaubt: Clients, die danach fragen, verschlüsseln</translation>
    </message>
    <message>
        <source>Required: no login or transfer in clear</source>
        <translation>Erforderlich: keine Anmeldung und keine Übertragung unverschlüsselt</translation>
    </message>
    <message>
        <source>the site&apos;s own, made on first use</source>
        <translation>das eigene der Site, beim ersten Gebrauch erzeugt</translation>
    </message>
    <message>
        <source>the site&apos;s own</source>
        <translation>der eigene der Site</translation>
    </message>
    <message>
        <source>Browse (&amp;J)...</source>
        <translation>Durchsuchen (&amp;J)...</translation>
    </message>
    <message>
        <source>Certificate file</source>
        <translation>Zertifikatsdatei</translation>
    </message>
    <message>
        <source>Browse (&amp;Z)...</source>
        <translation>Durchsuchen (&amp;X)...</translation>
    </message>
    <message>
        <source>Key file</source>
        <translation>Schlüsseldatei</translation>
    </message>
    <message>
        <source>shown while listening with encryption</source>
        <translation>wird beim Lauschen mit Verschlüsselung gezeigt</translation>
    </message>
    <message>
        <source>Copy (&amp;1)</source>
        <translation>Kopieren (&amp;1)</translation>
    </message>
    <message>
        <source>Re&amp;quirement:</source>
        <translation>Anforderung (&amp;Q):</translation>
    </message>
    <message>
        <source>Certificate (PEM):</source>
        <translation>Zertifikat (PEM):</translation>
    </message>
    <message>
        <source>Private key (PEM):</source>
        <translation>Privater Schlüssel (PEM):</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint:</source>
        <translation>SHA-256-Fingerabdruck:</translation>
    </message>
    <message>
        <source>Visibility</source>
        <translation>Sichtbarkeit</translation>
    </message>
    <message>
        <source>Announce on the local network (&amp;4)</source>
        <translation>Im lokalen Netz ankündigen (&amp;4)</translation>
    </message>
    <message>
        <source>File managers and DNS-SD browsers on the network list the site (needs avahi-daemon)</source>
        <translation>Dateimanager und DNS-SD-Browser im Netz führen die Site auf (braucht avahi-daemon)</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keines</translation>
    </message>
    <message>
        <source>One line per finished transfer, in the xferlog format of other servers</source>
        <translation>Eine Zeile je beendeter Übertragung, im xferlog-Format anderer Server</translation>
    </message>
    <message>
        <source>Browse (&amp;2)...</source>
        <translation>Durchsuchen (&amp;2)...</translation>
    </message>
    <message>
        <source>Transfer log</source>
        <translation>Übertragungsprotokoll</translation>
    </message>
    <message>
        <source>Transfer log (&amp;5):</source>
        <translation>Übertragungsprotokoll (&amp;5):</translation>
    </message>
    <message>
        <source>These users may upload and download, and manage files when file management is on</source>
        <translation>Diese Benutzer dürfen hoch- und herunterladen und bei eingeschalteter Dateiverwaltung Dateien verwalten</translation>
    </message>
    <message>
        <source>These users may only download, as guests do; a name in both lists gets full access</source>
        <translation>Diese Benutzer dürfen nur herunterladen, wie Gäste; ein Name in beiden Listen erhält vollen Zugriff</translation>
    </message>
    <message>
        <source>Edit passwords in the form NAME=PASSWORD, with each name/password on a line by itself.</source>
        <translation>Passwörter in der Form NAME=PASSWORT bearbeiten, jeder Name und jedes Passwort in einer eigenen Zeile.</translation>
    </message>
    <message>
        <source>Full access:</source>
        <translation>Voller Zugriff:</translation>
    </message>
    <message>
        <source>Download only (&amp;6):</source>
        <translation>Nur herunterladen (&amp;6):</translation>
    </message>
    <message>
        <source>A&amp;bout</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>&amp;Profiles</source>
        <translation>&amp;Profile</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Anwenden</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>Beende&amp;n</translation>
    </message>
    <message>
        <source>Liste&amp;n</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>&amp;New...</source>
        <translation>&amp;Neu...</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>Ö&amp;ffnen...</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Speichern &amp;unter...</translation>
    </message>
    <message>
        <source>Ctrl+Shift+S</source>
        <translation>Ctrl+Shift+S</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>&amp;Recent</source>
        <translation>&amp;Zuletzt geöffnet</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <comment>Profiles menu</comment>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>The address clients connect to, while the server listens</source>
        <translation>Die Adresse, mit der sich Clients verbinden, solange der Server lauscht</translation>
    </message>
    <message>
        <source>The port clients connect to, while the server listens</source>
        <translation>Der Port, mit dem sich Clients verbinden, solange der Server lauscht</translation>
    </message>
    <message>
        <source>Lists the connected users again</source>
        <translation>Listet die verbundenen Benutzer neu auf</translation>
    </message>
    <message>
        <source>Disconnects the selected users (Delete)</source>
        <translation>Trennt die gewählten Benutzer (Entf)</translation>
    </message>
    <message>
        <source>Listens on every address of this computer, wherever its network moves; the header shows the address to give clients</source>
        <translation>Lauscht auf jeder Adresse dieses Computers, wohin sein Netz auch wechselt; der Kopf zeigt die Adresse für die Clients</translation>
    </message>
    <message>
        <source>One address of this computer, as in 192.168.1.10; only clients that reach it can connect</source>
        <translation>Eine Adresse dieses Computers, etwa 192.168.1.10; nur Clients, die sie erreichen, können sich verbinden</translation>
    </message>
    <message>
        <source>21 is FTP&apos;s own port; ports below 1024 need privileges, so 2121 is common, and clients then name it, as in ftp://host:2121/</source>
        <translation>21 ist der eigene Port von FTP; Ports unter 1024 brauchen Rechte, daher ist 2121 üblich, und Clients nennen ihn dann, etwa ftp://host:2121/</translation>
    </message>
    <message>
        <source>Clients see this folder as /, and nothing above it</source>
        <translation>Clients sehen diesen Ordner als / und nichts darüber</translation>
    </message>
    <message>
        <source>Anyone may log in as anonymous or guest, to download only</source>
        <translation>Jeder darf sich als anonymous oder guest anmelden, nur zum Herunterladen</translation>
    </message>
    <message>
        <source>Opening this profile starts the server at once</source>
        <translation>Das Öffnen dieses Profils startet den Server sofort</translation>
    </message>
    <message>
        <source>Clients open the data connections; most clients, browsers and file managers need it</source>
        <translation>Clients öffnen die Datenverbindungen; die meisten Clients, Browser und Dateimanager brauchen das</translation>
    </message>
    <message>
        <source>Ports for the data connections, as in 50000-50100, so that a firewall can let them through; empty for any free port</source>
        <translation>Ports für die Datenverbindungen, etwa 50000-50100, damit eine Firewall sie durchlassen kann; leer für einen beliebigen freien Port</translation>
    </message>
    <message>
        <source>Sizes, dates, resumed transfers and machine-readable listings</source>
        <translation>Größen, Daten, fortgesetzte Übertragungen und maschinenlesbare Auflistungen</translation>
    </message>
    <message>
        <source>Users with a password may create folders and rename and delete files; guests never may</source>
        <translation>Benutzer mit Passwort dürfen Ordner anlegen sowie Dateien umbenennen und löschen; Gäste nie</translation>
    </message>
    <message>
        <source>Whether logins and files cross the network encrypted (FTPS)</source>
        <translation>Ob Anmeldungen und Dateien verschlüsselt über das Netz gehen (FTPS)</translation>
    </message>
    <message>
        <source>New, Open, Save and recent profiles</source>
        <translation>Neu, Öffnen, Speichern und zuletzt geöffnete Profile</translation>
    </message>
    <message>
        <source>Saves the profile; a running server takes the changes (Ctrl+S saves too)</source>
        <translation>Speichert das Profil; ein laufender Server übernimmt die Änderungen (auch Strg+S speichert)</translation>
    </message>
    <message>
        <source>Stops the server and closes the window (Ctrl+Q)</source>
        <translation>Stoppt den Server und schließt das Fenster (Strg+Q)</translation>
    </message>
    <message>
        <source>Starts or stops serving the profile as last saved</source>
        <translation>Startet oder stoppt den Dienst mit dem zuletzt gespeicherten Profil</translation>
    </message>
    <message>
        <source>The profile &apos;%1&apos; does not exist.

Create it with the default settings?</source>
        <translation>Das Profil „%1“ existiert nicht.

Mit den Standardeinstellungen anlegen?</translation>
    </message>
    <message>
        <source>&amp;Create Profile</source>
        <translation>Profil &amp;anlegen</translation>
    </message>
    <message>
        <source>Cannot listen: %1.

Only its owner may be able to change a profile: chmod go-w the file, or save it in a folder of your own.</source>
        <translation>Lauschen nicht möglich: %1.

Nur sein Eigentümer darf ein Profil ändern können: chmod go-w auf die Datei anwenden oder sie in einem eigenen Ordner speichern.</translation>
    </message>
    <message>
        <source>Cannot encrypt: %1.

The daemon was not started.</source>
        <translation>Verschlüsseln nicht möglich: %1.

Der Daemon wurde nicht gestartet.</translation>
    </message>
    <message>
        <source>Not announced on the local network: only this computer is served.</source>
        <translation>Nicht im lokalen Netz angekündigt: nur dieser Computer wird bedient.</translation>
    </message>
    <message>
        <source>TLS certificate SHA-256 fingerprint: %1</source>
        <translation>SHA-256-Fingerabdruck des TLS-Zertifikats: %1</translation>
    </message>
    <message>
        <source>Folder &apos;%1&apos; does not exist.  Create now?</source>
        <translation>Der Ordner „%1“ existiert nicht.  Jetzt anlegen?</translation>
    </message>
    <message>
        <source>&amp;Create Folder</source>
        <translation>Ordner &amp;anlegen</translation>
    </message>
    <message>
        <source>Could not create folder &apos;%1&apos;.

%2.</source>
        <translation>Der Ordner „%1“ konnte nicht angelegt werden.

%2.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a folder.  Cannot initialize FTP daemon.</source>
        <translation>„%1“ ist kein Ordner.  Der FTP-Daemon kann nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Listen anyway?</source>
        <translation>Trotzdem lauschen?</translation>
    </message>
    <message>
        <source>&amp;Listen Anyway</source>
        <translation>&amp;Trotzdem lauschen</translation>
    </message>
    <message>
        <source>This user cannot read the root folder &apos;%1&apos;, so clients would see an empty site.</source>
        <translation>Dieser Benutzer kann den Stammordner „%1“ nicht lesen, Clients sähen also eine leere Site.</translation>
    </message>
    <message>
        <source>The profile &apos;%1&apos; is inside the root folder, so users who log in can download it with all of its passwords.</source>
        <translation>Das Profil „%1“ liegt im Stammordner, angemeldete Benutzer können es also samt all seinen Passwörtern herunterladen.</translation>
    </message>
    <message>
        <source>Shutdow&amp;n</source>
        <translation>&amp;Stoppen</translation>
    </message>
    <message>
        <source>Listening</source>
        <translation>Empfangsbereit</translation>
    </message>
    <message>
        <source>1 transfer</source>
        <translation>1 Übertragung</translation>
    </message>
    <message>
        <source>%1 transfers</source>
        <translation>%1 Übertragungen</translation>
    </message>
    <message>
        <source>Cannot open the transfer log: %1.

The daemon was not started.</source>
        <translation>Das Übertragungsprotokoll kann nicht geöffnet werden: %1.

Der Daemon wurde nicht gestartet.</translation>
    </message>
    <message>
        <source>Not logged in</source>
        <translation>Nicht angemeldet</translation>
    </message>
    <message>
        <source>%1, disconnected</source>
        <translation>%1, getrennt</translation>
    </message>
    <message>
        <source>Connected from %1</source>
        <translation>Verbunden von %1</translation>
    </message>
    <message>
        <source>Stopping the server disconnects them.</source>
        <translation>Das Stoppen des Servers trennt sie.</translation>
    </message>
    <message>
        <source>&amp;Stop Server</source>
        <translation>Server &amp;stoppen</translation>
    </message>
    <message>
        <source>Apply the changes before listening?</source>
        <translation>Die Änderungen vor dem Lauschen anwenden?</translation>
    </message>
    <message>
        <source>&amp;Apply and Listen</source>
        <translation>&amp;Anwenden und lauschen</translation>
    </message>
    <message>
        <source>Listen &amp;Without Them</source>
        <translation>&amp;Ohne sie lauschen</translation>
    </message>
    <message>
        <source>For all of these settings to apply, the server must restart, which disconnects them.</source>
        <translation>Damit all diese Einstellungen gelten, muss der Server neu starten, was sie trennt.</translation>
    </message>
    <message>
        <source>&amp;Restart Server</source>
        <translation>Server &amp;neu starten</translation>
    </message>
    <message>
        <source>&amp;Later</source>
        <translation>S&amp;päter</translation>
    </message>
    <message>
        <source>1 user is connected</source>
        <translation>1 Benutzer ist verbunden</translation>
    </message>
    <message>
        <source>%1 users are connected</source>
        <translation>%1 Benutzer sind verbunden</translation>
    </message>
    <message>
        <source>%1.</source>
        <translation>%1.</translation>
    </message>
    <message>
        <source>%1, and 1 transfer is running.</source>
        <translation>%1, und 1 Übertragung läuft.</translation>
    </message>
    <message>
        <source>%1, and %2 transfers are running.</source>
        <translation>%1, und %2 Übertragungen laufen.</translation>
    </message>
    <message>
        <source>Exiting stops the server and disconnects them.</source>
        <translation>Das Beenden stoppt den Server und trennt sie.</translation>
    </message>
    <message>
        <source>Stop Server and E&amp;xit</source>
        <translation>Server stoppen und &amp;beenden</translation>
    </message>
    <message>
        <source>Another profile replaces this one only once the server has stopped, which disconnects them.</source>
        <translation>Ein anderes Profil ersetzt dieses erst, wenn der Server gestoppt ist, was sie trennt.</translation>
    </message>
    <message>
        <source>FTP server for the Linux desktop, version %1, under the MIT License</source>
        <translation>FTP-Server für den Linux-Desktop, Version %1, unter der MIT-Lizenz</translation>
    </message>
    <message>
        <source>Not listening: %1. Only its owner may be able to change a profile.</source>
        <translation>Lauscht nicht: %1. Nur sein Eigentümer darf ein Profil ändern können.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds no [Settings] section: the default settings are shown.</source>
        <translation>„%1“ enthält keinen Abschnitt [Settings]: Die Standardeinstellungen werden gezeigt.</translation>
    </message>
    <message>
        <source>&apos;%1&apos;:</source>
        <translation>„%1“:</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not an IP address.  Listen on IP takes an IPv4 address such as 192.168.1.10, an IPv6 address such as 2001:db8::10, or nothing for every address.</source>
        <translation>„%1“ ist keine IP-Adresse.  „Lauschen auf IP“ nimmt eine IPv4-Adresse wie 192.168.1.10, eine IPv6-Adresse wie 2001:db8::10 oder nichts für jede Adresse.</translation>
    </message>
    <message>
        <source>Passive ports are two port numbers from 1 to 65535, the lower first, as in 50000-50100, or empty for any.</source>
        <translation>Passive Ports sind zwei Portnummern von 1 bis 65535, die kleinere zuerst, etwa 50000-50100, oder leer für beliebige.</translation>
    </message>
</context>
<context>
    <name>TSockets</name>
    <message>
        <source>Error %1 in function %2</source>
        <translation>Fehler %1 in Funktion %2</translation>
    </message>
    <message>
        <source>WINSOCK ERROR</source>
        <translation>WINSOCK-FEHLER</translation>
    </message>
    <message>
        <source>Interrupted system call</source>
        <translation>Unterbrochener Systemaufruf</translation>
    </message>
    <message>
        <source>Bad file number</source>
        <translation>Ungültige Dateinummer</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>Bad address</source>
        <translation>Ungültige Adresse</translation>
    </message>
    <message>
        <source>Invalid argument</source>
        <translation>Ungültiges Argument</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Zu viele offene Dateien</translation>
    </message>
    <message>
        <source>Operation would block</source>
        <translation>Vorgang würde blockieren</translation>
    </message>
    <message>
        <source>Operation now in progress</source>
        <translation>Vorgang läuft</translation>
    </message>
    <message>
        <source>Operation already in progress</source>
        <translation>Vorgang läuft bereits</translation>
    </message>
    <message>
        <source>Socket operation on non-socket</source>
        <translation>Socket-Vorgang auf einem Nicht-Socket</translation>
    </message>
    <message>
        <source>Destination address required</source>
        <translation>Zieladresse erforderlich</translation>
    </message>
    <message>
        <source>Message too long</source>
        <translation>Nachricht zu lang</translation>
    </message>
    <message>
        <source>Protocol wrong type for socket</source>
        <translation>Falscher Protokolltyp für den Socket</translation>
    </message>
    <message>
        <source>Protocol not available</source>
        <translation>Protokoll nicht verfügbar</translation>
    </message>
    <message>
        <source>Protocol not supported</source>
        <translation>Protokoll nicht unterstützt</translation>
    </message>
    <message>
        <source>Socket type not supported</source>
        <translation>Socket-Typ nicht unterstützt</translation>
    </message>
    <message>
        <source>Operation not supported on socket</source>
        <translation>Vorgang auf dem Socket nicht unterstützt</translation>
    </message>
    <message>
        <source>Protocol family not supported</source>
        <translation>Protokollfamilie nicht unterstützt</translation>
    </message>
    <message>
        <source>Address family not supported by protocol family</source>
        <translation>Adressfamilie von der Protokollfamilie nicht unterstützt</translation>
    </message>
    <message>
        <source>Address already in use</source>
        <translation>Adresse wird bereits verwendet</translation>
    </message>
    <message>
        <source>Can&apos;t assign requested address</source>
        <translation>Angeforderte Adresse kann nicht zugewiesen werden</translation>
    </message>
    <message>
        <source>Network is down</source>
        <translation>Netz ist nicht verfügbar</translation>
    </message>
    <message>
        <source>Network is unreachable</source>
        <translation>Netz ist nicht erreichbar</translation>
    </message>
    <message>
        <source>Network dropped connection on reset</source>
        <translation>Netz hat die Verbindung beim Zurücksetzen getrennt</translation>
    </message>
    <message>
        <source>Software caused connection abort</source>
        <translation>Software hat den Verbindungsabbruch verursacht</translation>
    </message>
    <message>
        <source>Connection reset by peer</source>
        <translation>Verbindung von der Gegenstelle zurückgesetzt</translation>
    </message>
    <message>
        <source>No buffer space available</source>
        <translation>Kein Pufferplatz verfügbar</translation>
    </message>
    <message>
        <source>Socket is already connected</source>
        <translation>Socket ist bereits verbunden</translation>
    </message>
    <message>
        <source>Socket is not connected</source>
        <translation>Socket ist nicht verbunden</translation>
    </message>
    <message>
        <source>Can&apos;t send after socket shutdown</source>
        <translation>Senden nach dem Schließen des Sockets nicht möglich</translation>
    </message>
    <message>
        <source>Too many references: can&apos;t splice</source>
        <translation>Zu viele Verweise: Verbinden nicht möglich</translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation>Zeitüberschreitung der Verbindung</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>Verbindung abgelehnt</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>Zu viele Ebenen symbolischer Verknüpfungen</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>Dateiname zu lang</translation>
    </message>
    <message>
        <source>Host is down</source>
        <translation>Host ist nicht verfügbar</translation>
    </message>
    <message>
        <source>No route to host</source>
        <translation>Keine Route zum Host</translation>
    </message>
    <message>
        <source>Directory not empty</source>
        <translation>Verzeichnis nicht leer</translation>
    </message>
    <message>
        <source>Too many processes</source>
        <translation>Zu viele Prozesse</translation>
    </message>
    <message>
        <source>Too many users</source>
        <translation>Zu viele Benutzer</translation>
    </message>
    <message>
        <source>Disc quota exceeded</source>
        <translation>Plattenkontingent überschritten</translation>
    </message>
    <message>
        <source>Stale NFS file handle</source>
        <translation>Veraltetes NFS-Datei-Handle</translation>
    </message>
    <message>
        <source>Too many levels of remote in path</source>
        <translation>Zu viele entfernte Ebenen im Pfad</translation>
    </message>
    <message>
        <source>Network sub-system is unusable</source>
        <translation>Netz-Subsystem ist unbrauchbar</translation>
    </message>
    <message>
        <source>WinSock DLL cannot support this application</source>
        <translation>WinSock-DLL kann diese Anwendung nicht unterstützen</translation>
    </message>
    <message>
        <source>WinSock not initialized</source>
        <translation>WinSock nicht initialisiert</translation>
    </message>
    <message>
        <source>Host not found</source>
        <translation>Host nicht gefunden</translation>
    </message>
    <message>
        <source>Non-authoritative host not found</source>
        <translation>Nicht autoritativer Host nicht gefunden</translation>
    </message>
    <message>
        <source>Non-recoverable error</source>
        <translation>Nicht behebbarer Fehler</translation>
    </message>
    <message>
        <source>No Data</source>
        <translation>Keine Daten</translation>
    </message>
    <message>
        <source>Not a WinSock error</source>
        <translation>Kein WinSock-Fehler</translation>
    </message>
    <message>
        <source>Blocking call timed out</source>
        <translation>Zeitüberschreitung des blockierenden Aufrufs</translation>
    </message>
    <message>
        <source>Error 10060</source>
        <translation>Fehler 10060</translation>
    </message>
    <message>
        <source>WINSOCK CALL CANCELED</source>
        <translation>WINSOCK-AUFRUF ABGEBROCHEN</translation>
    </message>
</context>
<context>
    <name>TWizardForm</name>
    <message>
        <source>Tolvane New Profile Wizard</source>
        <translation>Tolvane-Assistent für neue Profile</translation>
    </message>
    <message>
        <source>Intro</source>
        <translation>Einführung</translation>
    </message>
    <message>
        <source>This wizard will assist you in getting your FTP site up and running with just a few simple questions.</source>
        <translation>Dieser Assistent hilft Ihnen, Ihre FTP-Site mit nur wenigen einfachen Fragen einzurichten.</translation>
    </message>
    <message>
        <source>To continue with this process, press the Next button.  Press the Cancel button to close the wizard and return to your new, empty Tolvane profile.</source>
        <translation>Um fortzufahren, drücken Sie die Schaltfläche Weiter.  Drücken Sie Abbrechen, um den Assistenten zu schließen und zu Ihrem neuen, leeren Tolvane-Profil zurückzukehren.</translation>
    </message>
    <message>
        <source>Enter the Internet address (IP) and port number you want your Tolvane FTP site to monitor for incoming connections.</source>
        <translation>Geben Sie die Internetadresse (IP) und die Portnummer ein, auf der Ihre Tolvane-FTP-Site auf eingehende Verbindungen warten soll.</translation>
    </message>
    <message>
        <source>The default provided should work with your system.  If your system uses dynamic IP addressing, or you are not sure of your IP address, use dynamic IP addressing.  Port 21 is the standard port for FTP servers.</source>
        <translation>Die Vorgabe sollte auf Ihrem System funktionieren.  Wenn Ihr System dynamische IP-Adressen verwendet oder Sie Ihre IP-Adresse nicht kennen, verwenden Sie die dynamische IP-Adresszuweisung.  Port 21 ist der Standardport für FTP-Server.</translation>
    </message>
    <message>
        <source>This system lets only privileged programs listen on ports below 1024, so port 2121 is proposed; clients then name the port, as in ftp://host:2121/.</source>
        <translation>Dieses System lässt nur privilegierte Programme auf Ports unter 1024 lauschen, daher wird Port 2121 vorgeschlagen; Clients nennen dann den Port, etwa ftp://host:2121/.</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Use &amp;dynamic IP address assignment</source>
        <translation>&amp;Dynamische IP-Adresszuweisung verwenden</translation>
    </message>
    <message>
        <source>Listen on &amp;IP:</source>
        <translation>Lauschen auf &amp;IP:</translation>
    </message>
    <message>
        <source>on &amp;port:</source>
        <translation>an &amp;Port:</translation>
    </message>
    <message>
        <source>Root</source>
        <translation>Stammordner</translation>
    </message>
    <message>
        <source>The root folder is a directory on your system which appears as the base directory to users logging in to your Tolvane FTP site.</source>
        <translation>Der Stammordner ist ein Verzeichnis auf Ihrem System, das Benutzern, die sich an Ihrer Tolvane-FTP-Site anmelden, als oberstes Verzeichnis erscheint.</translation>
    </message>
    <message>
        <source>Users can navigate and download files from subdirectories of the root folder, but they cannot see directories higher than the root, nor download files from them.</source>
        <translation>Benutzer können sich in Unterverzeichnissen des Stammordners bewegen und daraus Dateien herunterladen, aber sie sehen keine Verzeichnisse oberhalb des Stammordners und können daraus nichts herunterladen.</translation>
    </message>
    <message>
        <source>Root &amp;folder for site:</source>
        <translation>Stamm&amp;ordner der Site:</translation>
    </message>
    <message>
        <source>B&amp;rowse...</source>
        <translation>Dur&amp;chsuchen...</translation>
    </message>
    <message>
        <source>Guests</source>
        <translation>Gäste</translation>
    </message>
    <message>
        <source>FTP sites often permit guests to visit their sites.  User names and passwords are largely ignored for the purpose of allowing guests to login anonymously.</source>
        <translation>FTP-Sites erlauben oft Gästen den Besuch.  Benutzernamen und Passwörter werden weitgehend ignoriert, damit sich Gäste anonym anmelden können.</translation>
    </message>
    <message>
        <source>Guests can view and access all files and directories at or below the root folder, except hidden ones (names that begin with a dot) and read-only ones (files and folders without write permission for their owner).  They are permitted to download files, but not upload them.</source>
        <translation>Gäste können alle Dateien und Verzeichnisse im Stammordner und darunter sehen und öffnen, außer versteckten (Namen, die mit einem Punkt beginnen) und schreibgeschützten (Dateien und Ordner ohne Schreibrecht für ihren Eigentümer).  Sie dürfen Dateien herunterladen, aber nicht hochladen.</translation>
    </message>
    <message>
        <source>Allow &amp;anonymous logins</source>
        <translation>&amp;Anonyme Anmeldungen erlauben</translation>
    </message>
    <message>
        <source>Passwords</source>
        <translation>Passwörter</translation>
    </message>
    <message>
        <source>To permit authorized users to login to your Tolvane FTP site, enter user names and passwords in the text box below.  Each line should be in the format USERNAME=PASSWORD.</source>
        <translation>Damit sich berechtigte Benutzer an Ihrer Tolvane-FTP-Site anmelden können, geben Sie unten Benutzernamen und Passwörter ein.  Jede Zeile hat die Form BENUTZERNAME=PASSWORT.</translation>
    </message>
    <message>
        <source>Authorized users can view and access all files and directories at or below the root folder, except hidden ones.  They are permitted to both upload and download files.</source>
        <translation>Berechtigte Benutzer können alle Dateien und Verzeichnisse im Stammordner und darunter sehen und öffnen, außer versteckten.  Sie dürfen Dateien sowohl hoch- als auch herunterladen.</translation>
    </message>
    <message>
        <source>Clients</source>
        <translation>Clients</translation>
    </message>
    <message>
        <source>How will clients connect?  Most FTP clients and file managers need passive mode and the extended commands; without them only clients set to active mode can list and download.</source>
        <translation>Wie werden sich Clients verbinden?  Die meisten FTP-Clients und Dateimanager brauchen den passiven Modus und die erweiterten Befehle; ohne sie können nur Clients im aktiven Modus auflisten und herunterladen.</translation>
    </message>
    <message>
        <source>Passi&amp;ve mode</source>
        <translation>Passi&amp;ver Modus</translation>
    </message>
    <message>
        <source>The client opens the data connections, as it does behind a router or firewall.</source>
        <translation>Der Client öffnet die Datenverbindungen, wie er es hinter einem Router oder einer Firewall tut.</translation>
    </message>
    <message>
        <source>E&amp;xtended commands</source>
        <translation>&amp;Erweiterte Befehle</translation>
    </message>
    <message>
        <source>Sizes, dates, resumed downloads and machine-readable listings, which file managers rely on.</source>
        <translation>Größen, Daten, fortgesetzte Downloads und maschinenlesbare Auflistungen, auf die Dateimanager angewiesen sind.</translation>
    </message>
    <message>
        <source>File &amp;management for users with full access</source>
        <translation>Dateiverwa&amp;ltung für Benutzer mit vollem Zugriff</translation>
    </message>
    <message>
        <source>Users with a password may create folders and rename and delete files; guests never may.</source>
        <translation>Benutzer mit Passwort dürfen Ordner anlegen sowie Dateien umbenennen und löschen; Gäste nie.</translation>
    </message>
    <message>
        <source>This completes the Tolvane New Profile Wizard!</source>
        <translation>Damit ist der Tolvane-Assistent für neue Profile abgeschlossen!</translation>
    </message>
    <message>
        <source>You will be prompted to save your profile when you press the Finish button.  WARNING: DO NOT save your profile at or below the root folder as users logging in will then have access to it and all passwords stored inside.</source>
        <translation>Wenn Sie Fertig stellen drücken, werden Sie aufgefordert, Ihr Profil zu speichern.  WARNUNG: Speichern Sie Ihr Profil NICHT im Stammordner oder darunter, da angemeldete Benutzer sonst Zugriff darauf und auf alle darin gespeicherten Passwörter haben.</translation>
    </message>
    <message>
        <source>&amp;Start Tolvane FTP server immediately.</source>
        <translation>Tolvane-FTP-Server sofort &amp;starten.</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Weiter</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Fertig stellen</translation>
    </message>
</context>
</TS>
