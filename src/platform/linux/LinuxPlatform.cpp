#include <QtGlobal>

#if !defined(Q_OS_WIN) // the Linux backend; Windows builds use win32/

#include "platform/linux/LinuxPlatform.h"

#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Control.h"
#include "platform/x11/X11Events.h"
#include "platform/x11/X11FileDrag.h"
#include "platform/x11/X11Hooks.h"
#include "platform/x11/X11Hotkeys.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11Windows.h"

namespace tivra::platform {

LinuxPlatform::LinuxPlatform(Kind kind)
    : m_kind(kind)
{
    if (m_kind == Kind::X11) {
        m_x11 = std::make_unique<x11::X11Connection>();
        if (!m_x11->isValid()) {
            m_x11.reset();
            m_kind = Kind::Headless;
        }
    }
    if (m_x11) {
        auto windows = std::make_unique<x11::X11Windows>(*m_x11);
        m_control = std::make_unique<x11::X11WindowControl>(*m_x11, *windows);
        m_events = std::make_unique<x11::X11WinEvents>(*m_x11, *windows);
        m_capture = std::make_unique<x11::X11Capture>(*m_x11, *windows);
        auto input = std::make_unique<x11::X11Input>(*m_x11);
        m_clock.setEventTimes([sources = input.get()](quint32 serverTime) { return sources->tickOfServerTime(serverTime); });
        m_input = std::move(input);
        m_hotkeys = std::make_unique<x11::X11Hotkeys>(*m_x11);
        m_hooks = std::make_unique<x11::X11InputHooks>(*m_x11);
        m_clipboard = std::make_unique<x11::X11Clipboard>(*m_x11);
        m_drag = std::make_unique<x11::X11FileDrag>();
        m_windows = std::move(windows);
        m_clock.setConnection(m_x11.get());
    } else {
        m_windows = std::make_unique<UnsupportedWindows>();
        m_control = std::make_unique<UnsupportedWindowControl>();
        m_events = std::make_unique<UnsupportedWinEvents>();
        m_capture = std::make_unique<UnsupportedCapture>();
        m_input = std::make_unique<UnsupportedInput>();
        m_hotkeys = std::make_unique<UnsupportedHotkeys>();
        m_hooks = std::make_unique<UnsupportedInputHooks>();
        m_clipboard = std::make_unique<UnsupportedClipboard>();
        m_drag = std::make_unique<UnsupportedFileDrag>();
    }
    m_system.setWindowProcessResolver([this](WindowId window) { return m_windows->threadProcess(window).pid; });
}

// The desktop services refer to the connection: they go first.
LinuxPlatform::~LinuxPlatform()
{
    // First: a capture still running on a worker thread ends (later ones are
    // refused) before the windows and the connection it reads through go.
    m_capture.reset();
    m_drag.reset();
    m_clipboard.reset();
    m_hooks.reset();
    m_hotkeys.reset();
    m_clock.setEventTimes({});
    m_input.reset();
    m_events.reset();
    m_control.reset();
    m_windows.reset();
    m_clock.setConnection(nullptr);
    m_x11.reset();
}

const char *LinuxPlatform::name() const
{
    return m_kind == Kind::X11 ? "x11" : "headless";
}

} // namespace tivra::platform

#endif // !Q_OS_WIN
