// The win32 backend: a thin Qt adapter over the Qt-free core (core/Win32Core),
// which holds every Windows call. Built on Windows only; the core is compile
// checked elsewhere by scripts/check-win32.sh.

#include "platform/Errors.h"
#include "platform/Platform.h"
#include "platform/Unsupported.h"
#include "platform/Win32Constants.h"
#include "platform/win32/core/Win32Core.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>

namespace tivra::platform {

namespace core = win32core;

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
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray blob = file.readAll();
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
            result.error = err::FileNotFound;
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

class Win32Windows : public UnsupportedWindows
{
public:
    QList<WindowId> topLevelWindows() override
    {
        QList<WindowId> list;
        for (core::Handle h : core::topLevelWindows())
            list.append(h);
        return list;
    }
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
    WindowId foregroundWindow() override { return core::foregroundWindow(); }
    WindowId desktopWindow() override { return core::desktopWindow(); }
    WindowId shellWindow() override { return core::shellWindow(); }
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
};

class Win32WindowControl : public UnsupportedWindowControl
{
public:
    bool allowSetForegroundWindow(ProcessId pid) override { return core::allowSetForegroundWindow(pid); }
    bool setForegroundWindow(WindowId w) override { return core::setForegroundWindow(w); }
    bool bringWindowToTop(WindowId w) override { return core::bringWindowToTop(w); }
    bool showWindow(WindowId w, int command) override { return core::showWindow(w, command); }
    bool showWindowAsync(WindowId w, int command) override { return core::showWindowAsync(w, command); }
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
    FileDrag &drag() override { return m_drag; }
    Text &text() override { return m_text; }
    LogonTask &logon() override { return m_logon; }
    Clock &clock() override { return m_clock; }

private:
    Win32System m_system;
    Win32Windows m_windows;
    Win32WindowControl m_control;
    UnsupportedInput m_input;
    UnsupportedHotkeys m_hotkeys;
    UnsupportedInputHooks m_hooks;
    UnsupportedWinEvents m_events;
    UnsupportedClipboard m_clipboard;
    UnsupportedCapture m_capture;
    UnsupportedFileDrag m_drag;
    UnsupportedText m_text;
    UnsupportedLogonTask m_logon;
    RealClock m_clock;
};

} // namespace

Platform *createWin32Platform()
{
    return new Win32Platform;
}

} // namespace tivra::platform
