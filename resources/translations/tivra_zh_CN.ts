<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>CustomMessageBox</name>
    <message>
        <source>一键填入</source>
        <translation>一键填入</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>是</source>
        <translation>是</translation>
    </message>
    <message>
        <source>否</source>
        <translation>否</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>请输入「&lt;span style=&quot;color:%1;font-weight:600;&quot;&gt;%2&lt;/span&gt;」以确认删除：</source>
        <translation>请输入「&lt;span style=&quot;color:%1;font-weight:600;&quot;&gt;%2&lt;/span&gt;」以确认删除：</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>撤销</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>重做</translation>
    </message>
    <message>
        <source>剪切</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>全选</translation>
    </message>
</context>
<context>
    <name>ScriptAttachmentHints</name>
    <message>
        <source>💡 提示：当前附件仅支持关联本地文件，更换电脑使用时需要重新配置；图片请直接插入话术正文中，不要作为附件添加</source>
        <translation>💡 提示：当前附件仅支持关联本地文件，更换电脑使用时需要重新配置；图片请直接插入话术正文中，不要作为附件添加</translation>
    </message>
    <message>
        <source>💡 说明：拼多多商家工作台不支持发送话术附件</source>
        <translation>💡 说明：拼多多商家工作台不支持发送话术附件</translation>
    </message>
</context>
<context>
    <name>ServerConfig</name>
    <message>
        <source>开发环境</source>
        <translation>开发环境</translation>
    </message>
    <message>
        <source>测试环境</source>
        <translation>测试环境</translation>
    </message>
    <message>
        <source>生产环境</source>
        <translation>生产环境</translation>
    </message>
    <message>
        <source>未知环境</source>
        <translation>未知环境</translation>
    </message>
</context>
</TS>
