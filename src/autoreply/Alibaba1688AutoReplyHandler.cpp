#include "autoreply/Alibaba1688AutoReplyHandler.h"

#include "autoreply/ListClientHandler.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"
#include "sending/senders/MerchantSenders.h"

#include <QDebug>
#include <QPointer>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

const char *const kTag = "[Alibaba1688Handler]";

bool isWorkbench(p::WindowId window)
{
    return WindowManager::isAlibaba1688Window(window);
}

p::WindowId rootOf(p::WindowId window)
{
    const p::WindowId root = p::current().windows().related(window, p::Windows::Relation::Root);
    return root ? root : window;
}

} // namespace

Alibaba1688AutoReplyHandler::Alibaba1688AutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows,
                                                         ScriptSender *sender, QObject *parent)
    : VisionListHandler(QStringLiteral("alibaba1688"), parent)
{
    if (!sender) {
        sender = new Alibaba1688Sender(clipboard, windows, this);
    }
    m_sender = sender;
    if (auto *object = dynamic_cast<QObject *>(m_sender)) {
        object->setParent(this);
        m_senderObject = object;
    }
    m_sender->onCompleted(this, [this](bool success) { emit sendCompleted(success); });
}

Alibaba1688AutoReplyHandler::~Alibaba1688AutoReplyHandler()
{
    if (!m_senderObject)
        delete m_sender;
}

p::WindowId Alibaba1688AutoReplyHandler::findMainWindow()
{
    p::Windows &w = p::current().windows();
    m_window = 0;
    if (const WindowId fg = w.foregroundWindow(); fg && isWorkbench(rootOf(fg))) {
        m_window = rootOf(fg);
        return m_window;
    }
    qint64 bestArea = 0;
    for (WindowId id : w.topLevelWindows()) {
        if (!w.isVisible(id) || w.isIconic(id) || rootOf(id) != id || !isWorkbench(id))
            continue;
        const std::optional<p::WinRect> r = w.windowRect(id);
        const qint64 area = r ? qint64(qMax(0, r->width())) * qMax(0, r->height()) : 0;
        if (!m_window || area > bestArea) {
            m_window = id;
            bestArea = area;
        }
    }
    return m_window;
}

void Alibaba1688AutoReplyHandler::activateWindow(WindowId window, Proceed proceed, Done done)
{
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window) || (proceed && !proceed())) {
        done(false);
        return;
    }
    raise(window, {kShowWaitMs, w32::SW_SHOW, kShowWaitMs}, proceed, done, [this, window, proceed, done] {
        if (WindowManager::isForegroundInWindowTree(window)) {
            done(true);
            return;
        }
        // Only the workbench's own process may take the foreground.
        requestForeground(window, true, true);
        autoreply::after(
            this, kFrontWaitMs, proceed, [window, done] { done(WindowManager::isForegroundInWindowTree(window)); },
            done);
    });
}

void Alibaba1688AutoReplyHandler::clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done)
{
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window)) {
        qWarning().noquote() << kTag << "clickConversationAtWindowPoint invalid target window";
        done(false);
        return;
    }
    const std::optional<p::WinRect> r = w.windowRect(window);
    if (!r) {
        qWarning().noquote() << kTag << "clickConversationAtWindowPoint failed to query target rect";
        done(false);
        return;
    }
    const QRect rect(r->left, r->top, r->width(), r->height());
    activateWindow(window, proceed, [this, window, rect, point, proceed, done](bool activated) {
        if (!activated) {
            if (!proceed || proceed())
                qWarning().noquote() << kTag << "clickConversationAtWindowPoint failed to activate target window";
            done(false);
            return;
        }
        const std::optional<QPoint> screen = ListClientHandler::screenPoint(rect, point);
        const auto fail = [done] {
            qWarning().noquote() << kTag << "clickConversationAtWindowPoint simulateClick failed";
            done(false);
        };
        if (!screen) {
            fail();
            return;
        }
        autoreply::clickAt(this, window, *screen, kTag, "conversation", proceed,
                           [this, window, fail, done](bool clicked) {
                               if (!clicked) {
                                   fail();
                                   return;
                               }
                               m_lastClicked = window;
                               done(true);
                           });
    });
}

QRect Alibaba1688AutoReplyHandler::chatListArea(WindowId window)
{
    const std::optional<p::WinRect> r = p::current().windows().windowRect(window);
    if (!r)
        return QRect();
    return QRect(0, 0, r->width() / 2, r->height());
}

void Alibaba1688AutoReplyHandler::sendScript(const Script &script, WindowId window)
{
    const auto refuse = [this](const char *warning) {
        qWarning().noquote() << kTag << warning;
        emit sendCompleted(false);
    };
    if (script.plainContent.isEmpty() && !script.hasImages())
        return refuse("empty script content");
    if (!window || !p::current().windows().isWindow(window))
        return refuse("未找到可用的1688工作台窗口");
    const WindowId root = rootOf(window);
    if (!isWorkbench(root))
        return refuse("绑定窗口不是有效的1688工作台");
    m_sender->setForceAutoSend(true);
    if (!m_sender->sendScript(script, root))
        emit sendCompleted(false);
}

void Alibaba1688AutoReplyHandler::abortSend()
{
    m_sender->abandon();
}

void Alibaba1688AutoReplyHandler::clearClickState()
{
    m_lastClicked = 0;
}
