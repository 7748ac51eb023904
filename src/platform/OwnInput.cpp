#include "platform/Platform.h"

#include <QMutex>

#include <optional>

// The user's input as the program knows it. Whose an input is, the backend
// tells by where it came from (Input::lastUserInputTick); this adds the
// moments at which the program itself saw the user act.

namespace tivra::platform {

namespace {

struct NotedUserInput
{
    QMutex lock;
    std::optional<quint32> tick;
};

NotedUserInput &noted()
{
    static NotedUserInput instance;
    return instance;
}

} // namespace

std::optional<quint32> ownInput::userInputTick()
{
    const std::optional<quint32> told = current().input().lastUserInputTick();
    NotedUserInput &n = noted();
    QMutexLocker locker(&n.lock);
    if (!n.tick)
        return told;
    if (!told || qint32(*n.tick - *told) > 0)
        return n.tick;
    return told;
}

void ownInput::noteUserInput()
{
    const quint32 now = current().clock().tickCount();
    NotedUserInput &n = noted();
    QMutexLocker locker(&n.lock);
    n.tick = now;
}

void ownInput::reset()
{
    NotedUserInput &n = noted();
    QMutexLocker locker(&n.lock);
    n.tick.reset();
}

Input::SendResult Input::sendInput(const QVector<InputRecord> &batch)
{
    return injectBatch(batch);
}

Input::SendResult Input::sendInputInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch)
{
    return injectBatchInto(roots, batch);
}

bool Input::setCursorPos(QPoint point)
{
    return placeCursor(point);
}

bool Input::unlessUserPressedSince(quint32 tick, const std::function<void()> &act)
{
    const std::optional<quint32> press = lastUserPressTick();
    if (press && qint32(*press - tick) > 0)
        return false;
    act();
    return true;
}

} // namespace tivra::platform
