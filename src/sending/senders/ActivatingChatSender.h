#pragma once

#include "sending/senders/GatedChatSender.h"

#include <QPoint>

#include <functional>

// What the senders of the Chromium-drawn merchant clients (the Douyin shop's
// Feige workbench, Kwaishop, Xiaohongshu, the WeChat store) share: before a
// paste or Enter they bring the window to the front through the window
// manager's verified activation and, the first time in each queue, click
// into the chat input near the bottom of the largest render widget; then the
// step goes on after a short wait. Their steps finish on those waits, so the
// stepping here is their own: one step at a time, the next one after the
// delay table's wait; a segment (or a part of a script split into several
// messages) after the previous one's pause.
class ActivatingChatSender : public GatedChatSender
{
    Q_OBJECT

public:
    ActivatingChatSender(const char *className, const Values &values, ClipboardManager *clipboard,
                         WindowManager *windows, QObject *parent = nullptr);

    // The largest window of the tree (root included) whose class is
    // "Chrome_RenderWidgetHostHWND" in any letter case and whose window
    // rectangle covers more than 8000 px²; 0 when there is none.
    static WindowId findLargestRenderWidget(WindowId root);
    // The click point near the bottom centre of the window's client area, in
    // screen coordinates: (width / 2, bottom - margin(height, dpi)).
    static std::optional<QPoint> inputPoint(WindowId window, const std::function<int(int height, int dpi)> &margin);
    // The input point of the client's chat input: on the largest render
    // widget of the target's root, else on the root.
    std::optional<QPoint> chatInputPoint() const;

protected:
    // Where the click lands, by the client area's height and the window's DPI.
    virtual int inputMargin(int height, int dpi) const = 0;
    // Brings the target to the front (the window manager's verified
    // attempts, their waits on timers) and readies its input; go runs later
    // (100 ms with the first click of a queue, 70 ms without, after the
    // activation). False when no activation can start (no target, the input
    // gate held); when the activation does not reach the window, the send
    // fails with the method's name and go never runs.
    bool activateForPaste(const char *method, std::function<void()> go);
    void clickChatInput();

    // ---- stepping
    // One activation attempt at the start; true while the target lives.
    bool activateTarget(WindowId target) override;
    void startScript(const Script &script) override;
    void startSegment(const Script &segment, bool last) override;
    void attachmentPasted() override;

    // Starts the send's parts (segments, or the messages one script is split
    // into) instead of one queue; set before the frame's sendScript.
    void usePartsForNextSend(const QList<Script> &parts);
    bool sendingParts() const { return m_partsMode; }
    int partCount() const { return int(m_parts.size()); }
    int partIndex() const { return m_partIndex; }
    const QList<Script> &parts() const { return m_parts; }
    // Appends the Enter steps a part ends with when it wants Enter.
    virtual void appendPartEnter(QList<ChatSendItem> &queue, bool last) const = 0;
    // The pause after a part's queue has ended.
    virtual int partPauseMs(const QList<ChatSendItem> &finished) const = 0;
    // The wait from the start of an unsegmented send to its first step.
    virtual int plainStartMs() const = 0;
    // Step dispatch; each step ends with stepDone() or a failure.
    void stepNext();
    void stepDone();
    void scheduleStep();
    virtual bool runText(const QString &text) = 0;
    virtual void runImage(const ChatSendItem &item) = 0;
    virtual bool runEnter() = 0;
    virtual void runAttachment(const QString &path) = 0;
    // The failure line of a step that could not start.
    virtual QString stepLabel(int type) const;

    bool m_inputClicked = false;

private:
    void runPart();

    QList<Script> m_parts;
    int m_partIndex = 0;
    bool m_partsMode = false;
};
