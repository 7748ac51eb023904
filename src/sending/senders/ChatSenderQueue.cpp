// The queue of a chat-client sender's steps: a script broken into its text,
// its pictures, its attachment and the Enter that sends them, in the order
// and with the line breaks the client's values ask for.

#include "sending/senders/ChatSenderFrame.h"

#include "storage/ImageFileManager.h"

ChatSendItem ChatSenderFrame::makeItem(int type, int order)
{
    ChatSendItem item;
    item.type = type;
    item.order = order;
    return item;
}

QString ChatSenderFrame::resolveAttachment(const QString &path)
{
    return ImageFileManager::instance()->resolveAttachmentPath(path);
}

// ------------------------------------------------------------------ queue --

QString ChatSenderFrame::queueText(const Script &script) const
{
    return script.plainContent;
}

QList<ChatSendItem> ChatSenderFrame::createSendQueue(const Script &script) const
{
    QList<ChatSendItem> queue;
    ImageFileManager *images = ImageFileManager::instance();
    const QStringList names = script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    bool hasImage = false;
    for (const QString &name : names)
        hasImage = hasImage || images->imageExists(name);

    QString text = queueText(script);
    if (!text.isEmpty()) {
        if (hasImage && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        ChatSendItem item = makeItem(SendItemText, 0);
        item.text = text;
        queue << item;
    }
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (!images->imageExists(name)) {
            warn("createSendQueue", QStringLiteral("图片文件不存在: %1").arg(name));
            continue;
        }
        // The line break goes by the list position: a picture after a missing
        // first one still starts a new line.
        if (m_values.lineFeedBetweenImages && i != 0) {
            ChatSendItem lineFeed = makeItem(SendItemText, -1);
            lineFeed.text = QStringLiteral("\n");
            queue << lineFeed;
        }
        ChatSendItem item = makeItem(SendItemImage, i + 1);
        item.imagePath = name;
        queue << item;
    }

    QString attachment;
    if (m_values.attachmentForm != AttachmentForm::None && !script.attachmentFile.isEmpty()) {
        attachment = resolveAttachment(script.attachmentFile);
        if (attachment.isEmpty())
            warn("createSendQueue", QStringLiteral("附件文件不存在或不在附件目录，已跳过: %1").arg(script.attachmentFile));
    }
    appendTail(queue, attachment);
    return queue;
}

void ChatSenderFrame::appendTail(QList<ChatSendItem> &queue, const QString &attachment) const
{
    const bool autoSend = shouldAutoSend();
    auto appendEnter = [&queue] { queue << makeItem(SendItemEnterKey, int(queue.size())); };
    auto appendAttachment = [&queue, &attachment] {
        ChatSendItem item = makeItem(SendItemAttachment, int(queue.size()));
        item.attachmentPath = attachment;
        queue << item;
    };
    switch (m_values.tail) {
    case QueueTail::EnterBeforeAttachment:
        if (attachment.isEmpty()) {
            if (autoSend)
                appendEnter();
            return;
        }
        if (!queue.isEmpty() && autoSend)
            appendEnter();
        appendAttachment();
        return;
    case QueueTail::EnterAttachmentEnter:
        if (autoSend)
            appendEnter();
        if (!attachment.isEmpty()) {
            appendAttachment();
            if (autoSend)
                appendEnter();
        }
        return;
    case QueueTail::EnterAroundAttachment:
        if (!attachment.isEmpty()) {
            if (!queue.isEmpty() && autoSend)
                appendEnter();
            appendAttachment();
        }
        if (autoSend && !queue.isEmpty() && queue.last().type != SendItemEnterKey)
            appendEnter();
        return;
    }
}
