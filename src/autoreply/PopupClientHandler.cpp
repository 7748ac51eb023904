#include "autoreply/PopupClientHandler.h"

#include "autoreply/AutoReplyManager.h"
#include "dock/FeigeDockHandler.h"
#include "dock/WeChatStoreDockHandler.h"
#include "dock/XiaohongshuDockHandler.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"
#include "sending/senders/ScriptSender.h"

#include <QDebug>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

bool containsAnyNoCase(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QString::fromUtf8(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

using Profile = PopupClientHandler::ClientProfile;

const Profile kProfiles[] = {
    {"pinduoduo", "[PinduoduoHandler]",
     [](const QString &name) { return containsAnyNoCase(name, {"PDD", "Pinduoduo"}); },
     [](WindowManager *, p::WindowId root) { return WindowManager::isPinduoduoWindow(root); },
     "话术内容为空", "未提供有效的绑定窗口句柄", "绑定窗口不是拼多多工作台", "未检测到弹窗，无法点击",
     "点击弹窗失败"},
    {"jingdong", "[JingdongHandler]",
     [](const QString &name) {
         return containsAnyNoCase(name, {"JMWorkStation", "JMControlCenter", "jdm_dd_workbench", "JMCefSubProcess",
                                         "JdaWorkStation", "JingDong", "Jingmai", "JM.exe", "JMBrowser"});
     },
     [](WindowManager *windows, p::WindowId root) { return windows->isJingdongWindow(root); },
     "empty script content", "未提供有效的绑定窗口句柄", "绑定窗口不是有效的咚咚工作台", "no popup to click",
     "simulateClick failed"},
    {"qianniu", "[QianniuHandler]", [](const QString &name) { return containsAnyNoCase(name, {"AliWorkbench"}); },
     [](WindowManager *, p::WindowId root) { return WindowManager::isQianniuWindow(root); },
     "empty script content", "未提供有效的绑定窗口句柄", "绑定窗口不是有效的千牛工作台", "no popup to click",
     "simulateClick failed"},
    {"doudian", "[DoudianHandler]", [](const QString &name) { return containsAnyNoCase(name, {"doudian"}); },
     [](WindowManager *, p::WindowId root) { return FeigeDockHandler::isFeigeWindow(root); },
     "话术内容为空", "未提供有效的绑定窗口句柄", "绑定窗口不是抖店飞鸽主工作台", "未检测到弹窗，无法点击",
     "点击弹窗失败"},
    {"xiaohongshu", "[XiaohongshuHandler]", &XiaohongshuDockHandler::isQianfanProcessName,
     [](WindowManager *, p::WindowId root) { return XiaohongshuDockHandler::isXiaohongshuWindow(root); }, "", "", "",
     "未检测到弹窗，无法点击", "点击弹窗失败"},
    {"wechatstore", "[WeChatStoreHandler]",
     [](const QString &name) { return containsAnyNoCase(name, {"微信小店助手"}); },
     [](WindowManager *, p::WindowId root) { return WeChatStoreDockHandler::isWeChatStoreWindow(root, 0); }, "", "",
     "",
     "未检测到弹窗，无法点击", "点击弹窗失败"},
};

} // namespace

const PopupClientHandler::ClientProfile &PopupClientHandler::profileOf(const QString &key)
{
    for (const Profile &row : kProfiles) {
        if (key == QLatin1String(row.key))
            return row;
    }
    Q_ASSERT_X(false, "PopupClientHandler::profileOf", "not a popup client");
    return kProfiles[0];
}

PopupClientHandler::PopupClientHandler(const QString &key, WindowManager *windows, QObject *parent)
    : AutoReplyHandler(key, parent)
    , m_profile(profileOf(key))
    , m_windows(windows)
{
}

PopupClientHandler::~PopupClientHandler() = default;

void PopupClientHandler::useSender(ScriptSender *sender)
{
    m_sender = sender;
    // Every completion of the sender reaches the handler's listeners unchanged.
    m_sender->onCompleted(this, [this](bool success) { emit sendCompleted(success); });
}

QString PopupClientHandler::tag() const
{
    return QString::fromLatin1(m_profile.tag);
}

void PopupClientHandler::warn(const char *text) const
{
    if (text && *text)
        qWarning().noquote() << tag() << QString::fromUtf8(text);
}

qint64 PopupClientHandler::nowMs() const
{
    return p::current().clock().monotonicMs();
}

// ---------------------------------------------------------------- popup state

void PopupClientHandler::storePopup(WindowId popup, const p::WinRect &rect, bool detected)
{
    m_info.detected = detected;
    m_info.popup = popup;
    m_info.rect = rect;
    m_info.width = rect.width();
    m_info.height = rect.height();
}

void PopupClientHandler::clearPopup()
{
    m_info = PopupInfo();
}

PopupInfo PopupClientHandler::popupInfo()
{
    if (!hasStoredPopup())
        detectPopup();
    return m_info;
}

AutoReplyHandler::WindowId PopupClientHandler::popupWindow()
{
    return popupInfo().popup;
}

void PopupClientHandler::clickPopup(autoreply::Proceed proceed, autoreply::ClickDone done)
{
    if (!hasStoredPopup() && !detectPopup()) {
        warn(m_profile.noPopup);
        done(false);
        return;
    }
    // The click opens the chat of a buyer the reminder does not name in a
    // form the program reads: the turn's conversation is not known.
    setConversation(QString());
    clickPopupAt(m_info.popup, std::move(proceed), std::move(done));
}

// ------------------------------------------------------------------ hold-off

int PopupClientHandler::holdOffMs() const
{
    return m_failures >= kBackOffFailures ? kBackOffMs : kHoldOffMs;
}

bool PopupClientHandler::shouldHandlePopup(WindowId popup)
{
    if (!popup)
        return false;
    if (popup != m_lastPopup || m_lastAtMs < 0)
        return true;
    return nowMs() - m_lastAtMs >= holdOffMs();
}

void PopupClientHandler::rememberPopup(WindowId popup)
{
    m_lastPopup = popup;
    m_lastAtMs = nowMs();
}

void PopupClientHandler::markPopupHandled(WindowId popup)
{
    rememberPopup(popup);
    m_failures = 0;
}

void PopupClientHandler::markPopupClickFailed(WindowId popup)
{
    rememberPopup(popup);
    ++m_failures;
    if (m_failures >= kBackOffFailures)
        qInfo().noquote() << tag() << "弹窗点击连续失败" << m_failures << "次，退避" << kBackOffMs / 1000 << "秒后再试";
}

void PopupClientHandler::markPopupAnswered()
{
    if (m_lastPopup)
        m_lastAtMs = nowMs();
}

void PopupClientHandler::resetPopupTracking()
{
    m_lastPopup = 0;
    m_lastAtMs = -1;
    m_failures = 0;
}

// ------------------------------------------------------------ client tests

bool PopupClientHandler::isClientProcessWindow(WindowId window) const
{
    if (!m_windows || !window)
        return false;
    const QString name = WindowManager::getProcessName(window);
    return !name.isEmpty() && m_profile.processTest(name);
}

bool PopupClientHandler::isClientWorkbench(WindowId window) const
{
    const WindowId root = WindowManager::getRootWindow(window);
    return root && isClientProcessWindow(root) && m_profile.workbenchTest(m_windows, root);
}

// ------------------------------------------------------------------- click

void PopupClientHandler::simulateClick(WindowId target, QPoint point, autoreply::Proceed proceed,
                                       autoreply::ClickDone done)
{
    const std::optional<p::WinRect> rect = p::current().windows().windowRect(target);
    if (!rect || rect->width() < 1 || rect->height() < 1) {
        warn(m_profile.clickFailed);
        done(false);
        return;
    }
    const QPoint at(qBound(rect->left, point.x(), rect->right - 1), qBound(rect->top, point.y(), rect->bottom - 1));
    autoreply::clickAt(this, target, at, m_profile.tag, "popup", std::move(proceed), std::move(done));
}

void PopupClientHandler::later(int ms, const autoreply::Proceed &proceed, const autoreply::ClickDone &done,
                               std::function<void()> next)
{
    p::current().clock().singleShot(ms, this, [proceed, done, next] {
        if (proceed && !proceed()) {
            done(false);
            return;
        }
        next();
    });
}

// -------------------------------------------------------------------- send

void PopupClientHandler::sendScript(const Script &script, WindowId window)
{
    if (script.plainContent.isEmpty() && !script.hasImages()) {
        warn(m_profile.emptyScript);
        emit sendCompleted(false);
        return;
    }
    if (!window || !p::current().windows().isWindow(window)) {
        warn(m_profile.noWindow);
        emit sendCompleted(false);
        return;
    }
    if (!isClientWorkbench(window)) {
        warn(m_profile.notWorkbench);
        emit sendCompleted(false);
        return;
    }
    beforeSend(script, window);
    // An auto-reply always ends with Enter, whatever the user's auto-send.
    m_sender->setForceAutoSend(true);
    if (!m_sender->sendScript(script, window))
        emit sendCompleted(false);
}

void PopupClientHandler::sendText(const QString &text, WindowId window)
{
    Script script;
    script.plainContent = text;
    sendScript(script, window);
}

void PopupClientHandler::abortSend()
{
    if (m_sender)
        m_sender->abandon();
}
