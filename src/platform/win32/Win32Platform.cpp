// The win32 backend: a thin Qt adapter over the Qt-free core (core/Win32Core),
// which holds every Windows call. Built on Windows only; the core is compile
// checked elsewhere by scripts/check-win32.sh.

#include "platform/Errors.h"
#include "platform/Platform.h"
#include "platform/Unsupported.h"
#include "platform/Win32Constants.h"
#include "platform/helpers/BoundedFile.h"
#include "platform/helpers/WindowsFormats.h"
#include "platform/win32/core/Win32Core.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tivra::platform {

namespace core = win32core;

// The OLE file drag (Win32FileDrag.cpp).
std::unique_ptr<FileDrag> createWin32FileDrag();

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

QString fromWide(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

std::optional<WinRect> toRect(bool ok, const core::Rect &r)
{
    if (!ok)
        return std::nullopt;
    return WinRect{r.left, r.top, r.right, r.bottom};
}

class Win32System : public System
{
public:
    ProcessId currentProcessId() override { return core::currentProcessId(); }
    ThreadId currentThreadId() override { return core::currentThreadId(); }

    TextResult processImage(ProcessId pid, ImageQuery query, int maxChars) override
    {
        core::ImageQuery q = core::ImageQuery::FullImageName;
        if (query == ImageQuery::ModuleFileName)
            q = core::ImageQuery::ModuleFileName;
        else if (query == ImageQuery::ModuleBaseName)
            q = core::ImageQuery::ModuleBaseName;
        const core::TextResult r = core::processImage(pid, q, maxChars);
        return {fromWide(r.text), r.error};
    }

    bool isProcessAlive(ProcessId pid) override { return core::isProcessAlive(pid); }

    QList<ProcessEntry> processList() override
    {
        QList<ProcessEntry> list;
        for (const core::ProcessEntry &e : core::processList())
            list.append({e.pid, fromWide(e.exeName)});
        return list;
    }

    MutexResult createNamedMutex(const QString &name) override
    {
        const core::MutexResult r = core::createNamedMutex(wide(name));
        MutexResult result;
        result.handle = r.handle;
        result.alreadyExisted = r.alreadyExisted;
        result.error = r.error;
        return result;
    }

    void closeHandle(quintptr handle) override { core::closeHandle(handle); }

    quint32 registeredMessage(const QString &name) override
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_messages.constFind(name);
        if (it != m_messages.constEnd())
            return it.value();
        const quint32 id = core::registerWindowMessage(wide(name));
        if (id)
            m_messages.insert(name, id);
        return id;
    }

    qintptr sendActivation(WindowId target, quint32 message, int timeoutMs) override
    {
        return core::sendMessageTimeout(target, message, static_cast<std::uint32_t>(qMax(0, timeoutMs)));
    }

    // The registered message needs a window: the window search always finds
    // the running instance's main window on Windows.
    qintptr sendProcessActivation(ProcessId, quint32, int) override { return 0; }

    // The main window's native event handler answers the registered message.
    Status serveActivation(std::function<qintptr()>) override { return Status::success(); }

    DiskSerial systemDiskSerial() override
    {
        const core::DiskSerial r = core::systemDiskSerial();
        DiskSerial result;
        result.serial = QString::fromLatin1(r.serialLatin1.data(), static_cast<qsizetype>(r.serialLatin1.size()));
        result.failedAt = static_cast<DiskStage>(r.failedStage);
        result.error = r.error;
        result.path = fromWide(r.path);
        return result;
    }

    MachineGuid machineGuid() override
    {
        const core::MachineGuid r = core::machineGuid();
        return {fromWide(r.text), r.opened, r.status, r.type};
    }

    // A random key, kept in a file as a DPAPI blob of the current user.
    SecretKey localSecretKey(bool create) override
    {
        SecretKey result;
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Calvenor/keys/local-secret.key");
        // A regular file within the bound (a DPAPI blob of a 32-byte key is
        // a few hundred bytes); anything else in its place is no key.
        const helpers::BoundedFile file = helpers::BoundedFile::read(path, 64 * 1024);
        if (file.ok()) {
            const QByteArray &blob = file.bytes;
            std::vector<std::uint8_t> plain;
            std::uint32_t error = 0;
            if (core::unprotectForUser(std::vector<std::uint8_t>(blob.begin(), blob.end()), plain, error)
                && plain.size() == 32) {
                result.key = QByteArray(reinterpret_cast<const char *>(plain.data()), 32);
                std::fill(plain.begin(), plain.end(), 0);
                return result;
            }
            result.error = error ? error : err::InvalidParameter;
        } else {
            result.error = file.status == helpers::BoundedFile::Status::Missing ? err::FileNotFound
                                                                                : err::InvalidParameter;
        }
        if (!create)
            return result;
        std::vector<std::uint8_t> key(32);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                             reinterpret_cast<quint32 *>(key.data() + key.size()));
        std::vector<std::uint8_t> blob;
        std::uint32_t error = 0;
        if (!core::protectForUser(key, blob, error)) {
            result.error = error;
            return result;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly)
            || out.write(reinterpret_cast<const char *>(blob.data()), static_cast<qint64>(blob.size()))
                != static_cast<qint64>(blob.size())
            || !out.commit()) {
            result.error = err::AccessDenied;
            return result;
        }
        result.key = QByteArray(reinterpret_cast<const char *>(key.data()), 32);
        std::fill(key.begin(), key.end(), 0);
        result.error = 0;
        result.created = true;
        return result;
    }

    std::FILE *openScratchFile(const QString &path) override
    {
        std::uint32_t error = 0;
        return core::openDeleteOnClose(wide(path), error);
    }

    void prepareProcess(const ProcessSetup &setup) override
    {
        core::prepareProcess(setup.utf8Console, setup.killOnCloseJob, wide(setup.appUserModelId), setup.disableGhosting);
    }

    // Session end arrives as window messages at the main window.
    void onSessionEnd(std::function<void()>) override {}

    void quickExit(int code) override
    {
        std::fflush(nullptr);
        core::exitProcess(static_cast<unsigned>(code));
    }

private:
    QMutex m_mutex;
    QHash<QString, quint32> m_messages;
};

class Win32Windows : public Windows
{
public:
    QList<WindowId> topLevelWindows() override { return toList(core::topLevelWindows()); }
    QList<WindowId> descendants(WindowId parent) override { return toList(core::descendants(parent)); }
    WindowId related(WindowId window, Relation relation) override
    {
        switch (relation) {
        case Relation::Owner:
            return core::getWindow(window, w32::GW_OWNER);
        case Relation::Next:
            return core::getWindow(window, w32::GW_HWNDNEXT);
        case Relation::FirstChild:
            return window ? core::getWindow(window, w32::GW_CHILD) : core::getTopWindow();
        case Relation::Root: {
            const WindowId root = core::getAncestor(window, w32::GA_ROOT);
            return root ? root : window;
        }
        case Relation::Parent:
            return core::getParent(window);
        case Relation::LastActivePopup:
            return core::getLastActivePopup(window);
        }
        return 0;
    }
    bool isWindow(WindowId w) override { return core::isWindow(w); }
    bool isVisible(WindowId w) override { return core::isWindowVisible(w); }
    bool isIconic(WindowId w) override { return core::isIconic(w); }
    bool isZoomed(WindowId w) override { return core::isZoomed(w); }
    bool isEnabled(WindowId w) override { return core::isWindowEnabled(w); }
    bool isChild(WindowId parent, WindowId w) override { return core::isChild(parent, w); }
    QString className(WindowId w, int maxChars) override { return fromWide(core::className(w, maxChars)); }
    QString windowText(WindowId w, int maxChars) override { return fromWide(core::windowText(w, maxChars)); }
    int windowTextLength(WindowId w) override { return core::windowTextLength(w); }
    ThreadProcess threadProcess(WindowId w) override
    {
        const core::ThreadProcess tp = core::threadProcess(w);
        return {tp.tid, tp.pid};
    }
    quint32 windowLong(WindowId w, int index) override { return core::windowLong(w, index); }
    std::optional<WinRect> windowRect(WindowId w) override
    {
        core::Rect r;
        const bool ok = core::windowRect(w, r);
        return toRect(ok, r);
    }
    std::optional<WinRect> clientRect(WindowId w) override
    {
        core::Rect r;
        const bool ok = core::clientRect(w, r);
        return toRect(ok, r);
    }
    std::optional<WinRect> frameBounds(WindowId w) override
    {
        core::Rect r;
        const bool ok = core::frameBounds(w, r);
        return toRect(ok, r);
    }
    std::optional<bool> isCloaked(WindowId w) override
    {
        bool cloaked = false;
        if (!core::isCloaked(w, cloaked))
            return std::nullopt;
        return cloaked;
    }
    std::optional<WinRect> normalRect(WindowId w) override
    {
        core::Rect r;
        const bool ok = core::normalRect(w, r);
        return toRect(ok, r);
    }
    int windowDpi(WindowId w) override { return core::windowDpi(w); }
    std::optional<QPoint> clientToScreen(WindowId w, QPoint point) override
    {
        core::Point p{point.x(), point.y()};
        if (!core::clientToScreen(w, p))
            return std::nullopt;
        return QPoint(p.x, p.y);
    }
    std::optional<QPoint> screenToClient(WindowId w, QPoint point) override
    {
        core::Point p{point.x(), point.y()};
        if (!core::screenToClient(w, p))
            return std::nullopt;
        return QPoint(p.x, p.y);
    }
    WindowId windowFromPoint(QPoint screen) override { return core::windowFromPoint({screen.x(), screen.y()}); }
    WindowId childFromPoint(WindowId parent, QPoint client, quint32 cwpFlags) override
    {
        return core::childFromPoint(parent, {client.x(), client.y()}, cwpFlags);
    }
    WindowId foregroundWindow() override { return core::foregroundWindow(); }
    std::optional<GuiThreadInfo> guiThreadInfo(ThreadId thread) override
    {
        core::GuiThreadInfo info;
        if (!core::guiThreadInfo(thread, info))
            return std::nullopt;
        GuiThreadInfo result;
        result.flags = info.flags;
        result.active = info.active;
        result.focus = info.focus;
        result.caret = info.caret;
        result.caretRect = {info.caretRect.left, info.caretRect.top, info.caretRect.right, info.caretRect.bottom};
        return result;
    }
    WindowId focusWindow() override { return core::focusWindow(); }
    WindowId desktopWindow() override { return core::desktopWindow(); }
    WindowId shellWindow() override { return core::shellWindow(); }
    ScreenMetrics screenMetrics() override
    {
        const core::ScreenMetrics m = core::screenMetrics();
        ScreenMetrics result;
        result.primary = {m.primary.left, m.primary.top, m.primary.right, m.primary.bottom};
        result.virtualScreen = {m.virtualScreen.left, m.virtualScreen.top, m.virtualScreen.right,
                                m.virtualScreen.bottom};
        for (const core::Rect &r : m.workAreas)
            result.workAreas.append(WinRect{r.left, r.top, r.right, r.bottom});
        return result;
    }
    Snapshot snapshot(WindowId w) override
    {
        Snapshot s;
        if (!core::isWindow(w))
            return s;
        s.valid = true;
        s.cls = className(w, 256);
        s.title = windowText(w, 16385);
        s.tp = threadProcess(w);
        s.style = windowLong(w, w32::GWL_STYLE);
        s.exStyle = windowLong(w, w32::GWL_EXSTYLE);
        s.rect = windowRect(w);
        s.visible = isVisible(w);
        s.iconic = isIconic(w);
        s.owner = related(w, Relation::Owner);
        return s;
    }

private:
    static QList<WindowId> toList(const std::vector<core::Handle> &handles)
    {
        QList<WindowId> list;
        list.reserve(static_cast<qsizetype>(handles.size()));
        for (core::Handle h : handles)
            list.append(h);
        return list;
    }
};

// Qt hands native messages to nativeEvent and to native event filters as a
// MSG under this event type.
bool isWindowsMessage(const QByteArray &eventType)
{
    return eventType == "windows_generic_MSG";
}

class Win32WindowControl : public WindowControl
{
public:
    bool allowSetForegroundWindow(ProcessId pid) override { return core::allowSetForegroundWindow(pid); }
    bool attachThreadInput(ThreadId from, ThreadId to, bool attach) override
    {
        return core::attachThreadInput(from, to, attach);
    }
    bool setForegroundWindow(WindowId w) override { return core::setForegroundWindow(w); }
    bool bringWindowToTop(WindowId w) override { return core::bringWindowToTop(w); }
    WindowId setActiveWindow(WindowId w) override { return core::setActiveWindow(w); }
    WindowId setFocus(WindowId w) override { return core::setFocus(w); }
    bool showWindow(WindowId w, int command) override { return core::showWindow(w, command); }
    bool showWindowAsync(WindowId w, int command) override { return core::showWindowAsync(w, command); }
    bool setWindowPos(WindowId w, WindowId insertAfter, const WinRect &rect, quint32 swpFlags) override
    {
        return core::setWindowPos(w, insertAfter, {rect.left, rect.top, rect.right, rect.bottom}, swpFlags);
    }
    quint32 setWindowLong(WindowId w, int index, quint32 value) override { return core::setWindowLong(w, index, value); }
    bool setDwmAttribute(WindowId w, int attribute, int value) override
    {
        return core::setDwmAttribute(w, attribute, value);
    }
    std::optional<NativeMessage> decodeMessage(const QByteArray &eventType, void *message) override
    {
        if (!isWindowsMessage(eventType) || !message)
            return std::nullopt;
        const core::Message m = core::decodeMessage(message);
        return NativeMessage{m.hwnd, m.message, m.wParam, m.lParam};
    }
    qintptr defWindowProc(const NativeMessage &message) override
    {
        return core::defWindowProc({message.hwnd, message.message, message.wParam, message.lParam});
    }
};

class Win32Input : public Input
{
public:
    SendResult injectBatch(const QVector<InputRecord> &batch) override
    {
        const core::SendResult r = core::sendInput(events(batch));
        return {r.inserted, r.error};
    }
    SendResult injectBatchInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch) override
    {
        std::vector<core::Handle> handles;
        for (const WindowId root : roots)
            handles.push_back(core::Handle(root));
        const core::SendResult r = core::sendInputInto(handles, events(batch));
        return {r.inserted, r.error};
    }
    static std::vector<core::InputEvent> events(const QVector<InputRecord> &batch)
    {
        std::vector<core::InputEvent> events;
        events.reserve(static_cast<std::size_t>(batch.size()));
        for (const InputRecord &record : batch) {
            core::InputEvent e;
            if (record.type == InputRecord::Keyboard) {
                e.type = core::InputEvent::Keyboard;
                e.key = {record.key.vk, record.key.scan, record.key.flags, record.key.time, record.key.extraInfo};
            } else {
                e.type = core::InputEvent::Mouse;
                e.mouse = {record.mouse.dx,    record.mouse.dy,   record.mouse.mouseData,
                           record.mouse.flags, record.mouse.time, record.mouse.extraInfo};
            }
            events.push_back(e);
        }
        return events;
    }
    qint16 asyncKeyState(quint32 vk) override { return core::asyncKeyState(vk); }
    quint32 mapVirtualKey(quint32 code, quint32 mapType) override { return core::mapVirtualKey(code, mapType); }
    std::optional<QPoint> cursorPos() override
    {
        core::Point p;
        if (!core::cursorPos(p))
            return std::nullopt;
        return QPoint(p.x, p.y);
    }
    bool placeCursor(QPoint point) override { return core::setCursorPos({point.x(), point.y()}); }
    // The hooks tell the user's input from the program's marked injections;
    // without them the source cannot be told, and every input is the user's.
    std::optional<quint32> lastUserInputTick() override
    {
        std::uint32_t tick = 0;
        if (core::startUserInputWatch() && core::lastUserInputTick(tick))
            return tick;
        if (core::lastInputTick(tick))
            return tick;
        return std::nullopt;
    }
    std::optional<quint32> lastUserPressTick() override
    {
        std::uint32_t tick = 0;
        if (!core::startUserInputWatch())
            return lastUserInputTick();  // presses cannot be told: every input counts
        if (core::lastUserPress(tick))
            return tick;
        return std::nullopt;
    }
    std::optional<PressStamp> lastUserPress() override
    {
        // The hooks' time of an input is the time its message carries.
        std::uint32_t tick = 0;
        if (!core::startUserInputWatch()) {
            const std::optional<quint32> input = lastUserInputTick();
            return input ? std::optional<PressStamp>(PressStamp{*input, std::nullopt}) : std::nullopt;
        }
        if (core::lastUserPress(tick))
            return PressStamp{tick, tick};
        return std::nullopt;
    }
    QList<PressWindow> userPressWindows() override
    {
        static_assert(core::kUserPressRunsKept == kUserPressesKept);
        QList<PressWindow> out;
        if (!core::startUserInputWatch())
            return out;
        for (const core::UserPress &press : core::userPressWindows()) {
            PressWindow::Kind kind = PressWindow::Key;
            if (press.kind == core::PressKind::Button)
                kind = PressWindow::Button;
            else if (press.kind == core::PressKind::TextButton)
                kind = PressWindow::TextButton;
            else if (press.kind == core::PressKind::SwitchKey)
                kind = PressWindow::SwitchKey;
            out.append(PressWindow{press.tick, WindowId(press.window), ProcessId(press.process), kind});
        }
        return out;
    }
    std::optional<UserKeyPress> lastUserEnter() override
    {
        std::uint32_t tick = 0;
        core::Handle front = 0;
        std::uint32_t modifiers = 0;
        if (!core::startUserInputWatch() || !core::lastUserEnter(tick, front, modifiers))
            return std::nullopt;
        return UserKeyPress{tick, WindowId(front), modifiers};
    }
    int showCursor(bool show) override { return core::showCursor(show); }
    bool postMessage(WindowId w, quint32 msg, quintptr wParam, qintptr lParam) override
    {
        return core::postMessage(w, msg, wParam, lParam);
    }
    // Qt's key events on Windows carry the Windows virtual key itself.
    quint32 virtualKeyForKeyEvent(quint32 nativeVirtualKey, quint32, int) override { return nativeVirtualKey; }
};

class Win32Hotkeys : public Hotkeys
{
public:
    Status registerHotKey(WindowId owner, int id, quint32 modifiers, quint32 vk) override
    {
        const std::uint32_t error = core::registerHotKey(owner, id, modifiers, vk);
        return error ? Status::failure(error) : Status::success();
    }
    bool unregisterHotKey(WindowId owner, int id) override { return core::unregisterHotKey(owner, id); }
    std::optional<int> hotkeyId(const QByteArray &eventType, void *message) override
    {
        int id = 0;
        if (!isWindowsMessage(eventType) || !core::hotkeyId(message, id))
            return std::nullopt;
        return id;
    }
    std::optional<quint32> hotkeyTime(const QByteArray &eventType, void *message) override
    {
        std::uint32_t time = 0;
        if (!isWindowsMessage(eventType) || !core::hotkeyTime(message, time))
            return std::nullopt;
        return quint32(time);
    }
};

// Hands the core's hook loop events to the layer's client, on the loop thread.
class HookSinkAdapter : public core::HookLoopSink
{
public:
    explicit HookSinkAdapter(HookLoopClient &client)
        : m_client(client)
    {
    }
    void started() override { m_client.started(); }
    bool keyboard(const core::KeyHookEvent &e) override
    {
        return m_client.keyboard({e.message, e.vk, e.scan, e.flags, e.time, e.extraInfo});
    }
    void mouse(const core::MouseHookEvent &e) override
    {
        MouseHookEvent event;
        event.message = e.message;
        event.pt = QPoint(e.pt.x, e.pt.y);
        event.time = e.time;
        event.extraInfo = e.extraInfo;
        m_client.mouse(event);
    }
    void foreground(core::Handle window) override { m_client.foreground(window); }
    void wake() override { m_client.wake(); }
    void timer() override { m_client.timer(); }

private:
    HookLoopClient &m_client;
};

Status fromError(std::uint32_t error)
{
    return error ? Status::failure(error) : Status::success();
}

class Win32InputHooks : public InputHooks
{
public:
    void runHookLoop(HookLoopClient &client) override
    {
        HookSinkAdapter sink(client);
        core::runHookLoop(sink);
    }
    void wake() override { core::wakeHookLoop(); }
    void quit() override { core::quitHookLoop(); }
    Status setKeyboardHook(bool installed) override { return fromError(core::setKeyboardHook(installed)); }
    Status setMouseHook(bool installed) override { return fromError(core::setMouseHook(installed)); }
    void setLoopTimer(int intervalMs) override { core::setLoopTimer(intervalMs); }
    bool canSwallow() override { return true; }
};

class Win32WinEvents : public WinEvents
{
public:
    ~Win32WinEvents() override
    {
        if (m_foregroundHook)
            core::unhookWinEvent(m_foregroundHook);
    }
    // The system's own notice of each new foreground window
    // (EVENT_SYSTEM_FOREGROUND), on the GUI thread's message loop, with the
    // moment the change happened.
    bool watchForeground() override
    {
        if (m_foregroundHook)
            return true;
        m_foregroundHook = core::setTimedWinEventHook(
            w32::EVENT_SYSTEM_FOREGROUND, w32::EVENT_SYSTEM_FOREGROUND, 0, 0, w32::WINEVENT_OUTOFCONTEXT,
            [this](std::uint32_t event, core::Handle window, std::int32_t idObject, std::int32_t, std::uint32_t eventTime) {
                if (event != w32::EVENT_SYSTEM_FOREGROUND || idObject != w32::OBJID_WINDOW)
                    return;
                const quint32 now = core::tickCount();
                // The event's time is GetTickCount's, as the ticks are; one
                // stamped after now is not believed.
                const quint32 at = qint32(now - eventTime) >= 0 ? eventTime : now;
                recordForeground(WindowId(window), now, at);
            });
        return m_foregroundHook != 0;
    }
    quintptr setWinEventHook(quint32 eventMin, quint32 eventMax, ProcessId pid, ThreadId tid, quint32 flags,
                             WinEventCallback callback) override
    {
        if (!callback)
            return 0;
        return core::setWinEventHook(eventMin, eventMax, pid, tid, flags,
                                     [callback](std::uint32_t event, core::Handle window, std::int32_t idObject,
                                                std::int32_t idChild) { callback(event, window, idObject, idChild); });
    }
    bool unhookWinEvent(quintptr hook) override { return core::unhookWinEvent(hook); }
    ShellStart startShellHook(const QString &windowClass, std::function<void(int code, WindowId window)> callback) override
    {
        const core::ShellStart r = core::startShellHook(
            wide(windowClass), [callback](int code, core::Handle window) {
                if (callback)
                    callback(code, window);
            });
        return {r.ok, r.messageWindow, r.error};
    }
    void stopShellHook() override { core::stopShellHook(); }

private:
    quintptr m_foregroundHook = 0;
};

// A clipboard larger than this is not kept.
constexpr std::size_t kMaxKeptBytes = std::size_t(256) * 1024 * 1024;

quint32 readU32(const QByteArray &bytes, qsizetype at)
{
    if (at < 0 || at + 4 > bytes.size())
        return 0;
    quint32 v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// The names of a DROPFILES block as a URI list.
QByteArray uriListOf(const QByteArray &drop)
{
    const quint32 start = readU32(drop, 0);
    const bool wide = readU32(drop, 16) != 0;
    QByteArray out;
    qsizetype at = start;
    while (at < drop.size()) {
        QString name;
        if (wide) {
            const auto *units = reinterpret_cast<const char16_t *>(drop.constData() + at);
            qsizetype n = 0;
            while (at + 2 * (n + 1) <= drop.size() && units[n])
                ++n;
            name = QString::fromUtf16(units, n);
            at += 2 * (n + 1);
        } else {
            const qsizetype end = drop.indexOf('\0', at);
            name = QString::fromLocal8Bit(drop.mid(at, (end < 0 ? drop.size() : end) - at));
            at = end < 0 ? drop.size() : end + 1;
        }
        if (name.isEmpty())
            break;
        out += QUrl::fromLocalFile(name).toEncoded() + "\r\n";
    }
    return out;
}

// A CF_DIB or CF_DIBV5 block as an image: the bitmap file it is the body of.
QImage imageOfDib(const QByteArray &dib)
{
    const quint32 headerSize = readU32(dib, 0);
    if (headerSize < 40 || qsizetype(headerSize) > dib.size())
        return QImage();
    const quint32 bitCount = quint32(quint8(dib.at(14))) | (quint32(quint8(dib.at(15))) << 8);
    const quint32 compression = readU32(dib, 16);
    quint32 colours = readU32(dib, 32);
    if (!colours && bitCount <= 8)
        colours = 1u << bitCount;
    const quint32 masks = headerSize == 40 && compression == 3 ? 12 : 0;  // BI_BITFIELDS after a small header
    const quint32 offset = 14 + headerSize + masks + 4 * colours;
    QByteArray file("BM");
    const quint32 size = quint32(14 + dib.size());
    const quint32 zero = 0;
    file.append(reinterpret_cast<const char *>(&size), 4);
    file.append(reinterpret_cast<const char *>(&zero), 4);
    file.append(reinterpret_cast<const char *>(&offset), 4);
    file.append(dib);
    return QImage::fromData(file, "BMP");
}

// What the core read, as the formats Qt writes back under the same names.
// decodeImage false: a bitmap is left out (a read that only counts it).
KeptClipboard keptOf(const core::ClipRead &read, bool decodeImage = true)
{
    if (!read.opened)
        return KeptClipboard::failed(QStringLiteral("the clipboard could not be opened (error %1)").arg(read.error));
    if (read.tooLarge)
        return KeptClipboard::failed(QStringLiteral("more than %1 bytes").arg(kMaxKeptBytes));
    constexpr std::uint32_t kUnicodeText = 13, kHdrop = 15, kDib = 8, kDibV5 = 17;
    KeptClipboard kept;
    kept.state = KeptClipboard::State::Empty;
    for (const core::ClipBlock &block : read.blocks) {
        const QByteArray bytes(reinterpret_cast<const char *>(block.bytes.data()), qsizetype(block.bytes.size()));
        if (!block.formatName.empty()) {
            kept.formats.append({QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(fromWide(block.formatName)),
                                 bytes});
        } else if (block.format == kUnicodeText) {
            const auto *units = reinterpret_cast<const char16_t *>(bytes.constData());
            qsizetype n = 0;
            while (2 * (n + 1) <= bytes.size() && units[n])
                ++n;
            kept.formats.append({QStringLiteral("text/plain"), QString::fromUtf16(units, n).toUtf8()});
        } else if (block.format == kHdrop) {
            kept.formats.append({QStringLiteral("text/uri-list"), uriListOf(bytes)});
        } else if (decodeImage && (block.format == kDib || block.format == kDibV5)) {
            kept.image = imageOfDib(bytes);
        }
    }
    if (!kept.formats.isEmpty() || !kept.image.isNull())
        kept.state = KeptClipboard::State::Kept;
    return kept;
}

// What a copy out of a chat input holds, from what the clipboard gave: its
// Unicode text, the HTML's pictures, the dropped files, one for a bare
// bitmap. The other formats count only as offered.
CopiedContent copiedOf(const core::ClipRead &read)
{
    if (!read.opened)
        return CopiedContent::failed(QStringLiteral("the clipboard could not be opened (error %1)").arg(read.error));
    if (read.tooLarge)
        return CopiedContent::failed(QStringLiteral("more than %1 bytes").arg(kMaxKeptBytes));
    constexpr std::uint32_t kDib = 8, kDibV5 = 17;
    const KeptClipboard kept = keptOf(read, false);
    QStringList offered;
    QList<QPair<QString, QByteArray>> taken;
    for (const auto &[format, bytes] : kept.formats) {
        if (format == QLatin1String("text/plain") || format == QLatin1String("text/uri-list")) {
            offered << format;
            taken.append({format, bytes});
        } else if (format == QLatin1String("application/x-qt-windows-mime;value=\"HTML Format\"")) {
            offered << QStringLiteral("text/html");
            taken.append({QStringLiteral("text/html"), bytes});
        } else {
            offered << format;
        }
    }
    for (const core::ClipBlock &block : read.blocks) {
        if (block.formatName.empty() && (block.format == kDib || block.format == kDibV5)) {
            offered << QStringLiteral("image/bmp");
            break;
        }
    }
    return copiedContent(offered, taken);
}

// The blocks of the program's own data object (helpers/WindowsFormats),
// the own-write marks left to the core; pictures gets the formats of a
// picture or a file.
std::vector<core::ClipBlock> blocksOf(const QMimeData &data, std::vector<std::uint32_t> &pictures)
{
    QStringList marks;
    for (const core::ClipBlock &mark : core::ownWriteBlocks())
        marks << fromWide(mark.formatName);
    std::vector<core::ClipBlock> blocks;
    for (const WindowsBlock &b : windowsBlocksOf(data, marks)) {
        core::ClipBlock block;
        block.format = b.format;
        block.formatName = wide(b.name);
        block.bytes.assign(b.bytes.begin(), b.bytes.end());
        if (b.picture) {
            const std::uint32_t id = b.name.isEmpty() ? b.format : core::registerClipboardFormat(block.formatName);
            if (id)
                pictures.push_back(id);
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

class Win32Clipboard : public Clipboard
{
public:
    // The program's own content is a data object of the core's (placeContent):
    // each GetData of it is a read, on the GUI thread, named by the reading
    // process where the system names it. What Qt's clipboard still writes
    // (the copies other parts of the program make, or a write the data
    // object could not make) Qt offers by delayed rendering: another
    // program's read of it is a WM_RENDERFORMAT that the GUI thread's OLE
    // clipboard window processes. Counted on the event loop's next turn,
    // after the data went out.
    Win32Clipboard()
    {
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(kBurstQuietMs);
        QObject::connect(&m_quiet, &QTimer::timeout, &m_context, [this] { burstEnded(); });
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return;
        // The content stays on the clipboard after the program has gone,
        // flushed while OLE still runs.
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_context, [] { core::releaseOwnData(); });
        // A render does not say what else the reader takes: the read counts
        // as the whole content taken, by the reader where the system names it.
        m_seesReads = core::watchRenderRequests([this](std::uint32_t reader) {
            QMetaObject::invokeMethod(
                &m_context, [this, reader] { noteContentRead({reader, true, true}); }, Qt::QueuedConnection);
        });
    }
    ~Win32Clipboard() override
    {
        if (m_seesReads) {
            core::unwatchRenderRequests();
            core::releaseOwnData();
        }
    }
    bool seesContentReads() override { return m_seesReads; }

    // Through the core's data object where the reads are watched (the GUI
    // thread, which has OLE and pumps the readers' calls); Qt's clipboard
    // reads it back as another program's content. Qt's write when the data
    // object cannot be placed: its renders are heard as before.
    void placeContent(QMimeData *data) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!data || !m_seesReads || !app || QThread::currentThread() != app->thread()) {
            Clipboard::placeContent(data);
            return;
        }
        std::vector<std::uint32_t> pictures;
        const std::vector<core::ClipBlock> blocks = blocksOf(*data, pictures);
        QPointer<QObject> alive(&m_context);
        const core::ClipWrite placed = core::placeOwnData(
            blocks, [this, alive, pictures](std::uint32_t format, std::uint32_t reader) {
                if (alive)
                    noteOwnRead(reader, std::find(pictures.begin(), pictures.end(), format) != pictures.end());
            });
        if (!placed.ok()) {
            Clipboard::placeContent(data);
            return;
        }
        delete data;
    }

    DropWrite writeFileDrop(WindowId owner, const QString &pathAsHeld) override
    {
        const core::ClipWrite r = core::writeFileDrop(owner, wide(pathAsHeld));
        DropWrite result;
        result.error = r.error;
        switch (r.failedAt) {
        case core::ClipStage::None:
            result.failedAt = DropStage::None;
            break;
        case core::ClipStage::Open:
        case core::ClipStage::Empty:  // the clipboard could not be taken
            result.failedAt = DropStage::Open;
            break;
        case core::ClipStage::Alloc:
            result.failedAt = DropStage::Alloc;
            break;
        case core::ClipStage::Lock:
            result.failedAt = DropStage::Lock;
            break;
        case core::ClipStage::SetData:
        case core::ClipStage::Format:
            result.failedAt = DropStage::SetData;
            break;
        }
        return result;
    }
    bool hasFileDrop() override { return core::hasFileDrop(); }
    // The owner may be a hidden or message-only window of its program: its
    // root where it has one, the owner itself otherwise.
    WindowId ownerWindow() override
    {
        const core::Handle owner = core::clipboardOwner();
        const core::Handle root = owner ? core::getAncestor(owner, w32::GA_ROOT) : 0;
        return WindowId(root ? root : owner);
    }
    Status probeOpen() override { return fromError(core::probeClipboard()); }
    RawPng readRegisteredPng(WindowId owner, bool enumerateByName) override
    {
        const core::RawPng r = core::readRegisteredPng(owner, enumerateByName);
        RawPng result;
        result.bytes = QByteArray(reinterpret_cast<const char *>(r.bytes.data()), static_cast<qsizetype>(r.bytes.size()));
        result.opened = r.opened;
        result.openError = r.openError;
        return result;
    }
    // Qt's own "text/html" converter wraps whatever it is given in a second
    // CF_HTML header, so the envelope goes out under the native format name,
    // byte for byte; Qt passes those bytes through unchanged. The bare HTML is
    // not added under "text/html": it would give a second source for the same
    // native format.
    void setHtmlFormat(QMimeData &data, const QByteArray &cfHtml, const QString &) override
    {
        data.removeFormat(QStringLiteral("text/html"));
        data.setData(QStringLiteral("application/x-qt-windows-mime;value=\"HTML Format\""), cfHtml);
    }
    // Another program's content is read on a thread of its own (an owner
    // that renders late holds that thread); the program's own is shared.
    void keepContent(QObject *context, std::function<void(KeptClipboard)> done) override
    {
        QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            ? QGuiApplication::clipboard()
            : nullptr;
        if (!clipboard || clipboard->ownsClipboard() || core::ownDataOnClipboard()) {
            Clipboard::keepContent(context, std::move(done));
            return;
        }
        keepOnThread(context, [] { return keptOf(core::readClipboard(kMaxKeptBytes)); }, std::move(done));
    }
    // The same for the read of a chat input's copy: another program's copy
    // is looked at on a thread of its own.
    void readCopy(QObject *context, std::function<void(CopiedContent)> done) override
    {
        QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            ? QGuiApplication::clipboard()
            : nullptr;
        if (!clipboard || clipboard->ownsClipboard() || core::ownDataOnClipboard()) {
            Clipboard::readCopy(context, std::move(done));
            return;
        }
        readOnThread(context, [] { return copiedOf(core::readClipboard(kMaxKeptBytes)); }, std::move(done));
    }
    // The core's own-write formats under their native names; Qt registers
    // each name and puts the bytes there unchanged.
    void markOwnWrite(QMimeData &data) override
    {
        for (const core::ClipBlock &block : core::ownWriteBlocks()) {
            const QString format = QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(fromWide(block.formatName));
            data.setData(format, QByteArray(reinterpret_cast<const char *>(block.bytes.data()),
                                            qsizetype(block.bytes.size())));
        }
    }

private:
    // A paste is a burst of GetData calls, one per format the reader looks
    // at, each answered before the next is asked; the content must stay
    // until the last. Counted as one read per reading process once none has
    // come for kBurstQuietMs, always on a later turn of the event loop than
    // the answer to the last, as on X11.
    static constexpr int kBurstQuietMs = 150;
    void noteOwnRead(std::uint32_t reader, bool picture)
    {
        auto read = m_burst.find(reader);
        if (read == m_burst.end())
            read = m_burst.insert(reader, {reader, true, false});
        read->tookPicture = read->tookPicture || picture;
        m_quiet.start();
    }
    void burstEnded()
    {
        const auto burst = std::exchange(m_burst, {});
        for (const ContentRead &read : burst)
            noteContentRead(read);
    }

    QObject m_context;  // queued counts die with the clipboard
    bool m_seesReads = false;
    QTimer m_quiet;                          // runs from a burst's latest read
    QHash<ProcessId, ContentRead> m_burst;  // what each process of this burst took
};

class Win32Capture : public Capture
{
public:
    Result captureWindow(WindowId window) override
    {
        const core::CaptureResult r = core::captureWindow(window);
        Result result;
        result.printWindowFailed = r.printWindowFailed;
        result.error = r.error;
        if (!r.ok())
            return result;
        QImage image(r.width, r.height, QImage::Format_ARGB32);
        for (int y = 0; y < r.height; ++y)
            std::memcpy(image.scanLine(y), r.pixels.data() + static_cast<std::size_t>(y) * r.width,
                        static_cast<std::size_t>(r.width) * 4);
        result.image = image;
        return result;
    }
};

// Real time, with the tick count and the last input in GetTickCount's base,
// so the idle rule compares like with like.
class Win32Clock : public RealClock
{
public:
    quint32 tickCount() override { return core::tickCount(); }
    // Window messages carry their time in the same base (GetMessageTime).
    std::optional<quint32> tickOfEventTime(quint64 timestamp) override { return quint32(timestamp); }
    std::optional<quint32> lastInputTick() override
    {
        std::uint32_t tick = 0;
        if (!core::lastInputTick(tick))
            return std::nullopt;
        return tick;
    }
};

class Win32Platform : public Platform
{
public:
    const char *name() const override { return "win32"; }
    System &system() override { return m_system; }
    Windows &windows() override { return m_windows; }
    WindowControl &control() override { return m_control; }
    Input &input() override { return m_input; }
    Hotkeys &hotkeys() override { return m_hotkeys; }
    InputHooks &hooks() override { return m_hooks; }
    WinEvents &events() override { return m_events; }
    Clipboard &clipboard() override { return m_clipboard; }
    Capture &capture() override { return m_capture; }
    FileDrag &drag() override { return *m_drag; }
    Text &text() override { return m_text; }
    LogonTask &logon() override { return m_logon; }
    Clock &clock() override { return m_clock; }

private:
    Win32System m_system;
    Win32Windows m_windows;
    Win32WindowControl m_control;
    Win32Input m_input;
    Win32Hotkeys m_hotkeys;
    Win32InputHooks m_hooks;
    Win32WinEvents m_events;
    Win32Clipboard m_clipboard;
    Win32Capture m_capture;
    std::unique_ptr<FileDrag> m_drag = createWin32FileDrag();
    UnsupportedText m_text;
    UnsupportedLogonTask m_logon;
    Win32Clock m_clock;
};

} // namespace

Platform *createWin32Platform()
{
    return new Win32Platform;
}

} // namespace tivra::platform
