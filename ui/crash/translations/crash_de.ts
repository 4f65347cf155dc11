<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>TExceptionDialog</name>
    <message>
        <source>Save error report</source>
        <translation>Fehlerbericht speichern</translation>
    </message>
    <message>
        <source>Zip archives (*.zip)</source>
        <translation>Zip-Archive (*.zip)</translation>
    </message>
    <message>
        <source>%1 - application error</source>
        <translation>%1 - Anwendungsfehler</translation>
    </message>
    <message>
        <source>There was an error during the execution of this program. Please send this report to Zorimvel's author for analysis.</source>
        <translation>Bei der Ausführung dieses Programms ist ein Fehler aufgetreten. Bitte senden Sie diesen Bericht zur Analyse an den Autor von Zorimvel.</translation>
    </message>
    <message>
        <source>&amp;Send error report</source>
        <translation>Fehlerbericht &amp;senden</translation>
    </message>
    <message>
        <source>Save bug report</source>
        <translation>Fehlerbericht speichern</translation>
    </message>
    <message>
        <source>The error report could not be sent (%1).</source>
        <translation>Der Fehlerbericht konnte nicht gesendet werden (%1).</translation>
    </message>
    <message>
        <source>The error report was saved to %1</source>
        <translation>Der Fehlerbericht wurde unter %1 gespeichert</translation>
    </message>
    <message>
        <source>The error report could not be saved to %1</source>
        <translation>Der Fehlerbericht konnte nicht unter %1 gespeichert werden</translation>
    </message>
    <message>
        <source>The error report could not be written (%1).</source>
        <translation>Der Fehlerbericht konnte nicht geschrieben werden (%1).</translation>
    </message>
    <message>
        <source>Thanks for your cooperation!</source>
        <translation>Vielen Dank für Ihre Mithilfe!</translation>
    </message>
</context>
</TS>
