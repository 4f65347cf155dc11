<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>TSf2OverrideForm</name>
    <message>
        <source>Default SoundFont Replacement</source>
        <translation>Ersetzung des Standard-SoundFonts</translation>
    </message>
    <message>
        <source>For each Midi Program, you can define a SoundFont and Preset Replacement you want to be used instead of the Preset defined in the Default SoundFont. Instruments = Bank 0, Percussions = Bank 128. For all banks in the range 1..127 the Default SoundFont will be used.</source>
        <translation>Für jedes MIDI-Programm können Sie einen SoundFont und ein Preset als Ersatz festlegen, die statt des Presets im Standard-SoundFont verwendet werden. Instrumente = Bank 0, Percussion = Bank 128. Für alle Banken im Bereich 1..127 wird der Standard-SoundFont verwendet.</translation>
    </message>
    <message>
        <source>Instruments</source>
        <translation>Instrumente</translation>
    </message>
    <message>
        <source>Percussions</source>
        <translation>Percussion</translation>
    </message>
    <message>
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>Press to select a SoundFont</source>
        <translation>Klicken, um einen SoundFont auszuwählen</translation>
    </message>
    <message>
        <source>MIDI Program</source>
        <translation>MIDI-Programm</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Preset</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Available presets:</source>
        <translation>Verfügbare Presets:</translation>
    </message>
    <message>
        <source>Disable all Replacements</source>
        <translation>Alle Ersetzungen deaktivieren</translation>
    </message>
    <message>
        <source>Read Overrides from file</source>
        <translation>Ersetzungen aus Datei lesen</translation>
    </message>
    <message>
        <source>Clear row</source>
        <translation>Zeile leeren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Select </source>
        <translation>Auswählen: </translation>
    </message>
    <message>
        <source>Could not save data to </source>
        <translation>Daten konnten nicht gespeichert werden in </translation>
    </message>
    <message>
        <source>Configuration file</source>
        <translation>Konfigurationsdatei</translation>
    </message>
    <message>
        <source>Invalid file!</source>
        <translation>Ungültige Datei!</translation>
    </message>
    <message>
        <source>SoundFonts (*.sf2 *.dls)</source>
        <translation>SoundFonts (*.sf2 *.dls)</translation>
    </message>
</context>
</TS>
