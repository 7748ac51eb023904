// The category strip and the script list of the main window filled from a
// small library in the account database: groups and categories as tabs,
// the current category's scripts as rows, group and category switches,
// refreshes after a sync, and the first build behind the sign-in overlay.

#include "support/TestPaths.h"
#include "app/UIManager.h"
#include "cloud/sync/SyncService.h"
#include "library/ScriptListItem.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/CategoryManager.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "storage/CategoryFixtures.h"
#include "storage/ScriptFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr int kUserId = 4711;

// The library of the fixture, by id.
struct Library {
    int groupService = 0, groupSales = 0, groupAiTemp = 0;
    int catGreeting = 0, catRefund = 0, catShipping = 0, catUngrouped = 0, catAiTemp = 0, catPromotion = 0;
    int scriptHello = 0, scriptWait = 0, bookmark = 0, scriptRefund = 0;
};

Library writeLibrary()
{
    using categorytest::insertCategory;
    using categorytest::insertGroup;
    Library lib;
    lib.groupService = insertGroup(QStringLiteral("售后客服"), 1);
    lib.groupAiTemp = insertGroup(QStringLiteral("AI分组（临时）"), 2);
    lib.groupSales = insertGroup(QStringLiteral("  "), 3); // blank name: shown as the default name
    lib.catGreeting = insertCategory(QStringLiteral("欢迎语"), lib.groupService, 1);
    lib.catRefund = insertCategory(QStringLiteral("退款处理"), lib.groupService, 2);
    lib.catAiTemp = insertCategory(QStringLiteral("AI推荐 (临时)"), lib.groupService, 3);
    lib.catUngrouped = insertCategory(QStringLiteral("未分组话术"), QVariant(QMetaType(QMetaType::Int)), 4);
    lib.catShipping = insertCategory(QStringLiteral("物流查询"), lib.groupService, 5);
    lib.catPromotion = insertCategory(QStringLiteral("活动促销"), lib.groupSales, 1);
    insertCategory(QStringLiteral("临时分类"), lib.groupAiTemp, 1);
    // Default look for all but one coloured tab.
    categorytest::exec(QStringLiteral("UPDATE categories SET color = ''"));
    categorytest::exec(QStringLiteral("UPDATE categories SET color = '#FFE8CC' WHERE id = ?"), {lib.catShipping});

    scripttest::Row row;
    row.categoryId = lib.catGreeting;
    row.title = QStringLiteral("问候");
    row.plain = QStringLiteral("您好，欢迎光临本店！\n有什么可以帮您？");
    row.sortOrder = 1;
    lib.scriptHello = scripttest::addRow(row);
    row.title = QStringLiteral("分组：常用");
    row.plain.clear();
    row.itemType = 1;
    row.sortOrder = 2;
    lib.bookmark = scripttest::addRow(row);
    row.itemType = 0;
    row.title = QStringLiteral("稍等");
    row.plain = QStringLiteral("亲，请稍等，马上为您查询。");
    row.sortOrder = 3;
    lib.scriptWait = scripttest::addRow(row);
    row.categoryId = lib.catRefund;
    row.title = QStringLiteral("退款说明");
    row.plain = QStringLiteral("退款将在 1-3 个工作日内原路退回。");
    row.sortOrder = 1;
    lib.scriptRefund = scripttest::addRow(row);
    return lib;
}

// A main window with its chrome, category manager and script list, wired as
// the main window wires them: a category change loads its scripts.
struct Workspace {
    QMainWindow window;
    UIManager *ui = nullptr;
    CategoryManager *categories = nullptr;
    ScriptManager *scripts = nullptr;

    explicit Workspace(bool show = true)
    {
        window.resize(420, 640);
        ui = new UIManager(&window, &window);
        ui->setupLayout();
        categories = new CategoryManager(nullptr, &window, &window);
        categories->setCategoryTabs(ui->categoryTabs());
        categories->setCategoryGroupToolbar(ui->groupToolbar());
        scripts = new ScriptManager(nullptr, nullptr, &window, &window);
        scripts->setScriptWidgets(ui->scriptScrollArea(), ui->scriptListContainer(), ui->scriptListLayout());
        QObject::connect(categories, &CategoryManager::categoryChanged, scripts, &ScriptManager::loadScripts);
        QObject::connect(categories, &CategoryManager::categoriesUpdated, ui, &UIManager::updateCategoryScrollLimit);
        if (show) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
    }

    QStringList tabNames() const
    {
        QStringList names;
        for (int i = 0; i < ui->categoryTabs()->count(); ++i)
            names << ui->categoryTabs()->tabFullText(i);
        return names;
    }
    QStringList groupNames() const
    {
        QStringList names;
        for (CategoryGroupButton *button : ui->groupToolbar()->buttons())
            names << button->text();
        return names;
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        for (ScriptListItem *item : scripts->scriptItems())
            titles << item->title();
        return titles;
    }
};

} // namespace

class LibraryStripTest : public QObject
{
    Q_OBJECT

    Library m_lib;

private slots:
    void initTestCase()
    {
        scripttest::openFreshAccount(kUserId);
    }

    void init()
    {
        QVERIFY(categorytest::resetLibrary());
        m_lib = writeLibrary();
    }

    void stripShowsTheFirstGroupsCategories()
    {
        Workspace ws;
        QSignalSpy changed(ws.categories, &CategoryManager::categoryChanged);
        QSignalSpy updated(ws.categories, &CategoryManager::categoriesUpdated);
        QSignalSpy rowsShown(ws.scripts, &ScriptManager::scriptsUpdated);
        ws.categories->loadCategories();

        // The temporary AI group and category are never shown; a blank group
        // name reads as the default name; an ungrouped category sits in the
        // first group.
        QCOMPARE(ws.groupNames(), (QStringList{QStringLiteral("售后客服"), QStringLiteral("默认分类")}));
        QCOMPARE(ws.tabNames(), (QStringList{QStringLiteral("欢迎语"), QStringLiteral("退款处理"),
                                             QStringLiteral("未分组话术"), QStringLiteral("物流查询")}));
        QCOMPARE(ws.categories->currentGroupId(), m_lib.groupService);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), m_lib.catGreeting);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(ws.categories->getCurrentCategoryId(), m_lib.catGreeting);
        QCOMPARE(ws.categories->getCurrentCategory().name, QStringLiteral("欢迎语"));

        // The first category's rows, in order, with one-line previews (read
        // from the store on the next turn of the event loop).
        QTRY_COMPARE(rowsShown.count(), 1);
        QCOMPARE(rowsShown.first().first().toInt(), m_lib.catGreeting);
        QCOMPARE(ws.rowTitles(), (QStringList{QStringLiteral("问候"), QStringLiteral("分组：常用"),
                                              QStringLiteral("稍等")}));
        ScriptListItem *hello = ws.scripts->scriptItems().first();
        QVERIFY(!hello->displayedContentText().contains(QLatin1Char('\n')));
        QVERIFY(hello->displayedContentText().startsWith(QStringLiteral("您好")));
        QVERIFY(ws.scripts->scriptItems().at(1)->isBookmark());
        // On the category's own page in the list container.
        QCOMPARE(hello->parentWidget()->parentWidget(), ws.ui->scriptListContainer());
    }

    void doubleClickEmitsTheScriptId()
    {
        Workspace ws;
        ws.categories->loadCategories();
        QTRY_COMPARE(ws.scripts->scriptItems().size(), 3);
        ScriptListItem *wait = ws.scripts->scriptItems().at(2);
        ScriptListItem *bookmark = ws.scripts->scriptItems().at(1);
        QSignalSpy waitSpy(wait, &ScriptListItem::doubleClicked);
        QTest::mouseDClick(wait, Qt::LeftButton);
        QTest::mouseDClick(bookmark, Qt::LeftButton);
        // The script row names its script; a bookmark row is never sent (the
        // script manager skips bookmark rows whatever the row reports).
        QCOMPARE(waitSpy.count(), 1);
        QCOMPARE(waitSpy.first().first().toInt(), m_lib.scriptWait);

        // A click selects the row alone.
        QTest::mouseClick(wait, Qt::LeftButton);
        QVERIFY(wait->isSelected());
        QCOMPARE(wait->property("itemState").toString(), QStringLiteral("selected"));
        QVERIFY(!ws.scripts->scriptItems().first()->isSelected());
    }

    void clickingTabsAndGroupsSwitchesTheList()
    {
        Workspace ws;
        ws.categories->loadCategories();
        QSignalSpy changed(ws.categories, &CategoryManager::categoryChanged);

        QTest::mouseClick(ws.ui->categoryTabs()->tabButton(1), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().first().toInt(), m_lib.catRefund);
        QTRY_COMPARE(ws.rowTitles(), QStringList{QStringLiteral("退款说明")});

        // Clicking the current tab again changes nothing.
        QTest::mouseClick(ws.ui->categoryTabs()->tabButton(1), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);

        ws.ui->groupToolbar()->buttons().at(1)->click();
        QCOMPARE(ws.categories->currentGroupId(), m_lib.groupSales);
        QCOMPARE(ws.tabNames(), QStringList{QStringLiteral("活动促销")});
        QCOMPARE(changed.last().first().toInt(), m_lib.catPromotion);
        QTRY_VERIFY(ws.rowTitles().isEmpty());
    }

    void switchToCategoryOfAnotherGroup()
    {
        Workspace ws;
        ws.categories->loadCategories();
        // Away from tab 0, so the rebuild's selection of tab 0 is not taken
        // for a repeated click.
        QTest::mouseClick(ws.ui->categoryTabs()->tabButton(1), Qt::LeftButton);
        QSignalSpy groupSignal(ws.ui->groupToolbar(), &CategoryGroupToolbarWidget::currentGroupChanged);
        QSignalSpy changed(ws.categories, &CategoryManager::categoryChanged);

        QVERIFY(ws.categories->switchToCategoryById(m_lib.catPromotion));
        QCOMPARE(ws.categories->currentGroupId(), m_lib.groupSales);
        QCOMPARE(ws.ui->groupToolbar()->currentGroupId(), m_lib.groupSales);
        QCOMPARE(groupSignal.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ws.categories->getCurrentCategoryId(), m_lib.catPromotion);

        QVERIFY(ws.categories->switchToCategoryById(m_lib.catShipping));
        QCOMPARE(ws.categories->getCurrentCategoryId(), m_lib.catShipping);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("未找到分类ID")));
        QVERIFY(!ws.categories->switchToCategoryById(m_lib.catAiTemp));
        QVERIFY(!ws.categories->switchToCategoryById(0));
    }

    void syncRefreshShowsNewRowsAndKeepsTheCategory()
    {
        Workspace ws;
        SyncService sync;
        // As the sync manager does: the cached scripts go, then the list reloads.
        QObject::connect(&sync, &SyncService::scriptsUpdated, ws.scripts, &ScriptManager::clearAllCache);
        QObject::connect(&sync, &SyncService::scriptsUpdated, ws.scripts, &ScriptManager::refreshCurrentScripts);
        QObject::connect(&sync, &SyncService::categoriesUpdated, ws.categories, &CategoryManager::refreshCategories);
        ws.categories->loadCategories();
        QTest::mouseClick(ws.ui->categoryTabs()->tabButton(1), Qt::LeftButton);

        scripttest::Row row;
        row.categoryId = m_lib.catRefund;
        row.title = QStringLiteral("部分退款");
        row.plain = QStringLiteral("部分退款请联系客服。");
        row.sortOrder = 2;
        scripttest::addRow(row);
        categorytest::insertCategory(QStringLiteral("新分类"), m_lib.groupService, 0);

        QSignalSpy rows(ws.scripts, &ScriptManager::scriptsUpdated);
        emit sync.scriptsUpdated();
        QTRY_COMPARE(rows.count(), 1);
        QCOMPARE(ws.rowTitles(), (QStringList{QStringLiteral("退款说明"), QStringLiteral("部分退款")}));

        emit sync.categoriesUpdated();
        QCOMPARE(ws.tabNames().first(), QStringLiteral("新分类"));
        QCOMPARE(ws.categories->getCurrentCategoryId(), m_lib.catRefund); // still on the same category
    }

    void firstBuildBehindTheSignInOverlayWaitsForTheWindow()
    {
        Workspace ws(false);
        auto *overlay = new QWidget(&ws.window);
        overlay->setObjectName(QStringLiteral("authOverlay"));
        ws.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ws.window));
        QSignalSpy changed(ws.categories, &CategoryManager::categoryChanged);
        ws.categories->setPreloadedCategories(DatabaseManager::instance()->loadAllCategories());
        ws.categories->createCategoryTabsFromPreloadedData();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(ws.categories->pendingCategoryId(), m_lib.catGreeting);
        QCOMPARE(ws.ui->categoryTabs()->currentIndex(), 0);

        // Tab clicks are not seen until the first page is loaded.
        QTest::mouseClick(ws.ui->categoryTabs()->tabButton(1), Qt::LeftButton);
        QCOMPARE(changed.count(), 0);
        ws.categories->clearPendingCategoryId();
        ws.categories->connectTabSignalAfterFirstLoad();
        QTest::mouseClick(ws.ui->categoryTabs()->tabButton(2), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), m_lib.catUngrouped);
    }

    void reloginClearsTheStrip()
    {
        Workspace ws;
        ws.categories->loadCategories();
        QSignalSpy changed(ws.categories, &CategoryManager::categoryChanged);
        ws.categories->clearDisplayedWorkspaceForRelogin();
        QCOMPARE(ws.ui->categoryTabs()->count(), 0);
        QVERIFY(ws.ui->groupToolbar()->buttons().isEmpty());
        QCOMPARE(ws.categories->getCurrentCategoryId(), -1);
        QCOMPARE(ws.categories->getCurrentCategory().id, 0);
        QCOMPARE(ws.categories->currentGroupId(), -1);
        QCOMPARE(changed.count(), 0);

        ws.scripts->clearScriptItems();
        QVERIFY(ws.scripts->scriptItems().isEmpty());
    }

    void emptyLibraryShowsNothing()
    {
        QVERIFY(categorytest::resetLibrary());
        Workspace ws;
        QSignalSpy changed(ws.categories, &CategoryManager::categoryChanged);
        QSignalSpy updated(ws.categories, &CategoryManager::categoriesUpdated);
        ws.categories->loadCategories();
        QCOMPARE(ws.ui->categoryTabs()->count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), -1);
        QCOMPARE(updated.count(), 1);
        QVERIFY(ws.rowTitles().isEmpty());
    }

    void screenshotOfTheLibrary()
    {
        Workspace ws;
        ws.categories->loadCategories();
        QTRY_VERIFY(!ws.scripts->scriptItems().isEmpty());
        QTest::mouseClick(ws.scripts->scriptItems().first(), Qt::LeftButton);
        QTRY_COMPARE(ws.ui->categoryScrollArea()->maximumHeight(), ws.ui->categoryScrollArea()->minimumHeight());
        QApplication::processEvents();
        const QString folder = (::tivra::test::binaryDir() + QStringLiteral("/screenshots"));
        QVERIFY(QDir().mkpath(folder));
        const QImage image = ws.window.grab().toImage();
        QVERIFY(image.save(folder + QStringLiteral("/chrome_library.png")));
        // The toolbar band is painted grey, the list white.
        const QPoint band = ws.ui->groupToolbar()->mapTo(&ws.window, QPoint(ws.ui->groupToolbar()->width() - 30, 3));
        QVERIFY(image.pixelColor(band * image.devicePixelRatio()).red() < 250);
        const QWidget *list = ws.ui->scriptScrollArea()->viewport();
        const QPoint bottom = list->mapTo(&ws.window, QPoint(list->width() / 2, list->height() - 5));
        QCOMPARE(image.pixelColor(bottom * image.devicePixelRatio()), QColor(Qt::white));
    }
};

TIVRA_TEST_MAIN(LibraryStripTest)
#include "tst_librarystrip.moc"
