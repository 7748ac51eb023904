// The hotkey text format: the modifier-combination and single-key parser, the
// chord parser, validity, the function-hotkey resolver and the conflict test.

#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "dock/GlobalHotkeyManager.h"

class TestHotkeyText : public QObject
{
    Q_OBJECT

private slots:
    void parseHotkey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("mods");
        QTest::addColumn<uint>("vk");
        QTest::newRow("empty") << "" << false << 0u << 0u;
        QTest::newRow("lone plus") << "+" << false << 0u << 0u;
        QTest::newRow("ctrl plus") << "Ctrl+" << false << 0u << 0u;
        QTest::newRow("ctrl plus plus a") << "Ctrl++A" << false << 0u << 0u;
        QTest::newRow("single letter") << "A" << true << 0u << 0x41u;
        QTest::newRow("lshift") << "LSHIFT" << true << 0u << 0xA0u;
        QTest::newRow("esc") << "ESC" << false << 0u << 0u;
        QTest::newRow("space") << "SPACE" << false << 0u << 0u;
        QTest::newRow("lower key") << "Ctrl+Shift+z" << true << 6u << 0x5Au;
        QTest::newRow("lower modifier word") << "Ctrl + shift + z" << false << 0u << 0u;
        QTest::newRow("ctrl lower") << "ctrl+A" << false << 0u << 0u;
        QTest::newRow("two keys") << "A+B" << false << 0u << 0u;
        QTest::newRow("shift lcontrol") << "Shift+LCONTROL" << true << 4u << 0xA2u;
        QTest::newRow("win") << "Win+E" << true << 8u << 0x45u;
        QTest::newRow("three mods") << "Ctrl+Alt+Shift+F12" << true << 7u << 0x7Bu;
        QTest::newRow("reordered") << "Alt+Ctrl+F12" << true << 3u << 0x7Bu;
        QTest::newRow("repeated") << "Ctrl+Ctrl+Q" << true << 2u << 0x51u;
        QTest::newRow("spaces") << " Ctrl + Q " << true << 2u << 0x51u;
        QTest::newRow("pageup") << "Alt+pageup" << true << 1u << 0x21u;
        QTest::newRow("printscreen") << "PRINTSCREEN" << true << 0u << 0x2Cu;
        QTest::newRow("f13") << "F13" << false << 0u << 0u;
    }
    void parseHotkey()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(uint, mods);
        QFETCH(uint, vk);
        uint m = 99, v = 99;
        QCOMPARE(GlobalHotkeyManager::parseHotkey(text, &m, &v), ok);
        QCOMPARE(m, mods);
        QCOMPARE(v, vk);
    }

    void parseChord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("lead");
        QTest::addColumn<uint>("trail");
        QTest::newRow("g+3") << "G+3" << true << 0x47u << 0x33u;
        QTest::newRow("3+g") << "3+g" << true << 0x33u << 0x47u;
        QTest::newRow("same key") << "G+G" << false << 0u << 0u;
        QTest::newRow("case twin") << "A+a" << false << 0u << 0u;
        QTest::newRow("excluded") << "LSHIFT+A" << false << 0u << 0u;
        QTest::newRow("modifier") << "Ctrl+A" << false << 0u << 0u;
        QTest::newRow("upper modifier") << "CTRL+A" << false << 0u << 0u;
        QTest::newRow("three") << "A+B+C" << false << 0u << 0u;
        QTest::newRow("fkeys") << "F1+HOME" << true << 0x70u << 0x24u;
    }
    void parseChord()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(uint, lead);
        QFETCH(uint, trail);
        uint l = 99, t = 99;
        QCOMPARE(GlobalHotkeyManager::parseChordHotkey(text, &l, &t), ok);
        QCOMPARE(l, lead);
        QCOMPARE(t, trail);
    }

    void validity()
    {
        QVERIFY(!GlobalHotkeyManager::isValidHotkey(QString()));
        QVERIFY(GlobalHotkeyManager::isValidHotkey(QStringLiteral("G+3")));
        QVERIFY(GlobalHotkeyManager::isValidHotkey(QStringLiteral("F8")));
        QVERIFY(!GlobalHotkeyManager::isValidHotkey(QStringLiteral("Ctrl+G+3")));
        QCOMPARE(GlobalHotkeyManager::keyNameTable().size(), 61);
    }

    void resolveFunctionHotkeys_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("windowToggle");
        QTest::addColumn<QString>("dockBar");
        QTest::newRow("single key") << "F8" << "Ctrl+Q" << "Ctrl+Shift+Z";
        QTest::newRow("chord") << "G+3" << "Ctrl+Q" << "Ctrl+Shift+Z";
        QTest::newRow("modifier alone") << "LCONTROL" << "Ctrl+Q" << "Ctrl+Shift+Z";
        QTest::newRow("garbage") << "??" << "Ctrl+Q" << "Ctrl+Shift+Z";
        QTest::newRow("empty") << "" << "Ctrl+Q" << "Ctrl+Shift+Z";
        QTest::newRow("trimmed") << "  Ctrl+F8 " << "Ctrl+F8" << "Ctrl+F8";
    }
    void resolveFunctionHotkeys()
    {
        QFETCH(QString, configured);
        QFETCH(QString, windowToggle);
        QFETCH(QString, dockBar);
        QCOMPARE(GlobalHotkeyManager::effectiveWindowToggleHotkey(configured), windowToggle);
        QCOMPARE(GlobalHotkeyManager::effectiveDockSearchBarHotkey(configured), dockBar);
    }

    void functionConflict()
    {
        AppSettings &s = AppSettings::instance();
        s.setWindowToggleHotkey(QStringLiteral("Ctrl+Q"));
        s.setDockAiRecommendHotkey(QStringLiteral("F9"));  // falls back to Ctrl+Shift+A
        QString name = QStringLiteral("unchanged");
        QVERIFY(!GlobalHotkeyManager::functionHotkeyConflict(QStringLiteral("ctrl+q"), &name));
        QCOMPARE(name, QStringLiteral("unchanged"));
        QVERIFY(!GlobalHotkeyManager::functionHotkeyConflict(QString(), &name));
        QVERIFY(GlobalHotkeyManager::functionHotkeyConflict(QStringLiteral("Ctrl+Q"), &name));
        QCOMPARE(name, QStringLiteral("显示/隐藏主界面"));
        QVERIFY(GlobalHotkeyManager::functionHotkeyConflict(QStringLiteral("Ctrl+Shift+A"), nullptr));
        QVERIFY(!GlobalHotkeyManager::functionHotkeyConflict(QStringLiteral("F9"), nullptr));
        // Same combination, different text: no conflict.
        QVERIFY(!GlobalHotkeyManager::functionHotkeyConflict(QStringLiteral("Shift+Ctrl+A"), nullptr));
    }
};

TIVRA_TEST_MAIN_CORE(TestHotkeyText)
#include "tst_hotkeytext.moc"
