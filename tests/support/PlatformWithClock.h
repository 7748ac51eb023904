#pragma once

// The platform current at construction with another clock in place of its
// own; every other service is the current platform's.

#include "platform/Platform.h"

namespace tivra::test {

class PlatformWithClock : public platform::Platform
{
public:
    // clock is only kept here: it may be a member of a derived class.
    explicit PlatformWithClock(platform::Clock &clock)
        : m_inner(platform::current())
        , m_clock(clock)
    {
    }

    const char *name() const override { return m_inner.name(); }
    platform::System &system() override { return m_inner.system(); }
    platform::Windows &windows() override { return m_inner.windows(); }
    platform::WindowControl &control() override { return m_inner.control(); }
    platform::Input &input() override { return m_inner.input(); }
    platform::Hotkeys &hotkeys() override { return m_inner.hotkeys(); }
    platform::InputHooks &hooks() override { return m_inner.hooks(); }
    platform::WinEvents &events() override { return m_inner.events(); }
    platform::Clipboard &clipboard() override { return m_inner.clipboard(); }
    platform::Capture &capture() override { return m_inner.capture(); }
    platform::FileDrag &drag() override { return m_inner.drag(); }
    platform::Text &text() override { return m_inner.text(); }
    platform::LogonTask &logon() override { return m_inner.logon(); }
    platform::Clock &clock() override { return m_clock; }

protected:
    platform::Platform &inner() { return m_inner; }

private:
    platform::Platform &m_inner;
    platform::Clock &m_clock;
};

} // namespace tivra::test
