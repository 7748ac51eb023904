#pragma once

// The seam through which the auto-reply cycles hand a bound, checked window
// over to reply selection. The real selection (reply modes, matching, queued
// scripts) plugs in here; until then StandInReplyPath picks one script of the
// platform's configured category at random.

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

class StandInReplyPath : public AutoReplyReplyPath
{
public:
    explicit StandInReplyPath(AutoReplyManager &manager);

    void selectAndSendAsync(const QString &key, WindowId window, SendFunction send, const QStringList &messages,
                            const QString &context) override;
    bool continueScriptQueue(const QString &, bool) override { return false; }
    void clear() override {}

private:
    AutoReplyManager &m_manager;
};
