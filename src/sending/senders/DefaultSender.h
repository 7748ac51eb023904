#pragma once

#include "core/Script.h"
#include "platform/Types.h"
#include "sending/SendItem.h"

#include <QList>
#include <QObject>

class ClipboardManager;
class WindowManager;
namespace tivra::platform {
class Timer;
}

// Sends a script into any window no chat-client sender claims. The target is
// classified by the UI framework that drew it, which decides how pictures go
// on the clipboard (bitmap, file drop, raw file bytes), whether line breaks
// stand between pictures, and how long to wait after each paste.
//
// One send at a time; every started send ends in exactly one sendCompleted.
// Before every paste and every Enter the target must still be in front: input
// never lands in a window the agent switched to meanwhile.
class DefaultSender : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    enum class WindowFramework {
        Unknown = 0,
        ChromiumEmbedded = 1,
        Electron = 2,
        Qt = 3,
        Wpf = 4,
        WinForms = 5,
        Native = 6,
    };

    DefaultSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    ~DefaultSender() override;

    // False when nothing was started (no signal follows); true when a send
    // started or, with nothing to send, already completed.
    bool sendScript(const Script &script, WindowId target);
    bool sendSegmentedScript(const Script &script, WindowId target);

    static WindowFramework detectWindowFramework(WindowId window);
    WindowFramework framework() const { return m_framework; }
    QList<SendItem> createSendQueue(const Script &script) const;

    // A started send has not completed yet.
    bool isRunning() const { return m_running; }

    bool forceAutoSend = false;

signals:
    void sendCompleted(bool success);
    void sendProgress(const QString &message);

public slots:
    void onSendNextItem();

private:
    void sendNextSegment();
    bool sendNextItem();
    void advanceToNextItem();
    int nextItemDelay() const;
    bool sendTextItemByFramework(const QString &text);
    bool sendImageItemByFramework(const QString &imageName);
    void sendImageItemWithRetry(const QString &imageName, int retry);
    void sendEnterKey();
    bool isChromiumLike() const;
    bool targetInFront(const char *operation) const;
    // Runs fn after ms unless the send it belongs to has ended meanwhile.
    void later(int ms, std::function<void()> fn);
    void finish(bool success);

    ClipboardManager *m_clipboard = nullptr;
    WindowManager *m_windows = nullptr;
    WindowId m_target = 0;
    QList<SendItem> m_items;
    int m_currentIndex = 0;
    tivra::platform::Timer *m_stepTimer = nullptr;
    QList<Script> m_segments;
    int m_segmentIndex = 0;
    bool m_isSending = false;
    qint64 m_lastImagePixels = 0;
    qint64 m_lastImageBytes = 0;
    WindowFramework m_framework = WindowFramework::Unknown;
    // Bumped when a send starts or ends: callbacks of an ended send do nothing.
    quint64 m_generation = 0;
    bool m_running = false;
};
