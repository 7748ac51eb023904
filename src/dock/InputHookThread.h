#pragma once

// The low-level input hook thread. It watches the keyboard for the hotkeys
// the system cannot register (a lone left/right Ctrl or Shift, two-key chords
// such as G+3), routes the hotkey popup's keys and outside mouse presses, and
// reports key presses while the hotkey capture dialog records.
//
// The thread runs the platform's hook loop; the keyboard hook is installed
// only while it is wanted and a window for which hotkeys matter is in front.
// It reads an immutable snapshot published by GlobalHotkeyManager and
// reports only through signals (queued to their receivers): nothing here
// touches a widget.

#include "platform/Types.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class WindowManager;

class InputHookThread : public QThread
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    struct ChordBinding
    {
        uint lead = 0;
        uint trail = 0;
        QString hotkey;
    };
    struct Snapshot
    {
        QHash<uint, QString> singleModifiers;  // 0xA0..0xA3 -> hotkey text
        QList<ChordBinding> chords;
        bool popupActive = false;
    };
    using SnapshotPtr = std::shared_ptr<const Snapshot>;

    // The extra-information tag of the keys this thread replays; the keyboard
    // hook passes tagged keys on untouched.
    static constexpr quintptr kReplayTag = 0x54565248;  // "TVRH"
    // A chord held longer than this before its release drops the trigger.
    static constexpr int kPendingTimeoutMs = 3000;
    // A lone modifier is a tap only when released within this time; held
    // longer it was meant for something else.
    static constexpr int kModifierTapMs = 500;
    static constexpr int kThrottleMs = 250;

    // How long stopping waits for the hook loop to end.
    static constexpr int kStopWaitMs = 2000;

    static InputHookThread *instance();
    // Stops the thread, waits for it (at most kStopWaitMs) and deletes it:
    // when the hotkeys go at the program's end, and in tests that swap the
    // platform. A thread that does not end in time is left to the process end.
    static void destroyInstance();
    ~InputHookThread() override;

    void setSnapshot(SnapshotPtr snapshot);
    SnapshotPtr snapshot() const;
    void setKeyboardHookWanted(bool wanted);
    void setMouseHookWanted(bool wanted);
    void setHookTargets(WindowId dockTarget, WindowId lastTarget);
    void setWindowManager(WindowManager *manager);
    void beginKeyCapture();
    void endKeyCapture();

signals:
    void scriptHotkeyTriggered(const QString &hotkey, tivra::platform::WindowId window);
    void popupKeyPressed(int virtualKey);
    void popupMouseDown(int x, int y);
    void captureKey(int virtualKey);

protected:
    void run() override;

private:
    InputHookThread();
    // Asks the hook loop to end and waits for it; false when it did not end in time.
    bool stop();
    class Client;
    friend class Client;

    void wakeLoop();

    static InputHookThread *s_instance;
    static QMutex s_instanceLock;

    QSemaphore m_started;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_keyboardWanted{false};
    std::atomic<bool> m_mouseWanted{false};
    std::atomic<int> m_captureCount{0};
    std::atomic<WindowId> m_dockTarget{0};
    std::atomic<WindowId> m_lastTarget{0};

    mutable QMutex m_lock;  // guards m_snapshot
    SnapshotPtr m_snapshot;
    // Held while a window test runs, so the manager cannot be cleared (and
    // then destroyed) in the middle of one.
    QMutex m_windowManagerLock;
    WindowManager *m_windowManager = nullptr;
};
