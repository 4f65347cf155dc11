<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>TVSTEWindow</name>
    <message>
        <source>Active</source>
        <translation>Attivo</translation>
    </message>
    <message>
        <source>Active or silent</source>
        <translation>Attivo o muto</translation>
    </message>
    <message>
        <source>Delete saved</source>
        <translation>Elimina salvato</translation>
    </message>
    <message>
        <source>Delete this program data from the configuration settings and replace it with the default data</source>
        <translation>Elimina i dati di questo programma dalla configurazione e sostituiscili con i dati predefiniti</translation>
    </message>
    <message>
        <source>Mix &quot;dry&quot; and &quot;wet&quot; 50/50</source>
        <translation>Miscela &quot;asciutto&quot; e &quot;effetto&quot; 50/50</translation>
    </message>
    <message>
        <source>Mix (50/50)</source>
        <translation>Miscela (50/50)</translation>
    </message>
    <message>
        <source>Output is 100% effect</source>
        <translation>L'uscita è al 100% effetto</translation>
    </message>
    <message>
        <source>Press &lt;Esc&gt; to close</source>
        <translation>Premi &lt;Esc&gt; per chiudere</translation>
    </message>
    <message>
        <source>Process mode</source>
        <translation>Modalità di elaborazione</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Programma</translation>
    </message>
    <message>
        <source>Program has changed</source>
        <translation>Il programma è cambiato</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Sostituisci</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reimposta</translation>
    </message>
    <message>
        <source>Reset the VST</source>
        <translation>Reimposta il VST</translation>
    </message>
    <message>
        <source>Save changes</source>
        <translation>Salva modifiche</translation>
    </message>
    <message>
        <source>Save data for this program in Zorimvel's configuration setting</source>
        <translation>Salva i dati di questo programma nella configurazione di Zorimvel</translation>
    </message>
    <message>
        <source>Select program</source>
        <translation>Scegli programma</translation>
    </message>
    <message>
        <source>The original parameters will be restored after you restart Zorimvel</source>
        <translation>I parametri originali verranno ripristinati al riavvio di Zorimvel</translation>
    </message>
    <message>
        <source>VST Effect</source>
        <translation>Effetto VST</translation>
    </message>
</context>
</TS>
