<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>TTrackListPanel</name>
    <message>
        <source>000-007: Piano</source>
        <translation>000-007: Pianoforte</translation>
    </message>
    <message>
        <source>008-015: Chromatic Percussion</source>
        <translation>008-015: Percussioni cromatiche</translation>
    </message>
    <message>
        <source>016-023: Organ</source>
        <translation>016-023: Organo</translation>
    </message>
    <message>
        <source>024-031: Guitar</source>
        <translation>024-031: Chitarra</translation>
    </message>
    <message>
        <source>032-039: Bass</source>
        <translation>032-039: Basso</translation>
    </message>
    <message>
        <source>040-047: Strings</source>
        <translation>040-047: Archi</translation>
    </message>
    <message>
        <source>048-055: Ensemble</source>
        <translation>048-055: Ensemble</translation>
    </message>
    <message>
        <source>056-063: Brass</source>
        <translation>056-063: Ottoni</translation>
    </message>
    <message>
        <source>064-071: Reed</source>
        <translation>064-071: Ance</translation>
    </message>
    <message>
        <source>072-079: Pipe</source>
        <translation>072-079: Flauti</translation>
    </message>
    <message>
        <source>080-087: Synth Lead</source>
        <translation>080-087: Synth solista</translation>
    </message>
    <message>
        <source>088-095: Synth Pad</source>
        <translation>088-095: Synth pad</translation>
    </message>
    <message>
        <source>096-103: Synth Effects</source>
        <translation>096-103: Effetti synth</translation>
    </message>
    <message>
        <source>104-111: Ethnic</source>
        <translation>104-111: Etnici</translation>
    </message>
    <message>
        <source>112-119: Percussive</source>
        <translation>112-119: Percussivi</translation>
    </message>
    <message>
        <source>120-127: Sound Effects</source>
        <translation>120-127: Effetti sonori</translation>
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
        <translation>N. prog</translation>
    </message>
    <message>
        <source>Preset/Instrument</source>
        <translation>Preset/Strumento</translation>
    </message>
    <message>
        <source>Double-click to mute/unmute.</source>
        <translation>Doppio clic per silenziare/riattivare.</translation>
    </message>
    <message>
        <source>Select SoundFont Preset (and lock it)</source>
        <translation>Scegli preset SoundFont (e bloccalo)</translation>
    </message>
    <message>
        <source>Lock SoundFont Preset</source>
        <translation>Blocca preset SoundFont</translation>
    </message>
    <message>
        <source>Set MIDI channel for this track</source>
        <translation>Imposta canale MIDI della traccia</translation>
    </message>
    <message>
        <source>Mute track</source>
        <translation>Silenzia traccia</translation>
    </message>
    <message>
        <source>- NONE -</source>
        <translation>- NESSUNO -</translation>
    </message>
    <message>
        <source>10 (Percussion!)</source>
        <translation>10 (Percussioni!)</translation>
    </message>
    <message>
        <source>Show as General MIDI</source>
        <translation>Mostra come General MIDI</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>MUTO</translation>
    </message>
    <message>
        <source>Unknown!</source>
        <translation>Sconosciuto!</translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation>Ordina per nome</translation>
    </message>
    <message>
        <source>Bank %1</source>
        <translation>Banco %1</translation>
    </message>
</context>
</TS>
