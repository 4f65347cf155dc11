<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>TExceptionDialog</name>
    <message>
        <source>Save error report</source>
        <translation>Salva la segnalazione di errore</translation>
    </message>
    <message>
        <source>Zip archives (*.zip)</source>
        <translation>Archivi zip (*.zip)</translation>
    </message>
    <message>
        <source>%1 - application error</source>
        <translation>%1 - errore dell'applicazione</translation>
    </message>
    <message>
        <source>There was an error during the execution of this program. Please send this report to Zorimvel's author for analysis.</source>
        <translation>Si è verificato un errore durante l'esecuzione del programma. Inviate questa segnalazione all'autore di Zorimvel per l'analisi.</translation>
    </message>
    <message>
        <source>&amp;Send error report</source>
        <translation>&amp;Invia segnalazione</translation>
    </message>
    <message>
        <source>Save bug report</source>
        <translation>Salva la segnalazione</translation>
    </message>
    <message>
        <source>The error report could not be sent (%1).</source>
        <translation>Impossibile inviare la segnalazione (%1).</translation>
    </message>
    <message>
        <source>The error report was saved to %1</source>
        <translation>La segnalazione è stata salvata in %1</translation>
    </message>
    <message>
        <source>The error report could not be saved to %1</source>
        <translation>Impossibile salvare la segnalazione in %1</translation>
    </message>
    <message>
        <source>The error report could not be written (%1).</source>
        <translation>Impossibile scrivere la segnalazione (%1).</translation>
    </message>
    <message>
        <source>Thanks for your cooperation!</source>
        <translation>Grazie per la collaborazione!</translation>
    </message>
</context>
</TS>
