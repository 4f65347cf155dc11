<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>TVSTEWindow</name>
    <message>
        <source>Active</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Active or silent</source>
        <translation>启用或静音</translation>
    </message>
    <message>
        <source>Delete saved</source>
        <translation>删除已保存</translation>
    </message>
    <message>
        <source>Delete this program data from the configuration settings and replace it with the default data</source>
        <translation>从配置中删除此程序的数据并以默认数据替换</translation>
    </message>
    <message>
        <source>Mix &quot;dry&quot; and &quot;wet&quot; 50/50</source>
        <translation>&quot;干声&quot;与&quot;湿声&quot;各 50% 混合</translation>
    </message>
    <message>
        <source>Mix (50/50)</source>
        <translation>混合 (50/50)</translation>
    </message>
    <message>
        <source>Output is 100% effect</source>
        <translation>输出为 100% 效果</translation>
    </message>
    <message>
        <source>Press &lt;Esc&gt; to close</source>
        <translation>按 &lt;Esc&gt; 关闭</translation>
    </message>
    <message>
        <source>Process mode</source>
        <translation>处理模式</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>程序</translation>
    </message>
    <message>
        <source>Program has changed</source>
        <translation>程序已更改</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Reset the VST</source>
        <translation>重置 VST</translation>
    </message>
    <message>
        <source>Save changes</source>
        <translation>保存更改</translation>
    </message>
    <message>
        <source>Save data for this program in Zorimvel's configuration setting</source>
        <translation>将此程序的数据保存到 Zorimvel 的配置中</translation>
    </message>
    <message>
        <source>Select program</source>
        <translation>选择程序</translation>
    </message>
    <message>
        <source>The original parameters will be restored after you restart Zorimvel</source>
        <translation>重新启动 Zorimvel 后将恢复原始参数</translation>
    </message>
    <message>
        <source>VST Effect</source>
        <translation>VST 效果</translation>
    </message>
</context>
</TS>
