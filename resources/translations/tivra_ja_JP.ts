<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="zh_CN">
<context>
    <name>CustomMessageBox</name>
    <message>
        <source>一键填入</source>
        <translation>ワンクリック入力</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>是</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>否</source>
        <translation>いいえ</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>请输入「&lt;span style=&quot;color:%1;font-weight:600;&quot;&gt;%2&lt;/span&gt;」以确认删除：</source>
        <translation>削除を確認するには「&lt;span style=&quot;color:%1;font-weight:600;&quot;&gt;%2&lt;/span&gt;」と入力してください：</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>撤销</source>
        <translation>元に戻す</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>やり直し</translation>
    </message>
    <message>
        <source>剪切</source>
        <translation>切り取り</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>貼り付け</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>すべて選択</translation>
    </message>
</context>
<context>
    <name>ScriptAttachmentHints</name>
    <message>
        <source>💡 提示：当前附件仅支持关联本地文件，更换电脑使用时需要重新配置；图片请直接插入话术正文中，不要作为附件添加</source>
        <translation>💡 ヒント：添付ファイルはこのパソコン上のファイルにのみ関連付けられるため、別のパソコンでは設定し直す必要があります。画像は添付せず、スクリプト本文に直接挿入してください</translation>
    </message>
    <message>
        <source>💡 说明：拼多多商家工作台不支持发送话术附件</source>
        <translation>💡 注意：Pinduoduo の販売者ワークベンチはスクリプトの添付ファイルを送信できません</translation>
    </message>
</context>
<context>
    <name>ServerConfig</name>
    <message>
        <source>开发环境</source>
        <translation>開発環境</translation>
    </message>
    <message>
        <source>测试环境</source>
        <translation>テスト環境</translation>
    </message>
    <message>
        <source>生产环境</source>
        <translation>本番環境</translation>
    </message>
    <message>
        <source>未知环境</source>
        <translation>不明な環境</translation>
    </message>
</context>
</TS>
