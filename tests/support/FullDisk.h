#pragma once

// A full disk for the length of a scope: the process may grow no file beyond
// `bytes` (RLIMIT_FSIZE), so a write past that size fails as it fails on a
// disk with no space left (a short write, then an error). Works for any user
// and on any file system. SIGXFSZ is ignored meanwhile, so the refused write
// reports an error instead of ending the process.

#include <csignal>
#include <sys/resource.h>

namespace tivra::test {

class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        if (m_active) {
            rlimit limit = m_previous;
            limit.rlim_cur = bytes;
            m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~FullDisk()
    {
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isActive() const { return m_active; }

private:
    rlimit m_previous{};
    bool m_active = false;
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace tivra::test
