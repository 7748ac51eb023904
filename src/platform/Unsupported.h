#pragma once

// Neutral implementations for operations a backend does not (yet) provide:
// every query answers empty / false / 0 / nullopt and every action fails with
// err::NotSupported. Backends derive from these and override what they offer.

#include "platform/Platform.h"

namespace tivra::platform {

class UnsupportedWindows : public Windows
{
public:
    QList<WindowId> topLevelWindows() override { return {}; }
    QList<WindowId> descendants(WindowId) override { return {}; }
    WindowId related(WindowId, Relation) override { return 0; }
    bool isWindow(WindowId) override { return false; }
    bool isVisible(WindowId) override { return false; }
    bool isIconic(WindowId) override { return false; }
    bool isZoomed(WindowId) override { return false; }
    bool isEnabled(WindowId) override { return false; }
    bool isChild(WindowId, WindowId) override { return false; }
    QString className(WindowId, int) override { return {}; }
    QString windowText(WindowId, int) override { return {}; }
    int windowTextLength(WindowId) override { return 0; }
    ThreadProcess threadProcess(WindowId) override { return {}; }
    quint32 windowLong(WindowId, int) override { return 0; }
    std::optional<WinRect> windowRect(WindowId) override { return std::nullopt; }
    std::optional<WinRect> clientRect(WindowId) override { return std::nullopt; }
    std::optional<WinRect> frameBounds(WindowId) override { return std::nullopt; }
    std::optional<bool> isCloaked(WindowId) override { return std::nullopt; }
    std::optional<WinRect> normalRect(WindowId) override { return std::nullopt; }
    int windowDpi(WindowId) override { return 0; }
    std::optional<QPoint> clientToScreen(WindowId, QPoint) override { return std::nullopt; }
    std::optional<QPoint> screenToClient(WindowId, QPoint) override { return std::nullopt; }
    WindowId windowFromPoint(QPoint) override { return 0; }
    WindowId childFromPoint(WindowId, QPoint, quint32) override { return 0; }
    WindowId foregroundWindow() override { return 0; }
    std::optional<GuiThreadInfo> guiThreadInfo(ThreadId) override { return std::nullopt; }
    WindowId focusWindow() override { return 0; }
    WindowId desktopWindow() override { return 0; }
    WindowId shellWindow() override { return 0; }
    ScreenMetrics screenMetrics() override { return {}; }
    Snapshot snapshot(WindowId) override { return {}; }
};

class UnsupportedWindowControl : public WindowControl
{
public:
    bool allowSetForegroundWindow(ProcessId) override { return false; }
    bool attachThreadInput(ThreadId, ThreadId, bool) override { return false; }
    bool setForegroundWindow(WindowId) override { return false; }
    bool bringWindowToTop(WindowId) override { return false; }
    WindowId setActiveWindow(WindowId) override { return 0; }
    WindowId setFocus(WindowId) override { return 0; }
    bool showWindow(WindowId, int) override { return false; }
    bool showWindowAsync(WindowId, int) override { return false; }
    bool setWindowPos(WindowId, WindowId, const WinRect &, quint32) override { return false; }
    quint32 setWindowLong(WindowId, int, quint32) override { return 0; }
    bool setDwmAttribute(WindowId, int, int) override { return false; }
    std::optional<NativeMessage> decodeMessage(const QByteArray &, void *) override { return std::nullopt; }
    qintptr defWindowProc(const NativeMessage &) override { return 0; }
};

class UnsupportedInput : public Input
{
public:
    SendResult injectBatch(const QVector<InputRecord> &) override;
    SendResult injectBatchInto(const QVector<WindowId> &, const QVector<InputRecord> &batch) override { return injectBatch(batch); }
    qint16 asyncKeyState(quint32) override { return 0; }
    quint32 mapVirtualKey(quint32, quint32) override { return 0; }
    std::optional<QPoint> cursorPos() override { return std::nullopt; }
    bool placeCursor(QPoint) override { return false; }
    int showCursor(bool show) override { return show ? 0 : -1; }
    bool postMessage(WindowId, quint32, quintptr, qintptr) override { return false; }
    quint32 virtualKeyForKeyEvent(quint32, quint32, int) override { return 0; }
    std::optional<quint32> lastUserInputTick() override { return std::nullopt; }
};

class UnsupportedHotkeys : public Hotkeys
{
public:
    Status registerHotKey(WindowId, int, quint32, quint32) override;
    bool unregisterHotKey(WindowId, int) override { return false; }
    std::optional<int> hotkeyId(const QByteArray &, void *) override { return std::nullopt; }
};

class UnsupportedInputHooks : public InputHooks
{
public:
    void runHookLoop(HookLoopClient &) override {}
    void wake() override {}
    void quit() override {}
    Status setKeyboardHook(bool installed) override;
    Status setMouseHook(bool installed) override;
    void setLoopTimer(int) override {}
    bool canSwallow() override { return false; }
};

class UnsupportedWinEvents : public WinEvents
{
public:
    quintptr setWinEventHook(quint32, quint32, ProcessId, ThreadId, quint32, WinEventCallback) override { return 0; }
    bool unhookWinEvent(quintptr) override { return false; }
    ShellStart startShellHook(const QString &, std::function<void(int, WindowId)>) override;
    void stopShellHook() override {}
};

class UnsupportedClipboard : public Clipboard
{
public:
    DropWrite writeFileDrop(WindowId, const QString &) override;
    bool hasFileDrop() override { return false; }
    Status probeOpen() override;
    RawPng readRegisteredPng(WindowId, bool) override;
    void setHtmlFormat(QMimeData &, const QByteArray &, const QString &) override {}
};

class UnsupportedCapture : public Capture
{
public:
    Result captureWindow(WindowId) override;
};

class UnsupportedFileDrag : public FileDrag
{
public:
    bool isAvailable() override { return false; }
    std::unique_ptr<Data> createData(const QString &, DataKind *kind) override;
    quint32 doDragDrop(Data &, const Control &, quint32) override { return 0; }
};

class UnsupportedText : public Text
{
public:
    Apartment ensureComApartment() override { return {true, {}, false}; }
    std::optional<QStringList> segmentWords(const QString &, const QString &) override { return std::nullopt; }
};

class UnsupportedLogonTask : public LogonTask
{
public:
    QString toolPath() override { return {}; }
    Run query(const QString &, bool) override { return {}; }
    Run createOnLogon(const QString &, const QString &, const QString &, const QString &) override { return {}; }
    Run remove(const QString &) override { return {}; }
};

// Real time on any system: a monotonic clock, QTimer single shots and timers.
// lastInputTick is not known here (backends that can read it override).
class RealClock : public Clock
{
public:
    qint64 monotonicMs() override;
    qint64 monotonicUs() override;
    quint32 tickCount() override;
    qint64 wallMs() override;
    void sleepMs(int ms) override;
    std::optional<quint32> lastInputTick() override { return std::nullopt; }
    void singleShot(int ms, QObject *context, std::function<void()> fn) override;
    std::unique_ptr<TimerBackend> createTimer(QObject *owner) override;
};

} // namespace tivra::platform
