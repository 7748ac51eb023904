#pragma once

// The log-on start on Linux: an XDG autostart entry in
// $XDG_CONFIG_HOME/autostart, in place of the Windows task scheduler.

#include "platform/Unsupported.h"

namespace tivra::platform {

class LinuxLogonTask : public UnsupportedLogonTask
{
};

} // namespace tivra::platform
