<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TAboutForm</name>
    <message>
        <location filename="../dialogs.cpp" line="65" />
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="66" />
        <source>Zorimvel - Midi Port Player</source>
        <translation>Zorimvel - MIDI 端口播放器</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="67" />
        <source>This is Zorimvel version %1. Visit the Web site for updates and news.</source>
        <translation>这是 Zorimvel %1 版。请访问网站获取更新和新闻。</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="68" />
        <source>Check for new version</source>
        <translation>检查新版本</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="69" />
        <source>Visit Zorimvel web site</source>
        <translation>访问 Zorimvel 网站</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="70" />
        <source>Send email</source>
        <translation>发送电子邮件</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="71" />
        <source>&amp;Close</source>
        <translation>关闭(&amp;C)</translation>
    </message>
</context>
<context>
    <name>THintsForm</name>
    <message>
        <location filename="../dialogs.cpp" line="114" />
        <source>Hints</source>
        <translation>提示</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="116" />
        <source>Zorimvel is a software synthesizer: it plays the MIDI data that other programs send to its MIDI input ports with the instruments of a SoundFont bank. It keeps running in the background while its window is hidden.</source>
        <translation>Zorimvel 是一个软件合成器：它使用 SoundFont 音色库中的乐器演奏其他程序发送到其 MIDI 输入端口的 MIDI 数据。窗口隐藏时，它会在后台继续运行。</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="119" />
        <source>Look for this icon in the notification area of your desktop panel:</source>
        <translation>请在桌面面板的通知区域中查找此图标：</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="120" />
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="121" />
        <source>or</source>
        <translation>或</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="122" />
        <source>In service</source>
        <translation>运行中</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="123" />
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <location filename="../main_window.cpp" line="273" />
        <source>Zorimvel is currently sleeping. You need to press "Play" at first</source>
        <translation>Zorimvel 当前处于休眠状态。请先按“播放”</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="347" />
        <source>Zorimvel is already running</source>
        <translation>Zorimvel 已在运行</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="355" />
        <source>Zorimvel needs at least one MIDI input port to play from, and this computer has none.

Load the ALSA sequencer (as root: modprobe snd-seq) or start a JACK server (for example with qjackctl or PipeWire's JACK), then start Zorimvel again. Other programs can then send MIDI to Zorimvel's own input port.</source>
        <translation>Zorimvel 至少需要一个 MIDI 输入端口来演奏，而这台计算机没有。

请加载 ALSA 音序器（以 root 身份运行：modprobe snd-seq）或启动 JACK 服务器（例如使用 qjackctl 或 PipeWire 的 JACK），然后重新启动 Zorimvel。之后其他程序即可向 Zorimvel 自己的输入端口发送 MIDI。</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="364" />
        <location filename="../main_window.cpp" line="707" />
        <source>Select default SoundFont</source>
        <translation>选择默认 SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="365" />
        <source>SoundFont banks (*.sf2 *.SF2 *.dls *.DLS)</source>
        <translation>SoundFont 音色库 (*.sf2 *.SF2 *.dls *.DLS)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="370" />
        <source>Please select a default SoundFont now or Abort the program!</source>
        <translation>请立即选择一个默认 SoundFont，或中止程序！</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="397" />
        <source>Zorimvel - New features in this version (%1)</source>
        <translation>Zorimvel - 此版本的新功能 (%1)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="409" />
        <source>Do you want to start the engine now and switch on autostart?</source>
        <translation>是否立即启动引擎并开启自动启动？</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="480" />
        <source>Playing</source>
        <translation>正在播放</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="480" />
        <source>Sleeping</source>
        <translation>休眠中</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="482" />
        <source>Sleep</source>
        <translation>休眠</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="482" />
        <source>&amp;Play</source>
        <translation>播放(&amp;P)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="609" />
        <source>not available yet</source>
        <translation>暂不可用</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="676" />
        <source>&amp;Hide</source>
        <translation>隐藏(&amp;H)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="677" />
        <source>Hide this form - minimize to notification area</source>
        <translation>隐藏此窗口 - 最小化到通知区域</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="678" />
        <source>&amp;Options</source>
        <translation>选项(&amp;O)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="679" />
        <source>Change various program settings and options</source>
        <translation>更改各种程序设置和选项</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="680" />
        <source>Start/Stop engine</source>
        <translation>启动/停止引擎</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="681" />
        <source>E&amp;XIT</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="682" />
        <source>Exit program</source>
        <translation>退出程序</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="683" />
        <source>Playback volume</source>
        <translation>播放音量</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="684" />
        <source>Sync Left/Right</source>
        <translation>同步左/右</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="685" />
        <source>Reverb</source>
        <translation>混响</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="686" />
        <source>VST Effects</source>
        <translation>VST 效果</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="687" />
        <source>Track</source>
        <translation>音轨</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="688" />
        <source>Latency</source>
        <translation>延迟</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="689" />
        <source>Enabled</source>
        <translation>启用</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="690" />
        <source>Presets</source>
        <translation>预设</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Subtle</source>
        <translation>轻微</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Cupboard</source>
        <translation>壁橱</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Dark</source>
        <translation>暗沉</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Club</source>
        <translation>俱乐部</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Stadium</source>
        <translation>体育场</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="691" />
        <source>Ambient</source>
        <translation>环境</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="693" />
        <source>First:</source>
        <translation>第一个：</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="694" />
        <source>Second:</source>
        <translation>第二个：</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="696" />
        <location filename="../main_window.cpp" line="697" />
        <source>See Options</source>
        <translation>见选项</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="698" />
        <location filename="../main_window.cpp" line="699" />
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="700" />
        <source>Latency when not using JACK or PulseAudio</source>
        <translation>不使用 JACK 或 PulseAudio 时的延迟</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="701" />
        <source>Increase to avoid stuttering when not using JACK or PulseAudio</source>
        <translation>不使用 JACK 或 PulseAudio 时，增大此值可避免断音</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="702" />
        <source>Keyboard</source>
        <translation>键盘</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="703" />
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="704" />
        <source>Clear/reset all Continuous Controllers, Banks and Midi Program settings</source>
        <translation>清除/重置所有连续控制器、音色库和 MIDI 程序设置</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="706" />
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="708" />
        <source>SoundFont Overrides</source>
        <translation>SoundFont 替换</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="709" />
        <source>More SoundFonts</source>
        <translation>更多 SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="710" />
        <location filename="../main_window.cpp" line="724" />
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="711" />
        <location filename="../main_window.cpp" line="723" />
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Ports</source>
        <translation>端口</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Synth Engine</source>
        <translation>合成引擎</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Effects</source>
        <translation>效果</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="712" />
        <source>Hotkeys</source>
        <translation>热键</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="714" />
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>English</source>
        <translation>英语</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Italian</source>
        <translation>意大利语</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Spanish</source>
        <translation>西班牙语</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>German</source>
        <translation>德语</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="715" />
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="718" />
        <source>Run</source>
        <translation>运行</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="719" />
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="720" />
        <source>Panic! - All notes off</source>
        <translation>紧急！- 关闭所有音符</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="721" />
        <source>Reset Controllers</source>
        <translation>重置控制器</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="722" />
        <source>Show tracks list</source>
        <translation>显示音轨列表</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="725" />
        <source>Exit</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>TNewOptionsForm</name>
    <message>
        <location filename="../dialogs.cpp" line="135" />
        <location filename="../dialogs.cpp" line="145" />
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
</TS>