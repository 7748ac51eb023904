#include "platform/fake/FakePlatform.h"

#include "platform/Errors.h"
#include "platform/Win32Constants.h"

#include "platform/fake/FakeInternal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <atomic>

namespace tivra::platform::testing {

using detail::hex;

namespace {
QString truncated(const QString &text, int maxChars)
{
    if (maxChars <= 0)
        return {};
    return text.left(maxChars - 1);
}
} // namespace

// ------------------------------------------------------------------ System

FakeSystem::FakeSystem(FakePlatform &owner)
    : m_owner(owner)
{
    m_disk.failedAt = DiskStage::OpenVolume;
    m_disk.error = err::FileNotFound;
    m_guid.opened = false;
    m_guid.status = err::FileNotFound;
    m_secretKey = QByteArray(32, '\x5a');
}

void FakeSystem::setCurrentProcessId(ProcessId pid)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_pid = pid;
}

void FakeSystem::setProcessImage(ProcessId pid, const QString &path)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_processes.insert(pid, path);
    m_unreadable.remove(pid);
}

void FakeSystem::setProcessUnreadable(ProcessId pid, quint32 error)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_unreadable.insert(pid, error);
}

void FakeSystem::removeProcess(ProcessId pid)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_processes.remove(pid);
    m_unreadable.remove(pid);
}

void FakeSystem::holdMutexElsewhere(const QString &name, ProcessId owner, int attempts)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_heldElsewhere.insert(name, owner);
    if (attempts >= 0)
        m_heldAttempts.insert(name, attempts);
    else
        m_heldAttempts.remove(name);
}

void FakeSystem::releaseMutexElsewhere(const QString &name)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_heldElsewhere.remove(name);
    m_heldAttempts.remove(name);
}

void FakeSystem::failMutexCreation(quint32 error, int count, int after)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_mutexError = error;
    m_mutexFailures = count;
    m_mutexFailuresAfter = after;
}

bool FakeSystem::isMutexHeldByUs(const QString &name) const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_ownedNames.value(name) > 0;
}

void FakeSystem::setActivationPeer(std::function<qintptr(WindowId, ProcessId)> peer)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_peer = std::move(peer);
}

qintptr FakeSystem::deliverActivation()
{
    std::function<qintptr()> handler;
    {
        QMutexLocker lock(&m_owner.m_lock);
        handler = m_activationHandler;
    }
    return handler ? handler() : 0;
}

void FakeSystem::setDiskSerial(const DiskSerial &disk)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_disk = disk;
}

void FakeSystem::setMachineGuid(const MachineGuid &guid)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_guid = guid;
}

void FakeSystem::setSecretKey(const QByteArray &key, quint32 error)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_secretKey = key;
    m_secretKeyError = error;
}

ProcessId FakeSystem::currentProcessId()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_pid;
}

ThreadId FakeSystem::currentThreadId()
{
    // The GUI thread has the process id (as the main thread on Linux); every
    // other thread a stable id of its own.
    QMutexLocker lock(&m_owner.m_lock);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return m_pid;
    static std::atomic<ThreadId> next{0x7000};
    thread_local ThreadId own = next.fetch_add(1);
    return own;
}

TextResult FakeSystem::processImage(ProcessId pid, ImageQuery query, int maxChars)
{
    QMutexLocker lock(&m_owner.m_lock);
    TextResult result;
    if (m_unreadable.contains(pid)) {
        result.error = m_unreadable.value(pid);
        return result;
    }
    auto it = m_processes.constFind(pid);
    if (it == m_processes.constEnd()) {
        result.error = err::InvalidParameter;
        return result;
    }
    QString text = it.value();
    if (query == ImageQuery::ModuleBaseName)
        text = QFileInfo(text).fileName();
    if (maxChars <= 0 || text.size() > maxChars - 1) {
        result.error = err::InsufficientBuffer;
        return result;
    }
    result.text = text;
    return result;
}

bool FakeSystem::isProcessAlive(ProcessId pid)
{
    QMutexLocker lock(&m_owner.m_lock);
    return pid == m_pid || m_processes.contains(pid);
}

QList<System::ProcessEntry> FakeSystem::processList()
{
    QMutexLocker lock(&m_owner.m_lock);
    QList<ProcessEntry> list;
    for (auto it = m_processes.constBegin(); it != m_processes.constEnd(); ++it)
        list.append({it.key(), QFileInfo(it.value()).fileName()});
    return list;
}

System::MutexResult FakeSystem::createNamedMutex(const QString &name)
{
    QMutexLocker lock(&m_owner.m_lock);
    MutexResult result;
    if (m_mutexFailures != 0 && m_mutexFailuresAfter > 0) {
        --m_mutexFailuresAfter;
    } else if (m_mutexFailures != 0) {
        if (m_mutexFailures > 0)
            --m_mutexFailures;
        result.error = m_mutexError;
        m_owner.log(QStringLiteral("CreateMutex"), name, QStringLiteral("failed %1").arg(m_mutexError));
        return result;
    }
    if (m_heldAttempts.contains(name) && m_heldAttempts[name]-- <= 0) {
        m_heldElsewhere.remove(name);
        m_heldAttempts.remove(name);
    }
    result.handle = m_nextHandle++;
    m_handles.insert(result.handle, name);
    if (m_heldElsewhere.contains(name) || m_ownedNames.value(name) > 0) {
        result.alreadyExisted = true;
        result.error = err::AlreadyExists;
        result.owner = m_heldElsewhere.value(name);
        m_owner.log(QStringLiteral("CreateMutex"), name, QStringLiteral("exists"));
    } else {
        m_ownedNames[name] += 1;
        m_owner.log(QStringLiteral("CreateMutex"), name, QStringLiteral("created"));
    }
    return result;
}

void FakeSystem::closeHandle(quintptr handle)
{
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return;
    const QString name = it.value();
    m_handles.erase(it);
    if (m_ownedNames.value(name) > 0) {
        // A handle that created the name keeps it; the name goes with the last such handle.
        if (--m_ownedNames[name] == 0)
            m_ownedNames.remove(name);
    }
    m_owner.log(QStringLiteral("CloseHandle"), name);
}

quint32 FakeSystem::registeredMessage(const QString &name)
{
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_messages.constFind(name);
    if (it != m_messages.constEnd())
        return it.value();
    const quint32 id = 0xC000u + static_cast<quint32>(m_messages.size());
    m_messages.insert(name, id);
    return id;
}

qintptr FakeSystem::sendActivation(WindowId target, quint32 message, int timeoutMs)
{
    std::function<qintptr(WindowId, ProcessId)> peer;
    {
        QMutexLocker lock(&m_owner.m_lock);
        m_owner.log(QStringLiteral("SendMessageTimeout"),
                    QStringLiteral("%1, %2, %3").arg(hex(target)).arg(hex(message)).arg(timeoutMs));
        peer = m_peer;
    }
    return peer ? peer(target, 0) : 0;
}

qintptr FakeSystem::sendProcessActivation(ProcessId target, quint32 message, int timeoutMs)
{
    std::function<qintptr(WindowId, ProcessId)> peer;
    {
        QMutexLocker lock(&m_owner.m_lock);
        m_owner.log(QStringLiteral("SendProcessActivation"),
                    QStringLiteral("%1, %2, %3").arg(target).arg(hex(message)).arg(timeoutMs));
        peer = m_peer;
    }
    return peer ? peer(0, target) : 0;
}

Status FakeSystem::serveActivation(std::function<qintptr()> handler)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_activationHandler = std::move(handler);
    return Status::success();
}

System::DiskSerial FakeSystem::systemDiskSerial()
{
    QMutexLocker lock(&m_owner.m_lock);
    m_owner.log(QStringLiteral("QueryDiskSerial"));
    return m_disk;
}

System::MachineGuid FakeSystem::machineGuid()
{
    QMutexLocker lock(&m_owner.m_lock);
    m_owner.log(QStringLiteral("QueryMachineGuid"));
    return m_guid;
}

System::SecretKey FakeSystem::localSecretKey(bool)
{
    QMutexLocker lock(&m_owner.m_lock);
    SecretKey key;
    key.error = m_secretKeyError;
    if (!m_secretKeyError)
        key.key = m_secretKey;
    return key;
}

void FakeSystem::prepareProcess(const ProcessSetup &setup)
{
    m_owner.log(QStringLiteral("PrepareProcess"), setup.appUserModelId);
}

void FakeSystem::onSessionEnd(std::function<void()> handler)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_sessionEnd = std::move(handler);
}

bool FakeSystem::endSession()
{
    std::function<void()> handler;
    {
        QMutexLocker lock(&m_owner.m_lock);
        handler = m_sessionEnd;
    }
    m_owner.log(QStringLiteral("EndSession"), QString(), handler ? QStringLiteral("delivered") : QStringLiteral("no handler"));
    if (handler)
        handler();
    return bool(handler);
}

void FakeSystem::quickExit(int code)
{
    m_owner.log(QStringLiteral("ExitProcess"), QString::number(code));
    throw FakeQuickExit{code};
}

// ----------------------------------------------------------------- Windows

QList<WindowId> FakeWindows::topLevelWindows()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.topLevels();
}

QList<WindowId> FakeWindows::descendants(WindowId parent)
{
    QMutexLocker lock(&m_owner.m_lock);
    QList<WindowId> out;
    std::function<void(WindowId)> walk = [&](WindowId p) {
        for (WindowId child : m_owner.childrenOf(p)) {
            out.append(child);
            walk(child);
        }
    };
    if (parent)
        walk(parent);
    return out;
}

WindowId FakeWindows::related(WindowId window, Relation relation)
{
    QMutexLocker lock(&m_owner.m_lock);
    if (relation == Relation::FirstChild && window == 0)
        return m_owner.topLevels().value(0);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return 0;
    switch (relation) {
    case Relation::Owner:
        return w->owner;
    case Relation::Parent:
        if (w->parent)
            return w->parent;
        return (w->style & w32::WS_POPUP) ? w->owner : 0;
    case Relation::Root:
        return m_owner.rootOf(window);
    case Relation::Next: {
        const QList<WindowId> siblings = w->parent ? m_owner.childrenOf(w->parent) : m_owner.topLevels();
        const int i = static_cast<int>(siblings.indexOf(window));
        return i >= 0 ? siblings.value(i + 1) : 0;
    }
    case Relation::FirstChild:
        return m_owner.childrenOf(window).value(0);
    case Relation::LastActivePopup:
        return w->lastActivePopup && m_owner.exists(w->lastActivePopup) ? w->lastActivePopup : window;
    }
    return 0;
}

bool FakeWindows::isWindow(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    return window != 0 && m_owner.exists(window);
}

bool FakeWindows::isVisible(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    for (WindowId w = window; w != 0;) {
        const std::optional<FakeWindow> fw = m_owner.lookup(w);
        if (!fw || !fw->visible)
            return false;
        w = fw->parent;
    }
    return window != 0;
}

bool FakeWindows::isIconic(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    return w && w->iconic;
}

bool FakeWindows::isZoomed(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    return w && w->zoomed;
}

bool FakeWindows::isEnabled(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    return w && w->enabled;
}

bool FakeWindows::isChild(WindowId parent, WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    if (parent == 0)
        return false;
    std::optional<FakeWindow> w = m_owner.lookup(window);
    while (w && w->parent) {
        if (w->parent == parent)
            return true;
        w = m_owner.lookup(w->parent);
    }
    return false;
}

QString FakeWindows::className(WindowId window, int maxChars)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    return w ? truncated(w->cls, maxChars) : QString();
}

QString FakeWindows::windowText(WindowId window, int maxChars)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    return w ? truncated(w->title, maxChars) : QString();
}

int FakeWindows::windowTextLength(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    return w ? static_cast<int>(w->title.size()) : 0;
}

Windows::ThreadProcess FakeWindows::threadProcess(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return {};
    return {w->tid, w->pid};
}

quint32 FakeWindows::windowLong(WindowId window, int index)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return 0;
    if (index == w32::GWL_STYLE) {
        quint32 style = w->style & ~(w32::WS_VISIBLE | w32::WS_MINIMIZE | w32::WS_MAXIMIZE | w32::WS_DISABLED);
        if (w->visible)
            style |= w32::WS_VISIBLE;
        if (w->iconic)
            style |= w32::WS_MINIMIZE;
        if (w->zoomed)
            style |= w32::WS_MAXIMIZE;
        if (!w->enabled)
            style |= w32::WS_DISABLED;
        return style;
    }
    if (index == w32::GWL_EXSTYLE)
        return w->exStyle;
    return 0;
}

std::optional<WinRect> FakeWindows::windowRect(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return std::nullopt;
    return w->rect;
}

std::optional<WinRect> FakeWindows::clientRect(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return std::nullopt;
    const WinRect c = w->clientArea();
    return WinRect{0, 0, c.width(), c.height()};
}

std::optional<WinRect> FakeWindows::frameBounds(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return std::nullopt;
    if (w->frame)
        return *w->frame;
    return WinRect{w->rect.left + 7, w->rect.top, w->rect.right - 7, w->rect.bottom - 7};
}

std::optional<bool> FakeWindows::isCloaked(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return std::nullopt;
    return w->cloaked;
}

std::optional<WinRect> FakeWindows::normalRect(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return std::nullopt;
    return w->normal ? *w->normal : w->rect;
}

int FakeWindows::windowDpi(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    return w ? w->dpi : 0;
}

std::optional<QPoint> FakeWindows::clientToScreen(WindowId window, QPoint point)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return std::nullopt;
    const WinRect c = w->clientArea();
    return QPoint(c.left + point.x(), c.top + point.y());
}

std::optional<QPoint> FakeWindows::screenToClient(WindowId window, QPoint point)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    if (!w)
        return std::nullopt;
    const WinRect c = w->clientArea();
    return QPoint(point.x() - c.left, point.y() - c.top);
}

WindowId FakeWindows::windowFromPoint(QPoint screen)
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.hitTest(screen);
}

WindowId FakeWindows::childFromPoint(WindowId parent, QPoint client, quint32 cwpFlags)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> p = m_owner.lookup(parent);
    if (!p)
        return 0;
    const WinRect area = p->clientArea();
    const QPoint screen(area.left + client.x(), area.top + client.y());
    if (!area.contains(screen.x(), screen.y()))
        return 0;
    for (WindowId id : m_owner.childrenOf(parent)) {
        const std::optional<FakeWindow> c = m_owner.lookup(id);
        if (!c)
            continue;
        if ((cwpFlags & w32::CWP_SKIPINVISIBLE) && !c->visible)
            continue;
        if ((cwpFlags & w32::CWP_SKIPDISABLED) && !c->enabled)
            continue;
        if (c->rect.contains(screen.x(), screen.y()))
            return id;
    }
    return parent;
}

WindowId FakeWindows::foregroundWindow()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.exists(m_owner.m_foreground) ? m_owner.m_foreground : 0;
}

std::optional<Windows::GuiThreadInfo> FakeWindows::guiThreadInfo(ThreadId thread)
{
    if (m_owner.faultHit(Fault::GuiThreadInfoUnreadable))
        return std::nullopt;
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_owner.m_guiInfo.constFind(thread);
    if (it != m_owner.m_guiInfo.constEnd())
        return *it;
    GuiThreadInfo info;
    const std::optional<FakeWindow> fg = m_owner.lookup(m_owner.m_foreground);
    if (fg && fg->tid == thread) {
        info.active = fg->id;
        info.focus = m_owner.m_focus.value(thread, fg->id);
    } else {
        info.focus = m_owner.m_focus.value(thread);
    }
    return info;
}

Windows::KeyboardRoute FakeWindows::keyboardRoute()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_keyboardHeldElsewhere ? KeyboardRoute::HeldElsewhere
        : m_owner.m_keyboardFocusBehind    ? KeyboardRoute::FocusElsewhere
                                           : KeyboardRoute::Reaches;
}

void FakePlatform::setKeyboardFocusBehind(bool behind)
{
    {
        QMutexLocker lock(&m_lock);
        m_keyboardFocusBehind = behind;
    }
    log(QStringLiteral("KeyboardFocus"), behind ? QStringLiteral("behind") : QStringLiteral("followed"));
}

void FakePlatform::holdKeyboardElsewhere(bool held)
{
    {
        QMutexLocker lock(&m_lock);
        m_keyboardHeldElsewhere = held;
    }
    log(QStringLiteral("KeyboardGrab"), held ? QStringLiteral("held") : QStringLiteral("released"));
}

WindowId FakeWindows::focusWindow()
{
    QMutexLocker lock(&m_owner.m_lock);
    const ThreadId caller = m_owner.callerThread();
    ThreadId thread = caller;
    for (const auto &pair : std::as_const(m_owner.m_attached)) {
        if (pair.first == caller) {
            thread = pair.second;
            break;
        }
        if (pair.second == caller) {
            thread = pair.first;
            break;
        }
    }
    if (m_owner.m_focus.contains(thread))
        return m_owner.m_focus.value(thread);
    const std::optional<FakeWindow> fg = m_owner.lookup(m_owner.m_foreground);
    return fg && fg->tid == thread ? fg->id : 0;
}

WindowId FakeWindows::desktopWindow()
{
    return 0x10010;
}

WindowId FakeWindows::shellWindow()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_shellWindow;
}

Windows::ScreenMetrics FakeWindows::screenMetrics()
{
    if (m_owner.faultHit(Fault::ScreenMetricsZero))
        return {};
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_screen;
}

Windows::Snapshot FakeWindows::snapshot(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    Snapshot s;
    if (!isWindow(window))
        return s;
    s.valid = true;
    s.cls = className(window, 256);
    s.title = windowText(window, 16385);
    s.tp = threadProcess(window);
    s.style = windowLong(window, w32::GWL_STYLE);
    s.exStyle = windowLong(window, w32::GWL_EXSTYLE);
    s.rect = windowRect(window);
    s.visible = isVisible(window);
    s.iconic = isIconic(window);
    s.owner = related(window, Relation::Owner);
    return s;
}

// ----------------------------------------------------------- WindowControl

bool FakeWindowControl::allowSetForegroundWindow(ProcessId pidOrAny)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_owner.m_allowedPid = pidOrAny;
    m_owner.log(QStringLiteral("AllowSetForegroundWindow"), QString::number(pidOrAny), QStringLiteral("true"));
    return true;
}

bool FakeWindowControl::attachThreadInput(ThreadId from, ThreadId to, bool attach)
{
    QMutexLocker lock(&m_owner.m_lock);
    bool ok = !m_owner.faultHit(Fault::AttachRefused) && from != to && from != 0 && to != 0;
    if (ok) {
        const auto key = qMakePair(std::min(from, to), std::max(from, to));
        if (attach)
            m_owner.m_attached.insert(key);
        else
            ok = m_owner.m_attached.remove(key);
    }
    m_owner.log(QStringLiteral("AttachThreadInput"), QStringLiteral("%1, %2, %3").arg(from).arg(to).arg(attach ? 1 : 0),
                ok ? QStringLiteral("true") : QStringLiteral("false"));
    return ok;
}

bool FakeWindowControl::setForegroundWindow(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> target = m_owner.lookup(window);
    bool ok = target.has_value();
    if (ok && m_owner.faultHit(Fault::ActivationRefused))
        ok = false;
    if (ok) {
        switch (m_owner.m_policy) {
        case FakePlatform::ActivationPolicy::Always:
            break;
        case FakePlatform::ActivationPolicy::Never:
            ok = false;
            break;
        case FakePlatform::ActivationPolicy::ForegroundRules: {
            const ThreadId caller = m_owner.callerThread();
            const std::optional<FakeWindow> fg = m_owner.lookup(m_owner.m_foreground);
            ok = !fg || fg->tid == caller || m_owner.isAttached(caller, fg->tid)
                || m_owner.m_allowedPid == w32::ASFW_ANY || m_owner.m_allowedPid == target->pid;
            break;
        }
        }
    }
    m_owner.log(QStringLiteral("SetForegroundWindow"), hex(window), ok ? QStringLiteral("true") : QStringLiteral("false"));
    if (ok)
        m_owner.applyForeground(window);
    return ok;
}

bool FakeWindowControl::bringWindowToTop(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const bool ok = m_owner.exists(window);
    m_owner.log(QStringLiteral("BringWindowToTop"), hex(window), ok ? QStringLiteral("true") : QStringLiteral("false"));
    if (ok) {
        const WindowId root = m_owner.rootOf(window);
        m_owner.m_zOrder.removeOne(root);
        m_owner.m_zOrder.prepend(root);
    }
    return ok;
}

WindowId FakeWindowControl::setActiveWindow(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const ThreadId caller = m_owner.callerThread();
    const WindowId previous = m_owner.m_active.value(caller);
    if (m_owner.exists(window))
        m_owner.m_active.insert(caller, window);
    m_owner.log(QStringLiteral("SetActiveWindow"), hex(window), hex(previous));
    return previous;
}

WindowId FakeWindowControl::setFocus(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<FakeWindow> w = m_owner.lookup(window);
    const ThreadId thread = w ? w->tid : m_owner.callerThread();
    const WindowId previous = m_owner.m_focus.value(thread);
    if (w)
        m_owner.m_focus.insert(thread, window);
    m_owner.log(QStringLiteral("SetFocus"), hex(window), hex(previous));
    return previous;
}

bool FakeWindowControl::show(WindowId window, int swCommand, const QString &op)
{
    QMutexLocker lock(&m_owner.m_lock);
    FakeWindow *w = m_owner.scripted(window);
    const std::optional<FakeWindow> any = m_owner.lookup(window);
    const bool wasVisible = any && any->visible;
    m_owner.log(op, QStringLiteral("%1, %2").arg(hex(window)).arg(swCommand), wasVisible ? QStringLiteral("1") : QStringLiteral("0"));
    if (!w)
        return wasVisible;  // own Qt windows are shown through Qt; the call is recorded
    const bool wasIconic = w->iconic;
    switch (swCommand) {
    case w32::SW_HIDE:
        w->visible = false;
        break;
    case w32::SW_MINIMIZE:
    case w32::SW_SHOWMINIMIZED:
        w->visible = true;
        w->iconic = true;
        break;
    case w32::SW_RESTORE:
        w->visible = true;
        if (w->iconic && m_owner.m_restoreDelayMs > 0) {
            FakePlatform *owner = &m_owner;
            m_owner.at(m_owner.now() + m_owner.m_restoreDelayMs, [owner, window] { owner->minimizeWindow(window, false); });
        } else if (w->iconic) {
            w->iconic = false;
        } else {
            w->zoomed = false;
        }
        break;
    case w32::SW_SHOWNORMAL:
    case w32::SW_SHOWNOACTIVATE:
        w->visible = true;
        w->iconic = false;
        w->zoomed = false;
        break;
    case w32::SW_SHOWMAXIMIZED:
        w->visible = true;
        w->iconic = false;
        w->zoomed = true;
        break;
    default:
        w->visible = true;
        break;
    }
    if (wasVisible && !w->visible)
        m_owner.queueWinEvent(w32::EVENT_OBJECT_HIDE, window);
    if (!wasVisible && w->visible)
        m_owner.queueWinEvent(w32::EVENT_OBJECT_SHOW, window);
    if (!wasIconic && w->iconic)
        m_owner.queueWinEvent(w32::EVENT_SYSTEM_MINIMIZESTART, window);
    if (wasIconic && !w->iconic)
        m_owner.queueWinEvent(w32::EVENT_SYSTEM_MINIMIZEEND, window);
    if ((!w->visible || w->iconic) && m_owner.m_foreground == window)
        m_owner.applyForeground(m_owner.nextForegroundAfter(window));
    return wasVisible;
}

bool FakeWindowControl::showWindow(WindowId window, int swCommand)
{
    return show(window, swCommand, QStringLiteral("ShowWindow"));
}

bool FakeWindowControl::showWindowAsync(WindowId window, int swCommand)
{
    return show(window, swCommand, QStringLiteral("ShowWindowAsync"));
}

namespace {
QString insertAfterName(WindowId insertAfter)
{
    switch (static_cast<qintptr>(insertAfter)) {
    case w32::HWND_TOP:
        return QStringLiteral("TOP");
    case w32::HWND_BOTTOM:
        return QStringLiteral("BOTTOM");
    case w32::HWND_TOPMOST:
        return QStringLiteral("TOPMOST");
    case w32::HWND_NOTOPMOST:
        return QStringLiteral("NOTOPMOST");
    default:
        return hex(insertAfter);
    }
}
} // namespace

bool FakeWindowControl::setWindowPos(WindowId window, WindowId insertAfter, const WinRect &rect, quint32 swpFlags)
{
    QMutexLocker lock(&m_owner.m_lock);
    const bool ok = m_owner.exists(window);
    m_owner.log(QStringLiteral("SetWindowPos"),
                QStringLiteral("%1, %2, %3,%4,%5,%6, %7")
                    .arg(hex(window), insertAfterName(insertAfter))
                    .arg(rect.left)
                    .arg(rect.top)
                    .arg(rect.right)
                    .arg(rect.bottom)
                    .arg(hex(swpFlags)),
                ok ? QStringLiteral("true") : QStringLiteral("false"));
    if (!ok)
        return false;
    FakeWindow *w = m_owner.scripted(window);
    if (w) {
        WinRect next = w->rect;
        if (!(swpFlags & w32::SWP_NOMOVE)) {
            next.right = rect.left + next.width();
            next.bottom = rect.top + next.height();
            next.left = rect.left;
            next.top = rect.top;
        }
        if (!(swpFlags & w32::SWP_NOSIZE)) {
            next.right = next.left + rect.width();
            next.bottom = next.top + rect.height();
        }
        if (next != w->rect) {
            const int dx = next.left - w->rect.left, dy = next.top - w->rect.top;
            if (w->client)
                w->client = WinRect{w->client->left + dx, w->client->top + dy,
                                    w->client->left + dx + w->client->width() + (next.width() - w->rect.width()),
                                    w->client->top + dy + w->client->height() + (next.height() - w->rect.height())};
            w->rect = next;
            m_owner.queueWinEvent(w32::EVENT_OBJECT_LOCATIONCHANGE, window);
        }
        if (swpFlags & w32::SWP_SHOWWINDOW && !w->visible) {
            w->visible = true;
            m_owner.queueWinEvent(w32::EVENT_OBJECT_SHOW, window);
        }
        if (swpFlags & w32::SWP_HIDEWINDOW && w->visible) {
            w->visible = false;
            m_owner.queueWinEvent(w32::EVENT_OBJECT_HIDE, window);
        }
    }
    if (!(swpFlags & w32::SWP_NOZORDER)) {
        const qintptr after = static_cast<qintptr>(insertAfter);
        if (after == w32::HWND_TOPMOST || after == w32::HWND_NOTOPMOST) {
            const bool topmost = after == w32::HWND_TOPMOST;
            if (w)
                w->exStyle = topmost ? (w->exStyle | w32::WS_EX_TOPMOST) : (w->exStyle & ~w32::WS_EX_TOPMOST);
            else {
                const quint32 ex = m_owner.lookup(window)->exStyle;
                m_owner.m_ownLongs[window][w32::GWL_EXSTYLE] = topmost ? (ex | w32::WS_EX_TOPMOST) : (ex & ~w32::WS_EX_TOPMOST);
            }
        }
        QList<WindowId> &z = m_owner.m_zOrder;
        if (!m_owner.lookup(window)->parent) {
            z.removeOne(window);
            if (after == w32::HWND_BOTTOM) {
                z.append(window);
            } else if (after == w32::HWND_TOP || after == w32::HWND_TOPMOST || after == w32::HWND_NOTOPMOST) {
                z.prepend(window);
            } else {
                const int i = static_cast<int>(z.indexOf(insertAfter));
                if (i >= 0)
                    z.insert(i + 1, window);
                else
                    z.prepend(window);
            }
        }
    }
    return true;
}

quint32 FakeWindowControl::setWindowLong(WindowId ownWindow, int index, quint32 value)
{
    QMutexLocker lock(&m_owner.m_lock);
    const quint32 previous = m_owner.m_windows.windowLong(ownWindow, index);
    if (FakeWindow *w = m_owner.scripted(ownWindow)) {
        if (index == w32::GWL_STYLE)
            w->style = value;
        else if (index == w32::GWL_EXSTYLE)
            w->exStyle = value;
    } else if (m_owner.exists(ownWindow)) {
        m_owner.m_ownLongs[ownWindow][index] = value;
    }
    m_owner.log(QStringLiteral("SetWindowLong"), QStringLiteral("%1, %2, %3").arg(hex(ownWindow)).arg(index).arg(hex(value)),
                hex(previous));
    return previous;
}

bool FakeWindowControl::setDwmAttribute(WindowId ownWindow, int attribute, int value)
{
    QMutexLocker lock(&m_owner.m_lock);
    const bool ok = m_owner.exists(ownWindow);
    m_owner.log(QStringLiteral("DwmSetWindowAttribute"), QStringLiteral("%1, %2, %3").arg(hex(ownWindow)).arg(attribute).arg(value),
                ok ? QStringLiteral("true") : QStringLiteral("false"));
    return ok;
}

qintptr FakeWindowControl::defWindowProc(const NativeMessage &message)
{
    std::function<qintptr(const NativeMessage &)> answer;
    {
        QMutexLocker lock(&m_owner.m_lock);
        answer = m_owner.m_defWindowProc;
    }
    return answer ? answer(message) : 0;
}

// ---------------------------------------------------------------- Platform

FakePlatform::FakePlatform()
    : m_system(*this)
    , m_windows(*this)
    , m_control(*this)
    , m_input(*this)
    , m_hotkeyService(*this)
    , m_hooks(*this)
    , m_events(*this)
    , m_clipboard(*this)
    , m_capture(*this)
    , m_drag(*this)
    , m_text(*this)
    , m_logon(*this)
    , m_clock(*this)
{
    watchClipboard();
}

FakePlatform::~FakePlatform()
{
    m_clipboardWatcher.reset();
    m_hooks.quit();
}

FakePlatform::WindowBuilder &FakePlatform::WindowBuilder::process(const QString &imagePath, ProcessId pid)
{
    m_w.pid = pid;
    if (m_w.tid == 0)
        m_w.tid = pid;
    if (!imagePath.isEmpty())
        m_fake.m_system.setProcessImage(pid, imagePath);
    return *this;
}

WindowId FakePlatform::WindowBuilder::add()
{
    QMutexLocker lock(&m_fake.m_lock);
    m_w.id = m_fake.m_nextWindow++;
    if (m_w.tid == 0)
        m_w.tid = m_w.pid;
    if (m_w.parent)
        m_w.style |= w32::WS_CHILD;
    m_fake.m_table.insert(m_w.id, m_w);
    if (m_w.parent == 0)
        m_fake.m_zOrder.prepend(m_w.id);
    return m_w.id;
}

FakePlatform::WindowBuilder FakePlatform::window()
{
    WindowBuilder builder(*this);
    builder.m_w.style = w32::WS_CAPTION | w32::WS_THICKFRAME | w32::WS_MINIMIZEBOX | w32::WS_MAXIMIZEBOX
        | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN;
    return builder;
}

std::optional<FakeWindow> FakePlatform::lookup(WindowId window) const
{
    if (window == 0)
        return std::nullopt;
    auto it = m_table.constFind(window);
    if (it != m_table.constEnd())
        return *it;
    // The program's own Qt windows, readable on the GUI thread.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return std::nullopt;
    const QWindowList all = QGuiApplication::allWindows();
    for (QWindow *qw : all) {
        if (!qw->handle() || qw->winId() != window)
            continue;
        FakeWindow w;
        w.id = window;
        w.cls = QStringLiteral("Qt6QWindowIcon");
        w.title = qw->title();
        w.pid = m_system.m_pid;
        w.tid = m_system.m_pid;
        const Qt::WindowType type = qw->type();
        const bool popup = type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen
            || (qw->flags() & Qt::FramelessWindowHint);
        w.style = popup ? (w32::WS_POPUP | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN)
                        : (w32::WS_CAPTION | w32::WS_THICKFRAME | w32::WS_MINIMIZEBOX | w32::WS_MAXIMIZEBOX
                           | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN);
        if (type == Qt::Tool || type == Qt::ToolTip || type == Qt::Popup)
            w.exStyle |= w32::WS_EX_TOOLWINDOW;
        if (qw->flags() & Qt::WindowStaysOnTopHint)
            w.exStyle |= w32::WS_EX_TOPMOST;
        if (qw->flags() & Qt::WindowDoesNotAcceptFocus)
            w.exStyle |= w32::WS_EX_NOACTIVATE;
        const auto own = m_ownLongs.constFind(window);
        if (own != m_ownLongs.constEnd()) {
            w.style = own->value(w32::GWL_STYLE, w.style);
            w.exStyle = own->value(w32::GWL_EXSTYLE, w.exStyle);
        }
        w.visible = qw->isVisible();
        w.iconic = qw->windowStates() & Qt::WindowMinimized;
        w.zoomed = qw->windowStates() & Qt::WindowMaximized;
        if (QWindow *t = qw->transientParent(); t && t->handle())
            w.owner = t->winId();
        if (QWindow *p = qw->parent(); p && p->handle())
            w.parent = p->winId();
        const QRect f = qw->frameGeometry();
        const QRect g = qw->geometry();
        w.rect = WinRect{f.x(), f.y(), f.x() + f.width(), f.y() + f.height()};
        w.client = WinRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        return w;
    }
    return std::nullopt;
}

FakeWindow *FakePlatform::scripted(WindowId window)
{
    auto it = m_table.find(window);
    return it == m_table.end() ? nullptr : &*it;
}

WindowId FakePlatform::rootOf(WindowId window) const
{
    std::optional<FakeWindow> w = lookup(window);
    if (!w)
        return 0;
    while (w->parent) {
        std::optional<FakeWindow> p = lookup(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w->id;
}

QList<WindowId> FakePlatform::topLevels() const
{
    QList<WindowId> out;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread()) {
        const QWindowList all = QGuiApplication::topLevelWindows();
        for (QWindow *qw : all) {
            if (qw->handle() && !m_zOrder.contains(qw->winId()) && !m_table.contains(qw->winId()))
                out.append(qw->winId());
        }
    }
    for (WindowId id : m_zOrder)
        if (exists(id))
            out.append(id);
    return out;
}

QList<WindowId> FakePlatform::childrenOf(WindowId parent) const
{
    QList<WindowId> out;
    for (const FakeWindow &w : m_table)
        if (w.parent == parent)
            out.append(w.id);
    return out;
}

WindowId FakePlatform::hitTest(QPoint screen) const
{
    std::function<WindowId(WindowId)> deepest = [&](WindowId parent) -> WindowId {
        for (WindowId id : childrenOf(parent)) {
            const std::optional<FakeWindow> c = lookup(id);
            if (c && c->visible && c->rect.contains(screen.x(), screen.y()))
                return deepest(id);
        }
        return parent;
    };
    for (WindowId id : topLevels()) {
        const std::optional<FakeWindow> w = lookup(id);
        if (w && w->visible && !w->iconic && !w->cloaked && w->rect.contains(screen.x(), screen.y()))
            return deepest(id);
    }
    return 0;
}

WindowId FakePlatform::nextForegroundAfter(WindowId leaving) const
{
    for (WindowId id : topLevels()) {
        if (id == leaving)
            continue;
        const std::optional<FakeWindow> w = lookup(id);
        if (w && w->visible && !w->iconic && !w->owner && !(w->exStyle & w32::WS_EX_TOOLWINDOW))
            return id;
    }
    return 0;
}

ThreadId FakePlatform::callerThread()
{
    return m_system.currentThreadId();
}

void FakePlatform::applyForeground(WindowId window)
{
    const WindowId root = window ? rootOf(window) : 0;
    const WindowId old = exists(m_foreground) ? m_foreground : 0;
    if (root) {
        m_zOrder.removeOne(root);
        m_zOrder.prepend(root);
    }
    if (root == old)
        return;
    m_foreground = root;
    m_events.recordForeground(root, m_clock.tickCount(), m_clock.tickCount());
    const qint64 t = m_clock.now();
    if (FakeChatInput *c = findChatInput(old))
        c->addEvent(t, QStringLiteral("focus"), QStringLiteral("out"));
    if (FakeChatInput *c = findChatInput(root))
        c->addEvent(t, QStringLiteral("focus"), QStringLiteral("in"));
    if (root) {
        queueWinEvent(w32::EVENT_SYSTEM_FOREGROUND, root);
        loopForeground(root);
    }
}

void FakePlatform::destroyWindow(WindowId window)
{
    QMutexLocker lock(&m_lock);
    if (!m_table.contains(window))
        return;
    QList<WindowId> doomed{window};
    for (int i = 0; i < doomed.size(); ++i)
        doomed.append(childrenOf(doomed.at(i)));
    for (auto it = doomed.crbegin(); it != doomed.crend(); ++it)
        queueWinEvent(w32::EVENT_OBJECT_DESTROY, *it);
    const bool wasForeground = doomed.contains(m_foreground);
    for (WindowId w : doomed) {
        m_table.remove(w);
        m_zOrder.removeOne(w);
    }
    if (wasForeground) {
        m_foreground = 0;
        applyForeground(nextForegroundAfter(0));
    }
}

void FakePlatform::moveWindow(WindowId window, const WinRect &rect)
{
    QMutexLocker lock(&m_lock);
    FakeWindow *w = scripted(window);
    if (!w || w->rect == rect)
        return;
    if (w->client) {
        const int dx = rect.left - w->rect.left, dy = rect.top - w->rect.top;
        w->client = WinRect{w->client->left + dx, w->client->top + dy,
                            w->client->right + dx + (rect.width() - w->rect.width()),
                            w->client->bottom + dy + (rect.height() - w->rect.height())};
    }
    w->rect = rect;
    queueWinEvent(w32::EVENT_OBJECT_LOCATIONCHANGE, window);
}

void FakePlatform::minimizeWindow(WindowId window, bool minimized)
{
    QMutexLocker lock(&m_lock);
    FakeWindow *w = scripted(window);
    if (!w || w->iconic == minimized)
        return;
    w->iconic = minimized;
    queueWinEvent(minimized ? w32::EVENT_SYSTEM_MINIMIZESTART : w32::EVENT_SYSTEM_MINIMIZEEND, window);
    if (minimized && m_foreground == window)
        applyForeground(nextForegroundAfter(window));
}

void FakePlatform::setWindowVisible(WindowId window, bool visible)
{
    QMutexLocker lock(&m_lock);
    FakeWindow *w = scripted(window);
    if (!w || w->visible == visible)
        return;
    w->visible = visible;
    queueWinEvent(visible ? w32::EVENT_OBJECT_SHOW : w32::EVENT_OBJECT_HIDE, window);
    if (!visible && m_foreground == window)
        applyForeground(nextForegroundAfter(window));
}

void FakePlatform::setCloaked(WindowId window, bool cloaked)
{
    QMutexLocker lock(&m_lock);
    FakeWindow *w = scripted(window);
    if (!w || w->cloaked == cloaked)
        return;
    w->cloaked = cloaked;
    queueWinEvent(cloaked ? w32::EVENT_OBJECT_CLOAKED : w32::EVENT_OBJECT_UNCLOAKED, window);
}

void FakePlatform::setWindowTitle(WindowId window, const QString &title)
{
    QMutexLocker lock(&m_lock);
    if (FakeWindow *w = scripted(window))
        w->title = title;
}

void FakePlatform::setForeground(WindowId window)
{
    QMutexLocker lock(&m_lock);
    applyForeground(window);
}

std::optional<FakeWindow> FakePlatform::windowState(WindowId window) const
{
    QMutexLocker lock(&m_lock);
    return lookup(window);
}

QList<WindowId> FakePlatform::zOrder() const
{
    QMutexLocker lock(&m_lock);
    return topLevels();
}

void FakePlatform::at(qint64 ms, std::function<void()> fn)
{
    m_clock.postAt(ms, std::move(fn));
}

void FakePlatform::setScreenMetrics(const Windows::ScreenMetrics &metrics)
{
    QMutexLocker lock(&m_lock);
    m_screen = metrics;
}

void FakePlatform::setShellWindow(WindowId window)
{
    QMutexLocker lock(&m_lock);
    m_shellWindow = window;
}

void FakePlatform::setGuiThreadInfo(ThreadId thread, const Windows::GuiThreadInfo &info)
{
    QMutexLocker lock(&m_lock);
    m_guiInfo.insert(thread, info);
}

void FakePlatform::setFocusWindow(ThreadId thread, WindowId window)
{
    QMutexLocker lock(&m_lock);
    m_focus.insert(thread, window);
}

void FakePlatform::setDefWindowProc(std::function<qintptr(const WindowControl::NativeMessage &)> answer)
{
    QMutexLocker lock(&m_lock);
    m_defWindowProc = std::move(answer);
}

void FakePlatform::setRestoreDelay(int ms)
{
    QMutexLocker lock(&m_lock);
    m_restoreDelayMs = ms;
}

void FakePlatform::setActivationPolicy(ActivationPolicy policy)
{
    QMutexLocker lock(&m_lock);
    m_policy = policy;
}

bool FakePlatform::isAttached(ThreadId from, ThreadId to) const
{
    QMutexLocker lock(&m_lock);
    return m_attached.contains(qMakePair(std::min(from, to), std::max(from, to)));
}

// ------------------------------------------------------------------ Faults

void FakePlatform::setFault(Fault fault, quint32 error, int value, FaultWhen when)
{
    QMutexLocker lock(&m_lock);
    FaultState state;
    state.armed = true;
    state.error = error;
    state.value = value;
    state.when = when;
    m_faults.insert(fault, state);
}

void FakePlatform::clearFault(Fault fault)
{
    QMutexLocker lock(&m_lock);
    m_faults.remove(fault);
}

void FakePlatform::clearFaults()
{
    QMutexLocker lock(&m_lock);
    m_faults.clear();
}

int FakePlatform::faultHits(Fault fault) const
{
    QMutexLocker lock(&m_lock);
    return m_faults.value(fault).hits;
}

bool FakePlatform::faultHit(Fault fault, quint32 *error, int *value)
{
    QMutexLocker lock(&m_lock);
    auto it = m_faults.find(fault);
    if (it == m_faults.end() || !it->armed)
        return false;
    if (m_clock.now() < it->when.fromMs || it->when.times == 0)
        return false;
    if (it->when.times > 0)
        --it->when.times;
    ++it->hits;
    if (error)
        *error = it->error;
    if (value)
        *value = it->value;
    return true;
}

// ----------------------------------------------------------------- Journal

QStringList FakePlatform::journal() const
{
    QMutexLocker lock(&m_lock);
    QStringList lines;
    for (const JournalEntry &e : m_journal)
        lines.append(e.call());
    return lines;
}

QList<JournalEntry> FakePlatform::journalEntries() const
{
    QMutexLocker lock(&m_lock);
    return m_journal;
}

QList<JournalEntry> FakePlatform::journalSlice(const JournalFilter &filter) const
{
    QMutexLocker lock(&m_lock);
    return sliceJournal(m_journal, filter);
}

QList<JournalEntry> FakePlatform::journalSlice(const QStringList &ops, qint64 fromMs) const
{
    JournalFilter filter;
    filter.ops = ops;
    filter.fromMs = fromMs;
    return journalSlice(filter);
}

void FakePlatform::clearJournal()
{
    QMutexLocker lock(&m_lock);
    m_journal.clear();
}

void FakePlatform::record(const QString &entry)
{
    log(entry);
}

void FakePlatform::log(const QString &op, const QString &args, const QString &result)
{
    JournalEntry e;
    e.ms = m_clock.now();
    e.thread = threadKind();
    e.op = op;
    e.args = args;
    e.result = result;
    std::function<void(const JournalEntry &)> observer;
    {
        QMutexLocker lock(&m_lock);
        m_journal.append(e);
        if (m_observer && op == m_observedOp)
            observer = m_observer;
    }
    if (observer)
        observer(e);
}

void FakePlatform::onOperation(const QString &op, std::function<void(const JournalEntry &)> fn)
{
    QMutexLocker lock(&m_lock);
    m_observedOp = op;
    m_observer = std::move(fn);
}

QString FakePlatform::threadKind() const
{
    QCoreApplication *app = QCoreApplication::instance();
    QThread *current = QThread::currentThread();
    if (!app || current == app->thread())
        return QStringLiteral("gui");
    if (current == m_loopThread.load())
        return QStringLiteral("hook");
    const QString name = current->objectName();
    return name.isEmpty() ? QStringLiteral("worker") : name;
}

} // namespace tivra::platform::testing
