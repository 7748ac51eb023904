#pragma once

#include "core/Script.h"
#include "platform/Types.h"
#include "sending/PasteTaken.h"
#include "sending/senders/StepWaits.h"
#include "sending/SendItem.h"
#include "sending/SendLeftover.h"
#include "sending/senders/ScriptSender.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class ClipboardManager;
class WindowManager;
namespace tivra::platform {
class Timer;
}

// One step of a chat-client sender's queue.
struct ChatSendItem
{
    int type = SendItemText;
    QString text;            // Text steps; a lone "\n" becomes Shift+Enter at the next paste
    QString imagePath;       // Image steps: a stored image name, resolved when the step runs
    QStringList imagePaths;  // steps that carry several stored pictures at once
    QString attachmentPath;  // Attachment steps: a file inside the attachments folder
    int order = 0;           // a sequence mark; the stepping never reads it
};

// The common frame of the chat-client senders. A sender types one script into
// one chat window of its client: it activates the window, breaks the script
// (or each of its "#分段#" segments) into steps, puts each step on the
// clipboard, pastes it with Ctrl+V or presses Enter, and waits between steps
// on single-shot timers bound to the sender.
//
// Each client's sender derives from this class and configures it with its
// Values (waits, delay table, clipboard forms, retries, where Enter and the
// attachment go); where a client does something the values cannot say, it
// overrides one of the protected steps.
//
// Rules every sender keeps:
//  - An accepted send (sendScript true) ends in exactly one sendCompleted;
//    sendScript false means no signal follows.
//  - Before every paste and every Enter the target's window tree must hold
//    the foreground; otherwise the step fails and nothing is typed.
//  - A clipboard that cannot be written fails the step before any paste, so
//    nothing older than the step's content is ever pasted.
//  - Picture names resolve only inside the images folder and attachments
//    only inside the attachments folder.
//  - After a failure or the completion no timer of that send types anything.
//  - What a send pasted and did not send is never sent by the next one: before
//    its first key, a send reads what the input holds and removes exactly
//    that leftover, or is withheld (SendLeftover; withheldMessage tells the
//    owner why).
//
// The owner connects sendCompleted once, sets forceAutoSend for a send that
// must end with Enter, calls sendScript, and waits for sendCompleted before
// the next send on the same sender.
class ChatSenderFrame : public QObject, public ScriptSender
{
    Q_OBJECT

public:
    using WindowId = ScriptSender::WindowId;

    // How a text step goes on the clipboard.
    enum class TextForm {
        PlainText,             // ClipboardManager::setText
        TextAndImage,          // setTextAndImage(text, no image)
        TextAndImageVerified,  // setTextAndImageVerified(text, no image)
    };
    // How a picture step goes on the clipboard.
    enum class ImageForm {
        Bitmap,          // setImage(decoded picture)
        TextAndImage,    // setTextAndImage("", decoded picture)
        ImageFileBytes,  // setTextAndImageFile("", file): raw bytes and the decoded picture
        QQDesktop,       // setContentForQQDesktop("", file)
        FileList,        // setFiles({file}): the picture as a file
    };
    // How an attachment step reaches the chat input.
    enum class AttachmentForm {
        None,            // attachments are not sent
        NativeFileDrop,  // a CF_HDROP block written on the target window, verified, retried
        ProbedFileList,  // clipboard probe, then a file list; retried
        FileListOnce,    // a file list and the paste, one attempt
    };
    // Where Enter and the attachment go at the end of a queue.
    enum class QueueTail {
        // Attachment: Enter first when something was queued and auto-send
        // holds, then the attachment. Without one: Enter under auto-send
        // (also alone, for a script with nothing to send).
        EnterBeforeAttachment,
        // Enter under auto-send (also alone), the attachment, Enter again
        // under auto-send.
        EnterAttachmentEnter,
        // As EnterBeforeAttachment, then under auto-send an Enter at the end
        // unless the queue is empty or already ends with Enter.
        EnterAroundAttachment,
    };
    // Which segments get an Enter of their own: every segment but the last,
    // the last one under auto-send, when the queue has something and no Enter.
    enum class SegmentEnter {
        UnlessEnterOrTrailingAttachment,  // ... and does not end with an attachment
        UnlessEnter,
        Never,  // segments end with Enter only when their own queue has one
    };

    struct Values
    {
        int startDelayMs = 200;        // activation to the first step or segment
        int segmentGapMs = 300;        // end of a segment to the next one
        int emptySegmentGapMs = 100;   // a segment with nothing to send to the next one
        int textSettleMs = 0;          // text pasted to the next step being scheduled
        int enterDispatchMs = 80;      // an Enter step dispatched to its key press
        int enterReactivateMs = 50;    // the target brought back to the front to Enter
        int imagePasteDelayMs = 30;    // picture on the clipboard to Ctrl+V
        int imageAttempts = 4;         // clipboard writes of one picture
        int imageRetryMs = 100;        // failed picture write to the next attempt
        int imageSettleMs = 0;         // picture pasted to the next step being scheduled
        bool lineFeedBetweenImages = true;  // a Shift+Enter before every picture but the first
        // Wait before the next step by the step just sent (rows) and the next
        // one (columns), in the order Text, Image, EnterKey, Attachment.
        int delays[4][4] = {{200, 200, 120, 200}, {200, 150, 150, 500}, {200, 200, 200, 500}, {200, 200, 200, 200}};
        int attachmentAttempts = 9;    // attachment attempts in all
        int attachmentRetryMs = 250;   // failed attachment attempt to the next one
        int attachmentPasteDelayMs = 120;  // file on the clipboard to Ctrl+V
        TextForm textForm = TextForm::TextAndImage;
        ImageForm imageForm = ImageForm::Bitmap;
        AttachmentForm attachmentForm = AttachmentForm::NativeFileDrop;
        QueueTail tail = QueueTail::EnterBeforeAttachment;
        SegmentEnter segmentEnter = SegmentEnter::UnlessEnterOrTrailingAttachment;
        // A script with nothing to send (an empty queue, or no segment) is
        // refused: sendScript returns false and no signal follows.
        bool refuseEmptyScript = false;
    };

    // className opens every log line of the sender ("QQSender::sendScript - ...").
    ChatSenderFrame(const char *className, const Values &values, ClipboardManager *clipboard, WindowManager *windows,
                    QObject *parent = nullptr);
    ~ChatSenderFrame() override;

    // True when the send was accepted (one sendCompleted follows, or was
    // already emitted for a script with nothing to send); false when nothing
    // started: no window or manager, or the window could not be activated.
    bool sendScript(const Script &script, WindowId target) override;
    void setForceAutoSend(bool on) override { forceAutoSend = on; }
    bool isRunning() const override { return m_running; }
    quint64 currentSend() const override { return m_send; }
    void abandon() override;
    void onCompleted(QObject *context, std::function<void(bool success)> done) override;
    bool sendSegmentedScript(const Script &script, WindowId target);

    // The steps of one script or segment.
    virtual QList<ChatSendItem> createSendQueue(const Script &script) const;

    // forceAutoSend, else the effective auto-send setting.
    bool shouldAutoSend() const;
    const Values &values() const { return m_values; }
    const char *className() const { return m_className; }

    // The attachment as a file inside the user's attachments folder
    // (ImageFileManager::resolveAttachmentPath); empty when it has none.
    static QString resolveAttachment(const QString &path);
    // One left click at a screen point, mapped over the whole virtual desktop;
    // the cursor goes back where it was. False when the desktop reports no
    // size or the system did not take the whole click.
    static bool clickScreenPoint(QPoint screen);

    // Set by the owner for one send: the final Enter is pressed whatever the
    // auto-send setting says.
    bool forceAutoSend = false;

signals:
    void sendCompleted(bool success);
    void sendProgress(const QString &message);

public slots:
    void onSendNextItem();

protected:
    // ---- Steps a client may replace ----

    // Brings the target to the front at the start of a send.
    virtual bool activateTarget(WindowId target);
    // Runs before the first step of a send (or of its first segment), after
    // startDelayMs; go() starts the steps. Default: go() at once.
    virtual void runStartStep(std::function<void()> go);
    // An unsegmented script after activation: builds the queue (an empty one
    // completes at once, or is refused under refuseEmptyScript) and starts it
    // startDelayMs later.
    virtual void startScript(const Script &script);
    // The segment at segmentIndex(): builds its queue, adds the segment's
    // Enter and starts it (an empty one moves on emptySegmentGapMs later).
    virtual void startSegment(const Script &segment, bool last);
    // The text of a script that goes into its Text step.
    virtual QString queueText(const Script &script) const;
    // Writes and pastes one text; false when either failed (logged).
    virtual bool sendTextItem(const QString &text);
    // One picture step with its retries; advances or fails by itself.
    virtual void sendImageItem(const ChatSendItem &item, int attempt);
    // One Enter step, from its dispatch; advances or fails by itself.
    virtual void sendEnterKey();
    // One attachment step with its retries; advances or fails by itself.
    virtual void sendAttachmentItem(const QString &path, int attempt);
    // The wait before the step at currentIndex().
    virtual int nextItemDelay() const;
    // The wait from an Enter step's dispatch to its key press.
    virtual int enterDispatchDelay() const;
    // The wait from the end of a segment to the next one.
    virtual int segmentGapMs() const;
    // The wait after a picture's paste before the next step is scheduled.
    virtual int imageSettleMs(const QString &imagePath);
    // Whether the target's window tree holds the foreground now; logs the
    // refusal for the operation.
    virtual bool ensureTargetInFront(const char *operation);
    // After every successful synthetic paste or Enter (activity reports).
    virtual void inputDelivered() {}
    // After a text was pasted.
    virtual void textPasted(const QString &) {}
    // Tells leftover what the paste of the step at currentIndex() put into
    // the input: the text of a text step, its pictures, a file.
    virtual void notePaste(SendLeftover &leftover) const;
    // After the attachment was pasted (currentIndex already advanced).
    // Default: the next step.
    virtual void attachmentPasted();

    // ---- Shared pieces ----

    // Runs fn after ms unless the send it belongs to has ended meanwhile;
    // fn waits for the target to have taken the last paste (whenPasteTaken)
    // and for its activation to settle (WindowManager::settleFront) first.
    void later(int ms, std::function<void()> fn);
    void settled(std::function<void()> fn);
    // Runs go once the target took what the last paste offered (at once
    // when it has, or nothing was pasted); a paste not taken within the
    // bound fails the send. Nothing replaces the clipboard, presses Enter or
    // reports success before: later(), settled() and finish(true) wait here.
    void whenPasteTaken(std::function<void()> go);
    // Brings the target to the front through the window manager's verified
    // attempts, whose waits run on timers; done runs with the outcome (at
    // once when no wait was needed) unless the send has ended meanwhile.
    void activateVerified(std::function<void(bool inFront)> done);
    // Ends the send with its one sendCompleted (later calls do nothing); a
    // success once the last paste was taken.
    void finish(bool success);
    // Inside startScript: the send is refused after all; sendScript returns
    // false and no signal follows.
    void refuseSend();
    // Logs "<class>::<method> - <text>" as a warning.
    void warn(const char *method, const QString &text) const;
    // warn, then finish(false).
    void fail(const char *method, const QString &text);
    // Dispatches the step at currentIndex().
    void sendNextItem();
    void sendNextSegment();
    // Moves on to the next segment after gapMs.
    void nextSegment(int gapMs);
    // currentIndex + 1, then scheduleNextItem.
    void advance();
    // Starts the step timer, moves to the next segment, or completes.
    void scheduleNextItem();
    // Appends Enter and the attachment (empty: none) after the content steps.
    void appendTail(QList<ChatSendItem> &queue, const QString &attachment) const;
    // Appends the segment's Enter by the SegmentEnter rule.
    void appendSegmentEnter(QList<ChatSendItem> &queue, bool last) const;
    // Ctrl+V / Enter into the target after the foreground check (and, before
    // the send's first key, what an earlier send left in the input dealt
    // with: a withheld send ends there). A paste over an earlier one of the
    // same Enter, into a target whose reads of one paste may be spread out
    // (PasteTaken::readsMaySpread), has the input read back before that
    // Enter (whenPasteVerified).
    bool pasteIntoTarget(const char *operation);
    bool pressEnterInTarget(const char *operation);
    // For a step that presses Enter itself: the leftover check before it,
    // and the note after it.
    bool mayTypeIntoTarget();
    void enterPressed() { m_leftover.entered(); }
    // Runs go once the target's input was read and what it holds dealt with
    // (SendLeftover::verify; at once when that was done or needs no read); a
    // withheld send ends there. Before the first key of a send, after
    // whatever readies the input (the click into it).
    void whenInputVerified(std::function<void()> go);
    // Runs go once what this send pasted was read back whole where that is
    // needed (SendLeftover::readBack; at once otherwise); a send whose input
    // holds more, or cannot be read, ends there without its Enter. Before an
    // Enter step.
    void whenPasteVerified(std::function<void()> go);
    // A file was dropped into the input (it waits for its Enter there).
    void noteDropped();
    bool writeText(const QString &text);
    bool writeImage(const QString &imagePath, const QImage &image);
    bool targetAlive() const;
    bool targetIsForeground() const;
    static ChatSendItem makeItem(int type, int order);

    ClipboardManager *clipboard() const { return m_clipboard; }
    WindowManager *windows() const { return m_windows; }
    WindowId target() const { return m_target; }
    QList<ChatSendItem> &items() { return m_items; }
    const QList<ChatSendItem> &items() const { return m_items; }
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index) { m_currentIndex = index; }
    const QList<Script> &segments() const { return m_segments; }
    int segmentIndex() const { return m_segmentIndex; }
    bool segmentedSending() const { return m_segmentedSending; }

private:
    void attachmentRetry(const QString &path, int attempt, const QString &retryText, const QString &finalText);
    void sendNativeFileDrop(const QString &path, int attempt);
    void sendProbedFileList(const QString &path, int attempt);
    void pasteAttachment(const QString &path, int attempt);

    const char *m_className;
    Values m_values;
    ClipboardManager *m_clipboard = nullptr;
    WindowManager *m_windows = nullptr;
    WindowId m_target = 0;
    quint64 m_send = 0;
    QList<ChatSendItem> m_items;
    int m_currentIndex = 0;
    tivra::platform::Timer *m_stepTimer = nullptr;
    QList<Script> m_segments;
    int m_segmentIndex = 0;
    bool m_segmentedSending = false;
    // Bumped when a send starts or ends: timers of an ended send do nothing.
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_refused = false;
    SendLeftover m_leftover;
    PasteTaken m_pasteTaken;
    StepWaits m_waits{{this, &m_className, &m_running, &m_generation, &m_pasteTaken, &m_windows, &m_send,
                       [this] { finish(false); }}};
};
