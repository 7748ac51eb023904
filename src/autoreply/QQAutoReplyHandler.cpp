#include "autoreply/QQAutoReplyHandler.h"

#include "autoreply/ListClientHandler.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"
#include "sending/senders/QQSender.h"

#include <QDebug>
#include <QFileInfo>

#include <cmath>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

const char *const kTag = "[QQAutoReply]";

int scaled(double value, double scale)
{
    return static_cast<int>(std::lround(value * scale));
}

p::WindowId rootOf(p::WindowId window)
{
    const p::WindowId root = p::current().windows().related(window, p::Windows::Relation::Root);
    return root ? root : window;
}

} // namespace

QQAutoReplyHandler::QQAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, ScriptSender *sender,
                                       const QString &cachePath, QObject *parent)
    : VisionListHandler(QStringLiteral("qq"), parent)
    , m_cache(cachePath)
{
    m_sender = sender ? sender : new QQSender(clipboard, windows, this);
    if (auto *object = dynamic_cast<QObject *>(m_sender)) {
        object->setParent(this);
        m_senderObject = object;
    }
    m_sender->onCompleted(this, [this](bool success) { emit sendCompleted(success); });
}

QQAutoReplyHandler::~QQAutoReplyHandler()
{
    if (!m_senderObject)
        delete m_sender;
}

const QStringList &QQAutoReplyHandler::exclusionTitles()
{
    static const QStringList titles = {QStringLiteral("群助手"),   QStringLiteral("QQ邮箱提醒"), QStringLiteral("QQ邮箱"),
                                       QStringLiteral("QQ游戏中心"), QStringLiteral("公众号"),     QStringLiteral("腾讯新闻"),
                                       QStringLiteral("QQ运动"),   QStringLiteral("QQ团队"),     QStringLiteral("QQ钱包支付"),
                                       QStringLiteral("游戏消息")};
    return titles;
}

bool QQAutoReplyHandler::isExcludedTitle(const QString &title)
{
    const QString t = title.trimmed();
    for (const QString &excluded : exclusionTitles()) {
        if (t.startsWith(excluded, Qt::CaseSensitive))
            return true;
    }
    return false;
}

// ---- main window

QList<p::WindowId> QQAutoReplyHandler::visibleQQWindows(p::ProcessId *firstPid) const
{
    p::Windows &w = p::current().windows();
    QList<WindowId> found;
    for (WindowId id : w.topLevelWindows()) {
        if (found.size() >= ListClientHandler::kMaxCandidates)
            break;
        if (!w.isVisible(id) || !WindowManager::isQQWindow(id))
            continue;
        if (found.isEmpty() && firstPid)
            *firstPid = w.threadProcess(id).pid;
        found << id;
    }
    return found;
}

p::WindowId QQAutoReplyHandler::chooseMain(const QList<WindowId> &windows)
{
    p::Windows &w = p::current().windows();
    WindowId best = 0;
    qint64 bestArea = 0;
    for (WindowId id : windows) {
        const std::optional<p::WinRect> r = w.windowRect(id);
        if (!r)
            continue;
        if (r->width() > 600 && r->height() > 400)
            return id;
        const qint64 area = qint64(r->width()) * r->height();
        if (r->width() >= 200 && r->height() >= 100 && area > bestArea) {
            best = id;
            bestArea = area;
        }
    }
    return best;
}

p::WindowId QQAutoReplyHandler::findMainWindow()
{
    p::Windows &w = p::current().windows();
    if (m_mainWindow && w.isWindow(m_mainWindow) && w.isVisible(m_mainWindow) && WindowManager::isQQWindow(m_mainWindow))
        return m_mainWindow;
    m_mainWindow = chooseMain(visibleQQWindows(nullptr));
    return m_mainWindow;
}

p::WindowId QQAutoReplyHandler::minimisedMainWindow()
{
    p::ProcessId pid = 0;
    if (chooseMain(visibleQQWindows(&pid)))
        return 0;
    if (!pid) {
        p::ProcessId launcher = 0;
        for (const p::System::ProcessEntry &e : p::current().system().processList()) {
            if (e.exeName.compare(QLatin1String("QQ.exe"), Qt::CaseInsensitive) == 0
                || e.exeName.compare(QLatin1String("QQNT.exe"), Qt::CaseInsensitive) == 0) {
                pid = e.pid;
                break;
            }
            if (!launcher && e.exeName.compare(QLatin1String("QQScLauncher.exe"), Qt::CaseInsensitive) == 0)
                launcher = e.pid;
        }
        if (!pid)
            pid = launcher;
    }
    return pid ? ListClientHandler::largestMinimised(pid, &WindowManager::isQQWindow) : 0;
}

void QQAutoReplyHandler::activateWindow(WindowId window, Proceed proceed, Done done)
{
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window) || (proceed && !proceed())) {
        done(false);
        return;
    }
    raise(window, {kActivationWaitMs, w32::SW_SHOW, kActivationWaitMs}, proceed, done, [this, window, proceed, done] {
        p::Windows &w = p::current().windows();
        if (!w.isWindow(window)) {
            done(false);
            return;
        }
        if (w.foregroundWindow() == window) {
            done(true);
            return;
        }
        requestForeground(window, false, false);
        autoreply::after(
            this, kActivationWaitMs, proceed, [window, done] { done(WindowManager::isForegroundInWindowTree(window)); },
            done);
    });
}

// ---- clicks

void QQAutoReplyHandler::clickConversationRect(WindowId window, const QRect &rect, const QString &title,
                                               Proceed proceed, Done done)
{
    if (!window || !p::current().windows().isWindow(window)) {
        qWarning().noquote() << kTag << "点击会话项失败：窗口无效";
        done(false);
        return;
    }
    if (rect.isEmpty()) {
        qWarning().noquote() << kTag << "点击会话项失败：会话矩形为空";
        done(false);
        return;
    }
    activateWindow(window, proceed, [this, window, rect, title, proceed, done](bool) {
        if (proceed && !proceed()) {
            done(false);
            return;
        }
        autoreply::clickAt(this, window, rect.center(), kTag, "conversation", proceed,
                           [this, rect, title, done](bool clicked) {
                               if (!clicked) {
                                   qWarning().noquote() << kTag << "点击会话项失败";
                               } else {
                                   m_lastRect = rect;
                                   m_lastTitle = title;
                               }
                               done(clicked);
                           });
    });
}

void QQAutoReplyHandler::clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done)
{
    clickConversationPoint(window, point, QString(), std::move(proceed), std::move(done));
}

void QQAutoReplyHandler::clickConversation(WindowId window, QPoint point, const QString &title, Proceed proceed,
                                           Done done)
{
    clearLastConversation();
    clickConversationPoint(window, point, title, std::move(proceed), std::move(done));
}

void QQAutoReplyHandler::clickConversationPoint(WindowId window, QPoint point, const QString &title, Proceed proceed,
                                                Done done)
{
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window)) {
        qWarning().noquote() << kTag << "点击会话点失败：窗口无效";
        done(false);
        return;
    }
    const std::optional<p::WinRect> r = w.windowRect(window);
    if (!r) {
        qWarning().noquote() << kTag << "点击会话点失败：无法获取窗口矩形";
        done(false);
        return;
    }
    const std::optional<QPoint> screen =
        ListClientHandler::screenPoint(QRect(r->left, r->top, r->width(), r->height()), point);
    if (!screen) {
        qWarning().noquote() << kTag << "点击会话点失败：窗口尺寸无效";
        done(false);
        return;
    }
    clickConversationRect(window, QRect(screen->x() - 2, screen->y() - 2, 5, 5), title, std::move(proceed),
                          std::move(done));
}

QPoint QQAutoReplyHandler::firstRowPoint(const QRect &window, double s)
{
    const int l = qBound(0, scaled(72, s), window.width());
    const int r = qMax(qMin(scaled(312, s), window.width()), l + 50);
    return QPoint(window.left() + l + (r - l) / 2, window.top() + scaled(120, s));
}

void QQAutoReplyHandler::clickFirstConversation(WindowId window, Proceed proceed, Done done)
{
    const std::optional<p::WinRect> r = window ? p::current().windows().windowRect(window) : std::nullopt;
    if (!r) {
        qWarning().noquote() << kTag << "切换到第一个会话失败：窗口无效";
        done(false);
        return;
    }
    const QPoint point =
        firstRowPoint(QRect(r->left, r->top, r->width(), r->height()), ListClientHandler::dpiScale(window));
    autoreply::clickAt(this, window, point, kTag, "first conversation", std::move(proceed), [done](bool clicked) {
        if (!clicked)
            qWarning().noquote() << kTag << "切换到第一个会话失败";
        done(clicked);
    });
}

QRect QQAutoReplyHandler::chatListArea(WindowId window)
{
    const std::optional<p::WinRect> r = p::current().windows().windowRect(window);
    if (!r)
        return QRect();
    const double s = ListClientHandler::dpiScale(window);
    const int l = qBound(0, scaled(60, s), r->width());
    const int right = qMin(r->width(), qMax(scaled(340, s), l + 50));
    const int top = scaled(50, s);
    return QRect(l, top, right - l, qMax(0, r->height() - top));
}

void QQAutoReplyHandler::restoreListBaseState(WindowId window, Proceed proceed, Done done)
{
    if (!window || !p::current().windows().isWindow(window)) {
        qWarning().noquote() << kTag << "拉回列表基态失败：窗口无效";
        done(false);
        return;
    }
    qWarning().noquote() << kTag << "拉回列表基态：当前非聊天态，尝试兜底";
    if (m_lastRect.isEmpty()) {
        clickFirstConversation(window, std::move(proceed), std::move(done));
        return;
    }
    clickConversationRect(window, m_lastRect, m_lastTitle, proceed, [this, window, proceed, done](bool clicked) {
        if (clicked || (proceed && !proceed())) {
            done(clicked);
            return;
        }
        clickFirstConversation(window, proceed, done);
    });
}

void QQAutoReplyHandler::clearLastConversation()
{
    m_lastRect = QRect();
    m_lastTitle.clear();
}

void QQAutoReplyHandler::resetScanState()
{
    clearCooldown();
    clearLastConversation();
}

// ---- UI Automation capability

std::optional<QQExecutableIdentity> QQAutoReplyHandler::identityOf(WindowId window)
{
    p::Platform &platform = p::current();
    if (!window || !platform.windows().isWindow(window))
        return std::nullopt;
    const p::ProcessId pid = platform.windows().threadProcess(window).pid;
    if (!pid)
        return std::nullopt;
    const p::TextResult image = platform.system().processImage(pid, p::System::ImageQuery::FullImageName, 1040);
    if (!image.ok() || image.text.isEmpty())
        return std::nullopt;
    QQExecutableIdentity id;
    id.path = QString(image.text).replace(QLatin1Char('\\'), QLatin1Char('/'));
    id.processName = id.path.mid(id.path.lastIndexOf(QLatin1Char('/')) + 1);
    const QFileInfo info(id.path);
    id.modifiedMs = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
    return id;
}

bool QQAutoReplyHandler::capability(WindowId window, QQCapabilityCache::Kind kind)
{
    bool &unavailable = kind == QQCapabilityCache::Kind::Unread ? m_unreadUnavailable : m_chatUnavailable;
    const std::optional<QQExecutableIdentity> id = identityOf(window);
    const std::optional<bool> known = id ? m_cache.query(*id, kind) : std::nullopt;
    if (!known) {
        unavailable = true;
        setCapability(window, kind, false);
        return false;
    }
    unavailable = !*known;
    return *known;
}

void QQAutoReplyHandler::setCapability(WindowId window, QQCapabilityCache::Kind kind, bool available)
{
    (kind == QQCapabilityCache::Kind::Unread ? m_unreadUnavailable : m_chatUnavailable) = !available;
    if (const std::optional<QQExecutableIdentity> id = identityOf(window))
        m_cache.record(*id, kind, available);
}

bool QQAutoReplyHandler::uiaUnreadCapability(WindowId window)
{
    return capability(window, QQCapabilityCache::Kind::Unread);
}

bool QQAutoReplyHandler::uiaChatCapability(WindowId window)
{
    return capability(window, QQCapabilityCache::Kind::Chat);
}

void QQAutoReplyHandler::setUiaUnreadCapability(WindowId window, bool available)
{
    setCapability(window, QQCapabilityCache::Kind::Unread, available);
}

void QQAutoReplyHandler::setUiaChatCapability(WindowId window, bool available)
{
    setCapability(window, QQCapabilityCache::Kind::Chat, available);
}

int QQAutoReplyHandler::scanUnreadConversations(WindowId)
{
    m_unreadUnavailable = true;
    return 0;
}

QStringList QQAutoReplyHandler::readChatContext(WindowId, int)
{
    m_chatUnavailable = true;
    return {};
}

// ---- sending

void QQAutoReplyHandler::sendScript(const Script &script, WindowId window)
{
    if (script.plainContent.isEmpty() && !script.hasImages()) {
        qWarning().noquote() << kTag << "话术内容为空";
        emit sendCompleted(false);
        return;
    }
    // Only the bound QQ window: never the foreground or another window.
    const WindowId root = window && p::current().windows().isWindow(window) ? rootOf(window) : 0;
    if (!root || !WindowManager::isQQWindow(root)) {
        qWarning().noquote() << kTag << "绑定窗口不是QQ窗口，放弃发送";
        emit sendCompleted(false);
        return;
    }
    m_sender->setForceAutoSend(true);
    if (!m_sender->sendScript(script, root))
        emit sendCompleted(false);
}

void QQAutoReplyHandler::abortSend()
{
    m_sender->abandon();
}
