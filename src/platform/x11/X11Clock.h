#pragma once

// Real time with the desktop's idle time: the last input tick comes from the
// screen-saver extension's idle counter (milliseconds since the last user
// input of any device), in the tickCount base. Without a connection or the
// extension it is unknown, as in RealClock.

#include "platform/Unsupported.h"

#include <functional>

namespace tivra::platform::x11 {

class X11Connection;

class X11Clock : public RealClock
{
public:
    void setConnection(X11Connection *connection) { m_x = connection; }
    std::optional<quint32> lastInputTick() override;
    // Events carry the server's time: mapped by whoever maps the user's
    // input (X11InputSources), so that the two compare like with like.
    void setEventTimes(std::function<std::optional<quint32>(quint32 serverTime)> map) { m_eventTimes = std::move(map); }
    std::optional<quint32> tickOfEventTime(quint64 timestamp) override
    {
        return m_eventTimes ? m_eventTimes(quint32(timestamp)) : std::nullopt;
    }

private:
    X11Connection *m_x = nullptr;
    std::function<std::optional<quint32>(quint32)> m_eventTimes;
};

} // namespace tivra::platform::x11
