<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TExceptionDialog</name>
    <message>
        <source>Save error report</source>
        <translation>保存错误报告</translation>
    </message>
    <message>
        <source>Zip archives (*.zip)</source>
        <translation>Zip 压缩包 (*.zip)</translation>
    </message>
    <message>
        <source>%1 - application error</source>
        <translation>%1 - 应用程序错误</translation>
    </message>
    <message>
        <source>There was an error during the execution of this program. Please send this report to Zorimvel's author for analysis.</source>
        <translation>程序运行时发生错误。请将此报告发送给 Zorimvel 的作者以便分析。</translation>
    </message>
    <message>
        <source>&amp;Send error report</source>
        <translation>发送错误报告(&amp;S)</translation>
    </message>
    <message>
        <source>Save bug report</source>
        <translation>保存错误报告</translation>
    </message>
    <message>
        <source>The error report could not be sent (%1).</source>
        <translation>无法发送错误报告 (%1)。</translation>
    </message>
    <message>
        <source>The error report was saved to %1</source>
        <translation>错误报告已保存到 %1</translation>
    </message>
    <message>
        <source>The error report could not be saved to %1</source>
        <translation>无法将错误报告保存到 %1</translation>
    </message>
    <message>
        <source>The error report could not be written (%1).</source>
        <translation>无法写入错误报告 (%1)。</translation>
    </message>
    <message>
        <source>Thanks for your cooperation!</source>
        <translation>感谢您的合作！</translation>
    </message>
</context>
</TS>
