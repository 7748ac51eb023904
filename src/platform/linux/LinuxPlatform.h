#pragma once

// The Linux platform: process and system services from LinuxSystem, desktop
// services for an X11 session ("x11", src/platform/x11) or none ("headless":
// every desktop operation answers "not supported").

#include "platform/Unsupported.h"
#include "platform/linux/IcuText.h"
#include "platform/linux/LinuxLogonTask.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/x11/X11Clock.h"

#include <memory>

namespace tivra::platform {

namespace x11 {
class X11Connection;
}

class LinuxPlatform : public Platform
{
public:
    enum class Kind { X11, Headless };
    explicit LinuxPlatform(Kind kind);
    ~LinuxPlatform() override;

    const char *name() const override;
    System &system() override { return m_system; }
    Windows &windows() override { return *m_windows; }
    WindowControl &control() override { return *m_control; }
    Input &input() override { return *m_input; }
    Hotkeys &hotkeys() override { return *m_hotkeys; }
    InputHooks &hooks() override { return *m_hooks; }
    WinEvents &events() override { return *m_events; }
    Clipboard &clipboard() override { return *m_clipboard; }
    Capture &capture() override { return *m_capture; }
    FileDrag &drag() override { return *m_drag; }
    Text &text() override { return m_text; }
    LogonTask &logon() override { return m_logon; }
    Clock &clock() override { return m_clock; }

private:
    Kind m_kind;
    LinuxSystem m_system;
    std::unique_ptr<x11::X11Connection> m_x11;
    std::unique_ptr<Windows> m_windows;
    std::unique_ptr<WindowControl> m_control;
    std::unique_ptr<Input> m_input;
    std::unique_ptr<Hotkeys> m_hotkeys;
    std::unique_ptr<InputHooks> m_hooks;
    std::unique_ptr<WinEvents> m_events;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<Capture> m_capture;
    // Qt's own drag (XDND) on X11; headless: createData fails before any
    // synthetic mouse input, and the caller reports its own failure.
    std::unique_ptr<FileDrag> m_drag;
    IcuText m_text;
    LinuxLogonTask m_logon;
    // Idle time from the X server while a display is connected.
    x11::X11Clock m_clock;
};

} // namespace tivra::platform
