<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>TKeyboardForm</name>
    <message>
        <source>Keyboard</source>
        <translation>Teclado</translation>
    </message>
    <message>
        <source>Click/draw to play notes
Use right mouse for popup menu</source>
        <translation>Haga clic o arrastre para tocar notas
Botón derecho para el menú</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <source>Use vertical position to set velocity</source>
        <translation>Usar la posición vertical para la velocidad</translation>
    </message>
    <message>
        <source>Use mouse wheel to set velocity</source>
        <translation>Usar la rueda del ratón para la velocidad</translation>
    </message>
    <message>
        <source>Octave %1</source>
        <translation>Octava %1</translation>
    </message>
    <message>
        <source>Note C</source>
        <translation>Nota Do</translation>
    </message>
    <message>
        <source>Note C#</source>
        <translation>Nota Do#</translation>
    </message>
    <message>
        <source>Note D</source>
        <translation>Nota Re</translation>
    </message>
    <message>
        <source>Note D#</source>
        <translation>Nota Re#</translation>
    </message>
    <message>
        <source>Note E</source>
        <translation>Nota Mi</translation>
    </message>
    <message>
        <source>Note F</source>
        <translation>Nota Fa</translation>
    </message>
    <message>
        <source>Note F#</source>
        <translation>Nota Fa#</translation>
    </message>
    <message>
        <source>Note G</source>
        <translation>Nota Sol</translation>
    </message>
    <message>
        <source>Note G#</source>
        <translation>Nota Sol#</translation>
    </message>
    <message>
        <source>Note A</source>
        <translation>Nota La</translation>
    </message>
    <message>
        <source>Note A#</source>
        <translation>Nota La#</translation>
    </message>
    <message>
        <source>Note B</source>
        <translation>Nota Si</translation>
    </message>
    <message>
        <source>Note C'</source>
        <translation>Nota Do'</translation>
    </message>
    <message>
        <source>Note C'#</source>
        <translation>Nota Do'#</translation>
    </message>
    <message>
        <source>Note D'</source>
        <translation>Nota Re'</translation>
    </message>
    <message>
        <source>Note D'#</source>
        <translation>Nota Re'#</translation>
    </message>
</context>
</TS>
