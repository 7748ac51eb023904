#pragma once

#include "sending/senders/ActivatingChatSender.h"

// Types a script into the chat input of the Kwaishop merchant client; the
// same sender serves the Xiaohongshu and WeChat-store workbenches. Before
// each paste the window comes to the front and, the first time in a queue,
// the chat input gets a click; pictures are decoded and pasted as image data
// one by one with Shift+Enter between them; the attachment goes as a CF_HDROP
// block; an Enter after a picture or a file (or after a segment that held
// one) waits 3 s for the upload and activates the window twice. The
// program's own input is reported, queued, to the nearest owner that
// records it (the auto-reply manager).
class KwaishopMiolanSender : public ActivatingChatSender
{
    Q_OBJECT

public:
    KwaishopMiolanSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    bool sendScript(const Script &script, WindowId target) override;
    QList<ChatSendItem> createSendQueue(const Script &script) const override;
    // The click margin: a tenth of a client area higher than 80 px, else 8.
    static int miolanMargin(int height);

protected:
    int inputMargin(int height, int dpi) const override;
    QString queueText(const Script &script) const override;
    void appendPartEnter(QList<ChatSendItem> &queue, bool last) const override;
    int partPauseMs(const QList<ChatSendItem> &finished) const override;
    int plainStartMs() const override { return 150; }
    bool runText(const QString &text) override;
    void runImage(const ChatSendItem &item) override;
    bool runEnter() override;
    void runAttachment(const QString &path) override;
    void sendAttachmentItem(const QString &path, int attempt) override;
    void attachmentPasted() override;
    QString stepLabel(int type) const override;

private:
    void sendImageItemWithRetry(const QString &name, int retryCount);

    mutable bool m_mediaInPreviousSegment = false;
};
