<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>ApiManager</name>
    <message>
        <source>图片数据为空</source>
        <translation>The image data is empty</translation>
    </message>
    <message>
        <source>文件名数量与文件数据数量不匹配</source>
        <translation>The number of file names does not match the number of files</translation>
    </message>
    <message>
        <source>批量上传文件数量超过限制（最多20个）</source>
        <translation>Too many files for one upload (at most 20)</translation>
    </message>
    <message>
        <source>无法创建网络请求</source>
        <translation>Could not create the network request</translation>
    </message>
    <message>
        <source>无法创建批量multipart网络请求</source>
        <translation>Could not create the batch multipart network request</translation>
    </message>
    <message>
        <source>无法创建multipart网络请求</source>
        <translation>Could not create the multipart network request</translation>
    </message>
    <message>
        <source>无法创建验证码请求</source>
        <translation>Could not create the captcha request</translation>
    </message>
    <message>
        <source>服务器拒绝连接，请稍后重试</source>
        <translation>The server refused the connection. Please try again later</translation>
    </message>
    <message>
        <source>服务器连接中断，请稍后重试</source>
        <translation>The connection to the server was interrupted. Please try again later</translation>
    </message>
    <message>
        <source>无法连接到服务器，请检查网络连接</source>
        <translation>Cannot connect to the server. Please check your network connection</translation>
    </message>
    <message>
        <source>网络连接超时，请稍后重试</source>
        <translation>The network connection timed out. Please try again later</translation>
    </message>
    <message>
        <source>网络连接异常，请检查网络设置</source>
        <translation>Network connection problem. Please check your network settings</translation>
    </message>
    <message>
        <source>网络错误，请检查网络连接</source>
        <translation>Network error. Please check your network connection</translation>
    </message>
    <message>
        <source>代理服务器连接失败，请检查代理设置</source>
        <translation>Could not connect to the proxy server. Please check your proxy settings</translation>
    </message>
    <message>
        <source>身份验证失败，请重新登录</source>
        <translation>Authentication failed. Please sign in again</translation>
    </message>
    <message>
        <source>请求的资源不存在</source>
        <translation>The requested resource does not exist</translation>
    </message>
    <message>
        <source>协议错误，请联系技术支持</source>
        <translation>Protocol error. Please contact technical support</translation>
    </message>
    <message>
        <source>服务器暂时不可用，请稍后重试</source>
        <translation>The server is temporarily unavailable. Please try again later</translation>
    </message>
    <message>
        <source>服务器错误，请稍后重试</source>
        <translation>Server error. Please try again later</translation>
    </message>
    <message>
        <source>网络连接失败，请检查网络连接后重试</source>
        <translation>Network connection failed. Please check your connection and try again</translation>
    </message>
    <message>
        <source>登录失败：缺少令牌</source>
        <translation>Sign-in failed: no token received</translation>
    </message>
    <message>
        <source>登录失败</source>
        <translation>Sign-in failed</translation>
    </message>
    <message>
        <source>达到最大重试次数</source>
        <translation>Maximum number of retries reached</translation>
    </message>
    <message>
        <source>验证码请求失败，HTTP状态: %1</source>
        <translation>Captcha request failed, HTTP status: %1</translation>
    </message>
    <message>
        <source>验证码图片数据为空</source>
        <translation>The captcha image is empty</translation>
    </message>
</context>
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
