#pragma once

// What WindowManager's source files share: a handle as the log writes it,
// and the checks of a send's hold that an activation for the send runs
// (SendHold.cpp). Included by those files only.

#include "sending/WindowManager.h"

#include <QString>

#include <functional>

namespace window_manager_detail {

inline QString hexHandle(WindowManager::WindowId window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// Whether the send may go on (true for no send); marks it interrupted
// otherwise.
bool sendMayGoOn(WindowManager::SendId send, bool inFront);

// Runs activate for the send unless the user pressed a key or a button
// since they asked for it. Whether activate ran; it always runs for no send.
bool activateForSend(WindowManager::SendId send, const std::function<void()> &activate);

} // namespace window_manager_detail
