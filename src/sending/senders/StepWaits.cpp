#include "sending/senders/StepWaits.h"

#include "platform/Platform.h"
#include "sending/PasteTaken.h"
#include "sending/WindowManager.h"

#include <QObject>

#include <algorithm>
#include <utility>

namespace p = tivra::platform;

int StepWaits::beyondPasteWait(int ms)
{
    const qint64 counted = std::min<qint64>(std::max(ms, 0), m_waitedForPaste);
    m_waitedForPaste -= counted;
    return int(ms - counted);
}

void StepWaits::later(int ms, std::function<void()> fn)
{
    const quint64 generation = *m_send.generation;
    p::current().clock().singleShot(beyondPasteWait(ms), m_send.owner, [this, generation, fn = std::move(fn)] {
        if (current(generation))
            settled(fn);
    });
}

void StepWaits::settled(std::function<void()> fn)
{
    const quint64 generation = *m_send.generation;
    whenPasteTaken([this, generation, fn = std::move(fn)] {
        (*m_send.windows)->settleFront(*m_send.hold, m_send.owner, [this, generation, fn] {
            if (current(generation))
                fn();
        });
    });
}

void StepWaits::whenPasteTaken(std::function<void()> go)
{
    const quint64 generation = *m_send.generation;
    const char *who = m_send.who && *m_send.who ? *m_send.who : m_send.owner->metaObject()->className();
    const qint64 from = m_send.pasteTaken->pending() ? p::current().clock().monotonicMs() : -1;
    m_send.pasteTaken->then(
        m_send.owner, who, [this, generation] { return current(generation); },
        [this, from, go = std::move(go)] {
            if (from >= 0)
                m_waitedForPaste = countedPasteWait(m_waitedForPaste + p::current().clock().monotonicMs() - from);
            go();
        },
        m_send.fail);
}

bool StepWaits::deferEnd(bool success, std::function<void()> then)
{
    if (!success || !m_send.pasteTaken->pending())
        return false;
    whenPasteTaken(std::move(then));
    return true;
}
