#pragma once

#include "platform/Types.h"

#include <QString>

// What the send engine knows of one window: its class, title and owning
// process as read when the record was made. A value, copied freely. An
// invalid record has a null handle, empty texts and process id 0.
struct WindowInfo
{
    tivra::platform::WindowId hwnd = 0;
    QString className;
    QString title;
    QString processName;  // the executable's file name, without folder
    tivra::platform::ProcessId processId = 0;
    bool valid = false;  // the handle named a window when the record was made
};
