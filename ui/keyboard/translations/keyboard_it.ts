<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>TKeyboardForm</name>
    <message>
        <source>Keyboard</source>
        <translation>Tastiera</translation>
    </message>
    <message>
        <source>Click/draw to play notes
Use right mouse for popup menu</source>
        <translation>Fare clic o trascinare per suonare le note
Tasto destro per il menu</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opzioni</translation>
    </message>
    <message>
        <source>Use vertical position to set velocity</source>
        <translation>Usa la posizione verticale per la velocity</translation>
    </message>
    <message>
        <source>Use mouse wheel to set velocity</source>
        <translation>Usa la rotella del mouse per la velocity</translation>
    </message>
    <message>
        <source>Octave %1</source>
        <translation>Ottava %1</translation>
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
