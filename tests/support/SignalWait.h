#pragma once

#include <QSignalSpy>
#include <QTest>

namespace tivra::test {

// Waits until the spy holds at least `count` signals, counting those that came
// before the wait. QSignalSpy::wait counts only a signal that arrives while it
// waits: a reply that the fake clock's event flush (advance, runUntil) or an
// earlier wait already delivered would be missed, and the test would fail on
// a machine slow enough to let the reply in first.
inline bool waitForSignals(QSignalSpy &spy, int count = 1, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&spy, count] { return spy.count() >= count; }, timeoutMs);
}

} // namespace tivra::test
