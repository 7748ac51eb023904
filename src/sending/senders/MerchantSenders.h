#pragma once

#include "sending/senders/GatedChatSender.h"

// The senders of the merchant workbenches that paste into whatever control of
// the activated window holds the keyboard focus (they neither look for the
// input box nor click): Qianniu, 1688, Pinduoduo, the Agiso assistant for
// Pinduoduo and Jingdong. Each step brings the target to the front first and
// pastes or presses Enter after a short wait; the foreground is checked
// before every key. In a segmented send the first Enter after a segment that
// held pictures or a file waits longer, so the client has taken the media in.
class WorkbenchSender : public GatedChatSender
{
    Q_OBJECT

public:
    struct Timing
    {
        int plainStartMs = 50;        // activation to the first step of an unsegmented send
        int textPasteMs = 50;         // text on the clipboard to Ctrl+V
        int enterPauseMs = 50;        // Enter step start to its wait
        int enterWaitMs = 100;        // the wait before the key
        int mediaEnterWaitMs = 1500;  // the wait after a segment with media (or, see below, a media step)
        bool mediaStepLengthensEnter = false;  // an Enter right after a picture or file waits mediaEnterWaitMs too
        int attachmentSettleMs = 400; // attachment pasted to the next step being scheduled
    };

    WorkbenchSender(const char *className, const Values &values, const Timing &timing, ClipboardManager *clipboard,
                    WindowManager *windows, QObject *parent = nullptr);

protected:
    void startScript(const Script &script) override;
    void startSegment(const Script &segment, bool last) override;
    QString queueText(const Script &script) const override;
    bool sendTextItem(const QString &text) override;
    void sendEnterKey() override;
    void attachmentPasted() override;

    Timing m_timing;
    bool m_previousSegmentHadMedia = false;
};

class QianniuSender : public WorkbenchSender
{
    Q_OBJECT

public:
    QianniuSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    static Values qianniuValues();

protected:
    QianniuSender(const char *className, ClipboardManager *clipboard, WindowManager *windows, QObject *parent);
};

// Qianniu's twin for the 1688 workbench: the queue follows the script's
// content items in display order.
class Alibaba1688Sender : public QianniuSender
{
    Q_OBJECT

public:
    Alibaba1688Sender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    QList<ChatSendItem> createSendQueue(const Script &script) const override;
};

// Pictures go in as files; an attachment only when it is itself a picture.
class PinduoduoSender : public WorkbenchSender
{
    Q_OBJECT

public:
    PinduoduoSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    QList<ChatSendItem> createSendQueue(const Script &script) const override;
    static bool isImageAttachment(const QString &path);
};

// Text and pictures (as files) only; an Enter is queued under auto-send even
// alone. forceAutoSend lasts one send: the sender clears it when the send
// ends or is refused.
class AgisoPddSender : public WorkbenchSender
{
    Q_OBJECT

public:
    AgisoPddSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    bool sendScript(const Script &script, WindowId target) override;
};

// Pictures and attachments as files; a script with nothing to send, or that
// splits into no segment, is refused (false, no signal).
class JingdongSender : public WorkbenchSender
{
    Q_OBJECT

public:
    JingdongSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    bool sendScript(const Script &script, WindowId target) override;
};
