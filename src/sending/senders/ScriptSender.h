#pragma once

#include "core/Script.h"
#include "platform/Types.h"

#include <functional>

class QObject;

// The one seam between the send strategy and the senders: the window-kind
// senders (default, Chromium) and every chat client's sender implement it,
// and the strategy reaches them only through it.
//
// An accepted send (sendScript true) ends in exactly one completion, which
// may already have come before sendScript returns; sendScript false means
// nothing started and no completion follows.
class ScriptSender
{
public:
    using WindowId = tivra::platform::WindowId;

    virtual ~ScriptSender() = default;

    virtual bool sendScript(const Script &script, WindowId target) = 0;
    // While set, the final Enter of a send is pressed whatever the auto-send
    // setting says.
    virtual void setForceAutoSend(bool on) = 0;
    // A send was accepted and has not completed yet.
    virtual bool isRunning() const = 0;
    // Ends the running send without its completion: none of its pending
    // steps types anything any more.
    virtual void abandon() = 0;
    // While true the sender holds the synthetic input (a file drag), and no
    // other send may start.
    virtual bool holdsInput() const { return false; }
    // The window manager's hold of the send running or run last
    // (WindowManager::beginSend); 0 before the first.
    virtual quint64 currentSend() const { return 0; }
    // done gets the result of each completion, called in context's thread
    // while context lives.
    virtual void onCompleted(QObject *context, std::function<void(bool success)> done) = 0;
};
