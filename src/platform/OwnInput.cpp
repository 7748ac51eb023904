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

std::optional<Input::PressStamp> Input::lastUserPress()
{
    const std::optional<quint32> tick = lastUserPressTick();
    if (!tick)
        return std::nullopt;
    return PressStamp{*tick, std::nullopt};
}

bool Input::pressedAfter(const std::optional<PressStamp> &press, const PressStamp &since)
{
    if (!press)
        return false;
    if (press->eventTime && since.eventTime) {
        const qint32 apart = qint32(*press->eventTime - *since.eventTime);
        return apart > 0 || (apart == 0 && press->alike > since.alike);
    }
    return qint32(press->tick - since.tick) > 0;
}

bool Input::unlessUserPressedSince(const PressStamp &since, const std::function<void()> &act)
{
    if (pressedAfter(lastUserPress(), since))
        return false;
    act();
    return true;
}

} // namespace tivra::platform
