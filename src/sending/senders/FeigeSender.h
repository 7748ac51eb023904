#pragma once

#include "sending/senders/ActivatingChatSender.h"

#include <QPoint>

#include <atomic>
#include <memory>

// Types a script into the chat input of the Douyin shop's Feige workbench, a
// window drawn by embedded Chromium render widgets:
//  - before each paste or Enter the window comes to the front through the
//    window manager and, the first time in a queue, the chat input gets a
//    click near the bottom of the largest render widget;
//  - all pictures of a script travel in one step, as a list of files;
//  - with auto-send, a script with text and pictures goes as two messages
//    (text, then the pictures), and a picture message ends with two Enters;
//  - the attachment is dragged in with a real file drag: a driver thread
//    holds the left button and moves the pointer from this program's largest
//    window to the chat input, checks what lies under the drop point, and
//    asks the drag to drop there or to give up. The drop counts only when it
//    was asked for and the drag reports an effect; three attempts in all.
//    While it runs, attachmentDragActive is true (the send strategy refuses
//    manual sends) and the synthetic-input gate is held.
class FeigeSender : public ActivatingChatSender
{
    Q_OBJECT
    Q_PROPERTY(bool attachmentDragActive READ isAttachmentDragActive)

public:
    FeigeSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    ~FeigeSender() override;

    bool sendScript(const Script &script, WindowId target) override;
    QList<ChatSendItem> createSendQueue(const Script &script) const override;
    bool isAttachmentDragActive() const { return m_attachmentDragActive; }
    bool holdsInput() const override { return m_attachmentDragActive; }

    // The names of the script's pictures that exist locally, in order.
    static QStringList localImagePaths(const Script &script);
    // The click and drop margin: max(8, 72 px at the window's DPI), smaller
    // for low client areas.
    static int feigeMargin(int height, int dpi);
    // The four points of the drag's path: the start, then a third and two
    // thirds of the way, then the drop point (truncated toward zero).
    static QList<QPoint> dragPath(QPoint start, QPoint drop);
    // "Progman", "WorkerW", "SHELLDLL_DefView" or "SysListView32".
    static bool isDesktopShellWindow(WindowId window);
    // Whether a finished drag delivered the file: the driver asked for the
    // drop and the drag reported a copy, move or link effect.
    static bool dropDelivered(quint32 effect, bool dropRequested);

    // State one drag shares with its driver thread (atomic flags, one writer each).
    struct DragJob;

protected:
    int inputMargin(int height, int dpi) const override;
    void appendPartEnter(QList<ChatSendItem> &queue, bool last) const override;
    int partPauseMs(const QList<ChatSendItem> &finished) const override;
    int plainStartMs() const override { return 100; }
    bool runText(const QString &text) override;
    void runImage(const ChatSendItem &item) override;
    bool runEnter() override;
    void runAttachment(const QString &path) override;
    QString stepLabel(int type) const override;

private:
    int enterCount(const Script &script) const;
    bool isImageOnlyInnerSegment(const Script &script) const;
    void sendImageItemWithRetry(const QStringList &names, int retryCount);
    void sendAttachmentItemWithRetry(const QString &path, int retryCount);
    void startAttachmentDrag(const QString &path, int retryCount);
    void completeAttachmentDrag(const QString &path, int retryCount, quint32 effect, bool dropRequested, bool underFeige);
    void dragEnded(quint64 serial, const QString &path, int retryCount, quint32 effect, bool dropRequested,
                   bool underFeige);
    void confirmAttachmentDropWithEnter();
    void finishAttachmentStep();
    void failAttachment(const char *method, const QString &text);
    // The start point of a drag: inside this program's largest window, else
    // 180 px left of the drop point.
    QPoint dragStartPoint(QPoint drop) const;

    bool m_attachmentDragActive = false;
    // Counts sends: a drag's result applies only to the send that started it.
    quint64 m_sendSerial = 0;
    // The running drag's shared state; set only while its driver may hold the button.
    std::shared_ptr<DragJob> m_runningDrag;
};
