#pragma once

// Turns "a window of the target program asks for attention" into a signal:
// on Windows a taskbar flash reported to a shell-hook window, on X11 the
// rising urgency hint of a client window (both arrive through the platform
// layer's shell hook as HSHELL_FLASH). Flashes of other programs are
// ignored; signals come at most once per debounce interval.

#include "platform/Types.h"

#include <QObject>
#include <QString>

class ShellHookFlashBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultDebounceMs = 3000;

    explicit ShellHookFlashBridge(QObject *parent = nullptr);
    ~ShellHookFlashBridge() override;

    // True when the bridge runs afterwards (also when it already ran).
    bool start();
    void stop();

    QString targetProcessName() const { return m_target; }
    int debounceMs() const { return m_debounceMs; }
    void setDebounceMs(int ms) { m_debounceMs = qMax(0, ms); }
    bool isRegistered() const { return m_registered; }

signals:
    void flashDetected();

private:
    void onShellEvent(int code, tivra::platform::WindowId window);

    tivra::platform::WindowId m_messageWindow = 0;
    bool m_registered = false;
    QString m_target = QStringLiteral("Weixin.exe");
    int m_debounceMs = kDefaultDebounceMs;
    qint64 m_lastSignalMs = -1;  // monotonic; -1 = none since the start
};
