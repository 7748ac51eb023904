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
</TS>
