#pragma once

// What the merchant-workbench sender tests add to the shared sender desk:
// the keys and clicks of a send as "<ms> <what>" lines, and fault rows in which the target cannot be brought
// back (these senders re-activate the target before every step, so a lost
// foreground alone does not stop them).

#include "SenderDesk.h"

#include "sending/SyntheticInputGate.h"

#include <memory>

namespace senders_test {

// The synthetic keys and clicks of the send, relative to its start.
template<class Sender>
QStringList keys(const SenderDesk<Sender> &d)
{
    return d.journal({QStringLiteral("SendInput")});
}

// The table columns of the key timelines: shape, auto-send, keys, messages,
// draft and the completion time.
inline void addKeyColumns()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("autoSend");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("draft");
    QTest::addColumn<int>("completedAt");
}

// One key-timeline row: one success, then the keys, messages, draft and the
// completion time are the expected ones. script maps the shape to a script.
template<class Sender>
void runKeyRow(desk::Client client, const std::function<Script(const QString &)> &script,
               const std::function<void(SenderDesk<Sender> &)> &prepare = {})
{
    QFETCH(QString, shape);
    QFETCH(bool, autoSend);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, draft);
    QFETCH(int, completedAt);
    SenderDesk<Sender> d(client);
    if (prepare)
        prepare(d);
    AutoSendScope scope(autoSend);
    QVERIFY(d.sender.sendScript(script(shape), d.client.window));
    QVERIFY(d.run());
    QVERIFY(d.succeeded());
    QCOMPARE(senders_test::keys(d), keys);
    QCOMPARE(d.messages(), messages);
    QCOMPARE(d.draft(), draft);
    QCOMPARE(int(d.completedAt - d.start), completedAt);
}

// Fault rows with auto-send on: "busy clipboard" (for good), "window gone" at
// atMs, "taken away" (another window in front at atMs and no activation works
// any more), "gate held" (a synthetic drag holds the input gate from atMs),
// "user away" (the user clicks into another program at atMs) and "user in
// own window" (the user clicks into this program's window at atMs): the
// workbench is not brought back over the user's window either.
// Each ends in one sendCompleted(false), pastes counts the client's pastes,
// and nothing is typed afterwards.
template<class Sender>
void runWorkbenchFault(desk::Client client, const std::function<Script(const QString &)> &script)
{
    QFETCH(QString, shape);
    QFETCH(QString, fault);
    QFETCH(int, atMs);
    QFETCH(int, pastes);
    SenderDesk<Sender> d(client);
    AutoSendScope scope(true);
    std::unique_ptr<SyntheticInputGate::Hold> gate;
    if (fault == QLatin1String("busy clipboard")) {
        d.fake.setFault(Fault::ClipboardBusy);
    } else if (fault == QLatin1String("window gone")) {
        d.fake.at(d.start + atMs, [&d] { d.fake.destroyWindow(d.client.window); });
    } else if (fault == QLatin1String("taken away")) {
        d.fake.at(d.start + atMs, [&d] {
            d.fake.setForeground(d.other);
            d.fake.setActivationPolicy(FakePlatform::ActivationPolicy::Never);
        });
    } else if (fault == QLatin1String("user away")) {
        d.fake.at(d.start + atMs, [&d] {
            d.fake.userClick(QPoint(50, 50));  // inside the other program's window only
            d.fake.setForeground(d.other);
        });
    } else if (fault == QLatin1String("user in own window")) {
        const WindowId own = d.fake.window()
                                 .cls(QStringLiteral("Qt662QWindowIcon"))
                                 .title(QStringLiteral("Tivra"))
                                 .process(QStringLiteral("C:/t/tivra.exe"), d.fake.system().currentProcessId())
                                 .rect({1450, 100, 1750, 500})
                                 .add();
        d.fake.at(d.start + atMs, [&d, own] {
            d.fake.userClick(QPoint(1600, 300));
            d.fake.setForeground(own);
        });
    } else if (fault == QLatin1String("gate held")) {
        d.fake.at(d.start + atMs, [&gate] { gate = std::make_unique<SyntheticInputGate::Hold>("test drag"); });
    } else {
        QFAIL("unknown fault");
    }
    QVERIFY(d.sender.sendScript(script(shape), d.client.window));
    QVERIFY(d.run());
    gate.reset();
    const QString problem = checkFailedCleanly(d);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral("\n") + d.journal().join(QLatin1Char('\n'))));
    QCOMPARE(d.pastes(), pastes);
    if (fault.startsWith(QLatin1String("user")))
        QCOMPARE(d.fake.journalSlice({QStringLiteral("SetForegroundWindow")}, d.start + atMs).size(), 0);
}

inline void addWorkbenchFaultColumns()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("atMs");
    QTest::addColumn<int>("pastes");
}

} // namespace senders_test
