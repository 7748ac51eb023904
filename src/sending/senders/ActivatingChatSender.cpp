#include "sending/senders/ActivatingChatSender.h"

#include "platform/Platform.h"
#include "sending/SyntheticInputGate.h"
#include "sending/WindowManager.h"

namespace p = tivra::platform;

ActivatingChatSender::ActivatingChatSender(const char *className, const Values &values,
                                           ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : GatedChatSender(className, values, clipboard, windows, parent)
{
}

// ------------------------------------------------------------ the click --

ActivatingChatSender::WindowId ActivatingChatSender::findLargestRenderWidget(WindowId root)
{
    auto &windows = p::current().windows();
    if (!root || !windows.isWindow(root))
        return 0;
    WindowId best = 0;
    qint64 bestArea = 8000;
    QList<WindowId> tree{root};
    tree += windows.descendants(root);
    for (WindowId window : std::as_const(tree)) {
        if (windows.className(window).compare(QLatin1String("Chrome_RenderWidgetHostHWND"), Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<p::WinRect> rect = windows.windowRect(window);
        if (!rect)
            continue;
        const qint64 area = qint64(rect->width()) * rect->height();
        if (area > bestArea) {
            bestArea = area;
            best = window;
        }
    }
    return best;
}

std::optional<QPoint> ActivatingChatSender::inputPoint(WindowId window,
                                                       const std::function<int(int height, int dpi)> &margin)
{
    auto &windows = p::current().windows();
    if (!window || !windows.isWindow(window))
        return std::nullopt;
    const std::optional<p::WinRect> client = windows.clientRect(window);
    if (!client || client->width() < 4 || client->height() < 4)
        return std::nullopt;
    const int dpi = windows.windowDpi(window);
    const int m = margin(client->height(), dpi > 0 ? dpi : 96);
    return windows.clientToScreen(window, QPoint(int(client->width() * 0.5), client->bottom - m));
}

std::optional<QPoint> ActivatingChatSender::chatInputPoint() const
{
    WindowId root = WindowManager::getRootWindow(target());
    if (!root)
        root = target();
    const WindowId widget = findLargestRenderWidget(root);
    return inputPoint(widget ? widget : root, [this](int height, int dpi) { return inputMargin(height, dpi); });
}

void ActivatingChatSender::clickChatInput()
{
    // The click is input too: only into the target, and only while the send may go on.
    if (const std::optional<QPoint> point = chatInputPoint(); point && ensureTargetInFront("clickChatInput"))
        clickScreenPoint(*point);
}

bool ActivatingChatSender::activateForPaste(const char *method, std::function<void()> go)
{
    if (!targetAlive() || !windows())
        return false;
    // The click is input too: none while a synthetic drag holds the mouse.
    if (SyntheticInputGate::isBusy()) {
        warn(method, QStringLiteral("合成输入被占用(%1)，已停止输入").arg(SyntheticInputGate::holder()));
        return false;
    }
    activateVerified([this, method, go = std::move(go)](bool inFront) {
        if (!inFront) {
            fail(method, QStringLiteral("bringWindowToForeground 失败"));
            return;
        }
        later(45, [this, go] {
            // The input is read once it has the keyboard, before any key.
            if (m_inputClicked) {
                later(25, [this, go] { whenInputVerified(go); });
                return;
            }
            clickChatInput();
            m_inputClicked = true;
            later(55, [this, go] { whenInputVerified(go); });
        });
    });
    return true;
}

// --------------------------------------------------------------- stepping --

bool ActivatingChatSender::activateTarget(WindowId target)
{
    // One attempt: every paste and Enter waits for the verified activation
    // before its key, on timers.
    int waitHintMs = 0;
    WindowManager::tryActivateWindow(WindowManager::getRootWindow(target), &waitHintMs);
    return p::current().windows().isWindow(target);
}

void ActivatingChatSender::usePartsForNextSend(const QList<Script> &parts)
{
    m_parts = parts;
    m_partIndex = 0;
    m_partsMode = !parts.isEmpty();
}

void ActivatingChatSender::startScript(const Script &script)
{
    if (m_partsMode) {
        later(values().startDelayMs, [this] { runStartStep([this] { runPart(); }); });
        return;
    }
    setCurrentIndex(0);
    items() = createSendQueue(script);
    m_inputClicked = false;
    if (items().isEmpty()) {
        finish(true);
        return;
    }
    later(plainStartMs(), [this] { runStartStep([this] { stepNext(); }); });
}

void ActivatingChatSender::startSegment(const Script &, bool)
{
    // The frame found the segments; the parts were worked out from them.
    runPart();
}

void ActivatingChatSender::runPart()
{
    if (m_partIndex >= m_parts.size()) {
        finish(true);
        return;
    }
    setCurrentIndex(0);
    items() = createSendQueue(m_parts.at(m_partIndex));
    m_inputClicked = false;
    appendPartEnter(items(), m_partIndex == m_parts.size() - 1);
    if (items().isEmpty()) {
        ++m_partIndex;
        later(values().emptySegmentGapMs, [this] { runPart(); });
        return;
    }
    stepNext();
}

QString ActivatingChatSender::stepLabel(int type) const
{
    return QStringLiteral("发送失败，项目类型: %1").arg(type);
}

void ActivatingChatSender::stepNext()
{
    if (currentIndex() >= items().size()) {
        scheduleStep();
        return;
    }
    const ChatSendItem item = items().at(currentIndex());
    bool started = true;
    switch (item.type) {
    case SendItemText: started = runText(item.text); break;
    case SendItemImage: runImage(item); break;
    case SendItemEnterKey: started = runEnter(); break;
    case SendItemAttachment: runAttachment(item.attachmentPath); break;
    default: started = false; break;
    }
    if (!started)
        fail("sendNextItem", stepLabel(item.type));
}

void ActivatingChatSender::stepDone()
{
    setCurrentIndex(currentIndex() + 1);
    scheduleStep();
}

void ActivatingChatSender::scheduleStep()
{
    if (currentIndex() < items().size()) {
        later(nextItemDelay(), [this] { stepNext(); });
        return;
    }
    if (!m_partsMode) {
        finish(true);
        return;
    }
    const int pause = partPauseMs(items());
    ++m_partIndex;
    later(pause, [this] { runPart(); });
}

void ActivatingChatSender::attachmentPasted()
{
    scheduleStep();
}
