#pragma once

#include "sending/senders/ChatSenderFrame.h"

// Types a script into a WeCom chat window. Not step by step: the whole
// script (or each segment) goes on the clipboard as one rich-text item, the
// text as paragraphs and the pictures as image tags, pasted with one Ctrl+V
// and, under auto-send, sent with one Enter. An attachment follows as a
// second paste of a file list, with its own Enter under auto-send.
class WeComeSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    WeComeSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    static Values weComValues();
    // Text, a picture name, a content item or an attachment to send.
    static bool hasSendableContent(const Script &script);

protected:
    void startScript(const Script &script) override;
    void startSegment(const Script &segment, bool last) override;
    void attachmentPasted() override;
    void notePaste(SendLeftover &leftover) const override;

private:
    // Puts the script on the clipboard and drives the paste, the Enter and
    // the attachment; false when it did not start.
    bool sendScriptAsCombinedHtml(const Script &script, bool autoSend);
    // The common end of every payload: the next segment, or the completion.
    void finishCombinedSend(bool success);

    bool m_autoSend = false;  // the Enter choice of the payload in flight
    // The payload not yet pasted: its text and pictures.
    bool m_payloadPending = false;
    QString m_payloadText;
    int m_payloadPictures = 0;
};
