// The popup for a hotkey shared by several scripts, on the fake desktop:
// where it goes (caret, window frame with the bottom offset, pointer), how it
// is kept inside the work area, its keys, and closing when the target goes.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "dock/ScriptHotkeyPopup.h"
#include "library/ScriptListItem.h"
#include "platform/Win32Constants.h"

#include <QGuiApplication>
#include <QScreen>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;
namespace desk = tivra::testing::desk;
namespace w32 = tivra::platform::w32;

namespace {

QList<Script> scripts(int n)
{
    QList<Script> out;
    for (int i = 1; i <= n; ++i) {
        Script s;
        s.id = i;
        s.title = QStringLiteral("s%1").arg(i);
        out.append(s);
    }
    return out;
}

struct Rig
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    desk::ChatClient chat;
    QList<QPair<int, WindowId>> sent;
    ScriptHotkeyPopup *popup = nullptr;

    Rig()
    {
        AppSettings::instance().setListFontSize(13);
        chat = desk::addClient(fake, desk::Client::WeChat, {100, 100, 700, 500});
        popup = new ScriptHotkeyPopup(
            [this](const Script &s, WindowId w) {
                sent.append({s.id, w});
                return true;
            },
            nullptr);
    }
    ~Rig() { delete popup; }
};

} // namespace

class TestHotkeyPopup : public QObject
{
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<bool>("withTarget");
        QTest::addColumn<bool>("caret");
        QTest::addColumn<int>("bottomOffset");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const int h = 27 * 3 + 74;
        // The frame bounds of the target are its rectangle less 7 px left, right and bottom.
        QTest::newRow("frame corner") << true << false << 0 << QPoint() << QPoint(107 + 8, 493 - 8 - h);
        QTest::newRow("frame corner raised") << true << false << 56 << QPoint() << QPoint(115, 493 - 8 - 56 - h);
        QTest::newRow("above the caret") << true << true << 0 << QPoint() << QPoint();  // from the caret, below
        QTest::newRow("pointer, pushed in from the top left")
            << false << false << 0 << QPoint(2, 20) << QPoint(area.left() + 8, area.top() + 8);
        QTest::newRow("pointer, pulled in from the right")
            << false << false << 0 << QPoint(area.right() - 20, 400) << QPoint(area.right() - 8 - 440, 400 - h - 8);
        QTest::newRow("pointer, pulled up from the bottom")
            << false << false << 0 << QPoint(30, area.bottom() + 200)
            << QPoint(area.left() + 30, area.bottom() - 8 - h);
    }
    void placement()
    {
        QFETCH(bool, withTarget);
        QFETCH(bool, caret);
        QFETCH(int, bottomOffset);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, expected);
        Rig rig;
        if (caret) {
            Windows::GuiThreadInfo info;
            info.caret = rig.chat.window;
            info.caretRect = {50, 260, 52, 280};
            rig.fake.setGuiThreadInfo(rig.chat.tid, info);
            // The card's bottom edge 8 px above the caret's top.
            const QPoint p = *rig.fake.windows().clientToScreen(rig.chat.window, QPoint(50, 260));
            expected = p - QPoint(0, 27 * 3 + 74 + 8);
        }
        if (!cursor.isNull())
            rig.fake.setCursor(cursor);
        rig.popup->showPopup(QStringLiteral("Ctrl+Shift+1"), scripts(3), withTarget ? rig.chat.window : 0,
                             bottomOffset);
        QVERIFY(rig.popup->isVisible());
        QCOMPARE(rig.popup->size(), QSize(440, 27 * 3 + 74));
        QCOMPARE(rig.popup->pos(), expected);
    }

    void keys()
    {
        Rig rig;
        rig.popup->showPopup(QStringLiteral("Ctrl+Shift+1"), scripts(3), rig.chat.window, 0);
        QCOMPARE(rig.popup->badgeText(), QStringLiteral("Ctrl, Shift, 1"));
        const int down = static_cast<int>(w32::WM_KEYDOWN);
        QVERIFY(!rig.popup->handleKey('A', down));
        QVERIFY(!rig.popup->handleKey(w32::VK_DOWN, static_cast<int>(w32::WM_KEYUP)));
        QVERIFY(rig.popup->handleKey('5', down));  // no fifth row: nothing
        QCOMPARE(rig.popup->currentIndex(), 0);
        QVERIFY(rig.popup->handleKey(w32::VK_UP, down));  // wraps to the last
        QCOMPARE(rig.popup->currentIndex(), 2);
        QVERIFY(rig.popup->handleKey(w32::VK_DOWN, down));  // and back to the first
        QCOMPARE(rig.popup->currentIndex(), 0);
        QVERIFY(rig.popup->handleKey(w32::VK_DOWN, down));
        QVERIFY(rig.popup->handleKey(w32::VK_SPACE, down));
        QCOMPARE(rig.sent, (QList<QPair<int, WindowId>>{{2, rig.chat.window}}));
        QVERIFY(!rig.popup->isVisible());
        QVERIFY(!rig.popup->handleKey(w32::VK_RETURN, down));  // hidden: not used
    }

    void manyScriptsKeepDigitsForTheFirstNine()
    {
        Rig rig;
        rig.popup->showPopup(QStringLiteral("F8"), scripts(12), rig.chat.window, 0);
        QCOMPARE(rig.popup->hintText(), QStringLiteral("↑↓切换 · 空格确认 · Esc关闭"));
        QCOMPARE(rig.popup->height(), 27 * 8 + 74);
        // The first nine rows carry their digit; no row previews or sends on hover.
        const QList<ScriptListItem *> rows = rig.popup->findChildren<ScriptListItem *>();
        QCOMPARE(rows.size(), 12);
        QList<int> numbers;
        for (ScriptListItem *row : rows) {
            numbers << row->quickPickNumber();
            QVERIFY(!row->isHoverPreviewEnabled());
            QVERIFY(!row->isHoverSendEnabled());
        }
        std::sort(numbers.begin(), numbers.end());
        QCOMPARE(numbers, (QList<int>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QVERIFY(rig.popup->handleKey('9', static_cast<int>(w32::WM_KEYDOWN)));
        QCOMPARE(rig.sent.size(), 1);
        QCOMPARE(rig.sent.at(0).first, 9);
        rig.popup->showPopup(QStringLiteral("F8"), scripts(3), rig.chat.window, 0);
        QCOMPARE(rig.popup->hintText(), QStringLiteral("数字键选中 · ↑↓切换 · 空格确认 · Esc关闭"));
    }

    void closesWhenTheTargetGoes()
    {
        Rig rig;
        rig.popup->showPopup(QStringLiteral("F8"), scripts(2), rig.chat.window, 0);
        rig.fake.minimizeWindow(rig.chat.window, true);
        QTRY_VERIFY(!rig.popup->isVisible());
        QVERIFY(rig.sent.isEmpty());
        // An outside press closes it; one inside does not.
        rig.fake.minimizeWindow(rig.chat.window, false);
        rig.popup->showPopup(QStringLiteral("F8"), scripts(2), rig.chat.window, 0);
        const QPoint inside = rig.popup->frameGeometry().center();
        QVERIFY(!rig.popup->handleMouseDown(inside.x(), inside.y()));
        QVERIFY(rig.popup->isVisible());
        QVERIFY(rig.popup->handleMouseDown(inside.x() + 1000, inside.y()));
        QVERIFY(!rig.popup->isVisible());
    }
};

TIVRA_TEST_MAIN(TestHotkeyPopup)
#include "tst_hotkeypopup.moc"
