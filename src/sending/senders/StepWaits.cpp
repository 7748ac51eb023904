#include "sending/senders/StepWaits.h"

#include "platform/Platform.h"
#include "sending/PasteTaken.h"
#include "sending/WindowManager.h"

#include <QObject>

#include <utility>

namespace p = tivra::platform;

void StepWaits::later(int ms, std::function<void()> fn)
{
    const quint64 generation = *m_send.generation;
    p::current().clock().singleShot(ms, m_send.owner, [this, generation, fn = std::move(fn)] {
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
    m_send.pasteTaken->then(
        m_send.owner, who, [this, generation] { return current(generation); }, std::move(go), m_send.fail);
}

bool StepWaits::deferEnd(bool success, std::function<void()> then)
{
    if (!success || !m_send.pasteTaken->pending())
        return false;
    whenPasteTaken(std::move(then));
    return true;
}
