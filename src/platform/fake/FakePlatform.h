#pragma once

// A scripted platform for tests: a desktop of windows with class, title,
// process, styles, owner and visibility; a process table; named mutexes held
// by "other processes"; the activation peer; identity sources and the secret
// key; every action with an effect appended to a journal. Deterministic and
// thread-safe (one lock; callbacks run outside it). No display needed.
//
//   tivra::platform::testing::FakePlatform fake;
//   tivra::platform::ScopedPlatform use(fake);
//   WindowId w = fake.window().cls("Qt6QWindowIcon").title("Tivra").process("C:/x/tivra.exe", 77).add();

#include "platform/Unsupported.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <functional>

namespace tivra::platform::testing {

class FakePlatform;

// Thrown by FakeSystem::quickExit so a test can observe the exit.
struct FakeQuickExit
{
    int code = 0;
};

struct FakeWindow
{
    WindowId id = 0;
    QString cls;
    QString title;
    ProcessId pid = 0;
    ThreadId tid = 0;
    quint32 style = 0;
    quint32 exStyle = 0;
    bool visible = true;
    bool iconic = false;
    bool enabled = true;
    WindowId owner = 0;
    WindowId parent = 0;
    WinRect rect{0, 0, 800, 600};
};

class FakeSystem : public System
{
public:
    explicit FakeSystem(FakePlatform &owner);

    // ---- script
    void setCurrentProcessId(ProcessId pid);
    void setProcessImage(ProcessId pid, const QString &path);  // also makes the process alive
    void setProcessUnreadable(ProcessId pid, quint32 error);
    void removeProcess(ProcessId pid);
    // Another process holds the name (createNamedMutex answers "already existed");
    // with attempts >= 0 it lets go after that many createNamedMutex calls.
    void holdMutexElsewhere(const QString &name, ProcessId owner = 0, int attempts = -1);
    void releaseMutexElsewhere(const QString &name);
    // createNamedMutex fails with error count times (count < 0: always),
    // starting after `after` calls that go through.
    void failMutexCreation(quint32 error, int count = -1, int after = 0);
    bool isMutexHeldByUs(const QString &name) const;
    // Answers to activation requests: peer(target window or 0, target pid or 0).
    void setActivationPeer(std::function<qintptr(WindowId, ProcessId)> peer);
    qintptr deliverActivation();  // runs the handler given to serveActivation; 0 without one
    void setDiskSerial(const DiskSerial &disk);
    void setMachineGuid(const MachineGuid &guid);
    void setSecretKey(const QByteArray &key, quint32 error = 0);

    // ---- System
    ProcessId currentProcessId() override;
    ThreadId currentThreadId() override;
    TextResult processImage(ProcessId pid, ImageQuery query, int maxChars) override;
    bool isProcessAlive(ProcessId pid) override;
    QList<ProcessEntry> processList() override;
    MutexResult createNamedMutex(const QString &name) override;
    void closeHandle(quintptr handle) override;
    quint32 registeredMessage(const QString &name) override;
    qintptr sendActivation(WindowId target, quint32 message, int timeoutMs) override;
    qintptr sendProcessActivation(ProcessId target, quint32 message, int timeoutMs) override;
    Status serveActivation(std::function<qintptr()> handler) override;
    DiskSerial systemDiskSerial() override;
    MachineGuid machineGuid() override;
    SecretKey localSecretKey(bool create) override;
    void prepareProcess(const ProcessSetup &setup) override;
    void onSessionEnd(std::function<void()> handler) override;
    [[noreturn]] void quickExit(int code) override;

private:
    FakePlatform &m_owner;
    ProcessId m_pid = 4242;
    QMap<ProcessId, QString> m_processes;
    QHash<ProcessId, quint32> m_unreadable;
    QHash<QString, ProcessId> m_heldElsewhere;
    QHash<QString, int> m_heldAttempts;
    QHash<quintptr, QString> m_handles;  // handle -> name
    QHash<QString, int> m_ownedNames;    // name -> handles of ours that own it
    quintptr m_nextHandle = 0x10;
    quint32 m_mutexError = 0;
    int m_mutexFailures = 0;
    int m_mutexFailuresAfter = 0;
    QHash<QString, quint32> m_messages;
    std::function<qintptr(WindowId, ProcessId)> m_peer;
    std::function<qintptr()> m_activationHandler;
    DiskSerial m_disk;
    MachineGuid m_guid;
    QByteArray m_secretKey;
    quint32 m_secretKeyError = 0;
};

class FakeWindows : public UnsupportedWindows
{
public:
    explicit FakeWindows(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    QList<WindowId> topLevelWindows() override;
    QList<WindowId> descendants(WindowId parent) override;
    WindowId related(WindowId window, Relation relation) override;
    bool isWindow(WindowId window) override;
    bool isVisible(WindowId window) override;
    bool isIconic(WindowId window) override;
    bool isEnabled(WindowId window) override;
    bool isChild(WindowId parent, WindowId window) override;
    QString className(WindowId window, int maxChars) override;
    QString windowText(WindowId window, int maxChars) override;
    int windowTextLength(WindowId window) override;
    ThreadProcess threadProcess(WindowId window) override;
    quint32 windowLong(WindowId window, int index) override;
    std::optional<WinRect> windowRect(WindowId window) override;
    WindowId foregroundWindow() override;
    Snapshot snapshot(WindowId window) override;

private:
    FakePlatform &m_owner;
};

class FakeWindowControl : public UnsupportedWindowControl
{
public:
    explicit FakeWindowControl(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    bool allowSetForegroundWindow(ProcessId pidOrAny) override;
    bool setForegroundWindow(WindowId window) override;
    bool bringWindowToTop(WindowId window) override;
    bool showWindow(WindowId window, int swCommand) override;
    bool showWindowAsync(WindowId window, int swCommand) override;

private:
    FakePlatform &m_owner;
};

class FakePlatform : public Platform
{
public:
    FakePlatform();
    ~FakePlatform() override;

    class WindowBuilder
    {
    public:
        WindowBuilder &cls(const QString &c) { m_w.cls = c; return *this; }
        WindowBuilder &title(const QString &t) { m_w.title = t; return *this; }
        // The window's process; with a path the process joins the process table.
        WindowBuilder &process(const QString &imagePath, ProcessId pid);
        WindowBuilder &pid(ProcessId p) { m_w.pid = p; return *this; }
        WindowBuilder &thread(ThreadId t) { m_w.tid = t; return *this; }
        WindowBuilder &style(quint32 s) { m_w.style = s; return *this; }
        WindowBuilder &exStyle(quint32 s) { m_w.exStyle = s; return *this; }
        WindowBuilder &visible(bool v) { m_w.visible = v; return *this; }
        WindowBuilder &iconic(bool i) { m_w.iconic = i; return *this; }
        WindowBuilder &owner(WindowId o) { m_w.owner = o; return *this; }
        WindowBuilder &parent(WindowId p) { m_w.parent = p; return *this; }
        WindowBuilder &rect(const WinRect &r) { m_w.rect = r; return *this; }
        WindowId add();  // on top of the Z order (children: last of their parent)

    private:
        friend class FakePlatform;
        explicit WindowBuilder(FakePlatform &fake)
            : m_fake(fake)
        {
        }
        FakePlatform &m_fake;
        FakeWindow m_w;
    };

    // A window with the usual style of an application's main window
    // (WS_CAPTION | WS_VISIBLE | WS_THICKFRAME ...); adjust before add().
    WindowBuilder window();
    void destroyWindow(WindowId window);
    std::optional<FakeWindow> windowState(WindowId window) const;
    void setForeground(WindowId window);

    // Every action with an effect, in order, e.g. "ShowWindow(0x100001, 9)".
    QStringList journal() const;
    void clearJournal();
    void record(const QString &entry);

    FakeSystem &fakeSystem() { return m_system; }

    const char *name() const override { return "fake"; }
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
    friend class FakeSystem;
    friend class FakeWindows;
    friend class FakeWindowControl;

    mutable QMutex m_lock;
    QMap<WindowId, FakeWindow> m_table;
    QList<WindowId> m_zOrder;  // top-level windows, top first
    WindowId m_nextWindow = 0x100000;
    WindowId m_foreground = 0;
    QStringList m_journal;

    FakeSystem m_system;
    FakeWindows m_windows;
    FakeWindowControl m_control;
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

} // namespace tivra::platform::testing
