// The script row under the mouse and the keyboard, on the fake platform's
// virtual clock: the 300 ms hover preview, the send button, clicks and double
// clicks, Ctrl+Up/Down, bookmark folding, the deferred context menu with its
// duplicate guard, and the menus per row kind and team rule (the rule holds
// for the commands themselves, not only for the menu).

#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "library/ScriptListItem.h"
#include "library/categories/widgets/PopupMenuRunner.h"
#include "platform/fake/FakePlatform.h"
#include "support/TestEnvironment.h"
#include "RowFixtures.h"

#include <QAction>
#include <QCursor>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace tivra::platform;
using namespace tivra::platform::testing;

namespace {

Script makeScript(int id, int sortOrder, int itemType = 0)
{
    return rowfixtures::script(id, sortOrder, QStringLiteral("Row %1").arg(id), QStringLiteral("content of %1").arg(id),
                               itemType);
}

void setAccount(const QString &type, const QString &policy = QStringLiteral("both_visible"), int teamId = 7)
{
    QJsonObject data{{QStringLiteral("account_type"), type}, {QStringLiteral("team_id"), teamId}};
    data.insert(QStringLiteral("team_subscription"), QJsonObject{{QStringLiteral("content_policy"), policy}});
    CloudService::instance()->parseAccountContext(data);
}

// One line per entry: "path", " [off]" when disabled (with the tooltip of a
// disabled entry), ">" after a submenu, "-" for separators.
QStringList describeMenu(QMenu *menu, const QString &prefix = QString())
{
    QStringList lines;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            lines << prefix + QLatin1Char('-');
            continue;
        }
        QString line = prefix + action->text();
        if (action->menu())
            line += QLatin1Char('>');
        if (!action->isEnabled())
            line += action->toolTip().isEmpty() || action->toolTip() == action->text()
                        ? QStringLiteral(" [off]")
                        : QStringLiteral(" [off: %1]").arg(action->toolTip());
        lines << line;
        if (action->menu())
            lines << describeMenu(action->menu(), action->text() + QLatin1Char('/'));
    }
    return lines;
}

QAction *findEntry(QMenu *menu, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (QAction *action : menu->actions()) {
        if (action->text() != parts.first())
            continue;
        if (parts.size() == 1)
            return action;
        return action->menu() ? findEntry(action->menu(), parts.mid(1).join(QLatin1Char('/'))) : nullptr;
    }
    return nullptr;
}

// Rows of one category in a shown window, on the fake platform.
struct Rig {
    FakePlatform fake;
    ScopedPlatform use{fake};
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    QList<ScriptListItem *> rows;
    // What the menu runner saw, and the entry it should choose (path).
    QList<QStringList> menusShown;
    QList<QPoint> menuPositions;
    QString choose;

    explicit Rig(const QList<Script> &scripts)
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const Script &s : scripts) {
            auto *row = new ScriptListItem(s, &window);
            layout->addWidget(row);
            rows << row;
        }
        layout->addStretch();
        window.setGeometry(100, 100, 400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        categorywidgets::setMenuRunnerForTesting([this](QMenu *menu, const QPoint &pos) {
            menusShown << describeMenu(menu);
            menuPositions << pos;
            return choose.isEmpty() ? nullptr : findEntry(menu, choose);
        });
    }
    ~Rig()
    {
        categorywidgets::setMenuRunnerForTesting(nullptr);
        rowfixtures::pointTo(QPoint(0, 0));
    }

    void hover(QWidget *w) { rowfixtures::pointTo(w->mapToGlobal(w->rect().center())); }
    void unhover() { rowfixtures::pointTo(QPoint(5, 5)); }
    QWindow *handle() { return window.windowHandle(); }
    QPoint inWindow(QWidget *w) { return w->mapTo(&window, w->rect().center()); }
    void rightPress(QWidget *w) { QTest::mousePress(handle(), Qt::RightButton, {}, inWindow(w)); }
    void rightRelease(QWidget *w) { QTest::mouseRelease(handle(), Qt::RightButton, {}, inWindow(w)); }
    void rightClick(QWidget *w)
    {
        rightPress(w);
        rightRelease(w);
    }
};

} // namespace

class TestRowInteraction : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        setAccount(QStringLiteral("personal"), QStringLiteral("both_visible"), 0);
        AppSettings::instance().setScriptSingleLineDisplay(true);
    }

    void hoverAsksForAPreviewAfter300ms()
    {
        Rig rig({makeScript(1, 1), makeScript(2, 2, 1)});
        ScriptListItem *row = rig.rows.at(0);
        QSignalSpy preview(row, &ScriptListItem::requestPreview);
        QSignalSpy hovered(row, &ScriptListItem::hovered);
        QSignalSpy closed(row, &ScriptListItem::closePreview);

        rig.hover(row);
        QCOMPARE(hovered.count(), 1);
        QVERIFY(row->isHoverTimerActive());
        rig.fake.advance(299);
        QCOMPARE(preview.count(), 0);
        rig.fake.advance(1);
        QCOMPARE(preview.count(), 1);
        QCOMPARE(preview.first().at(0).toString(), QStringLiteral("<p>content of 1</p>"));
        QCOMPARE(preview.first().at(1).toPoint(), QCursor::pos());
        QCOMPARE(preview.first().at(2).toInt(), 1);

        // Leaving stops a pending timer and asks the preview to close.
        rig.hover(row);
        rig.unhover();
        QVERIFY(closed.count() >= 1);
        QVERIFY(!row->isHoverTimerActive());

        // A bookmark row never starts the timer.
        ScriptListItem *mark = rig.rows.at(1);
        QSignalSpy markPreview(mark, &ScriptListItem::requestPreview);
        rig.hover(mark);
        QVERIFY(!mark->isHoverTimerActive());
        rig.fake.advance(1000);
        QCOMPARE(markPreview.count(), 0);
    }

    void hoverPreviewSwitch()
    {
        Rig rig({makeScript(1, 1)});
        ScriptListItem *row = rig.rows.first();
        QSignalSpy closed(row, &ScriptListItem::closePreview);
        QSignalSpy preview(row, &ScriptListItem::requestPreview);
        rig.hover(row);
        QVERIFY(row->isHoverTimerActive());
        row->setHoverPreviewEnabled(false);   // timer running: one close
        QCOMPARE(closed.count(), 1);
        row->stopHoverTimer(false);           // idle: nothing
        QCOMPARE(closed.count(), 1);
        rig.fake.advance(500);
        QCOMPARE(preview.count(), 0);
        rig.unhover();
        rig.hover(row);                       // switched off: no timer on entering
        QVERIFY(!row->isHoverTimerActive());
        row->setHoverPreviewEnabled(true);
        rig.unhover();
        rig.hover(row);
        rig.fake.advance(300);
        QCOMPARE(preview.count(), 1);
        // A timer that fires after the pointer left sends nothing.
        rig.unhover();
        rig.hover(row);
        row->setAttribute(Qt::WA_UnderMouse, false);
        rig.fake.advance(300);
        QCOMPARE(preview.count(), 1);
    }

    void sendButtonOverTheMarkIcon()
    {
        Rig rig({makeScript(1, 1)});
        ScriptListItem *row = rig.rows.first();
        QVERIFY(!row->sendButton() || row->sendButton()->isHidden());
        row->setHovered(true);
        QPushButton *send = row->sendButton();
        QVERIFY(send && send->isVisible());
        QCOMPARE(send->objectName(), QStringLiteral("sendButton"));
        QCOMPARE(send->geometry(), row->indicatorLabel()->geometry());
        QSignalSpy hoverSend(row, &ScriptListItem::hoverSendRequested);
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(hoverSend.count(), 1);
        QCOMPARE(hoverSend.first().first().toInt(), 1);
        row->setHovered(false);
        QVERIFY(send->isHidden());
        // Lists that do not send (reorder dialog, pick list) switch it off.
        row->setHoverSendEnabled(false);
        row->setHovered(true);
        QVERIFY(send->isHidden());
        QCOMPARE(send->focusPolicy(), Qt::NoFocus);
    }

    void clicksKeysAndFolding()
    {
        Rig rig({makeScript(10, 1, 1), makeScript(11, 1), makeScript(12, 2)});
        ScriptListItem *mark = rig.rows.at(0);
        ScriptListItem *first = rig.rows.at(1);
        QSignalSpy clicked(first, &ScriptListItem::clicked);
        QSignalSpy doubled(first, &ScriptListItem::doubleClicked);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(first->hasFocus());
        QTest::mouseDClick(first, Qt::LeftButton);
        QCOMPARE(doubled.count(), 1);
        QCOMPARE(doubled.first().first().toInt(), 11);

        // Ctrl+Up/Down carry the sort order, also on the first row.
        QSignalSpy up(first, &ScriptListItem::moveUpRequested);
        QSignalSpy down(first, &ScriptListItem::moveDownRequested);
        QTest::keyClick(first, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(first, Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(first, Qt::Key_Up);
        QCOMPARE(up.count(), 1);
        QCOMPARE(up.first(), (QList<QVariant>{11, 1}));
        QCOMPARE(down.count(), 1);
        QSignalSpy markUp(mark, &ScriptListItem::moveUpRequested);
        QTest::keyClick(mark, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(markUp.count(), 1);

        // Folding: only with the toggle visible; the expand button folds too.
        QSignalSpy folded(mark, &ScriptListItem::bookmarkExpandToggled);
        QTest::mouseClick(mark, Qt::LeftButton);
        QCOMPARE(folded.count(), 0);
        QVERIFY(mark->isBookmarkExpanded());
        mark->setBookmarkToggleVisible(true);
        QVERIFY(mark->expandButton()->isVisible());
        QTest::mouseClick(mark, Qt::LeftButton, {}, QPoint(mark->width() - 10, mark->height() / 2));
        QCOMPARE(folded.count(), 1);
        QVERIFY(!mark->isBookmarkExpanded());
        QTest::mouseClick(mark->expandButton(), Qt::LeftButton);
        QCOMPARE(folded.count(), 2);
        QVERIFY(mark->isBookmarkExpanded());
        mark->setBookmarkExpanded(false);   // silent
        QCOMPARE(folded.count(), 2);
        QVERIFY(!mark->isBookmarkExpanded());
    }

    void teamRuleHoldsForKeys()
    {
        Rig rig({makeScript(1, 1), makeScript(2, 2)});
        Script teamScript = rig.rows.at(0)->script();
        teamScript.teamId = 7;
        rig.rows.at(0)->updateScript(teamScript);
        setAccount(QStringLiteral("team_member"));
        QSignalSpy upTeam(rig.rows.at(0), &ScriptListItem::moveUpRequested);
        QSignalSpy upOwn(rig.rows.at(1), &ScriptListItem::moveDownRequested);
        QTest::keyClick(rig.rows.at(0), Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(rig.rows.at(0), Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(rig.rows.at(1), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(upTeam.count(), 0);
        QCOMPARE(upOwn.count(), 1);   // the member's own script may move
        setAccount(QStringLiteral("team_member"), QStringLiteral("team_only"));
        QTest::keyClick(rig.rows.at(1), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(upOwn.count(), 1);
    }

    void contextMenuWaitsForTheRelease()
    {
        Rig rig({makeScript(1, 1), makeScript(2, 2)});
        ScriptListItem *row = rig.rows.first();
        QSignalSpy closed(row, &ScriptListItem::closePreview);
        QSignalSpy suppressed(row, &ScriptListItem::previewSuppressed);
        QSignalSpy finished(row, &ScriptListItem::contextMenuFinished);
        QSignalSpy clicked(row, &ScriptListItem::clicked);

        rig.hover(row);
        QVERIFY(row->isHoverTimerActive());
        rig.rightPress(row);   // the press asks for the menu (X11 convention)
        QVERIFY(row->isContextMenuOpen());
        QVERIFY(!row->isHoverTimerActive());
        QVERIFY(row->isPreviewSuspended());
        QVERIFY(row->isSelected());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(suppressed.count(), 1);
        QVERIFY(closed.count() >= 1);
        rig.fake.advance(200);   // the button is still down: the menu waits
        QCOMPARE(rig.menusShown.size(), 0);
        rig.rightRelease(row);
        rig.fake.advance(10);
        QCOMPARE(rig.menusShown.size(), 1);
        QCOMPARE(rig.menuPositions.first(), row->mapToGlobal(row->rect().center()) + QPoint(2, 2));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!row->isContextMenuOpen());
        // The preview stays suspended until the pointer leaves the row.
        rig.hover(row);
        QVERIFY(!row->isHoverTimerActive());
        rig.unhover();
        QVERIFY(!row->isPreviewSuspended());

        // A button held down for good: shown after the 50th re-check anyway.
        rig.fake.advance(1000);
        rig.rightPress(rig.rows.at(1));
        rig.fake.advance(490);
        QCOMPARE(rig.menusShown.size(), 1);
        rig.fake.advance(20);
        QCOMPARE(rig.menusShown.size(), 2);
        rig.rightRelease(rig.rows.at(1));
    }

    void oneMenuPerGesture()
    {
        Rig rig({makeScript(1, 1)});
        ScriptListItem *row = rig.rows.first();
        const QPoint at = row->mapToGlobal(QPoint(20, 5));
        auto request = [&](QPoint global) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, row->mapFromGlobal(global), global);
            QApplication::sendEvent(row, &event);
        };
        request(at);
        rig.fake.advance(399);
        request(at + QPoint(6, 6));   // the same gesture delivered twice
        rig.fake.advance(0);
        QCOMPARE(rig.menusShown.size(), 1);

        rig.fake.advance(1);
        request(at);                  // 400 ms after the first request: considered again
        rig.fake.advance(0);
        QCOMPARE(rig.menusShown.size(), 2);
        rig.fake.advance(100);
        request(at + QPoint(7, 6));   // 13 px away
        rig.fake.advance(0);
        QCOMPARE(rig.menusShown.size(), 3);

        // While a menu waits (button down), a new request is logged and ignored,
        // and the search-result entry ignores it silently.
        rig.fake.advance(1000);
        rig.rightPress(row);
        QVERIFY(row->isContextMenuOpen());
        rig.fake.advance(450);
        request(row->mapToGlobal(QPoint(300, 5)));
        row->showContextMenuAt(row->mapToGlobal(QPoint(150, 5)));
        rig.rightRelease(row);
        rig.fake.advance(20);
        QCOMPARE(rig.menusShown.size(), 4);
        QVERIFY(!row->isContextMenuOpen());
    }

    void rightClickOnTheButtonsOpensTheRowMenu()
    {
        Rig rig({makeScript(1, 1), makeScript(2, 2, 1)});
        ScriptListItem *row = rig.rows.at(0);
        ScriptListItem *mark = rig.rows.at(1);
        row->setHovered(true);
        mark->setBookmarkToggleVisible(true);
        QSignalSpy rowFinished(row, &ScriptListItem::contextMenuFinished);
        QSignalSpy markFinished(mark, &ScriptListItem::contextMenuFinished);
        rig.rightClick(row->sendButton());
        rig.fake.advance(20);
        QCOMPARE(rowFinished.count(), 1);
        QCOMPARE(rig.menuPositions.last(), row->sendButton()->mapToGlobal(row->sendButton()->rect().center())
                                               + QPoint(2, 2));
        rig.rightClick(mark->expandButton());
        rig.fake.advance(20);
        QCOMPARE(markFinished.count(), 1);
        QCOMPARE(rig.menusShown.last().first(), QStringLiteral("复制内容> [off]"));
        // The send button comes back over a row that is still hovered.
        QVERIFY(row->sendButton()->isVisible());
    }

    void rowGoneBeforeTheMenuShows()
    {
        Rig rig({makeScript(1, 1)});
        ScriptListItem *row = rig.rows.takeFirst();
        rig.rightPress(row);
        QVERIFY(row->isContextMenuOpen());
        delete row;
        rig.rightRelease(&rig.window);
        rig.fake.advance(100);
        QCOMPARE(rig.menusShown.size(), 0);

        // A menu destroyed before it showed: the row ends the opening itself.
        ScriptListItem other(makeScript(2, 2), &rig.window);
        other.show();
        QSignalSpy finished(&other, &ScriptListItem::contextMenuFinished);
        other.openContextMenuFromGlobal(other.mapToGlobal(QPoint(5, 5)));
        for (QMenu *menu : other.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
            delete menu;
        rig.fake.advance(0);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!other.isContextMenuOpen());
        QCOMPARE(rig.menusShown.size(), 0);
    }

    void menus_data()
    {
        QTest::addColumn<int>("kind");        // 0 script, 1 bookmark, 2 generated script
        QTest::addColumn<int>("position");    // 0 middle, 1 first and only
        QTest::addColumn<bool>("forSearch");
        QTest::addColumn<QString>("account"); // personal, member, teamonly
        QTest::addColumn<QStringList>("expected");

        const QString member = QStringLiteral("团队成员无权修改团队话术");
        const QString teamOnly = QStringLiteral("您当前处于团队同步模式，无法进行修改");
        const QString dragTip = QStringLiteral("打开批量排序窗口，支持多选拖拽调整顺序");
        auto off = [](const QString &entry, const QString &tip = QString()) {
            return tip.isEmpty() ? entry + QStringLiteral(" [off]") : QStringLiteral("%1 [off: %2]").arg(entry, tip);
        };
        const QStringList copy = {QStringLiteral("复制内容>"), QStringLiteral("复制内容/复制文本"),
                                  QStringLiteral("复制内容/复制图片"), QStringLiteral("复制内容/复制文本和图片"),
                                  QStringLiteral("发送内容"), QStringLiteral("-")};
        const QStringList copyOff = {off(QStringLiteral("复制内容>")), off(QStringLiteral("复制内容/复制文本")),
                                     off(QStringLiteral("复制内容/复制图片")),
                                     off(QStringLiteral("复制内容/复制文本和图片")), off(QStringLiteral("发送内容")),
                                     QStringLiteral("-")};

        QTest::newRow("script in the list")
            << 0 << 0 << false << "personal"
            << copy + QStringList{"编辑话术", "设置背景色", "设置文字颜色", "快捷键>", "快捷键/设置快捷键",
                                  "快捷键/删除快捷键", "-", "排序>", "排序/向上移动", "排序/向下移动", "排序/-",
                                  "排序/批量排序", "移动到...", "-", "插入话术", "插入书签", "-", "删除话术"};
        QTest::newRow("first and last script, no hotkey")
            << 0 << 1 << false << "personal"
            << copy + QStringList{"编辑话术", "设置背景色", "设置文字颜色", "快捷键>", "快捷键/设置快捷键",
                                  off("快捷键/删除快捷键"), "-", "排序>", off("排序/向上移动", "已经是第一个话术"),
                                  off("排序/向下移动", "已经是最后一个话术"), "排序/-", "排序/批量排序", "移动到...",
                                  "-", "插入话术", "插入书签", "-", "删除话术"};
        QTest::newRow("bookmark in the list")
            << 1 << 0 << false << "personal"
            << copyOff + QStringList{"编辑书签", "设置背景色", "设置文字颜色", off("快捷键>"), "快捷键/设置快捷键",
                                     "快捷键/删除快捷键", "-", "排序>", "排序/向上移动", "排序/向下移动",
                                     "排序/-", off("排序/批量排序", dragTip), "移动整段到...", "-", "插入话术",
                                     "插入书签", "-", "删除书签"};
        QTest::newRow("script as a search result")
            << 0 << 0 << true << "personal"
            << copy + QStringList{"编辑话术", "设置背景色", "设置文字颜色", "快捷键>", "快捷键/设置快捷键",
                                  "快捷键/删除快捷键", "-", "删除话术"};
        QTest::newRow("bookmark as a search result")
            << 1 << 0 << true << "personal"
            << copyOff + QStringList{"编辑书签", "设置背景色", "设置文字颜色", off("快捷键>"), "快捷键/设置快捷键",
                                     "快捷键/删除快捷键"};
        QTest::newRow("team member, team script")
            << 0 << 0 << false << "member"
            << copy + QStringList{off("编辑话术", member), off("设置背景色", member), off("设置文字颜色", member),
                                  off("快捷键>", member), "快捷键/设置快捷键", "快捷键/删除快捷键", "-",
                                  off("排序>", member), "排序/向上移动", "排序/向下移动", "排序/-",
                                  off("排序/批量排序", member), off("移动到...", member), "-",
                                  off("插入话术", member), off("插入书签", member), "-", off("删除话术", member)};
        QTest::newRow("team-only member, search result")
            << 0 << 0 << true << "teamonly"
            << copy + QStringList{off("编辑话术", teamOnly), off("设置背景色", teamOnly),
                                  off("设置文字颜色", teamOnly), off("快捷键>", teamOnly), "快捷键/设置快捷键",
                                  "快捷键/删除快捷键", "-", off("删除话术", teamOnly)};
        QTest::newRow("generated script")
            << 2 << 0 << false << "member" << QStringList{"复制内容", "发送内容", "-", "编辑话术"};
        QTest::newRow("generated script, team-only member")
            << 2 << 0 << false << "teamonly"
            << QStringList{"复制内容", "发送内容", "-", off("编辑话术", "您当前处于团队同步模式，无法保存话术")};
    }

    void menus()
    {
        QFETCH(int, kind);
        QFETCH(int, position);
        QFETCH(bool, forSearch);
        QFETCH(QString, account);
        QFETCH(QStringList, expected);

        Script s = makeScript(1, position == 1 ? 1 : 2, kind == 1 ? 1 : 0);
        s.teamId = 7;
        s.hotkey = position == 1 ? QString() : QStringLiteral("Ctrl+1");
        s.isTemporary = kind == 2;
        QList<Script> scripts{s};
        if (position == 0)
            scripts = {makeScript(2, 1), s, makeScript(3, 3)};
        Rig rig(scripts);
        if (account == QLatin1String("member"))
            setAccount(QStringLiteral("team_member"));
        else if (account == QLatin1String("teamonly"))
            setAccount(QStringLiteral("team_member"), QStringLiteral("team_only"));
        ScriptListItem *row = position == 0 ? rig.rows.at(1) : rig.rows.at(0);
        QMenu *menu = row->createContextMenu(forSearch);
        QCOMPARE(describeMenu(menu), expected);
        QVERIFY(menu->testAttribute(Qt::WA_NoMouseReplay));
        delete menu;
    }

    void entriesCarryTheRecordAtThatMoment()
    {
        Script s = makeScript(4, 2);
        s.color = QStringLiteral("#112233");
        s.textColor = QStringLiteral("#FFFFFF");
        s.hotkey = QStringLiteral("Ctrl+4");
        Rig rig({makeScript(3, 1), s, makeScript(5, 3)});
        ScriptListItem *row = rig.rows.at(1);
        struct Case {
            QString path;
            QByteArray signal;
            QList<QVariant> args;
        };
        const QList<Case> cases = {
            {QStringLiteral("复制内容/复制文本"), SIGNAL(copyTextRequested(int)), {4}},
            {QStringLiteral("复制内容/复制图片"), SIGNAL(copyImageRequested(int)), {4}},
            {QStringLiteral("复制内容/复制文本和图片"), SIGNAL(copyTextAndImageRequested(int)), {4}},
            {QStringLiteral("发送内容"), SIGNAL(sendContentRequested(int)), {4}},
            {QStringLiteral("编辑话术"), SIGNAL(editRequested(int)), {4}},
            {QStringLiteral("设置背景色"), SIGNAL(setColorRequested(int,QString)), {4, QStringLiteral("#112233")}},
            {QStringLiteral("设置文字颜色"), SIGNAL(setTextColorRequested(int,QString)), {4, QStringLiteral("#FFFFFF")}},
            {QStringLiteral("快捷键/设置快捷键"), SIGNAL(setHotkeyRequested(int,QString)), {4, QStringLiteral("Ctrl+4")}},
            {QStringLiteral("快捷键/删除快捷键"), SIGNAL(removeHotkeyRequested(int)), {4}},
            {QStringLiteral("排序/向上移动"), SIGNAL(moveUpRequested(int,int)), {4, 2}},
            {QStringLiteral("排序/向下移动"), SIGNAL(moveDownRequested(int,int)), {4, 2}},
            {QStringLiteral("排序/批量排序"), SIGNAL(dragMoveRequested(int)), {5}},
            {QStringLiteral("移动到..."), SIGNAL(moveToCategoryRequested(int,int)), {4, 5}},
            {QStringLiteral("插入话术"), SIGNAL(insertBeforeRequested(int,int)), {4, 5}},
            {QStringLiteral("插入书签"), SIGNAL(insertBookmarkRequested(int,int)), {4, 5}},
            {QStringLiteral("删除话术"), SIGNAL(deleteRequested(int)), {4}},
        };
        for (const Case &c : cases) {
            QSignalSpy spy(row, c.signal.constData());
            rig.choose = c.path;
            row->openContextMenuFromGlobal(row->mapToGlobal(QPoint(10, 5)));
            rig.fake.advance(500);   // past the duplicate guard of the previous opening
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.first(), c.args);
        }

        // The rule is checked again when the entry runs: an account that became a
        // team member after the menu was built changes nothing.
        Script team = row->script();
        team.teamId = 7;
        row->updateScript(team);
        QMenu *menu = row->createContextMenu(false);
        QSignalSpy edit(row, &ScriptListItem::editRequested);
        QSignalSpy remove(row, &ScriptListItem::deleteRequested);
        QSignalSpy copyText(row, &ScriptListItem::copyTextRequested);
        setAccount(QStringLiteral("team_member"));
        QVERIFY(findEntry(menu, QStringLiteral("编辑话术"))->isEnabled());
        row->runMenuCommand(findEntry(menu, QStringLiteral("编辑话术")));
        row->runMenuCommand(findEntry(menu, QStringLiteral("删除话术")));
        row->runMenuCommand(findEntry(menu, QStringLiteral("复制内容/复制文本")));
        QCOMPARE(edit.count(), 0);
        QCOMPARE(remove.count(), 0);
        QCOMPARE(copyText.count(), 1);   // reading stays allowed
        delete menu;

        // The generated script's edit entry hands over the whole record.
        Script generated = makeScript(-10001, 0);
        generated.isTemporary = true;
        ScriptListItem temp(generated, &rig.window);
        QSignalSpy save(&temp, &ScriptListItem::saveTempScriptRequested);
        QMenu *tempMenu = temp.createContextMenu(false);
        QVERIFY(temp.runMenuCommand(findEntry(tempMenu, QStringLiteral("编辑话术"))));
        QCOMPARE(save.count(), 1);
        QCOMPARE(save.first().first().value<Script>().id, -10001);
        setAccount(QStringLiteral("team_member"), QStringLiteral("team_only"));
        temp.runMenuCommand(findEntry(tempMenu, QStringLiteral("编辑话术")));
        QCOMPARE(save.count(), 1);
        delete tempMenu;
    }
};

TIVRA_TEST_MAIN(TestRowInteraction)
#include "tst_rowinteraction.moc"
