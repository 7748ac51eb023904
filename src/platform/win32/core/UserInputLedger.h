#pragma once

// Whose input came, on Windows, when a low-level hook may be gone. The hooks
// see every key and mouse event while they are installed; the system removes
// one silently when its procedure does not answer in time
// (LowLevelHooksTimeout), and the user would look idle from then on. The
// system's own last-input time (GetLastInputInfo, which the program's own
// injections move too) tells what the hooks missed:
//  - input the system saw after the hooks' last call, while no injection of
//    the program may be it, is of a source the program cannot tell: the
//    user's, at once;
//  - input an injection of the program may be is not known until the hooks
//    see it (pending) or should have seen it (the timeout has passed): then
//    it is the user's as well;
//  - input the hooks should have seen by now and did not means they are gone:
//    they are installed again.
// Plain logic on GetTickCount ticks, no system calls; the caller serialises
// the calls.

#include <cstdint>
#include <optional>

namespace tivra::platform::win32core {

class UserInputLedger
{
public:
    enum class Verdict { Known, Pending, HooksLost };

    explicit UserInputLedger(std::uint32_t hookTimeoutMs)
        : m_timeoutMs(hookTimeoutMs)
    {
    }

    // The watch begins at now: the input before it is the user's (its
    // source is not known).
    void begin(std::uint32_t lastInput, std::uint32_t now)
    {
        m_user = lastInput;
        m_accounted = lastInput;
        m_hookCalled = now;
        m_seen = lastInput;
        m_pendingOwn = 0;
    }

    // A hook procedure was called at now for an event stamped time; own:
    // the event is one of the program's injections.
    void hookCalled(std::uint32_t now, std::uint32_t time, bool own)
    {
        if (later(now, m_hookCalled))
            m_hookCalled = now;
        if (later(time, m_seen))
            m_seen = time;
        if (own) {
            if (m_pendingOwn > 0)
                --m_pendingOwn;
            return;
        }
        if (later(time, m_user))
            m_user = time;
    }

    // The program injects events events at now.
    void injecting(std::uint32_t now, std::uint32_t events)
    {
        if (m_pendingOwn == 0)
            m_ownFrom = now;
        m_pendingOwn += events;
    }

    // The program's injection has returned; systemLastInput: the system's
    // last input read right after it, the system's own stamp of it.
    void injected(std::uint32_t systemLastInput)
    {
        m_ownStamp = systemLastInput;
    }

    // Takes in the system's last input time, read at now.
    Verdict settle(std::uint32_t lastInput, std::uint32_t now)
    {
        // Input no later than an event the hooks reported, or than their
        // last call, is theirs to tell. (The system may stamp its last input
        // on another tick than the hook's clock reads: Wine's read of
        // the tick count lags the server's.)
        if (!later(lastInput, m_hookCalled) || !later(lastInput, m_accounted) || !later(lastInput, m_seen))
            return Verdict::Known;
        // So is the system's own stamp of the program's injection once the
        // hooks reported all of it: the system may stamp it later than the
        // events' own times and the hooks' clock (Wine stamps it when its
        // server takes the events in, on the server's clock). Input of
        // anyone else at the same moment reached the hooks as well.
        if (m_pendingOwn == 0 && m_ownStamp == lastInput)
            return Verdict::Known;
        const bool overdue = static_cast<std::int32_t>(now - lastInput) >= static_cast<std::int32_t>(m_timeoutMs);
        const bool mayBeOwn = m_pendingOwn > 0 && !later(m_ownFrom, lastInput);
        if (mayBeOwn && !overdue)
            return Verdict::Pending;
        account(lastInput);
        if (!overdue)
            return Verdict::Known;
        m_pendingOwn = 0;  // whatever the program injected meanwhile, the hooks will not report
        return Verdict::HooksLost;
    }

    // The tick of the user's last input.
    std::uint32_t userTick() const { return m_user; }
    std::uint32_t timeoutMs() const { return m_timeoutMs; }

private:
    static bool later(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

    void account(std::uint32_t lastInput)
    {
        m_accounted = lastInput;
        if (later(lastInput, m_user))
            m_user = lastInput;
    }

    std::uint32_t m_timeoutMs;
    std::uint32_t m_user = 0;        // the user's last input
    std::uint32_t m_accounted = 0;   // the system's last input already taken for the user's
    std::uint32_t m_hookCalled = 0;  // the latest call of a hook procedure
    std::uint32_t m_seen = 0;        // the latest time stamp of an event the hooks reported
    std::uint32_t m_pendingOwn = 0;  // events the program injected that no hook has reported yet
    std::uint32_t m_ownFrom = 0;     // when the first of them was injected
    std::optional<std::uint32_t> m_ownStamp;  // the system's stamp of the program's latest injection
};

} // namespace tivra::platform::win32core
