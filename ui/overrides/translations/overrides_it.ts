<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>TSf2OverrideForm</name>
    <message>
        <source>Default SoundFont Replacement</source>
        <translation>Sostituzione del SoundFont predefinito</translation>
    </message>
    <message>
        <source>For each Midi Program, you can define a SoundFont and Preset Replacement you want to be used instead of the Preset defined in the Default SoundFont. Instruments = Bank 0, Percussions = Bank 128. For all banks in the range 1..127 the Default SoundFont will be used.</source>
        <translation>Per ogni programma MIDI puoi definire un SoundFont e un preset sostitutivi da usare al posto del preset definito nel SoundFont predefinito. Strumenti = banco 0, percussioni = banco 128. Per tutti i banchi da 1 a 127 verrà usato il SoundFont predefinito.</translation>
    </message>
    <message>
        <source>Instruments</source>
        <translation>Strumenti</translation>
    </message>
    <message>
        <source>Percussions</source>
        <translation>Percussioni</translation>
    </message>
    <message>
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>Press to select a SoundFont</source>
        <translation>Premi per scegliere un SoundFont</translation>
    </message>
    <message>
        <source>MIDI Program</source>
        <translation>Programma MIDI</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Preset</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Percorso</translation>
    </message>
    <message>
        <source>Available presets:</source>
        <translation>Preset disponibili:</translation>
    </message>
    <message>
        <source>Disable all Replacements</source>
        <translation>Disattiva tutte le sostituzioni</translation>
    </message>
    <message>
        <source>Read Overrides from file</source>
        <translation>Leggi sostituzioni da file</translation>
    </message>
    <message>
        <source>Clear row</source>
        <translation>Svuota riga</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>Select </source>
        <translation>Seleziona </translation>
    </message>
    <message>
        <source>Could not save data to </source>
        <translation>Impossibile salvare i dati in </translation>
    </message>
    <message>
        <source>Configuration file</source>
        <translation>File di configurazione</translation>
    </message>
    <message>
        <source>Invalid file!</source>
        <translation>File non valido!</translation>
    </message>
    <message>
        <source>SoundFonts (*.sf2 *.dls)</source>
        <translation>SoundFont (*.sf2 *.dls)</translation>
    </message>
</context>
</TS>
