<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="de">
<context>
    <name>TSetupForm</name>
    <message>
        <source>The system refused the thread priority: playing at Normal</source>
        <translation>Das System hat die Thread-Priorität verweigert: es wird mit Normal gespielt</translation>
    </message>
    <message>
        <source>When NOT using JACK for audio output, it is important to select
a LATENCY that results in a sound with no stuttering. Usually a
15 ms buffer size and 90 ms latency is a safe choice. Change
Latency and press "Test" to listen to a sound for two seconds</source>
        <translation>Wenn JACK NICHT für die Audioausgabe verwendet wird, ist es wichtig,
eine LATENZ zu wählen, bei der der Klang nicht stottert. Meist sind
15 ms Puffergröße und 90 ms Latenz eine sichere Wahl. Latenz ändern
und "Test" drücken, um zwei Sekunden lang einen Klang zu hören</translation>
    </message>
    <message>
        <source>Select default soundfont</source>
        <translation>Standard-SoundFont wählen</translation>
    </message>
    <message>
        <source>SoundFont banks (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)</source>
        <translation>SoundFont-Bänke (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Volume: %1 dB</source>
        <translation>Lautstärke: %1 dB</translation>
    </message>
    <message>
        <source>The ALSA test tone could not be played (%1)</source>
        <translation>Der ALSA-Testton konnte nicht gespielt werden (%1)</translation>
    </message>
    <message>
        <source>PulseAudio output not available</source>
        <translation>PulseAudio-Ausgabe nicht verfügbar</translation>
    </message>
    <message>
        <source>JACK details cannot be displayed</source>
        <translation>JACK-Details können nicht angezeigt werden</translation>
    </message>
    <message>
        <source>JACK server: %1 Hz, %2 frames per period, %3 ms latency</source>
        <translation>JACK-Server: %1 Hz, %2 Frames pro Periode, %3 ms Latenz</translation>
    </message>
    <message>
        <source>No sound settings program was found (pavucontrol, for example).</source>
        <translation>Es wurde kein Programm für die Toneinstellungen gefunden (zum Beispiel pavucontrol).</translation>
    </message>
    <message>
        <source>This group file does not contain definitions for all required midi programs. It can not be accepted as the default "SoundFont". Please select another file</source>
        <translation>Diese Gruppendatei enthält nicht für alle nötigen MIDI-Programme Einträge. Sie kann nicht als Standard-"SoundFont" verwendet werden. Bitte eine andere Datei wählen</translation>
    </message>
    <message>
        <source>This SoundFont is broken</source>
        <translation>Dieser SoundFont ist beschädigt</translation>
    </message>
    <message>
        <source>The data could not be saved in the configuration file! Write-protected?</source>
        <translation>Die Daten konnten nicht in der Konfigurationsdatei gespeichert werden! Schreibgeschützt?</translation>
    </message>
    <message>
        <source>You need to assign at least one SoundFont in order to play anything! The program will close now. Please come again later</source>
        <translation>Sie müssen mindestens einen SoundFont zuweisen, um etwas zu spielen! Das Programm wird jetzt beendet. Bitte später wiederkommen</translation>
    </message>
    <message>
        <source>Select a VST effect</source>
        <translation>VST-Effekt wählen</translation>
    </message>
    <message>
        <source>VST Effects (*.so)</source>
        <translation>VST-Effekte (*.so)</translation>
    </message>
    <message>
        <source>The hotkey Ctrl+Shift+%1 is used by another program</source>
        <translation>Das Tastenkürzel Strg+Umschalt+%1 wird von einem anderen Programm benutzt</translation>
    </message>
    <message>
        <source>Setup and Options</source>
        <translation>Einstellungen und Optionen</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>Audio output</source>
        <translation>Audioausgabe</translation>
    </message>
    <message>
        <source>SoundFonts</source>
        <translation>SoundFonts</translation>
    </message>
    <message>
        <source>Synth engine</source>
        <translation>Klangerzeugung</translation>
    </message>
    <message>
        <source>Reverb and VST effects</source>
        <translation>Hall und VST-Effekte</translation>
    </message>
    <message>
        <source>Hotkeys</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>MIDI input ports: choose OFF, Omni (all channels) or the one channel a port plays on.</source>
        <translation>MIDI-Eingänge: OFF, Omni (alle Kanäle) oder den einen Kanal wählen, auf dem ein Port spielt.</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>&amp;ALSA</source>
        <translation>&amp;ALSA</translation>
    </message>
    <message>
        <source>&amp;JACK</source>
        <translation>&amp;JACK</translation>
    </message>
    <message>
        <source>P&amp;ulseAudio</source>
        <translation>P&amp;ulseAudio</translation>
    </message>
    <message>
        <source>Use ALSA</source>
        <translation>ALSA verwenden</translation>
    </message>
    <message>
        <source>&amp;Buffer size / ms</source>
        <translation>&amp;Puffergröße / ms</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latenz</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Use JACK</source>
        <translation>JACK verwenden</translation>
    </message>
    <message>
        <source>Select Output Channel</source>
        <translation>Ausgangskanal wählen</translation>
    </message>
    <message>
        <source>Show JACK details</source>
        <translation>JACK-Details anzeigen</translation>
    </message>
    <message>
        <source>Use PulseAudio</source>
        <translation>PulseAudio verwenden</translation>
    </message>
    <message>
        <source>Audio features</source>
        <translation>Audioeinstellungen</translation>
    </message>
    <message>
        <source>Default SoundFont</source>
        <translation>Standard-SoundFont</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Ändern</translation>
    </message>
    <message>
        <source>Folders with more SoundFonts</source>
        <translation>Ordner mit weiteren SoundFonts</translation>
    </message>
    <message>
        <source>Remove folder</source>
        <translation>Ordner entfernen</translation>
    </message>
    <message>
        <source>Preload</source>
        <translation>Vorladen</translation>
    </message>
    <message>
        <source>SoundFont Overrides</source>
        <translation>SoundFont-Ersetzungen</translation>
    </message>
    <message>
        <source>Output volume</source>
        <translation>Ausgangslautstärke</translation>
    </message>
    <message>
        <source>Polyphony</source>
        <translation>Polyphonie</translation>
    </message>
    <message>
        <source>Bank selector</source>
        <translation>Bankauswahl</translation>
    </message>
    <message>
        <source>Controller 0</source>
        <translation>Controller 0</translation>
    </message>
    <message>
        <source>Controller 32</source>
        <translation>Controller 32</translation>
    </message>
    <message>
        <source>Thread priority when playing</source>
        <translation>Thread-Priorität beim Spielen</translation>
    </message>
    <message>
        <source>Realtime</source>
        <translation>Echtzeit</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Use multiple CPU cores</source>
        <translation>Mehrere CPU-Kerne verwenden</translation>
    </message>
    <message>
        <source>Filter NRPN</source>
        <translation>Filter-NRPN</translation>
    </message>
    <message>
        <source>Start engine at start-up</source>
        <translation>Klangerzeugung beim Programmstart starten</translation>
    </message>
    <message>
        <source>Show at start-up</source>
        <translation>Beim Start anzeigen</translation>
    </message>
    <message>
        <source>Check for new version</source>
        <translation>Nach neuer Version suchen</translation>
    </message>
    <message>
        <source>Reverb enabled</source>
        <translation>Hall eingeschaltet</translation>
    </message>
    <message>
        <source>&amp;Presets</source>
        <translation>&amp;Voreinstellungen</translation>
    </message>
    <message>
        <source>Subtle</source>
        <translation>Dezent</translation>
    </message>
    <message>
        <source>Cupboard</source>
        <translation>Schrank</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <source>Club</source>
        <translation>Club</translation>
    </message>
    <message>
        <source>Stadium</source>
        <translation>Stadion</translation>
    </message>
    <message>
        <source>Ambient</source>
        <translation>Ambient</translation>
    </message>
    <message>
        <source>First effect</source>
        <translation>Erster Effekt</translation>
    </message>
    <message>
        <source>Second effect</source>
        <translation>Zweiter Effekt</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Show the window</source>
        <translation>Fenster anzeigen</translation>
    </message>
    <message>
        <source>Reset all controllers</source>
        <translation>Alle Controller zurücksetzen</translation>
    </message>
    <message>
        <source>Define..</source>
        <translation>Festlegen..</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TfHotkey</name>
    <message>
        <source>Define hotkey</source>
        <translation>Tastenkürzel festlegen</translation>
    </message>
    <message>
        <source>Press a suitable CTRL+SHIFT+Key combination to define the hotkey.</source>
        <translation>Eine passende Kombination STRG+UMSCHALT+Taste drücken, um das Tastenkürzel festzulegen.</translation>
    </message>
</context>
</TS>