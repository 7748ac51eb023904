<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AIAgentManager</name>
    <message>
        <source>请等待当前任务完成</source>
        <translation>Please wait for the current task to finish</translation>
    </message>
    <message>
        <source>客户消息不能为空</source>
        <translation>The customer message cannot be empty</translation>
    </message>
    <message>
        <source>数据库未就绪</source>
        <translation>The database is not ready</translation>
    </message>
    <message>
        <source>吸附目标已变更，请重试</source>
        <translation>The docked window changed, please try again</translation>
    </message>
    <message>
        <source>未找到合适的话术</source>
        <translation>No suitable script found</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
</context>
<context>
    <name>AIAssistantWidget</name>
    <message>
        <source>AI助手</source>
        <translation>AI assistant</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>可手动输入/粘贴聊天内容；
已吸附时每次点击「AI推荐话术」都会重新读取聊天并覆盖此处内容；</source>
        <translation>Type or paste the chat here;
while docked, every click on &quot;AI suggestions&quot; reads the chat again and replaces this text;</translation>
    </message>
    <message>
        <source>

示例对话：
客户：你家比别家贵30，还写7天发货，是不是先收钱不发？
客服：这款现货48小时内发出，晚发可申请补偿。
客户：那要是到手有划痕，运费谁出？我可不想被踢皮球。

AI生成话术示例：
我理解您的担心，这边给您明确承诺：
48小时内发出，若超时按规则补偿；
如到货存在划痕或质量问题，我们先处理，
符合规则的退换及运费由我们承担。</source>
        <translation>

Sample chat:
Customer: You cost 30 more than others and say 7-day shipping. Do you take the money and not ship?
Agent: This item is in stock and ships within 48 hours; late shipping can be compensated.
Customer: And if it arrives scratched, who pays the shipping? I don&apos;t want to be passed around.

Sample AI reply:
I understand your concern, and I can promise you clearly:
it ships within 48 hours, with compensation by the rules if late;
if it arrives scratched or faulty, we handle it first,
and eligible returns and shipping are on us.</translation>
    </message>
    <message>
        <source>AI推荐话术</source>
        <translation>AI suggestions</translation>
    </message>
    <message>
        <source>正在思考 %1s</source>
        <translation>Thinking %1s</translation>
    </message>
    <message>
        <source>正在读取聊天内容…</source>
        <translation>Reading the chat…</translation>
    </message>
    <message>
        <source>正在检索相关话术…</source>
        <translation>Searching for related scripts…</translation>
    </message>
    <message>
        <source>客户意图：</source>
        <translation>Intent: </translation>
    </message>
    <message>
        <source>情绪：%1 | 紧急度：%2</source>
        <translation>Emotion: %1 | Urgency: %2</translation>
    </message>
</context>
<context>
    <name>AboutPage</name>
    <message>
        <source>QQ客服</source>
        <translation>QQ support</translation>
    </message>
    <message>
        <source>微信客服</source>
        <translation>WeChat support</translation>
    </message>
    <message>
        <source>当前版本：%1</source>
        <translation>Current version: %1</translation>
    </message>
    <message>
        <source>使用指南：</source>
        <translation>User guide: </translation>
    </message>
    <message>
        <source>扫码添加一对一客服</source>
        <translation>Scan a code to reach personal support</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check updates</translation>
    </message>
    <message>
        <source>检查更新失败，请稍后重试</source>
        <translation>Could not check for updates. Please try again later</translation>
    </message>
    <message>
        <source>正在检查...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>当前已是最新版本</source>
        <translation>You have the latest version</translation>
    </message>
</context>
<context>
    <name>AccountSettingsPage</name>
    <message>
        <source>用户信息</source>
        <translation>User information</translation>
    </message>
    <message>
        <source>个人中心</source>
        <translation>My account</translation>
    </message>
    <message>
        <source>管理团队</source>
        <translation>Manage team</translation>
    </message>
    <message>
        <source>刷新账户</source>
        <translation>Refresh account</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>仅团队内容</source>
        <translation>Team content only</translation>
    </message>
    <message>
        <source>个人+团队内容</source>
        <translation>Personal + team content</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>账号: %1</source>
        <translation>Account: %1</translation>
    </message>
    <message>
        <source>用户类型：团队所有者</source>
        <translation>User type: team owner</translation>
    </message>
    <message>
        <source>用户类型：团队成员</source>
        <translation>User type: team member</translation>
    </message>
    <message>
        <source>用户类型：个人用户</source>
        <translation>User type: personal</translation>
    </message>
    <message>
        <source>👥 团队所有者 - 内容策略：%1</source>
        <translation>👥 Team owner - content policy: %1</translation>
    </message>
    <message>
        <source>请点击「管理团队」创建团队</source>
        <translation>Click &quot;Manage team&quot; to create a team</translation>
    </message>
    <message>
        <source>👥 团队成员（只读模式）</source>
        <translation>👥 Team member (read-only)</translation>
    </message>
    <message>
        <source>👥 团队成员</source>
        <translation>👥 Team member</translation>
    </message>
    <message>
        <source>%1 - 内容策略：%2</source>
        <translation>%1 - content policy: %2</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无法打开浏览器，请稍后重试。</source>
        <translation>Could not open the browser. Please try again later.</translation>
    </message>
    <message>
        <source>网站地址不安全，无法打开。</source>
        <translation>The web site address is not secure and cannot be opened.</translation>
    </message>
    <message>
        <source>无法生成登录状态，请重新登录后再试。</source>
        <translation>Could not sign you in on the web. Please sign in again and retry.</translation>
    </message>
    <message>
        <source>刷新中...</source>
        <translation>Refreshing...</translation>
    </message>
    <message>
        <source>退出失败</source>
        <translation>Sign-out failed</translation>
    </message>
    <message>
        <source>无法回到登录界面，请重启应用后重试。</source>
        <translation>Could not return to the sign-in screen. Please restart the app and retry.</translation>
    </message>
</context>
<context>
    <name>AdvancedSettingsPage</name>
    <message>
        <source>数据修复</source>
        <translation>Data repair</translation>
    </message>
    <message>
        <source>当出现图片显示不全、话术缺失等异常时，可在此重新从云端下载修复。此功能为不常用的维护操作。</source>
        <translation>If images show incompletely or scripts are missing, download them again from the cloud here. This is an occasional maintenance task.</translation>
    </message>
    <message>
        <source>修复图片</source>
        <translation>Repair images</translation>
    </message>
    <message>
        <source>修复话术</source>
        <translation>Repair scripts</translation>
    </message>
    <message>
        <source>开始修复</source>
        <translation>Start repair</translation>
    </message>
    <message>
        <source>正在同步常用短语…</source>
        <translation>Syncing frequent phrases…</translation>
    </message>
    <message>
        <source>正在下载话术…</source>
        <translation>Downloading scripts…</translation>
    </message>
    <message>
        <source>正在下载分类…</source>
        <translation>Downloading categories…</translation>
    </message>
    <message>
        <source>正在准备修复…</source>
        <translation>Preparing repair…</translation>
    </message>
    <message>
        <source>请先登录后再进行话术修复。</source>
        <translation>Please sign in before repairing scripts.</translation>
    </message>
    <message>
        <source>服务尚未就绪，请稍后再试。</source>
        <translation>The service is not ready yet. Please try again later.</translation>
    </message>
    <message>
        <source>已有数据修复任务在进行中，请稍后再试。</source>
        <translation>A data repair is already running. Please try again later.</translation>
    </message>
    <message>
        <source>正在同步数据，请等待当前同步完成后再修复。</source>
        <translation>Data is syncing. Please wait until the sync has finished before repairing.</translation>
    </message>
    <message>
        <source>此操作会清除本地缓存的话术和分类，并从云端重新下载全部数据。
您的话术内容以云端为准，不会丢失。修复需要联网，过程中请勿关闭程序。</source>
        <translation>This clears the locally cached scripts and categories and downloads all data again from the cloud.
The cloud copy of your scripts is kept, so nothing is lost. The repair needs a network connection; do not close the program meanwhile.</translation>
    </message>
    <message>
        <source>此操作会清除本地缓存的话术和分类，并从云端重新下载全部数据。
注意：本地有 %1 项话术或分类尚未同步到云端，修复后将会丢失。修复需要联网，过程中请勿关闭程序。</source>
        <translation>This clears the locally cached scripts and categories and downloads all data again from the cloud.
Note: %1 local scripts or categories have not reached the cloud yet and will be lost. The repair needs a network connection; do not close the program meanwhile.</translation>
    </message>
    <message>
        <source>话术修复完成</source>
        <translation>Scripts repaired</translation>
    </message>
    <message>
        <source>话术修复失败：%1</source>
        <translation>Script repair failed: %1</translation>
    </message>
    <message>
        <source>请先登录后再进行图片修复。</source>
        <translation>Please sign in before repairing images.</translation>
    </message>
    <message>
        <source>正在同步图片，请等待当前下载完成后再修复。</source>
        <translation>Images are being downloaded. Please wait until the download has finished before repairing.</translation>
    </message>
    <message>
        <source>此操作会重新下载缺失或损坏的图片，用于修复显示不全的图片。
您的话术内容不会受影响。修复需要联网，过程中请勿关闭程序。</source>
        <translation>This downloads missing or damaged images again so that they show completely.
Your scripts are not affected. The repair needs a network connection; do not close the program meanwhile.</translation>
    </message>
    <message>
        <source>当前没有需要修复的图片。</source>
        <translation>There are no images to repair.</translation>
    </message>
    <message>
        <source>本地图片完整，无需修复（%1 个无效的图片名已跳过）。</source>
        <translation>The local images are complete; nothing to repair (%1 invalid image names skipped).</translation>
    </message>
    <message>
        <source>本地图片完整，无需修复。</source>
        <translation>The local images are complete; nothing to repair.</translation>
    </message>
    <message>
        <source>正在修复图片 %1/%2…</source>
        <translation>Repairing images %1/%2…</translation>
    </message>
    <message>
        <source>图片修复完成，已重新下载 %1 张图片</source>
        <translation>Images repaired: %1 downloaded again</translation>
    </message>
    <message>
        <source>图片修复未完成：已重新下载 %1 张，%2 张仍无法读取</source>
        <translation>Image repair incomplete: %1 downloaded again, %2 still unreadable</translation>
    </message>
    <message>
        <source>图片修复失败：%1</source>
        <translation>Image repair failed: %1</translation>
    </message>
    <message>
        <source>正在修复图片…</source>
        <translation>Repairing images…</translation>
    </message>
    <message>
        <source>下载未能开始</source>
        <translation>the download could not start</translation>
    </message>
</context>
<context>
    <name>AiOptimizationService</name>
    <message>
        <source>商务正式化</source>
        <translation>formal business</translation>
    </message>
    <message>
        <source>口语化转换</source>
        <translation>casual</translation>
    </message>
    <message>
        <source>文学润色</source>
        <translation>literary</translation>
    </message>
    <message>
        <source>通用润色</source>
        <translation>general</translation>
    </message>
</context>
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
    <name>AppUpdateDialog</name>
    <message>
        <source>发现新版本</source>
        <translation>New version available</translation>
    </message>
    <message>
        <source>新版本 %1 可用</source>
        <translation>Version %1 is available</translation>
    </message>
    <message>
        <source>（大小：%1）</source>
        <translation> (size: %1)</translation>
    </message>
    <message>
        <source>检测到新版本%1，请尽快更新。</source>
        <translation>A new version%1 is available. Please update soon.</translation>
    </message>
    <message>
        <source>立即更新</source>
        <translation>Update now</translation>
    </message>
    <message>
        <source>稍后提醒</source>
        <translation>Remind me later</translation>
    </message>
    <message>
        <source>跳过此版本</source>
        <translation>Skip this version</translation>
    </message>
</context>
<context>
    <name>AppearanceSettingsPage</name>
    <message>
        <source>分类话术字体大小</source>
        <translation>List font size</translation>
    </message>
    <message>
        <source>分类标签显示字数</source>
        <translation>Tab text length</translation>
    </message>
    <message>
        <source>多行模式标题占比</source>
        <translation>Title width (multi-line)</translation>
    </message>
    <message>
        <source>话术默认标题背景色</source>
        <translation>Script title color</translation>
    </message>
    <message>
        <source>话术默认标题文字颜色</source>
        <translation>Script text color</translation>
    </message>
    <message>
        <source>书签默认背景色</source>
        <translation>Bookmark color</translation>
    </message>
    <message>
        <source>书签默认文字颜色</source>
        <translation>Bookmark text color</translation>
    </message>
    <message>
        <source>仅影响分类分组、分类标签和话术列表的显示</source>
        <translation>Applies to groups, category tabs and the script list</translation>
    </message>
    <message>
        <source>超出字数后自动省略，2个英文字符按1个汉字计算</source>
        <translation>Longer names are shortened; 2 Latin letters count as 1</translation>
    </message>
    <message>
        <source>仅多行模式生效，单行模式按标题长度显示</source>
        <translation>Multi-line rows only; single-line rows fit the title</translation>
    </message>
    <message>
        <source>仅影响新建话术时的初始背景色，已有话术不受影响</source>
        <translation>Start color of new scripts; existing ones keep theirs</translation>
    </message>
    <message>
        <source>仅影响新建话术；留空则按背景色自动选择黑/白文字</source>
        <translation>New scripts only; empty picks black or white text</translation>
    </message>
    <message>
        <source>仅影响新建书签时的初始背景色，已有书签不受影响</source>
        <translation>Start color of new bookmarks; existing ones keep theirs</translation>
    </message>
    <message>
        <source>仅影响新建书签；留空则按背景色自动选择黑/白文字</source>
        <translation>New bookmarks only; empty picks black or white text</translation>
    </message>
    <message>
        <source>减少</source>
        <translation>Decrease</translation>
    </message>
    <message>
        <source>增加</source>
        <translation>Increase</translation>
    </message>
    <message>
        <source> 字</source>
        <translation> chars</translation>
    </message>
    <message>
        <source>选择颜色…</source>
        <translation>Choose…</translation>
    </message>
</context>
<context>
    <name>AssistRecommendation</name>
    <message>
        <source>无法读取聊天内容，请粘贴客户消息后重试</source>
        <translation>Cannot read the chat. Paste the customer&apos;s message and try again</translation>
    </message>
    <message>
        <source>数据库连接失败</source>
        <translation>Could not connect to the database</translation>
    </message>
    <message>
        <source>未找到合适的话术</source>
        <translation>No suitable script found</translation>
    </message>
</context>
<context>
    <name>AssistRecommendedScripts</name>
    <message>
        <source>【AI推荐】</source>
        <translation>[AI suggestion]</translation>
    </message>
    <message>
        <source>【AI推荐】 %1</source>
        <translation>[AI suggestion] %1</translation>
    </message>
    <message>
        <source>✨ AI生成 %1</source>
        <translation>✨ AI-generated %1</translation>
    </message>
</context>
<context>
    <name>AuthFlowCoordinator</name>
    <message>
        <source>数据准备失败，请重试</source>
        <translation>Could not prepare your data. Please try again</translation>
    </message>
    <message>
        <source>正在准备数据，请稍等</source>
        <translation>Preparing your data, please wait</translation>
    </message>
    <message>
        <source>数据库未初始化，无法加载数据</source>
        <translation>The database is not initialized, so the data cannot be loaded</translation>
    </message>
</context>
<context>
    <name>AuthPanel</name>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>手机号/邮箱/账号名称</source>
        <translation>Mobile / e-mail / account name</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>记住密码</source>
        <translation>Remember password</translation>
    </message>
    <message>
        <source>注册账号</source>
        <translation>Create account</translation>
    </message>
    <message>
        <source>忘记密码?</source>
        <translation>Forgot password?</translation>
    </message>
    <message>
        <source>版本号：</source>
        <translation>Version: </translation>
    </message>
    <message>
        <source>使用指南</source>
        <translation>User guide</translation>
    </message>
    <message>
        <source>显示密码</source>
        <translation>Show password</translation>
    </message>
    <message>
        <source>隐藏密码</source>
        <translation>Hide password</translation>
    </message>
    <message>
        <source>登录中...</source>
        <translation>Signing in...</translation>
    </message>
    <message>
        <source>登录状态已过期，请重新登录</source>
        <translation>Your session has expired. Please sign in again.</translation>
    </message>
    <message>
        <source>重新登录</source>
        <translation>Sign in again</translation>
    </message>
    <message>
        <source>请输入手机号/邮箱/账号</source>
        <translation>Enter your mobile number, e-mail or account</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>Enter your password</translation>
    </message>
    <message>
        <source>账号输入包含无效字符</source>
        <translation>The account contains invalid characters</translation>
    </message>
    <message>
        <source>正在验证登录信息</source>
        <translation>Checking your sign-in details</translation>
    </message>
    <message>
        <source>请输入验证码</source>
        <translation>Enter the verification code</translation>
    </message>
    <message>
        <source>正在同步账号信息</source>
        <translation>Syncing account information</translation>
    </message>
    <message>
        <source>立即注册</source>
        <translation>Register now</translation>
    </message>
    <message>
        <source>注册成功，但自动登录失败：%1</source>
        <translation>Registered, but signing in failed: %1</translation>
    </message>
    <message>
        <source>为了账户安全，请输入验证码</source>
        <translation>For your account&apos;s safety, enter the verification code</translation>
    </message>
    <message>
        <source>验证码</source>
        <translation>Verification code</translation>
    </message>
    <message>
        <source>加载中...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>邮箱地址</source>
        <translation>E-mail address</translation>
    </message>
    <message>
        <source>手机号</source>
        <translation>Mobile number</translation>
    </message>
    <message>
        <source>图形验证码</source>
        <translation>Image code</translation>
    </message>
    <message>
        <source>邮箱验证码</source>
        <translation>E-mail code</translation>
    </message>
    <message>
        <source>短信验证码</source>
        <translation>SMS code</translation>
    </message>
    <message>
        <source>发送验证码</source>
        <translation>Send code</translation>
    </message>
    <message>
        <source>密码（至少6位）</source>
        <translation>Password (at least 6 characters)</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>我已阅读并同意 &lt;a href=&quot;%1&quot;&gt;《用户服务协议》&lt;/a&gt; 和 &lt;a href=&quot;%2&quot;&gt;《隐私政策》&lt;/a&gt;</source>
        <translation>I have read and agree to the &lt;a href=&quot;%1&quot;&gt;Terms of Service&lt;/a&gt; and the &lt;a href=&quot;%2&quot;&gt;Privacy Policy&lt;/a&gt;</translation>
    </message>
    <message>
        <source>使用手机号注册</source>
        <translation>Register with a mobile number</translation>
    </message>
    <message>
        <source>使用邮箱注册</source>
        <translation>Register with e-mail</translation>
    </message>
    <message>
        <source>← 返回登录</source>
        <translation>← Back to sign-in</translation>
    </message>
    <message>
        <source>邮箱长度不能超过100个字符</source>
        <translation>The e-mail address may not be longer than 100 characters</translation>
    </message>
    <message>
        <source>请输入正确的邮箱地址</source>
        <translation>Enter a valid e-mail address</translation>
    </message>
    <message>
        <source>请输入正确的手机号</source>
        <translation>Enter a valid mobile number</translation>
    </message>
    <message>
        <source>验证码已发送，10分钟内有效</source>
        <translation>Code sent, valid for 10 minutes</translation>
    </message>
    <message>
        <source>验证码已发送，5分钟内有效</source>
        <translation>Code sent, valid for 5 minutes</translation>
    </message>
    <message>
        <source>%1秒后重试</source>
        <translation>Retry in %1 s</translation>
    </message>
    <message>
        <source>已验证</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>正在验证验证码...</source>
        <translation>Checking the code...</translation>
    </message>
    <message>
        <source>请输入邮箱验证码</source>
        <translation>Enter the e-mail code</translation>
    </message>
    <message>
        <source>请输入图形验证码</source>
        <translation>Enter the image code</translation>
    </message>
    <message>
        <source>请输入短信验证码</source>
        <translation>Enter the SMS code</translation>
    </message>
    <message>
        <source>密码长度不能少于6位</source>
        <translation>The password must have at least 6 characters</translation>
    </message>
    <message>
        <source>密码长度不能超过64位</source>
        <translation>The password may not be longer than 64 characters</translation>
    </message>
    <message>
        <source>两次输入的密码不一致</source>
        <translation>The two passwords differ</translation>
    </message>
    <message>
        <source>请勾选并同意协议以继续</source>
        <translation>Please tick to agree to the terms to continue</translation>
    </message>
    <message>
        <source>注册中...</source>
        <translation>Registering...</translation>
    </message>
    <message>
        <source>注册成功</source>
        <translation>Registered</translation>
    </message>
    <message>
        <source>正在登录...</source>
        <translation>Signing in...</translation>
    </message>
    <message>
        <source>本机数据已重建</source>
        <translation>Local data rebuilt</translation>
    </message>
    <message>
        <source>无法准备本机数据</source>
        <translation>Cannot prepare local data</translation>
    </message>
</context>
<context>
    <name>AutoReplyManager</name>
    <message>
        <source>输入框里的内容和未发出的回复相同，确认后删除再回复</source>
        <translation>Input matches an unsent reply: OK deletes it, then replies</translation>
    </message>
    <message>
        <source>无法读取输入框，确认后才会回复</source>
        <translation>Input unreadable: replies wait for your OK</translation>
    </message>
    <message>
        <source>无法读取输入框，里面可能有未发出的回复，确认后会一起发出</source>
        <translation>Input unreadable, may hold unsent reply: both go on your OK</translation>
    </message>
    <message>
        <source>聊天窗口被切走，回复失败</source>
        <translation>Chat window left: failed</translation>
    </message>
    <message>
        <source>监控已启动</source>
        <translation>Monitoring started</translation>
    </message>
    <message>
        <source>等待发送完成…</source>
        <translation>Waiting for the send to finish…</translation>
    </message>
    <message>
        <source>防打扰：用户活跃中（%1/%2 秒）</source>
        <translation>Do not disturb: user active (%1/%2 s)</translation>
    </message>
    <message>
        <source>键盘被占用，回复失败</source>
        <translation>Keyboard busy: failed</translation>
    </message>
    <message>
        <source>暂无新消息弹窗</source>
        <translation>No new message popup</translation>
    </message>
    <message>
        <source>该弹窗已处理过</source>
        <translation>This popup was already handled</translation>
    </message>
    <message>
        <source>检测到新消息</source>
        <translation>New message detected</translation>
    </message>
    <message>
        <source>请先为 %1 的“AI回复”选择一个有效的话术分类。</source>
        <translation>Please choose a valid script category for “AI reply” of %1 first.</translation>
    </message>
    <message>
        <source>请先为 %1 的“随机回复”选择一个有效的话术分类。</source>
        <translation>Please choose a valid script category for “Random reply” of %1 first.</translation>
    </message>
    <message>
        <source>回复成功</source>
        <translation>Reply sent</translation>
    </message>
    <message>
        <source>回复失败</source>
        <translation>Reply failed</translation>
    </message>
    <message>
        <source>%1 的当前回复模式没有可用的话术分类，已关闭其自动回复。</source>
        <translation>The current reply mode of %1 has no usable script category, so its auto-reply was turned off.</translation>
    </message>
    <message>
        <source>输入框里有未发出的内容，暂不回复</source>
        <translation>Unsent text in input: on hold</translation>
    </message>
    <message>
        <source>回复中断，留在输入框未发出</source>
        <translation>Interrupted: reply left unsent in input</translation>
    </message>
</context>
<context>
    <name>AutoReplyMatcher</name>
    <message>
        <source>会话已回复，无需兜底</source>
        <translation>Already answered; no fallback needed</translation>
    </message>
    <message>
        <source>未识别到消息，已发送通用回复</source>
        <translation>No message recognised; generic reply sent</translation>
    </message>
    <message>
        <source>AI 正在结合上下文选择话术…</source>
        <translation>AI is choosing a script from the context…</translation>
    </message>
    <message>
        <source>AI 消歧未成功，已按列表顺序发送靠前的话术</source>
        <translation>AI could not decide; the first script in the list was sent</translation>
    </message>
    <message>
        <source>AI 正在对照你的话术库…</source>
        <translation>AI is checking your script library…</translation>
    </message>
    <message>
        <source>AI 已生成一条回复</source>
        <translation>AI wrote a reply</translation>
    </message>
    <message>
        <source>没找到合适的话术</source>
        <translation>No suitable script found</translation>
    </message>
</context>
<context>
    <name>AutoReplyPlatforms</name>
    <message>
        <source>拼多多</source>
        <translation>Pinduoduo</translation>
    </message>
    <message>
        <source>PDD发货助手</source>
        <translation>PDD Shipping Assistant</translation>
    </message>
    <message>
        <source>抖店</source>
        <translation>Douyin Shop</translation>
    </message>
    <message>
        <source>京东（京麦）</source>
        <translation>JD (Jingmai)</translation>
    </message>
    <message>
        <source>1688商家版</source>
        <translation>1688 Seller</translation>
    </message>
    <message>
        <source>千牛</source>
        <translation>Qianniu</translation>
    </message>
    <message>
        <source>小红书-千帆</source>
        <translation>Xiaohongshu Qianfan</translation>
    </message>
    <message>
        <source>微信小店</source>
        <translation>WeChat Shop</translation>
    </message>
    <message>
        <source>微信</source>
        <translation>WeChat</translation>
    </message>
    <message>
        <source>企业微信</source>
        <translation>WeCom</translation>
    </message>
    <message>
        <source>QQ</source>
        <translation>QQ</translation>
    </message>
    <message>
        <source>钉钉</source>
        <translation>DingTalk</translation>
    </message>
</context>
<context>
    <name>AutoReplySelector</name>
    <message>
        <source>正在自动回复…</source>
        <translation>Auto-replying…</translation>
    </message>
    <message>
        <source>用户已操作，已取消发送</source>
        <translation>You were active; sending cancelled</translation>
    </message>
    <message>
        <source>未识别到可回复内容，暂无法自动回复</source>
        <translation>Nothing to answer was recognised; no auto-reply</translation>
    </message>
</context>
<context>
    <name>AutoReplySettingsPage</name>
    <message>
        <source>开启自动回复</source>
        <translation>Enable auto-reply</translation>
    </message>
    <message>
        <source>自动回复模式</source>
        <translation>Auto-reply mode</translation>
    </message>
    <message>
        <source>▶ 消息弹窗点击设置</source>
        <translation>▶ Message popup click settings</translation>
    </message>
    <message>
        <source>▶ 助手内操作设置</source>
        <translation>▶ In-assistant settings</translation>
    </message>
    <message>
        <source>▼ 消息弹窗点击设置</source>
        <translation>▼ Message popup click settings</translation>
    </message>
    <message>
        <source>▼ 助手内操作设置</source>
        <translation>▼ In-assistant settings</translation>
    </message>
    <message>
        <source>X 点击比例</source>
        <translation>X click ratio</translation>
    </message>
    <message>
        <source>Y 点击偏移</source>
        <translation>Y click offset</translation>
    </message>
    <message>
        <source>发送等待</source>
        <translation>Send wait</translation>
    </message>
    <message>
        <source>建议：默认 0.50 / 70。若点不到顾客消息，可调大Y偏移。（Y为相对弹窗顶部）</source>
        <translation>Suggested: 0.50 / 70 by default. If the customer&apos;s message is missed, raise the Y offset. (Y is from the popup&apos;s top)</translation>
    </message>
    <message>
        <source>建议：默认 0.50 / 60。若点不到顾客消息，可调大Y偏移。（Y为相对弹窗底部）</source>
        <translation>Suggested: 0.50 / 60 by default. If the customer&apos;s message is missed, raise the Y offset. (Y is from the popup&apos;s bottom)</translation>
    </message>
    <message>
        <source>说明：通过会话列表中的「已等待」识别待回复。点击会话后的「发送等待」用于留出界面切换时间。</source>
        <translation>Note: chats to answer are found by &quot;waiting&quot; in the chat list. &quot;Send wait&quot; after clicking a chat gives the window time to switch.</translation>
    </message>
    <message>
        <source>随机回复</source>
        <translation>Random reply</translation>
    </message>
    <message>
        <source>AI回复</source>
        <translation>AI reply</translation>
    </message>
    <message>
        <source>一级分组:</source>
        <translation>Group:</translation>
    </message>
    <message>
        <source>话术分类:</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>💡 点击状态栏消息图标 </source>
        <translation>💡 Click the message icon </translation>
    </message>
    <message>
        <source> 启动自动回复</source>
        <translation> in the status bar to start auto-reply</translation>
    </message>
    <message>
        <source>请保持%1窗口可见</source>
        <translation>Keep the %1 window visible</translation>
    </message>
    <message>
        <source>无匹配话术时，允许 AI 自动生成一条回复</source>
        <translation>Let AI write a reply when no script matches</translation>
    </message>
    <message>
        <source>开启后：若本地问法未命中，且 AI 对照话术库仍选不出合适条目时，将按对话内容由模型生成一条回复。
关闭后：上述情况将不自动回复。
仅在「AI回复」模式下生效。</source>
        <translation>On: when no local question matches and AI finds no fitting script, the model writes a reply from the conversation.
Off: no automatic reply in that case.
Applies in &quot;AI reply&quot; mode only.</translation>
    </message>
    <message>
        <source>[分组 %1]</source>
        <translation>[Group %1]</translation>
    </message>
    <message>
        <source>请选择分类</source>
        <translation>Choose a category</translation>
    </message>
    <message>
        <source>请为 %1 的“随机回复”选择一个话术分类</source>
        <translation>Please choose a script category for the &quot;Random reply&quot; of %1</translation>
    </message>
    <message>
        <source>请为 %1 的“AI回复”选择一个专门的话术分类</source>
        <translation>Please choose a dedicated script category for the &quot;AI reply&quot; of %1</translation>
    </message>
    <message>
        <source>“%1” 下面话术为空，请先添加话术。</source>
        <translation>&quot;%1&quot; has no scripts. Please add scripts first.</translation>
    </message>
    <message>
        <source>请先为「AI回复」选择话术分类</source>
        <translation>Please choose a script category for &quot;AI reply&quot; first</translation>
    </message>
    <message>
        <source>“%1” 下面话术为空，请先添加话术后再启用 AI回复。</source>
        <translation>&quot;%1&quot; has no scripts. Please add scripts before turning on AI reply.</translation>
    </message>
    <message>
        <source>请先为「随机回复」选择话术分类</source>
        <translation>Please choose a script category for &quot;Random reply&quot; first</translation>
    </message>
    <message>
        <source>“%1” 下面话术为空，请先添加话术后再选择。</source>
        <translation>&quot;%1&quot; has no scripts. Please add scripts before choosing it.</translation>
    </message>
    <message>
        <source>配置提示</source>
        <translation>Settings notice</translation>
    </message>
    <message>
        <source>通用设置</source>
        <translation>General</translation>
    </message>
    <message>
        <source>减少</source>
        <translation>Decrease</translation>
    </message>
    <message>
        <source>增加</source>
        <translation>Increase</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot; style=&quot;color:#1e78d7;text-decoration:none;&quot;&gt;📖 使用帮助&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot; style=&quot;color:#1e78d7;text-decoration:none;&quot;&gt;📖 Help&lt;/a&gt;</translation>
    </message>
    <message>
        <source>自动回复开启时，各平台每隔这么久检测一次是否有新消息；读取聊天或发送回复时会暂停，结束后再继续。</source>
        <translation>While auto-reply is on, each platform is checked for new messages this often; checks pause while a chat is read or a reply is sent.</translation>
    </message>
    <message>
        <source>新消息检测间隔</source>
        <translation>Check interval</translation>
    </message>
    <message>
        <source>随机表情</source>
        <translation>Random emoji</translation>
    </message>
    <message>
        <source>随机回复：系统从分类中随机选择一条回复；
AI 回复：由 AI 理解对话并匹配所选话术分类中的回复（需在对应平台分页中开启并选择分类）。</source>
        <translation>Random reply: a random script of the category is sent;
AI reply: AI reads the chat and picks a reply from the chosen category (turn it on and choose the category in the platform&apos;s tab).</translation>
    </message>
    <message>
        <source>防打扰设置</source>
        <translation>Do not disturb</translation>
    </message>
    <message>
        <source>话术末尾添加随机emoji</source>
        <translation>Add a random emoji to the end</translation>
    </message>
    <message>
        <source>用户空闲后才回复</source>
        <translation>Reply only when the user is idle</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
</context>
<context>
    <name>AutoReplyStatusLine</name>
    <message>
        <source>仍然回复</source>
        <translation>Reply anyway</translation>
    </message>
    <message>
        <source>约每 %1 秒检测一次新消息</source>
        <translation>checking for new messages about every %1 s</translation>
    </message>
    <message>
        <source>随机回复运行中</source>
        <translation>random replies on</translation>
    </message>
    <message>
        <source>AI回复运行中</source>
        <translation>AI replies on</translation>
    </message>
    <message>
        <source>监控运行中</source>
        <translation>monitoring</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>回复成功</source>
        <translation>Reply sent</translation>
    </message>
    <message>
        <source>未见新消息</source>
        <translation>No new messages</translation>
    </message>
    <message>
        <source>扫描已跳过</source>
        <translation>Scan skipped</translation>
    </message>
    <message>
        <source>扫描已跳过：窗口无效</source>
        <translation>Scan skipped: invalid window</translation>
    </message>
    <message>
        <source>该弹窗已处理过</source>
        <translation>This popup was already handled</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>finished</translation>
    </message>
    <message>
        <source>用户已操作</source>
        <translation>You were active</translation>
    </message>
    <message>
        <source>等待发送完成</source>
        <translation>Waiting for the send to finish</translation>
    </message>
    <message>
        <source>防打扰</source>
        <translation>Do not disturb</translation>
    </message>
    <message>
        <source>冷却中</source>
        <translation>Cooling down</translation>
    </message>
    <message>
        <source>定位会话列表</source>
        <translation>Locating the conversation list</translation>
    </message>
    <message>
        <source>暂无新消息弹窗</source>
        <translation>No new message popup</translation>
    </message>
    <message>
        <source>无法激活窗口</source>
        <translation>Could not activate the window</translation>
    </message>
    <message>
        <source>未找到企业微信窗口</source>
        <translation>WeCom window not found</translation>
    </message>
    <message>
        <source>流程已中断</source>
        <translation>Flow interrupted</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>problem</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>不可用</source>
        <translation>unavailable</translation>
    </message>
    <message>
        <source>不可见</source>
        <translation>not visible</translation>
    </message>
    <message>
        <source>正在自动回复</source>
        <translation>Auto-replying</translation>
    </message>
    <message>
        <source>AI正在思考 %1s</source>
        <translation>AI thinking %1s</translation>
    </message>
    <message>
        <source>窗口不可见</source>
        <translation>Window not visible</translation>
    </message>
    <message>
        <source>AI 识别超时，请稍后重试</source>
        <translation>AI recognition timed out. Please try again later</translation>
    </message>
    <message>
        <source>AI 识别失败，请稍后重试</source>
        <translation>AI recognition failed. Please try again later</translation>
    </message>
    <message>
        <source>自动回复</source>
        <translation>Auto-reply</translation>
    </message>
    <message>
        <source>请先在自动回复设置中勾选支持的平台（如拼多多、京麦等），才能开启自动回复。</source>
        <translation>Select at least one supported platform in the auto-reply settings before turning auto-reply on.</translation>
    </message>
    <message>
        <source>去设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>AI：%1</source>
        <translation>AI: %1</translation>
    </message>
</context>
<context>
    <name>AutoReplySwitch</name>
    <message>
        <source>自动回复</source>
        <translation>Auto-reply</translation>
    </message>
    <message>
        <source>自动回复已开启，点击关闭</source>
        <translation>Auto-reply is on, click to turn it off</translation>
    </message>
    <message>
        <source>自动回复已关闭，点击开启</source>
        <translation>Auto-reply is off, click to turn it on</translation>
    </message>
</context>
<context>
    <name>BookmarkButton</name>
    <message>
        <source>点击查看书签列表</source>
        <translation>Click to see the bookmark list</translation>
    </message>
</context>
<context>
    <name>BookmarkDialog</name>
    <message>
        <source>书签名称:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>设置背景色</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>设置文字色</source>
        <translation>Text color</translation>
    </message>
    <message>
        <source>请输入书签名称</source>
        <translation>Enter a bookmark name</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>编辑书签</source>
        <translation>Edit bookmark</translation>
    </message>
    <message>
        <source>添加书签</source>
        <translation>Add bookmark</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>书签名称不能为空</source>
        <translation>The bookmark name cannot be empty.</translation>
    </message>
    <message>
        <source>无背景色</source>
        <translation>No background color</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>单击选择自定义颜色</source>
        <translation>Click to choose a custom color</translation>
    </message>
    <message>
        <source>右键改色</source>
        <translation>Right-click to change the color</translation>
    </message>
    <message>
        <source>选择自定义颜色</source>
        <translation>Choose a custom color</translation>
    </message>
    <message>
        <source>颜色过浅</source>
        <translation>Color too light</translation>
    </message>
    <message>
        <source>文字颜色过浅，请选择深色以保证可读性。</source>
        <translation>The text color is too light. Choose a darker color to keep it readable.</translation>
    </message>
</context>
<context>
    <name>BookmarkListPopup</name>
    <message>
        <source>暂无书签</source>
        <translation>No bookmarks</translation>
    </message>
</context>
<context>
    <name>CategoryDeleteProcessor</name>
    <message>
        <source>正在删除其他分类，请稍后重试</source>
        <translation>Another category is being deleted. Please try again later</translation>
    </message>
    <message>
        <source>正在调用云端删除API...</source>
        <translation>Deleting in the cloud...</translation>
    </message>
    <message>
        <source>网络异常，请稍后重试</source>
        <translation>Network problem. Please try again later</translation>
    </message>
    <message>
        <source>正在同步本地数据...</source>
        <translation>Syncing local data...</translation>
    </message>
    <message>
        <source>分类删除完成</source>
        <translation>Category deleted</translation>
    </message>
    <message>
        <source>无效的分类ID</source>
        <translation>Invalid category</translation>
    </message>
    <message>
        <source>分类没有云端ID，无法删除</source>
        <translation>The category is not in the cloud yet and cannot be deleted</translation>
    </message>
    <message>
        <source>删除处理器依赖组件未初始化</source>
        <translation>Deletion is not ready yet</translation>
    </message>
    <message>
        <source>云端响应格式错误</source>
        <translation>The server sent an invalid reply</translation>
    </message>
    <message>
        <source>服务端错误 %1: %2</source>
        <translation>Server error %1: %2</translation>
    </message>
    <message>
        <source>用户已切换，操作已取消</source>
        <translation>The account changed; the operation was cancelled</translation>
    </message>
    <message>
        <source>本地数据同步失败</source>
        <translation>Could not update the local data</translation>
    </message>
    <message>
        <source>更新分类排序失败</source>
        <translation>Could not update the category order</translation>
    </message>
    <message>
        <source>事务提交失败</source>
        <translation>Could not save the changes</translation>
    </message>
</context>
<context>
    <name>CategoryDragMoveDialog</name>
    <message>
        <source>分类排序</source>
        <translation>Sort categories</translation>
    </message>
    <message>
        <source>左键点击选中，Ctrl+左键多选，右键拖拽移动</source>
        <translation>Left-click to select, Ctrl+left-click to select several, drag with the right button to move</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在保存排序...</source>
        <translation>Saving the order...</translation>
    </message>
    <message>
        <source>排序保存成功</source>
        <translation>Order saved</translation>
    </message>
</context>
<context>
    <name>CategoryDragMoveProcessor</name>
    <message>
        <source>批量排序请求超时</source>
        <translation>The sort request timed out</translation>
    </message>
    <message>
        <source>服务器处理失败</source>
        <translation>The server could not process the request</translation>
    </message>
    <message>
        <source>网络异常，请稍后重试</source>
        <translation>Network problem. Please try again later</translation>
    </message>
    <message>
        <source>批量排序失败</source>
        <translation>Could not sort</translation>
    </message>
    <message>
        <source>分类批量排序成功</source>
        <translation>Categories sorted</translation>
    </message>
    <message>
        <source>云端排序成功，但本地数据库更新失败</source>
        <translation>Sorted in the cloud, but the local database could not be updated</translation>
    </message>
</context>
<context>
    <name>CategoryGroupListWidget</name>
    <message>
        <source>默认分类</source>
        <translation>Default category</translation>
    </message>
</context>
<context>
    <name>CategoryGroupToolbarWidget</name>
    <message>
        <source>添加一级分组</source>
        <translation>Add group</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法添加一级分组</source>
        <translation>You are in team sync mode and cannot add groups</translation>
    </message>
    <message>
        <source>全部分组</source>
        <translation>All groups</translation>
    </message>
    <message>
        <source>默认</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>默认分类</source>
        <translation>Default category</translation>
    </message>
</context>
<context>
    <name>CategoryManager</name>
    <message>
        <source>默认分类</source>
        <translation>Default category</translation>
    </message>
    <message>
        <source>权限限制</source>
        <translation>Not permitted</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法添加分类。</source>
        <translation>You are in team sync mode and cannot add categories.</translation>
    </message>
    <message>
        <source>云端复制失败</source>
        <translation>Could not copy in the cloud</translation>
    </message>
    <message>
        <source>复制失败：无法开始数据库事务</source>
        <translation>Copy failed: could not start a database transaction</translation>
    </message>
    <message>
        <source>复制失败：写入本地数据库失败</source>
        <translation>Copy failed: could not write to the local database</translation>
    </message>
    <message>
        <source>无效的颜色字段</source>
        <translation>Invalid color field</translation>
    </message>
    <message>
        <source>颜色格式不正确</source>
        <translation>Invalid color format</translation>
    </message>
    <message>
        <source>无效的作用域</source>
        <translation>Invalid scope</translation>
    </message>
    <message>
        <source>云端已更新，但本地同步失败，请稍后重新同步</source>
        <translation>Updated in the cloud, but the local copy could not be synced. Please sync again later</translation>
    </message>
    <message>
        <source>本地更新失败</source>
        <translation>Could not update locally</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>请先选择一个分类</source>
        <translation>Select a category first</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请先添加一级分组，再添加二级分类。</source>
        <translation>Add a group first, then add categories to it.</translation>
    </message>
    <message>
        <source>添加分类失败</source>
        <translation>Could not add the category</translation>
    </message>
    <message>
        <source>添加分类</source>
        <translation>Add category</translation>
    </message>
    <message>
        <source>请输入分类名称</source>
        <translation>Enter a category name</translation>
    </message>
    <message>
        <source>分类名称:</source>
        <translation>Category name:</translation>
    </message>
    <message>
        <source>一级分组:</source>
        <translation>Group:</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>分类名称不能为空</source>
        <translation>The category name cannot be empty</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法编辑分类。</source>
        <translation>You are in team sync mode and cannot edit categories.</translation>
    </message>
    <message>
        <source>更改名称</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>更新分类失败</source>
        <translation>Could not update the category</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法复制分类。</source>
        <translation>You are in team sync mode and cannot copy categories.</translation>
    </message>
    <message>
        <source>正在复制分类，请稍候</source>
        <translation>Copying the category, please wait</translation>
    </message>
    <message>
        <source>复制分类</source>
        <translation>Copy category</translation>
    </message>
    <message>
        <source>副本名称:</source>
        <translation>Name of the copy:</translation>
    </message>
    <message>
        <source>（副本）</source>
        <translation> (copy)</translation>
    </message>
    <message>
        <source>分类未同步</source>
        <translation>Category not synced</translation>
    </message>
    <message>
        <source>该分类尚未同步到云端。
是否先同步该分类再进行复制？</source>
        <translation>This category has not been synced to the cloud yet.
Sync it first and then copy it?</translation>
    </message>
    <message>
        <source>分类同步到云端失败，无法复制</source>
        <translation>Could not sync the category to the cloud, so it cannot be copied</translation>
    </message>
    <message>
        <source>分类索引已变化，请重新尝试复制</source>
        <translation>The category list has changed. Please try copying again</translation>
    </message>
    <message>
        <source>分类同步后仍无云端ID，请检查网络连接</source>
        <translation>The category still has no cloud ID after syncing. Check your network connection</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法删除分类。</source>
        <translation>You are in team sync mode and cannot delete categories.</translation>
    </message>
    <message>
        <source>该分类尚未同步到云端，无法删除</source>
        <translation>This category has not been synced to the cloud yet and cannot be deleted</translation>
    </message>
    <message>
        <source>确认删除</source>
        <translation>Confirm deletion</translation>
    </message>
    <message>
        <source>确定要删除分类 &quot;%1&quot; 吗？

此操作将同时删除该分类下的所有话术，且无法撤销。</source>
        <translation>Delete the category &quot;%1&quot;?

This also deletes all scripts in it and cannot be undone.</translation>
    </message>
    <message>
        <source>删除失败</source>
        <translation>Deletion failed</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法分享团队内容。</source>
        <translation>You are in team sync mode and cannot share team content.</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法导入话术。</source>
        <translation>You are in team sync mode and cannot import scripts.</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法进行此操作</source>
        <translation>You are in team sync mode and cannot do this</translation>
    </message>
    <message>
        <source>当前分类已经是第一个</source>
        <translation>This category is already the first</translation>
    </message>
    <message>
        <source>当前分类已经是最后一个</source>
        <translation>This category is already the last</translation>
    </message>
    <message>
        <source>移动分类失败</source>
        <translation>Could not move the category</translation>
    </message>
    <message>
        <source>分类不能直接移动到该分组，因为分类归属必须与目标分组保持一致。</source>
        <translation>The category cannot be moved to this group directly, because a category must have the same owner as its group.</translation>
    </message>
    <message>
        <source>个人分类移动到团队分组时，会自动继承目标分组的团队归属。

请直接重试当前移动操作；如果仍失败，再检查目标一级分组是否有效。</source>
        <translation>A personal category moved into a team group automatically takes on that group&apos;s team ownership.

Please simply try the move again; if it still fails, check that the target group is valid.</translation>
    </message>
    <message>
        <source>团队分类移动到个人分组时，会自动继承目标分组的个人归属。

请直接重试当前移动操作；如果仍失败，再检查目标一级分组是否有效。</source>
        <translation>A team category moved into a personal group automatically takes on that group&apos;s personal ownership.

Please simply try the move again; if it still fails, check that the target group is valid.</translation>
    </message>
    <message>
        <source>无法移动分类</source>
        <translation>Cannot move the category</translation>
    </message>
    <message>
        <source>可拖拽的分类不足</source>
        <translation>There are not enough categories to reorder</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法设置分类颜色。</source>
        <translation>You are in team sync mode and cannot set category colors.</translation>
    </message>
    <message>
        <source>选择分类标签背景色</source>
        <translation>Choose the category tab background color</translation>
    </message>
    <message>
        <source>更新分类颜色失败</source>
        <translation>Could not update the category color</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法添加一级分组。</source>
        <translation>You are in team sync mode and cannot add groups.</translation>
    </message>
    <message>
        <source>添加一级分组</source>
        <translation>Add group</translation>
    </message>
    <message>
        <source>分组名称:</source>
        <translation>Group name:</translation>
    </message>
    <message>
        <source>添加一级分组失败</source>
        <translation>Could not add the group</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法编辑一级分组。</source>
        <translation>You are in team sync mode and cannot edit groups.</translation>
    </message>
    <message>
        <source>更新一级分组失败</source>
        <translation>Could not update the group</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法删除一级分组。</source>
        <translation>You are in team sync mode and cannot delete groups.</translation>
    </message>
    <message>
        <source>未命名分组</source>
        <translation>Untitled group</translation>
    </message>
    <message>
        <source>我确认删除</source>
        <translation>I confirm deletion</translation>
    </message>
    <message>
        <source>确定要删除一级分组 &quot;%1&quot; 吗？

该分组下的所有二级分类及其话术将被永久删除，且无法撤销。</source>
        <translation>Delete the group &quot;%1&quot;?

All categories in this group and their scripts will be permanently deleted. This cannot be undone.</translation>
    </message>
    <message>
        <source>删除一级分组失败</source>
        <translation>Could not delete the group</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法设置一级分组颜色。</source>
        <translation>You are in team sync mode and cannot set group colors.</translation>
    </message>
    <message>
        <source>选择一级分组标签颜色</source>
        <translation>Choose the group tab color</translation>
    </message>
    <message>
        <source>更新一级分组颜色失败</source>
        <translation>Could not update the group color</translation>
    </message>
    <message>
        <source>只有团队所有者可以转换分组范围</source>
        <translation>Only the team owner can change a group&apos;s scope</translation>
    </message>
    <message>
        <source>转换分组范围</source>
        <translation>Change group scope</translation>
    </message>
    <message>
        <source>确定要将一级分组 &quot;%1&quot; 转为团队分组吗？

其下所有二级分类与话术将对团队成员可见。</source>
        <translation>Turn the group &quot;%1&quot; into a team group?

All its categories and scripts will be visible to team members.</translation>
    </message>
    <message>
        <source>转换失败，请重试</source>
        <translation>Could not change it. Please try again</translation>
    </message>
    <message>
        <source>已转为团队分组</source>
        <translation>Changed to a team group</translation>
    </message>
    <message>
        <source>确定要将一级分组 &quot;%1&quot; 转为个人分组吗？

团队成员将不再看到其下分类（与个人转团队分类规则一致）。</source>
        <translation>Turn the group &quot;%1&quot; into a personal group?

Team members will no longer see its categories (the same rule as for moving categories between personal and team).</translation>
    </message>
    <message>
        <source>已转为个人分组</source>
        <translation>Changed to a personal group</translation>
    </message>
    <message>
        <source>批量话术颜色</source>
        <translation>Script colors in bulk</translation>
    </message>
    <message>
        <source>批量标题背景色</source>
        <translation>Bulk title background color</translation>
    </message>
    <message>
        <source>批量标题文字颜色</source>
        <translation>Bulk title text color</translation>
    </message>
    <message>
        <source>当前范围内没有话术</source>
        <translation>No scripts in this scope</translation>
    </message>
    <message>
        <source>当前范围内没有可编辑的话术</source>
        <translation>No editable scripts in this scope</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法批量修改话术颜色。</source>
        <translation>You are in team sync mode and cannot change script colors in bulk.</translation>
    </message>
    <message>
        <source>团队成员无权修改团队话术。</source>
        <translation>Team members cannot change team scripts.</translation>
    </message>
    <message>
        <source>选择批量标题文字颜色</source>
        <translation>Choose the bulk title text color</translation>
    </message>
    <message>
        <source>选择批量标题背景色</source>
        <translation>Choose the bulk title background color</translation>
    </message>
    <message>
        <source>当前分组</source>
        <translation>Current group</translation>
    </message>
    <message>
        <source>当前分类</source>
        <translation>Current category</translation>
    </message>
    <message>
        <source>标题文字颜色</source>
        <translation>title text color</translation>
    </message>
    <message>
        <source>标题背景色</source>
        <translation>title background color</translation>
    </message>
    <message>
        <source>确认修改</source>
        <translation>Confirm change</translation>
    </message>
    <message>
        <source>确定将「%1」下 %2 条可编辑话术的%3设为所选颜色吗？</source>
        <translation>Set the %3 of %2 editable scripts in &quot;%1&quot; to the chosen color?</translation>
    </message>
    <message>
        <source>批量修改话术标题颜色失败</source>
        <translation>Could not change the script title colors</translation>
    </message>
    <message>
        <source>已更新 %1 条话术</source>
        <translation>Updated %1 scripts</translation>
    </message>
    <message>
        <source>分享给我</source>
        <translation>Shared with me</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法添加分类</source>
        <translation>You are in team sync mode and cannot add categories</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法导入话术</source>
        <translation>You are in team sync mode and cannot import scripts</translation>
    </message>
    <message>
        <source>一键翻译</source>
        <translation>Translate all</translation>
    </message>
    <message>
        <source>设置颜色</source>
        <translation>Set color</translation>
    </message>
    <message>
        <source>拖拽移动</source>
        <translation>Drag to reorder</translation>
    </message>
    <message>
        <source>移动到一级分组</source>
        <translation>Move to group</translation>
    </message>
    <message>
        <source>向前移动</source>
        <translation>Move forward</translation>
    </message>
    <message>
        <source>向后移动</source>
        <translation>Move back</translation>
    </message>
    <message>
        <source>删除分类</source>
        <translation>Delete category</translation>
    </message>
    <message>
        <source>分享话术</source>
        <translation>Share scripts</translation>
    </message>
    <message>
        <source>分享给他</source>
        <translation>Share with others</translation>
    </message>
    <message>
        <source>当前分类下没有话术</source>
        <translation>There are no scripts in this category</translation>
    </message>
    <message>
        <source>没有其他一级分组</source>
        <translation>There are no other groups</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法分享团队内容</source>
        <translation>You are in team sync mode and cannot share team content</translation>
    </message>
    <message>
        <source>删除一级分组</source>
        <translation>Delete group</translation>
    </message>
    <message>
        <source>当前分组已经是最前</source>
        <translation>This group is already the first</translation>
    </message>
    <message>
        <source>当前分组已经最后</source>
        <translation>This group is already the last</translation>
    </message>
    <message>
        <source>转换为团队分组</source>
        <translation>Convert to team group</translation>
    </message>
    <message>
        <source>转换为个人分组</source>
        <translation>Convert to personal group</translation>
    </message>
    <message>
        <source>移动一级分组失败</source>
        <translation>Could not move the group</translation>
    </message>
    <message>
        <source>移动一级分组失败，正在恢复</source>
        <translation>Could not move the group; restoring the previous order</translation>
    </message>
</context>
<context>
    <name>CategoryModel</name>
    <message>
        <source>用户已切换，操作已取消</source>
        <translation>The user has changed; the operation was canceled</translation>
    </message>
    <message>
        <source>默认分类</source>
        <translation>Default category</translation>
    </message>
    <message>
        <source>一级分组不存在</source>
        <translation>The group does not exist</translation>
    </message>
    <message>
        <source>云端保存失败</source>
        <translation>Could not save to the cloud</translation>
    </message>
    <message>
        <source>云端未返回有效分组ID</source>
        <translation>The cloud did not return a valid group ID</translation>
    </message>
    <message>
        <source>本地新增一级分组失败</source>
        <translation>Could not add the group locally</translation>
    </message>
    <message>
        <source>本地更新一级分组失败</source>
        <translation>Could not update the group locally</translation>
    </message>
    <message>
        <source>同步服务不可用或团队ID无效</source>
        <translation>The sync service is unavailable or the team ID is invalid</translation>
    </message>
    <message>
        <source>一级分组无效或未同步</source>
        <translation>The group is invalid or has not been synced yet</translation>
    </message>
    <message>
        <source>同步处理器不可用</source>
        <translation>The sync handler is unavailable</translation>
    </message>
    <message>
        <source>云端更新失败</source>
        <translation>Could not update the cloud</translation>
    </message>
    <message>
        <source>本地更新失败</source>
        <translation>Could not update locally</translation>
    </message>
    <message>
        <source>同步服务不可用</source>
        <translation>The sync service is unavailable</translation>
    </message>
    <message>
        <source>分类不存在</source>
        <translation>The category does not exist</translation>
    </message>
    <message>
        <source>无法开启本地事务</source>
        <translation>Could not start a local transaction</translation>
    </message>
    <message>
        <source>本地数据库更新失败</source>
        <translation>Could not update the local database</translation>
    </message>
    <message>
        <source>更新分类下话术归属失败</source>
        <translation>Could not update the scripts of the category to their new owner</translation>
    </message>
    <message>
        <source>本地事务提交失败</source>
        <translation>Could not commit the local transaction</translation>
    </message>
    <message>
        <source>目标一级分组无效</source>
        <translation>The target group is invalid</translation>
    </message>
    <message>
        <source>本地保存分类失败</source>
        <translation>Could not save the category locally</translation>
    </message>
    <message>
        <source>云端已保存，但本地写入分类失败</source>
        <translation>Saved to the cloud, but the category could not be written locally</translation>
    </message>
    <message>
        <source>目标一级分组不存在</source>
        <translation>The target group does not exist</translation>
    </message>
    <message>
        <source>同步服务不可用，无法变更团队归属</source>
        <translation>The sync service is unavailable, so the team cannot be changed</translation>
    </message>
    <message>
        <source>本地更新分类失败</source>
        <translation>Could not update the category locally</translation>
    </message>
    <message>
        <source>本地数据库同步失败</source>
        <translation>Could not sync the local database</translation>
    </message>
    <message>
        <source>分类已更新，但同步话术归属失败</source>
        <translation>The category was updated, but its scripts could not be moved to the new owner</translation>
    </message>
</context>
<context>
    <name>CategorySelectDialog</name>
    <message>
        <source>选择分类</source>
        <translation>Choose category</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>分类</source>
        <translation>Category</translation>
    </message>
</context>
<context>
    <name>CategorySyncHandler</name>
    <message>
        <source>网络异常，请稍后重试</source>
        <translation>Network problem. Please try again later</translation>
    </message>
</context>
<context>
    <name>ChangeContentPolicyDialog</name>
    <message>
        <source>修改成员内容策略</source>
        <translation>Change member content policy</translation>
    </message>
    <message>
        <source>内容策略决定团队成员登录客户端后看到哪些话术。修改后将立即对所有成员生效。</source>
        <translation>The content policy decides which scripts team members see in the client. A change applies to all members at once.</translation>
    </message>
    <message>
        <source>仅团队内容：
成员只能看到团队话术，自己原有的个人话术会被隐藏</source>
        <translation>Team content only:
members see only team scripts; their own
personal scripts are hidden</translation>
    </message>
    <message>
        <source>团队 + 个人内容：
成员同时可见团队话术和自己的个人话术</source>
        <translation>Team + personal content:
members see team scripts and their own
personal scripts</translation>
    </message>
    <message>
        <source>提示：从&quot;团队 + 个人&quot;切换到&quot;仅团队&quot;时，成员的个人话术会被隐藏（不会被删除）；反向切换可重新看到原有的个人话术。</source>
        <translation>Note: switching from &quot;Team + personal&quot; to &quot;Team only&quot; hides members&apos; personal scripts (they are not deleted); switching back shows them again.</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存修改</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>ClipboardManager</name>
    <message>
        <source>键盘正被占用（如锁屏或打开的菜单），未发送</source>
        <translation>The keyboard is held elsewhere (a screen lock or an open menu); nothing was sent</translation>
    </message>
    <message>
        <source>键盘焦点不在聊天窗口，未发送</source>
        <translation>The keyboard focus is not in the chat window; nothing was sent</translation>
    </message>
</context>
<context>
    <name>CloudDownloader</name>
    <message>
        <source>网络请求发送失败</source>
        <translation>Could not send the network request</translation>
    </message>
    <message>
        <source>正在下载一级分类...</source>
        <translation>Downloading groups...</translation>
    </message>
    <message>
        <source>下载一级分类失败</source>
        <translation>Could not download the groups</translation>
    </message>
    <message>
        <source>云端返回的数据格式无效</source>
        <translation>The cloud returned data in an invalid format</translation>
    </message>
    <message>
        <source>正在下载分类...</source>
        <translation>Downloading categories...</translation>
    </message>
    <message>
        <source>下载分类失败</source>
        <translation>Could not download the categories</translation>
    </message>
    <message>
        <source>分类下载完成，正在下载第一个分类话术...</source>
        <translation>Categories downloaded. Downloading the scripts of the first category...</translation>
    </message>
    <message>
        <source>正在从云端刷新当前分类的话术...</source>
        <translation>Refreshing the scripts of the current category from the cloud...</translation>
    </message>
    <message>
        <source>正在下载话术...</source>
        <translation>Downloading scripts...</translation>
    </message>
    <message>
        <source>下载话术失败</source>
        <translation>Could not download the scripts</translation>
    </message>
    <message>
        <source>话术数据同步完成</source>
        <translation>Scripts synced</translation>
    </message>
    <message>
        <source>同步完成确认失败</source>
        <translation>Could not confirm that the sync finished</translation>
    </message>
    <message>
        <source>服务端同步确认失败</source>
        <translation>The server could not confirm the sync</translation>
    </message>
    <message>
        <source>正在下载图片（%1） %2%…</source>
        <translation>Downloading images (%1) %2%…</translation>
    </message>
    <message>
        <source>正在下载图片包 %1%…</source>
        <translation>Downloading images (package) %1%…</translation>
    </message>
    <message>
        <source>正在下载图片（%1）</source>
        <translation>Downloading images (%1)</translation>
    </message>
    <message>
        <source>正在下载图片…</source>
        <translation>Downloading images…</translation>
    </message>
    <message>
        <source>正在下载图片 %1%…</source>
        <translation>Downloading images %1%…</translation>
    </message>
    <message>
        <source>图片下载完成</source>
        <translation>Images downloaded</translation>
    </message>
    <message>
        <source>图片下载完成（%1 张失败，将于下次同步重试）</source>
        <translation>Images downloaded (%1 failed and will be retried at the next sync)</translation>
    </message>
    <message>
        <source>图片下载失败: %1</source>
        <translation>Image download failed: %1</translation>
    </message>
    <message>
        <source>刷新分类话术失败</source>
        <translation>Could not refresh the scripts of the category</translation>
    </message>
    <message>
        <source>第一个分类话术下载完成，正在批量下载剩余话术...</source>
        <translation>Scripts of the first category downloaded. Downloading the remaining scripts...</translation>
    </message>
    <message>
        <source>处理分类话术数据异常: %1</source>
        <translation>Error while processing the scripts of the category: %1</translation>
    </message>
    <message>
        <source>数据库管理器未初始化</source>
        <translation>The database manager is not initialized</translation>
    </message>
    <message>
        <source>提交事务失败</source>
        <translation>Could not commit the transaction</translation>
    </message>
    <message>
        <source>分类话术刷新完成</source>
        <translation>Scripts of the category refreshed</translation>
    </message>
    <message>
        <source>增量下载失败</source>
        <translation>Incremental download failed</translation>
    </message>
    <message>
        <source>增量数据处理失败</source>
        <translation>Could not process the incremental changes</translation>
    </message>
    <message>
        <source>无法开始数据库事务</source>
        <translation>Could not start a database transaction</translation>
    </message>
    <message>
        <source>处理增量数据异常: %1</source>
        <translation>Error while processing the incremental changes: %1</translation>
    </message>
    <message>
        <source>部分云端数据未能写入本地（%1 条），其余更改已保存，将在下次同步时重试</source>
        <translation>Some cloud data could not be written locally (%1 items). The other changes were saved; the rest will be retried at the next sync</translation>
    </message>
    <message>
        <source>增量同步完成确认失败</source>
        <translation>Could not confirm that the incremental sync finished</translation>
    </message>
    <message>
        <source>服务端增量同步确认失败</source>
        <translation>The server could not confirm the incremental sync</translation>
    </message>
    <message>
        <source>无法开始分类数据库事务</source>
        <translation>Could not start the database transaction for categories</translation>
    </message>
    <message>
        <source>无法开始话术数据库事务</source>
        <translation>Could not start the database transaction for scripts</translation>
    </message>
    <message>
        <source>重建本地内容失败</source>
        <translation>Could not rebuild the local content</translation>
    </message>
    <message>
        <source>处理话术数据异常: %1</source>
        <translation>Error while processing the scripts: %1</translation>
    </message>
    <message>
        <source>提交话术数据事务失败</source>
        <translation>Could not commit the script transaction</translation>
    </message>
    <message>
        <source>提交分类数据事务失败</source>
        <translation>Could not commit the category transaction</translation>
    </message>
    <message>
        <source>处理分类数据异常: %1</source>
        <translation>Error while processing the categories: %1</translation>
    </message>
    <message>
        <source>插入分类数据失败</source>
        <translation>Could not insert the categories</translation>
    </message>
    <message>
        <source>插入话术数据失败</source>
        <translation>Could not insert the scripts</translation>
    </message>
    <message>
        <source>读取本地数据失败</source>
        <translation>Could not read local data</translation>
    </message>
</context>
<context>
    <name>CloudService</name>
    <message>
        <source>系统错误：无法获取API管理器</source>
        <translation>System error: the API manager is unavailable</translation>
    </message>
    <message>
        <source>无法连接到服务器，请检查网络连接</source>
        <translation>Cannot connect to the server. Please check your network connection</translation>
    </message>
    <message>
        <source>账号已被锁定，请联系客服。</source>
        <translation>Your account is locked. Please contact customer service.</translation>
    </message>
    <message>
        <source>用户名或密码错误</source>
        <translation>Incorrect user name or password</translation>
    </message>
    <message>
        <source>请求失败，请稍后重试</source>
        <translation>The request failed. Please try again later</translation>
    </message>
    <message>
        <source>服务器繁忙，请稍后重试</source>
        <translation>The server is busy. Please try again later</translation>
    </message>
    <message>
        <source>登录失败</source>
        <translation>Sign-in failed</translation>
    </message>
    <message>
        <source>该账号已达到电脑绑定上限，无法在更多设备上登录。</source>
        <translation>This account has reached its limit of linked computers and cannot sign in on any more devices.</translation>
    </message>
    <message>
        <source>刷新账号信息失败：请求未能发出</source>
        <translation>Could not refresh the account information: the request could not be sent</translation>
    </message>
    <message>
        <source>刷新账号信息失败（HTTP %1）</source>
        <translation>Could not refresh the account information (HTTP %1)</translation>
    </message>
    <message>
        <source>刷新账号信息超时，请稍后重试</source>
        <translation>Refreshing the account information timed out. Please try again later</translation>
    </message>
    <message>
        <source>验证码已发送</source>
        <translation>Verification code sent</translation>
    </message>
    <message>
        <source>发送验证码失败</source>
        <translation>Could not send the verification code</translation>
    </message>
    <message>
        <source>注册失败</source>
        <translation>Registration failed</translation>
    </message>
    <message>
        <source>验证码验证失败</source>
        <translation>Could not verify the code</translation>
    </message>
    <message>
        <source>邮箱验证码不正确</source>
        <translation>The email verification code is incorrect</translation>
    </message>
    <message>
        <source>短信验证码不正确</source>
        <translation>The SMS verification code is incorrect</translation>
    </message>
    <message>
        <source>您的账号已在其他电脑登录，本机将退出登录。</source>
        <translation>Your account has signed in on another computer. You will be signed out on this one.</translation>
    </message>
    <message>
        <source>网络连接异常，请稍后重试</source>
        <translation>Network connection problem. Please try again later</translation>
    </message>
    <message>
        <source>团队名称不能为空</source>
        <translation>The team name cannot be empty</translation>
    </message>
    <message>
        <source>创建团队失败</source>
        <translation>Could not create the team</translation>
    </message>
    <message>
        <source>成员ID无效</source>
        <translation>Invalid member ID</translation>
    </message>
    <message>
        <source>无效的内容策略</source>
        <translation>Invalid content policy</translation>
    </message>
    <message>
        <source>邀请码不能为空</source>
        <translation>The invitation code cannot be empty</translation>
    </message>
    <message>
        <source>邀请码格式不正确</source>
        <translation>The invitation code is not in the right format</translation>
    </message>
    <message>
        <source>已成功加入团队，正在刷新账号...</source>
        <translation>You have joined the team. Refreshing your account...</translation>
    </message>
    <message>
        <source>加入团队失败，请稍后重试。</source>
        <translation>Could not join the team. Please try again later.</translation>
    </message>
    <message>
        <source>刷新账号信息失败（错误码 %1）</source>
        <translation>Could not refresh the account (error code %1)</translation>
    </message>
</context>
<context>
    <name>ColorDialog</name>
    <message>
        <source>选择话术标题文字颜色</source>
        <translation>Choose the script title text color</translation>
    </message>
    <message>
        <source>选择话术标题背景色</source>
        <translation>Choose the script title background color</translation>
    </message>
    <message>
        <source>请选择深色文字颜色（留空则按背景自动选择）</source>
        <translation>Choose a dark text color (leave empty to choose automatically based on the background)</translation>
    </message>
    <message>
        <source>选择一个漂亮的颜色</source>
        <translation>Pick a nice color</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>没有颜色</source>
        <translation>No color</translation>
    </message>
    <message>
        <source>自定义...</source>
        <translation>Custom...</translation>
    </message>
    <message>
        <source>单击选择自定义颜色</source>
        <translation>Click to choose a custom color</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>右键改色</source>
        <translation>Right-click to change the color</translation>
    </message>
    <message>
        <source>选择自定义颜色</source>
        <translation>Choose a custom color</translation>
    </message>
    <message>
        <source>颜色过浅</source>
        <translation>Color too light</translation>
    </message>
    <message>
        <source>文字颜色过浅，请选择深色以保证可读性。</source>
        <translation>The text color is too light. Choose a darker color to keep it readable.</translation>
    </message>
    <message>
        <source>雾蓝</source>
        <translation>Misty blue</translation>
    </message>
    <message>
        <source>浅灰</source>
        <translation>Light gray</translation>
    </message>
    <message>
        <source>浅橙</source>
        <translation>Peach</translation>
    </message>
    <message>
        <source>浅黄</source>
        <translation>Cream</translation>
    </message>
    <message>
        <source>浅薄荷</source>
        <translation>Light mint</translation>
    </message>
    <message>
        <source>浅绿</source>
        <translation>Sage</translation>
    </message>
    <message>
        <source>浅紫</source>
        <translation>Lavender</translation>
    </message>
    <message>
        <source>红</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>蓝</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>黑</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>橙红渐变</source>
        <translation>Sunset</translation>
    </message>
    <message>
        <source>绿青渐变</source>
        <translation>Lagoon</translation>
    </message>
    <message>
        <source>蓝紫渐变</source>
        <translation>Twilight</translation>
    </message>
    <message>
        <source>粉紫渐变</source>
        <translation>Blossom</translation>
    </message>
    <message>
        <source>橙</source>
        <translation>Orange</translation>
    </message>
    <message>
        <source>黄</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>粉</source>
        <translation>Pink</translation>
    </message>
    <message>
        <source>薄荷</source>
        <translation>Mint</translation>
    </message>
    <message>
        <source>绿</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>紫</source>
        <translation>Purple</translation>
    </message>
    <message>
        <source>自定义颜色</source>
        <translation>Custom color</translation>
    </message>
    <message>
        <source>无背景色</source>
        <translation>No background color</translation>
    </message>
</context>
<context>
    <name>CommonFoldersWidget</name>
    <message>
        <source>常用文件夹</source>
        <translation>Frequent folders</translation>
    </message>
    <message>
        <source>自定义文件夹</source>
        <translation>Custom folders</translation>
    </message>
    <message>
        <source>+ 添加文件夹</source>
        <translation>+ Add folder</translation>
    </message>
    <message>
        <source>桌面</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>文档</source>
        <translation>Documents</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>音乐</source>
        <translation>Music</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>文件夹不存在: %1</source>
        <translation>Folder does not exist: %1</translation>
    </message>
</context>
<context>
    <name>CornerNoticePopup</name>
    <message>
        <source>MiolanAI</source>
        <translation>MiolanAI</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>CreateTeamDialog</name>
    <message>
        <source>创建团队</source>
        <translation>Create team</translation>
    </message>
    <message>
        <source>创建后您将成为团队所有者，可邀请成员加入并管理团队话术。</source>
        <translation>You become the team owner: you can invite members and manage the team&apos;s scripts.</translation>
    </message>
    <message>
        <source>团队名称</source>
        <translation>Team name</translation>
    </message>
    <message>
        <source>请输入团队名称（不超过 %1 个字符）</source>
        <translation>Team name (up to %1 characters)</translation>
    </message>
    <message>
        <source>团队描述（可选）</source>
        <translation>Description (optional)</translation>
    </message>
    <message>
        <source>简单介绍下你的团队（不超过 %1 个字符）</source>
        <translation>A short description of your team (up to %1 characters)</translation>
    </message>
    <message>
        <source>成员内容策略</source>
        <translation>Member content policy</translation>
    </message>
    <message>
        <source>仅团队内容（推荐）：
成员加入后只能看到团队话术，自己原有的个人话术会被隐藏</source>
        <translation>Team content only (recommended):
members see only team scripts; their own
personal scripts are hidden</translation>
    </message>
    <message>
        <source>团队 + 个人内容：
成员同时可见团队话术和自己的个人话术</source>
        <translation>Team + personal content:
members see team scripts and their own
personal scripts</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>团队名称不能为空</source>
        <translation>The team name must not be empty</translation>
    </message>
    <message>
        <source>团队名称不能超过 %1 个字符</source>
        <translation>The team name must not exceed %1 characters</translation>
    </message>
    <message>
        <source>团队描述不能超过 %1 个字符</source>
        <translation>The description must not exceed %1 characters</translation>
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
    <name>CustomTitleBar</name>
    <message>
        <source>MiolanAI·客服聊天助手</source>
        <translation>MiolanAI · Customer Service Chat Assistant</translation>
    </message>
    <message>
        <source>附件库 (F4)</source>
        <translation>Attachment library (F4)</translation>
    </message>
    <message>
        <source>置顶窗口</source>
        <translation>Keep on top</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>取消置顶</source>
        <translation>Stop keeping on top</translation>
    </message>
</context>
<context>
    <name>CustomerQuestionSearch</name>
    <message>
        <source>✨ AI生成</source>
        <translation>✨ AI-generated</translation>
    </message>
    <message>
        <source>请输入要搜索的顾客问法</source>
        <translation>Enter the customer&apos;s question to search</translation>
    </message>
    <message>
        <source>数据库连接失败</source>
        <translation>Could not connect to the database</translation>
    </message>
</context>
<context>
    <name>DatabaseManager</name>
    <message>
        <source>无法写入本机数据位置：
%1
请确认它是可写入的文件夹且磁盘有空闲空间，然后重新登录。</source>
        <translation>Cannot write to the local data location:
%1
Make sure it is a writable folder and the disk has free space, then sign in again.</translation>
    </message>
    <message>
        <source>本机数据已损坏，且无法移到一旁：
%1
请确认该文件夹可以写入，然后重新登录。</source>
        <translation>The local data is damaged and could not be moved aside:
%1
Make sure the folder is writable, then sign in again.</translation>
    </message>
    <message>
        <source>本机数据已损坏，已原样保存为：
%1
话术库将从云端重新下载。</source>
        <translation>The local data was damaged. It has been kept unchanged as:
%1
Your script library is downloaded again from the cloud.</translation>
    </message>
    <message>
        <source>本机数据已损坏，已原样保存为：
%1
尚未上传到云端的修改可能只在这个文件中，无法读出。话术库将从云端重新下载。</source>
        <translation>The local data was damaged. It has been kept unchanged as:
%1
Changes not yet uploaded to the cloud may be only in this file, which cannot be read. Your script library is downloaded again from the cloud.</translation>
    </message>
    <message>
        <source>本机数据已损坏，已原样保存为：
%1
其中尚未上传到云端的修改（%2 项）已保留，将在同步时上传。话术库将从云端重新下载。</source>
        <translation>The local data was damaged. It has been kept unchanged as:
%1
Its changes not yet uploaded to the cloud (%2) were kept and are uploaded at the next sync. Your script library is downloaded again from the cloud.</translation>
    </message>
    <message>
        <source>磁盘空间已满，无法打开本机数据：
%1
请在这个磁盘上腾出空间，然后重新登录。</source>
        <translation>The disk is full, so your local data cannot be opened:
%1
Free up space on this disk, then sign in again.</translation>
    </message>
    <message>
        <source>本机数据由更新版本的程序写入
当前版本不能使用也不会改动它。请安装最新版本后再登录。</source>
        <translation>The local data is from a newer version
This version cannot use it and leaves it unchanged. Install the latest version, then sign in again.</translation>
    </message>
</context>
<context>
    <name>DatabaseWriter</name>
    <message>
        <source>数据库管理器为空</source>
        <translation>No database manager</translation>
    </message>
    <message>
        <source>数据库未打开</source>
        <translation>The database is not open</translation>
    </message>
    <message>
        <source>无法开始事务：%1</source>
        <translation>Cannot start a transaction: %1</translation>
    </message>
    <message>
        <source>提交失败：%1</source>
        <translation>Commit failed: %1</translation>
    </message>
    <message>
        <source>删除话术数据失败：</source>
        <translation>Failed to delete scripts: </translation>
    </message>
    <message>
        <source>删除分类数据失败：</source>
        <translation>Failed to delete categories: </translation>
    </message>
    <message>
        <source>插入分类失败：</source>
        <translation>Failed to insert a category: </translation>
    </message>
    <message>
        <source>插入话术失败：</source>
        <translation>Failed to insert a script: </translation>
    </message>
    <message>
        <source>清空数据失败：%1</source>
        <translation>Failed to clear data: %1</translation>
    </message>
    <message>
        <source>写入分类数据失败：%1</source>
        <translation>Failed to write categories: %1</translation>
    </message>
    <message>
        <source>写入话术数据失败：%1</source>
        <translation>Failed to write scripts: %1</translation>
    </message>
    <message>
        <source>写入导入数据失败：%1</source>
        <translation>Failed to write the imported data: %1</translation>
    </message>
</context>
<context>
    <name>DockAssistPipeline</name>
    <message>
        <source>正在读取聊天内容…</source>
        <translation>Reading the chat…</translation>
    </message>
    <message>
        <source>无法读取聊天内容，请粘贴客户消息后重试</source>
        <translation>Cannot read the chat. Paste the customer&apos;s message and try again</translation>
    </message>
    <message>
        <source>正在检索相关话术…</source>
        <translation>Searching for related scripts…</translation>
    </message>
    <message>
        <source>AI 正在生成推荐话术…</source>
        <translation>AI is writing suggested scripts…</translation>
    </message>
</context>
<context>
    <name>DockChatRead</name>
    <message>
        <source>PDD发货助手</source>
        <translation>PDD Shipping Assistant</translation>
    </message>
    <message>
        <source>拼多多</source>
        <translation>Pinduoduo</translation>
    </message>
    <message>
        <source>抖店</source>
        <translation>Douyin Shop</translation>
    </message>
    <message>
        <source>京东（京麦）</source>
        <translation>JD (Jingmai)</translation>
    </message>
    <message>
        <source>1688商家版</source>
        <translation>1688 Seller</translation>
    </message>
    <message>
        <source>千牛</source>
        <translation>Qianniu</translation>
    </message>
    <message>
        <source>WhatsApp Desktop</source>
        <translation>WhatsApp Desktop</translation>
    </message>
    <message>
        <source>WhatsApp Web</source>
        <translation>WhatsApp Web</translation>
    </message>
    <message>
        <source>Telegram</source>
        <translation>Telegram</translation>
    </message>
    <message>
        <source>QQ</source>
        <translation>QQ</translation>
    </message>
    <message>
        <source>微信</source>
        <translation>WeChat</translation>
    </message>
    <message>
        <source>企业微信</source>
        <translation>WeCom</translation>
    </message>
    <message>
        <source>钉钉</source>
        <translation>DingTalk</translation>
    </message>
    <message>
        <source>快手Miolan</source>
        <translation>Kuaishou Miolan</translation>
    </message>
    <message>
        <source>小红书千帆</source>
        <translation>Xiaohongshu Qianfan</translation>
    </message>
    <message>
        <source>微信小店</source>
        <translation>WeChat Shop</translation>
    </message>
    <message>
        <source>无法读取 %1 聊天内容</source>
        <translation>Cannot read the %1 chat</translation>
    </message>
    <message>
        <source>QQ 聊天读取组件未就绪</source>
        <translation>The QQ chat reader is not ready</translation>
    </message>
    <message>
        <source>没有检测到对方待回复消息</source>
        <translation>No customer message awaiting a reply was found</translation>
    </message>
    <message>
        <source>%1 聊天读取组件未就绪</source>
        <translation>The %1 chat reader is not ready</translation>
    </message>
    <message>
        <source>无法获取聊天信息窗口</source>
        <translation>Cannot find the chat window</translation>
    </message>
    <message>
        <source>当前吸附窗口暂不支持自动读取聊天内容</source>
        <translation>Reading the chat automatically is not supported for the docked window yet</translation>
    </message>
    <message>
        <source>吸附目标窗口无效</source>
        <translation>The docked target window is invalid</translation>
    </message>
</context>
<context>
    <name>DockHistoryPanel</name>
    <message>
        <source>最近搜索</source>
        <translation>Recent searches</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>DockPhraseChip</name>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move down</translation>
    </message>
</context>
<context>
    <name>DockSearchBar</name>
    <message>
        <source>常用短语:</source>
        <translation>Frequent phrases:</translation>
    </message>
    <message>
        <source>左键点击短语即可发送；右键可编辑、删除或调整排序；点 + 可新增短语。</source>
        <translation>Left-click a phrase to send it; right-click to edit, delete or reorder it; click + to add a phrase.</translation>
    </message>
    <message>
        <source>点眼睛图标可隐藏常用短语区，关闭后可在吸附设置中重新打开。</source>
        <translation>Click the eye icon to hide the frequent phrase area; you can show it again in the dock settings.</translation>
    </message>
    <message>
        <source>隐藏常用短语区（可在设置中重新开启）</source>
        <translation>Hide the frequent phrase area (can be turned back on in Settings)</translation>
    </message>
    <message>
        <source>新增常用短语</source>
        <translation>Add frequent phrase</translation>
    </message>
    <message>
        <source>AI 推荐</source>
        <translation>AI suggest</translation>
    </message>
    <message>
        <source>读取当前聊天上下文并推荐话术（Ctrl+Shift+A）</source>
        <translation>Read the current chat and suggest scripts (Ctrl+Shift+A)</translation>
    </message>
    <message>
        <source>正在思考 99s</source>
        <translation>Thinking 99s</translation>
    </message>
    <message>
        <source>鼠标或者%1 快捷激活搜索栏，搜索话术，上下↑↓键选择话术，回车发送...</source>
        <translation>Click or press %1 to activate the search bar, search scripts, choose with ↑↓, press Enter to send...</translation>
    </message>
    <message>
        <source>正在读取聊天内容…</source>
        <translation>Reading the chat…</translation>
    </message>
    <message>
        <source>AI 推荐中，请稍候…</source>
        <translation>Getting AI suggestions, please wait…</translation>
    </message>
    <message>
        <source>正在思考 %1s</source>
        <translation>Thinking %1s</translation>
    </message>
    <message>
        <source>未找到合适的话术</source>
        <translation>No suitable script found</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Could not send</translation>
    </message>
    <message>
        <source>编辑常用短语</source>
        <translation>Edit frequent phrase</translation>
    </message>
    <message>
        <source>请输入常用短语内容</source>
        <translation>Enter the phrase text</translation>
    </message>
    <message>
        <source>编辑常用短语失败</source>
        <translation>Could not edit the frequent phrase</translation>
    </message>
    <message>
        <source>删除常用短语失败</source>
        <translation>Could not delete the frequent phrase</translation>
    </message>
    <message>
        <source>新增常用短语失败</source>
        <translation>Could not add the frequent phrase</translation>
    </message>
</context>
<context>
    <name>DockSettingsPage</name>
    <message>
        <source>微信</source>
        <translation>WeChat</translation>
    </message>
    <message>
        <source>企业微信</source>
        <translation>WeCom</translation>
    </message>
    <message>
        <source>Chrome浏览器</source>
        <translation>Chrome browser</translation>
    </message>
    <message>
        <source>Chrome浏览器（WhatsApp Web）</source>
        <translation>Chrome browser (WhatsApp Web)</translation>
    </message>
    <message>
        <source>WhatsApp桌面端</source>
        <translation>WhatsApp desktop</translation>
    </message>
    <message>
        <source>钉钉</source>
        <translation>DingTalk</translation>
    </message>
    <message>
        <source>抖店</source>
        <translation>Douyin</translation>
    </message>
    <message>
        <source>快手（Miolan客服工作台）</source>
        <translation>Kuaishou (Miolan desk)</translation>
    </message>
    <message>
        <source>小红书（千帆客服工作台）</source>
        <translation>Xiaohongshu (Qianfan service desk)</translation>
    </message>
    <message>
        <source>千牛</source>
        <translation>Qianniu</translation>
    </message>
    <message>
        <source>拼多多</source>
        <translation>PDD</translation>
    </message>
    <message>
        <source>阿奇索拼多多自动发货助手</source>
        <translation>Agiso Pinduoduo shipping</translation>
    </message>
    <message>
        <source>京东</source>
        <translation>JD</translation>
    </message>
    <message>
        <source>微信小店</source>
        <translation>WX Shop</translation>
    </message>
    <message>
        <source>东东电竞</source>
        <translation>Dongdong Esports</translation>
    </message>
    <message>
        <source>记住吸附开关</source>
        <translation>Keep docking</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>开启后下次启动程序将自动保持吸附开启</source>
        <translation>When on, docking stays on the next time the program starts</translation>
    </message>
    <message>
        <source>侧边吸附</source>
        <translation>Side panel</translation>
    </message>
    <message>
        <source>右侧</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>左侧</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>侧边吸附窗口跟随</source>
        <translation>Side follows</translation>
    </message>
    <message>
        <source>侧边吸附窗口跟随聊天窗口最小化和最大化</source>
        <translation>The side panel follows the chat window when it is minimized or maximized</translation>
    </message>
    <message>
        <source>底部吸附</source>
        <translation>Bottom bar</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>常用短语</source>
        <translation>Phrases</translation>
    </message>
    <message>
        <source>左键点击短语即可发送；右键可编辑、删除或调整排序；点 + 可新增短语。</source>
        <translation>Left-click a phrase to send it; right-click to edit, delete or reorder it; click + to add a phrase.</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>支持应用</source>
        <translation>Supported apps</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
</context>
<context>
    <name>EbfImporter</name>
    <message>
        <source>无法识别的图片，已跳过：%1</source>
        <translation>Unrecognised image skipped: %1</translation>
    </message>
    <message>
        <source>无内容</source>
        <translation>No content</translation>
    </message>
    <message>
        <source>开始EBF导入...</source>
        <translation>Starting EBF import...</translation>
    </message>
    <message>
        <source>EBF文件验证失败</source>
        <translation>EBF file validation failed</translation>
    </message>
    <message>
        <source>打开EBF文件...</source>
        <translation>Opening EBF file...</translation>
    </message>
    <message>
        <source>无法打开EBF文件: %1</source>
        <translation>Cannot open EBF file: %1</translation>
    </message>
    <message>
        <source>初始化图片管理器...</source>
        <translation>Preparing image store...</translation>
    </message>
    <message>
        <source>读取EBF数据...</source>
        <translation>Reading EBF data...</translation>
    </message>
    <message>
        <source>转换数据格式...</source>
        <translation>Converting data...</translation>
    </message>
    <message>
        <source>建立图片数据映射...</source>
        <translation>Mapping image data...</translation>
    </message>
    <message>
        <source>图片过大，已跳过：%1</source>
        <translation>Image too large, skipped: %1</translation>
    </message>
    <message>
        <source>清空现有数据...</source>
        <translation>Clearing existing data...</translation>
    </message>
    <message>
        <source>导入分类数据...</source>
        <translation>Importing categories...</translation>
    </message>
    <message>
        <source>导入话术数据...</source>
        <translation>Importing scripts...</translation>
    </message>
    <message>
        <source>写入数据失败: %1</source>
        <translation>Failed to write data: %1</translation>
    </message>
    <message>
        <source>EBF本地导入完成</source>
        <translation>EBF local import complete</translation>
    </message>
    <message>
        <source>成功导入 %1 个分类、%2 个话术</source>
        <translation>Imported %1 categories and %2 scripts</translation>
    </message>
    <message>
        <source>导入过程中发生异常: %1</source>
        <translation>An error occurred during import: %1</translation>
    </message>
</context>
<context>
    <name>EmojiPickerDialog</name>
    <message>
        <source>常用</source>
        <translation>Frequently used</translation>
    </message>
    <message>
        <source>笑脸</source>
        <translation>Smileys</translation>
    </message>
    <message>
        <source>手势</source>
        <translation>Gestures</translation>
    </message>
    <message>
        <source>动物</source>
        <translation>Animals</translation>
    </message>
    <message>
        <source>食物</source>
        <translation>Food</translation>
    </message>
    <message>
        <source>活动</source>
        <translation>Activities</translation>
    </message>
    <message>
        <source>热门</source>
        <translation>Popular</translation>
    </message>
    <message>
        <source>选择表情</source>
        <translation>Choose emoji</translation>
    </message>
</context>
<context>
    <name>FileBrowserWidget</name>
    <message>
        <source>导入文件失败</source>
        <translation>Could not import the file</translation>
    </message>
    <message>
        <source>剪贴板中没有图片</source>
        <translation>There is no image on the clipboard</translation>
    </message>
    <message>
        <source>剪贴板图片无效</source>
        <translation>The clipboard image is invalid</translation>
    </message>
    <message>
        <source>粘贴图片失败</source>
        <translation>Could not paste the image</translation>
    </message>
    <message>
        <source>无法删除文件 &quot;%1&quot;</source>
        <translation>Cannot delete the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>不能直接打开可执行文件</source>
        <translation>Executable files cannot be opened directly</translation>
    </message>
    <message>
        <source>文件已导入</source>
        <translation>File imported</translation>
    </message>
    <message>
        <source>当前排序: %1 (点击切换)</source>
        <translation>Sorted by: %1 (click to change)</translation>
    </message>
    <message>
        <source>导入文件 / 粘贴图片</source>
        <translation>Import files / paste image</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>当前: 双列 (点击切换到单列)</source>
        <translation>Now: two columns (click for one)</translation>
    </message>
    <message>
        <source>当前: 单列 (点击切换到双列)</source>
        <translation>Now: one column (click for two)</translation>
    </message>
    <message>
        <source>导入文件</source>
        <translation>Import files</translation>
    </message>
    <message>
        <source>粘贴图片到当前目录</source>
        <translation>Paste image into this folder</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>复制路径</source>
        <translation>Copy path</translation>
    </message>
    <message>
        <source>在资源管理器中显示</source>
        <translation>Show in folder</translation>
    </message>
    <message>
        <source>确认删除</source>
        <translation>Confirm deletion</translation>
    </message>
    <message>
        <source>确定要删除文件 &quot;%1&quot; 吗？</source>
        <translation>Delete the file &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>附件库只存放文件，以下文件夹未放入：%1</source>
        <translation>The attachment library holds files only; these folders were not added: %1</translation>
    </message>
</context>
<context>
    <name>FrequentPhraseModel</name>
    <message>
        <source>常用短语云端删除未完成，已恢复本地数据</source>
        <translation>The frequent phrase was not deleted in the cloud; the local data has been restored</translation>
    </message>
    <message>
        <source>同步服务已切换</source>
        <translation>The sync service has changed</translation>
    </message>
    <message>
        <source>该短语已存在</source>
        <translation>This phrase already exists</translation>
    </message>
    <message>
        <source>未找到要更新的短语</source>
        <translation>The phrase to update was not found</translation>
    </message>
    <message>
        <source>短语不能为空</source>
        <translation>The phrase cannot be empty</translation>
    </message>
    <message>
        <source>短语长度不能超过 %1 个字符</source>
        <translation>A phrase cannot be longer than %1 characters</translation>
    </message>
    <message>
        <source>该短语正在同步，请稍后重试</source>
        <translation>This phrase is being synced. Please try again later</translation>
    </message>
    <message>
        <source>云端同步失败</source>
        <translation>Cloud sync failed</translation>
    </message>
    <message>
        <source>未找到要删除的短语</source>
        <translation>The phrase to delete was not found</translation>
    </message>
    <message>
        <source>云端删除失败</source>
        <translation>Could not delete in the cloud</translation>
    </message>
    <message>
        <source>常用短语正在同步，请稍后重试</source>
        <translation>Frequent phrases are being synced. Please try again later</translation>
    </message>
    <message>
        <source>未找到要移动的短语</source>
        <translation>The phrase to move was not found</translation>
    </message>
    <message>
        <source>云端排序失败</source>
        <translation>Could not save the new order in the cloud</translation>
    </message>
    <message>
        <source>新增常用短语已撤销：%1</source>
        <translation>The new frequent phrase was removed again: %1</translation>
    </message>
    <message>
        <source>修改常用短语已撤销：%1</source>
        <translation>The change to the frequent phrase was undone: %1</translation>
    </message>
    <message>
        <source>常用短语云端删除失败，已恢复本地数据</source>
        <translation>Could not delete the frequent phrase in the cloud; the local data has been restored</translation>
    </message>
    <message>
        <source>常用短语排序已撤销：%1</source>
        <translation>The new order of the frequent phrases was undone: %1</translation>
    </message>
</context>
<context>
    <name>FrequentPhraseSyncHandler</name>
    <message>
        <source>网络异常，请稍后重试</source>
        <translation>Network problem. Please try again later</translation>
    </message>
    <message>
        <source>常用短语同步已取消</source>
        <translation>Frequent phrase sync was canceled</translation>
    </message>
</context>
<context>
    <name>GeneralSettingsPage</name>
    <message>
        <source>列表序号</source>
        <translation>List numbers</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>书签参与序号</source>
        <translation>Number bookmarks</translation>
    </message>
    <message>
        <source>参与</source>
        <translation>Include</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>话术显示</source>
        <translation>Script rows</translation>
    </message>
    <message>
        <source>单行</source>
        <translation>Single line</translation>
    </message>
    <message>
        <source>多行</source>
        <translation>Multi-line</translation>
    </message>
    <message>
        <source>悬停预览</source>
        <translation>Hover preview</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>话术发送方式</source>
        <translation>Script double-click</translation>
    </message>
    <message>
        <source>输入</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>常用短语发送方式</source>
        <translation>Phrase click</translation>
    </message>
    <message>
        <source>剪贴板</source>
        <translation>Clipboard</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>On</translation>
    </message>
    <message>
        <source>附件库</source>
        <translation>Attachment library</translation>
    </message>
    <message>
        <source>搜索栏</source>
        <translation>Search bar</translation>
    </message>
    <message>
        <source>开机启动</source>
        <translation>Start at log-on</translation>
    </message>
    <message>
        <source>控制主界面顶部搜索框及按钮（书签、刷新、添加等）的显示与隐藏</source>
        <translation>Shows or hides the search box and buttons (bookmarks, refresh, add, ...) at the top of the main window</translation>
    </message>
    <message>
        <source>清空历史</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>已清空剪贴板历史</source>
        <translation>Clipboard history cleared</translation>
    </message>
    <message>
        <source>清空剪贴板历史失败</source>
        <translation>Could not clear the clipboard history</translation>
    </message>
</context>
<context>
    <name>GlobalHotkeyManager</name>
    <message>
        <source>快捷键 %1 已被其他程序占用（系统热键先到先得）。请更换 Tivra 快捷键，或关闭占用方后重新吸附再试。</source>
        <translation>The hotkey %1 is taken by another program (system hotkeys go to whoever registers first). Choose another Tivra hotkey, or close that program and dock again.</translation>
    </message>
    <message>
        <source>快捷键 %1 已被其他程序占用（系统热键先到先得）。请更换 Tivra 快捷键，或关闭占用方后再试。</source>
        <translation>The hotkey %1 is taken by another program (system hotkeys go to whoever registers first). Choose another Tivra hotkey, or close that program and try again.</translation>
    </message>
    <message>
        <source>该快捷键已被其他功能或程序占用。</source>
        <translation>This hotkey is taken by another feature or program.</translation>
    </message>
    <message>
        <source>系统拒绝注册该快捷键（错误码：%1）。</source>
        <translation>The system refused this hotkey (error code: %1).</translation>
    </message>
    <message>
        <source>快捷键已被「%1」占用</source>
        <translation>The hotkey is taken by &quot;%1&quot;</translation>
    </message>
    <message>
        <source>单独的字母、数字或编辑键不能作为全局快捷键，请加上 Ctrl、Alt 或 Shift。</source>
        <translation>A single letter, digit or editing key cannot be a global hotkey; add Ctrl, Alt or Shift.</translation>
    </message>
    <message>
        <source>该快捷键已被系统或其他程序占用，未启用。请更换快捷键。</source>
        <translation>This hotkey is taken by the system or another program and is not active. Please choose another one.</translation>
    </message>
    <message>
        <source>激活吸附底部搜索栏</source>
        <translation>Activate the docked search bar</translation>
    </message>
    <message>
        <source>吸附栏 AI 话术推荐</source>
        <translation>AI suggestions in the docked bar</translation>
    </message>
    <message>
        <source>显示/隐藏主界面</source>
        <translation>Show/hide the main window</translation>
    </message>
    <message>
        <source>开启/关闭贴顶隐藏</source>
        <translation>Turn top-edge hide on/off</translation>
    </message>
</context>
<context>
    <name>HotkeyDialog</name>
    <message>
        <source>热键设置</source>
        <translation>Hotkey settings</translation>
    </message>
    <message>
        <source>配合键(无)</source>
        <translation>None</translation>
    </message>
    <message>
        <source>配合键指 Ctrl、Alt、Shift，需先按住再按其他键（不支持 Win，易与系统快捷键冲突）</source>
        <translation>Modifiers are Ctrl, Alt and Shift, held down before the other key (Win is not supported: it clashes with system shortcuts)</translation>
    </message>
    <message>
        <source>普通键(必填)</source>
        <translation>Key (required)</translation>
    </message>
    <message>
        <source>字母、数字、F1～F12 等，点击后按下要录的键</source>
        <translation>A letter, digit, F1–F12 and so on: click, then press the key</translation>
    </message>
    <message>
        <source>普通键(可选)</source>
        <translation>Key (optional)</translation>
    </message>
    <message>
        <source>三键组合时填最后一个字母/数字键；两键同时按时也填第二个普通键</source>
        <translation>For three keys, the last letter or digit; for two keys pressed together, the second key</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>配合键：Ctrl、Alt、Shift（先按住再按别的键；不支持 Win）
普通键：字母、数字、F1～F12 等（真正触发快捷键的键）</source>
        <translation>Modifier: Ctrl, Alt, Shift (hold it, then press the other key; Win is not supported)
Key: a letter, digit, F1–F12 and so on (the key that triggers the hotkey)</translation>
    </message>
    <message>
        <source>• 只按一个键：左侧选「无」，在第一个框录普通键（如 Z、F2）
• 两个键：左侧选 Ctrl/Alt 等 + 第一个框（如 Alt+1）；或左侧选「无」同时按住两个普通键（如 G+3）
• 三个键：左侧选 Ctrl/Alt，第一个框填 Shift，第二个框填普通键（如 Ctrl+Shift+Z）
第二个框只能填字母/数字/F 键，不能填 Ctrl、Alt</source>
        <translation>• One key: choose &quot;none&quot; on the left and record the key in the first box (e.g. Z, F2)
• Two keys: choose Ctrl/Alt etc. plus the first box (e.g. Alt+1); or choose &quot;none&quot; and hold two keys together (e.g. G+3)
• Three keys: choose Ctrl/Alt, Shift in the first box and the key in the second (e.g. Ctrl+Shift+Z)
The second box takes only letters, digits and F keys, not Ctrl or Alt</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>不支持使用 Win 键（易与系统快捷键冲突），请改用 Ctrl/Alt/Shift</source>
        <translation>The Win key is not supported (it clashes with system shortcuts); use Ctrl/Alt/Shift instead</translation>
    </message>
    <message>
        <source>格式无效：单键不能用 Alt/Win；同时按两键须为两个不同的字母或数字；三键时中间须为 Shift，最后须为字母/数字/F 键等</source>
        <translation>Invalid: a single key cannot be Alt/Win; two keys pressed together must be two different letters or digits; with three keys the middle one must be Shift and the last a letter, digit, F key etc.</translation>
    </message>
    <message>
        <source>快捷键 &quot;%1&quot; 已被占用，请更换</source>
        <translation>The hotkey &quot;%1&quot; is already in use; please choose another</translation>
    </message>
    <message>
        <source>该快捷键已被系统或其他程序占用，请更换后再保存。</source>
        <translation>This hotkey is taken by the system or another program; choose another before saving.</translation>
    </message>
    <message>
        <source>已有 %1 条话术使用此快捷键（按此键将弹出选择）</source>
        <translation>%1 scripts already use this hotkey (pressing it will offer a choice)</translation>
    </message>
    <message>
        <source>特殊监听模式：请同时按住两个普通键（如 G 和 3）。仅建议临时使用；可能影响部分软件输入，用完请及时删除。</source>
        <translation>Special listening mode: hold both keys together (e.g. G and 3). Use it only for a while; it may disturb typing in some programs, so remove it when done.</translation>
    </message>
    <message>
        <source>特殊监听模式：单独使用 Ctrl/Shift 会持续监听键盘输入。仅建议临时使用；可能影响部分软件输入，用完请及时删除。</source>
        <translation>Special listening mode: Ctrl/Shift alone keeps listening to the keyboard. Use it only for a while; it may disturb typing in some programs, so remove it when done.</translation>
    </message>
    <message>
        <source>该快捷键已被其他程序占用（系统热键先到先得）。保存后可能无法生效，请更换快捷键。</source>
        <translation>Another program holds this hotkey (system hotkeys go to whoever registers first). It may not work after saving; please choose another.</translation>
    </message>
    <message>
        <source>✓ 格式有效</source>
        <translation>✓ Valid</translation>
    </message>
</context>
<context>
    <name>HotkeySettingsPage</name>
    <message>
        <source>激活吸附底部搜索栏</source>
        <translation>Docked search bar</translation>
    </message>
    <message>
        <source>设置吸附搜索栏快捷键</source>
        <translation>Docked search bar hotkey</translation>
    </message>
    <message>
        <source>激活吸附底部搜索栏必须使用组合键，例如 Ctrl+Shift+Z。</source>
        <translation>The docked search bar needs a key combination, such as Ctrl+Shift+Z.</translation>
    </message>
    <message>
        <source>吸附栏 AI 话术推荐</source>
        <translation>AI suggestions (dock)</translation>
    </message>
    <message>
        <source>设置吸附栏 AI 推荐快捷键</source>
        <translation>Docked AI suggestion hotkey</translation>
    </message>
    <message>
        <source>吸附栏 AI 推荐必须使用组合键，例如 Ctrl+Shift+A。</source>
        <translation>AI suggestions need a key combination, such as Ctrl+Shift+A.</translation>
    </message>
    <message>
        <source>显示/隐藏主界面</source>
        <translation>Show/hide main window</translation>
    </message>
    <message>
        <source>设置显示/隐藏主界面快捷键</source>
        <translation>Show/hide main window hotkey</translation>
    </message>
    <message>
        <source>显示/隐藏主界面必须使用组合键，例如 Ctrl+Q。</source>
        <translation>Showing or hiding the main window needs a key combination, such as Ctrl+Q.</translation>
    </message>
    <message>
        <source>开启/关闭贴顶隐藏</source>
        <translation>Top-edge hide on/off</translation>
    </message>
    <message>
        <source>设置贴顶隐藏快捷键</source>
        <translation>Top-edge hide hotkey</translation>
    </message>
    <message>
        <source>开启/关闭贴顶隐藏必须使用组合键，例如 Ctrl+Shift+H。</source>
        <translation>Top-edge hide needs a key combination, such as Ctrl+Shift+H.</translation>
    </message>
    <message>
        <source>应用内快捷键</source>
        <translation>In-window keys</translation>
    </message>
    <message>
        <source>激活搜索栏</source>
        <translation>Search bar</translation>
    </message>
    <message>
        <source>打开关闭附件库</source>
        <translation>Attachment library</translation>
    </message>
    <message>
        <source>仅本窗口生效，暂不支持修改</source>
        <translation>These work in this window only and cannot be changed yet</translation>
    </message>
    <message>
        <source>全局快捷键</source>
        <translation>Global hotkeys</translation>
    </message>
    <message>
        <source>启用全局快捷键</source>
        <translation>Enable global hotkeys</translation>
    </message>
    <message>
        <source>启用后可以使用全局快捷键快速发送话术到当前焦点窗口</source>
        <translation>When on, script hotkeys send scripts to the focused window from anywhere</translation>
    </message>
    <message>
        <source>点击快捷键可修改，仅支持组合键（如 Ctrl+Shift+Z）</source>
        <translation>Click a hotkey to change it; only key combinations (such as Ctrl+Shift+Z) work</translation>
    </message>
    <message>
        <source>快捷键无效</source>
        <translation>Invalid hotkey</translation>
    </message>
</context>
<context>
    <name>ImageDownloadService</name>
    <message>
        <source>下载超时</source>
        <translation>The download timed out</translation>
    </message>
</context>
<context>
    <name>ImageUploadService</name>
    <message>
        <source>图片上传正在进行，请稍后重试</source>
        <translation>An image upload is in progress. Please try again later</translation>
    </message>
    <message>
        <source>图片上传失败，请稍后重试</source>
        <translation>Image upload failed. Please try again later</translation>
    </message>
    <message>
        <source>图片上传失败：%1</source>
        <translation>Image upload failed: %1</translation>
    </message>
</context>
<context>
    <name>ImportExportManager</name>
    <message>
        <source>%1
数据库报告：%2</source>
        <translation>%1
The database reported: %2</translation>
    </message>
    <message>
        <source>
云端已收到、本机未能写入：%1。下次同步时会从云端取回。</source>
        <translation>
In the cloud but not saved on this computer: %1. The next sync brings them here.</translation>
    </message>
    <message>
        <source>本地写入失败</source>
        <translation>Local write failed</translation>
    </message>
    <message>
        <source>另一个导入正在进行，请等它结束后再导入</source>
        <translation>Another import is running. Import again once it has finished</translation>
    </message>
    <message>
        <source>导入中断：无法读回导入的临时文件（%1），请检查磁盘后重新导入同一文件，已导入的内容不会重复。</source>
        <translation>The import stopped: its temporary file could not be read back (%1). Check the disk and import the same file again; what was imported already is not added twice.</translation>
    </message>
    <message>
        <source>导入已中断：程序正在退出</source>
        <translation>The import was interrupted: the program is quitting</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1：%2 - %3</source>
        <translation>%1: %2 - %3</translation>
    </message>
    <message>
        <source>%1，共发现 %2 条问题，未开始正式导入</source>
        <translation>%1: %2 problems found; the import did not start</translation>
    </message>
    <message>
        <source>分类同步失败：%1</source>
        <translation>Category sync failed: %1</translation>
    </message>
    <message>
        <source>话术同步失败：%1</source>
        <translation>Script sync failed: %1</translation>
    </message>
    <message>
        <source>第%1行的话术相同，已合并为一条：%2</source>
        <translation>Lines %1 hold the same script and became one: %2</translation>
    </message>
    <message>
        <source>文件中有 %1 条相同的话术，已合并为一条：%2</source>
        <translation>The file holds the same script %1 times; they became one: %2</translation>
    </message>
    <message>
        <source>已导入 %1 个分类，%2 个话术，%3 条常用短语，但未能确认已写入本机磁盘（%4），断电后可能丢失。请检查磁盘后重新导入同一文件，已导入的内容不会重复。</source>
        <translation>Imported categories: %1, scripts: %2, frequent phrases: %3; but they could not be confirmed as written to this computer&apos;s disk (%4) and may be lost in a power cut. Check the disk, then import the same file again; what was imported will not be duplicated.</translation>
    </message>
    <message>
        <source>分类导入失败：%1</source>
        <translation>Category import failed: %1</translation>
    </message>
    <message>
        <source>话术导入失败：%1</source>
        <translation>Script import failed: %1</translation>
    </message>
    <message>
        <source>正在按分组批量同步分类（%1/%2）...</source>
        <translation>Syncing categories by group (%1/%2)...</translation>
    </message>
    <message>
        <source>分类服务端预检失败</source>
        <translation>Server check of the categories failed</translation>
    </message>
    <message>
        <source>分类导入结果无法对应：%1</source>
        <translation>Category import result does not match the file: %1</translation>
    </message>
    <message>
        <source>正在按分组批量同步话术（%1/%2）...</source>
        <translation>Syncing scripts by group (%1/%2)...</translation>
    </message>
    <message>
        <source>正在回写话术图片引用（%1/%2）...</source>
        <translation>Writing image references of the scripts (%1/%2)...</translation>
    </message>
    <message>
        <source>话术同步失败：%1 - 未找到分类映射</source>
        <translation>Script sync failed: %1 - its category was not found</translation>
    </message>
    <message>
        <source>话术服务端预检失败</source>
        <translation>Server check of the scripts failed</translation>
    </message>
    <message>
        <source>话术图片回写预检失败</source>
        <translation>Server check of the image references failed</translation>
    </message>
    <message>
        <source>话术导入结果无法对应：%1</source>
        <translation>Script import result does not match the file: %1</translation>
    </message>
    <message>
        <source>图片名称不合法，已拒绝读取：%1</source>
        <translation>Invalid image name, not read: %1</translation>
    </message>
    <message>
        <source>图片未全部上传成功，话术将保留无图引用：%1</source>
        <translation>Not all images were uploaded; the script is kept without images: %1</translation>
    </message>
    <message>
        <source>正在上传已导入话术关联图片（已上传 %1 张）...</source>
        <translation>Uploading the images of the imported scripts (%1 uploaded)...</translation>
    </message>
    <message>
        <source>图片管理器不可用</source>
        <translation>The image store is not available</translation>
    </message>
    <message>
        <source>图片上传超时</source>
        <translation>The image upload timed out</translation>
    </message>
    <message>
        <source>批量图片上传失败：%1</source>
        <translation>Image upload failed: %1</translation>
    </message>
    <message>
        <source>网络异常，请稍后重试</source>
        <translation>Network problem. Please try again later</translation>
    </message>
    <message>
        <source>图片上传失败：%1 %2</source>
        <translation>Image upload failed: %1 %2</translation>
    </message>
    <message>
        <source>正在同步常用短语（%1/%2）...</source>
        <translation>Syncing frequent phrases (%1/%2)...</translation>
    </message>
    <message>
        <source>同步常用短语失败：%1</source>
        <translation>Could not sync the frequent phrases: %1</translation>
    </message>
    <message>
        <source>API管理器不可用</source>
        <translation>The cloud client is not available</translation>
    </message>
    <message>
        <source>请求超时</source>
        <translation>The request timed out</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>（第%1行）</source>
        <translation> (row %1)</translation>
    </message>
    <message>
        <source>导入中...</source>
        <translation>Importing...</translation>
    </message>
    <message>
        <source>文件不存在：%1</source>
        <translation>The file does not exist: %1</translation>
    </message>
    <message>
        <source>不支持的文件格式：%1</source>
        <translation>Unsupported file format: %1</translation>
    </message>
    <message>
        <source>导入需要先登录云端账号，当前文件仅完成解析，未写入本地</source>
        <translation>Importing needs a signed-in cloud account; nothing was written locally</translation>
    </message>
    <message>
        <source>文件读取失败</source>
        <translation>Could not read the file</translation>
    </message>
    <message>
        <source>正在执行导入预校验...</source>
        <translation>Checking the file before the import...</translation>
    </message>
    <message>
        <source>Excel/CSV 导入预校验失败，本次未执行任何云端写入</source>
        <translation>The Excel/CSV check failed; nothing was written to the cloud</translation>
    </message>
    <message>
        <source>
首个问题：%1</source>
        <translation>
First problem: %1</translation>
    </message>
    <message>
        <source>正在准备云端导入...</source>
        <translation>Preparing the cloud import...</translation>
    </message>
    <message>
        <source>

已自动处理重复项：
%1</source>
        <translation>

Duplicates handled automatically:
%1</translation>
    </message>
    <message>
        <source>导入未全部完成</source>
        <translation>Import not complete</translation>
    </message>
    <message>
        <source>导入失败</source>
        <translation>Import failed</translation>
    </message>
    <message>
        <source>话术云端ID：%1</source>
        <translation>Script cloud ID: %1</translation>
    </message>
    <message>
        <source>检测到重复的话术记录，已自动保留第一条并跳过后续重复行。</source>
        <translation>Duplicate script rows found; the first was kept and the others skipped.</translation>
    </message>
    <message>
        <source>行号：%1
保留：第%2行
一级分组：%3
分类：%4
话术标题：%5
类型：%6</source>
        <translation>Found in: %1
Kept: row %2
Group: %3
Category: %4
Script title: %5
Type: %6</translation>
    </message>
    <message>
        <source>第%1行</source>
        <translation>rows %1</translation>
    </message>
    <message>
        <source>未填写</source>
        <translation>(empty)</translation>
    </message>
    <message>
        <source>书签</source>
        <translation>Bookmark</translation>
    </message>
    <message>
        <source>话术</source>
        <translation>Script</translation>
    </message>
    <message>
        <source>分类缺少有效的临时ID：%1</source>
        <translation>Category without a valid row id: %1</translation>
    </message>
    <message>
        <source>存在分类名称为空的记录（临时ID：%1）%2</source>
        <translation>A category has an empty name (row id: %1)%2</translation>
    </message>
    <message>
        <source>文件内存在重复的分类临时ID：%1（第%2行 / 第%3行）</source>
        <translation>Duplicate category row id in the file: %1 (row %2 / row %3)</translation>
    </message>
    <message>
        <source>文件内存在重复的分类匹配键：%1 / %2</source>
        <translation>Duplicate category in the file: %1 / %2</translation>
    </message>
    <message>
        <source>文件内存在重复的分类云端ID：%1（%2 / %3）</source>
        <translation>Duplicate category cloud ID in the file: %1 (%2 / %3)</translation>
    </message>
    <message>
        <source>存在话术缺少有效的临时ID</source>
        <translation>A script has no valid row id</translation>
    </message>
    <message>
        <source>存在话术缺少有效的临时ID：%1</source>
        <translation>A script has no valid row id: %1</translation>
    </message>
    <message>
        <source>临时ID %1</source>
        <translation>row id %1</translation>
    </message>
    <message>
        <source>话术类型无效：%1（临时ID：%2）</source>
        <translation>Invalid script type: %1 (row id: %2)</translation>
    </message>
    <message>
        <source>话术引用的分类不存在：%1（分类临时ID：%2）</source>
        <translation>The script&apos;s category does not exist: %1 (category row id: %2)</translation>
    </message>
    <message>
        <source>文件内存在重复的话术云端ID：%1（%2 / %3）</source>
        <translation>Duplicate script cloud ID in the file: %1 (%2 / %3)</translation>
    </message>
    <message>
        <source>话术引用的图片名称不合法，已拒绝：%1（图片：%2）</source>
        <translation>The script names an invalid image, refused: %1 (image: %2)</translation>
    </message>
    <message>
        <source>话术引用的图片不存在：%1（图片：%2）</source>
        <translation>The script&apos;s image does not exist: %1 (image: %2)</translation>
    </message>
    <message>
        <source>存在内容为空的常用短语%1</source>
        <translation>A frequent phrase is empty%1</translation>
    </message>
    <message>
        <source>常用短语超过 %1 字上限：%2</source>
        <translation>Frequent phrase longer than %1 characters: %2</translation>
    </message>
    <message>
        <source>文件内存在重复的常用短语：%1</source>
        <translation>Duplicate frequent phrase in the file: %1</translation>
    </message>
    <message>
        <source>文件内存在重复的常用短语云端ID：%1（%2 / %3）</source>
        <translation>Duplicate frequent phrase cloud ID in the file: %1 (%2 / %3)</translation>
    </message>
    <message>
        <source>本地写入一级分组失败：%1</source>
        <translation>Could not save the group locally: %1</translation>
    </message>
    <message>
        <source>本地写入分类失败：%1</source>
        <translation>Could not save the category locally: %1</translation>
    </message>
    <message>
        <source>话术本地落库失败：%1 - 未找到分类映射</source>
        <translation>Could not save the script locally: %1 - its category was not found</translation>
    </message>
    <message>
        <source>本地写入话术失败：%1</source>
        <translation>Could not save the script locally: %1</translation>
    </message>
    <message>
        <source>本地写入常用短语失败：%1</source>
        <translation>Could not save the frequent phrase locally: %1</translation>
    </message>
    <message>
        <source>云端导入成功，但本地数据库提交失败</source>
        <translation>Imported to the cloud, but saving to the local database failed</translation>
    </message>
    <message>
        <source>，其余内容未导入。
原因：%1
稍后可重新导入同一文件，已导入的内容不会重复。</source>
        <translation>; the rest was not imported.
Reason: %1
You can import the same file again later; what was imported is not duplicated.</translation>
    </message>
    <message>
        <source>本地写入失败：%1</source>
        <translation>Local write failed: %1</translation>
    </message>
    <message>
        <source>正在写入本地数据库（%1/%2）...</source>
        <translation>Saving to the local database (%1/%2)...</translation>
    </message>
    <message>
        <source>正在保存导入的数据（%1 秒）...</source>
        <translation>Saving the imported data (%1 s)...</translation>
    </message>
    <message>
        <source>导入未全部完成：已导入 %1</source>
        <translation>Import not complete: imported %1</translation>
    </message>
    <message numerus="yes">
        <source>

以下内容未导入或未完整导入（%n 项）：</source>
        <translation>
            <numerusform>

Not imported, or not imported in full (%n item):</numerusform>
            <numerusform>

Not imported, or not imported in full (%n items):</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>
……另有 %n 项未列出</source>
        <translation>
            <numerusform>
… and %n more not listed</numerusform>
            <numerusform>
… and %n more not listed</numerusform>
        </translation>
    </message>
    <message>
        <source>无法读取图片文件：%1（话术：%2）</source>
        <translation>Cannot read the image file: %1 (script: %2)</translation>
    </message>
    <message>
        <source>图片文件为空：%1（话术：%2）</source>
        <translation>The image file is empty: %1 (script: %2)</translation>
    </message>
    <message>
        <source>导入完成：%1</source>
        <translation>Import complete: %1</translation>
    </message>
    <message>
        <source>
注意：这些行的话术内容不同，只导入了第%1行的内容，其他行的内容未导入。</source>
        <translation>
Note: the texts of these rows differ; only the text of row %1 was imported, the other rows&apos; texts were not.</translation>
    </message>
    <message>
        <source>无法记录正在进行的导入：%1
原因：%2
导入未开始，请检查磁盘空间和权限后重试。</source>
        <translation>Cannot record the running import: %1
Reason: %2
The import did not start. Check the disk space and permissions, then try again.</translation>
    </message>
    <message>
        <source>正在等待磁盘写入导入记录……
磁盘较慢，写入完成后导入会自动开始；也可以取消这次导入。</source>
        <translation>Waiting for the disk to save the import record…
The disk is slow; the import starts by itself once the record is saved. You can also cancel this import.</translation>
    </message>
    <message>
        <source>取消导入</source>
        <translation>Cancel import</translation>
    </message>
    <message>
        <source>导入已取消：文件中的内容均未导入</source>
        <translation>Import cancelled: nothing of the file was imported</translation>
    </message>
    <message>
        <source>导入已取消：等待磁盘期间账号已退出或切换，文件中的内容均未导入</source>
        <translation>Import cancelled: the account signed out or changed while the import waited for the disk; nothing of the file was imported</translation>
    </message>
    <message>
        <source>（另有 %1已在库中，已合并）</source>
        <translation> (%1 more were already in the library and were merged)</translation>
    </message>
    <message>
        <source>图片过大（超过 %1），无法上传，已跳过：%2（话术：%3）</source>
        <translation>Image too large to upload (over %1), skipped: %2 (script: %3)</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
</context>
<context>
    <name>ImportExportPage</name>
    <message>
        <source>导入正在等待磁盘：导入记录写入完成后才会开始。磁盘较慢时需要多等一会儿。</source>
        <translation>The import is waiting for the disk: it starts once its record is saved. A slow disk may take a while.</translation>
    </message>
    <message>
        <source>Tivra 格式 - MiolanAI·客服聊天助手专属</source>
        <translation>Tivra format - for MiolanAI only</translation>
    </message>
    <message>
        <source>完整的数据备份格式，自动导出所有分类、话术、常用短语、图片等信息。单个分类分享请使用分享码功能。</source>
        <translation>A complete backup: all categories, scripts, frequent phrases and images. To share one category, use a share code.</translation>
    </message>
    <message>
        <source>导出 Tivra 文件</source>
        <translation>Export Tivra file</translation>
    </message>
    <message>
        <source>导入 Tivra 文件</source>
        <translation>Import Tivra file</translation>
    </message>
    <message>
        <source>Excel / CSV - 通用格式</source>
        <translation>Excel / CSV - common format</translation>
    </message>
    <message>
        <source>导出 Excel 文件</source>
        <translation>Export Excel</translation>
    </message>
    <message>
        <source>导入 Excel 文件</source>
        <translation>Import Excel</translation>
    </message>
    <message>
        <source>下载导入模板</source>
        <translation>Save template</translation>
    </message>
    <message>
        <source>MiolanAI·客服聊天助手导出的 Excel 可直接导入，含「话术数据」和「常用短语」两个工作表。其他来源请先下载模板，并按模板格式整理。</source>
        <translation>Excel files exported by MiolanAI import directly (sheets &quot;话术数据&quot; and &quot;常用短语&quot;). For other sources, save the template and arrange the data in its format.</translation>
    </message>
    <message>
        <source>导入规则：有则更新，无则新增，自动去重。</source>
        <translation>Import rule: existing records are updated, new ones added, duplicates removed.</translation>
    </message>
    <message>
        <source>权限限制</source>
        <translation>Permission</translation>
    </message>
    <message>
        <source>您当前处于团队只读模式，无法导出数据。</source>
        <translation>You are in team read-only mode and cannot export data.</translation>
    </message>
    <message>
        <source>您当前处于团队只读模式，无法导入数据。</source>
        <translation>You are in team read-only mode and cannot import data.</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>当前没有可导出的分类数据</source>
        <translation>There are no categories to export</translation>
    </message>
    <message>
        <source>Tivra 文件 (*.tivra)</source>
        <translation>Tivra files (*.tivra)</translation>
    </message>
    <message>
        <source>当前没有可导出的分类或常用短语</source>
        <translation>There are no categories or frequent phrases to export</translation>
    </message>
    <message>
        <source>常用短语</source>
        <translation>Frequent phrases</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>请至少选择一个分类进行导出</source>
        <translation>Choose at least one category to export</translation>
    </message>
    <message>
        <source>Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv)</source>
        <translation>Excel workbook (*.xlsx);;CSV file (*.csv)</translation>
    </message>
    <message>
        <source>文件：%1

规则：有则更新，无则新增，自动去重</source>
        <translation>File: %1

Rule: existing records are updated, new ones added, duplicates removed</translation>
    </message>
    <message>
        <source>导入确认</source>
        <translation>Confirm import</translation>
    </message>
    <message>
        <source>导入完成</source>
        <translation>Import complete</translation>
    </message>
    <message>
        <source>选择 Tivra 文件</source>
        <translation>Choose a Tivra file</translation>
    </message>
    <message>
        <source>选择 Excel / CSV 文件</source>
        <translation>Choose an Excel / CSV file</translation>
    </message>
    <message>
        <source>Excel 文件 (*.xlsx *.xls);;CSV 文件 (*.csv)</source>
        <translation>Excel files (*.xlsx *.xls);;CSV files (*.csv)</translation>
    </message>
    <message>
        <source>保存导入模板</source>
        <translation>Save import template</translation>
    </message>
    <message>
        <source>模板已保存到：%1</source>
        <translation>Template saved to: %1</translation>
    </message>
    <message>
        <source>模板保存失败</source>
        <translation>Could not save the template</translation>
    </message>
    <message>
        <source>

您当前处于团队只读模式，无法导入数据。</source>
        <translation>

You are in team read-only mode and cannot import data.</translation>
    </message>
    <message>
        <source>

该文件已不存在，无法重新导入。</source>
        <translation>

The file no longer exists and cannot be imported again.</translation>
    </message>
    <message>
        <source>导入未完成</source>
        <translation>Unfinished import</translation>
    </message>
    <message>
        <source>

是否现在重新导入这个文件？已导入的内容不会重复。</source>
        <translation>

Import this file again now? What was already imported is not duplicated.</translation>
    </message>
    <message>
        <source>文件已保存到：%1</source>
        <translation>File saved to: %1</translation>
    </message>
    <message numerus="yes">
        <source>以下 %n 项未导出：</source>
        <translation>
            <numerusform>%n item was not exported:</numerusform>
            <numerusform>%n items were not exported:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>……另有 %n 项</source>
        <translation>
            <numerusform>… and %n more</numerusform>
            <numerusform>… and %n more</numerusform>
        </translation>
    </message>
    <message>
        <source>导出完成，部分内容未导出</source>
        <translation>Export finished; some content was not exported</translation>
    </message>
    <message>
        <source>导出完成</source>
        <translation>Export finished</translation>
    </message>
    <message>
        <source>
选择“以后再说”，下次启动时会再次询问。</source>
        <translation>
Choose &quot;Later&quot; to be asked again at the next start.</translation>
    </message>
    <message>
        <source>重新导入</source>
        <translation>Import again</translation>
    </message>
    <message>
        <source>放弃这次导入</source>
        <translation>Discard this import</translation>
    </message>
    <message>
        <source>以后再说</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>写入文件时出错</source>
        <translation>An error occurred while writing the file</translation>
    </message>
</context>
<context>
    <name>ImportExportTexts</name>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%n 个分类</source>
        <translation>
            <numerusform>%n category</numerusform>
            <numerusform>%n categories</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个话术</source>
        <translation>
            <numerusform>%n script</numerusform>
            <numerusform>%n scripts</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 条常用短语</source>
        <translation>
            <numerusform>%n frequent phrase</numerusform>
            <numerusform>%n frequent phrases</numerusform>
        </translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>服务器拒绝了请求</source>
        <translation>The server refused the request</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>The folder does not exist</translation>
    </message>
    <message>
        <source>“%1”不是文件夹</source>
        <translation>“%1” is not a folder</translation>
    </message>
    <message>
        <source>已有同名的文件夹</source>
        <translation>A folder of that name exists</translation>
    </message>
    <message>
        <source>无法在该文件夹中创建文件</source>
        <translation>No file can be created in that folder</translation>
    </message>
    <message>
        <source>无法写入文件：%1
原因：%2
请选择其他文件夹后重试。</source>
        <translation>Cannot write the file: %1
Reason: %2
Choose another folder and try again.</translation>
    </message>
</context>
<context>
    <name>ImportRunRecord</name>
    <message>
        <source>
另有 %1已发往云端，中断时尚未收到答复，可能也已收到。</source>
        <translation>
%1 more had been sent to the cloud with no answer yet when it stopped; they may have arrived too.</translation>
    </message>
    <message>
        <source>磁盘仍未完成上一次写入</source>
        <translation>the disk has not finished the previous write yet</translation>
    </message>
    <message numerus="yes">
        <source>磁盘在 %n 秒内未完成写入</source>
        <translation>
            <numerusform>the disk did not finish the write within %n second</numerusform>
            <numerusform>the disk did not finish the write within %n seconds</numerusform>
        </translation>
    </message>
    <message>
        <source>上次导入没有完成：%1</source>
        <translation>The last import did not finish: %1</translation>
    </message>
    <message>
        <source>
开始于 %1。</source>
        <translation>
Started at %1.</translation>
    </message>
    <message>
        <source>
中断时文件还在读取中，云端尚未收到内容。</source>
        <translation>
It stopped while the file was being read; nothing had reached the cloud.</translation>
    </message>
    <message>
        <source>
中断前云端已收到：%1。</source>
        <translation>
Before it stopped, the cloud had received %1.</translation>
    </message>
    <message numerus="yes">
        <source>%1/%n 个分类</source>
        <translation>
            <numerusform>%1/%n category</numerusform>
            <numerusform>%1/%n categories</numerusform>
        </translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%1/%n 个话术</source>
        <translation>
            <numerusform>%1/%n script</numerusform>
            <numerusform>%1/%n scripts</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1/%n 条常用短语</source>
        <translation>
            <numerusform>%1/%n frequent phrase</numerusform>
            <numerusform>%1/%n frequent phrases</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>IncrementalProcessor</name>
    <message>
        <source>正在处理删除操作...</source>
        <translation>Processing deletions...</translation>
    </message>
    <message>
        <source>正在同步一级分组...</source>
        <translation>Syncing groups...</translation>
    </message>
    <message>
        <source>正在同步分类...</source>
        <translation>Syncing categories...</translation>
    </message>
    <message>
        <source>正在同步话术...</source>
        <translation>Syncing scripts...</translation>
    </message>
    <message>
        <source>正在下载话术图片...</source>
        <translation>Downloading images of the scripts...</translation>
    </message>
    <message>
        <source>正在同步常用短语...</source>
        <translation>Syncing frequent phrases...</translation>
    </message>
</context>
<context>
    <name>InternalSidebar</name>
    <message>
        <source>附件库</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>当前文件夹: %1</source>
        <translation>Current folder: %1</translation>
    </message>
</context>
<context>
    <name>LanguageDropdown</name>
    <message>
        <source>自动检测</source>
        <translation>Detect automatically</translation>
    </message>
    <message>
        <source>选择语言</source>
        <translation>Choose language</translation>
    </message>
    <message>
        <source>搜索语言...</source>
        <translation>Search languages...</translation>
    </message>
</context>
<context>
    <name>LanguageSelector</name>
    <message>
        <source>搜索语言...</source>
        <translation>Search languages...</translation>
    </message>
</context>
<context>
    <name>LanguageSettingsPage</name>
    <message>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>正在切换语言，请稍候...</source>
        <translation>Switching the language, please wait...</translation>
    </message>
</context>
<context>
    <name>LanguageUtils</name>
    <message>
        <source>自动检测</source>
        <translation>Detect automatically</translation>
    </message>
    <message>
        <source>中文(简体)</source>
        <translation>Chinese (Simplified)</translation>
    </message>
    <message>
        <source>中文(繁体)</source>
        <translation>Chinese (Traditional)</translation>
    </message>
    <message>
        <source>英语</source>
        <translation>English</translation>
    </message>
    <message>
        <source>日语</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>韩语</source>
        <translation>Korean</translation>
    </message>
    <message>
        <source>法语</source>
        <translation>French</translation>
    </message>
    <message>
        <source>德语</source>
        <translation>German</translation>
    </message>
    <message>
        <source>西班牙语</source>
        <translation>Spanish</translation>
    </message>
    <message>
        <source>俄语</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>意大利语</source>
        <translation>Italian</translation>
    </message>
    <message>
        <source>葡萄牙语</source>
        <translation>Portuguese</translation>
    </message>
    <message>
        <source>荷兰语</source>
        <translation>Dutch</translation>
    </message>
    <message>
        <source>阿拉伯语</source>
        <translation>Arabic</translation>
    </message>
    <message>
        <source>泰语</source>
        <translation>Thai</translation>
    </message>
    <message>
        <source>越南语</source>
        <translation>Vietnamese</translation>
    </message>
    <message>
        <source>马来语</source>
        <translation>Malay</translation>
    </message>
    <message>
        <source>印尼语</source>
        <translation>Indonesian</translation>
    </message>
    <message>
        <source>印地语</source>
        <translation>Hindi</translation>
    </message>
    <message>
        <source>缅甸语</source>
        <translation>Burmese</translation>
    </message>
    <message>
        <source>挪威语</source>
        <translation>Norwegian</translation>
    </message>
    <message>
        <source>瑞典语</source>
        <translation>Swedish</translation>
    </message>
    <message>
        <source>丹麦语</source>
        <translation>Danish</translation>
    </message>
    <message>
        <source>芬兰语</source>
        <translation>Finnish</translation>
    </message>
    <message>
        <source>希腊语</source>
        <translation>Greek</translation>
    </message>
    <message>
        <source>匈牙利语</source>
        <translation>Hungarian</translation>
    </message>
    <message>
        <source>捷克语</source>
        <translation>Czech</translation>
    </message>
    <message>
        <source>波兰语</source>
        <translation>Polish</translation>
    </message>
    <message>
        <source>保加利亚语</source>
        <translation>Bulgarian</translation>
    </message>
    <message>
        <source>爱沙尼亚语</source>
        <translation>Estonian</translation>
    </message>
    <message>
        <source>拉脱维亚语</source>
        <translation>Latvian</translation>
    </message>
    <message>
        <source>立陶宛语</source>
        <translation>Lithuanian</translation>
    </message>
    <message>
        <source>斯洛文尼亚语</source>
        <translation>Slovenian</translation>
    </message>
    <message>
        <source>斯洛伐克语</source>
        <translation>Slovak</translation>
    </message>
    <message>
        <source>罗马尼亚语</source>
        <translation>Romanian</translation>
    </message>
    <message>
        <source>土耳其语</source>
        <translation>Turkish</translation>
    </message>
    <message>
        <source>希伯来语</source>
        <translation>Hebrew</translation>
    </message>
    <message>
        <source>波斯语</source>
        <translation>Persian</translation>
    </message>
    <message>
        <source>乌尔都语</source>
        <translation>Urdu</translation>
    </message>
    <message>
        <source>孟加拉语</source>
        <translation>Bengali</translation>
    </message>
    <message>
        <source>泰米尔语</source>
        <translation>Tamil</translation>
    </message>
    <message>
        <source>泰卢固语</source>
        <translation>Telugu</translation>
    </message>
    <message>
        <source>古吉拉特语</source>
        <translation>Gujarati</translation>
    </message>
    <message>
        <source>卡纳达语</source>
        <translation>Kannada</translation>
    </message>
    <message>
        <source>马拉雅拉姆语</source>
        <translation>Malayalam</translation>
    </message>
    <message>
        <source>马拉地语</source>
        <translation>Marathi</translation>
    </message>
    <message>
        <source>旁遮普语</source>
        <translation>Punjabi</translation>
    </message>
    <message>
        <source>尼泊尔语</source>
        <translation>Nepali</translation>
    </message>
    <message>
        <source>僧伽罗语</source>
        <translation>Sinhala</translation>
    </message>
    <message>
        <source>高棉语</source>
        <translation>Khmer</translation>
    </message>
    <message>
        <source>老挝语</source>
        <translation>Lao</translation>
    </message>
    <message>
        <source>格鲁吉亚语</source>
        <translation>Georgian</translation>
    </message>
    <message>
        <source>亚美尼亚语</source>
        <translation>Armenian</translation>
    </message>
    <message>
        <source>阿塞拜疆语</source>
        <translation>Azerbaijani</translation>
    </message>
    <message>
        <source>哈萨克语</source>
        <translation>Kazakh</translation>
    </message>
    <message>
        <source>吉尔吉斯语</source>
        <translation>Kyrgyz</translation>
    </message>
    <message>
        <source>乌兹别克语</source>
        <translation>Uzbek</translation>
    </message>
    <message>
        <source>塔吉克语</source>
        <translation>Tajik</translation>
    </message>
    <message>
        <source>蒙古语</source>
        <translation>Mongolian</translation>
    </message>
    <message>
        <source>藏语</source>
        <translation>Tibetan</translation>
    </message>
    <message>
        <source>维吾尔语</source>
        <translation>Uyghur</translation>
    </message>
    <message>
        <source>斯瓦希里语</source>
        <translation>Swahili</translation>
    </message>
    <message>
        <source>约鲁巴语</source>
        <translation>Yoruba</translation>
    </message>
    <message>
        <source>伊博语</source>
        <translation>Igbo</translation>
    </message>
    <message>
        <source>豪萨语</source>
        <translation>Hausa</translation>
    </message>
    <message>
        <source>阿姆哈拉语</source>
        <translation>Amharic</translation>
    </message>
    <message>
        <source>索马里语</source>
        <translation>Somali</translation>
    </message>
    <message>
        <source>祖鲁语</source>
        <translation>Zulu</translation>
    </message>
    <message>
        <source>南非荷兰语</source>
        <translation>Afrikaans</translation>
    </message>
    <message>
        <source>科萨语</source>
        <translation>Xhosa</translation>
    </message>
    <message>
        <source>修纳语</source>
        <translation>Shona</translation>
    </message>
    <message>
        <source>马拉加斯语</source>
        <translation>Malagasy</translation>
    </message>
    <message>
        <source>冰岛语</source>
        <translation>Icelandic</translation>
    </message>
    <message>
        <source>爱尔兰语</source>
        <translation>Irish</translation>
    </message>
    <message>
        <source>威尔士语</source>
        <translation>Welsh</translation>
    </message>
    <message>
        <source>苏格兰语</source>
        <translation>Scottish Gaelic</translation>
    </message>
    <message>
        <source>巴斯克语</source>
        <translation>Basque</translation>
    </message>
    <message>
        <source>加泰罗尼亚语</source>
        <translation>Catalan</translation>
    </message>
    <message>
        <source>加利西亚语</source>
        <translation>Galician</translation>
    </message>
    <message>
        <source>马耳他语</source>
        <translation>Maltese</translation>
    </message>
    <message>
        <source>阿尔巴尼亚语</source>
        <translation>Albanian</translation>
    </message>
    <message>
        <source>马其顿语</source>
        <translation>Macedonian</translation>
    </message>
    <message>
        <source>塞尔维亚语</source>
        <translation>Serbian</translation>
    </message>
    <message>
        <source>克罗地亚语</source>
        <translation>Croatian</translation>
    </message>
    <message>
        <source>波斯尼亚语</source>
        <translation>Bosnian</translation>
    </message>
    <message>
        <source>黑山语</source>
        <translation>Montenegrin</translation>
    </message>
    <message>
        <source>乌克兰语</source>
        <translation>Ukrainian</translation>
    </message>
    <message>
        <source>白俄罗斯语</source>
        <translation>Belarusian</translation>
    </message>
    <message>
        <source>拉丁语</source>
        <translation>Latin</translation>
    </message>
    <message>
        <source>世界语</source>
        <translation>Esperanto</translation>
    </message>
    <message>
        <source>未知语言</source>
        <translation>Unknown language</translation>
    </message>
</context>
<context>
    <name>LibraryExporter</name>
    <message>
        <source>导出中...</source>
        <translation>Exporting...</translation>
    </message>
    <message>
        <source>正在从云端同步最新数据...</source>
        <translation>Syncing the latest data from the cloud...</translation>
    </message>
    <message>
        <source>云端同步失败，已取消导出，请稍后重试</source>
        <translation>Cloud sync failed, export cancelled. Please try again later.</translation>
    </message>
    <message>
        <source>导出了 %1</source>
        <translation>Exported %1</translation>
    </message>
    <message>
        <source>原因：%1</source>
        <translation>Reason: %1</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>云端同步没有在限定时间内结束</source>
        <translation>the cloud sync did not finish in time</translation>
    </message>
</context>
<context>
    <name>LoadingOverlay</name>
    <message>
        <source>正在处理...</source>
        <translation>Working...</translation>
    </message>
</context>
<context>
    <name>LocalHotkeyManager</name>
    <message>
        <source>快捷键已被「%1」占用</source>
        <translation>The hotkey is taken by &quot;%1&quot;</translation>
    </message>
    <message>
        <source>该快捷键只能在全局快捷键开启时使用。</source>
        <translation>This hotkey works only while global hotkeys are on.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MiolanAI·客服聊天助手</source>
        <translation>MiolanAI · Customer Service Chat Assistant</translation>
    </message>
    <message>
        <source>开启吸附</source>
        <translation>Dock beside chat</translation>
    </message>
    <message>
        <source>开启贴顶隐藏</source>
        <translation>Hide at the top edge</translation>
    </message>
    <message>
        <source>正在登录</source>
        <translation>Signing in</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>账号已在新电脑登录，本机已退出。</source>
        <translation>Your account signed in on another computer; this one has been signed out.</translation>
    </message>
    <message>
        <source>每个账号最多支持 2 台电脑同时登录。</source>
        <translation>Each account can be signed in on at most 2 computers at once.</translation>
    </message>
    <message>
        <source>登录状态已过期，请重新登录</source>
        <translation>Your session has expired. Please sign in again.</translation>
    </message>
    <message>
        <source>翻译错误</source>
        <translation>Translation error</translation>
    </message>
    <message>
        <source>当前侧边吸附和底部搜索栏均处于“关闭”状态，请先在设置中开启其中一个再使用吸附功能。</source>
        <translation>Both the side dock and the bottom search bar are turned off. Turn one of them on in Settings before docking.</translation>
    </message>
    <message>
        <source>请先在吸附设置中勾选支持的应用（如 QQ、微信等），才能开启吸附。</source>
        <translation>Select the supported apps (such as QQ or WeChat) in the dock settings before turning docking on.</translation>
    </message>
    <message>
        <source>吸附</source>
        <translation>Dock</translation>
    </message>
    <message>
        <source>去设置</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>未命名话术</source>
        <translation>Untitled script</translation>
    </message>
    <message>
        <source>%1 · 「%2」</source>
        <translation>%1 · &quot;%2&quot;</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>1 个快捷键未能启用</source>
        <translation>1 hotkey could not be enabled</translation>
    </message>
    <message>
        <source>%1 个快捷键未能启用</source>
        <translation>%1 hotkeys could not be enabled</translation>
    </message>
    <message>
        <source>等其余 %1 条</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>话术快捷键：在对应话术上右键 → 设置快捷键 更换。</source>
        <translation>Script hotkeys: right-click the script → Set hotkey to change it.</translation>
    </message>
    <message>
        <source>全局功能快捷键：请到 设置 → 快捷按键 更换。</source>
        <translation>Global hotkeys: change them in Settings → Hotkeys.</translation>
    </message>
    <message>
        <source>激活吸附底部搜索栏</source>
        <translation>Activate the docked search bar</translation>
    </message>
    <message>
        <source>吸附栏 AI 话术推荐</source>
        <translation>AI suggestions in the docked bar</translation>
    </message>
    <message>
        <source>显示/隐藏主界面</source>
        <translation>Show/hide the main window</translation>
    </message>
    <message>
        <source>开启/关闭贴顶隐藏</source>
        <translation>Turn top-edge hide on/off</translation>
    </message>
    <message>
        <source>侧边吸附开启时无法使用贴顶隐藏</source>
        <translation>Top-edge hide is unavailable while the side dock is on</translation>
    </message>
    <message>
        <source>退出AI助手</source>
        <translation>Exit AI assistant</translation>
    </message>
    <message>
        <source>进入AI助手</source>
        <translation>Open AI assistant</translation>
    </message>
    <message>
        <source>隐藏常用短语/剪贴板区</source>
        <translation>Hide the frequent phrase/clipboard area</translation>
    </message>
    <message>
        <source>显示常用短语/剪贴板区</source>
        <translation>Show the frequent phrase/clipboard area</translation>
    </message>
    <message>
        <source>关闭附件库 (F4)</source>
        <translation>Close attachment library (F4)</translation>
    </message>
    <message>
        <source>打开附件库 (F4)</source>
        <translation>Open attachment library (F4)</translation>
    </message>
    <message>
        <source>取消吸附</source>
        <translation>Undock</translation>
    </message>
    <message>
        <source>取消贴顶隐藏</source>
        <translation>Stop hiding at the top edge</translation>
    </message>
    <message>
        <source>吸附状态下不可使用贴顶隐藏</source>
        <translation>Top-edge hide is unavailable while docked</translation>
    </message>
    <message>
        <source>取消置顶</source>
        <translation>Stop keeping on top</translation>
    </message>
    <message>
        <source>开启置顶</source>
        <translation>Keep on top</translation>
    </message>
    <message>
        <source>账号已在新电脑登录，本机已退出，请重新登录</source>
        <translation>Your account signed in on another computer; this one has been signed out. Please sign in again</translation>
    </message>
</context>
<context>
    <name>MainWindowFrequentPhrasePanel</name>
    <message>
        <source>常用短语</source>
        <translation>Frequent phrases</translation>
    </message>
    <message>
        <source>剪贴板</source>
        <translation>Clipboard</translation>
    </message>
    <message>
        <source>新增常用短语</source>
        <translation>Add frequent phrase</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>清空剪贴板历史</source>
        <translation>Clear clipboard history</translation>
    </message>
    <message>
        <source>左键点击条目即可粘贴到目标窗口；右键可重新复制、删除或清空历史。</source>
        <translation>Left-click an entry to paste it into the target window; right-click to copy it again, delete it or clear the history.</translation>
    </message>
    <message>
        <source>自动记录最近复制的文本、图片、图文和文件（最多 10 条）。</source>
        <translation>Recently copied text, images, text with images and files are recorded automatically (up to 10 entries).</translation>
    </message>
    <message>
        <source>左键点击短语即可发送；右键可编辑、删除或调整排序；点 + 可新增短语。</source>
        <translation>Left-click a phrase to send it; right-click to edit, delete or reorder it; click + to add a phrase.</translation>
    </message>
    <message>
        <source>点状态栏眼睛图标可隐藏主窗口常用短语/剪贴板区。</source>
        <translation>Click the eye icon in the status bar to hide the frequent phrase/clipboard area of the main window.</translation>
    </message>
    <message>
        <source>原文件已不存在</source>
        <translation>The original file no longer exists</translation>
    </message>
    <message>
        <source>图片文件已不存在</source>
        <translation>The image file no longer exists</translation>
    </message>
    <message>
        <source>已复制到剪贴板</source>
        <translation>Copied to the clipboard</translation>
    </message>
    <message>
        <source>内容超过常用短语上限（%1 字），请先编辑缩短</source>
        <translation>The text is longer than a frequent phrase allows (%1 characters). Shorten it first</translation>
    </message>
    <message>
        <source>已存为常用短语</source>
        <translation>Saved as a frequent phrase</translation>
    </message>
    <message>
        <source>存为常用短语失败</source>
        <translation>Could not save as a frequent phrase</translation>
    </message>
    <message>
        <source>清空剪贴板历史失败</source>
        <translation>Could not clear the clipboard history</translation>
    </message>
    <message>
        <source>常用短语暂不可用，请稍后重试</source>
        <translation>Frequent phrases are unavailable right now. Please try again later</translation>
    </message>
    <message>
        <source>请输入常用短语内容</source>
        <translation>Enter the phrase text</translation>
    </message>
    <message>
        <source>新增常用短语失败</source>
        <translation>Could not add the frequent phrase</translation>
    </message>
    <message>
        <source>编辑常用短语</source>
        <translation>Edit frequent phrase</translation>
    </message>
    <message>
        <source>编辑常用短语失败</source>
        <translation>Could not edit the frequent phrase</translation>
    </message>
    <message>
        <source>删除常用短语失败</source>
        <translation>Could not delete the frequent phrase</translation>
    </message>
</context>
<context>
    <name>MainWindowOverlayController</name>
    <message>
        <source>正在加载分类</source>
        <translation>Loading categories</translation>
    </message>
    <message>
        <source>正在下载话术</source>
        <translation>Downloading scripts</translation>
    </message>
    <message>
        <source>正在从云端同步所有分类和话术...</source>
        <translation>Syncing all categories and scripts from the cloud...</translation>
    </message>
    <message>
        <source>正在从云端刷新当前分类的话术</source>
        <translation>Refreshing the scripts of the current category from the cloud</translation>
    </message>
    <message>
        <source>首次全量同步</source>
        <translation>First full sync</translation>
    </message>
    <message>
        <source>正在同步分类</source>
        <translation>Syncing categories</translation>
    </message>
    <message>
        <source>正在同步话术</source>
        <translation>Syncing scripts</translation>
    </message>
    <message>
        <source>正在处理删除操作</source>
        <translation>Processing deletions</translation>
    </message>
    <message>
        <source>正在下载图片</source>
        <translation>Downloading images</translation>
    </message>
</context>
<context>
    <name>MoveToCategoryDialog</name>
    <message>
        <source>默认分组</source>
        <translation>Default group</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>选择目标分类</source>
        <translation>Choose the target category</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>分类</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>落点</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>分类末尾</source>
        <translation>End of the category</translation>
    </message>
    <message>
        <source>分类顶部（第一个书签之前）</source>
        <translation>Top of the category (before the first bookmark)</translation>
    </message>
    <message>
        <source>书签 #%1</source>
        <translation>Bookmark #%1</translation>
    </message>
</context>
<context>
    <name>MultiCategorySelectDialog</name>
    <message>
        <source>选择分类</source>
        <translation>Choose category</translation>
    </message>
    <message>
        <source>全选/取消全选</source>
        <translation>Select all/none</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>%1分类选择</source>
        <translation>%1: choose categories</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
</context>
<context>
    <name>MultiLineCategoryTabs</name>
    <message>
        <source>添加分类</source>
        <translation>Add category</translation>
    </message>
    <message>
        <source>选择标签颜色</source>
        <translation>Choose tab color</translation>
    </message>
    <message>
        <source>设置背景色</source>
        <translation>Set background color</translation>
    </message>
    <message>
        <source>恢复默认背景色</source>
        <translation>Restore default background color</translation>
    </message>
</context>
<context>
    <name>NewUserGuideOverlay</name>
    <message>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>👋 欢迎使用！</source>
        <translation>👋 Welcome!</translation>
    </message>
    <message>
        <source>点击这个「+」按钮，创建你的第一个分组。</source>
        <translation>Click this &quot;+&quot; button to create your first group.</translation>
    </message>
    <message>
        <source>创建分类</source>
        <translation>Create a category</translation>
    </message>
    <message>
        <source>在分组下新建一个分类，方便整理不同场景的话术。</source>
        <translation>Create a category in the group to organize scripts for different situations.</translation>
    </message>
    <message>
        <source>创建话术</source>
        <translation>Create a script</translation>
    </message>
    <message>
        <source>在分类下新增第一条话术，开始搭建你的内容。</source>
        <translation>Add your first script to the category and start building your content.</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>去设置</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>我知道了</source>
        <translation>Got it</translation>
    </message>
    <message>
        <source>这里可以设置窗口吸附等功能。更多帮助请查看 %1。</source>
        <translation>Set up window docking and other features here. For more help, see %1.</translation>
    </message>
    <message>
        <source>分类按分组整理。需要时点击这个「+」按钮再添加一个分组。</source>
        <translation>Categories are organized in groups. Click this &quot;+&quot; button to add another group when you need one.</translation>
    </message>
    <message>
        <source>点击「+」再新建一个分类，方便整理不同场景的话术。</source>
        <translation>Click &quot;+&quot; to create another category and organize scripts for different situations.</translation>
    </message>
    <message>
        <source>点击这里在当前分类下再添加一条话术。</source>
        <translation>Click here to add another script to the current category.</translation>
    </message>
    <message>
        <source>遇到问题时，点击这里查看使用指南：%1。</source>
        <translation>If you get stuck, click here to read the user guide: %1.</translation>
    </message>
    <message>
        <source>查看帮助</source>
        <translation>Open Help</translation>
    </message>
</context>
<context>
    <name>PathNavigationWidget</name>
    <message>
        <source>后退</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>前进</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>上级目录</source>
        <translation>Up one folder</translation>
    </message>
    <message>
        <source>主目录</source>
        <translation>Home folder</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>设置无法保存</source>
        <translation>Settings cannot be saved</translation>
    </message>
    <message>
        <source>设置文件无法写入：
%1
磁盘可能已满，或该文件夹不可写入。本次运行中更改的设置在退出后不会保留。</source>
        <translation>The settings file cannot be written:
%1
The disk may be full, or the folder may not be writable. Settings changed in this session are lost when the program closes.</translation>
    </message>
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
    <message>
        <source>团队权限已更新，正在同步最新内容...</source>
        <translation>Team permissions were updated. Syncing the latest content...</translation>
    </message>
    <message>
        <source>MiolanAI·客服聊天助手</source>
        <translation>MiolanAI · Customer Service Chat Assistant</translation>
    </message>
    <message>
        <source>正在登录</source>
        <translation>Signing in</translation>
    </message>
    <message>
        <source>自动登录失败，请重新登录</source>
        <translation>Automatic sign-in failed. Please sign in again.</translation>
    </message>
    <message>
        <source>系统错误</source>
        <translation>System Error</translation>
    </message>
    <message>
        <source>无法初始化云服务，应用将退出。</source>
        <translation>The cloud service could not be started. The application will now exit.</translation>
    </message>
    <message>
        <source>无法初始化数据库管理器，应用将退出。</source>
        <translation>The database manager could not be started. The application will now exit.</translation>
    </message>
    <message>
        <source>权限限制</source>
        <translation>Not permitted</translation>
    </message>
    <message>
        <source>团队成员无权修改团队话术。</source>
        <translation>Team members cannot change team scripts.</translation>
    </message>
    <message>
        <source>重新复制</source>
        <translation>Copy again</translation>
    </message>
    <message>
        <source>存为常用短语</source>
        <translation>Save as frequent phrase</translation>
    </message>
    <message>
        <source>清空剪贴板历史</source>
        <translation>Clear clipboard history</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>前移</source>
        <translation>Move forward</translation>
    </message>
    <message>
        <source>后移</source>
        <translation>Move back</translation>
    </message>
    <message>
        <source> 等 %1 个</source>
        <translation> (%1 files)</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>图文</source>
        <translation>Text &amp; image</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>AI推荐</source>
        <translation>AI suggestion</translation>
    </message>
    <message>
        <source>AI生成</source>
        <translation>AI-generated</translation>
    </message>
</context>
<context>
    <name>QXmlStream</name>
    <message>
        <source>Expected character data.</source>
        <translation>Expected character data.</translation>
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
    <name>ScriptCRUDProcessor</name>
    <message>
        <source>AI推荐（临时）分类仅用于预览，无法保存新话术。请先创建或同步一个正式分类。</source>
        <translation>The AI suggestions (temporary) category is for preview only and cannot hold new scripts. Create or sync a regular category first.</translation>
    </message>
    <message>
        <source>无法添加话术</source>
        <translation>Cannot add the script</translation>
    </message>
    <message>
        <source>添加话术</source>
        <translation>Add script</translation>
    </message>
    <message>
        <source>无法保存话术</source>
        <translation>Cannot save the script</translation>
    </message>
    <message>
        <source>保存为话术</source>
        <translation>Save as script</translation>
    </message>
    <message>
        <source>编辑话术</source>
        <translation>Edit script</translation>
    </message>
    <message>
        <source>编辑书签</source>
        <translation>Edit bookmark</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>设置文字颜色失败</source>
        <translation>Could not set the text color</translation>
    </message>
    <message>
        <source>设置颜色失败</source>
        <translation>Could not set the color</translation>
    </message>
    <message>
        <source>确定要删除书签 &quot;%1&quot; 吗？

此操作无法撤销。</source>
        <translation>Delete the bookmark &quot;%1&quot;?

This cannot be undone.</translation>
    </message>
    <message>
        <source>确定要删除话术 &quot;%1&quot; 吗？

此操作无法撤销。</source>
        <translation>Delete the script &quot;%1&quot;?

This cannot be undone.</translation>
    </message>
    <message>
        <source>删除书签失败</source>
        <translation>Could not delete the bookmark</translation>
    </message>
    <message>
        <source>删除话术失败</source>
        <translation>Could not delete the script</translation>
    </message>
    <message>
        <source>请先选择一个分类</source>
        <translation>Select a category first</translation>
    </message>
    <message>
        <source>书签名称不能为空</source>
        <translation>The bookmark name cannot be empty.</translation>
    </message>
    <message>
        <source>更新书签失败</source>
        <translation>Could not update the bookmark</translation>
    </message>
    <message>
        <source>项目不存在</source>
        <translation>The item does not exist</translation>
    </message>
    <message>
        <source>确认删除</source>
        <translation>Confirm deletion</translation>
    </message>
    <message>
        <source>删除失败</source>
        <translation>Deletion failed</translation>
    </message>
</context>
<context>
    <name>ScriptController</name>
    <message>
        <source>确认后先删除输入框里的这段内容，再发送到「%1」</source>
        <translation>If you confirm, that text is deleted first, then this is sent to &quot;%1&quot;</translation>
    </message>
    <message>
        <source>仍要发送到「%1」吗？不读取它的输入框，内容会粘贴在光标处</source>
        <translation>Send to “%1” anyway? Its input is not read; the reply is pasted at the cursor.</translation>
    </message>
    <message>
        <source>上次未发出的回复可能还在输入框里，确认后会和这次的内容一起发出</source>
        <translation>The earlier unsent reply may still be in the input: if you confirm, it goes out together with this one.</translation>
    </message>
    <message>
        <source>「%1」已关闭或最小化，未发送</source>
        <translation>“%1” is closed or minimized: not sent</translation>
    </message>
    <message>
        <source>确认发送</source>
        <translation>Confirm send</translation>
    </message>
    <message>
        <source>仍然发送</source>
        <translation>Send anyway</translation>
    </message>
    <message>
        <source>不发送</source>
        <translation>Don&apos;t send</translation>
    </message>
    <message>
        <source>窗口管理器没有响应，无法确认你是否切换了窗口，发送已中断</source>
        <translation>The window manager did not respond, so it is not known whether you switched windows; sending was interrupted</translation>
    </message>
    <message>
        <source>你已切换到其他窗口，发送已中断</source>
        <translation>You switched to another window, so sending was interrupted</translation>
    </message>
    <message>
        <source>「%1」的发送未完成，回复没有发出</source>
        <translation>Sending to "%1" did not finish; the reply was not sent</translation>
    </message>
    <message>
        <source>附件文件不存在，已跳过附件</source>
        <translation>The attachment file does not exist and was skipped</translation>
    </message>
    <message>
        <source>✨ AI推荐话术</source>
        <translation>✨ AI-suggested scripts</translation>
    </message>
    <message>
        <source>无效的云端作用域</source>
        <translation>Invalid cloud scope</translation>
    </message>
    <message>
        <source>网络服务未初始化</source>
        <translation>The network service is not initialized</translation>
    </message>
    <message>
        <source>批量修改话术标题颜色超时</source>
        <translation>Changing the script title colors timed out</translation>
    </message>
    <message>
        <source>批量修改话术标题颜色失败</source>
        <translation>Could not change the script title colors</translation>
    </message>
    <message>
        <source>无效的作用域</source>
        <translation>Invalid scope</translation>
    </message>
    <message>
        <source>无效的颜色字段</source>
        <translation>Invalid color field</translation>
    </message>
    <message>
        <source>无效的作用域类型</source>
        <translation>Invalid scope type</translation>
    </message>
    <message>
        <source>本地更新失败</source>
        <translation>Could not update locally</translation>
    </message>
    <message>
        <source>云端已更新，但本地同步失败，请稍后重新同步</source>
        <translation>Updated in the cloud, but the local copy could not be synced. Please sync again later</translation>
    </message>
    <message>
        <source>没有可发送的内容，已取消发送</source>
        <translation>Nothing to send; sending cancelled</translation>
    </message>
    <message>
        <source>聊天窗口已最小化且无法还原，请先打开聊天窗口</source>
        <translation>The chat window is minimized and could not be restored; open it first</translation>
    </message>
    <message>
        <source>未找到要发送的聊天窗口，请先点击一下聊天窗口</source>
        <translation>No chat window to send to; click the chat window first</translation>
    </message>
    <message>
        <source>你已切换到其他窗口，发送已中断，回复留在「%1」输入框</source>
        <translation>You switched to another window, so sending was interrupted; the reply stays in the input of “%1”</translation>
    </message>
    <message>
        <source>你在聊天窗口中有输入，发送已中断，未按回车</source>
        <translation>You typed or clicked in the chat window, so sending stopped before Enter</translation>
    </message>
    <message>
        <source>你在聊天窗口中有输入，发送已中断，回复留在「%1」输入框</source>
        <translation>You typed or clicked in the chat window, so sending stopped; the reply stays in the input of “%1”</translation>
    </message>
</context>
<context>
    <name>ScriptDialog</name>
    <message>
        <source>标题（可不填）</source>
        <translation>Title (optional)</translation>
    </message>
    <message>
        <source>内容：</source>
        <translation>Content:</translation>
    </message>
    <message>
        <source>分类：</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>编辑话术</source>
        <translation>Edit script</translation>
    </message>
    <message>
        <source>添加话术</source>
        <translation>Add script</translation>
    </message>
    <message>
        <source>💡 提示：AI推荐（临时）分类仅用于预览，无法在此创建和保存话术。请选择下方正式分类保存。</source>
        <translation>💡 Tip: The AI suggestions (temporary) category is for preview only; scripts cannot be created or saved in it. Choose a regular category below to save.</translation>
    </message>
    <message>
        <source>💡 建议：文字和图片请勿混排，先写完所有文字，再统一添加图片</source>
        <translation>💡 Suggestion: Don&apos;t mix text and images. Write all the text first, then add the images together.</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>插入图片</source>
        <translation>Insert image</translation>
    </message>
    <message>
        <source>插入表情</source>
        <translation>Insert emoji</translation>
    </message>
    <message>
        <source>插入分段符 - 发送时自动分段</source>
        <translation>Insert a segment break - the message is split here automatically when sent</translation>
    </message>
    <message>
        <source>分段</source>
        <translation>Split</translation>
    </message>
    <message>
        <source>AI润色</source>
        <translation>AI polish</translation>
    </message>
    <message>
        <source>AI文本润色</source>
        <translation>AI text polishing</translation>
    </message>
    <message>
        <source>更通用</source>
        <translation>More neutral</translation>
    </message>
    <message>
        <source>更商务</source>
        <translation>More formal</translation>
    </message>
    <message>
        <source>更口语</source>
        <translation>More casual</translation>
    </message>
    <message>
        <source>更文学</source>
        <translation>More literary</translation>
    </message>
    <message>
        <source>暂无附件</source>
        <translation>No attachments</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose file</translation>
    </message>
    <message>
        <source>删除附件</source>
        <translation>Remove attachment</translation>
    </message>
    <message>
        <source>客户问法（关键词）-选填：</source>
        <translation>Customer questions (keywords) - optional:</translation>
    </message>
    <message>
        <source>填写客户常见问法，便于搜索；多条问法可对应同一话术。</source>
        <translation>Enter common customer questions to make the script easier to find; several questions can map to the same script.</translation>
    </message>
    <message>
        <source>最多20条，逗号分隔；每条2～10字。示例：什么时候发货，几天能到</source>
        <translation>Up to 20, separated by commas; 2–10 characters each. Example: when will it ship, how many days to arrive</translation>
    </message>
    <message>
        <source>展开编辑</source>
        <translation>Edit list</translation>
    </message>
    <message>
        <source>展开编辑多条问法</source>
        <translation>Expand to edit multiple questions</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请先输入一些文本内容再进行AI优化。</source>
        <translation>Enter some text before using AI optimization.</translation>
    </message>
    <message>
        <source>文本内容过长，请控制在5000字符以内。</source>
        <translation>The text is too long. Keep it under 5000 characters.</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无法读取文件</source>
        <translation>Cannot read the file</translation>
    </message>
    <message>
        <source>格式错误</source>
        <translation>Invalid format</translation>
    </message>
    <message>
        <source>选择的文件不是有效的图片格式，或者文件已损坏。
支持的格式：PNG、JPG、JPEG、BMP、WEBP
请选择正确的图片文件。</source>
        <translation>The selected file is not a valid image or is corrupted.
Supported formats: PNG, JPG, JPEG, BMP, WEBP
Please choose a valid image file.</translation>
    </message>
    <message>
        <source>加载失败</source>
        <translation>Load failed</translation>
    </message>
    <message>
        <source>无法加载图片文件，请检查文件是否损坏</source>
        <translation>Cannot load the image file. Check whether the file is corrupted.</translation>
    </message>
    <message>
        <source>保存图片文件失败</source>
        <translation>Failed to save the image file</translation>
    </message>
    <message>
        <source>选择图片</source>
        <translation>Choose image</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.bmp *.webp)</source>
        <translation>Images (*.png *.jpg *.jpeg *.bmp *.webp)</translation>
    </message>
    <message>
        <source>%1 (本地文件未找到)</source>
        <translation>%1 (local file not found)</translation>
    </message>
    <message>
        <source>重新选择</source>
        <translation>Choose again</translation>
    </message>
    <message>
        <source>复制附件文件失败</source>
        <translation>Failed to copy the attachment file</translation>
    </message>
    <message>
        <source>选择附件文件</source>
        <translation>Choose attachment file</translation>
    </message>
    <message>
        <source>支持的附件格式 (*.txt *.pdf *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.csv *.md *.zip *.rar *.7z *.mp4 *.mp3 *.wav *.json *.xml *.html *.sql *.py *.cpp *.h *.java)</source>
        <translation>Supported attachments (*.txt *.pdf *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.csv *.md *.zip *.rar *.7z *.mp4 *.mp3 *.wav *.json *.xml *.html *.sql *.py *.cpp *.h *.java)</translation>
    </message>
    <message>
        <source>添加附件</source>
        <translation>Add attachment</translation>
    </message>
    <message>
        <source>将添加附件：%1</source>
        <translation>Attachment to add: %1</translation>
    </message>
    <message>
        <source>文件将复制到附件库；发送时使用附件库中的副本。</source>
        <translation>The file will be copied to the attachment library; the copy there is used when sending.</translation>
    </message>
    <message>
        <source>客户问法格式无效，请使用中英文逗号分隔有效内容</source>
        <translation>Invalid customer question format. Separate valid entries with commas.</translation>
    </message>
    <message>
        <source>用户问法最多允许20条，当前有%1条</source>
        <translation>Up to 20 customer questions are allowed; there are currently %1.</translation>
    </message>
    <message>
        <source>每条用户问法最少2个汉字，当前「%1」太短</source>
        <translation>Each customer question must have at least 2 characters; &quot;%1&quot; is too short.</translation>
    </message>
    <message>
        <source>每条用户问法最多10个汉字，当前「%1」超出</source>
        <translation>Each customer question can have at most 10 characters; &quot;%1&quot; is too long.</translation>
    </message>
    <message>
        <source>用户问法不能是纯数字，当前「%1」不符合</source>
        <translation>A customer question cannot consist only of digits; &quot;%1&quot; is invalid.</translation>
    </message>
    <message>
        <source>「%1」与同分类话术「%2」中的「%3」相同</source>
        <translation>&quot;%1&quot; is the same as &quot;%3&quot; in script &quot;%2&quot; of the same category</translation>
    </message>
    <message>
        <source>「%1」与同分类话术「%2」中的「%3」存在包含关系</source>
        <translation>&quot;%1&quot; overlaps with &quot;%3&quot; in script &quot;%2&quot; of the same category</translation>
    </message>
    <message>
        <source>；等</source>
        <translation>; and more</translation>
    </message>
    <message>
        <source>提示：%1。AI 接管模式下将结合对话上下文选择话术；非 AI 模式按列表顺序优先发送靠前的话术。仍可保存。</source>
        <translation>Note: %1. In AI takeover mode, the script is chosen based on the conversation context; otherwise, scripts higher in the list are sent first. You can still save.</translation>
    </message>
    <message>
        <source>编辑客户问法</source>
        <translation>Edit customer questions</translation>
    </message>
    <message>
        <source>每行一条，行末加逗号；也支持逗号分隔。最多20条，每条2～10字，不能纯数字。</source>
        <translation>One per line, ending with a comma; comma-separated entries are also supported. Up to 20 entries, 2–10 characters each, not digits only.</translation>
    </message>
    <message>
        <source>什么时候发货，
几天能到，
发货时间，</source>
        <translation>When will it ship,
How many days to arrive,
Shipping time,</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>请输入话术内容</source>
        <translation>Enter the script content</translation>
    </message>
    <message>
        <source>正在保存...</source>
        <translation>Saving...</translation>
    </message>
    <message>
        <source>正在上传...</source>
        <translation>Uploading...</translation>
    </message>
    <message>
        <source>图片上传完成，正在保存话术...</source>
        <translation>Images uploaded. Saving the script...</translation>
    </message>
    <message>
        <source>正在上传图片...</source>
        <translation>Uploading images...</translation>
    </message>
    <message>
        <source>正在上传第%1张图片（共%2张）</source>
        <translation>Uploading image %1 of %2</translation>
    </message>
    <message>
        <source>保存成功！</source>
        <translation>Saved successfully!</translation>
    </message>
    <message>
        <source>保存失败，请检查网络连接</source>
        <translation>Save failed. Check your network connection.</translation>
    </message>
    <message>
        <source>设置标题背景色</source>
        <translation>Set title background color</translation>
    </message>
    <message>
        <source>设置标题文字色</source>
        <translation>Set title text color</translation>
    </message>
    <message>
        <source>无背景色</source>
        <translation>No background color</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>单击选择自定义颜色</source>
        <translation>Click to choose a custom color</translation>
    </message>
    <message>
        <source>右键改色</source>
        <translation>Right-click to change the color</translation>
    </message>
    <message>
        <source>选择自定义颜色</source>
        <translation>Choose a custom color</translation>
    </message>
    <message>
        <source>颜色过浅</source>
        <translation>Color too light</translation>
    </message>
    <message>
        <source>文字颜色过浅，请选择深色以保证可读性。</source>
        <translation>The text color is too light. Choose a darker color to keep it readable.</translation>
    </message>
    <message>
        <source>AI正在使用%1模式润色文本，请稍候...</source>
        <translation>AI is polishing the text (%1 style), please wait...</translation>
    </message>
    <message>
        <source>AI润色失败，请稍后重试。</source>
        <translation>AI polishing failed. Please try again later.</translation>
    </message>
    <message>
        <source>AI润色完成！</source>
        <translation>AI polishing done!</translation>
    </message>
</context>
<context>
    <name>ScriptDragMoveDialog</name>
    <message>
        <source>批量排序</source>
        <translation>Bulk reorder</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>操作方法：鼠标左键拖拽单个话术，Ctrl+左键多选后拖拽多个话术</source>
        <translation>How to: drag a single script with the left mouse button, or Ctrl+left-click to select several and drag them together</translation>
    </message>
    <message>
        <source>正在保存排序...</source>
        <translation>Saving the order...</translation>
    </message>
    <message>
        <source>排序保存失败，请重试</source>
        <translation>Could not save the order. Please try again</translation>
    </message>
    <message>
        <source>排序保存成功！</source>
        <translation>Order saved!</translation>
    </message>
    <message>
        <source>排序保存失败，请检查网络连接</source>
        <translation>Could not save the order. Check your network connection</translation>
    </message>
</context>
<context>
    <name>ScriptDragMoveProcessor</name>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>排序列表为空</source>
        <translation>There is nothing to reorder</translation>
    </message>
    <message>
        <source>ScriptController未设置，无法获取原始排序</source>
        <translation>The current order cannot be read</translation>
    </message>
    <message>
        <source>ApiManager不可用</source>
        <translation>The connection to the server is not available</translation>
    </message>
    <message>
        <source>API调用失败</source>
        <translation>The request to the server failed</translation>
    </message>
    <message>
        <source>云端批量排序失败 (code: %1): %2</source>
        <translation>The server could not save the order (code: %1): %2</translation>
    </message>
    <message>
        <source>网络请求失败: %1</source>
        <translation>Network request failed: %1</translation>
    </message>
    <message>
        <source>本地数据库更新失败</source>
        <translation>Could not update the local database</translation>
    </message>
    <message>
        <source>重试次数已达上限</source>
        <translation>Too many retries</translation>
    </message>
    <message>
        <source>重试操作：无效的待处理数据</source>
        <translation>Retry: the pending data is invalid</translation>
    </message>
</context>
<context>
    <name>ScriptHotkeyPopup</name>
    <message>
        <source>数字键选中 · ↑↓切换 · 空格确认 · Esc关闭</source>
        <translation>Digits choose · ↑↓ move · Space confirms · Esc closes</translation>
    </message>
    <message>
        <source>↑↓切换 · 空格确认 · Esc关闭</source>
        <translation>↑↓ move · Space confirms · Esc closes</translation>
    </message>
</context>
<context>
    <name>ScriptLimits</name>
    <message>
        <source>话术内容有 %1 个字符，超过云端单条话术上限 %2 个字符</source>
        <translation>The script text has %1 characters, more than the cloud&apos;s limit of %2 per script</translation>
    </message>
    <message>
        <source>话术标题有 %1 个字符，超过云端上限 %2 个字符</source>
        <translation>The script title has %1 characters, more than the cloud&apos;s limit of %2</translation>
    </message>
</context>
<context>
    <name>ScriptListItem</name>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>AI 语义最匹配</source>
        <translation>AI: best semantic match</translation>
    </message>
    <message>
        <source>AI 基于候选话术生成</source>
        <translation>AI-generated from the candidate scripts</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法进行修改</source>
        <translation>You are in team sync mode and cannot make changes</translation>
    </message>
    <message>
        <source>团队成员无权修改团队话术</source>
        <translation>Team members cannot change team scripts</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法保存话术</source>
        <translation>You are in team sync mode and cannot save scripts</translation>
    </message>
    <message>
        <source>复制内容</source>
        <translation>Copy content</translation>
    </message>
    <message>
        <source>发送内容</source>
        <translation>Send content</translation>
    </message>
    <message>
        <source>编辑话术</source>
        <translation>Edit script</translation>
    </message>
    <message>
        <source>编辑并保存到正式分类</source>
        <translation>Edit and save to a regular category</translation>
    </message>
    <message>
        <source>复制文本</source>
        <translation>Copy text</translation>
    </message>
    <message>
        <source>复制图片</source>
        <translation>Copy image</translation>
    </message>
    <message>
        <source>复制文本和图片</source>
        <translation>Copy text and images</translation>
    </message>
    <message>
        <source>编辑书签</source>
        <translation>Edit bookmark</translation>
    </message>
    <message>
        <source>设置背景色</source>
        <translation>Set background color</translation>
    </message>
    <message>
        <source>设置文字颜色</source>
        <translation>Set text color</translation>
    </message>
    <message>
        <source>快捷键</source>
        <translation>Hotkey</translation>
    </message>
    <message>
        <source>设置快捷键</source>
        <translation>Set hotkey</translation>
    </message>
    <message>
        <source>删除快捷键</source>
        <translation>Remove hotkey</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>Reorder</translation>
    </message>
    <message>
        <source>向上移动</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>已经是第一个话术</source>
        <translation>This is already the first script</translation>
    </message>
    <message>
        <source>向下移动</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>已经是最后一个话术</source>
        <translation>This is already the last script</translation>
    </message>
    <message>
        <source>批量排序</source>
        <translation>Bulk reorder</translation>
    </message>
    <message>
        <source>打开批量排序窗口，支持多选拖拽调整顺序</source>
        <translation>Open the bulk reorder window, where you can select several scripts and drag them into order</translation>
    </message>
    <message>
        <source>移动整段到...</source>
        <translation>Move whole section to...</translation>
    </message>
    <message>
        <source>移动到...</source>
        <translation>Move to...</translation>
    </message>
    <message>
        <source>插入话术</source>
        <translation>Insert script</translation>
    </message>
    <message>
        <source>插入书签</source>
        <translation>Insert bookmark</translation>
    </message>
    <message>
        <source>删除书签</source>
        <translation>Delete bookmark</translation>
    </message>
    <message>
        <source>删除话术</source>
        <translation>Delete script</translation>
    </message>
    <message>
        <source>此话术没有内容</source>
        <translation>This script has no content</translation>
    </message>
</context>
<context>
    <name>ScriptManager</name>
    <message>
        <source>权限限制</source>
        <translation>Not permitted</translation>
    </message>
    <message>
        <source>热键设置</source>
        <translation>Hotkey settings</translation>
    </message>
    <message>
        <source>快捷键（例如 Ctrl+Alt+1，留空表示清除）：</source>
        <translation>Hotkey (e.g. Ctrl+Alt+1; leave empty to clear):</translation>
    </message>
    <message>
        <source>添加话术</source>
        <translation>Add script</translation>
    </message>
    <message>
        <source>添加书签</source>
        <translation>Add bookmark</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法添加话术。</source>
        <translation>You are in team sync mode and cannot add scripts.</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法编辑话术。</source>
        <translation>You are in team sync mode and cannot edit scripts.</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法删除话术。</source>
        <translation>You are in team sync mode and cannot delete scripts.</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法设置话术颜色。</source>
        <translation>You are in team sync mode and cannot set script colors.</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法设置话术文字颜色。</source>
        <translation>You are in team sync mode and cannot set script text colors.</translation>
    </message>
    <message>
        <source>快捷键未生效</source>
        <translation>Hotkey not active</translation>
    </message>
    <message>
        <source>该快捷键已被系统或其他程序占用，未启用。请更换快捷键。</source>
        <translation>This hotkey is taken by the system or another program and is not active. Please choose another one.</translation>
    </message>
    <message>
        <source>设置失败</source>
        <translation>Setting failed</translation>
    </message>
    <message>
        <source>无法保存快捷键设置</source>
        <translation>Cannot save the hotkey setting</translation>
    </message>
    <message>
        <source>恢复失败</source>
        <translation>Restore failed</translation>
    </message>
    <message>
        <source>快捷键未能启用，且无法恢复为原快捷键，请稍后重试或手动清除。</source>
        <translation>The hotkey could not be enabled, and the previous hotkey could not be restored. Try again later or clear it manually.</translation>
    </message>
    <message>
        <source>确定要删除这个话术的快捷键吗？</source>
        <translation>Remove this script&apos;s hotkey?</translation>
    </message>
    <message>
        <source>确定要删除快捷键「%1」吗？</source>
        <translation>Remove the hotkey &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>删除快捷键</source>
        <translation>Remove hotkey</translation>
    </message>
    <message>
        <source>删除失败</source>
        <translation>Deletion failed</translation>
    </message>
    <message>
        <source>无法删除快捷键设置</source>
        <translation>Cannot remove the hotkey setting</translation>
    </message>
    <message>
        <source>还没有话术，创建一个吧</source>
        <translation>No scripts yet. Create one</translation>
    </message>
    <message>
        <source>创建话术</source>
        <translation>Create a script</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法移动话术。</source>
        <translation>You are in team sync mode and cannot move scripts.</translation>
    </message>
    <message>
        <source>云端排序失败，本地未修改。</source>
        <translation>Could not save the order in the cloud; nothing was changed locally.</translation>
    </message>
    <message>
        <source>本地排序更新失败，请刷新后重试。</source>
        <translation>Could not update the local order. Refresh and try again.</translation>
    </message>
    <message>
        <source>同步服务不可用</source>
        <translation>The sync service is unavailable</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>没有可用的目标分类</source>
        <translation>No target category is available</translation>
    </message>
    <message>
        <source>该话术尚未同步到云端，无法移动</source>
        <translation>This script has not been synced to the cloud yet and cannot be moved</translation>
    </message>
    <message>
        <source>目标分类尚未同步到云端，无法移动</source>
        <translation>The target category has not been synced to the cloud yet, so nothing can be moved there</translation>
    </message>
    <message>
        <source>无法移动</source>
        <translation>Cannot move</translation>
    </message>
    <message>
        <source>目标书签不存在或已变更，请重新选择落点。</source>
        <translation>The target bookmark no longer exists or has changed. Choose the position again.</translation>
    </message>
    <message>
        <source>话术移动失败</source>
        <translation>Could not move the script</translation>
    </message>
    <message>
        <source>话术移动失败，请稍后重试</source>
        <translation>Could not move the script. Please try again later</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法移动书签。</source>
        <translation>You are in team sync mode and cannot move bookmarks.</translation>
    </message>
    <message>
        <source>移动整段到…</source>
        <translation>Move whole section to…</translation>
    </message>
    <message>
        <source>该书签尚未同步到云端，无法移动</source>
        <translation>This bookmark has not been synced to the cloud yet and cannot be moved</translation>
    </message>
    <message>
        <source>书签不存在或已变更，请重试。</source>
        <translation>The bookmark no longer exists or has changed. Please try again.</translation>
    </message>
    <message>
        <source>书签区块移动失败</source>
        <translation>Could not move the bookmark section</translation>
    </message>
    <message>
        <source>书签区块移动失败，请稍后重试</source>
        <translation>Could not move the bookmark section. Please try again later</translation>
    </message>
    <message>
        <source>书签名称不能为空</source>
        <translation>The bookmark name cannot be empty.</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法添加书签。</source>
        <translation>You are in team sync mode and cannot add bookmarks.</translation>
    </message>
    <message>
        <source>请先选择一个分类</source>
        <translation>Select a category first</translation>
    </message>
    <message>
        <source>添加书签失败</source>
        <translation>Could not add the bookmark</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法插入书签。</source>
        <translation>You are in team sync mode and cannot insert bookmarks.</translation>
    </message>
    <message>
        <source>插入书签</source>
        <translation>Insert bookmark</translation>
    </message>
    <message>
        <source>插入书签失败</source>
        <translation>Could not insert the bookmark</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法插入话术。</source>
        <translation>You are in team sync mode and cannot insert scripts.</translation>
    </message>
    <message>
        <source>插入话术</source>
        <translation>Insert script</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法进行拖拽移动。</source>
        <translation>You are in team sync mode and cannot drag to move.</translation>
    </message>
    <message>
        <source>AI 语义搜索失败</source>
        <translation>AI semantic search failed</translation>
    </message>
    <message>
        <source>AI 语义排序未成功，已按本地相关度展示结果</source>
        <translation>AI semantic ranking did not succeed; results are shown by local relevance</translation>
    </message>
    <message>
        <source>话术移动失败：未找到本地话术</source>
        <translation>Could not move the script: the local script was not found</translation>
    </message>
    <message>
        <source>话术移动失败：未找到目标分类</source>
        <translation>Could not move the script: the target category was not found</translation>
    </message>
    <message>
        <source>话术移动失败：本地数据库更新失败</source>
        <translation>Could not move the script: the local database could not be updated</translation>
    </message>
    <message>
        <source>书签区块移动失败：服务器响应不完整</source>
        <translation>Could not move the bookmark section: the server&apos;s reply is incomplete</translation>
    </message>
    <message>
        <source>书签区块移动失败：未找到目标分类</source>
        <translation>Could not move the bookmark section: the target category was not found</translation>
    </message>
    <message>
        <source>书签区块移动失败：未找到本地话术</source>
        <translation>Could not move the bookmark section: the local scripts were not found</translation>
    </message>
    <message>
        <source>书签区块移动失败：本地数据库更新失败</source>
        <translation>Could not move the bookmark section: the local database could not be updated</translation>
    </message>
    <message>
        <source>云端排序未答复，正在按云端顺序更新。</source>
        <translation>The cloud did not answer the new order; updating to the order the cloud holds.</translation>
    </message>
    <message>
        <source>未能读取云端排序，下次同步时更新。</source>
        <translation>Could not read the order from the cloud; it will be updated at the next sync.</translation>
    </message>
    <message>
        <source>移动结果未确认，下次同步时更新。</source>
        <translation>The move was not confirmed; it will be updated at the next sync.</translation>
    </message>
</context>
<context>
    <name>ScriptModel</name>
    <message>
        <source>保存话术失败</source>
        <translation>Could not save the script</translation>
    </message>
    <message>
        <source>话术不存在或已被删除</source>
        <translation>The script does not exist or has been deleted</translation>
    </message>
    <message>
        <source>用户已切换，操作已取消</source>
        <translation>The user has changed; the operation was canceled</translation>
    </message>
    <message>
        <source>云端同步失败，但本地已保存</source>
        <translation>Cloud sync failed, but the script was saved locally</translation>
    </message>
    <message>
        <source>云端同步失败，但本地已保存：%1</source>
        <translation>Cloud sync failed, but the script was saved locally: %1</translation>
    </message>
    <message>
        <source>同步服务未可用</source>
        <translation>The sync service is not available</translation>
    </message>
    <message>
        <source>云端更新失败</source>
        <translation>Could not update the cloud</translation>
    </message>
    <message>
        <source>云端已更新，但本地保存失败</source>
        <translation>Updated in the cloud, but could not be saved locally</translation>
    </message>
    <message>
        <source>删除失败</source>
        <translation>Deletion failed</translation>
    </message>
</context>
<context>
    <name>ScriptPreloadProcessor</name>
    <message>
        <source>AI推荐 (临时)</source>
        <translation>AI suggestions (temporary)</translation>
    </message>
</context>
<context>
    <name>ScriptSearchProcessor</name>
    <message>
        <source>正在话术库中检索…</source>
        <translation>Searching the script library…</translation>
    </message>
    <message>
        <source>正在理解「%1」并在话术库中检索</source>
        <translation>Understanding &quot;%1&quot; and searching the script library</translation>
    </message>
    <message>
        <source>AI 语义搜索中…</source>
        <translation>AI semantic search in progress…</translation>
    </message>
    <message>
        <source>话术库中暂无相关内容</source>
        <translation>Nothing related in the script library</translation>
    </message>
    <message>
        <source>话术库中暂无与「%1」相关的内容</source>
        <translation>Nothing related to &quot;%1&quot; in the script library</translation>
    </message>
    <message>
        <source>AI 未找到相关话术</source>
        <translation>AI found no related scripts</translation>
    </message>
    <message>
        <source>没有找到匹配的话术</source>
        <translation>No matching scripts</translation>
    </message>
    <message>
        <source>尝试使用不同的关键词搜索</source>
        <translation>Try searching with other keywords</translation>
    </message>
    <message>
        <source>没有找到包含 &quot;%1&quot; 的话术</source>
        <translation>No script contains &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>ScriptSearchResultList</name>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>此话术没有内容</source>
        <translation>This script has no content</translation>
    </message>
</context>
<context>
    <name>ScriptSyncHandler</name>
    <message>
        <source>网络异常，请稍后重试</source>
        <translation>Network problem. Please try again later</translation>
    </message>
    <message>
        <source>话术移动失败：服务器响应不完整</source>
        <translation>Could not move the script: the server&apos;s reply is incomplete</translation>
    </message>
    <message>
        <source>书签区块移动失败：服务器响应不完整</source>
        <translation>Could not move the bookmark section: the server&apos;s reply is incomplete</translation>
    </message>
    <message>
        <source>操作失败，请稍后重试</source>
        <translation>The operation failed. Please try again later</translation>
    </message>
</context>
<context>
    <name>ScriptSyncProcessor</name>
    <message>
        <source>话术标题过长，请控制在200字符以内</source>
        <translation>The script title is too long; keep it within 200 characters</translation>
    </message>
    <message>
        <source>话术内容不能为空</source>
        <translation>The script content cannot be empty</translation>
    </message>
    <message>
        <source>图片文件无法访问，请重新添加图片</source>
        <translation>The image file cannot be read; please add the image again</translation>
    </message>
    <message>
        <source>图片文件损坏，请重新添加图片</source>
        <translation>The image file is damaged; please add the image again</translation>
    </message>
    <message>
        <source>图片文件过大，请压缩后重试</source>
        <translation>The image file is too large; compress it and try again</translation>
    </message>
    <message>
        <source>网络连接超时，请检查网络后重试</source>
        <translation>The network timed out; check the connection and try again</translation>
    </message>
    <message>
        <source>登录状态已过期，请重新登录后重试</source>
        <translation>Your session has expired; sign in again and retry</translation>
    </message>
    <message>
        <source>没有操作权限，请检查账号状态</source>
        <translation>You are not allowed to do this; check your account</translation>
    </message>
    <message>
        <source>服务器繁忙，请稍后重试</source>
        <translation>The server is busy. Please try again later</translation>
    </message>
    <message>
        <source>保存失败，请检查网络连接或重试</source>
        <translation>Save failed; check the network connection or try again</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Saved</translation>
    </message>
</context>
<context>
    <name>SearchHistoryChipsPanel</name>
    <message>
        <source>最近搜索：</source>
        <translation>Recent searches:</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>清空搜索历史</source>
        <translation>Clear search history</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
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
<context>
    <name>SettingsDialog</name>
    <message>
        <source>账号设置</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>通用设置</source>
        <translation>General</translation>
    </message>
    <message>
        <source>外观设置</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>团队管理</source>
        <translation>Team</translation>
    </message>
    <message>
        <source>吸附设置</source>
        <translation>Docking</translation>
    </message>
    <message>
        <source>自动回复</source>
        <translation>Auto-reply</translation>
    </message>
    <message>
        <source>快捷按键</source>
        <translation>Hotkeys</translation>
    </message>
    <message>
        <source>导入导出</source>
        <translation>Import/Export</translation>
    </message>
    <message>
        <source>翻译服务</source>
        <translation>Translation</translation>
    </message>
    <message>
        <source>语言设置</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>ShareManager</name>
    <message>
        <source>正在同步数据，请同步完成后再导入</source>
        <translation>Data is being synced. Import after the sync finishes</translation>
    </message>
    <message>
        <source>正在从云端导入，请稍候…</source>
        <translation>Importing from the cloud, please wait…</translation>
    </message>
    <message>
        <source>分享已导入到您的云端账号，正在同步到本机。</source>
        <translation>The share was imported into your cloud account and is being synced to this computer.</translation>
    </message>
    <message>
        <source>导入完成！

成功导入 %1 个分类，%2 个话术。</source>
        <translation>Import complete!

Imported %1 categories and %2 scripts.</translation>
    </message>
    <message>
        <source>导入失败：数据库管理器未初始化</source>
        <translation>Import failed: the database manager is not initialized</translation>
    </message>
    <message>
        <source>导入失败：数据库事务失败</source>
        <translation>Import failed: the database transaction failed</translation>
    </message>
    <message>
        <source>导入失败：无法确定目标一级分组</source>
        <translation>Import failed: could not determine the target group</translation>
    </message>
    <message>
        <source>正在同步分类：%1</source>
        <translation>Syncing category: %1</translation>
    </message>
    <message>
        <source>导入失败：创建本地分类失败</source>
        <translation>Import failed: could not create the local category</translation>
    </message>
    <message>
        <source>导入失败：提交数据库事务失败</source>
        <translation>Import failed: could not commit the database transaction</translation>
    </message>
    <message>
        <source>导入失败：导入期间账号已切换</source>
        <translation>Import failed: the account changed during the import</translation>
    </message>
    <message>
        <source>导入失败：写入话术失败</source>
        <translation>Import failed: could not save the scripts</translation>
    </message>
</context>
<context>
    <name>ShareReceiveDialog</name>
    <message>
        <source>分享给我</source>
        <translation>Shared with me</translation>
    </message>
    <message>
        <source>请输入分享码:</source>
        <translation>Enter the share code:</translation>
    </message>
    <message>
        <source>💡 输入6位数字分享码，或按Ctrl+V粘贴。</source>
        <translation>💡 Enter the 6-digit share code, or press Ctrl+V to paste it.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>分享码必须为6位数字</source>
        <translation>The share code must be 6 digits</translation>
    </message>
    <message>
        <source>请输入完整的6位数字分享码</source>
        <translation>Enter the full 6-digit share code</translation>
    </message>
    <message>
        <source>请输入分享码</source>
        <translation>Enter the share code</translation>
    </message>
    <message>
        <source>正在导入...</source>
        <translation>Importing...</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>来自用户: %1, %2 (%3 条话术)</source>
        <translation>From user: %1, %2 (%3 scripts)</translation>
    </message>
    <message>
        <source>来自用户: %1</source>
        <translation>From user: %1</translation>
    </message>
    <message>
        <source>%1 (%2 条话术)</source>
        <translation>%1 (%2 scripts)</translation>
    </message>
</context>
<context>
    <name>ShareSendDialog</name>
    <message>
        <source>分享给他</source>
        <translation>Share with others</translation>
    </message>
    <message>
        <source>准备分享分类中...</source>
        <translation>Preparing categories for sharing...</translation>
    </message>
    <message>
        <source>💡 分享码 3 天内有效，仅可使用一次（好友成功导入后失效）。</source>
        <translation>💡 The share code is valid for 3 days and can be used once (it expires once your contact imports it).</translation>
    </message>
    <message>
        <source>创建分享码</source>
        <translation>Create share code</translation>
    </message>
    <message>
        <source>复制分享码</source>
        <translation>Copy share code</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>分享分类：&lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Share category: &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>请选择要分享的分类</source>
        <translation>Choose the categories to share</translation>
    </message>
    <message>
        <source>分享当前分类</source>
        <translation>Share the current category</translation>
    </message>
    <message>
        <source>准备分享 %1 个分类</source>
        <translation>Sharing %1 categories</translation>
    </message>
    <message>
        <source>分享分类</source>
        <translation>Share categories</translation>
    </message>
    <message>
        <source>分享 %1 个分类</source>
        <translation>Share %1 categories</translation>
    </message>
    <message>
        <source>创建分享码失败，请稍后重试</source>
        <translation>Could not create the share code. Please try again later</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
</context>
<context>
    <name>StartupFlowController</name>
    <message>
        <source>用户信息错误</source>
        <translation>User Information Error</translation>
    </message>
    <message>
        <source>无法获取用户信息，应用将退出。</source>
        <translation>Could not get the user information. The application will now exit.</translation>
    </message>
    <message>
        <source>数据库错误</source>
        <translation>Database Error</translation>
    </message>
    <message>
        <source>数据库初始化失败，应用将退出。</source>
        <translation>Could not initialize the database. The application will now exit.</translation>
    </message>
    <message>
        <source>系统错误</source>
        <translation>System Error</translation>
    </message>
    <message>
        <source>无法初始化图片文件管理器，应用将退出。</source>
        <translation>Could not initialize the image file manager. The application will now exit.</translation>
    </message>
    <message>
        <source>正在同步云端数据</source>
        <translation>Syncing cloud data</translation>
    </message>
    <message>
        <source>正在准备数据，请稍等</source>
        <translation>Preparing your data, please wait</translation>
    </message>
    <message>
        <source>无法加载数据，请检查网络后重新点击登录</source>
        <translation>Could not load the data. Please check your network and click Sign In again</translation>
    </message>
    <message>
        <source>正在同步最新数据</source>
        <translation>Syncing the latest data</translation>
    </message>
    <message>
        <source>正在重建团队数据…</source>
        <translation>Rebuilding team data…</translation>
    </message>
    <message>
        <source>正在下载图片（%1）</source>
        <translation>Downloading images (%1)</translation>
    </message>
    <message>
        <source>正在下载图片…</source>
        <translation>Downloading images…</translation>
    </message>
    <message>
        <source>正在同步分类…</source>
        <translation>Syncing categories…</translation>
    </message>
    <message>
        <source>正在下载话术…</source>
        <translation>Downloading scripts…</translation>
    </message>
    <message>
        <source>数据库警告</source>
        <translation>Database Warning</translation>
    </message>
    <message>
        <source>本地话术库升级失败，部分功能可能无法使用。您的数据没有被改动；请重启软件后重试，如仍失败请联系客服。</source>
        <translation>The local script library could not be upgraded, so some features may not work. Your data has not been changed; restart the program to try again, and contact support if it still fails.</translation>
    </message>
    <message>
        <source>本机数据已重建</source>
        <translation>Local data rebuilt</translation>
    </message>
</context>
<context>
    <name>SyncManager</name>
    <message>
        <source>同步设置</source>
        <translation>Sync Settings</translation>
    </message>
    <message>
        <source>同步设置功能正在开发中...</source>
        <translation>Sync settings are not available yet...</translation>
    </message>
    <message>
        <source>同步失败：%1（错误：%2）</source>
        <translation>Sync failed: %1 (error: %2)</translation>
    </message>
    <message>
        <source>云端同步失败：%1</source>
        <translation>Cloud sync failed: %1</translation>
    </message>
    <message>
        <source>检测到数据冲突：%1</source>
        <translation>Data conflict detected: %1</translation>
    </message>
    <message>
        <source>请在同步设置中处理冲突。</source>
        <translation>Please resolve the conflict in the sync settings.</translation>
    </message>
    <message>
        <source>数据冲突</source>
        <translation>Data Conflict</translation>
    </message>
</context>
<context>
    <name>SyncService</name>
    <message>
        <source>已有下载任务在进行中，请稍后重试</source>
        <translation>A download is already in progress. Please try again later</translation>
    </message>
    <message>
        <source>读取本地数据失败</source>
        <translation>Could not read the local data</translation>
    </message>
    <message>
        <source>正在同步常用短语...</source>
        <translation>Syncing frequent phrases...</translation>
    </message>
    <message>
        <source>同步常用短语失败：%1</source>
        <translation>Could not sync the frequent phrases: %1</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>用户已切换，操作已取消</source>
        <translation>The user has changed; the operation was canceled</translation>
    </message>
    <message>
        <source>增量同步多次失败，正在从云端重新下载全部数据</source>
        <translation>Incremental sync failed several times; downloading all data from the cloud again</translation>
    </message>
    <message numerus="yes">
        <source>%n 条话术的本地修改多次上传云端失败，已保留在本机，下次同步时会再次上传</source>
        <translation>
            <numerusform>Local changes to %n script could not be uploaded to the cloud after several tries. They are kept on this computer and will be uploaded again at the next sync</numerusform>
            <numerusform>Local changes to %n scripts could not be uploaded to the cloud after several tries. They are kept on this computer and will be uploaded again at the next sync</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TeamInviteCodeDialog</name>
    <message>
        <source>加入团队</source>
        <translation>Join team</translation>
    </message>
    <message>
        <source>请输入团队管理员提供的邀请码</source>
        <translation>Enter the invite code from your team administrator</translation>
    </message>
    <message>
        <source>仅支持 8 位字母和数字，支持直接粘贴。</source>
        <translation>8 letters and digits only; you can paste the code.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>加入中...</source>
        <translation>Joining...</translation>
    </message>
    <message>
        <source>邀请码无效，请重新输入。</source>
        <translation>Invalid invite code. Please enter it again.</translation>
    </message>
    <message>
        <source>请输入完整的 8 位邀请码</source>
        <translation>Please enter all 8 characters of the code</translation>
    </message>
</context>
<context>
    <name>TeamMemberTab</name>
    <message>
        <source>登录账号后可使用邀请码加入团队</source>
        <translation>Sign in to join a team with an invite code</translation>
    </message>
    <message>
        <source>当前团队</source>
        <translation>Current team</translation>
    </message>
    <message>
        <source>加入团队</source>
        <translation>Join team</translation>
    </message>
    <message>
        <source>团队名称</source>
        <translation>Team name</translation>
    </message>
    <message>
        <source>团队描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>内容策略</source>
        <translation>Content policy</translation>
    </message>
    <message>
        <source>我的角色</source>
        <translation>My role</translation>
    </message>
    <message>
        <source>向团队管理员索要 8 位邀请码后点击右上角按钮加入。加入后客户端会自动刷新账号并同步团队话术。</source>
        <translation>Ask your team administrator for the 8-character invite code, then click the button at the top right. After joining, the client refreshes your account and syncs the team&apos;s scripts.</translation>
    </message>
    <message>
        <source>如需离开当前团队，请联系团队管理员在“我创建的团队”中将你移除。</source>
        <translation>To leave this team, ask the team administrator to remove you under &quot;My team&quot;.</translation>
    </message>
    <message>
        <source>仅团队内容</source>
        <translation>Team content only</translation>
    </message>
    <message>
        <source>团队 + 个人内容</source>
        <translation>Team + personal content</translation>
    </message>
    <message>
        <source>加入中...</source>
        <translation>Joining...</translation>
    </message>
    <message>
        <source>（建议前往“我创建的团队”进行管理）</source>
        <translation>(Manage it under &quot;My team&quot;)</translation>
    </message>
    <message>
        <source>（未加入团队）</source>
        <translation>(Not in a team)</translation>
    </message>
    <message>
        <source>团队所有者</source>
        <translation>Team owner</translation>
    </message>
    <message>
        <source>未命名团队</source>
        <translation>Unnamed team</translation>
    </message>
    <message>
        <source>（无描述）</source>
        <translation>(No description)</translation>
    </message>
    <message>
        <source>成员（只读）</source>
        <translation>Member (read-only)</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Member</translation>
    </message>
    <message>
        <source>获取团队信息失败，请检查网络连接</source>
        <translation>Could not load the team. Please check the network connection</translation>
    </message>
    <message>
        <source>，可点击右上角“刷新”重试</source>
        <translation>; click &quot;Refresh&quot; at the top right to retry</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请先登录账号。</source>
        <translation>Please sign in first.</translation>
    </message>
    <message>
        <source>已成功加入团队，正在刷新账号...</source>
        <translation>You joined the team. Refreshing your account...</translation>
    </message>
</context>
<context>
    <name>TeamOwnerTab</name>
    <message>
        <source>登录账号后可创建并管理你的团队</source>
        <translation>Sign in to create and manage your team</translation>
    </message>
    <message>
        <source>团队信息</source>
        <translation>Team information</translation>
    </message>
    <message>
        <source>团队名称</source>
        <translation>Team name</translation>
    </message>
    <message>
        <source>创建团队</source>
        <translation>Create team</translation>
    </message>
    <message>
        <source>内容策略</source>
        <translation>Content policy</translation>
    </message>
    <message>
        <source>修改策略</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>团队邀请码</source>
        <translation>Invite code</translation>
    </message>
    <message>
        <source>复制邀请码</source>
        <translation>Copy code</translation>
    </message>
    <message>
        <source>团队成员</source>
        <translation>Members</translation>
    </message>
    <message>
        <source>移除成员</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>创建团队后，团队成员会显示在这里。</source>
        <translation>Team members are listed here once the team exists.</translation>
    </message>
    <message>
        <source>仅团队内容</source>
        <translation>Team content only</translation>
    </message>
    <message>
        <source>团队 + 个人内容</source>
        <translation>Team + personal content</translation>
    </message>
    <message>
        <source>已创建团队</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>未命名团队</source>
        <translation>Unnamed team</translation>
    </message>
    <message>
        <source>(未设置)</source>
        <translation>(not set)</translation>
    </message>
    <message>
        <source>团队所有者</source>
        <translation>Team owner</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Member</translation>
    </message>
    <message>
        <source>暂无团队成员，邀请同事加入后会显示在这里。</source>
        <translation>No members yet. Colleagues you invite are listed here.</translation>
    </message>
    <message>
        <source>还可以邀请 %1 名团队成员</source>
        <translation>%1 more can be invited</translation>
    </message>
    <message>
        <source>请先勾选要移出团队的成员。</source>
        <translation>Tick the members to remove first.</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>手机号/邮箱</source>
        <translation>Phone/e-mail</translation>
    </message>
    <message>
        <source>加入时间</source>
        <translation>Joined</translation>
    </message>
    <message>
        <source>角色</source>
        <translation>Role</translation>
    </message>
    <message>
        <source>创建中...</source>
        <translation>Creating...</translation>
    </message>
    <message>
        <source>创建失败</source>
        <translation>Creation failed</translation>
    </message>
    <message>
        <source>创建团队失败，请稍后重试。</source>
        <translation>Could not create the team. Please try again later.</translation>
    </message>
    <message>
        <source>团队创建成功，正在刷新账号...</source>
        <translation>Team created. Refreshing your account...</translation>
    </message>
    <message>
        <source>修改中...</source>
        <translation>Saving...</translation>
    </message>
    <message>
        <source>修改失败</source>
        <translation>Change failed</translation>
    </message>
    <message>
        <source>修改内容策略失败，请稍后重试。</source>
        <translation>Could not change the content policy. Please try again later.</translation>
    </message>
    <message>
        <source>内容策略已更新</source>
        <translation>Content policy updated</translation>
    </message>
    <message>
        <source>邀请码已复制到剪贴板</source>
        <translation>Invite code copied to the clipboard</translation>
    </message>
    <message>
        <source>确定要把成员「%1」移出团队吗？
移除后该成员将失去团队话术访问权限，且其个人话术会重新可见。</source>
        <translation>Remove member &quot;%1&quot; from the team?
The member loses access to the team&apos;s scripts, and their personal scripts become visible again.</translation>
    </message>
    <message>
        <source>确定要移除选中的 %1 名成员吗？
移除后这些成员将失去团队话术访问权限，且其个人话术会重新可见。</source>
        <translation>Remove the %1 selected members?
They lose access to the team&apos;s scripts, and their personal scripts become visible again.</translation>
    </message>
    <message>
        <source>确认移除</source>
        <translation>Confirm removal</translation>
    </message>
    <message>
        <source>移除中...</source>
        <translation>Removing...</translation>
    </message>
    <message>
        <source>移除失败</source>
        <translation>Removal failed</translation>
    </message>
    <message>
        <source>移除成员失败，请稍后重试。</source>
        <translation>Could not remove the member. Please try again later.</translation>
    </message>
    <message>
        <source>成员已移除</source>
        <translation>Member removed</translation>
    </message>
    <message>
        <source>获取团队信息失败，请检查网络连接</source>
        <translation>Could not load the team. Please check the network connection</translation>
    </message>
    <message>
        <source>，可点击右上角“刷新”重试</source>
        <translation>; click &quot;Refresh&quot; at the top right to retry</translation>
    </message>
</context>
<context>
    <name>TeamSettingsPage</name>
    <message>
        <source>我创建的团队</source>
        <translation>My team</translation>
    </message>
    <message>
        <source>我加入的团队</source>
        <translation>Joined team</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>📖 使用帮助</source>
        <translation>📖 Help</translation>
    </message>
    <message>
        <source>刷新中</source>
        <translation>...</translation>
    </message>
</context>
<context>
    <name>TivraBackupHandler</name>
    <message>
        <source>导入已中断：程序正在退出，备份文件中的内容均未导入</source>
        <translation>The import was interrupted: the program is quitting. Nothing of the backup file was imported</translation>
    </message>
    <message>
        <source>分类“%1”</source>
        <translation>the category &quot;%1&quot;</translation>
    </message>
    <message>
        <source>话术“%1”</source>
        <translation>the script &quot;%1&quot;</translation>
    </message>
    <message>
        <source>准备导出数据...</source>
        <translation>Preparing export...</translation>
    </message>
    <message>
        <source>无法创建备份文件：%1</source>
        <translation>Cannot create the backup file: %1</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>The folder does not exist</translation>
    </message>
    <message>
        <source>创建数据库表结构...</source>
        <translation>Creating tables...</translation>
    </message>
    <message>
        <source>创建分类表失败：</source>
        <translation>Failed to create the category table: </translation>
    </message>
    <message>
        <source>创建话术表失败：</source>
        <translation>Failed to create the script table: </translation>
    </message>
    <message>
        <source>创建图片表失败：</source>
        <translation>Failed to create the image table: </translation>
    </message>
    <message>
        <source>创建常用短语表失败：</source>
        <translation>Failed to create the phrase table: </translation>
    </message>
    <message>
        <source>收集分类数据...</source>
        <translation>Collecting categories...</translation>
    </message>
    <message>
        <source>导出图片文件到数据库...</source>
        <translation>Storing images...</translation>
    </message>
    <message>
        <source>写入备份文件失败：%1</source>
        <translation>Failed to write the backup file: %1</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>导出完成</source>
        <translation>Export complete</translation>
    </message>
    <message>
        <source>数据已成功导出：%1（包含%2条常用短语，%3个图片文件）</source>
        <translation>Data exported: %1 (%2 frequent phrases, %3 image files)</translation>
    </message>
    <message>
        <source>数据已成功导出：%1（包含%2个图片文件）</source>
        <translation>Data exported: %1 (%2 image files)</translation>
    </message>
    <message>
        <source>收集分类数据失败：</source>
        <translation>Failed to collect categories: </translation>
    </message>
    <message>
        <source>收集话术数据失败：</source>
        <translation>Failed to collect scripts: </translation>
    </message>
    <message>
        <source>收集常用短语数据失败：</source>
        <translation>Failed to collect frequent phrases: </translation>
    </message>
    <message>
        <source>写入分类数据...</source>
        <translation>Writing categories...</translation>
    </message>
    <message>
        <source>写入分类数据失败：</source>
        <translation>Failed to write categories: </translation>
    </message>
    <message>
        <source>写入话术数据...</source>
        <translation>Writing scripts...</translation>
    </message>
    <message>
        <source>写入话术数据失败：</source>
        <translation>Failed to write scripts: </translation>
    </message>
    <message>
        <source>写入常用短语数据...</source>
        <translation>Writing frequent phrases...</translation>
    </message>
    <message>
        <source>写入常用短语数据失败：</source>
        <translation>Failed to write frequent phrases: </translation>
    </message>
    <message>
        <source>图片文件不存在，未能备份：%1</source>
        <translation>Image file missing, not backed up: %1</translation>
    </message>
    <message>
        <source>无法读取图片文件，未能备份：%1</source>
        <translation>Cannot read image file, not backed up: %1</translation>
    </message>
    <message>
        <source>导出图片文件到数据库失败：%1</source>
        <translation>Failed to store images: %1</translation>
    </message>
    <message>
        <source>打开备份文件...</source>
        <translation>Opening backup file...</translation>
    </message>
    <message>
        <source>无效的 Tivra 备份文件</source>
        <translation>Not a valid Tivra backup file</translation>
    </message>
    <message>
        <source>无法打开备份文件：</source>
        <translation>Cannot open the backup file: </translation>
    </message>
    <message>
        <source>备份文件已损坏：%1</source>
        <translation>The backup file is damaged: %1</translation>
    </message>
    <message>
        <source>读取分类数据...</source>
        <translation>Reading categories...</translation>
    </message>
    <message>
        <source>导入失败：文件中包含其他团队的数据，无法导入</source>
        <translation>Import failed: the file holds another team&apos;s data</translation>
    </message>
    <message>
        <source>导入图片文件...</source>
        <translation>Importing images...</translation>
    </message>
    <message>
        <source>导入失败：%1</source>
        <translation>Import failed: %1</translation>
    </message>
    <message>
        <source>解析完成</source>
        <translation>Parsing complete</translation>
    </message>
    <message>
        <source>已解析 %1 个分类，%2 个话术，%3 条常用短语，%4 张图片</source>
        <translation>Parsed %1 categories, %2 scripts, %3 frequent phrases, %4 images</translation>
    </message>
    <message>
        <source>已解析 %1 个分类，%2 个话术</source>
        <translation>Parsed %1 categories, %2 scripts</translation>
    </message>
    <message>
        <source>读取分类数据失败：</source>
        <translation>Failed to read categories: </translation>
    </message>
    <message>
        <source>超过 %1 行</source>
        <translation>more than %1 rows</translation>
    </message>
    <message>
        <source>读取话术数据失败：</source>
        <translation>Failed to read scripts: </translation>
    </message>
    <message>
        <source>读取常用短语数据失败：</source>
        <translation>Failed to read frequent phrases: </translation>
    </message>
    <message>
        <source>已拒绝不合法的图片名：%1（话术：%2）</source>
        <translation>Invalid image name refused: %1 (script: %2)</translation>
    </message>
    <message>
        <source>写入话术数据（%1/%2）...</source>
        <translation>Writing scripts (%1/%2)...</translation>
    </message>
    <message>
        <source>导出图片文件到数据库（%1/%2）...</source>
        <translation>Storing images (%1/%2)...</translation>
    </message>
    <message>
        <source>读取话术数据（%1/%2）...</source>
        <translation>Reading scripts (%1/%2)...</translation>
    </message>
    <message>
        <source>导入图片文件（%1/%2）...</source>
        <translation>Importing images (%1/%2)...</translation>
    </message>
    <message>
        <source>已拒绝附件路径：%1（话术：%2）</source>
        <translation>Attachment path refused: %1 (script: %2)</translation>
    </message>
    <message>
        <source>无法保存图片，已跳过：%1（话术：%2）</source>
        <translation>Could not save image, skipped: %1 (script: %2)</translation>
    </message>
    <message>
        <source>图片过大，已跳过：%1（话术：%2）</source>
        <translation>Image too large, skipped: %1 (script: %2)</translation>
    </message>
    <message>
        <source>无法识别的图片，已跳过：%1（话术：%2）</source>
        <translation>Unrecognised image skipped: %1 (script: %2)</translation>
    </message>
    <message>
        <source>无效的 Tivra 备份文件：%1</source>
        <translation>Not a valid Tivra backup file: %1</translation>
    </message>
    <message>
        <source>读取图片失败：%1</source>
        <translation>Could not read the pictures: %1</translation>
    </message>
</context>
<context>
    <name>TranslationDialog</name>
    <message>
        <source>一键翻译</source>
        <translation>Translate category</translation>
    </message>
    <message>
        <source>将翻译分类&quot;%1&quot;下的 %2 条话术</source>
        <translation>%2 scripts of the category &quot;%1&quot; will be translated</translation>
    </message>
    <message>
        <source>翻译服务：</source>
        <translation>Service:</translation>
    </message>
    <message>
        <source>源语言：</source>
        <translation>From:</translation>
    </message>
    <message>
        <source>目标语言：</source>
        <translation>To:</translation>
    </message>
    <message>
        <source>选择源语言</source>
        <translation>Source language</translation>
    </message>
    <message>
        <source>选择目标语言</source>
        <translation>Target language</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>无可用翻译服务</source>
        <translation>No translation service</translation>
    </message>
    <message>
        <source>无可用服务</source>
        <translation>No service</translation>
    </message>
    <message>
        <source>正在翻译中，请稍候...</source>
        <translation>Translating, please wait...</translation>
    </message>
    <message>
        <source>翻译完成！</source>
        <translation>Translation finished!</translation>
    </message>
    <message>
        <source>正在翻译中... (%1/%2)</source>
        <translation>Translating... (%1/%2)</translation>
    </message>
    <message>
        <source>翻译失败：%1</source>
        <translation>Translation failed: %1</translation>
    </message>
</context>
<context>
    <name>TranslationLanguages</name>
    <message>
        <source>英语</source>
        <translation>English</translation>
    </message>
    <message>
        <source>西班牙语</source>
        <translation>Spanish</translation>
    </message>
    <message>
        <source>法语</source>
        <translation>French</translation>
    </message>
    <message>
        <source>俄语</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>德语</source>
        <translation>German</translation>
    </message>
    <message>
        <source>阿拉伯语</source>
        <translation>Arabic</translation>
    </message>
    <message>
        <source>亚齐语</source>
        <translation>Acehnese</translation>
    </message>
    <message>
        <source>突尼斯阿拉伯语</source>
        <translation>Tunisian Arabic</translation>
    </message>
    <message>
        <source>南非荷兰语</source>
        <translation>Afrikaans</translation>
    </message>
    <message>
        <source>阿肯语</source>
        <translation>Akan</translation>
    </message>
    <message>
        <source>阿尔巴尼亚语</source>
        <translation>Albanian</translation>
    </message>
    <message>
        <source>阿姆哈拉语</source>
        <translation>Amharic</translation>
    </message>
    <message>
        <source>古英语</source>
        <translation>Old English</translation>
    </message>
    <message>
        <source>阿拉贡语</source>
        <translation>Aragonese</translation>
    </message>
    <message>
        <source>亚美尼亚语</source>
        <translation>Armenian</translation>
    </message>
    <message>
        <source>阿尔及利亚阿拉伯语</source>
        <translation>Algerian Arabic</translation>
    </message>
    <message>
        <source>阿萨姆语</source>
        <translation>Assamese</translation>
    </message>
    <message>
        <source>阿斯图里亚斯语</source>
        <translation>Asturian</translation>
    </message>
    <message>
        <source>艾马拉语</source>
        <translation>Aymara</translation>
    </message>
    <message>
        <source>阿塞拜疆语</source>
        <translation>Azerbaijani</translation>
    </message>
    <message>
        <source>巴什基尔语</source>
        <translation>Bashkir</translation>
    </message>
    <message>
        <source>俾路支语</source>
        <translation>Baluchi</translation>
    </message>
    <message>
        <source>白俄罗斯语</source>
        <translation>Belarusian</translation>
    </message>
    <message>
        <source>本巴语</source>
        <translation>Bemba</translation>
    </message>
    <message>
        <source>孟加拉语</source>
        <translation>Bengali</translation>
    </message>
    <message>
        <source>柏柏尔语</source>
        <translation>Berber</translation>
    </message>
    <message>
        <source>博杰普尔语</source>
        <translation>Bhojpuri</translation>
    </message>
    <message>
        <source>比斯拉马语</source>
        <translation>Bislama</translation>
    </message>
    <message>
        <source>波斯尼亚语</source>
        <translation>Bosnian</translation>
    </message>
    <message>
        <source>布列塔尼语</source>
        <translation>Breton</translation>
    </message>
    <message>
        <source>保加利亚语</source>
        <translation>Bulgarian</translation>
    </message>
    <message>
        <source>缅甸语</source>
        <translation>Burmese</translation>
    </message>
    <message>
        <source>比林语</source>
        <translation>Bilin</translation>
    </message>
    <message>
        <source>加泰罗尼亚语</source>
        <translation>Catalan</translation>
    </message>
    <message>
        <source>宿务语</source>
        <translation>Cebuano</translation>
    </message>
    <message>
        <source>切罗基语</source>
        <translation>Cherokee</translation>
    </message>
    <message>
        <source>中文(繁体)</source>
        <translation>Chinese (Traditional)</translation>
    </message>
    <message>
        <source>黑山语</source>
        <translation>Montenegrin</translation>
    </message>
    <message>
        <source>科西嘉语</source>
        <translation>Corsican</translation>
    </message>
    <message>
        <source>克里米亚鞑靼语</source>
        <translation>Crimean Tatar</translation>
    </message>
    <message>
        <source>捷克语</source>
        <translation>Czech</translation>
    </message>
    <message>
        <source>卡舒比语</source>
        <translation>Kashubian</translation>
    </message>
    <message>
        <source>哈卡钦语</source>
        <translation>Tedim Chin</translation>
    </message>
    <message>
        <source>楚瓦什语</source>
        <translation>Chuvash</translation>
    </message>
    <message>
        <source>丹麦语</source>
        <translation>Danish</translation>
    </message>
    <message>
        <source>迪维希语</source>
        <translation>Dhivehi</translation>
    </message>
    <message>
        <source>下索布语</source>
        <translation>Lower Sorbian</translation>
    </message>
    <message>
        <source>德顿语</source>
        <translation>Middle Dutch</translation>
    </message>
    <message>
        <source>希腊语</source>
        <translation>Greek</translation>
    </message>
    <message>
        <source>世界语</source>
        <translation>Esperanto</translation>
    </message>
    <message>
        <source>爱沙尼亚语</source>
        <translation>Estonian</translation>
    </message>
    <message>
        <source>巴斯克语</source>
        <translation>Basque</translation>
    </message>
    <message>
        <source>法罗语</source>
        <translation>Faroese</translation>
    </message>
    <message>
        <source>菲律宾语</source>
        <translation>Filipino</translation>
    </message>
    <message>
        <source>芬兰语</source>
        <translation>Finnish</translation>
    </message>
    <message>
        <source>加拿大法语</source>
        <translation>Canadian French</translation>
    </message>
    <message>
        <source>中古法语</source>
        <translation>Middle French</translation>
    </message>
    <message>
        <source>富拉尼语</source>
        <translation>Fula</translation>
    </message>
    <message>
        <source>弗留利语</source>
        <translation>Friulian</translation>
    </message>
    <message>
        <source>西弗里斯语</source>
        <translation>Western Frisian</translation>
    </message>
    <message>
        <source>格鲁吉亚语</source>
        <translation>Georgian</translation>
    </message>
    <message>
        <source>盖尔语</source>
        <translation>Gaelic</translation>
    </message>
    <message>
        <source>爱尔兰语</source>
        <translation>Irish</translation>
    </message>
    <message>
        <source>加利西亚语</source>
        <translation>Galician</translation>
    </message>
    <message>
        <source>曼克斯语</source>
        <translation>Manx</translation>
    </message>
    <message>
        <source>古希腊语</source>
        <translation>Ancient Greek</translation>
    </message>
    <message>
        <source>瓜拉尼语</source>
        <translation>Guarani</translation>
    </message>
    <message>
        <source>古吉拉特语</source>
        <translation>Gujarati</translation>
    </message>
    <message>
        <source>海地语</source>
        <translation>Haitian Creole</translation>
    </message>
    <message>
        <source>豪萨语</source>
        <translation>Hausa</translation>
    </message>
    <message>
        <source>夏威夷语</source>
        <translation>Hawaiian</translation>
    </message>
    <message>
        <source>塞尔维亚-克罗地亚语</source>
        <translation>Serbo-Croatian</translation>
    </message>
    <message>
        <source>希伯来语</source>
        <translation>Hebrew</translation>
    </message>
    <message>
        <source>印地语</source>
        <translation>Hindi</translation>
    </message>
    <message>
        <source>希利盖农语</source>
        <translation>Hiligaynon</translation>
    </message>
    <message>
        <source>苗语</source>
        <translation>Hmong</translation>
    </message>
    <message>
        <source>克罗地亚语</source>
        <translation>Croatian</translation>
    </message>
    <message>
        <source>高地索布语</source>
        <translation>Upper Sorbian</translation>
    </message>
    <message>
        <source>匈牙利语</source>
        <translation>Hungarian</translation>
    </message>
    <message>
        <source>胡帕语</source>
        <translation>Hupa</translation>
    </message>
    <message>
        <source>因特语</source>
        <translation>Interlingua</translation>
    </message>
    <message>
        <source>伊博语</source>
        <translation>Igbo</translation>
    </message>
    <message>
        <source>冰岛语</source>
        <translation>Icelandic</translation>
    </message>
    <message>
        <source>印尼语</source>
        <translation>Indonesian</translation>
    </message>
    <message>
        <source>伊多语</source>
        <translation>Ido</translation>
    </message>
    <message>
        <source>印古什语</source>
        <translation>Ingush</translation>
    </message>
    <message>
        <source>意大利语</source>
        <translation>Italian</translation>
    </message>
    <message>
        <source>伊努克提图特语</source>
        <translation>Inuktitut</translation>
    </message>
    <message>
        <source>爪哇语</source>
        <translation>Javanese</translation>
    </message>
    <message>
        <source>逻辑语</source>
        <translation>Lojban</translation>
    </message>
    <message>
        <source>日语</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>卡拜尔语</source>
        <translation>Kabyle</translation>
    </message>
    <message>
        <source>格陵兰语</source>
        <translation>Greenlandic</translation>
    </message>
    <message>
        <source>卡纳达语</source>
        <translation>Kannada</translation>
    </message>
    <message>
        <source>克什米尔语</source>
        <translation>Kashmiri</translation>
    </message>
    <message>
        <source>高棉语</source>
        <translation>Khmer</translation>
    </message>
    <message>
        <source>卢旺达语</source>
        <translation>Kinyarwanda</translation>
    </message>
    <message>
        <source>吉尔吉斯语</source>
        <translation>Kyrgyz</translation>
    </message>
    <message>
        <source>孔卡尼语</source>
        <translation>Konkani</translation>
    </message>
    <message>
        <source>刚果语</source>
        <translation>Kongo</translation>
    </message>
    <message>
        <source>韩语</source>
        <translation>Korean</translation>
    </message>
    <message>
        <source>卡努里语</source>
        <translation>Kanuri</translation>
    </message>
    <message>
        <source>库尔德语</source>
        <translation>Kurdish</translation>
    </message>
    <message>
        <source>老挝语</source>
        <translation>Lao</translation>
    </message>
    <message>
        <source>拉丁语</source>
        <translation>Latin</translation>
    </message>
    <message>
        <source>拉脱维亚语</source>
        <translation>Latvian</translation>
    </message>
    <message>
        <source>林堡语</source>
        <translation>Limburgish</translation>
    </message>
    <message>
        <source>林加拉语</source>
        <translation>Lingala</translation>
    </message>
    <message>
        <source>立陶宛语</source>
        <translation>Lithuanian</translation>
    </message>
    <message>
        <source>拉特加莱语</source>
        <translation>Latgalian</translation>
    </message>
    <message>
        <source>卢森堡语</source>
        <translation>Luxembourgish</translation>
    </message>
    <message>
        <source>卢干达语</source>
        <translation>Luganda</translation>
    </message>
    <message>
        <source>马绍尔语</source>
        <translation>Marshallese</translation>
    </message>
    <message>
        <source>迈蒂利语</source>
        <translation>Maithili</translation>
    </message>
    <message>
        <source>马拉雅拉姆语</source>
        <translation>Malayalam</translation>
    </message>
    <message>
        <source>毛利语</source>
        <translation>Maori</translation>
    </message>
    <message>
        <source>马拉地语</source>
        <translation>Marathi</translation>
    </message>
    <message>
        <source>马来语</source>
        <translation>Malay</translation>
    </message>
    <message>
        <source>毛里求斯克里奥尔语</source>
        <translation>Mauritian Creole</translation>
    </message>
    <message>
        <source>马其顿语</source>
        <translation>Macedonian</translation>
    </message>
    <message>
        <source>马拉加斯语</source>
        <translation>Malagasy</translation>
    </message>
    <message>
        <source>马耳他语</source>
        <translation>Maltese</translation>
    </message>
    <message>
        <source>克里克语</source>
        <translation>Creek</translation>
    </message>
    <message>
        <source>那不勒斯语</source>
        <translation>Neapolitan</translation>
    </message>
    <message>
        <source>南恩德贝莱语</source>
        <translation>Southern Ndebele</translation>
    </message>
    <message>
        <source>低地德语</source>
        <translation>Low German</translation>
    </message>
    <message>
        <source>尼泊尔语</source>
        <translation>Nepali</translation>
    </message>
    <message>
        <source>荷兰语</source>
        <translation>Dutch</translation>
    </message>
    <message>
        <source>新挪威语</source>
        <translation>Norwegian Nynorsk</translation>
    </message>
    <message>
        <source>书面挪威语</source>
        <translation>Norwegian Bokmål</translation>
    </message>
    <message>
        <source>挪威语</source>
        <translation>Norwegian</translation>
    </message>
    <message>
        <source>西非书面语</source>
        <translation>N&apos;Ko</translation>
    </message>
    <message>
        <source>北索托语</source>
        <translation>Northern Sotho</translation>
    </message>
    <message>
        <source>齐切瓦语</source>
        <translation>Chichewa</translation>
    </message>
    <message>
        <source>奥克语</source>
        <translation>Occitan</translation>
    </message>
    <message>
        <source>奥杰布瓦语</source>
        <translation>Ojibwe</translation>
    </message>
    <message>
        <source>奥里亚语</source>
        <translation>Odia</translation>
    </message>
    <message>
        <source>奥罗莫语</source>
        <translation>Oromo</translation>
    </message>
    <message>
        <source>奥塞梯语</source>
        <translation>Ossetian</translation>
    </message>
    <message>
        <source>邦板牙语</source>
        <translation>Kapampangan</translation>
    </message>
    <message>
        <source>旁遮普语</source>
        <translation>Punjabi</translation>
    </message>
    <message>
        <source>帕皮阿门托语</source>
        <translation>Papiamento</translation>
    </message>
    <message>
        <source>波斯语</source>
        <translation>Persian</translation>
    </message>
    <message>
        <source>波兰语</source>
        <translation>Polish</translation>
    </message>
    <message>
        <source>葡萄牙语</source>
        <translation>Portuguese</translation>
    </message>
    <message>
        <source>巴西葡萄牙语</source>
        <translation>Brazilian Portuguese</translation>
    </message>
    <message>
        <source>普什图语</source>
        <translation>Pashto</translation>
    </message>
    <message>
        <source>克丘亚语</source>
        <translation>Quechua</translation>
    </message>
    <message>
        <source>罗曼什语</source>
        <translation>Romansh</translation>
    </message>
    <message>
        <source>罗马尼亚语</source>
        <translation>Romanian</translation>
    </message>
    <message>
        <source>卢森尼亚语</source>
        <translation>Rusyn</translation>
    </message>
    <message>
        <source>梵语</source>
        <translation>Sanskrit</translation>
    </message>
    <message>
        <source>苏格兰语</source>
        <translation>Scottish Gaelic</translation>
    </message>
    <message>
        <source>掸语</source>
        <translation>Shan</translation>
    </message>
    <message>
        <source>僧伽罗语</source>
        <translation>Sinhala</translation>
    </message>
    <message>
        <source>斯洛伐克语</source>
        <translation>Slovak</translation>
    </message>
    <message>
        <source>斯洛文尼亚语</source>
        <translation>Slovenian</translation>
    </message>
    <message>
        <source>北方萨米语</source>
        <translation>Northern Sami</translation>
    </message>
    <message>
        <source>萨摩亚语</source>
        <translation>Samoan</translation>
    </message>
    <message>
        <source>修纳语</source>
        <translation>Shona</translation>
    </message>
    <message>
        <source>信德语</source>
        <translation>Sindhi</translation>
    </message>
    <message>
        <source>索马里语</source>
        <translation>Somali</translation>
    </message>
    <message>
        <source>桑海语</source>
        <translation>Songhai</translation>
    </message>
    <message>
        <source>南索托语</source>
        <translation>Southern Sotho</translation>
    </message>
    <message>
        <source>萨丁尼亚语</source>
        <translation>Sardinian</translation>
    </message>
    <message>
        <source>塞尔维亚语(拉丁文)</source>
        <translation>Serbian (Latin)</translation>
    </message>
    <message>
        <source>塞尔维亚语(西里尔文)</source>
        <translation>Serbian (Cyrillic)</translation>
    </message>
    <message>
        <source>巽他语</source>
        <translation>Sundanese</translation>
    </message>
    <message>
        <source>斯瓦希里语</source>
        <translation>Swahili</translation>
    </message>
    <message>
        <source>瑞典语</source>
        <translation>Swedish</translation>
    </message>
    <message>
        <source>叙利亚语</source>
        <translation>Syriac</translation>
    </message>
    <message>
        <source>西里西亚语</source>
        <translation>Silesian</translation>
    </message>
    <message>
        <source>泰米尔语</source>
        <translation>Tamil</translation>
    </message>
    <message>
        <source>鞑靼语</source>
        <translation>Tatar</translation>
    </message>
    <message>
        <source>泰卢固语</source>
        <translation>Telugu</translation>
    </message>
    <message>
        <source>塔吉克语</source>
        <translation>Tajik</translation>
    </message>
    <message>
        <source>他加禄语</source>
        <translation>Tagalog</translation>
    </message>
    <message>
        <source>泰语</source>
        <translation>Thai</translation>
    </message>
    <message>
        <source>提格利尼亚语</source>
        <translation>Tigrinya</translation>
    </message>
    <message>
        <source>克林贡语</source>
        <translation>Klingon</translation>
    </message>
    <message>
        <source>土耳其语</source>
        <translation>Turkish</translation>
    </message>
    <message>
        <source>聪加语</source>
        <translation>Tsonga</translation>
    </message>
    <message>
        <source>土库曼语</source>
        <translation>Turkmen</translation>
    </message>
    <message>
        <source>契维语</source>
        <translation>Twi</translation>
    </message>
    <message>
        <source>乌克兰语</source>
        <translation>Ukrainian</translation>
    </message>
    <message>
        <source>乌尔都语</source>
        <translation>Urdu</translation>
    </message>
    <message>
        <source>文达语</source>
        <translation>Venda</translation>
    </message>
    <message>
        <source>越南语</source>
        <translation>Vietnamese</translation>
    </message>
    <message>
        <source>威尔士语</source>
        <translation>Welsh</translation>
    </message>
    <message>
        <source>瓦隆语</source>
        <translation>Walloon</translation>
    </message>
    <message>
        <source>沃洛夫语</source>
        <translation>Wolof</translation>
    </message>
    <message>
        <source>中文(文言文)</source>
        <translation>Classical Chinese</translation>
    </message>
    <message>
        <source>科萨语</source>
        <translation>Xhosa</translation>
    </message>
    <message>
        <source>意第绪语</source>
        <translation>Yiddish</translation>
    </message>
    <message>
        <source>约鲁巴语</source>
        <translation>Yoruba</translation>
    </message>
    <message>
        <source>中文(粤语)</source>
        <translation>Cantonese</translation>
    </message>
    <message>
        <source>中文(简体)</source>
        <translation>Chinese (Simplified)</translation>
    </message>
    <message>
        <source>祖鲁语</source>
        <translation>Zulu</translation>
    </message>
    <message>
        <source>扎扎其语</source>
        <translation>Zazaki</translation>
    </message>
</context>
<context>
    <name>TranslationManager</name>
    <message>
        <source>翻译失败：认证过期，请重新登录后再试</source>
        <translation>Translation failed: your login has expired. Please log in again and retry.</translation>
    </message>
    <message>
        <source>翻译失败：网络连接异常，请检查网络连接后重试</source>
        <translation>Translation failed: network problem. Please check the connection and retry.</translation>
    </message>
    <message>
        <source>权限限制</source>
        <translation>Not allowed</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法使用一键翻译功能。</source>
        <translation>You are in team sync mode and cannot translate categories.</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>请先选择一个分类</source>
        <translation>Please select a category first</translation>
    </message>
    <message>
        <source>翻译错误</source>
        <translation>Translation error</translation>
    </message>
    <message>
        <source>分类尚未同步到云端，无法进行翻译</source>
        <translation>The category is not in the cloud yet and cannot be translated</translation>
    </message>
    <message numerus="yes">
        <source>本分类有 %n 条话术的修改尚未上传到云端，请等同步完成后再翻译</source>
        <translation>
            <numerusform>Changes to %n script in this category are not in the cloud yet. Please translate after the sync has finished</numerusform>
            <numerusform>Changes to %n scripts in this category are not in the cloud yet. Please translate after the sync has finished</numerusform>
        </translation>
    </message>
    <message>
        <source>译文保存失败，话术保持原样</source>
        <translation>The translations could not be saved. The scripts are unchanged</translation>
    </message>
    <message>
        <source>翻译失败：云端返回的译文与话术内容不符，话术保持原样</source>
        <translation>Translation failed: the translations from the cloud do not match the scripts. The scripts are unchanged</translation>
    </message>
    <message>
        <source>翻译失败：云端没有返回本分类话术的译文</source>
        <translation>Translation failed: the cloud returned no translations for the scripts of this category</translation>
    </message>
    <message>
        <source>翻译失败：%1</source>
        <translation>Translation failed: %1</translation>
    </message>
    <message>
        <source>云端翻译服务异常</source>
        <translation>The cloud translation service is not working properly</translation>
    </message>
    <message>
        <source>翻译期间话术被修改过，译文未保存，请重新翻译</source>
        <translation>A script was changed during the translation. The translations were not saved; please translate again</translation>
    </message>
    <message>
        <source>部分话术未翻译</source>
        <translation>Some scripts were not translated</translation>
    </message>
    <message numerus="yes">
        <source>已翻译 %n 条话术。</source>
        <translation>
            <numerusform>%n script translated.</numerusform>
            <numerusform>%n scripts translated.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>以下 %n 条话术未翻译，保持原文：</source>
        <translation>
            <numerusform>%n script was not translated and keeps its original text:</numerusform>
            <numerusform>%n scripts were not translated and keep their original text:</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TranslationService</name>
    <message>
        <source>不支持所选语言：%1</source>
        <translation>The chosen language is not supported: %1</translation>
    </message>
    <message>
        <source>脚本ID和内容数量不匹配</source>
        <translation>The number of script ids and texts differ</translation>
    </message>
    <message>
        <source>网络连接错误：%1</source>
        <translation>Network error: %1</translation>
    </message>
    <message>
        <source>请求未能发出</source>
        <translation>the request could not be sent</translation>
    </message>
    <message>
        <source>认证失败，请重新登录后再试</source>
        <translation>Authentication failed. Please log in again and retry.</translation>
    </message>
    <message>
        <source>云端翻译服务异常</source>
        <translation>The cloud translation service failed</translation>
    </message>
    <message>
        <source>单个翻译功能已停用，请使用批量翻译功能</source>
        <translation>Single-text translation is switched off; translate the category instead</translation>
    </message>
    <message>
        <source>云端翻译服务返回的内容无法识别</source>
        <translation>The cloud translation service sent a reply that could not be read</translation>
    </message>
</context>
<context>
    <name>TranslationServiceSettings</name>
    <message>
        <source>百度翻译</source>
        <translation>Baidu Translate</translation>
    </message>
    <message>
        <source>谷歌翻译</source>
        <translation>Google Translate</translation>
    </message>
    <message>
        <source>微软翻译</source>
        <translation>Microsoft Translator</translation>
    </message>
</context>
<context>
    <name>TrayController</name>
    <message>
        <source>显示窗口</source>
        <translation>Show window</translation>
    </message>
    <message>
        <source>隐藏窗口</source>
        <translation>Hide window</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>MiolanAI·客服聊天助手</source>
        <translation>MiolanAI · Customer Service Chat Assistant</translation>
    </message>
    <message>
        <source>当前已是最新版本</source>
        <translation>You have the latest version</translation>
    </message>
    <message>
        <source>检查更新失败，请稍后重试</source>
        <translation>Could not check for updates. Please try again later</translation>
    </message>
</context>
<context>
    <name>UIManager</name>
    <message>
        <source>AI 语义搜索 — 按顾客问法理解并匹配最相关话术</source>
        <translation>AI semantic search — understands the customer&apos;s question and finds the best scripts</translation>
    </message>
    <message>
        <source>从云端同步所有分类和话术（智能增量更新）</source>
        <translation>Sync all categories and scripts from the cloud (incremental)</translation>
    </message>
    <message>
        <source>添加话术</source>
        <translation>Add script</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>使用指南</source>
        <translation>User guide</translation>
    </message>
    <message>
        <source>请输入要搜索的顾客问法</source>
        <translation>Enter the customer&apos;s question to search</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法添加话术</source>
        <translation>You are in team sync mode and cannot add scripts</translation>
    </message>
    <message>
        <source>搜索话术...</source>
        <translation>Search scripts...</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>检查更新失败，请稍后重试</source>
        <translation>Could not check for updates. Please try again later</translation>
    </message>
    <message>
        <source>无法打开下载地址</source>
        <translation>Cannot open the download address</translation>
    </message>
    <message>
        <source>系统无法打开下载地址。请复制下面的地址，在浏览器中打开以下载新版本。</source>
        <translation>The system could not open the download address. Copy the address below and open it in a browser to download the new version.</translation>
    </message>
</context>
<context>
    <name>VisionExtractClient</name>
    <message>
        <source>无法获取聊天信息窗口</source>
        <translation>Cannot find the chat window</translation>
    </message>
    <message>
        <source>聊天信息处理失败，请重试</source>
        <translation>Could not process the chat. Please try again</translation>
    </message>
    <message>
        <source>客户消息不能为空</source>
        <translation>The customer message cannot be empty</translation>
    </message>
    <message>
        <source>候选话术为空</source>
        <translation>There are no candidate scripts</translation>
    </message>
    <message>
        <source>未登录或 Token 无效</source>
        <translation>Not logged in or the token is invalid</translation>
    </message>
    <message>
        <source>仲裁失败</source>
        <translation>Could not pick a reply</translation>
    </message>
</context>
<context>
    <name>VisionReplyChain</name>
    <message>
        <source>正在扫描…</source>
        <translation>Scanning…</translation>
    </message>
    <message>
        <source>微信截图失败，无法执行AI未读检测</source>
        <translation>WeChat screenshot failed; the AI unread check cannot run</translation>
    </message>
    <message>
        <source>AI点击微信未读会话失败</source>
        <translation>Clicking the unread WeChat conversation failed</translation>
    </message>
    <message>
        <source>钉钉截图失败，无法执行AI未读检测</source>
        <translation>DingTalk screenshot failed; cannot detect unread chats</translation>
    </message>
    <message>
        <source>AI点击钉钉未读会话失败</source>
        <translation>Could not open the unread DingTalk chat</translation>
    </message>
    <message>
        <source>未找到企业微信窗口</source>
        <translation>WeCom window not found</translation>
    </message>
    <message>
        <source>企业微信截图失败，无法执行AI未读检测</source>
        <translation>WeCom screenshot failed; cannot detect unread chats</translation>
    </message>
    <message>
        <source>AI点击企业微信未读会话失败</source>
        <translation>Could not open the unread WeCom chat</translation>
    </message>
    <message>
        <source>1688截图失败，无法执行AI未读检测</source>
        <translation>1688 screenshot failed; cannot detect unread chats</translation>
    </message>
    <message>
        <source>AI点击1688未读会话失败</source>
        <translation>Could not open the unread 1688 chat</translation>
    </message>
    <message>
        <source>未检测到拼多多自动发货助手窗口</source>
        <translation>Agiso delivery assistant window not found</translation>
    </message>
    <message>
        <source>UIA扫描失败，切换AI识别未读</source>
        <translation>Window reading failed; finding unread chats with AI</translation>
    </message>
    <message>
        <source>UIA扫描失败，且截图失败</source>
        <translation>Window reading failed, and so did the screenshot</translation>
    </message>
    <message>
        <source>AI点击未读会话失败</source>
        <translation>Could not open the unread chat</translation>
    </message>
    <message>
        <source>无法激活发货助手窗口</source>
        <translation>Could not activate the assistant window</translation>
    </message>
    <message>
        <source>QQ截图失败，无法执行AI未读检测</source>
        <translation>QQ screenshot failed; cannot detect unread chats</translation>
    </message>
    <message>
        <source>未见可处理新消息</source>
        <translation>No new messages to handle</translation>
    </message>
    <message>
        <source>AI兜底点击未读会话失败</source>
        <translation>Could not open the unread chat</translation>
    </message>
    <message>
        <source>QQ截图失败，无法执行AI兜底</source>
        <translation>QQ screenshot failed; cannot read the chat</translation>
    </message>
    <message>
        <source>等待发送完成…</source>
        <translation>Waiting for the send to finish…</translation>
    </message>
    <message>
        <source>防打扰：用户活跃中（%1/%2 秒）</source>
        <translation>Do not disturb: user active (%1/%2 s)</translation>
    </message>
    <message>
        <source>冷却中，稍后检测…</source>
        <translation>Cooling down; checking again shortly…</translation>
    </message>
    <message>
        <source>Shell Hook 降频中…</source>
        <translation>Flash throttle active…</translation>
    </message>
    <message>
        <source>已最小化，等待新消息提醒…</source>
        <translation>Minimised; waiting for a new message alert…</translation>
    </message>
    <message>
        <source>无法激活窗口，本轮跳过</source>
        <translation>Could not activate the window; round skipped</translation>
    </message>
    <message>
        <source>UIA不可用，切换AI识别...</source>
        <translation>Window reading unavailable; using AI recognition...</translation>
    </message>
    <message>
        <source>扫描已跳过</source>
        <translation>Scan skipped</translation>
    </message>
    <message>
        <source>检测到 %1 条消息</source>
        <translation>%1 unread conversations found</translation>
    </message>
    <message>
        <source>未见新消息</source>
        <translation>No new messages</translation>
    </message>
    <message>
        <source>流程已中断</source>
        <translation>Flow interrupted</translation>
    </message>
    <message>
        <source>AI未能识别到QQ聊天上下文</source>
        <translation>AI could not read the QQ chat</translation>
    </message>
    <message>
        <source>打开的会话与未读会话不一致，本轮放弃</source>
        <translation>The opened chat is not the unread one; round given up</translation>
    </message>
    <message>
        <source>AI未识别到对方待回复消息</source>
        <translation>AI found no customer message to answer</translation>
    </message>
    <message>
        <source>回复失败</source>
        <translation>Reply failed</translation>
    </message>
    <message>
        <source>回复成功</source>
        <translation>Reply sent</translation>
    </message>
    <message>
        <source>暂无待回复会话</source>
        <translation>No chats waiting for a reply</translation>
    </message>
    <message>
        <source>待回复会话已处理过</source>
        <translation>The waiting chats were already answered</translation>
    </message>
    <message>
        <source>检测到待回复：%1</source>
        <translation>Waiting for a reply: %1</translation>
    </message>
    <message>
        <source>点击会话失败</source>
        <translation>Could not open the chat</translation>
    </message>
    <message>
        <source>窗口已关闭</source>
        <translation>The window was closed</translation>
    </message>
    <message>
        <source>切换待回复会话失败，本轮跳过</source>
        <translation>The waiting chat did not open; round skipped</translation>
    </message>
    <message>
        <source>会话已处理，等待新消息</source>
        <translation>Chat already answered; waiting for new messages</translation>
    </message>
</context>
<context>
    <name>XLSXImporter</name>
    <message>
        <source>准备导出数据...</source>
        <translation>Preparing export...</translation>
    </message>
    <message>
        <source>收集分类数据...</source>
        <translation>Collecting categories...</translation>
    </message>
    <message>
        <source>写入文件...</source>
        <translation>Writing file...</translation>
    </message>
    <message>
        <source>导出完成</source>
        <translation>Export complete</translation>
    </message>
    <message>
        <source>数据已成功导出：%1</source>
        <translation>Data exported: %1</translation>
    </message>
    <message>
        <source>写入 Excel/CSV 文件失败</source>
        <translation>Failed to write the Excel/CSV file</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>收集分类数据失败：</source>
        <translation>Failed to collect categories: </translation>
    </message>
    <message>
        <source>收集话术数据失败：</source>
        <translation>Failed to collect scripts: </translation>
    </message>
    <message>
        <source>收集常用短语数据失败：</source>
        <translation>Failed to collect frequent phrases: </translation>
    </message>
    <message>
        <source>打开文件...</source>
        <translation>Opening file...</translation>
    </message>
    <message>
        <source>无效的文件（Excel 或 UTF-8 CSV，且需含话术表或常用短语表）</source>
        <translation>Invalid file (needs Excel or UTF-8 CSV with a script or phrase sheet)</translation>
    </message>
    <message>
        <source>读取数据...</source>
        <translation>Reading data...</translation>
    </message>
    <message>
        <source>读取 Excel/CSV 失败</source>
        <translation>Failed to read the Excel/CSV file</translation>
    </message>
    <message>
        <source>无法读取：文件不是 xlsx 格式的 Excel 工作簿</source>
        <translation>Cannot read the file: it is not an Excel workbook in xlsx format</translation>
    </message>
    <message>
        <source>无法导入：工作簿的部件超过 %1 个上限</source>
        <translation>Cannot import: the workbook holds more parts than the limit of %1</translation>
    </message>
    <message>
        <source>无法导入：工作簿的共享字符串超过 %1 个上限</source>
        <translation>Cannot import: the workbook holds more shared strings than the limit of %1</translation>
    </message>
    <message>
        <source>无法读取：工作簿的“%1”已损坏</source>
        <translation>Cannot read the file: "%1" in the workbook is damaged</translation>
    </message>
    <message>
        <source>无法导入：工作簿的“%1”解压后超过 %2 MB 上限</source>
        <translation>Cannot import: "%1" in the workbook unpacks to more than the limit of %2 MB</translation>
    </message>
    <message>
        <source>无法导入：工作簿的内容解压后超过 %1 MB 上限</source>
        <translation>Cannot import: the contents of the workbook unpack to more than the limit of %1 MB</translation>
    </message>
    <message>
        <source>无法导入：工作表“%1”解压后超过 %2 GB 上限</source>
        <translation>Cannot import: the sheet "%1" unpacks to more than the limit of %2 GB</translation>
    </message>
    <message>
        <source>无法导入：工作表“%1”的单元格超过 %2 个上限</source>
        <translation>Cannot import: the sheet "%1" holds more cells than the limit of %2</translation>
    </message>
    <message>
        <source>无法导入：工作表“%1”的合并单元格超过 %2 个上限</source>
        <translation>Cannot import: the sheet "%1" has more merged ranges than the limit of %2</translation>
    </message>
    <message>
        <source>无法导入：工作表“%1”的合并单元格 %2 与 %3 相互重叠</source>
        <translation>Cannot import: the merged ranges %2 and %3 of the sheet "%1" overlap</translation>
    </message>
    <message>
        <source>无法导入：“%1”中有一段文字超过 %2 MB 上限</source>
        <translation>Cannot import: a text in "%1" is over the limit of %2 MB</translation>
    </message>
    <message>
        <source>无法导入：“%1”中有一个元素超过 %2 MB 上限</source>
        <translation>Cannot import: an element in "%1" is over the limit of %2 MB</translation>
    </message>
    <message>
        <source>无法导入：“%1”中的元素嵌套超过 %2 层上限</source>
        <translation>Cannot import: the elements in "%1" are nested deeper than the limit of %2 levels</translation>
    </message>
    <message>
        <source>无法导入：“%1”声明了自己的实体（DTD），展开后可能耗尽内存，工作簿不含这种内容</source>
        <translation>Cannot import: "%1" declares entities of its own (a DTD), which a workbook never holds and which can expand beyond the memory</translation>
    </message>
    <message>
        <source>无法导入：“%1”不是 UTF-8 编码</source>
        <translation>Cannot import: "%1" is not encoded in UTF-8</translation>
    </message>
    <message>
        <source>文件中没有有效的话术或常用短语数据</source>
        <translation>The file holds no valid scripts or frequent phrases</translation>
    </message>
    <message>
        <source>导入失败：文件中包含其他团队的数据，无法导入</source>
        <translation>Import failed: the file holds another team&apos;s data</translation>
    </message>
    <message>
        <source>解析完成</source>
        <translation>Parsing complete</translation>
    </message>
    <message>
        <source>已解析 %1 个分类，%2 个话术，%3 条常用短语</source>
        <translation>Parsed %1 categories, %2 scripts, %3 frequent phrases</translation>
    </message>
    <message>
        <source>导入失败：%1</source>
        <translation>Import failed: %1</translation>
    </message>
    <message>
        <source>文件过大，无法导入（上限 %1 MB）</source>
        <translation>File too large to import (limit %1 MB)</translation>
    </message>
    <message>
        <source>第%1行的引号没有闭合，第%1行到文件末尾（第%2行）的内容未导入</source>
        <comment>CSV line</comment>
        <translation>The quote opened on line %1 is never closed; lines %1 to %2 (the end of the file) were not imported</translation>
    </message>
    <message>
        <source>第%1行的内容超过 %2 MB，不是一条话术，未导入</source>
        <comment>CSV line</comment>
        <translation>Line %1 holds more than %2 MB, more than any script, and was not imported</translation>
    </message>
    <message>
        <source>第%1行到第%2行的内容超过 %3 MB，不是一条话术，未导入</source>
        <comment>CSV line</comment>
        <translation>Lines %1 to %2 hold more than %3 MB, more than any script, and were not imported</translation>
    </message>
    <message>
        <source>第%1行缺少分类和话术内容，未导入：%2</source>
        <translation>Row %1 has neither a category nor a script text and was not imported: %2</translation>
    </message>
    <message>
        <source>第%1行缺少分类和话术内容，未导入：%2</source>
        <comment>CSV line</comment>
        <translation>Line %1 has neither a category nor a script text and was not imported: %2</translation>
    </message>
    <message>
        <source>第%1行缺少分类，未导入：%2</source>
        <translation>Row %1 has no category and was not imported: %2</translation>
    </message>
    <message>
        <source>第%1行缺少分类，未导入：%2</source>
        <comment>CSV line</comment>
        <translation>Line %1 has no category and was not imported: %2</translation>
    </message>
    <message>
        <source>第%1行缺少话术内容，未导入：%2</source>
        <translation>Row %1 has no script text and was not imported: %2</translation>
    </message>
    <message>
        <source>第%1行缺少话术内容，未导入：%2</source>
        <comment>CSV line</comment>
        <translation>Line %1 has no script text and was not imported: %2</translation>
    </message>
    <message>
        <source>格式不匹配，支持MiolanAI·客服聊天助手导出模板格式或Halvoren导出格式</source>
        <translation>Unsupported layout: use the MiolanAI·客服聊天助手 export template or a Halvoren export</translation>
    </message>
    <message>
        <source>常用短语超过 %1 字上限（第%2行）：%3</source>
        <translation>Frequent phrase over the %1-character limit (row %2): %3</translation>
    </message>
    <message>
        <source>常用短语超过 %1 字上限（第%2行）：%3</source>
        <comment>CSV line</comment>
        <translation>Frequent phrase over the %1-character limit (line %2): %3</translation>
    </message>
    <message>
        <source>话术“%1”（分类“%2”）的“%3”有 %4 个字符，超过 Excel 单元格上限 %5 个字符，未写入文件</source>
        <translation>The &quot;%3&quot; of script &quot;%1&quot; (category &quot;%2&quot;) has %4 characters, more than an Excel cell holds (%5); the script was not written to the file</translation>
    </message>
    <message>
        <source>写入话术数据（%1/%2）...</source>
        <translation>Writing scripts (%1/%2)...</translation>
    </message>
    <message>
        <source>读取数据...（第 %1 / %2 行）</source>
        <translation>Reading data... (row %1 of %2)</translation>
    </message>
    <message>
        <source>读取数据...（第 %1 行）</source>
        <translation>Reading data... (row %1)</translation>
    </message>
    <message>
        <source>常用短语“%1”有 %2 个字符，超过 Excel 单元格上限 %3 个字符，未写入文件</source>
        <translation>Phrase &quot;%1&quot; has %2 characters, more than an Excel cell holds (%3); it was not written to the file</translation>
    </message>
    <message>
        <source>第%1行有 %2 个字段，多于可读取的 %3 列，多出的内容未导入：%4</source>
        <translation>Row %1 has %2 fields, more than the %3 columns that are read; the rest was not imported: %4</translation>
    </message>
    <message>
        <source>文件中的话术文字超过一次导入的上限（共 %1 个字符，到%2已超过），未导入任何内容。请将文件拆分为几个较小的文件后分别导入。</source>
        <translation>The scripts in the file hold more text than one import can take (%1 characters, passed at %2); nothing was imported. Split the file into several smaller files and import them one by one.</translation>
    </message>
    <message>
        <source>第%1行的%2，未导入：%3</source>
        <translation>Row %1: %2; it was not imported: %3</translation>
    </message>
    <message>
        <source>第%1行的%2，未导入：%3</source>
        <comment>CSV line</comment>
        <translation>Line %1: %2; it was not imported: %3</translation>
    </message>
    <message>
        <source>%1，未导入：%2</source>
        <translation>%1; it was not imported: %2</translation>
    </message>
    <message>
        <source>要导出的话术文字超过一次导入的上限（共 %1 个字符，到话术“%2”已超过），这样的文件无法再导入，因此未写入文件。请分几次选择部分分类导出。</source>
        <translation>The scripts to export hold more text than one import can take (%1 characters, passed at the script &quot;%2&quot;): such a file could not be imported again, so no file was written. Export the categories in several parts.</translation>
    </message>
    <message>
        <source>第%1行</source>
        <comment>CSV line</comment>
        <translation>line %1</translation>
    </message>
    <message>
        <source>第%1行</source>
        <comment>sheet row</comment>
        <translation>row %1</translation>
    </message>
    <message>
        <source>第%1行有 %2 个字段，多于可读取的 %3 列，多出的内容未导入：%4</source>
        <comment>CSV line</comment>
        <translation>Line %1 has %2 fields, more than the %3 columns that are read; the rest was not imported: %4</translation>
    </message>
</context>
<context>
    <name>filedb</name>
    <message>
        <source>读取文件的运算量超出上限，已停止（文件中的查询可能永远不会结束）</source>
        <translation>Reading the file went over its limit and was stopped (a query in the file may never end)</translation>
    </message>
    <message>
        <source>“%1”是视图，不是数据表</source>
        <translation>“%1” is a view, not a table</translation>
    </message>
    <message>
        <source>“%1”不是数据表</source>
        <translation>“%1” is not a table</translation>
    </message>
    <message>
        <source>数据表“%1”含有计算列</source>
        <translation>The table “%1” has computed columns</translation>
    </message>
</context>
<context>
    <name>SendLeftover</name>
    <message>
        <source>「%1」输入框里的内容和未发出的回复相同，确认后删除再回复</source>
        <translation>&quot;%1&quot;: input matches an unsent reply; OK deletes it, then replies</translation>
    </message>
    <message>
        <source>未发送：「%1」输入框里的内容可能是你写的，也可能是未发出的回复</source>
        <translation>Not sent: text in &quot;%1&quot; may be yours or an unsent reply</translation>
    </message>
    <message>
        <source>无法读取「%1」的输入框，在你确认或在此自己发出消息之前，自动回复不会在此输入</source>
        <translation>Cannot read the input of “%1”: auto-reply types nothing there until you confirm or send your own message there</translation>
    </message>
    <message>
        <source>已按回车，但读不到「%1」的输入框，无法确认回复已发出</source>
        <translation>Enter pressed, but the input of “%1” cannot be read: delivery not confirmed</translation>
    </message>
    <message>
        <source>未发送：无法读取「%1」的输入框，在你确认或在此自己发出消息之前不会在此输入</source>
        <translation>Not sent: cannot read the input of “%1”; nothing is typed there until you confirm or send your own message there</translation>
    </message>
    <message>
        <source>发送失败：「%1」输入框留有上次未发出的回复</source>
        <translation>Not sent: the input of “%1” still holds an earlier unsent reply</translation>
    </message>
    <message>
        <source>「%1」输入框里有未发出的内容，自动回复暂停在此</source>
        <translation>The input of “%1” holds unsent text: auto-reply holds there</translation>
    </message>
</context>
<context>
    <name>PasteTaken</name>
    <message>
        <source>「%1」没有接收图片或文件，发送未完成，已粘贴的文字留在输入框</source>
        <translation>"%1" did not take the picture or file; sending did not finish, and the pasted text stays in the input</translation>
    </message>
    <message>
        <source>「%1」没有接收粘贴的内容，发送未完成</source>
        <translation>"%1" did not take what was pasted; sending did not finish</translation>
    </message>
    <message>
        <source>「%1」没有及时取走粘贴的内容，发送未完成，回复可能稍后出现在输入框</source>
        <translation>"%1" did not take the paste in time; sending did not finish, and the reply may still appear in the input</translation>
    </message>
    <message>
        <source>「%1」收到了文字，没有及时取走图片或文件，发送未完成，它可能稍后出现</source>
        <translation>"%1" took the text but not the picture or file in time; sending did not finish, and it may still appear</translation>
    </message>
    <message>
        <source>「%1」没有及时取走图片或文件，发送未完成，它可能稍后出现在输入框</source>
        <translation>"%1" did not take the picture or file in time; sending did not finish, and it may still appear in the input</translation>
    </message>
    <message>
        <source>「%1」的输入框没有收到粘贴的文字，发送未完成，图片留在输入框</source>
        <translation>The pasted text did not arrive in the input of "%1"; sending did not finish, and the picture stays in the input</translation>
    </message>
</context>
</TS>
