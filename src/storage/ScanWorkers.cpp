#include "storage/ScanWorkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

class Workers
{
public:
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    void run(size_t parts, int helpers, ScanWorkers::PartFunction part, void *context)
    {
        std::unique_lock<std::mutex> busy(m_runMutex, std::try_to_lock);
        if (!busy.owns_lock() || helpers <= 0 || parts <= 1 || parts >= (size_t(1) << 32)) {
            for (size_t p = 0; p < parts; ++p)
                part(context, p);
            return;
        }
        const int woken = startThreads(helpers);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_part = part;
            m_context = context;
            m_parts = parts;
            m_done = 0;
            m_woken = woken;
            ++m_generation;
            // The next part to take, tagged with the scan it belongs to: a
            // worker still holding an older tag takes nothing.
            m_next.store(quint64(m_generation) << 32, std::memory_order_relaxed);
        }
        if (woken > 0)
            m_wake.notify_all();
        const size_t mine = drain(m_generation, parts, part, context);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done += mine;
        m_finished.wait(lock, [&] { return m_done == parts; });
    }

private:
    using quint64 = std::uint64_t;

    // Starts workers up to `wanted` (fewer if the system has none to
    // give); returns how many there are.
    int startThreads(int wanted)
    {
        while (int(m_threads.size()) < wanted) {
            try {
                const int index = int(m_threads.size());
                m_threads.emplace_back([this, index] { work(index); });
            } catch (const std::system_error &) {
                break;
            }
        }
        return std::min(wanted, int(m_threads.size()));
    }

    // Runs the parts of scan `generation` not yet taken; returns how many
    // this thread ran.
    size_t drain(quint64 generation, size_t parts, ScanWorkers::PartFunction part, void *context)
    {
        size_t ran = 0;
        quint64 next = m_next.load(std::memory_order_relaxed);
        for (;;) {
            if ((next >> 32) != (generation & 0xFFFFFFFFu) || (next & 0xFFFFFFFFu) >= parts)
                return ran;
            if (!m_next.compare_exchange_weak(next, next + 1, std::memory_order_relaxed))
                continue;
            part(context, size_t(next & 0xFFFFFFFFu));
            ++ran;
            next = m_next.load(std::memory_order_relaxed);
        }
    }

    void work(int index)
    {
        quint64 seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            if (index >= m_woken)
                continue;
            const size_t parts = m_parts;
            const ScanWorkers::PartFunction part = m_part;
            void *const context = m_context;
            lock.unlock();
            const size_t ran = drain(seen, parts, part, context);
            lock.lock();
            if (ran == 0)
                continue;
            // Only parts this thread took keep the caller waiting, so the
            // scan's data is still there while they run.
            m_done += ran;
            if (m_done == m_parts && seen == m_generation)
                m_finished.notify_one();
        }
    }

    std::mutex m_runMutex;   // one scan at a time
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::vector<std::thread> m_threads;
    std::atomic<quint64> m_next{0};
    quint64 m_generation = 0;
    ScanWorkers::PartFunction m_part = nullptr;
    void *m_context = nullptr;
    size_t m_parts = 0;
    size_t m_done = 0;
    int m_woken = 0;
    bool m_stop = false;
};

Workers &workers()
{
    static Workers w;
    return w;
}

} // namespace

void ScanWorkers::run(size_t parts, int helpers, PartFunction part, void *context)
{
    workers().run(parts, helpers, part, context);
}
