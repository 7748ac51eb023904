#include <QtGlobal>

#if !defined(Q_OS_WIN) // the Linux backend; Windows builds use win32/

#include "platform/linux/LinuxPlatform.h"

namespace tivra::platform {

LinuxPlatform::LinuxPlatform(Kind kind)
    : m_kind(kind)
{
    m_system.setWindowProcessResolver([this](WindowId window) { return m_windows.threadProcess(window).pid; });
}

const char *LinuxPlatform::name() const
{
    return m_kind == Kind::X11 ? "x11" : "headless";
}

} // namespace tivra::platform

#endif // !Q_OS_WIN
