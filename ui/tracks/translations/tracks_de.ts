<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>TTrackListPanel</name>
    <message>
        <source>000-007: Piano</source>
        <translation>000-007: Klavier</translation>
    </message>
    <message>
        <source>008-015: Chromatic Percussion</source>
        <translation>008-015: Chromatische Perkussion</translation>
    </message>
    <message>
        <source>016-023: Organ</source>
        <translation>016-023: Orgel</translation>
    </message>
    <message>
        <source>024-031: Guitar</source>
        <translation>024-031: Gitarre</translation>
    </message>
    <message>
        <source>032-039: Bass</source>
        <translation>032-039: Bass</translation>
    </message>
    <message>
        <source>040-047: Strings</source>
        <translation>040-047: Streicher</translation>
    </message>
    <message>
        <source>048-055: Ensemble</source>
        <translation>048-055: Ensemble</translation>
    </message>
    <message>
        <source>056-063: Brass</source>
        <translation>056-063: Blechbläser</translation>
    </message>
    <message>
        <source>064-071: Reed</source>
        <translation>064-071: Rohrblatt</translation>
    </message>
    <message>
        <source>072-079: Pipe</source>
        <translation>072-079: Flöten</translation>
    </message>
    <message>
        <source>080-087: Synth Lead</source>
        <translation>080-087: Synth-Lead</translation>
    </message>
    <message>
        <source>088-095: Synth Pad</source>
        <translation>088-095: Synth-Pad</translation>
    </message>
    <message>
        <source>096-103: Synth Effects</source>
        <translation>096-103: Synth-Effekte</translation>
    </message>
    <message>
        <source>104-111: Ethnic</source>
        <translation>104-111: Ethno</translation>
    </message>
    <message>
        <source>112-119: Percussive</source>
        <translation>112-119: Perkussiv</translation>
    </message>
    <message>
        <source>120-127: Sound Effects</source>
        <translation>120-127: Soundeffekte</translation>
    </message>
    <message>
        <source>Ch</source>
        <translation>Kan</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>Akt</translation>
    </message>
    <message>
        <source>Vol</source>
        <translation>Vol</translation>
    </message>
    <message>
        <source>Prog Nr</source>
        <translation>Prog-Nr</translation>
    </message>
    <message>
        <source>Preset/Instrument</source>
        <translation>Preset/Instrument</translation>
    </message>
    <message>
        <source>Double-click to mute/unmute.</source>
        <translation>Doppelklick schaltet stumm/laut.</translation>
    </message>
    <message>
        <source>Select SoundFont Preset (and lock it)</source>
        <translation>SoundFont-Preset wählen (und sperren)</translation>
    </message>
    <message>
        <source>Lock SoundFont Preset</source>
        <translation>SoundFont-Preset sperren</translation>
    </message>
    <message>
        <source>Set MIDI channel for this track</source>
        <translation>MIDI-Kanal dieser Spur setzen</translation>
    </message>
    <message>
        <source>Mute track</source>
        <translation>Spur stumm</translation>
    </message>
    <message>
        <source>- NONE -</source>
        <translation>- KEINE -</translation>
    </message>
    <message>
        <source>10 (Percussion!)</source>
        <translation>10 (Schlagzeug!)</translation>
    </message>
    <message>
        <source>Show as General MIDI</source>
        <translation>Als General MIDI zeigen</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>STUMM</translation>
    </message>
    <message>
        <source>Unknown!</source>
        <translation>Unbekannt!</translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation>Nach Name sortieren</translation>
    </message>
    <message>
        <source>Bank %1</source>
        <translation>Bank %1</translation>
    </message>
</context>
</TS>
