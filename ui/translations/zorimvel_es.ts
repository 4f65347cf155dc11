<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>TAboutForm</name>
    <message>
        <location filename="../dialogs.cpp" line="65" />
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="66" />
        <source>Zorimvel - Midi Port Player</source>
        <translation>Zorimvel - Reproductor de puertos MIDI</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="67" />
        <source>This is Zorimvel version %1. Visit the Web site for updates and news.</source>
        <translation>Esta es la versión %1 de Zorimvel. Visite el sitio web para actualizaciones y noticias.</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="68" />
        <source>Check for new version</source>
        <translation>Buscar nueva versión</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="69" />
        <source>Visit Zorimvel web site</source>
        <translation>Visitar el sitio web de Zorimvel</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="70" />
        <source>Send email</source>
        <translation>Enviar correo</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="71" />
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
    </message>
</context>
<context>
    <name>THintsForm</name>
    <message>
        <location filename="../dialogs.cpp" line="114" />
        <source>Hints</source>
        <translation>Consejos</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="116" />
        <source>Zorimvel is a software synthesizer: it plays the MIDI data that other programs send to its MIDI input ports with the instruments of a SoundFont bank. It keeps running in the background while its window is hidden.</source>
        <translation>Zorimvel es un sintetizador por software: reproduce los datos MIDI que otros programas envían a sus puertos de entrada MIDI con los instrumentos de un banco SoundFont. Sigue funcionando en segundo plano mientras su ventana está oculta.</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="119" />
        <source>Look for this icon in the notification area of your desktop panel:</source>
        <translation>Busque este icono en el área de notificación del panel del escritorio:</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="120" />
        <source>Stopped</source>
        <translation>Detenido</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="121" />
        <source>or</source>
        <translation>o</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="122" />
        <source>In service</source>
        <translation>En servicio</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="123" />
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <location filename="../main_window.cpp" line="273" />
        <source>Zorimvel is currently sleeping. You need to press "Play" at first</source>
        <translation>Zorimvel está en reposo. Primero debe pulsar "Reproducir"</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="347" />
        <source>Zorimvel is already running</source>
        <translation>Zorimvel ya se está ejecutando</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="355" />
        <source>Zorimvel needs at least one MIDI input port to play from, and this computer has none.

Load the ALSA sequencer (as root: modprobe snd-seq) or start a JACK server (for example with qjackctl or PipeWire's JACK), then start Zorimvel again. Other programs can then send MIDI to Zorimvel's own input port.</source>
        <translation>Zorimvel necesita al menos un puerto de entrada MIDI desde el que tocar, y este equipo no tiene ninguno.

Cargue el secuenciador ALSA (como root: modprobe snd-seq) o inicie un servidor JACK (por ejemplo con qjackctl o el JACK de PipeWire) y vuelva a iniciar Zorimvel. Los demás programas podrán entonces enviar MIDI al puerto de entrada de Zorimvel.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="364" />
        <location filename="../main_window.cpp" line="707" />
        <source>Select default SoundFont</source>
        <translation>Seleccionar SoundFont predeterminado</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="365" />
        <source>SoundFont banks (*.sf2 *.SF2 *.dls *.DLS)</source>
        <translation>Bancos SoundFont (*.sf2 *.SF2 *.dls *.DLS)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="370" />
        <source>Please select a default SoundFont now or Abort the program!</source>
        <translation>¡Seleccione ahora un SoundFont predeterminado o anule el programa!</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="397" />
        <source>Zorimvel - New features in this version (%1)</source>
        <translation>Zorimvel - Novedades de esta versión (%1)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="409" />
        <source>Do you want to start the engine now and switch on autostart?</source>
        <translation>¿Desea iniciar el motor ahora y activar el inicio automático?</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="480" />
        <source>Playing</source>
        <translation>Reproduciendo</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="480" />
        <source>Sleeping</source>
        <translation>En reposo</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="482" />
        <source>Sleep</source>
        <translation>Reposo</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="482" />
        <source>&amp;Play</source>
        <translation>&amp;Reproducir</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="609" />
        <source>not available yet</source>
        <translation>aún no disponible</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="676" />
        <source>&amp;Hide</source>
        <translation>Oc&amp;ultar</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="677" />
        <source>Hide this form - minimize to notification area</source>
        <translation>Ocultar esta ventana - minimizar al área de notificación</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="678" />
        <source>&amp;Options</source>
        <translation>&amp;Opciones</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="679" />
        <source>Change various program settings and options</source>
        <translation>Cambiar ajustes y opciones del programa</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="680" />
        <source>Start/Stop engine</source>
        <translation>Iniciar/detener el motor</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="681" />
        <source>E&amp;XIT</source>
        <translation>&amp;SALIR</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="682" />
        <source>Exit program</source>
        <translation>Salir del programa</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="683" />
        <source>Playback volume</source>
        <translation>Volumen de reproducción</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="684" />
        <source>Sync Left/Right</source>
        <translation>Sincronizar izquierda/derecha</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="685" />
        <source>Reverb</source>
        <translation>Reverberación</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="686" />
        <source>VST Effects</source>
        <translation>Efectos VST</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="687" />
        <source>Track</source>
        <translation>Pista</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="688" />
        <source>Latency</source>
        <translation>Latencia</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="689" />
        <source>Enabled</source>
        <translation>Activado</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="690" />
        <source>Presets</source>
        <translation>Preajustes</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Subtle</source>
        <translation>Sutil</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Cupboard</source>
        <translation>Armario</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Dark</source>
        <translation>Oscuro</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Club</source>
        <translation>Club</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Stadium</source>
        <translation>Estadio</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Ambient</source>
        <translation>Ambiente</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="693" />
        <source>First:</source>
        <translation>Primero:</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="694" />
        <source>Second:</source>
        <translation>Segundo:</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="696" />
        <location filename="../main_window.cpp" line="697" />
        <source>See Options</source>
        <translation>Ver Opciones</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="698" />
        <location filename="../main_window.cpp" line="699" />
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="700" />
        <source>Latency when not using JACK or PulseAudio</source>
        <translation>Latencia sin JACK ni PulseAudio</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="701" />
        <source>Increase to avoid stuttering when not using JACK or PulseAudio</source>
        <translation>Aumente para evitar cortes sin JACK ni PulseAudio</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="702" />
        <source>Keyboard</source>
        <translation>Teclado</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="703" />
        <source>Reset</source>
        <translation>Restablecer</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="704" />
        <source>Clear/reset all Continuous Controllers, Banks and Midi Program settings</source>
        <translation>Restablecer todos los controladores continuos, bancos y programas MIDI</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="706" />
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="708" />
        <source>SoundFont Overrides</source>
        <translation>Sustituciones de SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="709" />
        <source>More SoundFonts</source>
        <translation>Más SoundFonts</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="710" />
        <location filename="../main_window.cpp" line="724" />
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="711" />
        <location filename="../main_window.cpp" line="723" />
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Ports</source>
        <translation>Puertos</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Synth Engine</source>
        <translation>Motor de síntesis</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Effects</source>
        <translation>Efectos</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Hotkeys</source>
        <translation>Teclas rápidas</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="714" />
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>English</source>
        <translation>Inglés</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Italian</source>
        <translation>Italiano</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Spanish</source>
        <translation>Español</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>German</source>
        <translation>Alemán</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Chinese</source>
        <translation>Chino</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="718" />
        <source>Run</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="719" />
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="720" />
        <source>Panic! - All notes off</source>
        <translation>¡Pánico! - Todas las notas apagadas</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="721" />
        <source>Reset Controllers</source>
        <translation>Restablecer controladores</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="722" />
        <source>Show tracks list</source>
        <translation>Mostrar lista de pistas</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="725" />
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
</context>
<context>
    <name>TNewOptionsForm</name>
    <message>
        <location filename="../dialogs.cpp" line="135" />
        <location filename="../dialogs.cpp" line="145" />
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
</TS>