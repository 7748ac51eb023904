#include "autoreply/VisionListHandler.h"

#include "platform/Platform.h"

VisionListHandler::VisionListHandler(const QString &key, QObject *parent)
    : AutoReplyHandler(key, parent)
{
}

QRect VisionListHandler::chatListArea(WindowId window)
{
    const std::optional<tivra::platform::WinRect> r = tivra::platform::current().windows().windowRect(window);
    return r ? QRect(0, 0, r->width(), r->height()) : QRect();
}

bool VisionListHandler::isCooldownOver() const
{
    return m_cooldownAt < 0 || tivra::platform::current().clock().monotonicMs() - m_cooldownAt >= kCooldownMs;
}

void VisionListHandler::startCooldown()
{
    m_cooldownAt = tivra::platform::current().clock().monotonicMs();
}

void VisionListHandler::clearCooldown()
{
    m_cooldownAt = -1;
}
