#pragma once

#include "core/Script.h"
#include "platform/Types.h"
#include "sending/SendItem.h"

#include <QList>
#include <QObject>

#include <functional>

class ClipboardManager;
class WindowManager;
namespace tivra::platform {
class Timer;
}

// Types a script into a Chromium-family browser window: the text as one
// paste, each picture as a one-file drop pasted with Ctrl+V, waits set by the
// picture's size. One send at a time; every started send ends in exactly one
// sendCompleted, and the target must be in front before every paste and Enter.
class ChromiumSender : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    ChromiumSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    ~ChromiumSender() override;

    bool sendScript(const Script &script, WindowId target);
    bool sendSegmentedScript(const Script &script, WindowId target);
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
    void sendNextItem();
    bool sendImageItem(const QString &imageName);
    int nextItemDelay() const;
    int imageWait() const;
    bool paste();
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
    quint64 m_generation = 0;
    bool m_running = false;
};
