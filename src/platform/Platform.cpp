#include "platform/Platform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <mutex>

#if defined(Q_OS_WIN)
namespace tivra::platform {
Platform *createWin32Platform();  // win32/Win32Platform.cpp
}
#else
#include "platform/linux/LinuxPlatform.h"
#endif

namespace tivra::platform {

namespace {
std::atomic<Platform *> g_installed{nullptr};

Platform *defaultPlatform()
{
    static Platform *platform = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(Q_OS_WIN)
        platform = createWin32Platform();
#else
        // The desktop backend only where the application really runs on X11:
        // widget tests on the offscreen platform never touch a display.
        const bool x11 = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            && QGuiApplication::platformName() == QLatin1String("xcb");
        platform = new LinuxPlatform(x11 ? LinuxPlatform::Kind::X11 : LinuxPlatform::Kind::Headless);
#endif
    });
    return platform;
}
} // namespace

namespace {
std::atomic<quint64> g_installCount{0};
} // namespace

quint64 installCount()
{
    return g_installCount.load(std::memory_order_acquire);
}

Platform &current()
{
    if (Platform *p = g_installed.load(std::memory_order_acquire))
        return *p;
    return *defaultPlatform();
}

ScopedPlatform::ScopedPlatform(Platform &platform)
    : m_previous(g_installed.exchange(&platform, std::memory_order_acq_rel))
{
    ownInput::reset();  // ticks of another clock
    g_installCount.fetch_add(1, std::memory_order_acq_rel);
}

ScopedPlatform::~ScopedPlatform()
{
    g_installed.store(m_previous, std::memory_order_release);
    ownInput::reset();
    g_installCount.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace tivra::platform
