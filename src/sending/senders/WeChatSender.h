#pragma once

#include "sending/senders/ChatSenderFrame.h"

// Types a script into the WeChat desktop client's chat input: the text
// pasted as plain text, each picture and the attachment pasted as a file,
// no line breaks between pictures. The wait after a picture's paste follows
// its pixel count (read from the file's header). With clickInputFirst set (as
// the auto-reply owner does) the send starts with a click into the lower part
// of the window, which gives the message input the keyboard focus.
class WeChatSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    WeChatSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    static Values weChatValues();
    // The waits of a picture by its pixel count: before a following Enter in
    // the table, and after its paste (followedByEnter: the next step is Enter).
    static int imageEnterDelayFor(qint64 pixels);
    static int imageSettleFor(qint64 pixels, bool followedByEnter);
    // The click point in window coordinates: 68 % of the width, 90 % of the
    // height of the window rectangle.
    static QPoint inputClickPoint(const tivra::platform::WinRect &windowRect);

    // Set by the owner; when true the first step of a send is preceded by a
    // click into the input area and a 300 ms wait.
    bool clickInputFirst = false;

protected:
    bool activateTarget(WindowId target) override;
    void runStartStep(std::function<void()> go) override;
    int nextItemDelay() const override;
    int imageSettleMs(const QString &imagePath) override;

private:
    // Clicks into the window's input area (posted, then a real click), then
    // runs done; about 80 ms.
    void clickInputArea(WindowId window, std::function<void()> done);

    int m_imageEnterDelay = 400;
};
