<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>TKeyboardForm</name>
    <message>
        <source>Keyboard</source>
        <translation>Tastatur</translation>
    </message>
    <message>
        <source>Click/draw to play notes
Use right mouse for popup menu</source>
        <translation>Klicken oder ziehen, um Noten zu spielen
Rechte Maustaste für das Menü</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Use vertical position to set velocity</source>
        <translation>Vertikale Position bestimmt die Anschlagstärke</translation>
    </message>
    <message>
        <source>Use mouse wheel to set velocity</source>
        <translation>Mausrad bestimmt die Anschlagstärke</translation>
    </message>
    <message>
        <source>Octave %1</source>
        <translation>Oktave %1</translation>
    </message>
    <message>
        <source>Note C</source>
        <translation>Note C</translation>
    </message>
    <message>
        <source>Note C#</source>
        <translation>Note Cis</translation>
    </message>
    <message>
        <source>Note D</source>
        <translation>Note D</translation>
    </message>
    <message>
        <source>Note D#</source>
        <translation>Note Dis</translation>
    </message>
    <message>
        <source>Note E</source>
        <translation>Note E</translation>
    </message>
    <message>
        <source>Note F</source>
        <translation>Note F</translation>
    </message>
    <message>
        <source>Note F#</source>
        <translation>Note Fis</translation>
    </message>
    <message>
        <source>Note G</source>
        <translation>Note G</translation>
    </message>
    <message>
        <source>Note G#</source>
        <translation>Note Gis</translation>
    </message>
    <message>
        <source>Note A</source>
        <translation>Note A</translation>
    </message>
    <message>
        <source>Note A#</source>
        <translation>Note Ais</translation>
    </message>
    <message>
        <source>Note B</source>
        <translation>Note H</translation>
    </message>
    <message>
        <source>Note C'</source>
        <translation>Note C'</translation>
    </message>
    <message>
        <source>Note C'#</source>
        <translation>Note Cis'</translation>
    </message>
    <message>
        <source>Note D'</source>
        <translation>Note D'</translation>
    </message>
    <message>
        <source>Note D'#</source>
        <translation>Note Dis'</translation>
    </message>
</context>
</TS>
