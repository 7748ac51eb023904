#include "platform/x11/X11InputTags.h"

#include <QMutex>

#include <chrono>
#include <deque>

namespace tivra::platform::x11::InputTags {

namespace {

struct Entry
{
    qint64 atMs;
    quint8 keycode;
    bool down;
    quintptr extraInfo;
};

constexpr qint64 kKeepMs = 1000;
constexpr std::size_t kMaxEntries = 512;

QMutex g_lock;
std::deque<Entry> g_log;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void dropOld(qint64 now)
{
    while (!g_log.empty() && (now - g_log.front().atMs > kKeepMs || g_log.size() > kMaxEntries))
        g_log.pop_front();
}

} // namespace

void note(quint8 keycode, bool down, quintptr extraInfo)
{
    const qint64 now = nowMs();
    QMutexLocker lock(&g_lock);
    dropOld(now);
    g_log.push_back({now, keycode, down, extraInfo});
}

quintptr take(quint8 keycode, bool down, bool *injected)
{
    const qint64 now = nowMs();
    QMutexLocker lock(&g_lock);
    dropOld(now);
    for (auto it = g_log.begin(); it != g_log.end(); ++it) {
        if (it->keycode == keycode && it->down == down) {
            const quintptr tag = it->extraInfo;
            g_log.erase(it);
            if (injected)
                *injected = true;
            return tag;
        }
    }
    if (injected)
        *injected = false;
    return 0;
}

} // namespace tivra::platform::x11::InputTags
