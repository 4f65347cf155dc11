<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>TTrackListPanel</name>
    <message>
        <source>000-007: Piano</source>
        <translation>000-007: Piano</translation>
    </message>
    <message>
        <source>008-015: Chromatic Percussion</source>
        <translation>008-015: Percusión cromática</translation>
    </message>
    <message>
        <source>016-023: Organ</source>
        <translation>016-023: Órgano</translation>
    </message>
    <message>
        <source>024-031: Guitar</source>
        <translation>024-031: Guitarra</translation>
    </message>
    <message>
        <source>032-039: Bass</source>
        <translation>032-039: Bajo</translation>
    </message>
    <message>
        <source>040-047: Strings</source>
        <translation>040-047: Cuerdas</translation>
    </message>
    <message>
        <source>048-055: Ensemble</source>
        <translation>048-055: Conjunto</translation>
    </message>
    <message>
        <source>056-063: Brass</source>
        <translation>056-063: Metales</translation>
    </message>
    <message>
        <source>064-071: Reed</source>
        <translation>064-071: Lengüeta</translation>
    </message>
    <message>
        <source>072-079: Pipe</source>
        <translation>072-079: Flautas</translation>
    </message>
    <message>
        <source>080-087: Synth Lead</source>
        <translation>080-087: Sintetizador solista</translation>
    </message>
    <message>
        <source>088-095: Synth Pad</source>
        <translation>088-095: Pad de sintetizador</translation>
    </message>
    <message>
        <source>096-103: Synth Effects</source>
        <translation>096-103: Efectos de sintetizador</translation>
    </message>
    <message>
        <source>104-111: Ethnic</source>
        <translation>104-111: Étnicos</translation>
    </message>
    <message>
        <source>112-119: Percussive</source>
        <translation>112-119: Percusivos</translation>
    </message>
    <message>
        <source>120-127: Sound Effects</source>
        <translation>120-127: Efectos de sonido</translation>
    </message>
    <message>
        <source>Ch</source>
        <translation>Can</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>Uso</translation>
    </message>
    <message>
        <source>Vol</source>
        <translation>Vol</translation>
    </message>
    <message>
        <source>Prog Nr</source>
        <translation>N.º prog</translation>
    </message>
    <message>
        <source>Preset/Instrument</source>
        <translation>Preset/Instrumento</translation>
    </message>
    <message>
        <source>Double-click to mute/unmute.</source>
        <translation>Doble clic para silenciar/reactivar.</translation>
    </message>
    <message>
        <source>Select SoundFont Preset (and lock it)</source>
        <translation>Elegir preset SoundFont (y bloquearlo)</translation>
    </message>
    <message>
        <source>Lock SoundFont Preset</source>
        <translation>Bloquear preset SoundFont</translation>
    </message>
    <message>
        <source>Set MIDI channel for this track</source>
        <translation>Canal MIDI de esta pista</translation>
    </message>
    <message>
        <source>Mute track</source>
        <translation>Silenciar pista</translation>
    </message>
    <message>
        <source>- NONE -</source>
        <translation>- NINGUNO -</translation>
    </message>
    <message>
        <source>10 (Percussion!)</source>
        <translation>10 (¡Percusión!)</translation>
    </message>
    <message>
        <source>Show as General MIDI</source>
        <translation>Mostrar como General MIDI</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>MUDO</translation>
    </message>
    <message>
        <source>Unknown!</source>
        <translation>¡Desconocido!</translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation>Ordenar por nombre</translation>
    </message>
    <message>
        <source>Bank %1</source>
        <translation>Banco %1</translation>
    </message>
</context>
</TS>
