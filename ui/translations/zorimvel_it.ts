<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>TAboutForm</name>
    <message>
        <location filename="../dialogs.cpp" line="65" />
        <source>About</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="66" />
        <source>Zorimvel - Midi Port Player</source>
        <translation>Zorimvel - Lettore porte MIDI</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="67" />
        <source>This is Zorimvel version %1. Visit the Web site for updates and news.</source>
        <translation>Questa è la versione %1 di Zorimvel. Visita il sito web per aggiornamenti e novità.</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="68" />
        <source>Check for new version</source>
        <translation>Cerca nuova versione</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="69" />
        <source>Visit Zorimvel web site</source>
        <translation>Visita il sito di Zorimvel</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="70" />
        <source>Send email</source>
        <translation>Invia e-mail</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="71" />
        <source>&amp;Close</source>
        <translation>&amp;Chiudi</translation>
    </message>
</context>
<context>
    <name>THintsForm</name>
    <message>
        <location filename="../dialogs.cpp" line="114" />
        <source>Hints</source>
        <translation>Suggerimenti</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="116" />
        <source>Zorimvel is a software synthesizer: it plays the MIDI data that other programs send to its MIDI input ports with the instruments of a SoundFont bank. It keeps running in the background while its window is hidden.</source>
        <translation>Zorimvel è un sintetizzatore software: suona i dati MIDI che altri programmi inviano alle sue porte di ingresso MIDI con gli strumenti di un banco SoundFont. Continua a funzionare in background mentre la sua finestra è nascosta.</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="119" />
        <source>Look for this icon in the notification area of your desktop panel:</source>
        <translation>Cerca questa icona nell'area di notifica del pannello del desktop:</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="120" />
        <source>Stopped</source>
        <translation>Fermo</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="121" />
        <source>or</source>
        <translation>o</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="122" />
        <source>In service</source>
        <translation>In funzione</translation>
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
        <translation>Zorimvel è attualmente in pausa. Devi prima premere "Suona"</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="347" />
        <source>Zorimvel is already running</source>
        <translation>Zorimvel è già in esecuzione</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="355" />
        <source>Zorimvel needs at least one MIDI input port to play from, and this computer has none.

Load the ALSA sequencer (as root: modprobe snd-seq) or start a JACK server (for example with qjackctl or PipeWire's JACK), then start Zorimvel again. Other programs can then send MIDI to Zorimvel's own input port.</source>
        <translation>Zorimvel ha bisogno di almeno una porta di ingresso MIDI da cui suonare, e questo computer non ne ha.

Carica il sequencer ALSA (come root: modprobe snd-seq) o avvia un server JACK (ad esempio con qjackctl o il JACK di PipeWire), poi avvia di nuovo Zorimvel. Gli altri programmi potranno allora inviare MIDI alla porta di ingresso di Zorimvel.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="364" />
        <location filename="../main_window.cpp" line="707" />
        <source>Select default SoundFont</source>
        <translation>Seleziona SoundFont predefinito</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="365" />
        <source>SoundFont banks (*.sf2 *.SF2 *.dls *.DLS)</source>
        <translation>Banchi SoundFont (*.sf2 *.SF2 *.dls *.DLS)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="370" />
        <source>Please select a default SoundFont now or Abort the program!</source>
        <translation>Seleziona ora un SoundFont predefinito o interrompi il programma!</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="397" />
        <source>Zorimvel - New features in this version (%1)</source>
        <translation>Zorimvel - Novità in questa versione (%1)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="409" />
        <source>Do you want to start the engine now and switch on autostart?</source>
        <translation>Vuoi avviare il motore ora e attivare l'avvio automatico?</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="480" />
        <source>Playing</source>
        <translation>In riproduzione</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="480" />
        <source>Sleeping</source>
        <translation>In pausa</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="482" />
        <source>Sleep</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="482" />
        <source>&amp;Play</source>
        <translation>&amp;Suona</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="609" />
        <source>not available yet</source>
        <translation>non ancora disponibile</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="676" />
        <source>&amp;Hide</source>
        <translation>&amp;Nascondi</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="677" />
        <source>Hide this form - minimize to notification area</source>
        <translation>Nascondi questa finestra - riduci nell'area di notifica</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="678" />
        <source>&amp;Options</source>
        <translation>&amp;Opzioni</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="679" />
        <source>Change various program settings and options</source>
        <translation>Modifica impostazioni e opzioni del programma</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="680" />
        <source>Start/Stop engine</source>
        <translation>Avvia/ferma il motore</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="681" />
        <source>E&amp;XIT</source>
        <translation>&amp;ESCI</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="682" />
        <source>Exit program</source>
        <translation>Esci dal programma</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="683" />
        <source>Playback volume</source>
        <translation>Volume di riproduzione</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="684" />
        <source>Sync Left/Right</source>
        <translation>Sincronizza sinistra/destra</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="685" />
        <source>Reverb</source>
        <translation>Riverbero</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="686" />
        <source>VST Effects</source>
        <translation>Effetti VST</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="687" />
        <source>Track</source>
        <translation>Traccia</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="688" />
        <source>Latency</source>
        <translation>Latenza</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="689" />
        <source>Enabled</source>
        <translation>Attivo</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="690" />
        <source>Presets</source>
        <translation>Preset</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Subtle</source>
        <translation>Leggero</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Cupboard</source>
        <translation>Armadio</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Dark</source>
        <translation>Scuro</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Club</source>
        <translation>Club</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Stadium</source>
        <translation>Stadio</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Ambient</source>
        <translation>Ambiente</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="693" />
        <source>First:</source>
        <translation>Primo:</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="694" />
        <source>Second:</source>
        <translation>Secondo:</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="696" />
        <location filename="../main_window.cpp" line="697" />
        <source>See Options</source>
        <translation>Vedi Opzioni</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="698" />
        <location filename="../main_window.cpp" line="699" />
        <source>Edit</source>
        <translation>Modifica</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="700" />
        <source>Latency when not using JACK or PulseAudio</source>
        <translation>Latenza senza JACK o PulseAudio</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="701" />
        <source>Increase to avoid stuttering when not using JACK or PulseAudio</source>
        <translation>Aumenta per evitare interruzioni senza JACK o PulseAudio</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="702" />
        <source>Keyboard</source>
        <translation>Tastiera</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="703" />
        <source>Reset</source>
        <translation>Reimposta</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="704" />
        <source>Clear/reset all Continuous Controllers, Banks and Midi Program settings</source>
        <translation>Azzera tutti i controller continui, i banchi e i programmi MIDI</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="706" />
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="708" />
        <source>SoundFont Overrides</source>
        <translation>Sostituzioni SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="709" />
        <source>More SoundFonts</source>
        <translation>Altri SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="710" />
        <location filename="../main_window.cpp" line="724" />
        <source>About</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="711" />
        <location filename="../main_window.cpp" line="723" />
        <source>Options</source>
        <translation>Opzioni</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Ports</source>
        <translation>Porte</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Synth Engine</source>
        <translation>Motore di sintesi</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Effects</source>
        <translation>Effetti</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Hotkeys</source>
        <translation>Tasti rapidi</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="714" />
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>English</source>
        <translation>Inglese</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Italian</source>
        <translation>Italiano</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Spanish</source>
        <translation>Spagnolo</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>German</source>
        <translation>Tedesco</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Chinese</source>
        <translation>Cinese</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="718" />
        <source>Run</source>
        <translation>Avvia</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="719" />
        <source>Stop</source>
        <translation>Ferma</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="720" />
        <source>Panic! - All notes off</source>
        <translation>Panico! - Tutte le note spente</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="721" />
        <source>Reset Controllers</source>
        <translation>Reimposta controller</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="722" />
        <source>Show tracks list</source>
        <translation>Mostra elenco tracce</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="725" />
        <source>Exit</source>
        <translation>Esci</translation>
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