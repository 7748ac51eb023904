#include "autoreply/AutoReplyTables.h"

#include <QCoreApplication>
#include <QUnhandledException>

namespace autoreply {

const QList<AutoReplyPlatform> &platformTable()
{
    // Display names are translated where they are shown (AutoReplyManager::platformDisplayName).
    static const QList<AutoReplyPlatform> table = {
        {QStringLiteral("pinduoduo"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "拼多多")), true},
        {QStringLiteral("agiso_pdd"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "PDD发货助手")), true},
        {QStringLiteral("doudian"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "抖店")), true},
        {QStringLiteral("jingdong"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "京东（京麦）")), true},
        {QStringLiteral("alibaba1688"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "1688商家版")), true},
        {QStringLiteral("qianniu"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "千牛")), true},
        {QStringLiteral("xiaohongshu"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "小红书-千帆")), true},
        {QStringLiteral("wechatstore"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "微信小店")), true},
        {QStringLiteral("wechat"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "微信")), true},
        {QStringLiteral("wecom"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "企业微信")), true},
        {QStringLiteral("qq"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "QQ")), true},
        {QStringLiteral("dingtalk"), QStringLiteral(QT_TRANSLATE_NOOP("AutoReplyPlatforms", "钉钉")), true},
    };
    return table;
}

QString displayNameOf(const QString &key)
{
    for (const AutoReplyPlatform &row : platformTable()) {
        if (row.key == key)
            return row.displayName;
    }
    return key;
}

bool isTableKey(const QString &key)
{
    for (const AutoReplyPlatform &row : platformTable()) {
        if (row.key == key)
            return true;
    }
    return false;
}

bool isPopupClient(const QString &key)
{
    static const QStringList keys = {QStringLiteral("pinduoduo"), QStringLiteral("jingdong"),
                                     QStringLiteral("qianniu"),   QStringLiteral("doudian"),
                                     QStringLiteral("xiaohongshu"), QStringLiteral("wechatstore")};
    return keys.contains(key);
}

const QList<ClickGeometry> &clickGeometryTable()
{
    //  key, geometry, offset setting, ratio default/min/max, offset default/min/max, wait
    static const QList<ClickGeometry> table = {
        {QStringLiteral("pinduoduo"), true, QStringLiteral("clickYOffset"), 0.5, 0.0, 1.0, 70, 0, -1, 1000},
        {QStringLiteral("agiso_pdd"), false, QString(), 0.5, 0.0, 1.0, 70, 0, -1, 1000},
        {QStringLiteral("jingdong"), true, QStringLiteral("clickYOffsetFromBottom"), 0.5, 0.1, 0.9, 35, 10, 200, 1500},
        {QStringLiteral("alibaba1688"), true, QStringLiteral("clickYOffset"), 0.5, 0.1, 0.9, 70, 20, 220, 1000},
        {QStringLiteral("qianniu"), true, QStringLiteral("clickYOffset"), 0.5, 0.1, 0.9, 70, 20, 220, 1000},
        {QStringLiteral("doudian"), true, QStringLiteral("clickYOffset"), 0.5, 0.0, 1.0, 70, 0, -1, 1500},
        {QStringLiteral("xiaohongshu"), true, QStringLiteral("clickYOffset"), 0.5, 0.0, 1.0, 70, 0, -1, 1500},
        {QStringLiteral("wechatstore"), true, QStringLiteral("clickYOffset"), 0.5, 0.0, 1.0, 150, 0, -1, 1500},
    };
    return table;
}

const ClickGeometry *clickGeometry(const QString &key)
{
    for (const ClickGeometry &row : clickGeometryTable()) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

double clampRatio(const ClickGeometry &row, double value)
{
    return qBound(row.ratioMin, value, row.ratioMax);
}

int clampOffset(const ClickGeometry &row, int value)
{
    value = qMax(row.offsetMin, value);
    return row.offsetMax >= 0 ? qMin(row.offsetMax, value) : value;
}

const QStringList &emojiList()
{
    static const QStringList list = {
        QStringLiteral("😊"), QStringLiteral("🙂"), QStringLiteral("👋"), QStringLiteral("✨"), QStringLiteral("💫"),
        QStringLiteral("🌟"), QStringLiteral("💖"), QStringLiteral("🎉"), QStringLiteral("👍"), QStringLiteral("🙏"),
        QStringLiteral("🤝"), QStringLiteral("🌹"), QStringLiteral("☕"), QStringLiteral("🥤"), QStringLiteral("🌻"),
        QStringLiteral("🌈"), QStringLiteral("🍀"), QString::fromUtf8("\u270C\uFE0F"), QStringLiteral("👌"),
        QStringLiteral("🙌"), QStringLiteral("🎈"), QStringLiteral("🎁"), QStringLiteral("🎀"), QStringLiteral("🎊"),
        QStringLiteral("🧸"), QStringLiteral("🏮"), QStringLiteral("🍎"), QStringLiteral("🍓"), QStringLiteral("🍒"),
        QStringLiteral("🍨"),
    };
    return list;
}

QString appendEmoji(const QString &text, const QStringList &list, int *lastIndex,
                    const std::function<quint32()> &random32)
{
    if (text.isEmpty() || list.isEmpty())
        return text;
    if (list.size() == 1)
        return text + QLatin1Char(' ') + list.first();
    const auto draw = [&] {
        return static_cast<int>((static_cast<quint64>(random32()) * static_cast<quint64>(list.size())) >> 32);
    };
    int index = draw();
    while (index == *lastIndex)
        index = draw();
    *lastIndex = index;
    return text + QLatin1Char(' ') + list.at(index);
}

const char *const kPinduoduoPopupClass = "MsgRemindDlg";
const char *const kWorkbenchPopupClassFragment = "QWindowToolSaveBits";
const char *const kDoudianMessageWindowTitle = "商家消息窗口";
const char *const kXiaohongshuTargetClassFragment = "Intermediate D3D Window";
const char *const kWeChatStoreRenderClass = "Chrome_RenderWidgetHostHWND";
const char *const kWeChatStoreLegacyTitle = "Chrome Legacy Window";
const char *const kBindFailureText = "无法绑定工作台窗口";

const QStringList &xiaohongshuPopupKeywords()
{
    static const QStringList list = {QStringLiteral("待处理会话"), QStringLiteral("待处理"), QStringLiteral("消息提醒"),
                                     QStringLiteral("新消息"),     QStringLiteral("消息通知"), QStringLiteral("待回复"),
                                     QStringLiteral("客服会话")};
    return list;
}

const QStringList &weChatStorePopupKeywords()
{
    static const QStringList list = {QStringLiteral("待处理会话"), QStringLiteral("客服会话"), QStringLiteral("新进线"),
                                     QStringLiteral("消息提醒"),   QStringLiteral("新消息"),   QStringLiteral("待回复")};
    return list;
}

const QStringList &qqIgnoredConversations()
{
    static const QStringList list = {QStringLiteral("群助手"),    QStringLiteral("QQ邮箱提醒"), QStringLiteral("QQ邮箱"),
                                     QStringLiteral("QQ游戏中心"), QStringLiteral("公众号"),     QStringLiteral("腾讯新闻"),
                                     QStringLiteral("QQ运动"),    QStringLiteral("QQ团队"),     QStringLiteral("QQ钱包支付"),
                                     QStringLiteral("游戏消息")};
    return list;
}

bool isIgnoredQQConversation(const QString &name)
{
    const QString trimmed = name.trimmed();
    for (const QString &listed : qqIgnoredConversations()) {
        if (trimmed.startsWith(listed))
            return true;
    }
    return false;
}

const QStringList &agisoWaitPatterns()
{
    static const QStringList list = {
        QStringLiteral("(已等待\\s*\\d+\\s*(秒|分钟|小时)?)|(\\d+\\s*(秒|分钟|小时)后超时)"),
        QStringLiteral("已等待\\s*(\\d+)\\s*(秒|分钟|小时)?"),
        QStringLiteral("(\\d+)\\s*(秒|分钟|小时)后超时"),
    };
    return list;
}

QString bindFailureWarning(const QString &key)
{
    if (key == QLatin1String("pinduoduo"))
        return QStringLiteral("[AutoReplyManager] 拼多多：点击后无法绑定工作台窗口");
    if (key == QLatin1String("jingdong"))
        return QStringLiteral("[AutoReplyManager] 京麦：点击后无法绑定工作台窗口");
    if (key == QLatin1String("qianniu"))
        return QStringLiteral("[AutoReplyManager] 千牛：点击后无法绑定工作台窗口");
    if (key == QLatin1String("doudian"))
        return QStringLiteral("[AutoReplyManager] 抖店：点击后无法绑定飞鸽窗口");
    return QString();
}

void logTaskException(const char *tag, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException &carrier) {
        if (carrier.exception())
            logTaskException(tag, carrier.exception());
        else
            qWarning().noquote() << "[AutoReplyManager]" << tag << "QFutureWatcher::result() non-std exception";
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AutoReplyManager]" << tag << "QFutureWatcher::result() std::exception:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[AutoReplyManager]" << tag << "QFutureWatcher::result() non-std exception";
    }
}

} // namespace autoreply
