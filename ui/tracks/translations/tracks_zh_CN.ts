<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>TTrackListPanel</name>
    <message>
        <source>000-007: Piano</source>
        <translation>000-007：钢琴</translation>
    </message>
    <message>
        <source>008-015: Chromatic Percussion</source>
        <translation>008-015：有音高打击乐</translation>
    </message>
    <message>
        <source>016-023: Organ</source>
        <translation>016-023：风琴</translation>
    </message>
    <message>
        <source>024-031: Guitar</source>
        <translation>024-031：吉他</translation>
    </message>
    <message>
        <source>032-039: Bass</source>
        <translation>032-039：贝斯</translation>
    </message>
    <message>
        <source>040-047: Strings</source>
        <translation>040-047：弦乐</translation>
    </message>
    <message>
        <source>048-055: Ensemble</source>
        <translation>048-055：合奏</translation>
    </message>
    <message>
        <source>056-063: Brass</source>
        <translation>056-063：铜管</translation>
    </message>
    <message>
        <source>064-071: Reed</source>
        <translation>064-071：簧管</translation>
    </message>
    <message>
        <source>072-079: Pipe</source>
        <translation>072-079：笛类</translation>
    </message>
    <message>
        <source>080-087: Synth Lead</source>
        <translation>080-087：合成主音</translation>
    </message>
    <message>
        <source>088-095: Synth Pad</source>
        <translation>088-095：合成音垫</translation>
    </message>
    <message>
        <source>096-103: Synth Effects</source>
        <translation>096-103：合成效果</translation>
    </message>
    <message>
        <source>104-111: Ethnic</source>
        <translation>104-111：民族乐器</translation>
    </message>
    <message>
        <source>112-119: Percussive</source>
        <translation>112-119：打击乐</translation>
    </message>
    <message>
        <source>120-127: Sound Effects</source>
        <translation>120-127：音效</translation>
    </message>
    <message>
        <source>Ch</source>
        <translation>通道</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Vol</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Prog Nr</source>
        <translation>音色号</translation>
    </message>
    <message>
        <source>Preset/Instrument</source>
        <translation>预设/乐器</translation>
    </message>
    <message>
        <source>Double-click to mute/unmute.</source>
        <translation>双击以静音/取消静音。</translation>
    </message>
    <message>
        <source>Select SoundFont Preset (and lock it)</source>
        <translation>选择 SoundFont 预设（并锁定）</translation>
    </message>
    <message>
        <source>Lock SoundFont Preset</source>
        <translation>锁定 SoundFont 预设</translation>
    </message>
    <message>
        <source>Set MIDI channel for this track</source>
        <translation>设置此音轨的 MIDI 通道</translation>
    </message>
    <message>
        <source>Mute track</source>
        <translation>音轨静音</translation>
    </message>
    <message>
        <source>- NONE -</source>
        <translation>- 无 -</translation>
    </message>
    <message>
        <source>10 (Percussion!)</source>
        <translation>10（打击乐！）</translation>
    </message>
    <message>
        <source>Show as General MIDI</source>
        <translation>按 General MIDI 显示</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>静音</translation>
    </message>
    <message>
        <source>Unknown!</source>
        <translation>未知！</translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation>按名称排序</translation>
    </message>
    <message>
        <source>Bank %1</source>
        <translation>音色库 %1</translation>
    </message>
</context>
</TS>
