#pragma once

#include "platform/Types.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ClipboardManager;

namespace tivra::platform {
struct KeptClipboard;
}

// A read of a chat input that got no copy in time (InputReader) has still
// typed its Ctrl+C: the client may answer it later, and its copy (the
// input's draft) would take the place of what the clipboard holds then -
// the user's content the read put back, or the send's own paste content,
// which the target would then paste as its own draft again.
//
// After such a read, for the rest of its send and kAfterSendMs after the
// send ended (platform clock), a clipboard change owned by the read's target
// (the clipboard's owner window in the target's root window or process) is
// that copy come late: what the clipboard held before it is put back, the
// window's input is marked as copying too late (its next sends hold as
// unreadable), and the running send is told. A change owned by anyone else
// (the user copying in another program) stands, and is what a late copy
// after it gives way to. Whose copy it is, is told by its owner, never by
// when it came; where it cannot be told - the user's own input came while
// the target was in front, so the copy may be the user's - nothing is put
// back.
//
// GUI thread only.
class LateCopyGuard : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    static constexpr int kAfterSendMs = 2000;

    // A read of root's input ended with no copy; the clipboard holds again
    // what it held before the read. late runs (while context lives) when
    // the read's copy comes while the send still runs. A read that may have
    // come before its input could answer (a page's read-back while its
    // renderer is busy) does not mark the input (markInput false): its copy
    // coming late says nothing of the input's copies. Such a read takes
    // root's watch over: a copy from then on is most likely its own, and
    // neither marks the input nor is told to the send.
    static void readWithoutCopy(WindowId root, ClipboardManager *clipboard, QObject *context,
                                std::function<void()> late, bool markInput = true);
    // A read of root's input begins: the target's copy is that read's, no
    // late one, until resume(root).
    static void pause(WindowId root);
    static void resume(WindowId root);
    // root's send ended: its late copy is still caught for kAfterSendMs,
    // and no longer told to the send.
    // Called too as a send into root begins: an earlier send's watches end
    // then, whether or not it told its end (a sender gone during its send).
    static void sendEnded(WindowId root);

private:
    LateCopyGuard() = default;
    static LateCopyGuard &instance();
    void changed();
    void keepCurrent(WindowId owner);
    void expire();

    struct Watch
    {
        WindowId root = 0;
        quint32 pid = 0;
        quint32 since = 0;     // tick of the read's end
        qint64 until = -1;     // platform ms; -1 while the send runs
        int paused = 0;
        bool marks = true;  // a late copy marks the input as copying too late
        bool bound = false;  // to context: its send is over once context is gone
        QPointer<QObject> context;
        std::function<void()> late;
    };
    QList<Watch> m_watches;
    QPointer<ClipboardManager> m_clipboard;
    // What the clipboard holds now, as far as it is known: the content a
    // late copy gives way to. Null while another program's content is
    // being kept, or when it could not be kept.
    std::shared_ptr<const tivra::platform::KeptClipboard> m_before;
    quint64 m_keeps = 0;        // the latest keep of another program's content
    bool m_restoring = false;   // the guard's own write
    QMetaObject::Connection m_changed;
    quint64 m_install = 0;  // the platform's install the watches belong to
};
