<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="it">
<context>
    <name>TSetupForm</name>
    <message>
        <source>The system refused the thread priority: playing at Normal</source>
        <translation>Il sistema ha rifiutato la priorità dei thread: riproduzione a priorità Normale</translation>
    </message>
    <message>
        <source>When NOT using JACK for audio output, it is important to select
a LATENCY that results in a sound with no stuttering. Usually a
15 ms buffer size and 90 ms latency is a safe choice. Change
Latency and press "Test" to listen to a sound for two seconds</source>
        <translation>Quando NON si usa JACK per l'uscita audio, è importante scegliere
una LATENZA che dia un suono senza interruzioni. Di solito
15 ms di buffer e 90 ms di latenza sono una scelta sicura. Cambia
la latenza e premi "Prova" per ascoltare un suono per due secondi</translation>
    </message>
    <message>
        <source>Select default soundfont</source>
        <translation>Seleziona il SoundFont predefinito</translation>
    </message>
    <message>
        <source>SoundFont banks (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)</source>
        <translation>Banchi SoundFont (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Aggiungi cartella</translation>
    </message>
    <message>
        <source>Volume: %1 dB</source>
        <translation>Volume: %1 dB</translation>
    </message>
    <message>
        <source>The ALSA test tone could not be played (%1)</source>
        <translation>Impossibile riprodurre il tono di prova ALSA (%1)</translation>
    </message>
    <message>
        <source>PulseAudio output not available</source>
        <translation>Uscita PulseAudio non disponibile</translation>
    </message>
    <message>
        <source>JACK details cannot be displayed</source>
        <translation>Impossibile mostrare i dettagli di JACK</translation>
    </message>
    <message>
        <source>JACK server: %1 Hz, %2 frames per period, %3 ms latency</source>
        <translation>Server JACK: %1 Hz, %2 frame per periodo, latenza %3 ms</translation>
    </message>
    <message>
        <source>No sound settings program was found (pavucontrol, for example).</source>
        <translation>Nessun programma per le impostazioni audio trovato (ad esempio pavucontrol).</translation>
    </message>
    <message>
        <source>This group file does not contain definitions for all required midi programs. It can not be accepted as the default "SoundFont". Please select another file</source>
        <translation>Questo file di gruppo non contiene le definizioni di tutti i programmi MIDI richiesti. Non può essere accettato come "SoundFont" predefinito. Seleziona un altro file</translation>
    </message>
    <message>
        <source>This SoundFont is broken</source>
        <translation>Questo SoundFont è danneggiato</translation>
    </message>
    <message>
        <source>The data could not be saved in the configuration file! Write-protected?</source>
        <translation>Impossibile salvare i dati nel file di configurazione! Protetto da scrittura?</translation>
    </message>
    <message>
        <source>You need to assign at least one SoundFont in order to play anything! The program will close now. Please come again later</source>
        <translation>Devi assegnare almeno un SoundFont per suonare qualcosa! Il programma ora verrà chiuso. Riprova più tardi</translation>
    </message>
    <message>
        <source>Select a VST effect</source>
        <translation>Seleziona un effetto VST</translation>
    </message>
    <message>
        <source>VST Effects (*.so)</source>
        <translation>Effetti VST (*.so)</translation>
    </message>
    <message>
        <source>The hotkey Ctrl+Shift+%1 is used by another program</source>
        <translation>Il tasto di scelta rapida Ctrl+Shift+%1 è usato da un altro programma</translation>
    </message>
    <message>
        <source>Setup and Options</source>
        <translation>Impostazioni e opzioni</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Porte</translation>
    </message>
    <message>
        <source>Audio output</source>
        <translation>Uscita audio</translation>
    </message>
    <message>
        <source>SoundFonts</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>Synth engine</source>
        <translation>Motore di sintesi</translation>
    </message>
    <message>
        <source>Reverb and VST effects</source>
        <translation>Riverbero ed effetti VST</translation>
    </message>
    <message>
        <source>Hotkeys</source>
        <translation>Tasti rapidi</translation>
    </message>
    <message>
        <source>MIDI input ports: choose OFF, Omni (all channels) or the one channel a port plays on.</source>
        <translation>Porte di ingresso MIDI: scegli OFF, Omni (tutti i canali) o il canale su cui suona la porta.</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Porta</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modo</translation>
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
        <translation>Usa ALSA</translation>
    </message>
    <message>
        <source>&amp;Buffer size / ms</source>
        <translation>Dimensione &amp;buffer / ms</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latenza</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Prova</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>Suggerimento</translation>
    </message>
    <message>
        <source>Use JACK</source>
        <translation>Usa JACK</translation>
    </message>
    <message>
        <source>Select Output Channel</source>
        <translation>Seleziona canale di uscita</translation>
    </message>
    <message>
        <source>Show JACK details</source>
        <translation>Mostra dettagli JACK</translation>
    </message>
    <message>
        <source>Use PulseAudio</source>
        <translation>Usa PulseAudio</translation>
    </message>
    <message>
        <source>Audio features</source>
        <translation>Impostazioni audio</translation>
    </message>
    <message>
        <source>Default SoundFont</source>
        <translation>SoundFont predefinito</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Cambia</translation>
    </message>
    <message>
        <source>Folders with more SoundFonts</source>
        <translation>Cartelle con altri SoundFont</translation>
    </message>
    <message>
        <source>Remove folder</source>
        <translation>Rimuovi cartella</translation>
    </message>
    <message>
        <source>Preload</source>
        <translation>Precarica</translation>
    </message>
    <message>
        <source>SoundFont Overrides</source>
        <translation>Sostituzioni SoundFont</translation>
    </message>
    <message>
        <source>Output volume</source>
        <translation>Volume di uscita</translation>
    </message>
    <message>
        <source>Polyphony</source>
        <translation>Polifonia</translation>
    </message>
    <message>
        <source>Bank selector</source>
        <translation>Selettore di banco</translation>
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
        <translation>Priorità dei thread durante la riproduzione</translation>
    </message>
    <message>
        <source>Realtime</source>
        <translation>Tempo reale</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normale</translation>
    </message>
    <message>
        <source>Use multiple CPU cores</source>
        <translation>Usa più core della CPU</translation>
    </message>
    <message>
        <source>Filter NRPN</source>
        <translation>NRPN del filtro</translation>
    </message>
    <message>
        <source>Start engine at start-up</source>
        <translation>Avvia il motore all'avvio</translation>
    </message>
    <message>
        <source>Show at start-up</source>
        <translation>Mostra all'avvio</translation>
    </message>
    <message>
        <source>Check for new version</source>
        <translation>Cerca una nuova versione</translation>
    </message>
    <message>
        <source>Reverb enabled</source>
        <translation>Riverbero attivo</translation>
    </message>
    <message>
        <source>&amp;Presets</source>
        <translation>&amp;Preset</translation>
    </message>
    <message>
        <source>Subtle</source>
        <translation>Leggero</translation>
    </message>
    <message>
        <source>Cupboard</source>
        <translation>Armadio</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Scuro</translation>
    </message>
    <message>
        <source>Club</source>
        <translation>Club</translation>
    </message>
    <message>
        <source>Stadium</source>
        <translation>Stadio</translation>
    </message>
    <message>
        <source>Ambient</source>
        <translation>Ambiente</translation>
    </message>
    <message>
        <source>First effect</source>
        <translation>Primo effetto</translation>
    </message>
    <message>
        <source>Second effect</source>
        <translation>Secondo effetto</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Modifica</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Rimuovi</translation>
    </message>
    <message>
        <source>Show the window</source>
        <translation>Mostra la finestra</translation>
    </message>
    <message>
        <source>Reset all controllers</source>
        <translation>Azzera tutti i controller</translation>
    </message>
    <message>
        <source>Define..</source>
        <translation>Definisci..</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
</context>
<context>
    <name>TfHotkey</name>
    <message>
        <source>Define hotkey</source>
        <translation>Definisci tasto rapido</translation>
    </message>
    <message>
        <source>Press a suitable CTRL+SHIFT+Key combination to define the hotkey.</source>
        <translation>Premi una combinazione CTRL+SHIFT+tasto adatta per definire il tasto rapido.</translation>
    </message>
</context>
</TS>