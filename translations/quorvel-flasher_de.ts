<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AppController</name>
    <message>
        <source>Do you really want to delete %1 from the cache?</source>
        <translation>Wollen Sie %1 wirklich aus dem Cache löschen?</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Already exists in cache: %1</source>
        <translation>Bereits im Cache vorhanden: %1</translation>
    </message>
    <message>
        <source>Can&apos;t add %1</source>
        <translation>%1 kann nicht hinzugefügt werden</translation>
    </message>
    <message>
        <source>Access Quorvel</source>
        <translation>Zugriff auf das Quorvel</translation>
    </message>
    <message>
        <source>Do you really want to flash a new image file?
This may damage your device!

To turn on Flashing mode, press the AUX buton while switching on the Quorvel. Leave the device in the BOOT menu. If it fails, unplug/replug USB. And try again (twice is better than once).</source>
        <translation>Wollen Sie wirklich eine neue Abbilddatei flashen?
Das kann Ihr Gerät beschädigen!

Um den Flash-Modus einzuschalten, drücken Sie beim Einschalten des Quorvel die AUX-Taste. Lassen Sie das Gerät im BOOT-Menü. Schlägt es fehl, ziehen Sie das USB-Kabel ab und stecken Sie es wieder ein. Versuchen Sie es dann erneut (zweimal ist besser als einmal).</translation>
    </message>
    <message>
        <source>Flashing failed. Try to unplug/replug the USB connection. And, try twice.</source>
        <translation>Das Flashen ist fehlgeschlagen. Ziehen Sie die USB-Verbindung ab und stecken Sie sie wieder ein. Versuchen Sie es ruhig zweimal.</translation>
    </message>
    <message>
        <source>Flashing is in progress. Quitting now can leave the partition incomplete.</source>
        <translation>Das Flashen läuft noch. Wenn Sie jetzt beenden, kann die Partition unvollständig bleiben.</translation>
    </message>
    <message>
        <source>Flashing did not start: the flashing tool %1 could not be started (%2).</source>
        <translation>Das Flashen hat nicht begonnen: Das Flash-Werkzeug %1 konnte nicht gestartet werden (%2).</translation>
    </message>
    <message>
        <source>Keep flashing</source>
        <translation>Weiter flashen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>an unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>Can&apos;t access %1 due to %2</source>
        <translation>Zugriff auf %1 nicht möglich: %2</translation>
    </message>
    <message>
        <source>Download of %1 failed: %2</source>
        <translation>Das Herunterladen von %1 ist fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>The image %1 is no longer in the cache. Load or add it again to flash it.</source>
        <translation>Das Abbild %1 ist nicht mehr im Cache. Laden Sie es erneut herunter oder fügen Sie es erneut hinzu, um es zu flashen.</translation>
    </message>
    <message>
        <source>%1 will be written into the partition %2.</source>
        <translation>%1 wird in die Partition %2 geschrieben.</translation>
    </message>
    <message>
        <source>flashing mode</source>
        <translation>Flash-Modus</translation>
    </message>
    <message>
        <source>normal mode</source>
        <translation>Normalmodus</translation>
    </message>
    <message>
        <source>Phone connected, but this account may not open it — see USB access in the README</source>
        <translation>Telefon angeschlossen, aber dieses Benutzerkonto darf es nicht öffnen – siehe „USB access“ in der README</translation>
    </message>
    <message>
        <source>DFU device %1 connected in %2</source>
        <translation>DFU-Gerät %1 im %2 angeschlossen</translation>
    </message>
    <message>
        <source>Phone connected in %1</source>
        <translation>Telefon im %1 angeschlossen</translation>
    </message>
    <message>
        <source>Flashing mode, port %1</source>
        <translation>Flash-Modus, Anschluss %1</translation>
    </message>
    <message>
        <source>Normal mode, port %1</source>
        <translation>Normalmodus, Anschluss %1</translation>
    </message>
    <message>
        <source> (no access)</source>
        <translation> (kein Zugriff)</translation>
    </message>
    <message>
        <source>The phone&apos;s presence cannot be watched here: udev is not running</source>
        <translation>Ob ein Telefon angeschlossen ist, lässt sich hier nicht erkennen: udev läuft nicht</translation>
    </message>
    <message>
        <source>No phone connected</source>
        <translation>Kein Telefon angeschlossen</translation>
    </message>
    <message>
        <source>%1 phones connected — choose one</source>
        <translation>%1 Telefone angeschlossen – wählen Sie eines</translation>
    </message>
    <message>
        <source>; this account may not open the one on %1 — see USB access in the README</source>
        <translation>; das an %1 darf dieses Benutzerkonto nicht öffnen – siehe „USB access“ in der README</translation>
    </message>
    <message>
        <source>; the one on %1 is in %2</source>
        <translation>; das an %1 ist im %2</translation>
    </message>
    <message>
        <source>The cached file %1 changed since it was verified against %2, so it is not flashed. Uncache it and load it again.</source>
        <translation>Die Datei %1 im Cache hat sich geändert, seit sie anhand von %2 geprüft wurde, und wird darum nicht geflasht. Entfernen Sie sie aus dem Cache und laden Sie sie erneut.</translation>
    </message>
    <message>
        <source>Flashing did not start: there is no temporary folder to read the partition back into (%1).</source>
        <translation>Das Flashen hat nicht begonnen: Es gibt keinen temporären Ordner, in den die Partition zurückgelesen werden kann (%1).</translation>
    </message>
    <message>
        <source>Writing:</source>
        <translation>Schreiben:</translation>
    </message>
    <message>
        <source>Verifying:</source>
        <translation>Prüfen:</translation>
    </message>
    <message>
        <source>Verified: the partition read back holds the image, byte for byte.
</source>
        <translation>Geprüft: Die zurückgelesene Partition enthält das Abbild, Byte für Byte.
</translation>
    </message>
    <message>
        <source>The image was written, but it cannot be verified: this phone cannot be read back (its DFU interface does not offer uploads). Turn off Verify After Writing to flash it without verifying.</source>
        <translation>Das Abbild wurde geschrieben, kann aber nicht geprüft werden: Dieses Telefon kann nicht zurückgelesen werden (seine DFU-Schnittstelle bietet kein Hochladen an). Schalten Sie „Nach dem Schreiben prüfen“ aus, um es ohne Prüfung zu flashen.</translation>
    </message>
    <message>
        <source>Verifying failed: the partition read back differs from the image at byte %1.</source>
        <translation>Die Prüfung ist fehlgeschlagen: Die zurückgelesene Partition weicht ab Byte %1 vom Abbild ab.</translation>
    </message>
    <message>
        <source>The image %1 is empty (0 bytes), so it is not flashed. Uncache it and load or add it again.</source>
        <translation>Das Abbild %1 ist leer (0 Bytes) und wird darum nicht geflasht. Entfernen Sie es aus dem Cache und laden Sie es erneut herunter oder fügen Sie es erneut hinzu.</translation>
    </message>
    <message>
        <source>Flashing did not start: another program (process %1) is using the phone. Wait until it has finished, then try again.</source>
        <translation>Das Flashen hat nicht begonnen: Ein anderes Programm (Prozess %1) verwendet das Telefon. Warten Sie, bis es fertig ist, und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>Flashing did not start: another program is using the phone. Wait until it has finished, then try again.</source>
        <translation>Das Flashen hat nicht begonnen: Ein anderes Programm verwendet das Telefon. Warten Sie, bis es fertig ist, und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>Flashing did not start: the lock that keeps other programs off the phone cannot be made (%1).</source>
        <translation>Das Flashen hat nicht begonnen: Die Sperre, die andere Programme vom Telefon fernhält, kann nicht angelegt werden (%1).</translation>
    </message>
    <message>
        <source>Nothing could open %1: no web browser was found. Install xdg-utils, or open the address in a browser yourself.</source>
        <translation>%1 konnte nicht geöffnet werden: Es wurde kein Webbrowser gefunden. Installieren Sie xdg-utils, oder öffnen Sie die Adresse selbst in einem Browser.</translation>
    </message>
    <message>
        <source>The page at %1 lists no images</source>
        <translation>Die Seite unter %1 führt keine Abbilder auf</translation>
    </message>
    <message>
        <source>Flashing is in progress on %1 phones. Quitting now can leave their partitions incomplete.</source>
        <translation>Auf %1 Telefonen wird gerade geflasht. Wenn Sie jetzt beenden, können ihre Partitionen unvollständig bleiben.</translation>
    </message>
    <message>
        <source>%1 will be written into the partition %2 of each of the %3 phones connected.</source>
        <translation>%1 wird in die Partition %2 jedes der %3 angeschlossenen Telefone geschrieben.</translation>
    </message>
    <message>
        <source>another program (process %1) is using the phone</source>
        <translation>ein anderes Programm (Prozess %1) verwendet das Telefon</translation>
    </message>
    <message>
        <source>another program is using the phone</source>
        <translation>ein anderes Programm verwendet das Telefon</translation>
    </message>
    <message>
        <source>no lock keeps other programs off the phone (%1)</source>
        <translation>keine Sperre hält andere Programme vom Telefon fern (%1)</translation>
    </message>
    <message>
        <source>the flashing tool %1 could not be started (%2)</source>
        <translation>das Flash-Werkzeug %1 konnte nicht gestartet werden (%2)</translation>
    </message>
    <message>
        <source>written, but this phone cannot be read back to verify it</source>
        <translation>geschrieben, aber dieses Telefon lässt sich zur Prüfung nicht zurücklesen</translation>
    </message>
    <message>
        <source>the partition read back differs from the image at byte %1</source>
        <translation>die zurückgelesene Partition weicht bei Byte %1 vom Abbild ab</translation>
    </message>
    <message>
        <source>the flashing tool failed</source>
        <translation>das Flash-Werkzeug ist gescheitert</translation>
    </message>
    <message>
        <source>Backing up did not start: there is no folder in the cache to read the partition into (%1).</source>
        <translation>Die Sicherung hat nicht begonnen: Im Cache kann kein Ordner angelegt werden, in den die Partition gelesen wird (%1).</translation>
    </message>
    <message>
        <source>Stopped while reading the partition: no copy was kept, and nothing was written.</source>
        <translation>Beim Lesen der Partition angehalten: Es wurde keine Kopie behalten und nichts geschrieben.</translation>
    </message>
    <message>
        <source>Stopped while reading the partition: no copy was kept.</source>
        <translation>Beim Lesen der Partition angehalten: Es wurde keine Kopie behalten.</translation>
    </message>
    <message>
        <source>Reading:</source>
        <translation>Lesen:</translation>
    </message>
    <message>
        <source>Reading: %1</source>
        <translation>Lesen: %1</translation>
    </message>
    <message>
        <source>The partition %1 holds nothing, so no copy was kept.</source>
        <translation>Die Partition %1 ist leer, daher wurde keine Kopie behalten.</translation>
    </message>
    <message>
        <source>A copy of the partition %1 is in the cache as %2.</source>
        <translation>Eine Kopie der Partition %1 liegt im Cache als %2.</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>This phone does not allow its partitions to be read (its DFU interface does not offer uploads), so no copy can be kept.</source>
        <translation>Dieses Telefon lässt seine Partitionen nicht lesen (seine DFU-Schnittstelle bietet kein Hochladen an), daher kann keine Kopie behalten werden.</translation>
    </message>
    <message>
        <source>Nothing was written. Turn off &quot;First keep a copy of what the partition holds now&quot; to flash without a copy.</source>
        <translation>Es wurde nichts geschrieben. Schalten Sie „Zuerst eine Kopie des jetzigen Inhalts der Partition behalten“ aus, um ohne Kopie zu flashen.</translation>
    </message>
    <message>
        <source>The partition %1 holds nothing, so there is nothing to back up.</source>
        <translation>Die Partition %1 ist leer, daher gibt es nichts zu sichern.</translation>
    </message>
    <message>
        <source>The partition was read, but the copy cannot be put into the cache (%1).</source>
        <translation>Die Partition wurde gelesen, aber die Kopie kann nicht in den Cache gelegt werden (%1).</translation>
    </message>
    <message>
        <source>Reading the partition failed, so no copy was kept. Try to unplug/replug the USB connection, and try again.</source>
        <translation>Das Lesen der Partition ist fehlgeschlagen, daher wurde keine Kopie behalten. Ziehen Sie die USB-Verbindung ab, stecken Sie sie wieder ein und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>this phone does not allow its partitions to be read</source>
        <translation>dieses Telefon lässt seine Partitionen nicht lesen</translation>
    </message>
    <message>
        <source>the partition holds nothing</source>
        <translation>die Partition ist leer</translation>
    </message>
    <message>
        <source>the copy cannot be put into the cache (%1)</source>
        <translation>die Kopie kann nicht in den Cache gelegt werden (%1)</translation>
    </message>
    <message>
        <source>reading the partition failed</source>
        <translation>das Lesen der Partition ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>First keep a copy of what the partition holds now</source>
        <translation>Zuerst eine Kopie des jetzigen Inhalts der Partition behalten</translation>
    </message>
    <message>
        <source>Not loaded, because Require Signed Images is on: %1.</source>
        <translation>Nicht heruntergeladen, weil „Signierte Abbilder verlangen“ eingeschaltet ist: %1.</translation>
    </message>
    <message>
        <source>Not flashed, because Require Signed Images is on: %1.</source>
        <translation>Nicht geflasht, weil „Signierte Abbilder verlangen“ eingeschaltet ist: %1.</translation>
    </message>
    <message>
        <source>To flash it, add the key of its signer under Trusted Keys (Repository menu) again, or turn off Require Signed Images (Package menu).</source>
        <translation>Um es zu flashen, fügen Sie den Schlüssel seines Unterzeichners wieder unter „Vertrauenswürdige Schlüssel“ (Menü „Quelle“) hinzu, oder schalten Sie „Signierte Abbilder verlangen“ (Menü „Paket“) aus.</translation>
    </message>
    <message>
        <source>Only an image signed by a valid key under Trusted Keys (Repository menu) is loaded: add its signer&apos;s key there if you trust it, or turn off Require Signed Images (Package menu).</source>
        <translation>Heruntergeladen wird nur ein Abbild, das mit einem gültigen Schlüssel unter „Vertrauenswürdige Schlüssel“ (Menü „Quelle“) signiert ist: Fügen Sie dort den Schlüssel seines Unterzeichners hinzu, wenn Sie ihm vertrauen, oder schalten Sie „Signierte Abbilder verlangen“ (Menü „Paket“) aus.</translation>
    </message>
    <message>
        <source>To flash it, uncache it and load it again from a repository that signs it with a valid key under Trusted Keys (Repository menu), or turn off Require Signed Images (Package menu).</source>
        <translation>Um es zu flashen, entfernen Sie es aus dem Cache und laden Sie es erneut von einer Quelle herunter, die es mit einem gültigen Schlüssel unter „Vertrauenswürdige Schlüssel“ (Menü „Quelle“) signiert, oder schalten Sie „Signierte Abbilder verlangen“ (Menü „Paket“) aus.</translation>
    </message>
</context>
<context>
    <name>Catalogue</name>
    <message>
        <source>All known</source>
        <translation>Alle bekannten</translation>
    </message>
</context>
<context>
    <name>CatalogueModel</name>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Package</source>
        <translation>Paket</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Flashed</source>
        <translation>Geflasht</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Wird geladen</translation>
    </message>
    <message>
        <source>Cached</source>
        <translation>Im Cache</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Read from the phone, partition %1, at %2</source>
        <translation>Vom Telefon gelesen, Partition %1, um %2</translation>
    </message>
    <message>
        <source>Read from the phone on %1, partition %2, at %3</source>
        <translation>Vom Telefon an %1 gelesen, Partition %2, um %3</translation>
    </message>
</context>
<context>
    <name>ChecksumDownload</name>
    <message>
        <source>gives %1 two different digests</source>
        <translation>nennt für %1 zwei verschiedene Prüfsummen</translation>
    </message>
    <message>
        <source>does not name %1</source>
        <translation>nennt %1 nicht</translation>
    </message>
    <message>
        <source>%1 could not be used: %2</source>
        <translation>%1 ist nicht verwendbar: %2</translation>
    </message>
    <message>
        <source>it could not be fetched: %1</source>
        <translation>sie konnte nicht abgerufen werden: %1</translation>
    </message>
</context>
<context>
    <name>DesktopFeedback</name>
    <message>
        <source>Writing %1 into %2</source>
        <translation>%1 wird in %2 geschrieben</translation>
    </message>
    <message>
        <source>Flashed %1 into %2</source>
        <translation>%1 wurde in %2 geflasht</translation>
    </message>
    <message>
        <source>Flashing %1 into %2 failed</source>
        <translation>Das Flashen von %1 in %2 ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Downloaded %1</source>
        <translation>%1 wurde heruntergeladen</translation>
    </message>
    <message>
        <source>Download of %1 failed</source>
        <translation>Das Herunterladen von %1 ist fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>DownloadManager</name>
    <message>
        <source>SHA-256 of %1 does not match %2: expected %3, got %4</source>
        <translation>SHA-256 von %1 stimmt nicht mit %2 überein: erwartet %3, erhalten %4</translation>
    </message>
    <message>
        <source>SHA-256 mismatch</source>
        <translation>SHA-256 stimmt nicht überein</translation>
    </message>
    <message>
        <source>interrupted at %1 of %2 — Load resumes</source>
        <translation>unterbrochen bei %1 von %2 — Herunterladen setzt fort</translation>
    </message>
</context>
<context>
    <name>GpgRun</name>
    <message>
        <source>gpg is not installed</source>
        <translation>gpg ist nicht installiert</translation>
    </message>
</context>
<context>
    <name>GpgvCheck</name>
    <message>
        <source>gpgv is not installed</source>
        <translation>gpgv ist nicht installiert</translation>
    </message>
</context>
<context>
    <name>ImageSignatureCheck</name>
    <message>
        <source>it could not be fetched: %1</source>
        <translation>sie konnte nicht abgerufen werden: %1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Par&amp;tition:</source>
        <translation>Par&amp;tition:</translation>
    </message>
    <message>
        <source>Partition</source>
        <translation>Partition</translation>
    </message>
    <message>
        <source>Rep&amp;ository:</source>
        <translation>Q&amp;uelle:</translation>
    </message>
    <message>
        <source>Repository</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>R&amp;efresh</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
    <message>
        <source>Pac&amp;kages:</source>
        <translation>Pa&amp;kete:</translation>
    </message>
    <message>
        <source>Packages</source>
        <translation>Pakete</translation>
    </message>
    <message>
        <source>The images that fit the chosen partition and repository, with their status, date and size</source>
        <translation>Die Abbilder, die zur gewählten Partition und Quelle passen, mit Status, Datum und Größe</translation>
    </message>
    <message>
        <source>Flash &amp;log:</source>
        <translation>Flash-Pr&amp;otokoll:</translation>
    </message>
    <message>
        <source>Flash log</source>
        <translation>Flash-Protokoll</translation>
    </message>
    <message>
        <source>Busy</source>
        <translation>Beschäftigt</translation>
    </message>
    <message>
        <source>Writing:</source>
        <translation>Schreiben:</translation>
    </message>
    <message>
        <source>Flash progress</source>
        <translation>Flash-Fortschritt</translation>
    </message>
    <message>
        <source>Uncache</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>U&amp;ncache</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Lo&amp;ad</source>
        <translation>Herunter&amp;laden</translation>
    </message>
    <message>
        <source>Flash</source>
        <translation>Flashen</translation>
    </message>
    <message>
        <source>Fla&amp;sh</source>
        <translation>&amp;Flashen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Package</source>
        <translation>&amp;Paket</translation>
    </message>
    <message>
        <source>&amp;Repository</source>
        <translation>&amp;Quelle</translation>
    </message>
    <message>
        <source>&amp;Add Image…</source>
        <translation>Abbild &amp;hinzufügen…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Load</source>
        <translation>Herunter&amp;laden</translation>
    </message>
    <message>
        <source>&amp;Flash</source>
        <translation>&amp;Flashen</translation>
    </message>
    <message>
        <source>Open in &amp;Browser</source>
        <translation>Im &amp;Browser öffnen</translation>
    </message>
    <message>
        <source>Ca&amp;ncel</source>
        <translation>Abbr&amp;echen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>No images to show.
Type a repository address and press Refresh, or choose File ▸ Add Image…</source>
        <translation>Keine Abbilder vorhanden.
Geben Sie die Adresse einer Quelle ein und klicken Sie auf „Aktualisieren“, oder wählen Sie „Datei ▸ Abbild hinzufügen…“</translation>
    </message>
    <message>
        <source>Phone status sign</source>
        <translation>Symbol des Telefonstatus</translation>
    </message>
    <message>
        <source>Phone status</source>
        <translation>Telefonstatus</translation>
    </message>
    <message>
        <source>P&amp;hone:</source>
        <translation>Telefo&amp;n:</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>&amp;Verify After Writing</source>
        <translation>Nach dem Schreiben &amp;prüfen</translation>
    </message>
    <message>
        <source>Phone l&amp;ist:</source>
        <translation>Telefonl&amp;iste:</translation>
    </message>
    <message>
        <source>Phones</source>
        <translation>Telefone</translation>
    </message>
    <message>
        <source>Each phone connected, with its port, mode, serial number and task; the selected one is the phone Flash writes and whose log is shown</source>
        <translation>Jedes angeschlossene Telefon mit Anschluss, Modus, Seriennummer und Aufgabe; das ausgewählte ist das Telefon, das Flashen beschreibt und dessen Protokoll gezeigt wird</translation>
    </message>
    <message>
        <source>Flash All &amp;Phones…</source>
        <translation>Alle &amp;Telefone flashen…</translation>
    </message>
    <message>
        <source>Back &amp;Up Partition</source>
        <translation>Partition &amp;sichern</translation>
    </message>
    <message>
        <source>Read the chosen partition from the phone into the cache</source>
        <translation>Die gewählte Partition vom Telefon in den Cache lesen</translation>
    </message>
    <message>
        <source>Trusted &amp;Keys…</source>
        <translation>Vertrauenswürdige &amp;Schlüssel…</translation>
    </message>
    <message>
        <source>The keys whose signatures are trusted; add your own or remove them</source>
        <translation>Die Schlüssel, deren Signaturen vertraut wird; fügen Sie eigene hinzu oder entfernen Sie sie</translation>
    </message>
    <message>
        <source>&amp;Require Signed Images</source>
        <translation>Signierte Abbilder &amp;verlangen</translation>
    </message>
    <message>
        <source>Load and flash only images signed by a trusted key</source>
        <translation>Nur Abbilder herunterladen und flashen, die mit einem vertrauenswürdigen Schlüssel signiert sind</translation>
    </message>
</context>
<context>
    <name>PhoneTableModel</name>
    <message>
        <source>Writing %1</source>
        <translation>Schreibe %1</translation>
    </message>
    <message>
        <source>Writing %1 %2 %</source>
        <translation>Schreibe %1 %2 %</translation>
    </message>
    <message>
        <source>Verifying</source>
        <translation>Prüfe</translation>
    </message>
    <message>
        <source>Flashed %1</source>
        <translation>%1 geflasht</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>No access</source>
        <translation>Kein Zugriff</translation>
    </message>
    <message>
        <source>Flashing mode</source>
        <translation>Flash-Modus</translation>
    </message>
    <message>
        <source>Normal mode</source>
        <translation>Normaler Modus</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Anschluss</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Task</source>
        <translation>Aufgabe</translation>
    </message>
    <message>
        <source>Reading</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Backed up as %1</source>
        <translation>Gesichert als %1</translation>
    </message>
</context>
<context>
    <name>SignatureText</name>
    <message>
        <source>Signed by %1 (%2)</source>
        <translation>Signiert von %1 (%2)</translation>
    </message>
    <message>
        <source>signed by an unknown key %1; add it under Trusted Keys to trust it</source>
        <translation>signiert mit dem unbekannten Schlüssel %1; fügen Sie ihn unter Vertrauenswürdige Schlüssel hinzu, um ihm zu vertrauen</translation>
    </message>
    <message>
        <source>signed by the key %1, which has expired</source>
        <translation>signiert mit dem Schlüssel %1, der abgelaufen ist</translation>
    </message>
    <message>
        <source>signed by the key %1, which was revoked</source>
        <translation>signiert mit dem Schlüssel %1, der widerrufen wurde</translation>
    </message>
    <message>
        <source>its signature %1 by %2 has expired</source>
        <translation>seine Signatur %1 von %2 ist abgelaufen</translation>
    </message>
    <message>
        <source>signed by %1, whose key is no longer trusted</source>
        <translation>signiert von %1, dessen Schlüssel nicht mehr vertrauenswürdig ist</translation>
    </message>
    <message>
        <source>its signature %1 could not be checked: %2</source>
        <translation>seine Signatur %1 konnte nicht geprüft werden: %2</translation>
    </message>
    <message>
        <source>SHA-256 verified against %1</source>
        <translation>SHA-256 anhand von %1 geprüft</translation>
    </message>
    <message>
        <source>SHA-256 not checked against a checksum file</source>
        <translation>SHA-256 nicht anhand einer Prüfsummendatei geprüft</translation>
    </message>
    <message>
        <source>%1 does not match its signature %2: it was changed after it was signed</source>
        <translation>%1 passt nicht zu seiner Signatur %2: die Datei wurde nach dem Signieren verändert</translation>
    </message>
    <message>
        <source>the signature of %1 does not match its text: it was changed after it was signed</source>
        <translation>die Signatur von %1 passt nicht zu seinem Text: er wurde nach dem Signieren verändert</translation>
    </message>
</context>
<context>
    <name>SigningPolicy</name>
    <message>
        <source>%1 is not signed by a trusted key: it has no signature</source>
        <translation>%1 ist nicht mit einem vertrauenswürdigen Schlüssel signiert: es hat keine Signatur</translation>
    </message>
    <message>
        <source>%1 is not signed by a trusted key: %2</source>
        <translation>%1 ist nicht mit einem vertrauenswürdigen Schlüssel signiert: %2</translation>
    </message>
    <message>
        <source>the trusted keys are still being read, so whether a trusted key signed %1 is not known yet; try again in a moment</source>
        <translation>die vertrauenswürdigen Schlüssel werden noch gelesen, daher ist noch nicht bekannt, ob ein vertrauenswürdiger Schlüssel %1 signiert hat; versuchen Sie es gleich noch einmal</translation>
    </message>
</context>
<context>
    <name>TrustedKeys</name>
    <message>
        <source>it holds no key</source>
        <translation>sie enthält keinen Schlüssel</translation>
    </message>
    <message>
        <source>it cannot be copied to %1</source>
        <translation>sie kann nicht nach %1 kopiert werden</translation>
    </message>
</context>
<context>
    <name>TrustedKeysModel</name>
    <message>
        <source>User ID</source>
        <translation>Benutzerkennung</translation>
    </message>
    <message>
        <source>Fingerprint</source>
        <translation>Fingerabdruck</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Läuft ab</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Herkunft</translation>
    </message>
    <message>
        <source>never</source>
        <translation>nie</translation>
    </message>
    <message>
        <source>%1 (expired)</source>
        <translation>%1 (abgelaufen)</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>In %1</source>
        <translation>In %1</translation>
    </message>
    <message>
        <source>revoked</source>
        <translation>widerrufen</translation>
    </message>
</context>
<context>
    <name>TrustedKeysWindow</name>
    <message>
        <source>Trusted Keys</source>
        <translation>Vertrauenswürdige Schlüssel</translation>
    </message>
    <message>
        <source>Trusted &amp;keys:</source>
        <translation>Vertrauenswürdige &amp;Schlüssel:</translation>
    </message>
    <message>
        <source>Trusted keys</source>
        <translation>Vertrauenswürdige Schlüssel</translation>
    </message>
    <message>
        <source>The keys whose signatures are trusted, with their user ID, fingerprint, expiry and whether the system or you trust them</source>
        <translation>Die Schlüssel, deren Signaturen vertraut wird, mit Benutzerkennung, Fingerabdruck, Ablauf und ob das System oder Sie ihnen vertrauen</translation>
    </message>
    <message>
        <source>Add Key…</source>
        <translation>Schlüssel hinzufügen…</translation>
    </message>
    <message>
        <source>&amp;Add Key…</source>
        <translation>Schlüssel &amp;hinzufügen…</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>%1
Fingerprint: %2
Expires: %3</source>
        <translation>%1
Fingerabdruck: %2
Läuft ab: %3</translation>
    </message>
    <message>
        <source>Key files</source>
        <translation>Schlüsseldateien</translation>
    </message>
    <message>
        <source>Do you want to trust the key in %1? Images signed by it will count as signed by a trusted key.</source>
        <translation>Möchten Sie dem Schlüssel in %1 vertrauen? Mit ihm signierte Abbilder gelten dann als von einem vertrauenswürdigen Schlüssel signiert.</translation>
    </message>
    <message>
        <source>%1 holds %2 keys. Do you want to trust all of them? Images signed by any of them will count as signed by a trusted key.</source>
        <translation>%1 enthält %2 Schlüssel. Möchten Sie allen vertrauen? Mit einem von ihnen signierte Abbilder gelten dann als von einem vertrauenswürdigen Schlüssel signiert.</translation>
    </message>
    <message>
        <source>All of them are kept, together in one keyring: removing one of them later removes them all.</source>
        <translation>Alle werden zusammen in einem Schlüsselbund aufbewahrt: Wer später einen von ihnen entfernt, entfernt alle.</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>Vertrauen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%1 cannot be added to the trusted keys: %2</source>
        <translation>%1 kann nicht zu den vertrauenswürdigen Schlüsseln hinzugefügt werden: %2</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Do you really want to stop trusting the key %1 (%2)? Images signed by it will no longer count as signed by a trusted key.</source>
        <translation>Möchten Sie dem Schlüssel %1 (%2) wirklich nicht mehr vertrauen? Mit ihm signierte Abbilder gelten dann nicht mehr als von einem vertrauenswürdigen Schlüssel signiert.</translation>
    </message>
    <message>
        <source>It was added with other keys in one keyring, and all of them are removed:</source>
        <translation>Er wurde mit anderen Schlüsseln in einem Schlüsselbund hinzugefügt, und alle werden entfernt:</translation>
    </message>
    <message>
        <source>The key %1 cannot be removed: its keyring %2 cannot be deleted</source>
        <translation>Der Schlüssel %1 kann nicht entfernt werden: Sein Schlüsselbund %2 lässt sich nicht löschen</translation>
    </message>
</context>
<context>
    <name>cli</name>
    <message>
        <source>Try &apos;quorvel-flasher --help&apos; for more information.</source>
        <translation>„quorvel-flasher --help“ gibt weitere Auskunft.</translation>
    </message>
    <message>
        <source>&apos;phones&apos; takes no operands: %1</source>
        <translation>„phones“ nimmt keine Operanden: %1</translation>
    </message>
    <message>
        <source>&apos;flash&apos; needs exactly one image, not %1</source>
        <translation>„flash“ braucht genau ein Abbild, nicht %1</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation>unbekannter Befehl „%1“</translation>
    </message>
    <message>
        <source>no partition is called &apos;%1&apos;</source>
        <translation>keine Partition heißt „%1“</translation>
    </message>
    <message>
        <source>&apos;flash&apos; needs --partition</source>
        <translation>„flash“ braucht --partition</translation>
    </message>
    <message>
        <source>flashing mode</source>
        <translation>Flash-Modus</translation>
    </message>
    <message>
        <source>normal mode</source>
        <translation>Normalmodus</translation>
    </message>
    <message>
        <source>access</source>
        <translation>Zugriff</translation>
    </message>
    <message>
        <source>no access</source>
        <translation>kein Zugriff</translation>
    </message>
    <message>
        <source>no serial number</source>
        <translation>keine Seriennummer</translation>
    </message>
    <message>
        <source>the phones cannot be listed here: udev is not running</source>
        <translation>die Telefone können hier nicht aufgelistet werden: udev läuft nicht</translation>
    </message>
    <message>
        <source>No phone connected</source>
        <translation>Kein Telefon angeschlossen</translation>
    </message>
    <message>
        <source>&apos;load&apos; needs at least one URL or identifier</source>
        <translation>„load“ braucht mindestens eine URL oder Kennung</translation>
    </message>
    <message>
        <source>the repository must be an http:// or https:// URL: &apos;%1&apos;</source>
        <translation>die Quelle muss eine http://- oder https://-URL sein: „%1“</translation>
    </message>
    <message>
        <source>can&apos;t access %1 due to %2</source>
        <translation>Zugriff auf %1 nicht möglich: %2</translation>
    </message>
    <message>
        <source>only http:// and https:// images can be loaded: &apos;%1&apos;</source>
        <translation>nur http://- und https://-Abbilder können heruntergeladen werden: „%1“</translation>
    </message>
    <message>
        <source>%1 is in the cache now.</source>
        <translation>%1 ist jetzt im Cache.</translation>
    </message>
    <message>
        <source>--phone and --all-phones exclude each other</source>
        <translation>--phone und --all-phones schließen einander aus</translation>
    </message>
    <message>
        <source>&apos;keys list&apos; takes no operands: %1</source>
        <translation>„keys list“ nimmt keine Operanden: %1</translation>
    </message>
    <message>
        <source>&apos;keys add&apos; needs exactly one key file</source>
        <translation>„keys add“ braucht genau eine Schlüsseldatei</translation>
    </message>
    <message>
        <source>&apos;keys remove&apos; needs the key&apos;s fingerprint</source>
        <translation>„keys remove“ braucht den Fingerabdruck des Schlüssels</translation>
    </message>
    <message>
        <source>&apos;keys&apos; needs list, add FILE or remove FINGERPRINT</source>
        <translation>„keys“ braucht list, add DATEI oder remove FINGERABDRUCK</translation>
    </message>
    <message>
        <source>&apos;keys&apos; has no sub-command &apos;%1&apos;; it takes list, add FILE or remove FINGERPRINT</source>
        <translation>„keys“ hat keinen Unterbefehl „%1“; es nimmt list, add DATEI oder remove FINGERABDRUCK</translation>
    </message>
    <message>
        <source>never expires</source>
        <translation>läuft nie ab</translation>
    </message>
    <message>
        <source>expired %1</source>
        <translation>abgelaufen am %1</translation>
    </message>
    <message>
        <source>expires %1</source>
        <translation>läuft ab am %1</translation>
    </message>
    <message>
        <source>system</source>
        <translation>System</translation>
    </message>
    <message>
        <source>user</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>No key is trusted</source>
        <translation>Keinem Schlüssel wird vertraut</translation>
    </message>
    <message>
        <source>no key of %1 is trusted: %2</source>
        <translation>keinem Schlüssel aus %1 wird vertraut: %2</translation>
    </message>
    <message>
        <source>there is no such file</source>
        <translation>diese Datei gibt es nicht</translation>
    </message>
    <message>
        <source>Trusted from now on, kept in %1.</source>
        <translation>Ab jetzt vertrauenswürdig, aufbewahrt in %1.</translation>
    </message>
    <message>
        <source>no trusted key has the fingerprint %1; &apos;quorvel-flasher keys list&apos; lists them</source>
        <translation>kein vertrauenswürdiger Schlüssel hat den Fingerabdruck %1; „quorvel-flasher keys list“ listet sie auf</translation>
    </message>
    <message>
        <source>%1 is a key of the system, from %2; it is trusted for every user and is not removed here</source>
        <translation>%1 ist ein Schlüssel des Systems, aus %2; ihm wird für alle Benutzer vertraut, und er wird hier nicht entfernt</translation>
    </message>
    <message>
        <source>%1 cannot be removed</source>
        <translation>%1 kann nicht entfernt werden</translation>
    </message>
    <message>
        <source>Removed; the system&apos;s keyring %1 still trusts it.</source>
        <translation>Entfernt; der Schlüsselbund %1 des Systems vertraut ihm weiterhin.</translation>
    </message>
    <message>
        <source>No longer trusted: the images it signed read as not trusted from now on.</source>
        <translation>Nicht mehr vertrauenswürdig: die Abbilder, die er signiert hat, gelten ab jetzt als nicht vertrauenswürdig.</translation>
    </message>
    <message>
        <source>Not trusted: %1</source>
        <translation>Nicht vertrauenswürdig: %1</translation>
    </message>
    <message>
        <source>Require Signed Images (on in the window&apos;s Package menu)</source>
        <translation>„Signierte Abbilder verlangen“ (eingeschaltet im Menü „Paket“ des Fensters)</translation>
    </message>
    <message>
        <source>%1; %2 flashes only images a trusted key signed</source>
        <translation>%1; %2 flasht nur Abbilder, die ein vertrauenswürdiger Schlüssel signiert hat</translation>
    </message>
    <message>
        <source>%1; %2 loads only images a trusted key signed</source>
        <translation>%1; %2 lädt nur Abbilder herunter, die ein vertrauenswürdiger Schlüssel signiert hat</translation>
    </message>
    <message>
        <source>revoked</source>
        <translation>widerrufen</translation>
    </message>
</context>
<context>
    <name>cli::FlashCommand</name>
    <message>
        <source>there is no temporary folder to read the partition back into (%1)</source>
        <translation>es gibt keinen temporären Ordner, in den die Partition zurückgelesen werden kann (%1)</translation>
    </message>
    <message>
        <source>%1 does not fit the partition %2, whose images are named %3; --force flashes it all the same</source>
        <translation>%1 passt nicht zur Partition %2, deren Abbilder %3 heißen; mit --force wird es trotzdem geflasht</translation>
    </message>
    <message>
        <source>the image %1 is empty (0 bytes), so it is not flashed; load or add it again</source>
        <translation>das Abbild %1 ist leer (0 Bytes) und wird deshalb nicht geflasht; laden oder fügen Sie es erneut hinzu</translation>
    </message>
    <message>
        <source>the cached file %1 changed since it was verified against %2, so it is not flashed; load it again</source>
        <translation>die Datei %1 im Cache hat sich geändert, seit sie anhand von %2 geprüft wurde, und wird deshalb nicht geflasht; laden Sie sie erneut</translation>
    </message>
    <message>
        <source>no phone is connected</source>
        <translation>kein Telefon ist angeschlossen</translation>
    </message>
    <message>
        <source>no phone is connected on port %1; the phones are on %2</source>
        <translation>an Port %1 ist kein Telefon angeschlossen; die Telefone sind an %2</translation>
    </message>
    <message>
        <source>%1 phones are connected, on %2; choose one with --phone PORT</source>
        <translation>%1 Telefone sind angeschlossen, an %2; wählen Sie eines mit --phone PORT</translation>
    </message>
    <message>
        <source>interrupted: nothing was written</source>
        <translation>abgebrochen: nichts wurde geschrieben</translation>
    </message>
    <message>
        <source>the partition is being written: stopping now can leave the phone without a working boot loader. The write goes on; interrupt again to stop it all the same.</source>
        <translation>die Partition wird gerade geschrieben: ein Abbruch jetzt kann das Telefon ohne funktionierenden Bootloader zurücklassen. Das Schreiben geht weiter; ein zweiter Abbruch beendet es trotzdem.</translation>
    </message>
    <message>
        <source>interrupted: the tool was stopped during the write, the partition may be incomplete</source>
        <translation>abgebrochen: das Werkzeug wurde während des Schreibens beendet, die Partition kann unvollständig sein</translation>
    </message>
    <message>
        <source>Writing:</source>
        <translation>Schreiben:</translation>
    </message>
    <message>
        <source>Verifying:</source>
        <translation>Prüfen:</translation>
    </message>
    <message>
        <source>the flashing tool %1 could not be started (%2)</source>
        <translation>das Flash-Werkzeug %1 konnte nicht gestartet werden (%2)</translation>
    </message>
    <message>
        <source>the image was written, but it cannot be verified: this phone cannot be read back; flash it without --verify</source>
        <translation>das Abbild wurde geschrieben, kann aber nicht geprüft werden: dieses Telefon kann nicht zurückgelesen werden; flashen Sie es ohne --verify</translation>
    </message>
    <message>
        <source>verifying failed: the partition read back differs from the image at byte %1</source>
        <translation>Prüfen fehlgeschlagen: die zurückgelesene Partition weicht bei Byte %1 vom Abbild ab</translation>
    </message>
    <message>
        <source>flashing failed (%1): %2; unplug and replug the phone and try again</source>
        <translation>Flashen fehlgeschlagen (%1): %2; stecken Sie das Telefon aus und wieder ein und versuchen Sie es erneut</translation>
    </message>
    <message>
        <source>%1 was written into the partition %2, and the partition read back holds it, byte for byte.</source>
        <translation>%1 wurde in die Partition %2 geschrieben, und die zurückgelesene Partition enthält es Byte für Byte.</translation>
    </message>
    <message>
        <source>%1 was written into the partition %2.</source>
        <translation>%1 wurde in die Partition %2 geschrieben.</translation>
    </message>
    <message>
        <source>the phone is busy: process %1 is using it; wait until it has finished, then try again</source>
        <translation>das Telefon ist belegt: Prozess %1 verwendet es; warten Sie, bis er fertig ist, und versuchen Sie es dann erneut</translation>
    </message>
    <message>
        <source>the phone is busy: another process is using it; wait until it has finished, then try again</source>
        <translation>das Telefon ist belegt: ein anderer Prozess verwendet es; warten Sie, bis er fertig ist, und versuchen Sie es dann erneut</translation>
    </message>
    <message>
        <source>the lock that keeps other programs off the phone cannot be made (%1)</source>
        <translation>die Sperre, die andere Programme vom Telefon fernhält, kann nicht angelegt werden (%1)</translation>
    </message>
    <message>
        <source>%1 is neither a cached image, nor an http:// or https:// URL, nor a file</source>
        <translation>%1 ist weder ein Abbild im Cache noch eine http://- oder https://-URL noch eine Datei</translation>
    </message>
    <message>
        <source>another file named %1 is in the cache already; rename the file, or flash the cached one as %2</source>
        <translation>eine andere Datei namens %1 ist bereits im Cache; benennen Sie die Datei um, oder flashen Sie die im Cache als %2</translation>
    </message>
    <message>
        <source>%1 cannot be added to the cache: %2</source>
        <translation>%1 kann nicht zum Cache hinzugefügt werden: %2</translation>
    </message>
    <message>
        <source>%1 is not added to the cache: %2</source>
        <translation>%1 wird nicht zum Cache hinzugefügt: %2</translation>
    </message>
    <message>
        <source>--all-phones needs to know the phones attached, and udev is not running here</source>
        <translation>--all-phones muss die angeschlossenen Telefone kennen, und udev läuft hier nicht</translation>
    </message>
    <message>
        <source>Writing %1 phones:</source>
        <translation>Schreibe %1 Telefone:</translation>
    </message>
    <message>
        <source>%1: written</source>
        <translation>%1: geschrieben</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 was written into the partition %2 of %3 phones.</source>
        <translation>%1 wurde in die Partition %2 von %3 Telefonen geschrieben.</translation>
    </message>
    <message>
        <source>%1 of %2 phones failed (%3); the others hold %4 in the partition %5</source>
        <translation>%1 von %2 Telefonen sind gescheitert (%3); die anderen enthalten %4 in der Partition %5</translation>
    </message>
    <message>
        <source>this phone does not allow its partitions to be read (its DFU interface does not offer uploads), so nothing was read and nothing written</source>
        <translation>dieses Telefon lässt seine Partitionen nicht lesen (seine DFU-Schnittstelle bietet kein Hochladen an), daher wurde nichts gelesen und nichts geschrieben</translation>
    </message>
    <message>
        <source>the partition holds nothing, so there is nothing to keep</source>
        <translation>die Partition ist leer, daher gibt es nichts zu behalten</translation>
    </message>
    <message>
        <source>the partition was read, but the copy cannot be put into the cache (%1)</source>
        <translation>die Partition wurde gelesen, aber die Kopie kann nicht in den Cache gelegt werden (%1)</translation>
    </message>
    <message>
        <source>Writing %1 into %2</source>
        <translation>%1 wird in %2 geschrieben</translation>
    </message>
</context>
<context>
    <name>cli::ImageLoad</name>
    <message>
        <source>Loading:</source>
        <translation>Herunterladen:</translation>
    </message>
    <message>
        <source>interrupted: nothing was written</source>
        <translation>abgebrochen: nichts wurde geschrieben</translation>
    </message>
    <message>
        <source>the download of %1 failed: %2</source>
        <translation>das Herunterladen von %1 ist fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>%1 cannot be loaded into the cache</source>
        <translation>%1 kann nicht in den Cache heruntergeladen werden</translation>
    </message>
</context>
<context>
    <name>partitions</name>
    <message>
        <source>Boot loader</source>
        <translation>Bootloader</translation>
    </message>
    <message>
        <source>Boot loader environment</source>
        <translation>Bootloader-Umgebung</translation>
    </message>
    <message>
        <source>Kernel</source>
        <translation>Kernel</translation>
    </message>
    <message>
        <source>Splash screen</source>
        <translation>Startbildschirm</translation>
    </message>
    <message>
        <source>Root file system</source>
        <translation>Root-Dateisystem</translation>
    </message>
</context>
<context>
    <name>platform::DBusDesktopSession</name>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
</context>
<context>
    <name>platform::PartFile</name>
    <message>
        <source>another download of it is running</source>
        <translation>ein anderes Herunterladen dieser Datei läuft</translation>
    </message>
    <message>
        <source>the part file&apos;s record cannot be written</source>
        <translation>der Vermerk zur Teildatei kann nicht geschrieben werden</translation>
    </message>
</context>
<context>
    <name>platform::QtDesktop</name>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Abbilder</translation>
    </message>
</context>
<context>
    <name>platform::ReplyErrors</name>
    <message>
        <source>the server redirected more than %1 times</source>
        <translation>der Server hat mehr als %1-mal weitergeleitet</translation>
    </message>
    <message>
        <source>the server redirected to %1, which is not followed</source>
        <translation>der Server hat nach %1 weitergeleitet, dorthin wird nicht gefolgt</translation>
    </message>
    <message>
        <source>the certificate of %1 is self-signed and not trusted</source>
        <translation>das Zertifikat von %1 ist selbst signiert und nicht vertrauenswürdig</translation>
    </message>
    <message>
        <source>the certificate of %1 is not signed by an authority this system trusts</source>
        <translation>das Zertifikat von %1 ist von keiner Stelle signiert, der dieses System vertraut</translation>
    </message>
    <message>
        <source>the certificate of %1 has expired</source>
        <translation>das Zertifikat von %1 ist abgelaufen</translation>
    </message>
    <message>
        <source>the certificate of %1 is not valid yet</source>
        <translation>das Zertifikat von %1 ist noch nicht gültig</translation>
    </message>
    <message>
        <source>the certificate of %1 is made out to another host</source>
        <translation>das Zertifikat von %1 ist auf einen anderen Rechner ausgestellt</translation>
    </message>
    <message>
        <source>the certificate of %1 is not trusted: %2</source>
        <translation>das Zertifikat von %1 ist nicht vertrauenswürdig: %2</translation>
    </message>
    <message>
        <source>HTTP %1 %2</source>
        <translation>HTTP %1 %2</translation>
    </message>
</context>
<context>
    <name>platform::URLDownload</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Byte</translation>
    </message>
    <message>
        <source>not enough space in the cache folder (%1 needed, %2 free)</source>
        <translation>nicht genug Platz im Cache-Ordner (%1 nötig, %2 frei)</translation>
    </message>
    <message>
        <source>the server sent nothing for %1 seconds</source>
        <translation>der Server hat %1 Sekunden lang nichts gesendet</translation>
    </message>
    <message>
        <source>the connection was reset after %1</source>
        <translation>die Verbindung wurde nach %1 zurückgesetzt</translation>
    </message>
    <message>
        <source>the connection was reset after %1 of %2</source>
        <translation>die Verbindung wurde nach %1 von %2 zurückgesetzt</translation>
    </message>
</context>
<context>
    <name>platform::URLFetch</name>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Byte</translation>
    </message>
    <message>
        <source>%1 seconds</source>
        <translation>%1 Sekunden</translation>
    </message>
    <message>
        <source>a time-out after %1</source>
        <translation>Zeitüberschreitung nach %1</translation>
    </message>
    <message>
        <source>a page larger than %1</source>
        <translation>Seite größer als %1</translation>
    </message>
    <message>
        <source>an invalid URL</source>
        <translation>ungültige URL</translation>
    </message>
    <message>
        <source>larger than %1</source>
        <translation>größer als %1</translation>
    </message>
    <message>
        <source>not valid %1 text</source>
        <translation>kein gültiger %1-Text</translation>
    </message>
    <message>
        <source>a page that is not valid %1 text</source>
        <translation>Seite ist kein gültiger %1-Text</translation>
    </message>
</context>
</TS>
