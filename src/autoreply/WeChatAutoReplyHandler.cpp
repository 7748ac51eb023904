#include "autoreply/WeChatAutoReplyHandler.h"

#include "platform/Platform.h"

WeChatAutoReplyHandler::WeChatAutoReplyHandler(QObject *parent)
    : VisionListHandler(QStringLiteral("wechat"), parent)
{
}

WeChatAutoReplyHandler::WeChatAutoReplyHandler(const QString &key, QObject *parent)
    : VisionListHandler(key, parent)
{
}
