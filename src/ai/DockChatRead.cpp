#include "ai/DockChatRead.h"

#include "ai/ChatMessageExtractor.h"
#include "ai/ScreenCaptureManager.h"
#include "ai/VisionExtractClient.h"
#include "dock/FeigeDockHandler.h"
#include "dock/KwaishopMiolanDockHandler.h"
#include "dock/QQDockHandler.h"
#include "dock/WeChatDockHandler.h"
#include "dock/WeComDockHandler.h"
#include "dock/XiaohongshuDockHandler.h"
#include "platform/Platform.h"
#include "sending/WindowManager.h"

#include <QCoreApplication>
#include <QDebug>

namespace p = tivra::platform;

namespace {

const QString kSelfLabel = QStringLiteral("[我方]");
const QString kPeerLabel = QStringLiteral("[对方]");
const QString kSystemLabel = QStringLiteral("[系统]");

QString hexHandle(p::WindowId window)
{
    return QString::number(window, 16);
}

struct PlatformRow
{
    const char *key;
    bool (*matches)(WindowManager *manager, p::WindowId window);
};

// Tested in this order; the first match wins.
const PlatformRow kPlatformRows[] = {
    {"agiso_pdd", [](WindowManager *, p::WindowId w) { return WindowManager::isAgisoPddWindow(w); }},
    {"pinduoduo", [](WindowManager *, p::WindowId w) { return WindowManager::isPinduoduoWindow(w); }},
    {"doudian", [](WindowManager *m, p::WindowId w) { return FeigeDockHandler::isFeigeWindow(m, w); }},
    {"jingdong", [](WindowManager *m, p::WindowId w) { return m->isJingdongWindow(w); }},
    {"alibaba1688", [](WindowManager *, p::WindowId w) { return WindowManager::isAlibaba1688Window(w); }},
    {"qianniu", [](WindowManager *, p::WindowId w) { return WindowManager::isQianniuWindow(w); }},
    {"whatsapp_desktop", [](WindowManager *, p::WindowId w) { return WindowManager::isWhatsAppDesktopWindow(w); }},
    {"whatsapp_web",
     [](WindowManager *, p::WindowId w) {
         return WindowManager::isWhatsAppWebWindow(WindowManager::getWindowClassName(w),
                                                   WindowManager::getWindowTitle(w));
     }},
    {"telegram", [](WindowManager *, p::WindowId w) { return WindowManager::isTelegramWindow(w); }},
    {"qq", [](WindowManager *m, p::WindowId w) { return QQDockHandler::isQQChatWindow(m, w); }},
    {"wechat", [](WindowManager *m, p::WindowId w) { return WeChatDockHandler::isWeChatWindow(m, w); }},
    {"wecom", [](WindowManager *m, p::WindowId w) { return WeComDockHandler::isWeComWindow(m, w); }},
    {"dingtalk", [](WindowManager *, p::WindowId w) { return WindowManager::isDingTalkWindow(w); }},
    {"kwaishop_miolan",
     [](WindowManager *m, p::WindowId w) { return KwaishopMiolanDockHandler::isWorkbenchWindow(m, w); }},
    {"xiaohongshu", [](WindowManager *m, p::WindowId w) { return XiaohongshuDockHandler::isXiaohongshuWindow(m, w); }},
    {"wechatstore", [](WindowManager *, p::WindowId w) { return WindowManager::isWeChatStoreWindow(w); }},
};

// The chat-area reads of the QQ and Agiso auto-reply handlers. Neither client
// exposes its chat area to UI Automation on the platforms built here, so both
// reads come back empty (QQ reporting the chat area unreadable), exactly as
// the handlers' own reads do. They are plain functions rather than handler
// objects: a handler owns a sender and timers that must not be created on a
// pool thread without an event loop.
struct HandlerChatRecord
{
    QStringList customerMessages;
    QString context;
    QStringList messages;
    bool chatAreaUnreadable = false;
};

HandlerChatRecord readQQChatArea(p::WindowId)
{
    HandlerChatRecord record;
    record.chatAreaUnreadable = true;
    return record;
}

HandlerChatRecord readAgisoChatArea(p::WindowId)
{
    return HandlerChatRecord();
}

QString cannotReadText(const QString &platform)
{
    return QCoreApplication::translate("DockChatRead", "无法读取 %1 聊天内容").arg(chatReadPlatformDisplayName(platform));
}

bool startsWithRoleLabel(const QString &line)
{
    return line.startsWith(kSelfLabel) || line.startsWith(kPeerLabel);
}

// The transcript line by line: agent and customer lines as label, one space
// and the trimmed body unless the body is a system notice; "[系统]" lines
// dropped; other lines kept as they are (trimmed).
QString sanitizeTranscript(const QString &transcript)
{
    QStringList kept;
    for (const QString &raw : transcript.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (startsWithRoleLabel(line)) {
            const QString body = line.mid(kSelfLabel.size()).trimmed();
            if (!isChatSystemLine(body))
                kept << line.left(kSelfLabel.size()) + QLatin1Char(' ') + body;
            continue;
        }
        if (line.startsWith(kSystemLabel))
            continue;
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

void readQQ(p::WindowId window, DockChatReadResult &result)
{
    const HandlerChatRecord record = readQQChatArea(window);
    result.transcript = record.context.trimmed();
    result.customerMessages = record.customerMessages;
    finalizeDockChatRead(result);
    if (result.latestCustomerMessage.isEmpty())
        result.error = record.chatAreaUnreadable ? cannotReadText(result.platform) : QCoreApplication::translate("DockChatRead", "没有检测到对方待回复消息");
}

void readAgiso(p::WindowId window, DockChatReadResult &result, const AssistCancelToken &cancel)
{
    const HandlerChatRecord record = readAgisoChatArea(window);
    const bool read =
        !record.customerMessages.isEmpty() || !record.context.trimmed().isEmpty() || !record.messages.isEmpty();
    if (read) {
        result.transcript = record.context.trimmed();
        result.customerMessages = extractUnrepliedCustomerMessages(result.transcript, record.customerMessages);
    } else if (!readDockChatByVision(window, result.platform, result, cancel)) {
        return;
    }
    finalizeDockChatRead(result);
    if (result.latestCustomerMessage.isEmpty())
        result.error = cannotReadText(result.platform);
}

void readByScreenshot(p::WindowId window, DockChatReadResult &result, const AssistCancelToken &cancel)
{
    if (!readDockChatByVision(window, result.platform, result, cancel))
        return;
    finalizeDockChatRead(result);
    if (!result.latestCustomerMessage.isEmpty())
        return;
    const char *reason = !result.transcript.isEmpty()         ? "no_unreplied_peer"
                         : !result.customerMessages.isEmpty() ? "customer_msg_empty_after_finalize"
                                                              : "api_or_sanitize_empty";
    qWarning().noquote() << "[DockChatRead] no_usable_customer_msg platform=" << result.platform
                         << "hwnd=" << hexHandle(window) << "reason=" << reason
                         << "contextChars=" << result.transcript.size()
                         << "customerMsgs=" << result.customerMessages.size();
    result.error = cannotReadText(result.platform);
}

} // namespace

QString detectChatReadPlatform(WindowManager *windowManager, p::WindowId window)
{
    if (!windowManager || window == 0 || !p::current().windows().isWindow(window))
        return QString();
    for (const PlatformRow &row : kPlatformRows) {
        if (row.matches(windowManager, window))
            return QString::fromLatin1(row.key);
    }
    return QString();
}

QString chatReadPlatformDisplayName(const QString &key)
{
    static const struct
    {
        const char *key;
        const char *name;
    } names[] = {
        {"agiso_pdd", QT_TRANSLATE_NOOP("DockChatRead", "PDD发货助手")},
        {"pinduoduo", QT_TRANSLATE_NOOP("DockChatRead", "拼多多")},
        {"doudian", QT_TRANSLATE_NOOP("DockChatRead", "抖店")},
        {"jingdong", QT_TRANSLATE_NOOP("DockChatRead", "京东（京麦）")},
        {"alibaba1688", QT_TRANSLATE_NOOP("DockChatRead", "1688商家版")},
        {"qianniu", QT_TRANSLATE_NOOP("DockChatRead", "千牛")},
        {"whatsapp_desktop", QT_TRANSLATE_NOOP("DockChatRead", "WhatsApp Desktop")},
        {"whatsapp_web", QT_TRANSLATE_NOOP("DockChatRead", "WhatsApp Web")},
        {"telegram", QT_TRANSLATE_NOOP("DockChatRead", "Telegram")},
        {"qq", QT_TRANSLATE_NOOP("DockChatRead", "QQ")},
        {"wechat", QT_TRANSLATE_NOOP("DockChatRead", "微信")},
        {"wecom", QT_TRANSLATE_NOOP("DockChatRead", "企业微信")},
        {"dingtalk", QT_TRANSLATE_NOOP("DockChatRead", "钉钉")},
        {"kwaishop_miolan", QT_TRANSLATE_NOOP("DockChatRead", "快手Miolan")},
        {"xiaohongshu", QT_TRANSLATE_NOOP("DockChatRead", "小红书千帆")},
        {"wechatstore", QT_TRANSLATE_NOOP("DockChatRead", "微信小店")},
    };
    for (const auto &row : names) {
        if (key == QLatin1String(row.key))
            return QCoreApplication::translate("DockChatRead", row.name);
    }
    return key;
}

bool isChatSystemLine(const QString &text)
{
    return ChatMessageExtractor::isSystemNotice(text);
}

QStringList extractUnrepliedCustomerMessages(const QString &transcript, const QStringList &fallback)
{
    if (transcript.trimmed().isEmpty())
        return fallback;
    QStringList collected;
    for (const QString &raw : transcript.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (line.startsWith(kSelfLabel)) {
            collected.clear();
        } else if (line.startsWith(kPeerLabel)) {
            const QString body = line.mid(kPeerLabel.size()).trimmed();
            if (!body.isEmpty())
                collected << body;
        }
    }
    return collected.isEmpty() ? fallback : collected;
}

void finalizeDockChatRead(DockChatReadResult &result)
{
    result.latestCustomerMessage =
        result.customerMessages.isEmpty() ? QString() : result.customerMessages.last().trimmed();
    if (result.latestCustomerMessage.isEmpty() && !result.transcript.isEmpty()) {
        result.customerMessages = extractUnrepliedCustomerMessages(result.transcript, result.customerMessages);
        result.latestCustomerMessage =
            result.customerMessages.isEmpty() ? QString() : result.customerMessages.last().trimmed();
    }
}

bool readDockChatByVision(p::WindowId window, const QString &platform, DockChatReadResult &result,
                          const AssistCancelToken &cancel)
{
    ScreenCaptureManager capture;
    const QImage image = capture.captureWindow(window);
    if (image.isNull()) {
        qWarning().noquote() << "[DockChatRead] capture_failed platform=" << platform << "hwnd=" << hexHandle(window);
        result.error = QCoreApplication::translate("DockChatRead", "无法获取聊天信息窗口");
        return false;
    }
    const QString imageSize = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());

    QString error;
    const VisionExtractClient::ChatContextResult read = VisionExtractClient::extractChatContext(image, platform, &error, cancel.counter.get(), cancel.expected);
    if (!error.isEmpty() && read.messages.isEmpty() && read.customerMessages.isEmpty()
        && read.fullContext.trimmed().isEmpty()) {
        qWarning().noquote() << "[DockChatRead] vision_api_failed platform=" << platform << "hwnd=" << hexHandle(window)
                             << "error=" << error << "image=" << imageSize;
        result.error = error;
        return false;
    }

    result.transcript = read.fullContext.trimmed();
    result.customerMessages = read.customerMessages;
    const qsizetype rawCustomerMsgs = result.customerMessages.size();
    const qsizetype rawContextChars = result.transcript.size();
    if (!result.transcript.trimmed().isEmpty())
        result.transcript = sanitizeTranscript(result.transcript);
    QStringList customer;
    for (const QString &message : std::as_const(result.customerMessages)) {
        if (!isChatSystemLine(message))
            customer << message;
    }
    result.customerMessages = customer;
    finalizeDockChatRead(result);
    qInfo().noquote() << "[DockChatRead] vision_ok platform=" << platform << "hwnd=" << hexHandle(window)
                      << "image=" << imageSize << "rawCustomerMsgs=" << rawCustomerMsgs
                      << "rawContextChars=" << rawContextChars
                      << "afterSanitizeCustomerMsgs=" << result.customerMessages.size()
                      << "afterSanitizeContextChars=" << result.transcript.size();
    return true;
}

DockChatReadResult readDockChatContext(p::WindowId window, WindowManager *windowManager,
                                       ClipboardManager *clipboardManager, const AssistCancelToken &cancel)
{
    const QString platform = detectChatReadPlatform(windowManager, window);
    const bool readsChatArea = platform == QLatin1String("qq") || platform == QLatin1String("agiso_pdd");
    if (readsChatArea && !clipboardManager && p::current().windows().isWindow(window)) {
        DockChatReadResult result;
        result.platform = platform;
        result.error = platform == QLatin1String("qq")
                           ? QCoreApplication::translate("DockChatRead", "QQ 聊天读取组件未就绪")
                           : QCoreApplication::translate("DockChatRead", "%1 聊天读取组件未就绪")
                                 .arg(chatReadPlatformDisplayName(platform));
        return result;
    }
    return readDockChatContextOf(window, platform, cancel);
}

DockChatReadResult readDockChatContextOf(p::WindowId window, const QString &platform,
                                         const AssistCancelToken &cancel)
{
    DockChatReadResult result;
    result.platform = platform;
    if (result.platform.isEmpty()) {
        result.error = QCoreApplication::translate("DockChatRead", "当前吸附窗口暂不支持自动读取聊天内容");
        return result;
    }
    if (window == 0 || !p::current().windows().isWindow(window)) {
        result.error = QCoreApplication::translate("DockChatRead", "吸附目标窗口无效");
        return result;
    }
    if (result.platform == QLatin1String("qq"))
        readQQ(window, result);
    else if (result.platform == QLatin1String("agiso_pdd"))
        readAgiso(window, result, cancel);
    else
        readByScreenshot(window, result, cancel);
    return result;
}
