#include "sending/senders/GatedChatSender.h"

#include "platform/Platform.h"
#include "sending/SyntheticInputGate.h"
#include "sending/WindowManager.h"

namespace p = tivra::platform;

GatedChatSender::GatedChatSender(const char *className, const Values &values, ClipboardManager *clipboard,
                                 WindowManager *windows, QObject *parent)
    : ChatSenderFrame(className, values, clipboard, windows, parent)
{
}

bool GatedChatSender::raiseTarget()
{
    return targetAlive() && WindowManager::raiseForSend(currentSend());
}

bool GatedChatSender::ensureTargetInFront(const char *operation)
{
    if (SyntheticInputGate::isBusy()) {
        warn(operation, QStringLiteral("合成输入被占用(%1)，已停止输入").arg(SyntheticInputGate::holder()));
        return false;
    }
    if (activateBeforeInput && !targetIsForeground() && !raiseTarget()) {
        warn(operation, QStringLiteral("用户已离开目标窗口，发送中断"));
        return false;
    }
    return ChatSenderFrame::ensureTargetInFront(operation);
}

bool GatedChatSender::holdsMedia(const QList<ChatSendItem> &queue)
{
    for (const ChatSendItem &item : queue) {
        if (item.type == SendItemImage || item.type == SendItemAttachment)
            return true;
    }
    return false;
}

QString GatedChatSender::queueAttachment(const Script &script) const
{
    if (script.attachmentFile.isEmpty())
        return QString();
    const QString attachment = resolveAttachment(script.attachmentFile);
    if (attachment.isEmpty())
        warn("createSendQueue", QStringLiteral("附件文件不存在，已跳过: %1").arg(script.attachmentFile));
    return attachment;
}

void GatedChatSender::setDelays(Values &values, const int (&delays)[4][4])
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            values.delays[row][column] = delays[row][column];
    }
}
