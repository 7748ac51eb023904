#include "sending/senders/GatedChatSender.h"

#include "platform/Platform.h"
#include "sending/SyntheticInputGate.h"

#include <QMetaObject>

namespace p = tivra::platform;

namespace {

bool hasActivitySlot(const QObject *object)
{
    return object && object->metaObject()->indexOfMethod("recordSoftwareActivity()") >= 0;
}

} // namespace

GatedChatSender::GatedChatSender(const char *className, const Values &values, ActivityReport report,
                                 ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ChatSenderFrame(className, values, clipboard, windows, parent)
    , m_report(report)
{
}

bool GatedChatSender::raiseTarget()
{
    if (!targetAlive())
        return false;
    p::current().control().setForegroundWindow(target());
    return true;
}

bool GatedChatSender::ensureTargetInFront(const char *operation)
{
    if (SyntheticInputGate::isBusy()) {
        warn(operation, QStringLiteral("合成输入被占用(%1)，已停止输入").arg(SyntheticInputGate::holder()));
        return false;
    }
    if (activateBeforeInput && !targetIsForeground())
        raiseTarget();
    return ChatSenderFrame::ensureTargetInFront(operation);
}

void GatedChatSender::inputDelivered()
{
    reportActivity();
}

void GatedChatSender::reportActivity()
{
    switch (m_report) {
    case ActivityReport::None:
        return;
    case ActivityReport::Callback:
        if (activityCallback)
            activityCallback();
        return;
    case ActivityReport::Grandparent: {
        QObject *owner = parent() ? parent()->parent() : nullptr;
        if (hasActivitySlot(owner))
            QMetaObject::invokeMethod(owner, "recordSoftwareActivity", Qt::AutoConnection);
        return;
    }
    case ActivityReport::NearestAncestor: {
        QObject *top = nullptr;
        for (QObject *ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
            if (hasActivitySlot(ancestor)) {
                QMetaObject::invokeMethod(ancestor, "recordSoftwareActivity", Qt::QueuedConnection);
                return;
            }
            top = ancestor;
        }
        if (!top)
            return;
        for (QObject *child : top->children()) {
            if (hasActivitySlot(child)) {
                QMetaObject::invokeMethod(child, "recordSoftwareActivity", Qt::QueuedConnection);
                return;
            }
        }
        return;
    }
    }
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
