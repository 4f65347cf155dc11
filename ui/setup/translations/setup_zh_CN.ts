<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="zh_CN">
<context>
    <name>TSetupForm</name>
    <message>
        <source>The system refused the thread priority: playing at Normal</source>
        <translation>系统拒绝了线程优先级：以普通优先级演奏</translation>
    </message>
    <message>
        <source>When NOT using JACK for audio output, it is important to select
a LATENCY that results in a sound with no stuttering. Usually a
15 ms buffer size and 90 ms latency is a safe choice. Change
Latency and press "Test" to listen to a sound for two seconds</source>
        <translation>不使用 JACK 输出音频时，务必选择
不会导致声音断续的延迟。通常
15 毫秒缓冲区和 90 毫秒延迟是安全的选择。更改
延迟并按“测试”可试听两秒钟的声音</translation>
    </message>
    <message>
        <source>Select default soundfont</source>
        <translation>选择默认 SoundFont</translation>
    </message>
    <message>
        <source>SoundFont banks (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)</source>
        <translation>SoundFont 音色库 (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>添加文件夹</translation>
    </message>
    <message>
        <source>Volume: %1 dB</source>
        <translation>音量：%1 dB</translation>
    </message>
    <message>
        <source>The ALSA test tone could not be played (%1)</source>
        <translation>无法播放 ALSA 测试音（%1）</translation>
    </message>
    <message>
        <source>PulseAudio output not available</source>
        <translation>PulseAudio 输出不可用</translation>
    </message>
    <message>
        <source>JACK details cannot be displayed</source>
        <translation>无法显示 JACK 详细信息</translation>
    </message>
    <message>
        <source>JACK server: %1 Hz, %2 frames per period, %3 ms latency</source>
        <translation>JACK 服务器：%1 Hz，每周期 %2 帧，延迟 %3 毫秒</translation>
    </message>
    <message>
        <source>No sound settings program was found (pavucontrol, for example).</source>
        <translation>未找到声音设置程序（例如 pavucontrol）。</translation>
    </message>
    <message>
        <source>This group file does not contain definitions for all required midi programs. It can not be accepted as the default "SoundFont". Please select another file</source>
        <translation>此组文件未包含所有必需 MIDI 音色的定义，不能作为默认“SoundFont”。请选择其他文件</translation>
    </message>
    <message>
        <source>This SoundFont is broken</source>
        <translation>此 SoundFont 已损坏</translation>
    </message>
    <message>
        <source>The data could not be saved in the configuration file! Write-protected?</source>
        <translation>无法将数据保存到配置文件！是否写保护？</translation>
    </message>
    <message>
        <source>You need to assign at least one SoundFont in order to play anything! The program will close now. Please come again later</source>
        <translation>至少需要指定一个 SoundFont 才能演奏！程序现在将关闭，请稍后再来</translation>
    </message>
    <message>
        <source>Select a VST effect</source>
        <translation>选择 VST 效果器</translation>
    </message>
    <message>
        <source>VST Effects (*.so)</source>
        <translation>VST 效果器 (*.so)</translation>
    </message>
    <message>
        <source>The hotkey Ctrl+Shift+%1 is used by another program</source>
        <translation>热键 Ctrl+Shift+%1 已被其他程序占用</translation>
    </message>
    <message>
        <source>Setup and Options</source>
        <translation>设置与选项</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Audio output</source>
        <translation>音频输出</translation>
    </message>
    <message>
        <source>SoundFonts</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>Synth engine</source>
        <translation>合成引擎</translation>
    </message>
    <message>
        <source>Reverb and VST effects</source>
        <translation>混响与 VST 效果器</translation>
    </message>
    <message>
        <source>Hotkeys</source>
        <translation>热键</translation>
    </message>
    <message>
        <source>MIDI input ports: choose OFF, Omni (all channels) or the one channel a port plays on.</source>
        <translation>MIDI 输入端口：选择 OFF、Omni（所有通道）或该端口演奏的单一通道。</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <source>&amp;ALSA</source>
        <translation>&amp;ALSA</translation>
    </message>
    <message>
        <source>&amp;JACK</source>
        <translation>&amp;JACK</translation>
    </message>
    <message>
        <source>P&amp;ulseAudio</source>
        <translation>P&amp;ulseAudio</translation>
    </message>
    <message>
        <source>Use ALSA</source>
        <translation>使用 ALSA</translation>
    </message>
    <message>
        <source>&amp;Buffer size / ms</source>
        <translation>缓冲区大小 / 毫秒(&amp;B)</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>延迟</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Use JACK</source>
        <translation>使用 JACK</translation>
    </message>
    <message>
        <source>Select Output Channel</source>
        <translation>选择输出通道</translation>
    </message>
    <message>
        <source>Show JACK details</source>
        <translation>显示 JACK 详细信息</translation>
    </message>
    <message>
        <source>Use PulseAudio</source>
        <translation>使用 PulseAudio</translation>
    </message>
    <message>
        <source>Audio features</source>
        <translation>音频设置</translation>
    </message>
    <message>
        <source>Default SoundFont</source>
        <translation>默认 SoundFont</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>更改</translation>
    </message>
    <message>
        <source>Folders with more SoundFonts</source>
        <translation>包含更多 SoundFont 的文件夹</translation>
    </message>
    <message>
        <source>Remove folder</source>
        <translation>移除文件夹</translation>
    </message>
    <message>
        <source>Preload</source>
        <translation>预加载</translation>
    </message>
    <message>
        <source>SoundFont Overrides</source>
        <translation>SoundFont 替换</translation>
    </message>
    <message>
        <source>Output volume</source>
        <translation>输出音量</translation>
    </message>
    <message>
        <source>Polyphony</source>
        <translation>复音数</translation>
    </message>
    <message>
        <source>Bank selector</source>
        <translation>音色库选择器</translation>
    </message>
    <message>
        <source>Controller 0</source>
        <translation>控制器 0</translation>
    </message>
    <message>
        <source>Controller 32</source>
        <translation>控制器 32</translation>
    </message>
    <message>
        <source>Thread priority when playing</source>
        <translation>演奏时的线程优先级</translation>
    </message>
    <message>
        <source>Realtime</source>
        <translation>实时</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>普通</translation>
    </message>
    <message>
        <source>Use multiple CPU cores</source>
        <translation>使用多个 CPU 核心</translation>
    </message>
    <message>
        <source>Filter NRPN</source>
        <translation>滤波器 NRPN</translation>
    </message>
    <message>
        <source>Start engine at start-up</source>
        <translation>启动时启动引擎</translation>
    </message>
    <message>
        <source>Show at start-up</source>
        <translation>启动时显示</translation>
    </message>
    <message>
        <source>Check for new version</source>
        <translation>检查新版本</translation>
    </message>
    <message>
        <source>Reverb enabled</source>
        <translation>启用混响</translation>
    </message>
    <message>
        <source>&amp;Presets</source>
        <translation>预设(&amp;P)</translation>
    </message>
    <message>
        <source>Subtle</source>
        <translation>轻微</translation>
    </message>
    <message>
        <source>Cupboard</source>
        <translation>壁橱</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>暗</translation>
    </message>
    <message>
        <source>Club</source>
        <translation>俱乐部</translation>
    </message>
    <message>
        <source>Stadium</source>
        <translation>体育场</translation>
    </message>
    <message>
        <source>Ambient</source>
        <translation>环境</translation>
    </message>
    <message>
        <source>First effect</source>
        <translation>第一个效果器</translation>
    </message>
    <message>
        <source>Second effect</source>
        <translation>第二个效果器</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Show the window</source>
        <translation>显示窗口</translation>
    </message>
    <message>
        <source>Reset all controllers</source>
        <translation>重置所有控制器</translation>
    </message>
    <message>
        <source>Define..</source>
        <translation>定义..</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>TfHotkey</name>
    <message>
        <source>Define hotkey</source>
        <translation>定义热键</translation>
    </message>
    <message>
        <source>Press a suitable CTRL+SHIFT+Key combination to define the hotkey.</source>
        <translation>按下合适的 CTRL+SHIFT+按键 组合来定义热键。</translation>
    </message>
</context>
</TS>