#include "sending/senders/WhatsAppSender.h"

#include "sending/WindowManager.h"

#include "platform/Platform.h"
#include "storage/ImageFileManager.h"

#include <QJsonObject>

namespace p = tivra::platform;

ChatSenderFrame::Values WhatsAppSender::whatsAppWebValues()
{
    Values v;
    v.startDelayMs = 100;
    v.textSettleMs = 100;
    v.imagePasteDelayMs = 50;
    v.imageAttempts = 1;
    v.imageSettleMs = 250;
    // By the step just sent alone: text 100, picture 200, Enter and file 500.
    const int delays[4][4] = {{100, 100, 100, 100}, {200, 200, 200, 200}, {500, 500, 500, 500}, {500, 500, 500, 500}};
    std::copy(&delays[0][0], &delays[0][0] + 16, &v.delays[0][0]);
    v.textForm = TextForm::TextAndImage;
    v.imageForm = ImageForm::TextAndImage;
    v.attachmentForm = AttachmentForm::NativeFileDrop;
    v.tail = QueueTail::EnterAroundAttachment;
    v.segmentEnter = SegmentEnter::Never;
    return v;
}

WhatsAppSender::WhatsAppSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ChatSenderFrame("WhatsAppSender", whatsAppWebValues(), clipboard, windows, parent)
{
}

QList<ChatSendItem> WhatsAppSender::createSendQueue(const Script &script) const
{
    QList<ChatSendItem> queue;
    QString pending;
    int pendingStart = -1;
    const QJsonArray contentItems = script.contentItems();
    if (contentItems.isEmpty() && !script.plainContent.isEmpty()) {
        // Without content items (a phrase, a clipboard entry) the plain text
        // goes as one paste.
        ChatSendItem text = makeItem(SendItemText, 0);
        text.text = script.plainContent;
        queue << text;
    }
    for (int i = 0; i < contentItems.size(); ++i) {
        const QJsonObject object = contentItems.at(i).toObject();
        const int type = object.value(QStringLiteral("type")).toInt(0);
        const QString value = object.value(QStringLiteral("value")).toString();
        if (type == 1 && !value.isEmpty()) {
            if (pending.isEmpty())
                pendingStart = i;
            pending += value;
        } else if (type == 2) {
            // Text before a picture ends its line.
            if (!pending.isEmpty()) {
                if (!pending.endsWith(QLatin1Char('\n')))
                    pending += QLatin1Char('\n');
                ChatSendItem text = makeItem(SendItemText, pendingStart);
                text.text = pending;
                queue << text;
                pending.clear();
            }
            if (!ImageFileManager::instance()->imageExists(value))
                continue;
            if (!queue.isEmpty() && queue.last().type == SendItemImage) {
                ChatSendItem lineFeed = makeItem(SendItemText, -1);
                lineFeed.text = QStringLiteral("\n");
                queue << lineFeed;
            }
            ChatSendItem image = makeItem(SendItemImage, i);
            image.imagePath = value;
            queue << image;
        }
    }
    if (!pending.isEmpty()) {
        ChatSendItem text = makeItem(SendItemText, pendingStart);
        text.text = pending;
        queue << text;
    }
    appendTail(queue, script.attachmentFile.isEmpty() ? QString() : resolveAttachment(script.attachmentFile));
    return queue;
}

void WhatsAppSender::sendEnterKey()
{
    if (!targetAlive()) {
        fail("sendEnterKey", QStringLiteral("目标窗口无效"));
        return;
    }
    auto press = [this] {
        if (targetAlive() && !WindowManager::raiseForSend(currentSend())) {
            fail("sendEnterKey", QStringLiteral("用户已离开目标窗口，发送中断"));
            return;
        }
        if (!pressEnterInTarget("sendEnterKey")) {
            finish(false);
            return;
        }
        advance();
    };
    if (targetIsForeground()) {
        later(150, press);
        return;
    }
    if (!WindowManager::raiseForSend(currentSend())) {
        fail("sendEnterKey", QStringLiteral("用户已离开目标窗口，发送中断"));
        return;
    }
    later(200, press);
}
