#pragma once

// Synthetic input on X11: Win32-shaped INPUT records replayed through XTest on
// the shared query connection, key and pointer state, pointer warps and
// posted mouse messages as synthetic (send_event) X events. Whose input the
// desktop saw is told by its source (X11InputSources).

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11InputSources.h"
#include "platform/x11/X11Keymap.h"

#include <QMutex>

#include <memory>

namespace tivra::platform::x11 {

class X11Input : public UnsupportedInput
{
public:
    // watches: the input watches it may use (X11InputSources).
    explicit X11Input(X11Connection &connection,
                      X11InputSources::Watches watches = X11InputSources::Watches::Best);

    SendResult injectBatch(const QVector<InputRecord> &batch) override;
    // Under a server grab, so that no other client (the window manager
    // carrying out the user's click, another client's keys) runs between the
    // look and the delivery: no other client's keyboard grab, the input focus
    // inside one of roots' trees, then the XTest requests and their round
    // trip; the grab ends with the batch.
    SendResult injectBatchInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch) override;
    qint16 asyncKeyState(quint32 vk) override;
    quint32 mapVirtualKey(quint32 code, quint32 mapType) override;
    std::optional<QPoint> cursorPos() override;
    bool placeCursor(QPoint point) override;
    int showCursor(bool show) override;
    bool postMessage(WindowId window, quint32 msg, quintptr wParam, qintptr lParam) override;
    quint32 virtualKeyForKeyEvent(quint32 nativeVirtualKey, quint32 nativeScanCode, int qtKey) override;
    std::optional<quint32> lastUserInputTick() override;
    std::optional<quint32> lastUserPressTick() override;
    std::optional<quint32> lastUserTextInputTick() override;
    std::optional<quint32> lastUserSwitchTick() override;
    std::optional<PressStamp> lastUserPress() override;
    // A button press went to the top-level window under the pointer, a key
    // to the window in front (X11InputSources places them as they come).
    QList<PressWindow> userPressWindows() override;
    bool unlessUserPressedSince(const PressStamp &since, const std::function<void()> &act) override;
    // The tick of an input event stamped with the server's time serverTime
    // (X11InputSources::tickOfServerTime).
    std::optional<quint32> tickOfServerTime(quint32 serverTime)
    {
        return m_sources ? m_sources->tickOfServerTime(serverTime) : std::nullopt;
    }
    // The tick of the user's last Enter (X11InputSources); the window in
    // front then is left to the foreground reports.
    std::optional<UserKeyPress> lastUserEnter() override;
    QList<UserKeyPress> userEntersSince(std::optional<quint32> tick) override;

private:
    struct Area
    {
        int left = 0, top = 0, width = 0, height = 0;
    };
    Area rootArea();
    Area primaryArea();
    SendResult injectRecords(const QVector<InputRecord> &batch, const X11InputSources::Expect &expect);
    // Whether keys typed now reach a window inside one of roots' trees (the
    // server grabbed by the caller: only this connection's requests run).
    bool keysReach(const QVector<WindowId> &roots);

    X11Connection &m_x;
    X11Keymap m_keymap;
    bool m_hasXTest = false;
    QMutex m_cursorLock;
    int m_cursorCount = 0;
    bool m_xfixesReady = false;
    std::unique_ptr<X11InputSources> m_sources;
};

} // namespace tivra::platform::x11
