<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CustomMessageBox</name>
    <message>
        <source>一键填入</source>
        <translation>Fill in</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请输入「&lt;span style=&quot;color:%1;font-weight:600;&quot;&gt;%2&lt;/span&gt;」以确认删除：</source>
        <translation>Type “&lt;span style=&quot;color:%1;font-weight:600;&quot;&gt;%2&lt;/span&gt;” to confirm the deletion:</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>剪切</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select All</translation>
    </message>
</context>
<context>
    <name>ScriptAttachmentHints</name>
    <message>
        <source>💡 提示：当前附件仅支持关联本地文件，更换电脑使用时需要重新配置；图片请直接插入话术正文中，不要作为附件添加</source>
        <translation>💡 Tip: an attachment can only refer to a file on this computer and must be set again on another computer; insert pictures into the script text instead of attaching them</translation>
    </message>
    <message>
        <source>💡 说明：拼多多商家工作台不支持发送话术附件</source>
        <translation>💡 Note: the Pinduoduo merchant workbench cannot send script attachments</translation>
    </message>
</context>
<context>
    <name>ServerConfig</name>
    <message>
        <source>开发环境</source>
        <translation>Development</translation>
    </message>
    <message>
        <source>测试环境</source>
        <translation>Testing</translation>
    </message>
    <message>
        <source>生产环境</source>
        <translation>Production</translation>
    </message>
    <message>
        <source>未知环境</source>
        <translation>Unknown environment</translation>
    </message>
</context>
</TS>
