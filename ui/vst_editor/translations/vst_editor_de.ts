<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>TVSTEWindow</name>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Active or silent</source>
        <translation>Aktiv oder stumm</translation>
    </message>
    <message>
        <source>Delete saved</source>
        <translation>Gespeichertes löschen</translation>
    </message>
    <message>
        <source>Delete this program data from the configuration settings and replace it with the default data</source>
        <translation>Die Daten dieses Programms aus der Konfiguration löschen und durch die Standarddaten ersetzen</translation>
    </message>
    <message>
        <source>Mix &quot;dry&quot; and &quot;wet&quot; 50/50</source>
        <translation>&quot;Trocken&quot; und &quot;Effekt&quot; 50/50 mischen</translation>
    </message>
    <message>
        <source>Mix (50/50)</source>
        <translation>Mischen (50/50)</translation>
    </message>
    <message>
        <source>Output is 100% effect</source>
        <translation>Ausgabe ist 100 % Effekt</translation>
    </message>
    <message>
        <source>Press &lt;Esc&gt; to close</source>
        <translation>&lt;Esc&gt; drücken zum Schließen</translation>
    </message>
    <message>
        <source>Process mode</source>
        <translation>Verarbeitungsmodus</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Programm</translation>
    </message>
    <message>
        <source>Program has changed</source>
        <translation>Programm wurde geändert</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Reset the VST</source>
        <translation>Das VST zurücksetzen</translation>
    </message>
    <message>
        <source>Save changes</source>
        <translation>Änderungen speichern</translation>
    </message>
    <message>
        <source>Save data for this program in Zorimvel's configuration setting</source>
        <translation>Die Daten dieses Programms in Zorimvels Konfiguration speichern</translation>
    </message>
    <message>
        <source>Select program</source>
        <translation>Programm wählen</translation>
    </message>
    <message>
        <source>The original parameters will be restored after you restart Zorimvel</source>
        <translation>Die ursprünglichen Parameter werden nach einem Neustart von Zorimvel wiederhergestellt</translation>
    </message>
    <message>
        <source>VST Effect</source>
        <translation>VST-Effekt</translation>
    </message>
</context>
</TS>
