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
</context>
<context>
    <name>BookmarkDialog</name>
    <message>
        <source>书签名称:</source>
        <translation>Bookmark name:</translation>
    </message>
    <message>
        <source>设置背景色</source>
        <translation>Set background color</translation>
    </message>
    <message>
        <source>设置文字色</source>
        <translation>Set text color</translation>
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
    <name>CategoryGroupToolbarWidget</name>
    <message>
        <source>添加一级分组</source>
        <translation>Add group</translation>
    </message>
    <message>
        <source>您当前处于团队同步模式，无法添加一级分组</source>
        <translation>You are in team sync mode and cannot add groups</translation>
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
    <name>CategorySyncHandler</name>
    <message>
        <source>网络异常，请稍后重试</source>
        <translation>Network problem. Please try again later</translation>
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
        <translation>Light orange</translation>
    </message>
    <message>
        <source>浅黄</source>
        <translation>Light yellow</translation>
    </message>
    <message>
        <source>浅薄荷</source>
        <translation>Light mint</translation>
    </message>
    <message>
        <source>浅绿</source>
        <translation>Light green</translation>
    </message>
    <message>
        <source>浅紫</source>
        <translation>Light purple</translation>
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
        <translation>Orange-red gradient</translation>
    </message>
    <message>
        <source>绿青渐变</source>
        <translation>Green-cyan gradient</translation>
    </message>
    <message>
        <source>蓝紫渐变</source>
        <translation>Blue-purple gradient</translation>
    </message>
    <message>
        <source>粉紫渐变</source>
        <translation>Pink-purple gradient</translation>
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
    <name>MultiLineCategoryTabs</name>
    <message>
        <source>添加分类</source>
        <translation>Add category</translation>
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
        <translation>Expand to edit</translation>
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
</context>
</TS>
