<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="es">
<context>
    <name>TSetupForm</name>
    <message>
        <source>The system refused the thread priority: playing at Normal</source>
        <translation>El sistema rechazó la prioridad de los hilos: se toca con prioridad Normal</translation>
    </message>
    <message>
        <source>When NOT using JACK for audio output, it is important to select
a LATENCY that results in a sound with no stuttering. Usually a
15 ms buffer size and 90 ms latency is a safe choice. Change
Latency and press "Test" to listen to a sound for two seconds</source>
        <translation>Cuando NO se usa JACK para la salida de audio, es importante elegir
una LATENCIA que dé un sonido sin cortes. Normalmente
15 ms de búfer y 90 ms de latencia son una elección segura. Cambie
la latencia y pulse "Probar" para escuchar un sonido durante dos segundos</translation>
    </message>
    <message>
        <source>Select default soundfont</source>
        <translation>Seleccionar el SoundFont predeterminado</translation>
    </message>
    <message>
        <source>SoundFont banks (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)</source>
        <translation>Bancos SoundFont (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Añadir carpeta</translation>
    </message>
    <message>
        <source>Volume: %1 dB</source>
        <translation>Volumen: %1 dB</translation>
    </message>
    <message>
        <source>The ALSA test tone could not be played (%1)</source>
        <translation>No se pudo reproducir el tono de prueba ALSA (%1)</translation>
    </message>
    <message>
        <source>PulseAudio output not available</source>
        <translation>Salida PulseAudio no disponible</translation>
    </message>
    <message>
        <source>JACK details cannot be displayed</source>
        <translation>No se pueden mostrar los detalles de JACK</translation>
    </message>
    <message>
        <source>JACK server: %1 Hz, %2 frames per period, %3 ms latency</source>
        <translation>Servidor JACK: %1 Hz, %2 muestras por periodo, latencia %3 ms</translation>
    </message>
    <message>
        <source>No sound settings program was found (pavucontrol, for example).</source>
        <translation>No se encontró ningún programa de ajustes de sonido (por ejemplo pavucontrol).</translation>
    </message>
    <message>
        <source>This group file does not contain definitions for all required midi programs. It can not be accepted as the default "SoundFont". Please select another file</source>
        <translation>Este archivo de grupo no contiene definiciones para todos los programas MIDI necesarios. No se puede aceptar como "SoundFont" predeterminado. Seleccione otro archivo</translation>
    </message>
    <message>
        <source>This SoundFont is broken</source>
        <translation>Este SoundFont está dañado</translation>
    </message>
    <message>
        <source>The data could not be saved in the configuration file! Write-protected?</source>
        <translation>¡No se pudieron guardar los datos en el archivo de configuración! ¿Protegido contra escritura?</translation>
    </message>
    <message>
        <source>You need to assign at least one SoundFont in order to play anything! The program will close now. Please come again later</source>
        <translation>¡Debe asignar al menos un SoundFont para poder tocar algo! El programa se cerrará ahora. Vuelva más tarde</translation>
    </message>
    <message>
        <source>Select a VST effect</source>
        <translation>Seleccionar un efecto VST</translation>
    </message>
    <message>
        <source>VST Effects (*.so)</source>
        <translation>Efectos VST (*.so)</translation>
    </message>
    <message>
        <source>The hotkey Ctrl+Shift+%1 is used by another program</source>
        <translation>El atajo Ctrl+Mayús+%1 lo usa otro programa</translation>
    </message>
    <message>
        <source>Setup and Options</source>
        <translation>Configuración y opciones</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Puertos</translation>
    </message>
    <message>
        <source>Audio output</source>
        <translation>Salida de audio</translation>
    </message>
    <message>
        <source>SoundFonts</source>
        <translation>SoundFonts</translation>
    </message>
    <message>
        <source>Synth engine</source>
        <translation>Motor de síntesis</translation>
    </message>
    <message>
        <source>Reverb and VST effects</source>
        <translation>Reverberación y efectos VST</translation>
    </message>
    <message>
        <source>Hotkeys</source>
        <translation>Atajos</translation>
    </message>
    <message>
        <source>MIDI input ports: choose OFF, Omni (all channels) or the one channel a port plays on.</source>
        <translation>Puertos de entrada MIDI: elija OFF, Omni (todos los canales) o el canal en el que toca el puerto.</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Puerto</translation>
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
        <translation>Usar ALSA</translation>
    </message>
    <message>
        <source>&amp;Buffer size / ms</source>
        <translation>Tamaño del &amp;búfer / ms</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latencia</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Probar</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>Consejo</translation>
    </message>
    <message>
        <source>Use JACK</source>
        <translation>Usar JACK</translation>
    </message>
    <message>
        <source>Select Output Channel</source>
        <translation>Seleccionar canal de salida</translation>
    </message>
    <message>
        <source>Show JACK details</source>
        <translation>Mostrar detalles de JACK</translation>
    </message>
    <message>
        <source>Use PulseAudio</source>
        <translation>Usar PulseAudio</translation>
    </message>
    <message>
        <source>Audio features</source>
        <translation>Ajustes de audio</translation>
    </message>
    <message>
        <source>Default SoundFont</source>
        <translation>SoundFont predeterminado</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Cambiar</translation>
    </message>
    <message>
        <source>Folders with more SoundFonts</source>
        <translation>Carpetas con más SoundFonts</translation>
    </message>
    <message>
        <source>Remove folder</source>
        <translation>Quitar carpeta</translation>
    </message>
    <message>
        <source>Preload</source>
        <translation>Precargar</translation>
    </message>
    <message>
        <source>SoundFont Overrides</source>
        <translation>Sustituciones de SoundFont</translation>
    </message>
    <message>
        <source>Output volume</source>
        <translation>Volumen de salida</translation>
    </message>
    <message>
        <source>Polyphony</source>
        <translation>Polifonía</translation>
    </message>
    <message>
        <source>Bank selector</source>
        <translation>Selector de banco</translation>
    </message>
    <message>
        <source>Controller 0</source>
        <translation>Controlador 0</translation>
    </message>
    <message>
        <source>Controller 32</source>
        <translation>Controlador 32</translation>
    </message>
    <message>
        <source>Thread priority when playing</source>
        <translation>Prioridad de los hilos al tocar</translation>
    </message>
    <message>
        <source>Realtime</source>
        <translation>Tiempo real</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Use multiple CPU cores</source>
        <translation>Usar varios núcleos de CPU</translation>
    </message>
    <message>
        <source>Filter NRPN</source>
        <translation>NRPN del filtro</translation>
    </message>
    <message>
        <source>Start engine at start-up</source>
        <translation>Iniciar el motor al arrancar</translation>
    </message>
    <message>
        <source>Show at start-up</source>
        <translation>Mostrar al arrancar</translation>
    </message>
    <message>
        <source>Check for new version</source>
        <translation>Buscar una nueva versión</translation>
    </message>
    <message>
        <source>Reverb enabled</source>
        <translation>Reverberación activada</translation>
    </message>
    <message>
        <source>&amp;Presets</source>
        <translation>&amp;Preajustes</translation>
    </message>
    <message>
        <source>Subtle</source>
        <translation>Sutil</translation>
    </message>
    <message>
        <source>Cupboard</source>
        <translation>Armario</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Oscuro</translation>
    </message>
    <message>
        <source>Club</source>
        <translation>Club</translation>
    </message>
    <message>
        <source>Stadium</source>
        <translation>Estadio</translation>
    </message>
    <message>
        <source>Ambient</source>
        <translation>Ambiente</translation>
    </message>
    <message>
        <source>First effect</source>
        <translation>Primer efecto</translation>
    </message>
    <message>
        <source>Second effect</source>
        <translation>Segundo efecto</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Show the window</source>
        <translation>Mostrar la ventana</translation>
    </message>
    <message>
        <source>Reset all controllers</source>
        <translation>Restablecer todos los controladores</translation>
    </message>
    <message>
        <source>Define..</source>
        <translation>Definir..</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>TfHotkey</name>
    <message>
        <source>Define hotkey</source>
        <translation>Definir atajo</translation>
    </message>
    <message>
        <source>Press a suitable CTRL+SHIFT+Key combination to define the hotkey.</source>
        <translation>Pulse una combinación CTRL+MAYÚS+tecla adecuada para definir el atajo.</translation>
    </message>
</context>
</TS>