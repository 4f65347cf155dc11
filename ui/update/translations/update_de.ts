<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>UpdateCheck</name>
    <message>
        <source>There is a new version (%1) of Zorimvel available. Do you want to download it now?</source>
        <translation>Eine neue Version (%1) von Zorimvel ist verfügbar. Möchten Sie sie jetzt herunterladen?</translation>
    </message>
    <message>
        <source>Select where to save the file</source>
        <translation>Wählen Sie, wo die Datei gespeichert werden soll</translation>
    </message>
    <message>
        <source>Downloading file</source>
        <translation>Datei wird heruntergeladen</translation>
    </message>
    <message>
        <source>Please wait</source>
        <translation>Bitte warten</translation>
    </message>
    <message>
        <source>Downloaded the file &quot;%1&quot; successfully to the folder you have chosen.</source>
        <translation>Die Datei &quot;%1&quot; wurde erfolgreich in den gewählten Ordner heruntergeladen.</translation>
    </message>
    <message>
        <source>Error in file download</source>
        <translation>Fehler beim Herunterladen der Datei</translation>
    </message>
    <message>
        <source>Nothing new to download right now. Please come back later</source>
        <translation>Zurzeit gibt es nichts Neues herunterzuladen. Bitte schauen Sie später wieder vorbei</translation>
    </message>
</context>
</TS>
