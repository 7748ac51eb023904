#pragma once

// The Linux platform: process and system services from LinuxSystem, desktop
// services for an X11 session ("x11") or none ("headless"). Desktop
// operations the x11 backend does not offer yet answer "not supported".

#include "platform/Unsupported.h"
#include "platform/linux/LinuxSystem.h"

namespace tivra::platform {

class LinuxPlatform : public Platform
{
public:
    enum class Kind { X11, Headless };
    explicit LinuxPlatform(Kind kind);

    const char *name() const override;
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
    Kind m_kind;
    LinuxSystem m_system;
    UnsupportedWindows m_windows;
    UnsupportedWindowControl m_control;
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

} // namespace tivra::platform
