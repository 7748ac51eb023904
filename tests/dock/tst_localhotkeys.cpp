// In-application script hotkeys: shared shortcuts, refusals that keep the old
// binding, the explicit Qt key mapping, and the chord filter with its
// replays, held-back keys and the typing contexts it leaves alone.

#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "dock/LocalHotkeyManager.h"
#include "platform/fake/FakePlatform.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QWidget>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;

namespace {

// Records what reaches it: "+A" for a press of A, "-A" for a release.
class KeySink : public QWidget
{
public:
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent *e) override { keys << QStringLiteral("+") + QKeySequence(e->key()).toString(); }
    void keyReleaseEvent(QKeyEvent *e) override
    {
        keys << QStringLiteral("-") + QKeySequence(e->key()).toString();
    }
};

struct Rig
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    KeySink window;
    QStringList dispatched;
    LocalHotkeyManager *manager = nullptr;

    Rig()
    {
        AppSettings::instance().setWindowToggleHotkey(QStringLiteral("Ctrl+Q"));
        LocalHotkeyManager::Host host;
        host.dispatchHotkeyScripts = [this](const QString &h, WindowId) { dispatched << h; };
        manager = new LocalHotkeyManager(host, &window);
        window.setFocusPolicy(Qt::StrongFocus);
        window.show();
        window.activateWindow();
        window.setFocus();
    }
    ~Rig() { delete manager; }
};

} // namespace

class TestLocalHotkeys : public QObject
{
    Q_OBJECT

private slots:
    void keySequences_data()
    {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QKeySequence>("sequence");
        QTest::newRow("combination") << "Ctrl+Shift+Z" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        QTest::newRow("page up") << "Alt+PAGEUP" << QKeySequence(Qt::ALT | Qt::Key_PageUp);
        QTest::newRow("scroll lock") << "SCROLL" << QKeySequence(Qt::Key_ScrollLock);
        QTest::newRow("print screen") << "Ctrl+PRINTSCREEN" << QKeySequence(Qt::CTRL | Qt::Key_Print);
        QTest::newRow("win") << "Win+E" << QKeySequence(Qt::META | Qt::Key_E);
        QTest::newRow("lone modifier") << "LCONTROL" << QKeySequence();
        QTest::newRow("chord") << "A+S" << QKeySequence();
    }
    void keySequences()
    {
        QFETCH(QString, hotkey);
        QFETCH(QKeySequence, sequence);
        QCOMPARE(LocalHotkeyManager::keySequenceFor(hotkey), sequence);
    }

    void sharedShortcutLivesWhileAScriptUsesIt()
    {
        Rig rig;
        QVERIFY(rig.manager->registerHotkey(1, QStringLiteral("Ctrl+F8")));
        QVERIFY(rig.manager->registerHotkey(2, QStringLiteral("Ctrl+F8")));
        QShortcut *shortcut = rig.manager->shortcutFor(QStringLiteral("Ctrl+F8"));
        QVERIFY(shortcut);
        QCOMPARE(shortcut->context(), Qt::ApplicationShortcut);
        QVERIFY(!shortcut->autoRepeat());
        QCOMPARE(rig.window.findChildren<QShortcut *>().size(), 1);
        rig.manager->unregisterHotkey(1);
        QVERIFY(rig.manager->hasHotkey(QStringLiteral("Ctrl+F8")));
        rig.manager->unregisterHotkey(2);
        QVERIFY(!rig.manager->hasHotkey(QStringLiteral("Ctrl+F8")));
        QVERIFY(rig.manager->registerHotkey(3, QStringLiteral("F8")));
        QCOMPARE(rig.manager->shortcutFor(QStringLiteral("F8"))->context(), Qt::WindowShortcut);
    }

    void newHotkeyUnregistersTheOldFirst()
    {
        QStringList order;  // outlives the manager, whose destructor still signals
        Rig rig;
        QVERIFY(rig.manager->registerHotkey(1, QStringLiteral("Ctrl+F8")));
        connect(rig.manager, &LocalHotkeyManager::hotkeyUnregistered, this, [&order](int) { order << "un"; });
        connect(rig.manager, &LocalHotkeyManager::hotkeyRegistered, this,
                [&order](int, const QString &h) { order << h; });
        QVERIFY(rig.manager->registerHotkey(1, QStringLiteral("Alt+F9")));
        QCOMPARE(order, (QStringList{"un", "Alt+F9"}));
    }

    void refusalsKeepThePreviousHotkey_data()
    {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<int>("conflicts");
        QTest::newRow("function hotkey") << "Ctrl+Q" << 1;
        QTest::newRow("no Qt form") << "RSHIFT" << 1;
        QTest::newRow("invalid") << "Ctrl+" << 0;
    }
    void refusalsKeepThePreviousHotkey()
    {
        QFETCH(QString, hotkey);
        QFETCH(int, conflicts);
        Rig rig;
        QVERIFY(rig.manager->registerHotkey(4, QStringLiteral("Ctrl+F8")));
        QSignalSpy spy(rig.manager, &LocalHotkeyManager::hotkeyConflict);
        QVERIFY(!rig.manager->registerHotkey(4, hotkey));
        QCOMPARE(spy.count(), conflicts);
        QCOMPARE(rig.manager->bindings().value(4), QStringLiteral("Ctrl+F8"));
    }

    void chordFilter_data()
    {
        QTest::addColumn<QList<int>>("sequence");  // Qt keys; negative = release
        QTest::addColumn<QStringList>("dispatched");
        QTest::addColumn<QStringList>("received");
        QTest::newRow("S then A") << QList<int>{Qt::Key_S, Qt::Key_A, -Qt::Key_A, -Qt::Key_S}
                                  << QStringList{"A+S"} << QStringList{};
        QTest::newRow("held keys send once")
            << QList<int>{Qt::Key_A, Qt::Key_A, Qt::Key_S, Qt::Key_S, -Qt::Key_S, -Qt::Key_A} << QStringList{"A+S"}
            << QStringList{};
        QTest::newRow("A then D replays A first") << QList<int>{Qt::Key_A, Qt::Key_D, -Qt::Key_D, -Qt::Key_A}
                                                  << QStringList{} << QStringList{"+A", "-A", "+D", "-D", "-A"};
        QTest::newRow("A alone types on release") << QList<int>{Qt::Key_A, -Qt::Key_A} << QStringList{}
                                                  << QStringList{"+A", "-A"};
    }
    void chordFilter()
    {
        QFETCH(QList<int>, sequence);
        QFETCH(QStringList, dispatched);
        QFETCH(QStringList, received);
        Rig rig;
        QVERIFY(rig.manager->registerHotkey(1, QStringLiteral("A+S")));
        for (int k : sequence) {
            if (k > 0)
                QTest::keyPress(&rig.window, Qt::Key(k));
            else
                QTest::keyRelease(&rig.window, Qt::Key(-k));
        }
        QCOMPARE(rig.dispatched, dispatched);
        QCOMPARE(rig.window.keys, received);
    }

    void typingContextsAreLeftAlone()
    {
        Rig rig;
        QVERIFY(rig.manager->registerHotkey(1, QStringLiteral("A+S")));
        // Ctrl+A is select-all, not a chord start.
        QTest::keyPress(&rig.window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyRelease(&rig.window, Qt::Key_A, Qt::ControlModifier);
        // (QTest presses and releases Ctrl around it.)
        QCOMPARE(rig.window.keys.filter(QStringLiteral("A")), (QStringList{"+A", "-A"}));
        // Words typed into a field go through as typed.
        QLineEdit edit(&rig.window);
        edit.show();
        edit.setFocus();
        QTest::keyClicks(&edit, QStringLiteral("as"));
        QCOMPARE(edit.text(), QStringLiteral("as"));
        QVERIFY(rig.dispatched.isEmpty());
        // Without any chord nothing is held back.
        rig.manager->unregisterHotkey(1);
        rig.window.keys.clear();
        QTest::keyPress(&rig.window, Qt::Key_A);
        QCOMPARE(rig.window.keys, QStringList{"+A"});
    }
};

TIVRA_TEST_MAIN(TestLocalHotkeys)
#include "tst_localhotkeys.moc"
