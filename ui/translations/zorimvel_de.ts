<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>TAboutForm</name>
    <message>
        <location filename="../dialogs.cpp" line="65" />
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="66" />
        <source>Zorimvel - Midi Port Player</source>
        <translation>Zorimvel - MIDI-Port-Player</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="67" />
        <source>This is Zorimvel version %1. Visit the Web site for updates and news.</source>
        <translation>Dies ist Zorimvel Version %1. Besuchen Sie die Website für Updates und Neuigkeiten.</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="68" />
        <source>Check for new version</source>
        <translation>Nach neuer Version suchen</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="69" />
        <source>Visit Zorimvel web site</source>
        <translation>Zorimvel-Website besuchen</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="70" />
        <source>Send email</source>
        <translation>E-Mail senden</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="71" />
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
</context>
<context>
    <name>THintsForm</name>
    <message>
        <location filename="../dialogs.cpp" line="114" />
        <source>Hints</source>
        <translation>Hinweise</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="116" />
        <source>Zorimvel is a software synthesizer: it plays the MIDI data that other programs send to its MIDI input ports with the instruments of a SoundFont bank. It keeps running in the background while its window is hidden.</source>
        <translation>Zorimvel ist ein Software-Synthesizer: Er spielt die MIDI-Daten, die andere Programme an seine MIDI-Eingänge senden, mit den Instrumenten einer SoundFont-Bank. Er läuft im Hintergrund weiter, während sein Fenster verborgen ist.</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="119" />
        <source>Look for this icon in the notification area of your desktop panel:</source>
        <translation>Suchen Sie dieses Symbol im Benachrichtigungsbereich Ihrer Desktop-Leiste:</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="120" />
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="121" />
        <source>or</source>
        <translation>oder</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="122" />
        <source>In service</source>
        <translation>In Betrieb</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="123" />
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <location filename="../main_window.cpp" line="273" />
        <source>Zorimvel is currently sleeping. You need to press "Play" at first</source>
        <translation>Zorimvel ruht gerade. Sie müssen zuerst auf "Abspielen" drücken</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="347" />
        <source>Zorimvel is already running</source>
        <translation>Zorimvel läuft bereits</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="355" />
        <source>Zorimvel needs at least one MIDI input port to play from, and this computer has none.

Load the ALSA sequencer (as root: modprobe snd-seq) or start a JACK server (for example with qjackctl or PipeWire's JACK), then start Zorimvel again. Other programs can then send MIDI to Zorimvel's own input port.</source>
        <translation>Zorimvel braucht mindestens einen MIDI-Eingang, von dem es spielen kann, und dieser Computer hat keinen.

Laden Sie den ALSA-Sequencer (als root: modprobe snd-seq) oder starten Sie einen JACK-Server (zum Beispiel mit qjackctl oder dem JACK von PipeWire) und starten Sie Zorimvel dann erneut. Andere Programme können dann MIDI an den eigenen Eingang von Zorimvel senden.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="364" />
        <location filename="../main_window.cpp" line="707" />
        <source>Select default SoundFont</source>
        <translation>Standard-SoundFont auswählen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="365" />
        <source>SoundFont banks (*.sf2 *.SF2 *.dls *.DLS)</source>
        <translation>SoundFont-Bänke (*.sf2 *.SF2 *.dls *.DLS)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="370" />
        <source>Please select a default SoundFont now or Abort the program!</source>
        <translation>Bitte wählen Sie jetzt ein Standard-SoundFont oder brechen Sie das Programm ab!</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="397" />
        <source>Zorimvel - New features in this version (%1)</source>
        <translation>Zorimvel - Neuerungen in dieser Version (%1)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="409" />
        <source>Do you want to start the engine now and switch on autostart?</source>
        <translation>Möchten Sie die Engine jetzt starten und den Autostart einschalten?</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="480" />
        <source>Playing</source>
        <translation>Spielt</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="480" />
        <source>Sleeping</source>
        <translation>Ruht</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="482" />
        <source>Sleep</source>
        <translation>Ruhe</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="482" />
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="609" />
        <source>not available yet</source>
        <translation>noch nicht verfügbar</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="676" />
        <source>&amp;Hide</source>
        <translation>&amp;Verbergen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="677" />
        <source>Hide this form - minimize to notification area</source>
        <translation>Dieses Fenster verbergen - in den Benachrichtigungsbereich</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="678" />
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="679" />
        <source>Change various program settings and options</source>
        <translation>Verschiedene Programmeinstellungen und Optionen ändern</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="680" />
        <source>Start/Stop engine</source>
        <translation>Engine starten/anhalten</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="681" />
        <source>E&amp;XIT</source>
        <translation>&amp;BEENDEN</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="682" />
        <source>Exit program</source>
        <translation>Programm beenden</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="683" />
        <source>Playback volume</source>
        <translation>Wiedergabelautstärke</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="684" />
        <source>Sync Left/Right</source>
        <translation>Links/Rechts koppeln</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="685" />
        <source>Reverb</source>
        <translation>Hall</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="686" />
        <source>VST Effects</source>
        <translation>VST-Effekte</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="687" />
        <source>Track</source>
        <translation>Spur</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="688" />
        <source>Latency</source>
        <translation>Latenz</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="689" />
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="690" />
        <source>Presets</source>
        <translation>Voreinstellungen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Subtle</source>
        <translation>Dezent</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Cupboard</source>
        <translation>Schrank</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Club</source>
        <translation>Club</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Stadium</source>
        <translation>Stadion</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Ambient</source>
        <translation>Ambient</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="693" />
        <source>First:</source>
        <translation>Erster:</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="694" />
        <source>Second:</source>
        <translation>Zweiter:</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="696" />
        <location filename="../main_window.cpp" line="697" />
        <source>See Options</source>
        <translation>Siehe Optionen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="698" />
        <location filename="../main_window.cpp" line="699" />
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="700" />
        <source>Latency when not using JACK or PulseAudio</source>
        <translation>Latenz ohne JACK oder PulseAudio</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="701" />
        <source>Increase to avoid stuttering when not using JACK or PulseAudio</source>
        <translation>Erhöhen, um Aussetzer ohne JACK oder PulseAudio zu vermeiden</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="702" />
        <source>Keyboard</source>
        <translation>Tastatur</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="703" />
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="704" />
        <source>Clear/reset all Continuous Controllers, Banks and Midi Program settings</source>
        <translation>Alle Controller, Bänke und MIDI-Programme zurücksetzen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="706" />
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="708" />
        <source>SoundFont Overrides</source>
        <translation>SoundFont-Ersetzungen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="709" />
        <source>More SoundFonts</source>
        <translation>Weitere SoundFonts</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="710" />
        <location filename="../main_window.cpp" line="724" />
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="711" />
        <location filename="../main_window.cpp" line="723" />
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Ports</source>
        <translation>Anschlüsse</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Synth Engine</source>
        <translation>Synthesizer-Engine</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Effects</source>
        <translation>Effekte</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Hotkeys</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="714" />
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Italian</source>
        <translation>Italienisch</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Spanish</source>
        <translation>Spanisch</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Chinese</source>
        <translation>Chinesisch</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="718" />
        <source>Run</source>
        <translation>Starten</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="719" />
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="720" />
        <source>Panic! - All notes off</source>
        <translation>Panik! - Alle Noten aus</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="721" />
        <source>Reset Controllers</source>
        <translation>Controller zurücksetzen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="722" />
        <source>Show tracks list</source>
        <translation>Spurliste anzeigen</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="725" />
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>TNewOptionsForm</name>
    <message>
        <location filename="../dialogs.cpp" line="135" />
        <location filename="../dialogs.cpp" line="145" />
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
</TS>