// Ctrl+V, Enter and Shift+Enter from ClipboardManager on the fake desktop:
// one batch each, held Alt/Shift/Windows keys lifted and pressed again, the
// pending Shift+Enter of a lone line break, and refused batches.

#include "support/FakeDesktopFixtures.h"
#include "sending/SyntheticInputGate.h"
#include "support/TestEnvironment.h"

#include "platform/Errors.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"

#include <QRegularExpression>

using namespace tivra::platform;
using namespace tivra::platform::testing;
using namespace tivra::platform::w32;
namespace desk = tivra::testing::desk;

namespace {

// The fake's input, with every batch kept as it was handed over.
class RecordingInput : public Input
{
public:
    explicit RecordingInput(Input &inner) : m_inner(inner) {}
    QList<QVector<InputRecord>> batches;

    SendResult injectBatch(const QVector<InputRecord> &batch) override
    {
        batches << batch;
        return m_inner.sendInput(batch);
    }
    SendResult injectBatchInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch) override
    {
        batches << batch;
        return m_inner.sendInputInto(roots, batch);
    }
    qint16 asyncKeyState(quint32 vk) override { return m_inner.asyncKeyState(vk); }
    quint32 mapVirtualKey(quint32 code, quint32 mapType) override { return m_inner.mapVirtualKey(code, mapType); }
    std::optional<QPoint> cursorPos() override { return m_inner.cursorPos(); }
    bool placeCursor(QPoint point) override { return m_inner.setCursorPos(point); }
    int showCursor(bool show) override { return m_inner.showCursor(show); }
    bool postMessage(WindowId w, quint32 msg, quintptr wp, qintptr lp) override { return m_inner.postMessage(w, msg, wp, lp); }
    quint32 virtualKeyForKeyEvent(quint32 a, quint32 b, int c) override { return m_inner.virtualKeyForKeyEvent(a, b, c); }
    std::optional<quint32> lastUserInputTick() override { return m_inner.lastUserInputTick(); }
    std::optional<quint32> lastUserPressTick() override { return m_inner.lastUserPressTick(); }
    std::optional<PressStamp> lastUserPress() override { return m_inner.lastUserPress(); }

private:
    Input &m_inner;
};

class RecordingPlatform : public FakePlatform
{
public:
    RecordingInput recorder{FakePlatform::input()};
    Input &input() override { return recorder; }
};

} // namespace

class TestSyntheticKeys : public QObject
{
    Q_OBJECT

    struct Desk
    {
        RecordingPlatform fake;
        ScopedPlatform use{fake};
        desk::ChatClient chat = desk::addClient(fake, desk::Client::Notepad);
        Desk()
        {
            fake.setForeground(chat.window);
            fake.clearJournal();
        }
        QStringList sent() const
        {
            QStringList out;
            for (const JournalEntry &e : fake.journalSlice(QStringList{"SendInput"}))
                out << e.call() + QStringLiteral(" -> ") + e.result;
            return out;
        }
    };

private slots:
    void batches_data()
    {
        QTest::addColumn<QList<quint32>>("held");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("batch");
        const QList<quint32> none;
        QTest::newRow("Enter") << none << QStringLiteral("enter") << QStringLiteral("SendInput(+Enter -Enter) -> 2/2");
        QTest::newRow("Ctrl+V") << none << QStringLiteral("paste") << QStringLiteral("SendInput(+Ctrl +V -V -Ctrl) -> 4/4");
        QTest::newRow("Shift+Enter") << none << QStringLiteral("shift-enter") << QStringLiteral("SendInput(+Shift +Enter -Enter -Shift) -> 4/4");
        QTest::newRow("left Shift held, Enter")
            << QList<quint32>{VK_LSHIFT} << QStringLiteral("enter") << QStringLiteral("SendInput(-LShift +Enter -Enter +LShift) -> 4/4");
        QTest::newRow("right Alt held, Ctrl+V")
            << QList<quint32>{VK_RMENU} << QStringLiteral("paste") << QStringLiteral("SendInput(-RAlt +Ctrl +V -V -Ctrl +RAlt) -> 6/6");
        QTest::newRow("Ctrl held is not lifted") << QList<quint32>{VK_LCONTROL} << QStringLiteral("enter") << QStringLiteral("SendInput(+Enter -Enter) -> 2/2");
        QTest::newRow("every liftable key held")
            << QList<quint32>{VK_RWIN, VK_LSHIFT, VK_LMENU, VK_RSHIFT, VK_LWIN, VK_RMENU} << QStringLiteral("shift-enter")
            << QStringLiteral("SendInput(-LAlt -RAlt -LShift -RShift -LWin -RWin +Shift +Enter -Enter -Shift "
                              "+LAlt +RAlt +LShift +RShift +LWin +RWin) -> 16/16");
    }
    void batches()
    {
        QFETCH(QList<quint32>, held);
        QFETCH(QString, operation);
        QFETCH(QString, batch);
        Desk d;
        ClipboardManager clipboard;
        for (quint32 vk : held)
            d.fake.holdKey(vk, true);
        const bool ok = operation == QLatin1String("enter")   ? clipboard.simulateEnter()
                        : operation == QLatin1String("paste") ? clipboard.simulatePaste()
                                                              : clipboard.simulateShiftEnter();
        QVERIFY(ok);
        QCOMPARE(d.sent(), QStringList{batch});
        // Scan codes from the key map, extended flags only on right Alt and
        // the Windows keys, and only on their lift and re-press.
        QCOMPARE(d.fake.recorder.batches.size(), 1);
        for (const InputRecord &r : d.fake.recorder.batches.first()) {
            QCOMPARE(r.type, InputRecord::Keyboard);
            QCOMPARE(quint32(r.key.scan), d.fake.recorder.mapVirtualKey(r.key.vk, MAPVK_VK_TO_VSC));
            const bool extended = r.key.vk == VK_RMENU || r.key.vk == VK_LWIN || r.key.vk == VK_RWIN;
            QCOMPARE(bool(r.key.flags & KEYEVENTF_EXTENDEDKEY), extended);
            QCOMPARE(r.key.time, 0u);
            QCOMPARE(r.key.extraInfo, quintptr(0));
        }
        // The keyboard is left as the user holds it.
        for (quint32 vk : held)
            QVERIFY(d.fake.isKeyDown(vk));
        QVERIFY(!d.fake.isKeyDown(VK_RETURN));
        QVERIFY(!d.fake.isKeyDown('V'));
    }

    void whatTheChatInputReceives()
    {
        Desk d;
        ClipboardManager clipboard;
        QVERIFY(clipboard.setText(QStringLiteral("hello")));
        QVERIFY(clipboard.simulatePaste());
        QVERIFY(clipboard.simulateEnter());
        QCOMPARE(d.chat.chat->messageTexts(), QStringList{"text:hello"});

        // A held Ctrl is not lifted: Enter arrives as Ctrl+Enter and sends nothing.
        QVERIFY(clipboard.simulatePaste());
        d.fake.holdKey(VK_LCONTROL, true);
        QVERIFY(clipboard.simulateEnter());
        d.fake.holdKey(VK_LCONTROL, false);
        QCOMPARE(d.chat.chat->messageTexts().size(), 1);
        QVERIFY(d.chat.chat->eventLines().join(QLatin1Char('\n')).contains(QLatin1String("Ctrl+Enter")));
    }

    void loneLineBreakPastesShiftEnterOnce()
    {
        Desk d;
        ClipboardManager clipboard;
        QVERIFY(clipboard.setText(QStringLiteral("first")));
        QVERIFY(clipboard.simulatePaste());
        clipboard.setText(QStringLiteral("\n"));
        QVERIFY(clipboard.hasPendingShiftEnter());
        QVERIFY(clipboard.simulatePaste());
        QVERIFY(!clipboard.hasPendingShiftEnter());
        QVERIFY(clipboard.setText(QStringLiteral("second")));
        QVERIFY(clipboard.simulatePaste());
        QVERIFY(clipboard.simulateEnter());
        QCOMPARE(d.sent(), (QStringList{"SendInput(+Ctrl +V -V -Ctrl) -> 4/4", "SendInput(+Shift +Enter -Enter -Shift) -> 4/4",
                                        "SendInput(+Ctrl +V -V -Ctrl) -> 4/4", "SendInput(+Enter -Enter) -> 2/2"}));
        QCOMPARE(d.chat.chat->messageTexts(), QStringList{"text:first\\nsecond"});
    }

    void refusedBatch_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<QString>("warning");
        QTest::newRow("paste, none inserted")
            << QStringLiteral("paste") << 0 << QStringLiteral("ClipboardManager::simulatePaste - SendInput失败，已发送 0 / 4 ，错误码: 5");
        QTest::newRow("enter, one inserted")
            << QStringLiteral("enter") << 1 << QStringLiteral("ClipboardManager::simulateEnter - SendInput失败，已发送 1 / 2 ，错误码: 5");
        QTest::newRow("shift-enter, three inserted")
            << QStringLiteral("shift-enter") << 3 << QStringLiteral("ClipboardManager::simulateShiftEnter - SendInput失败，已发送 3 / 4 ，错误码: 5");
    }
    void refusedBatch()
    {
        QFETCH(QString, operation);
        QFETCH(int, inserted);
        QFETCH(QString, warning);
        Desk d;
        ClipboardManager clipboard;
        d.fake.setFault(Fault::SendInputPartial, err::AccessDenied, inserted, FaultWhen::once());
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        const bool ok = operation == QLatin1String("enter")   ? clipboard.simulateEnter()
                        : operation == QLatin1String("paste") ? clipboard.simulatePaste()
                                                              : clipboard.simulateShiftEnter();
        QVERIFY(!ok);
        // Nothing is retried.
        QCOMPARE(d.fake.recorder.batches.size(), 1);
    }

    // While a synthetic drag holds the mouse button no key goes out; once it
    // has let go, keys go out again.
    void noKeysWhileASyntheticDragHoldsTheMouse()
    {
        Desk d;
        ClipboardManager clipboard;
        {
            SyntheticInputGate::Hold drag("test drag");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("模拟拖放进行中.*test drag")));
            QVERIFY(!clipboard.simulatePaste());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("模拟拖放进行中")));
            QVERIFY(!clipboard.simulateEnter());
            QCOMPARE(d.sent(), QStringList());
        }
        QVERIFY(clipboard.simulateEnter());
        QCOMPARE(d.sent().size(), 1);
    }

    void pendingShiftEnterStaysClearedWhenItsBatchFails()
    {
        Desk d;
        ClipboardManager clipboard;
        clipboard.setText(QStringLiteral("\n"));
        d.fake.setFault(Fault::SendInputPartial, err::AccessDenied, 0, FaultWhen::once());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("simulateShiftEnter - SendInput失败")));
        QVERIFY(!clipboard.simulatePaste());
        QVERIFY(!clipboard.hasPendingShiftEnter());
        QVERIFY(clipboard.simulatePaste());
        QCOMPARE(d.sent().last(), QStringLiteral("SendInput(+Ctrl +V -V -Ctrl) -> 4/4"));
    }

    void batchBuilders()
    {
        Desk d;
        d.fake.holdKey(VK_LSHIFT, true);
        d.fake.holdKey(VK_RWIN, true);
        InputRecord batch[24];
        QCOMPARE(ClipboardManager::appendHeldModifierReleases(nullptr, 3), 3);
        // The limit counts filled records, the earlier ones included.
        QCOMPARE(ClipboardManager::appendHeldModifierReleases(batch, 7, 8), 8);
        QCOMPARE(batch[7].key.vk, quint16(VK_LSHIFT));
        const int count = ClipboardManager::appendHeldModifierReleases(batch, 0);
        QCOMPARE(count, 2);
        QCOMPARE(batch[1].key.flags, KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY);
        QCOMPARE(ClipboardManager::appendModifierRepresses(batch, 23, batch, count), 24);
        QCOMPARE(batch[23].key.vk, quint16(VK_LSHIFT));
        QCOMPARE(batch[23].key.flags, 0u);
        QCOMPARE(ClipboardManager::appendModifierRepresses(batch, 2, batch, count), 4);
        QCOMPARE(batch[3].key.flags, KEYEVENTF_EXTENDEDKEY);
    }
};

TIVRA_TEST_MAIN_GUI(TestSyntheticKeys)

#include "tst_synthetickeys.moc"
