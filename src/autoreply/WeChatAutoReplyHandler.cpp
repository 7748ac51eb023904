#include "autoreply/WeChatAutoReplyHandler.h"

#include "platform/Platform.h"

WeChatAutoReplyHandler::WeChatAutoReplyHandler(QObject *parent)
    : AutoReplyHandler(QStringLiteral("wechat"), parent)
{
}

bool WeChatAutoReplyHandler::isCooldownOver() const
{
    return m_cooldownAt < 0 || tivra::platform::current().clock().monotonicMs() - m_cooldownAt >= kCooldownMs;
}

void WeChatAutoReplyHandler::startCooldown()
{
    m_cooldownAt = tivra::platform::current().clock().monotonicMs();
}

void WeChatAutoReplyHandler::clearCooldown()
{
    m_cooldownAt = -1;
}
