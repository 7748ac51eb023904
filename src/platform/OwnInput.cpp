#include "platform/Platform.h"

#include <QList>
#include <QMutex>

#include <optional>

// The program's own injections, kept apart from the user's input: every
// injected batch and cursor move goes through Input::sendInput and
// Input::setCursorPos, which note the user's last input first and their own
// ticks after.

namespace tivra::platform {

namespace {

struct OwnInputLedger
{
    struct Span
    {
        quint32 from = 0;  // tick count before an injection …
        quint32 to = 0;    // … and after it
    };
    // The latest injections: a cursor move that the desktop does not count
    // as input must not hide the click before it.
    static constexpr int kKept = 16;
    QMutex lock;
    QList<Span> spans;
    std::optional<quint32> user;
};

OwnInputLedger &ledger()
{
    static OwnInputLedger instance;
    return instance;
}

// Wrap-safe: tick lies within the tolerance around one of the injections.
bool withinInjection(const OwnInputLedger &l, quint32 tick)
{
    for (const OwnInputLedger::Span &span : l.spans) {
        if (tick - (span.from - ownInput::kToleranceTicks) <= (span.to - span.from) + 2 * ownInput::kToleranceTicks)
            return true;
    }
    return false;
}

} // namespace

std::optional<quint32> ownInput::userInputTick(quint32 last)
{
    OwnInputLedger &l = ledger();
    QMutexLocker locker(&l.lock);
    if (withinInjection(l, last))
        return l.user;
    if (l.user && qint32(*l.user - last) > 0)
        return l.user;  // the user was seen acting after the desktop's last input
    l.user = last;
    return last;
}

std::optional<quint32> ownInput::lastInjectionEnd()
{
    OwnInputLedger &l = ledger();
    QMutexLocker locker(&l.lock);
    if (l.spans.isEmpty())
        return std::nullopt;
    return l.spans.last().to;
}

void ownInput::noteUserInput()
{
    const quint32 now = current().clock().tickCount();
    OwnInputLedger &l = ledger();
    QMutexLocker locker(&l.lock);
    l.user = now;
}

void ownInput::reset()
{
    OwnInputLedger &l = ledger();
    QMutexLocker locker(&l.lock);
    l.spans.clear();
    l.user.reset();
}

namespace {

// Runs inject (one injection of input) between the two notes of the ledger:
// the user's last input just before, the injection's ticks after.
template <class Inject, class TookEffect>
auto recordedInjection(Inject inject, TookEffect tookEffect)
{
    Clock &clock = current().clock();
    if (const std::optional<quint32> last = clock.lastInputTick())
        ownInput::userInputTick(*last);
    const quint32 from = clock.tickCount();
    const auto result = inject();
    if (!tookEffect(result))
        return result;
    const quint32 to = clock.tickCount();
    OwnInputLedger &l = ledger();
    QMutexLocker locker(&l.lock);
    l.spans.append({from, to});
    if (l.spans.size() > OwnInputLedger::kKept)
        l.spans.removeFirst();
    return result;
}

} // namespace

Input::SendResult Input::sendInput(const QVector<InputRecord> &batch)
{
    return recordedInjection([&] { return injectBatch(batch); }, [](const SendResult &r) { return r.inserted > 0; });
}

bool Input::setCursorPos(QPoint point)
{
    return recordedInjection([&] { return placeCursor(point); }, [](bool moved) { return moved; });
}

} // namespace tivra::platform
