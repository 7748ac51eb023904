#include "platform/fake/FakePlatform.h"

#include "platform/Errors.h"
#include "platform/Win32Constants.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <atomic>

namespace tivra::platform::testing {

namespace {
QString hex(quintptr v)
{
    return QStringLiteral("0x") + QString::number(static_cast<qulonglong>(v), 16);
}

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
        m_owner.m_journal.append(QStringLiteral("CreateMutex(%1) failed %2").arg(name).arg(m_mutexError));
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
        m_owner.m_journal.append(QStringLiteral("CreateMutex(%1) exists").arg(name));
    } else {
        m_ownedNames[name] += 1;
        m_owner.m_journal.append(QStringLiteral("CreateMutex(%1) created").arg(name));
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
    m_owner.m_journal.append(QStringLiteral("CloseHandle(%1)").arg(name));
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
        m_owner.m_journal.append(
            QStringLiteral("SendMessageTimeout(%1, %2, %3)").arg(hex(target)).arg(hex(message)).arg(timeoutMs));
        peer = m_peer;
    }
    return peer ? peer(target, 0) : 0;
}

qintptr FakeSystem::sendProcessActivation(ProcessId target, quint32 message, int timeoutMs)
{
    std::function<qintptr(WindowId, ProcessId)> peer;
    {
        QMutexLocker lock(&m_owner.m_lock);
        m_owner.m_journal.append(
            QStringLiteral("SendProcessActivation(%1, %2, %3)").arg(target).arg(hex(message)).arg(timeoutMs));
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
    m_owner.m_journal.append(QStringLiteral("QueryDiskSerial"));
    return m_disk;
}

System::MachineGuid FakeSystem::machineGuid()
{
    QMutexLocker lock(&m_owner.m_lock);
    m_owner.m_journal.append(QStringLiteral("QueryMachineGuid"));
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
    m_owner.record(QStringLiteral("PrepareProcess(%1)").arg(setup.appUserModelId));
}

void FakeSystem::onSessionEnd(std::function<void()>)
{
}

void FakeSystem::quickExit(int code)
{
    m_owner.record(QStringLiteral("ExitProcess(%1)").arg(code));
    throw FakeQuickExit{code};
}

// ----------------------------------------------------------------- Windows

QList<WindowId> FakeWindows::topLevelWindows()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_zOrder;
}

QList<WindowId> FakeWindows::descendants(WindowId parent)
{
    QMutexLocker lock(&m_owner.m_lock);
    QList<WindowId> out;
    std::function<void(WindowId)> walk = [&](WindowId p) {
        for (const FakeWindow &w : m_owner.m_table) {
            if (w.parent == p) {
                out.append(w.id);
                walk(w.id);
            }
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
        return m_owner.m_zOrder.value(0);
    auto it = m_owner.m_table.constFind(window);
    if (it == m_owner.m_table.constEnd())
        return 0;
    switch (relation) {
    case Relation::Owner:
        return it->owner;
    case Relation::Parent:
        if (it->parent)
            return it->parent;
        return (it->style & w32::WS_POPUP) ? it->owner : 0;
    case Relation::Root: {
        WindowId w = window;
        while (m_owner.m_table.value(w).parent)
            w = m_owner.m_table.value(w).parent;
        return w;
    }
    case Relation::Next: {
        const int i = m_owner.m_zOrder.indexOf(window);
        return i >= 0 ? m_owner.m_zOrder.value(i + 1) : 0;
    }
    case Relation::FirstChild:
        for (const FakeWindow &w : m_owner.m_table)
            if (w.parent == window)
                return w.id;
        return 0;
    case Relation::LastActivePopup:
        return window;
    }
    return 0;
}

bool FakeWindows::isWindow(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    return window != 0 && m_owner.m_table.contains(window);
}

bool FakeWindows::isVisible(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    for (WindowId w = window; w != 0; w = m_owner.m_table.value(w).parent) {
        auto it = m_owner.m_table.constFind(w);
        if (it == m_owner.m_table.constEnd() || !it->visible)
            return false;
    }
    return window != 0;
}

bool FakeWindows::isIconic(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_table.value(window).iconic;
}

bool FakeWindows::isEnabled(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_owner.m_table.constFind(window);
    return it != m_owner.m_table.constEnd() && it->enabled;
}

bool FakeWindows::isChild(WindowId parent, WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    if (parent == 0)
        return false;
    for (WindowId w = m_owner.m_table.value(window).parent; w != 0; w = m_owner.m_table.value(w).parent)
        if (w == parent)
            return true;
    return false;
}

QString FakeWindows::className(WindowId window, int maxChars)
{
    QMutexLocker lock(&m_owner.m_lock);
    return truncated(m_owner.m_table.value(window).cls, maxChars);
}

QString FakeWindows::windowText(WindowId window, int maxChars)
{
    QMutexLocker lock(&m_owner.m_lock);
    return truncated(m_owner.m_table.value(window).title, maxChars);
}

int FakeWindows::windowTextLength(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    return static_cast<int>(m_owner.m_table.value(window).title.size());
}

Windows::ThreadProcess FakeWindows::threadProcess(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_owner.m_table.constFind(window);
    if (it == m_owner.m_table.constEnd())
        return {};
    return {it->tid, it->pid};
}

quint32 FakeWindows::windowLong(WindowId window, int index)
{
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_owner.m_table.constFind(window);
    if (it == m_owner.m_table.constEnd())
        return 0;
    if (index == w32::GWL_STYLE) {
        quint32 style = it->style & ~(w32::WS_VISIBLE | w32::WS_MINIMIZE);
        if (it->visible)
            style |= w32::WS_VISIBLE;
        if (it->iconic)
            style |= w32::WS_MINIMIZE;
        return style;
    }
    if (index == w32::GWL_EXSTYLE)
        return it->exStyle;
    return 0;
}

std::optional<WinRect> FakeWindows::windowRect(WindowId window)
{
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_owner.m_table.constFind(window);
    if (it == m_owner.m_table.constEnd())
        return std::nullopt;
    return it->rect;
}

WindowId FakeWindows::foregroundWindow()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_foreground;
}

Windows::Snapshot FakeWindows::snapshot(WindowId window)
{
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
    m_owner.record(QStringLiteral("AllowSetForegroundWindow(%1)").arg(pidOrAny));
    return true;
}

bool FakeWindowControl::setForegroundWindow(WindowId window)
{
    m_owner.record(QStringLiteral("SetForegroundWindow(%1)").arg(hex(window)));
    QMutexLocker lock(&m_owner.m_lock);
    if (!m_owner.m_table.contains(window))
        return false;
    m_owner.m_foreground = window;
    if (m_owner.m_zOrder.removeOne(window))
        m_owner.m_zOrder.prepend(window);
    return true;
}

bool FakeWindowControl::bringWindowToTop(WindowId window)
{
    m_owner.record(QStringLiteral("BringWindowToTop(%1)").arg(hex(window)));
    QMutexLocker lock(&m_owner.m_lock);
    if (!m_owner.m_zOrder.removeOne(window))
        return false;
    m_owner.m_zOrder.prepend(window);
    return true;
}

bool FakeWindowControl::showWindow(WindowId window, int swCommand)
{
    m_owner.record(QStringLiteral("ShowWindow(%1, %2)").arg(hex(window)).arg(swCommand));
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_owner.m_table.find(window);
    if (it == m_owner.m_table.end())
        return false;
    const bool wasVisible = it->visible;
    switch (swCommand) {
    case w32::SW_HIDE:
        it->visible = false;
        break;
    case w32::SW_MINIMIZE:
    case w32::SW_SHOWMINIMIZED:
        it->visible = true;
        it->iconic = true;
        break;
    case w32::SW_RESTORE:
    case w32::SW_SHOWNORMAL:
        it->visible = true;
        it->iconic = false;
        break;
    default:
        it->visible = true;
        break;
    }
    return wasVisible;
}

bool FakeWindowControl::showWindowAsync(WindowId window, int swCommand)
{
    return showWindow(window, swCommand);
}

// ---------------------------------------------------------------- Platform

FakePlatform::FakePlatform()
    : m_system(*this)
    , m_windows(*this)
    , m_control(*this)
{
}

FakePlatform::~FakePlatform() = default;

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

void FakePlatform::destroyWindow(WindowId window)
{
    QMutexLocker lock(&m_lock);
    QList<WindowId> doomed{window};
    for (int i = 0; i < doomed.size(); ++i)
        for (const FakeWindow &w : std::as_const(m_table))
            if (w.parent == doomed.at(i))
                doomed.append(w.id);
    for (WindowId w : doomed) {
        m_table.remove(w);
        m_zOrder.removeOne(w);
        if (m_foreground == w)
            m_foreground = 0;
    }
}

std::optional<FakeWindow> FakePlatform::windowState(WindowId window) const
{
    QMutexLocker lock(&m_lock);
    auto it = m_table.constFind(window);
    if (it == m_table.constEnd())
        return std::nullopt;
    return *it;
}

void FakePlatform::setForeground(WindowId window)
{
    QMutexLocker lock(&m_lock);
    m_foreground = window;
}

QStringList FakePlatform::journal() const
{
    QMutexLocker lock(&m_lock);
    return m_journal;
}

void FakePlatform::clearJournal()
{
    QMutexLocker lock(&m_lock);
    m_journal.clear();
}

void FakePlatform::record(const QString &entry)
{
    QMutexLocker lock(&m_lock);
    m_journal.append(entry);
}

} // namespace tivra::platform::testing
