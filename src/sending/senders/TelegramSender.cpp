#include "sending/senders/TelegramSender.h"

ChatSenderFrame::Values TelegramSender::telegramValues()
{
    Values v;
    v.startDelayMs = 50;
    v.imageRetryMs = 50;
    // Rows: the step just sent; columns: the next one (Text, Image, Enter, -).
    const int delays[4][4] = {{200, 200, 120, 200}, {200, 300, 300, 200}, {200, 200, 200, 200}, {200, 200, 200, 200}};
    std::copy(&delays[0][0], &delays[0][0] + 16, &v.delays[0][0]);
    v.textForm = TextForm::TextAndImageVerified;
    v.imageForm = ImageForm::ImageFileBytes;
    v.attachmentForm = AttachmentForm::None;
    v.tail = QueueTail::EnterBeforeAttachment;
    v.segmentEnter = SegmentEnter::UnlessEnterOrTrailingAttachment;
    return v;
}

TelegramSender::TelegramSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ChatSenderFrame("TelegramSender", telegramValues(), clipboard, windows, parent)
{
}
