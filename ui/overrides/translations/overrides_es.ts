<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>TSf2OverrideForm</name>
    <message>
        <source>Default SoundFont Replacement</source>
        <translation>Sustitución del SoundFont predeterminado</translation>
    </message>
    <message>
        <source>For each Midi Program, you can define a SoundFont and Preset Replacement you want to be used instead of the Preset defined in the Default SoundFont. Instruments = Bank 0, Percussions = Bank 128. For all banks in the range 1..127 the Default SoundFont will be used.</source>
        <translation>Para cada programa MIDI puede definir un SoundFont y un preset de sustitución que se usarán en lugar del preset definido en el SoundFont predeterminado. Instrumentos = banco 0, percusión = banco 128. Para todos los bancos del 1 al 127 se usará el SoundFont predeterminado.</translation>
    </message>
    <message>
        <source>Instruments</source>
        <translation>Instrumentos</translation>
    </message>
    <message>
        <source>Percussions</source>
        <translation>Percusión</translation>
    </message>
    <message>
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>Press to select a SoundFont</source>
        <translation>Pulse para seleccionar un SoundFont</translation>
    </message>
    <message>
        <source>MIDI Program</source>
        <translation>Programa MIDI</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Preset</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volumen</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Ruta</translation>
    </message>
    <message>
        <source>Available presets:</source>
        <translation>Presets disponibles:</translation>
    </message>
    <message>
        <source>Disable all Replacements</source>
        <translation>Desactivar todas las sustituciones</translation>
    </message>
    <message>
        <source>Read Overrides from file</source>
        <translation>Leer sustituciones de un archivo</translation>
    </message>
    <message>
        <source>Clear row</source>
        <translation>Borrar fila</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Select </source>
        <translation>Seleccionar </translation>
    </message>
    <message>
        <source>Could not save data to </source>
        <translation>No se pudieron guardar los datos en </translation>
    </message>
    <message>
        <source>Configuration file</source>
        <translation>Archivo de configuración</translation>
    </message>
    <message>
        <source>Invalid file!</source>
        <translation>¡Archivo no válido!</translation>
    </message>
    <message>
        <source>SoundFonts (*.sf2 *.dls)</source>
        <translation>SoundFonts (*.sf2 *.dls)</translation>
    </message>
</context>
</TS>
