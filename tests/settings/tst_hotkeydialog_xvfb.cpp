// The hotkey dialog on a real X server: keys typed through XTest reach the
// listening box as the user's keys do; a Windows key records nothing and a
// stored Win combination is refused; a combination of another function is
// reported as taken; and listening ends when another window takes the focus.

#include "dock/InputHookThread.h"
#include "support/TestEnvironment.h"
#include "support/XcbKeycodes.h"
#include "ui/settings/HotkeyDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr xcb_keysym_t KeyShiftL = 0xffe1;
constexpr xcb_keysym_t KeySuperL = 0xffeb;

// The user's keyboard, through XTest.
class Keyboard
{
public:
    Keyboard() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~Keyboard() { xcb_disconnect(m_c); }
    bool ok() const { return m_c && !xcb_connection_has_error(m_c); }

    void tap(xcb_keysym_t keysym)
    {
        press(keysym, true);
        press(keysym, false);
    }
    void press(xcb_keysym_t keysym, bool down)
    {
        xcb_test_fake_input(m_c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, XCB_NONE);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // round trip
    }

private:
    xcb_keycode_t keycode(xcb_keysym_t keysym) const { return tivra::test::keycodeOf(m_c, keysym); }

    xcb_connection_t *m_c;
};

bool showActive(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace

class TestHotkeyDialogXvfb : public QObject
{
    Q_OBJECT

    Keyboard m_keys;

private slots:
    void initTestCase() { QVERIFY(m_keys.ok()); }
    void cleanupTestCase() { InputHookThread::destroyInstance(); }

    // Ctrl chosen, Shift typed into the first box and K into the second.
    void recordsAChordTypedByTheUser()
    {
        HotkeyDialog dialog;
        QVERIFY(showActive(&dialog));
        dialog.modifierBox()->setCurrentIndex(1);
        QTest::mouseClick(dialog.key1Box(), Qt::LeftButton);
        QVERIFY(dialog.isListening());
        m_keys.tap(KeyShiftL);
        QTRY_COMPARE(dialog.key1Box()->text(), QStringLiteral("Shift"));
        QVERIFY(!dialog.isListening());
        QTest::mouseClick(dialog.key2Box(), Qt::LeftButton);
        m_keys.tap('k');
        QTRY_COMPARE(dialog.key2Box()->text(), QStringLiteral("K"));
        QCOMPARE(dialog.hotkeyString(), QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(!dialog.isCaptureRegistered());
    }

    // The Windows key names nothing; a stored Win combination is refused.
    void refusesTheWindowsKey()
    {
        HotkeyDialog dialog;
        QVERIFY(showActive(&dialog));
        QTest::mouseClick(dialog.key1Box(), Qt::LeftButton);
        m_keys.press(KeySuperL, true);
        m_keys.tap('a');
        m_keys.press(KeySuperL, false);
        QTRY_COMPARE(dialog.key1Box()->text(), QStringLiteral("A"));
        QCOMPARE(dialog.hotkeyString(), QStringLiteral("A"));

        HotkeyDialog stored(QStringLiteral("Win+A"));
        QVERIFY(showActive(&stored));
        QVERIFY(stored.statusLabel()->text().startsWith(QStringLiteral("不支持使用 Win 键")));
        QVERIFY(!stored.okButton()->isEnabled());
    }

    // Typing another function's hotkey into a function's dialog.
    void warnsOnAConflict()
    {
        HotkeyDialog dialog(QString(), nullptr, -1, HotkeyDialog::WindowToggleHotkey);
        QVERIFY(showActive(&dialog));
        dialog.modifierBox()->setCurrentIndex(1);
        QTest::mouseClick(dialog.key1Box(), Qt::LeftButton);
        m_keys.tap(KeyShiftL);
        QTRY_COMPARE(dialog.key1Box()->text(), QStringLiteral("Shift"));
        QTest::mouseClick(dialog.key2Box(), Qt::LeftButton);
        m_keys.tap('z');
        QTRY_COMPARE(dialog.hotkeyString(), QStringLiteral("Ctrl+Shift+Z"));
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("快捷键 \"Ctrl+Shift+Z\" 已被占用，请更换"));
        QVERIFY(!dialog.okButton()->isEnabled());
    }

    // Another window in front ends the listening; its keys stay its own.
    // (The dialog is modal for this program's windows: the other window
    // stands for another program's here.)
    void listeningEndsWhenAnotherWindowIsActive()
    {
        HotkeyDialog dialog;
        dialog.setWindowModality(Qt::NonModal);
        QVERIFY(showActive(&dialog));
        QTest::mouseClick(dialog.key1Box(), Qt::LeftButton);
        QVERIFY(dialog.isCaptureRegistered());
        QLineEdit other;
        QVERIFY(showActive(&other));
        QTRY_VERIFY(!dialog.isCaptureRegistered());
        m_keys.tap('b');
        QTRY_COMPARE(other.text(), QStringLiteral("b"));
        QCOMPARE(dialog.key1Box()->text(), QString());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X display (the test command starts Xvfb)");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::tivra::test::prepareIsolatedEnvironment("TestHotkeyDialogXvfb");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestHotkeyDialogXvfb tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_hotkeydialog_xvfb.moc"
