#include "dock/InputHookThread.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QDebug>
#include <QMutexLocker>

namespace w32 = tivra::platform::w32;
using tivra::platform::KeyHookEvent;
using tivra::platform::MouseHookEvent;
using tivra::platform::WindowId;

namespace {

constexpr quint32 kInjectedFlag = 0x10;  // LLKHF_INJECTED
constexpr int kReevaluateMs = 500;
constexpr qint64 kChordContextCacheMs = 500;
constexpr qint64 kChatWindowCacheMs = 9999;

bool isPopupKey(quint32 vk)
{
    return vk == w32::VK_RETURN || vk == w32::VK_ESCAPE || vk == w32::VK_SPACE || vk == w32::VK_UP
           || vk == w32::VK_DOWN || (vk >= '1' && vk <= '9');
}

bool isCapturableKey(quint32 vk)
{
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || (vk >= w32::VK_F1 && vk <= w32::VK_F12)
           || (vk >= 0x10 && vk <= 0x13) || (vk >= 0x21 && vk <= 0x24) || (vk >= 0x2C && vk <= 0x2E)
           || vk == w32::VK_LWIN || vk == w32::VK_RWIN || vk == w32::VK_SCROLL || (vk >= 0xA0 && vk <= 0xA5);
}

bool isShellClass(const QString &cls)
{
    static const char *const shells[] = {"ConsoleWindowClass", "CabinetWClass", "ExploreWClass",
                                         "XamlExplorerHostIslandWindow", "Progman", "WorkerW",
                                         "Shell_TrayWnd", "NotifyIconOverflowWindow", "ApplicationFrameWindow"};
    for (const char *s : shells)
        if (cls.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

InputHookThread *InputHookThread::s_instance = nullptr;
QMutex InputHookThread::s_instanceLock;

// Everything the hook loop calls; its members belong to the loop thread.
class InputHookThread::Client : public tivra::platform::HookLoopClient
{
public:
    explicit Client(InputHookThread &owner)
        : q(owner)
    {
    }

    void started() override
    {
        updateHooks(0);
        q.m_started.release();
    }
    bool keyboard(const KeyHookEvent &event) override;
    void mouse(const MouseHookEvent &event) override;
    void foreground(WindowId window) override
    {
        if (!q.m_stopping)
            updateHooks(window);
    }
    void wake() override { updateHooks(0); }
    void timer() override { updateHooks(0); }

    void shutdown()
    {
        auto &hooks = tivra::platform::current().hooks();
        hooks.setLoopTimer(0);
        if (m_keyboardInstalled)
            hooks.setKeyboardHook(false);
        if (m_mouseInstalled)
            hooks.setMouseHook(false);
        m_keyboardInstalled = m_mouseInstalled = false;
    }

private:
    qint64 now() { return tivra::platform::current().clock().monotonicMs(); }
    void updateHooks(WindowId window);
    bool isHotkeyContextActive(WindowId window);
    bool isChordContextActive();
    bool cachedIsSupportedChatWindow(WindowManager *wm, WindowId window);
    bool processKeyEvent(quint32 message, const KeyHookEvent &event);
    bool handleChordKeyDown(const InputHookThread::Snapshot &snap, quint32 vk);
    bool handleChordKeyUp(const InputHookThread::Snapshot &snap, quint32 vk);
    void setPendingTrigger(const QString &hotkey, quint32 first, quint32 second, bool modifier);
    void onKeyReleasedForPending(quint32 vk);
    void emitScriptHotkeyThrottled(const QString &hotkey, WindowId window);
    // Replays a tap of vk, then (when given) a press of followingDown; true
    // when the replay was sent, so the event in hand may be held back.
    bool replayKeyTap(quint32 vk, quint32 followingDown);
    void clearChord() { m_lead = m_trail = 0, m_fired = false; }
    void clearPending() { m_pendingText.clear(), m_pendingFirst = m_pendingSecond = 0, m_pendingModifier = false; }

    InputHookThread &q;
    bool m_keyboardInstalled = false;
    bool m_mouseInstalled = false;
    bool m_timerRunning = false;

    quint32 m_lead = 0;
    bool m_fired = false;
    quint32 m_trail = 0;

    QString m_pendingText;
    quint32 m_pendingFirst = 0;
    quint32 m_pendingSecond = 0;
    bool m_pendingModifier = false;
    WindowId m_pendingWindow = 0;
    qint64 m_pendingDeadline = 0;

    QHash<QString, qint64> m_lastEmission;
    qint64 m_lastLatencyWarning = -1000000;
    qint64 m_lastSlowWarning = -1000000;

    struct ChordCache
    {
        bool valid = false;
        WindowId foreground = 0, dock = 0, last = 0;
        bool result = false;
        qint64 time = 0;
    } m_chordCache;
    struct ChatCacheEntry
    {
        WindowId window = 0;
        bool result = false;
        qint64 time = -1000000;
    } m_chatCache[4];
};

void InputHookThread::Client::updateHooks(WindowId window)
{
    auto &platform = tivra::platform::current();
    auto &windows = platform.windows();
    const WindowId foreground = windows.foregroundWindow();
    const WindowId w = windows.isWindow(window) ? window : foreground;
    bool active = isHotkeyContextActive(w);
    if (active && foreground && foreground != w)
        active = isHotkeyContextActive(foreground);

    const bool keyboardNeeded = (q.m_keyboardWanted || q.m_captureCount > 0) && active;
    if (keyboardNeeded && !m_keyboardInstalled) {
        const auto status = platform.hooks().setKeyboardHook(true);
        if (status.ok)
            m_keyboardInstalled = true;
        else
            qWarning().noquote() << "[InputHookThread] 键盘钩子安装失败，错误码:" << status.error;
    } else if (!keyboardNeeded && m_keyboardInstalled) {
        platform.hooks().setKeyboardHook(false);
        m_keyboardInstalled = false;
        clearChord();
    }
    // Buttons and the wheel cancel a lone-modifier trigger (Ctrl+click,
    // Ctrl+wheel), so the mouse is watched wherever such a trigger can arm.
    const SnapshotPtr snap = q.snapshot();
    const bool modifierTriggers = m_keyboardInstalled && snap && !snap->singleModifiers.isEmpty();
    const bool mouseNeeded = q.m_mouseWanted || modifierTriggers;
    if (mouseNeeded && !m_mouseInstalled) {
        const auto status = platform.hooks().setMouseHook(true);
        if (status.ok)
            m_mouseInstalled = true;
        else
            qWarning().noquote() << "[InputHookThread] 鼠标钩子安装失败，错误码:" << status.error;
    } else if (!mouseNeeded && m_mouseInstalled) {
        platform.hooks().setMouseHook(false);
        m_mouseInstalled = false;
    }
    if (m_keyboardInstalled && !m_timerRunning) {
        platform.hooks().setLoopTimer(kReevaluateMs);
        m_timerRunning = true;
    } else if (!m_keyboardInstalled && m_timerRunning) {
        platform.hooks().setLoopTimer(0);
        m_timerRunning = false;
    }
}

bool InputHookThread::Client::isHotkeyContextActive(WindowId window)
{
    if (q.m_captureCount > 0)
        return true;
    if (SnapshotPtr snap = q.snapshot(); snap && snap->popupActive)
        return true;
    QMutexLocker lock(&q.m_windowManagerLock);
    WindowManager *wm = q.m_windowManager;
    if (!wm)
        return false;
    auto &windows = tivra::platform::current().windows();
    WindowId w = windows.isWindow(window) ? window : windows.foregroundWindow();
    if (!windows.isWindow(w))
        return false;
    if (isShellClass(windows.className(w, 256)))
        return false;
    if (wm->isOwnProcessWindow(w))
        return true;
    if (cachedIsSupportedChatWindow(wm, w))
        return true;
    const WindowId dock = q.m_dockTarget, last = q.m_lastTarget;
    if (dock && wm->isWindowForeground(dock))
        return true;
    if (last && wm->isWindowForeground(last))
        return cachedIsSupportedChatWindow(wm, last);
    return false;
}

bool InputHookThread::Client::cachedIsSupportedChatWindow(WindowManager *wm, WindowId window)
{
    const qint64 t = now();
    for (const ChatCacheEntry &e : m_chatCache)
        if (e.window == window && t - e.time <= kChatWindowCacheMs)
            return e.result;
    const bool result = wm->isSupportedChatWindow(window);
    ChatCacheEntry *oldest = &m_chatCache[0];
    for (ChatCacheEntry &e : m_chatCache)
        if (e.time < oldest->time)
            oldest = &e;
    *oldest = {window, result, t};
    return result;
}

bool InputHookThread::Client::isChordContextActive()
{
    QMutexLocker lock(&q.m_windowManagerLock);
    WindowManager *wm = q.m_windowManager;
    if (!wm)
        return false;
    const WindowId foreground = tivra::platform::current().windows().foregroundWindow();
    const WindowId dock = q.m_dockTarget, last = q.m_lastTarget;
    const qint64 t = now();
    if (m_chordCache.valid && m_chordCache.foreground == foreground && m_chordCache.dock == dock
        && m_chordCache.last == last && t - m_chordCache.time < kChordContextCacheMs)
        return m_chordCache.result;
    bool result = false;
    if (wm->isOwnOrSupportedChatWindow(foreground))
        result = true;
    else if (dock && wm->isWindowForeground(dock) && wm->isSupportedChatWindow(dock))
        result = true;
    else if (last && wm->isWindowForeground(last))
        result = wm->isSupportedChatWindow(last);
    m_chordCache = {true, foreground, dock, last, result, t};
    return result;
}

bool InputHookThread::Client::keyboard(const KeyHookEvent &event)
{
    if (q.m_stopping)
        return false;
    if (event.extraInfo == kReplayTag)
        return false;
    auto &clock = tivra::platform::current().clock();
    const qint64 t = now();
    const quint32 latency = clock.tickCount() - event.time;
    // Timings only: key codes never reach the log.
    if (latency >= 101 && latency <= 59999 && t - m_lastLatencyWarning > 4999) {
        m_lastLatencyWarning = t;
        qWarning().noquote() << "[InputHookThread] 键盘事件排队延迟偏高" << latency << "ms";
    }
    const qint64 startUs = clock.monotonicUs();
    const bool swallow = processKeyEvent(event.message, event);
    const qint64 tookUs = clock.monotonicUs() - startUs;
    if (tookUs > 5000 && t - m_lastSlowWarning > 4999) {
        m_lastSlowWarning = t;
        qWarning().noquote() << "[InputHookThread] 键盘回调耗时偏高" << tookUs << "us";
    }
    return swallow;
}

bool InputHookThread::Client::processKeyEvent(quint32 message, const KeyHookEvent &event)
{
    const bool down = message == w32::WM_KEYDOWN || message == w32::WM_SYSKEYDOWN;
    const bool up = message == w32::WM_KEYUP || message == w32::WM_SYSKEYUP;
    const quint32 vk = event.vk;
    if (q.m_captureCount > 0) {
        clearChord();
        clearPending();
        if (down && isCapturableKey(vk)) {
            emit q.captureKey(static_cast<int>(vk));
            return true;
        }
        return false;
    }
    const SnapshotPtr snap = q.snapshot();
    if (!snap)
        return false;
    if (up) {
        const bool swallow = handleChordKeyUp(*snap, vk);
        onKeyReleasedForPending(vk);
        return swallow;
    }
    if (!down)
        return false;
    if (snap->popupActive && isPopupKey(vk)) {
        emit q.popupKeyPressed(static_cast<int>(vk));
        return true;
    }
    // A lone-modifier trigger fires only on a clean tap: any other key pressed
    // while it is held (Shift+A, the send engine's Ctrl+V) cancels it.
    if (m_pendingModifier && vk != m_pendingFirst)
        clearPending();
    if (handleChordKeyDown(*snap, vk))
        return true;
    if (vk >= w32::VK_LSHIFT && vk <= w32::VK_RCONTROL && snap->singleModifiers.contains(vk)
        && !(event.flags & kInjectedFlag)) {
        // The modifier's key-down passes on, so Shift and Ctrl keep working
        // for typing; the hotkey fires on the release.
        setPendingTrigger(snap->singleModifiers.value(vk), vk, 0, true);
    }
    return false;
}

bool InputHookThread::Client::handleChordKeyDown(const InputHookThread::Snapshot &snap, quint32 vk)
{
    if (snap.chords.isEmpty()) {
        clearChord();
        return false;
    }
    auto isChordKey = [&](quint32 key) {
        for (const ChordBinding &c : snap.chords)
            if (c.lead == key || c.trail == key)
                return true;
        return false;
    };
    if (!m_lead && !m_trail && !isChordKey(vk))
        return false;
    if (!isChordContextActive()) {
        clearChord();
        return false;
    }
    if (m_lead) {
        if (vk == m_lead)
            return true;  // auto-repeat of the held key
        for (const ChordBinding &c : snap.chords) {
            if ((c.lead == m_lead && c.trail == vk) || (c.lead == vk && c.trail == m_lead)) {
                if (!m_fired) {
                    m_fired = true;
                    m_trail = vk;
                    setPendingTrigger(c.hotkey, m_lead, vk, false);
                }
                return true;
            }
        }
        const quint32 held = m_lead;
        clearChord();
        if (isChordKey(vk)) {
            replayKeyTap(held, 0);
            m_lead = vk;
            m_fired = false;
            return true;
        }
        // Input injected from inside the hook arrives behind the event in
        // hand; to keep the typed order the key is held back too and its
        // press replayed right after the held key's tap.
        return replayKeyTap(held, vk);
    }
    if (isChordKey(vk)) {
        m_lead = vk;
        m_fired = false;
        return true;
    }
    return false;
}

bool InputHookThread::Client::handleChordKeyUp(const InputHookThread::Snapshot &snap, quint32 vk)
{
    if (snap.chords.isEmpty()) {
        clearChord();
        return false;
    }
    if (!m_lead && !m_trail)
        return false;
    if (!isChordContextActive()) {
        clearChord();
        return false;
    }
    if (vk == m_trail) {
        m_trail = 0;
        return true;
    }
    if (vk == m_lead) {
        const bool fired = m_fired;
        m_lead = 0;
        m_fired = false;
        if (!fired)
            replayKeyTap(vk, 0);
        return true;
    }
    return false;
}

void InputHookThread::Client::setPendingTrigger(const QString &hotkey, quint32 first, quint32 second, bool modifier)
{
    const qint64 t = now();
    if (m_pendingText == hotkey && t < m_pendingDeadline)
        return;
    m_pendingText = hotkey;
    m_pendingFirst = first;
    m_pendingSecond = second;
    m_pendingModifier = modifier;
    m_pendingWindow = tivra::platform::current().windows().foregroundWindow();
    m_pendingDeadline = t + (modifier ? kModifierTapMs : kPendingTimeoutMs);
}

void InputHookThread::Client::onKeyReleasedForPending(quint32 vk)
{
    if (m_pendingText.isEmpty())
        return;
    if (now() >= m_pendingDeadline) {
        qWarning().noquote() << "[InputHookThread] 挂起触发等待松键超时，放弃:" << m_pendingText;
        clearPending();
        return;
    }
    if (vk == m_pendingFirst)
        m_pendingFirst = 0;
    else if (vk == m_pendingSecond)
        m_pendingSecond = 0;
    else
        return;
    if (m_pendingFirst == 0 && m_pendingSecond == 0) {
        const QString text = m_pendingText;
        const WindowId window = m_pendingWindow;
        clearPending();
        emitScriptHotkeyThrottled(text, window);
    }
}

void InputHookThread::Client::emitScriptHotkeyThrottled(const QString &hotkey, WindowId window)
{
    const qint64 t = now();
    const auto it = m_lastEmission.constFind(hotkey);
    if (it != m_lastEmission.constEnd() && t - *it < kThrottleMs)
        return;
    m_lastEmission.insert(hotkey, t);
    emit q.scriptHotkeyTriggered(hotkey, window);
}

bool InputHookThread::Client::replayKeyTap(quint32 vk, quint32 followingDown)
{
    auto &platform = tivra::platform::current();
    // Where the hook cannot hold keys back they already reached the window:
    // a replay would type them twice.
    if (!platform.hooks().canSwallow())
        return false;
    auto &input = platform.input();
    auto record = [&input](quint32 key, bool up) {
        tivra::platform::InputRecord r;
        r.type = tivra::platform::InputRecord::Keyboard;
        r.key.vk = static_cast<quint16>(key);
        r.key.scan = static_cast<quint16>(input.mapVirtualKey(key, w32::MAPVK_VK_TO_VSC));
        r.key.flags = up ? w32::KEYEVENTF_KEYUP : 0;
        r.key.extraInfo = kReplayTag;
        return r;
    };
    QVector<tivra::platform::InputRecord> batch{record(vk, false), record(vk, true)};
    if (followingDown)
        batch.append(record(followingDown, false));
    return input.sendInput(batch).inserted == static_cast<quint32>(batch.size());
}

void InputHookThread::Client::mouse(const MouseHookEvent &event)
{
    if (q.m_stopping)
        return;
    const quint32 m = event.message;
    const bool press = m == w32::WM_LBUTTONDOWN || m == w32::WM_RBUTTONDOWN || m == w32::WM_MBUTTONDOWN;
    // A lone modifier with a button press or a turn of the wheel is no tap.
    if (m_pendingModifier
        && (press || m == w32::WM_XBUTTONDOWN || m == w32::WM_MOUSEWHEEL || m == w32::WM_MOUSEHWHEEL))
        clearPending();
    if (!press)
        return;
    if (SnapshotPtr snap = q.snapshot(); snap && snap->popupActive)
        emit q.popupMouseDown(event.pt.x(), event.pt.y());
}

// ------------------------------------------------------------------ thread

InputHookThread::InputHookThread()
{
    setObjectName(QStringLiteral("InputHookThread"));
}

InputHookThread *InputHookThread::instance()
{
    QMutexLocker lock(&s_instanceLock);
    if (!s_instance) {
        s_instance = new InputHookThread();
        s_instance->start(QThread::TimeCriticalPriority);
        s_instance->m_started.acquire();
    }
    return s_instance;
}

void InputHookThread::destroyInstance()
{
    InputHookThread *thread = nullptr;
    {
        QMutexLocker lock(&s_instanceLock);
        thread = s_instance;
        s_instance = nullptr;
    }
    if (thread && !thread->stop())
        return;  // still in a hook callback: left to the process end rather than destroyed while it runs
    delete thread;
}

bool InputHookThread::stop()
{
    m_stopping = true;
    if (isRunning())
        tivra::platform::current().hooks().quit();
    if (wait(kStopWaitMs))
        return true;
    qWarning().noquote() << "[InputHookThread] 线程未在 2 秒内结束";
    return false;
}

InputHookThread::~InputHookThread()
{
    stop();
    QMutexLocker lock(&s_instanceLock);
    if (s_instance == this)
        s_instance = nullptr;
}

void InputHookThread::run()
{
    Client client(*this);
    m_running = true;
    tivra::platform::current().hooks().runHookLoop(client);
    client.shutdown();
    m_running = false;
    // The loop may end before it ever started (a platform without hooks).
    if (m_started.available() == 0 && !m_stopping)
        m_started.release();
}

void InputHookThread::setSnapshot(SnapshotPtr snapshot)
{
    QMutexLocker lock(&m_lock);
    m_snapshot = std::move(snapshot);
}

InputHookThread::SnapshotPtr InputHookThread::snapshot() const
{
    QMutexLocker lock(&m_lock);
    return m_snapshot;
}

void InputHookThread::wakeLoop()
{
    if (m_running)
        tivra::platform::current().hooks().wake();
}

void InputHookThread::setKeyboardHookWanted(bool wanted)
{
    m_keyboardWanted = wanted;
    wakeLoop();
}

void InputHookThread::setMouseHookWanted(bool wanted)
{
    m_mouseWanted = wanted;
    wakeLoop();
}

void InputHookThread::setHookTargets(WindowId dockTarget, WindowId lastTarget)
{
    const WindowId oldDock = m_dockTarget.exchange(dockTarget);
    const WindowId oldLast = m_lastTarget.exchange(lastTarget);
    if (oldDock != dockTarget || oldLast != lastTarget)
        wakeLoop();
}

void InputHookThread::setWindowManager(WindowManager *manager)
{
    QMutexLocker lock(&m_windowManagerLock);
    m_windowManager = manager;
}

void InputHookThread::beginKeyCapture()
{
    ++m_captureCount;
    wakeLoop();
}

void InputHookThread::endKeyCapture()
{
    int count = m_captureCount.load();
    while (count > 0 && !m_captureCount.compare_exchange_weak(count, count - 1)) {
    }
    wakeLoop();
}
