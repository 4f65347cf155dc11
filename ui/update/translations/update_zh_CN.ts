<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>UpdateCheck</name>
    <message>
        <source>There is a new version (%1) of Zorimvel available. Do you want to download it now?</source>
        <translation>Zorimvel 有新版本 (%1) 可用。是否立即下载？</translation>
    </message>
    <message>
        <source>Select where to save the file</source>
        <translation>选择文件的保存位置</translation>
    </message>
    <message>
        <source>Downloading file</source>
        <translation>正在下载文件</translation>
    </message>
    <message>
        <source>Please wait</source>
        <translation>请稍候</translation>
    </message>
    <message>
        <source>Downloaded the file &quot;%1&quot; successfully to the folder you have chosen.</source>
        <translation>文件“%1”已成功下载到您选择的文件夹。</translation>
    </message>
    <message>
        <source>Error in file download</source>
        <translation>文件下载出错</translation>
    </message>
    <message>
        <source>Nothing new to download right now. Please come back later</source>
        <translation>目前没有可下载的新内容。请稍后再来</translation>
    </message>
</context>
</TS>
