<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>UpdateCheck</name>
    <message>
        <source>There is a new version (%1) of Zorimvel available. Do you want to download it now?</source>
        <translation>È disponibile una nuova versione (%1) di Zorimvel. Vuoi scaricarla adesso?</translation>
    </message>
    <message>
        <source>Select where to save the file</source>
        <translation>Scegli dove salvare il file</translation>
    </message>
    <message>
        <source>Downloading file</source>
        <translation>Download del file</translation>
    </message>
    <message>
        <source>Please wait</source>
        <translation>Attendere prego</translation>
    </message>
    <message>
        <source>Downloaded the file &quot;%1&quot; successfully to the folder you have chosen.</source>
        <translation>Il file &quot;%1&quot; è stato scaricato correttamente nella cartella scelta.</translation>
    </message>
    <message>
        <source>Error in file download</source>
        <translation>Errore nel download del file</translation>
    </message>
    <message>
        <source>Nothing new to download right now. Please come back later</source>
        <translation>Al momento non c'è nulla di nuovo da scaricare. Riprova più tardi</translation>
    </message>
</context>
</TS>
