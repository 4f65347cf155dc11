<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TKeyboardForm</name>
    <message>
        <source>Keyboard</source>
        <translation>键盘</translation>
    </message>
    <message>
        <source>Click/draw to play notes
Use right mouse for popup menu</source>
        <translation>单击或拖动以演奏音符
右键打开菜单</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Use vertical position to set velocity</source>
        <translation>用垂直位置设置力度</translation>
    </message>
    <message>
        <source>Use mouse wheel to set velocity</source>
        <translation>用鼠标滚轮设置力度</translation>
    </message>
    <message>
        <source>Octave %1</source>
        <translation>八度 %1</translation>
    </message>
    <message>
        <source>Note C</source>
        <translation>音符 C</translation>
    </message>
    <message>
        <source>Note C#</source>
        <translation>音符 C#</translation>
    </message>
    <message>
        <source>Note D</source>
        <translation>音符 D</translation>
    </message>
    <message>
        <source>Note D#</source>
        <translation>音符 D#</translation>
    </message>
    <message>
        <source>Note E</source>
        <translation>音符 E</translation>
    </message>
    <message>
        <source>Note F</source>
        <translation>音符 F</translation>
    </message>
    <message>
        <source>Note F#</source>
        <translation>音符 F#</translation>
    </message>
    <message>
        <source>Note G</source>
        <translation>音符 G</translation>
    </message>
    <message>
        <source>Note G#</source>
        <translation>音符 G#</translation>
    </message>
    <message>
        <source>Note A</source>
        <translation>音符 A</translation>
    </message>
    <message>
        <source>Note A#</source>
        <translation>音符 A#</translation>
    </message>
    <message>
        <source>Note B</source>
        <translation>音符 B</translation>
    </message>
    <message>
        <source>Note C'</source>
        <translation>音符 C'</translation>
    </message>
    <message>
        <source>Note C'#</source>
        <translation>音符 C'#</translation>
    </message>
    <message>
        <source>Note D'</source>
        <translation>音符 D'</translation>
    </message>
    <message>
        <source>Note D'#</source>
        <translation>音符 D'#</translation>
    </message>
</context>
</TS>
