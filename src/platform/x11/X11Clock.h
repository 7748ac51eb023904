#pragma once

// Real time with the desktop's idle time: the last input tick comes from the
// screen-saver extension's idle counter (milliseconds since the last user
// input of any device), in the tickCount base. Without a connection or the
// extension it is unknown, as in RealClock.

#include "platform/Unsupported.h"

namespace tivra::platform::x11 {

class X11Connection;

class X11Clock : public RealClock
{
public:
    void setConnection(X11Connection *connection) { m_x = connection; }
    std::optional<quint32> lastInputTick() override;

private:
    X11Connection *m_x = nullptr;
};

} // namespace tivra::platform::x11
