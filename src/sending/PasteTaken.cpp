#include "sending/PasteTaken.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"

#include <QObject>

namespace p = tivra::platform;

PasteTaken::~PasteTaken()
{
    unwatch();
}

void PasteTaken::arm()
{
    reset();
    m_armed = true;
    m_install = p::installCount();
    m_readsAtPaste = p::current().clipboard().contentReads();
}

bool PasteTaken::paste(ClipboardManager *clipboard)
{
    if (clipboard->hasPendingShiftEnter())
        return clipboard->simulatePaste();
    arm();
    if (clipboard->simulatePaste())
        return true;
    reset();
    return false;
}

void PasteTaken::reset()
{
    unwatch();
    m_armed = false;
    m_done = nullptr;
    m_context.clear();
    ++m_wait;
}

bool PasteTaken::pending() const
{
    // Reads counted on another platform than the paste's say nothing of it.
    return m_armed
        && (p::installCount() != m_install || p::current().clipboard().contentReads() <= m_readsAtPaste);
}

void PasteTaken::whenTaken(QObject *context, std::function<void(bool taken)> done)
{
    unwatch();
    const quint64 wait = ++m_wait;
    if (!pending()) {
        m_armed = false;
        m_done = nullptr;
        if (done)
            done(true);
        return;
    }
    m_context = context;
    m_done = std::move(done);
    m_watchInstall = p::installCount();
    std::weak_ptr<char> alive = m_alive;
    m_watch = p::current().clipboard().watchContentReads([this, alive] {
        if (!alive.expired() && !pending())
            answer(true);
    });
    p::current().clock().singleShot(kBoundMs, context, [this, wait] {
        if (wait == m_wait && m_done)
            answer(false);
    });
}

void PasteTaken::answer(bool taken)
{
    unwatch();
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    m_armed = false;
    ++m_wait;
    if (done && m_context)
        done(taken);
}

void PasteTaken::unwatch()
{
    if (m_watch && p::installCount() == m_watchInstall)
        p::current().clipboard().unwatchContentReads(m_watch);
    m_watch = 0;
}
