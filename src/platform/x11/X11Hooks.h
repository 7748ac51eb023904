#pragma once

// The hook loop on X11. The server delivers input before anyone can look at
// it, so nothing can be swallowed (canSwallow() is false): the loop observes
// key and button events through the RECORD extension on a control and a data
// connection of its own, and reports them as a Windows low-level hook would
// (sided virtual keys, WM_KEYDOWN/WM_SYSKEYDOWN …, extra info of events this
// process injected). Wake and quit arrive through an eventfd, the loop timer
// is a timerfd, and foreground changes come from _NET_ACTIVE_WINDOW (or, with
// no window manager, a 100 ms look at the input focus).

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"

#include <atomic>

namespace tivra::platform::x11 {

class X11InputHooks : public UnsupportedInputHooks
{
public:
    explicit X11InputHooks(X11Connection &connection);
    ~X11InputHooks() override;

    // Blocks until quit(). A quit() that arrives while no loop runs ends the
    // next loop as soon as it has started.
    void runHookLoop(HookLoopClient &client) override;
    void wake() override;
    void quit() override;
    Status setKeyboardHook(bool installed) override;
    Status setMouseHook(bool installed) override;
    void setLoopTimer(int intervalMs) override;
    bool canSwallow() override { return false; }

private:
    X11Connection &m_x;
    int m_eventFd = -1;
    int m_timerFd = -1;
    std::atomic<int> m_wakes{0};
    std::atomic<bool> m_quit{false};
    // Loop thread only.
    bool m_recording = false;
    bool m_keyboard = false;
    bool m_mouse = false;
};

} // namespace tivra::platform::x11
