// The script list on a real X server, end to end: the pointer resting on a row
// opens the preview inside the screen and the rules close it; a right click
// opens the row's menu once the button is up; a team member's rows offer no
// modifying entries; a double click reaches the send engine on the fake
// desktop. Screenshots of the list with a preview and with a menu open are
// written to the build tree.
//
// Time runs on the fake platform's virtual clock; the X server delivers the
// pointer's enter and leave events and shows the popup and the menu.

#include "support/TestPaths.h"
#include "app/UIManager.h"
#include "app/widgets/ScriptPreviewManager.h"
#include "app/widgets/ScriptPreviewPopup.h"
#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "library/ScriptListItem.h"
#include "platform/X11TestServer.h"
#include "sending/ScriptController.h"
#include "storage/ImageFileManager.h"
#include "support/FakeDesktopFixtures.h"
#include "RowFixtures.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

namespace {

Script row(int id, int order, const QString &title, const QString &plain, const QString &color = {},
           int itemType = 0)
{
    return rowfixtures::script(id, order, title, plain, itemType, color, 9);
}

void setAccount(const QString &type, int teamId)
{
    QJsonObject data{{QStringLiteral("account_type"), type}, {QStringLiteral("team_id"), teamId}};
    data.insert(QStringLiteral("team_subscription"),
                QJsonObject{{QStringLiteral("content_policy"), QStringLiteral("both_visible")}});
    CloudService::instance()->parseAccountContext(data);
}

QString screenshotPath(const QString &name)
{
    QDir().mkpath((::tivra::test::binaryDir() + QStringLiteral("/screenshots")));
    return (::tivra::test::binaryDir() + QStringLiteral("/screenshots/")) + name;
}

// The screen around the window (the popup and the menu are windows of their own).
bool saveScreen(const QRect &area, const QString &name)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(screenshotPath(name));
}

QStringList entries(QMenu *menu)
{
    QStringList lines;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        lines << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" [off]"));
    }
    return lines;
}

} // namespace

class TestRowScenario : public QObject
{
    Q_OBJECT

private:
    FakePlatform *m_fake = nullptr;
    std::unique_ptr<ScopedPlatform> m_use;
    QMainWindow *m_window = nullptr;
    UIManager *m_ui = nullptr;
    ScriptPreviewManager *m_previews = nullptr;
    QList<ScriptListItem *> m_rows;

    // The pointer moves on the X server.
    void pointAt(const QPoint &global) { QCursor::setPos(global); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_fake = new FakePlatform;
        m_use = std::make_unique<ScopedPlatform>(*m_fake);
        setAccount(QStringLiteral("personal"), 0);
        AppSettings::instance().setShowListNumbers(true);
        AppSettings::instance().setScriptSingleLineDisplay(true);
        AppSettings::instance().setListFontSize(13);
        ImageFileManager::instance()->setCurrentUser(28, QStringLiteral("rows"));

        m_window = new QMainWindow;
        m_window->setGeometry(1480, 200, 420, 560);
        m_ui = new UIManager(m_window, m_window);
        m_ui->setupLayout();
        const QList<Script> scripts = {
            row(1, 1, QStringLiteral("售前咨询"), QString(), QStringLiteral("gradient:#4D6BFE,#7B61FF"), 1),
            row(2, 2, QStringLiteral("问候"), QStringLiteral("您好，欢迎光临！请问有什么可以帮您？"),
                QStringLiteral("#FFE4B5")),
            row(3, 3, QStringLiteral("发货时间"), QStringLiteral("一般48小时内发货，偏远地区顺延1-2天。")),
            row(4, 4, QString(), QStringLiteral("亲，这款有现货的，今天下单今天发。")),
            row(5, 5, QStringLiteral("售后处理"), QString(), QStringLiteral("#1F2937"), 1),
            row(6, 6, QStringLiteral("退款"), QStringLiteral("退款申请已收到，我们会在1个工作日内处理完毕，请留意短信通知。"),
                QStringLiteral("gradient:#FF7A45,#FF4D4F")),
            row(7, 7, QStringLiteral("物流查询"),
                QStringLiteral("您的包裹已从杭州发出，预计明天送达。\n如有问题请随时联系我们。")),
        };
        int number = 0;
        m_ui->scriptListLayout()->setAlignment(Qt::AlignTop);   // as the script list does
        for (const Script &s : scripts) {
            auto *item = new ScriptListItem(s, m_ui->scriptListContainer());
            m_ui->scriptListLayout()->addWidget(item);
            if (!item->isBookmark())
                item->setDisplayOrder(++number);
            else
                item->setBookmarkToggleVisible(true);
            item->setOrderNumberVisible(true);
            m_rows << item;
        }
        Script hotkeyed = m_rows.at(2)->script();
        hotkeyed.hotkey = QStringLiteral("Ctrl+1");
        m_rows.at(2)->updateScript(hotkeyed);
        m_rows.at(2)->setDisplayOrder(2);
        ScriptListItem::syncOrderLabelWidths(m_rows);

        // The main window's wiring of the list to its one preview.
        m_previews = new ScriptPreviewManager(m_window);
        for (ScriptListItem *item : std::as_const(m_rows)) {
            QPointer<ScriptListItem> guarded(item);
            connect(item, &ScriptListItem::requestPreview, m_previews,
                    [this, guarded](const QString &html, const QPoint &pos, int id) {
                        m_previews->onScriptPreviewRequested(html, pos, id, guarded);
                    });
            connect(item, &ScriptListItem::closePreview, m_previews, &ScriptPreviewManager::closeScriptPreview);
            connect(item, &ScriptListItem::previewSuppressed, m_previews,
                    &ScriptPreviewManager::suppressPreviewBriefly);
            connect(item, &ScriptListItem::hovered, item, [item] { item->setHovered(true); });
            connect(item, &ScriptListItem::hoverLeft, item, [item] { item->setHovered(false); });
        }
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_VERIFY(m_rows.last()->isVisible() && m_rows.last()->height() > 0);
        pointAt(QPoint(5, 5));
    }

    void cleanupTestCase()
    {
        delete m_window;
        m_use.reset();
        delete m_fake;
    }

    void hoverPreviewInsideTheScreen()
    {
        ScriptListItem *target = m_rows.at(5);   // a row near the right screen edge
        const QPoint on = target->mapToGlobal(QPoint(target->width() - 30, target->height() / 2));
        pointAt(on);
        QTRY_VERIFY(target->underMouse());
        QTRY_VERIFY(target->sendButton() && target->sendButton()->isVisible());
        m_fake->advance(299);
        QVERIFY(!m_previews->isOpen());
        m_fake->advance(1);
        QTRY_VERIFY(m_previews->isOpen());
        ScriptPreviewPopup *popup = m_previews->popup();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_VERIFY(popup->isVisible());
        QVERIFY2(available.contains(popup->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(
                     popup->x()).arg(popup->y()).arg(popup->width()).arg(popup->height())));
        // Too close to the right edge for the right side: it sits left of the pointer.
        QVERIFY(popup->x() + popup->width() <= on.x());
        QCOMPARE(popup->y(), target->mapToGlobal(QPoint(0, 0)).y() + target->height() + 5);
        QVERIFY(popup->shownHtml().contains(QStringLiteral("退款申请已收到")));
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QCoreApplication::processEvents();
        QVERIFY(saveScreen(m_window->frameGeometry().united(popup->frameGeometry()).adjusted(-10, -10, 10, 10),
                           QStringLiteral("rows_preview.png")));

        // Resting on it: the five-second cap closes it.
        m_fake->advance(5250);
        QVERIFY(!m_previews->isOpen());

        // Leaving the row closes a renewed preview on the second check outside.
        pointAt(m_rows.at(3)->mapToGlobal(QPoint(40, 5)));
        QTRY_VERIFY(m_rows.at(3)->underMouse());
        m_fake->advance(300);
        QTRY_VERIFY(m_previews->isOpen());
        pointAt(QPoint(5, 5));
        QTRY_VERIFY(!m_rows.at(3)->underMouse());
        m_fake->advance(500);
        QVERIFY(!m_previews->isOpen());
    }

    void deferredContextMenu()
    {
        ScriptListItem *target = m_rows.at(2);
        const QPoint inWindow = target->mapTo(m_window, QPoint(60, target->height() / 2));
        const QPoint global = m_window->mapToGlobal(inWindow);
        pointAt(global);
        QTRY_VERIFY(target->underMouse());

        // Inside the menu's own event loop: record it, picture it, close it.
        QStringList seen;
        QPoint shownAt;
        bool openAfterRightPress = false;
        auto *watcher = new QTimer(this);
        watcher->setInterval(20);
        connect(watcher, &QTimer::timeout, this, [&, watcher] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            watcher->stop();
            seen = entries(menu);
            shownAt = menu->pos();
            saveScreen(m_window->frameGeometry().adjusted(-10, -10, 10, 60), QStringLiteral("rows_menu.png"));
            // A right press outside the open menu neither closes it nor reaches the list.
            QTest::mousePress(menu, Qt::RightButton, {}, QPoint(-30, -30));
            QTest::mouseRelease(menu, Qt::RightButton, {}, QPoint(-30, -30));
            openAfterRightPress = menu->isVisible();
            menu->close();
        });
        QSignalSpy finished(target, &ScriptListItem::contextMenuFinished);
        QTest::mousePress(m_window->windowHandle(), Qt::RightButton, {}, inWindow);
        QVERIFY(target->isContextMenuOpen());
        m_fake->advance(100);   // still held: no menu yet
        QVERIFY(!QApplication::activePopupWidget());
        QTest::mouseRelease(m_window->windowHandle(), Qt::RightButton, {}, inWindow);
        watcher->start();
        m_fake->advance(10);   // runs the menu until the watcher closes it
        QCOMPARE(finished.count(), 1);
        QCOMPARE(seen, (QStringList{QStringLiteral("复制内容"), QStringLiteral("发送内容"),
                                    QStringLiteral("编辑话术"), QStringLiteral("设置背景色"),
                                    QStringLiteral("设置文字颜色"), QStringLiteral("快捷键"),
                                    QStringLiteral("排序"), QStringLiteral("移动到..."),
                                    QStringLiteral("插入话术"), QStringLiteral("插入书签"),
                                    QStringLiteral("删除话术")}));
        QCOMPARE(shownAt, global + QPoint(2, 2));
        QVERIFY(openAfterRightPress);
        QVERIFY(target->isSelected());
        delete watcher;
    }

    void teamMemberRowsOfferNoChanges()
    {
        Script team = m_rows.at(5)->script();
        team.teamId = 7;
        m_rows.at(5)->updateScript(team);
        setAccount(QStringLiteral("team_member"), 7);
        QMenu *menu = m_rows.at(5)->createContextMenu(false);
        const QStringList shown = entries(menu);
        QCOMPARE(shown, (QStringList{QStringLiteral("复制内容"), QStringLiteral("发送内容"),
                                     QStringLiteral("编辑话术 [off]"), QStringLiteral("设置背景色 [off]"),
                                     QStringLiteral("设置文字颜色 [off]"), QStringLiteral("快捷键 [off]"),
                                     QStringLiteral("排序 [off]"), QStringLiteral("移动到... [off]"),
                                     QStringLiteral("插入话术 [off]"), QStringLiteral("插入书签 [off]"),
                                     QStringLiteral("删除话术 [off]")}));
        delete menu;
        // Nor does the keyboard move the team's script.
        QSignalSpy moved(m_rows.at(5), &ScriptListItem::moveUpRequested);
        m_rows.at(5)->setFocus();
        QTest::keyClick(m_rows.at(5), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(moved.count(), 0);
        // The member's own scripts stay theirs.
        QMenu *own = m_rows.at(2)->createContextMenu(false);
        QVERIFY(entries(own).contains(QStringLiteral("编辑话术")));
        delete own;
        setAccount(QStringLiteral("personal"), 0);
    }

    void doubleClickReachesTheSendEngine()
    {
        const desk::ChatClient editor = desk::addClient(*m_fake, desk::Client::Notepad);
        m_fake->setForeground(editor.window);
        ScriptController controller;
        m_fake->advance(600);
        m_fake->setForeground(desk::addOwnWindow(*m_fake, QStringLiteral("Tivra")));
        m_fake->advance(600);
        AppSettings::instance().autoSendOverrideActive = false;
        // The list's handler: a double click sends the row's script.
        ScriptListItem *greeting = m_rows.at(1);
        connect(greeting, &ScriptListItem::doubleClicked, &controller,
                [&controller, greeting](int id) {
                    if (id == greeting->scriptId() && !greeting->isBookmark())
                        controller.sendScriptDirect(greeting->script(), true);
                });
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        const QPoint inWindow = greeting->mapTo(m_window, QPoint(80, greeting->height() / 2));
        QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {}, inWindow);
        QVERIFY(m_fake->runUntil([&] { return !done.isEmpty(); }, 20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(editor.chat->messageTexts(),
                 QStringList{QStringLiteral("text:您好，欢迎光临！请问有什么可以帮您？")});
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestRowScenario, QApplication)
#include "tst_rowscenario_xvfb.moc"
