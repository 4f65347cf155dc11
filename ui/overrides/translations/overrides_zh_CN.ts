<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TSf2OverrideForm</name>
    <message>
        <source>Default SoundFont Replacement</source>
        <translation>默认 SoundFont 替换</translation>
    </message>
    <message>
        <source>For each Midi Program, you can define a SoundFont and Preset Replacement you want to be used instead of the Preset defined in the Default SoundFont. Instruments = Bank 0, Percussions = Bank 128. For all banks in the range 1..127 the Default SoundFont will be used.</source>
        <translation>您可以为每个 MIDI 程序指定一个替换用的 SoundFont 和预设，以代替默认 SoundFont 中定义的预设。乐器 = 音色库 0，打击乐 = 音色库 128。音色库 1..127 一律使用默认 SoundFont。</translation>
    </message>
    <message>
        <source>Instruments</source>
        <translation>乐器</translation>
    </message>
    <message>
        <source>Percussions</source>
        <translation>打击乐</translation>
    </message>
    <message>
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>Press to select a SoundFont</source>
        <translation>点击选择 SoundFont</translation>
    </message>
    <message>
        <source>MIDI Program</source>
        <translation>MIDI 程序</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>预设</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>Available presets:</source>
        <translation>可用预设：</translation>
    </message>
    <message>
        <source>Disable all Replacements</source>
        <translation>禁用所有替换</translation>
    </message>
    <message>
        <source>Read Overrides from file</source>
        <translation>从文件读取替换</translation>
    </message>
    <message>
        <source>Clear row</source>
        <translation>清除此行</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Select </source>
        <translation>选择 </translation>
    </message>
    <message>
        <source>Could not save data to </source>
        <translation>无法将数据保存到</translation>
    </message>
    <message>
        <source>Configuration file</source>
        <translation>配置文件</translation>
    </message>
    <message>
        <source>Invalid file!</source>
        <translation>无效文件！</translation>
    </message>
    <message>
        <source>SoundFonts (*.sf2 *.dls)</source>
        <translation>SoundFont 文件 (*.sf2 *.dls)</translation>
    </message>
</context>
</TS>
