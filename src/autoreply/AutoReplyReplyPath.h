#pragma once

// The seam through which the auto-reply cycles hand a bound, checked window
// over to reply selection (AutoReplySelector; tests plug in their own).

#include "core/Script.h"
#include "platform/Types.h"

#include <QString>
#include <QStringList>

#include <functional>

class AutoReplyManager;

class AutoReplyReplyPath
{
public:
    using WindowId = tivra::platform::WindowId;
    using SendFunction = std::function<void(const Script &)>;

    virtual ~AutoReplyReplyPath() = default;

    // Chooses the reply for the platform and calls send with each script to
    // send. When it ends without sending, it calls
    // AutoReplyManager::finishWithoutReply for the key.
    virtual void selectAndSendAsync(const QString &key, WindowId window, SendFunction send,
                                    const QStringList &messages, const QString &context) = 0;
    // A completed send of key: true when it belongs to a reply of several
    // scripts and the next one has been scheduled (the turn goes on).
    virtual bool continueScriptQueue(const QString &key, bool success) = 0;
    // Forgets queued scripts and pending selections (auto-reply stopped).
    virtual void clear() = 0;
    // A selection task still runs in the background.
    virtual bool hasPendingTask() const { return false; }
};
