// The platform accessor of the fuzz programs: the scripted fake desktop
// instead of the X11 backend, so that no target needs a display and the
// local-secret key and device id come from the fake system.

#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"

#include <atomic>

namespace tivra::platform {

namespace {
std::atomic<Platform *> g_installed{nullptr};

Platform *fakePlatform()
{
    static testing::FakePlatform *platform = new testing::FakePlatform;
    return platform;
}
} // namespace

Platform &current()
{
    if (Platform *p = g_installed.load(std::memory_order_acquire))
        return *p;
    return *fakePlatform();
}

ScopedPlatform::ScopedPlatform(Platform &platform)
    : m_previous(g_installed.exchange(&platform, std::memory_order_acq_rel))
{
}

ScopedPlatform::~ScopedPlatform()
{
    g_installed.store(m_previous, std::memory_order_release);
}

} // namespace tivra::platform
