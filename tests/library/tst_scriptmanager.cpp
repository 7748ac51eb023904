// The script list of the main window on a small account database: the
// loading paths (data-cache hit, deferred query, remount of kept rows, full
// rebuild, a quick switch), the item cache's limits, the background prebuild
// and preload, incremental row updates with bookmark sections, the commands'
// team-scope refusals and the shared helpers.

#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptManager.h"
#include "sending/ScriptController.h"
#include "storage/CategoryFixtures.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptFixtures.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QLabel>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>

namespace {

constexpr int kUserId = 5123;

// The list area as the chrome builds it, and the manager that drives it.
struct ListFixture
{
    QMainWindow window;
    QScrollArea *area = nullptr;
    QWidget *container = nullptr;
    QVBoxLayout *layout = nullptr;
    ScriptManager *manager = nullptr;

    ListFixture()
    {
        window.resize(420, 600);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        container = new QWidget;
        layout = new QVBoxLayout(container);
        area->setWidget(container);
        window.setCentralWidget(area);
        manager = new ScriptManager(nullptr, nullptr, &window, &window);
        manager->setScriptWidgets(area, container, layout);
    }

    QList<int> rowIds() const
    {
        QList<int> ids;
        for (ScriptListItem *row : manager->scriptItems())
            ids << row->scriptId();
        return ids;
    }
    QList<ScriptListItem *> rows() const { return manager->scriptItems(); }
    // Every row widget alive under the list area (shown, kept or on a page),
    // not yet on its way out.
    int liveRows() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager->finishPageTeardown();
        return int(container->findChildren<ScriptListItem *>().size());
    }
    bool showsCategory(int categoryId, const QList<int> &ids) const
    {
        return manager->currentCategoryId() == categoryId && rowIds() == ids;
    }
    // The category pages in the list's layout (the shown one only) and all
    // pages alive under the list area.
    QList<QWidget *> pagesInLayout() const
    {
        QList<QWidget *> pages;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *w = layout->itemAt(i)->widget();
            if (w && w->objectName().startsWith(QLatin1String("scriptCategoryPage_")))
                pages << w;
        }
        return pages;
    }
    // The view scrolled to the foot of the list (as the rows still to come
    // arrive, the foot moves on); true once the category has all its rows.
    bool scrolledToTheEnd() const
    {
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        return manager->pendingRowCount() == 0;
    }
    int livePages() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager->finishPageTeardown();
        int n = 0;
        for (QWidget *w : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            n += w->objectName().startsWith(QLatin1String("scriptCategoryPage_")) ? 1 : 0;
        return n;
    }
};

// Every box and tip of the list, answered without a person.
struct Prompts
{
    QList<ScriptListPrompts::Request> seen;
    int questionAnswer = QMessageBox::Yes;
    bool hotkeyAccepted = true;
    QString hotkey;

    Prompts()
    {
        ScriptListPrompts::setHook([this](const ScriptListPrompts::Request &request) {
            seen << request;
            ScriptListPrompts::Answer answer;
            answer.button = questionAnswer;
            answer.accepted = hotkeyAccepted;
            answer.text = hotkey;
            return answer;
        });
    }
    ~Prompts() { ScriptListPrompts::setHook({}); }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &r : seen)
            out << r.title + QLatin1Char('|') + r.text;
        return out;
    }
};

int addScript(int categoryId, const QString &title, int sortOrder, int itemType = 0, int teamId = 0, int cloudId = 0)
{
    scripttest::Row row;
    row.categoryId = categoryId;
    row.title = title;
    row.plain = title + QStringLiteral(" 的内容");
    row.sortOrder = sortOrder;
    row.itemType = itemType;
    row.cloudId = cloudId;
    if (teamId > 0)
        row.teamId = teamId;
    return scripttest::addRow(row);
}

QList<int> addScripts(int categoryId, int count)
{
    QList<int> ids;
    for (int i = 1; i <= count; ++i)
        ids << addScript(categoryId, QStringLiteral("话术%1").arg(i), i);
    return ids;
}

void setAccount(const QString &type, const QString &policy, int teamId)
{
    CloudService::instance()->parseAccountContext(
        QJsonObject{{QStringLiteral("account_type"), type},
                    {QStringLiteral("team_id"), teamId},
                    {QStringLiteral("team_subscription"), QJsonObject{{QStringLiteral("content_policy"), policy}}}});
}

} // namespace

class ScriptManagerTest : public QObject
{
    Q_OBJECT

    int m_group = 0;

    int newCategory(const QString &name, int sortOrder = 1, int cloudId = 0)
    {
        return categorytest::insertCategory(name, m_group, sortOrder, cloudId);
    }

private slots:
    void initTestCase()
    {
        scripttest::openFreshAccount(kUserId);
    }

    void init()
    {
        QVERIFY(categorytest::resetLibrary());
        m_group = categorytest::insertGroup(QStringLiteral("售后"), 1);
        AppSettings::instance().setCollapsedBookmarks(1, {});
        setAccount(QStringLiteral("personal"), QStringLiteral("both_visible"), 0);
    }

    // ------------------------------------------------------------ loading

    void firstLoadQueriesLaterAndAgainServesFromTheCache()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("欢迎语"));
        const QList<int> ids = addScripts(cat, 3);
        QSignalSpy shown(f.manager, &ScriptManager::scriptsUpdated);

        f.manager->loadScripts(cat);
        QVERIFY(f.rows().isEmpty());   // the query runs on the next turn
        QTRY_VERIFY(f.showsCategory(cat, ids));
        QCOMPARE(shown.size(), 1);
        QVERIFY(f.manager->hasDataCache(cat));
        const QList<ScriptListItem *> first = f.rows();

        // A row written behind the list's back: the store's version of the
        // category moved on, so the second load reads it again at once; the
        // kept rows stay and the new one is built after them.
        const int added = addScript(cat, QStringLiteral("后加"), 9);
        f.manager->loadScripts(cat);
        QCOMPARE(f.rowIds(), ids + QList<int>{added});
        QCOMPARE(f.rows().mid(0, 3), first);
        QCOMPARE(shown.size(), 2);

        // Marking data as changed drops only the categories the store has
        // changed since they were read; others keep their cached data.
        const int other = newCategory(QStringLiteral("其他"), 2);
        const QList<int> otherIds = addScripts(other, 2);
        f.manager->loadScripts(other);
        QTRY_VERIFY(f.showsCategory(other, otherIds));
        const int generation = f.manager->dataCacheGeneration();
        f.manager->markDataUpdated();
        QCOMPARE(f.manager->dataCacheGeneration(), generation);
        QVERIFY(f.manager->hasCurrentDataCache(cat) && f.manager->hasCurrentDataCache(other));
        scripttest::exec(QStringLiteral("UPDATE scripts SET title = '改过' WHERE id = %1").arg(ids.first()));
        QVERIFY(!f.manager->hasCurrentDataCache(cat));
        f.manager->markDataUpdated();
        QCOMPARE(f.manager->dataCacheGeneration(), generation + 1);
        QVERIFY(!f.manager->hasDataCache(cat));
        QVERIFY(f.manager->hasCurrentDataCache(other));
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rowIds().size(), 4);
        QCOMPARE(f.rows().first()->title(), QStringLiteral("改过"));
    }

    void quickSwitchShowsTheLastCategoryOnly()
    {
        ListFixture f;
        const int a = newCategory(QStringLiteral("A"));
        const int b = newCategory(QStringLiteral("B"), 2);
        addScripts(a, 2);
        const QList<int> bIds = addScripts(b, 3);
        QSignalSpy shown(f.manager, &ScriptManager::scriptsUpdated);
        f.manager->loadScripts(a);
        f.manager->loadScripts(b);
        QTRY_VERIFY(f.showsCategory(b, bIds));
        QCoreApplication::processEvents();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toInt(), b);
        QVERIFY(!f.manager->hasDataCache(a));
    }

    void keptRowsAreRemountedOrRebuilt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reused");
        QTest::newRow("grown: kept rows remounted, tail built") << "append" << true;
        QTest::newRow("shrunk: rebuilt") << "drop" << false;
        QTest::newRow("reordered: rebuilt") << "reorder" << false;
    }

    void keptRowsAreRemountedOrRebuilt()
    {
        QFETCH(QString, change);
        QFETCH(bool, reused);
        ListFixture f;
        const int cat = newCategory(QStringLiteral("退款"));
        addScripts(cat, 3);
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 3);
        const QList<ScriptListItem *> before = f.rows();

        QList<Script> scripts = f.manager->cachedScripts(cat);
        if (change == QLatin1String("append")) {
            Script extra = scripts.last();
            extra.id = addScript(cat, QStringLiteral("新话术"), 4);
            extra.title = QStringLiteral("新话术");
            extra.sortOrder = 4;
            scripts << extra;
        } else if (change == QLatin1String("drop")) {
            scripts.removeLast();
        } else {
            std::swap(scripts[0], scripts[1]);
        }
        f.manager->cacheScriptsForCategory(cat, scripts);
        f.manager->loadScripts(cat);
        QList<int> expected;
        for (const Script &s : scripts)
            expected << s.id;
        QCOMPARE(f.rowIds(), expected);
        if (reused) {
            QCOMPARE(f.rows().mid(0, 3), before);
            QCOMPARE(f.rows().last()->title(), QStringLiteral("新话术"));
        } else {
            for (ScriptListItem *row : f.rows())
                QVERIFY(!before.contains(row));
        }
        QCOMPARE(f.liveRows(), int(expected.size()));
    }

    void loadImmediatelyAlwaysBuildsAnew()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("立即"));
        addScripts(cat, 2);
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 2);
        const QList<ScriptListItem *> before = f.rows();
        f.manager->loadScriptsImmediately(cat);
        QCOMPARE(f.rows().size(), 2);
        QVERIFY(!before.contains(f.rows().first()));
        // The replaced rows do not linger as hidden children.
        QCOMPARE(f.liveRows(), 2);
    }

    void emptyCategoryShowsTheEmptyStateAndIsNotCached()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("空"));
        QSignalSpy shown(f.manager, &ScriptManager::scriptsUpdated);
        f.manager->loadScripts(cat);
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY(f.container->findChild<QWidget *>(QStringLiteral("emptyStateWidget")));
        QVERIFY(!f.manager->hasDataCache(cat));
        // Leaving it takes the empty state away.
        const int other = newCategory(QStringLiteral("有"), 2);
        addScripts(other, 1);
        f.manager->loadScripts(other);
        QTRY_COMPARE(f.rows().size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.container->findChild<QWidget *>(QStringLiteral("emptyStateWidget")));
    }

    void collapsedBookmarkHidesItsSectionOnEveryPath()
    {
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int cat = newCategory(QStringLiteral("书签"));
        const int lead = addScript(cat, QStringLiteral("开头"), 1);
        const int mark = addScript(cat, QStringLiteral("书签"), 2, 1);
        const int under = addScript(cat, QStringLiteral("书签下"), 3);
        AppSettings::instance().setCollapsedBookmarks(cat, {mark});
        auto visibleIds = [&f]() {
            QList<int> ids;
            for (ScriptListItem *row : f.rows()) {
                if (row->isVisible())
                    ids << row->scriptId();
            }
            return ids;
        };
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 3);
        QCOMPARE(visibleIds(), (QList<int>{lead, mark}));
        // Remount with a new tail: still hidden.
        QList<Script> scripts = f.manager->cachedScripts(cat);
        Script tail = scripts.last();
        tail.id = addScript(cat, QStringLiteral("尾"), 4);
        tail.sortOrder = 4;
        scripts << tail;
        f.manager->cacheScriptsForCategory(cat, scripts);
        f.manager->loadScripts(cat);
        QCOMPARE(visibleIds(), (QList<int>{lead, mark}));
        QVERIFY(!visibleIds().contains(under));
        AppSettings::instance().setCollapsedBookmarks(cat, {});
    }

    // ------------------------------------------------------------ item cache

    void thirteenthCategoryEvictsTheLeastRecentlyUsed()
    {
        ListFixture f;
        QList<int> cats;
        for (int i = 0; i < 13; ++i) {
            cats << newCategory(QStringLiteral("分类%1").arg(i), i + 1);
            addScripts(cats.last(), 2);
        }
        for (int i = 0; i < 12; ++i) {
            f.manager->loadScripts(cats.at(i));
            QTRY_COMPARE(f.manager->currentCategoryId(), cats.at(i));
            QTRY_VERIFY(f.manager->hasItemCache(cats.at(i)));
        }
        // The first becomes the most recent again; the second is now the oldest.
        f.manager->loadScripts(cats.at(0));
        f.manager->loadScripts(cats.at(12));
        QTRY_VERIFY(f.manager->hasItemCache(cats.at(12)));
        QVERIFY(f.manager->hasItemCache(cats.at(0)));
        QVERIFY(!f.manager->hasItemCache(cats.at(1)));
        QCOMPARE(f.manager->itemCacheLru().size(), ScriptManager::kMaxCachedCategories);
        QCOMPARE(f.manager->itemCacheLru().last(), cats.at(12));
        QCOMPARE(f.liveRows(), 12 * 2);
        // Whole pages go: one page per kept category, none for the evicted.
        QCOMPARE(f.livePages(), 12);
        QVERIFY(!f.container->findChild<QWidget *>(QStringLiteral("scriptCategoryPage_%1").arg(cats.at(1))));
    }

    void rowLimitEvictsUntilWithinBounds()
    {
        ListFixture f;
        const int big1 = newCategory(QStringLiteral("大1"));
        const int big2 = newCategory(QStringLiteral("大2"), 2);
        const int big3 = newCategory(QStringLiteral("大3"), 3);
        for (int cat : {big1, big2, big3}) {
            QList<Script> scripts;
            for (int i = 1; i <= 1200; ++i) {
                Script s;
                s.id = 100000 * cat + i;
                s.categoryId = cat;
                s.title = QStringLiteral("行%1").arg(i);
                s.sortOrder = i;
                scripts << s;
            }
            f.manager->cacheScriptsForCategory(cat, scripts);
            f.manager->loadScripts(cat);
            // The rows beyond the first page arrive as the view nears them.
            QTRY_VERIFY_WITH_TIMEOUT(f.scrolledToTheEnd(), 60000);
            QCOMPARE(f.manager->scriptItems().size(), 1200);
        }
        QVERIFY(!f.manager->hasItemCache(big1));
        QVERIFY(f.manager->hasItemCache(big2));
        QVERIFY(f.manager->hasItemCache(big3));
        QVERIFY(f.manager->cachedItemCount() <= ScriptManager::kMaxCachedItems);
        QCOMPARE(f.liveRows(), 2400);
        QCOMPARE(f.livePages(), 2);
    }

    void clearCacheForCategoryDropsOnlyThatCategory()
    {
        ListFixture f;
        const int a = newCategory(QStringLiteral("A"));
        const int b = newCategory(QStringLiteral("B"), 2);
        addScripts(a, 2);
        addScripts(b, 2);
        f.manager->loadScripts(a);
        QTRY_VERIFY(f.manager->hasItemCache(a));
        f.manager->loadScripts(b);
        QTRY_VERIFY(f.manager->hasItemCache(b));
        const int generation = f.manager->dataCacheGeneration();
        f.manager->clearCacheForCategory(a);
        QVERIFY(!f.manager->hasDataCache(a) && !f.manager->hasItemCache(a));
        QVERIFY(f.manager->hasDataCache(b) && f.manager->hasItemCache(b));
        QCOMPARE(f.manager->dataCacheGeneration(), generation + 1);
        QCOMPARE(f.rows().size(), 2);   // the shown list stays
        f.manager->clearCacheForCategory(a);   // nothing cached: generation unchanged
        QCOMPARE(f.manager->dataCacheGeneration(), generation + 1);
        f.manager->clearAllCache();
        QCOMPARE(f.manager->dataCacheGeneration(), generation + 2);
        QCOMPARE(f.liveRows(), 0);
    }

    // ------------------------------------------------------------ prebuild

    void prebuildBuildsLargeCategoriesOntoPages()
    {
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int shownCat = newCategory(QStringLiteral("当前"));
        const int large = newCategory(QStringLiteral("大"), 2);
        const int small = newCategory(QStringLiteral("小"), 3);
        addScripts(shownCat, 1);
        addScripts(large, 30);
        addScripts(small, 29);
        f.manager->loadScripts(shownCat);
        QTRY_COMPARE(f.rows().size(), 1);
        f.manager->preloadPriorityScripts({large, small});
        QTRY_VERIFY(f.manager->hasDataCache(large) && f.manager->hasDataCache(small));
        f.manager->schedulePrebuildLargeCategories();
        QCOMPARE(f.manager->prebuildQueue(), QList<int>{large});
        QTRY_VERIFY(!f.manager->isPrebuildActive());
        QVERIFY(f.manager->hasItemCache(large));
        QVERIFY(!f.manager->hasItemCache(small));
        QVERIFY(f.container->findChild<QWidget *>(QStringLiteral("scriptCategoryPage_%1").arg(large)));
        QCOMPARE(f.rows().size(), 1);   // the shown list never got the prebuilt rows

        f.manager->loadScripts(large);
        QVERIFY(f.manager->isCachedPageShown());
        QCOMPARE(f.manager->shownPageCategoryId(), large);
        QCOMPARE(f.rows().size(), 30);
        // Going back raises the first category's own page.
        f.manager->loadScripts(shownCat);
        QCOMPARE(f.manager->shownPageCategoryId(), shownCat);
        QCOMPARE(f.rowIds().size(), 1);
        QCOMPARE(f.pagesInLayout().size(), 1);
    }

    void foregroundLoadTakesOverAPrebuild()
    {
        ListFixture f;
        const int large = newCategory(QStringLiteral("大"));
        const int vanished = newCategory(QStringLiteral("消失"), 2);
        const int second = newCategory(QStringLiteral("第二"), 3);
        addScripts(large, 40);
        addScripts(vanished, 35);
        addScripts(second, 31);
        f.manager->preloadPriorityScripts({large, vanished, second});
        QTRY_VERIFY(f.manager->hasDataCache(large) && f.manager->hasDataCache(vanished) && f.manager->hasDataCache(second));
        f.manager->schedulePrebuildLargeCategories();
        QCOMPARE(f.manager->prebuildQueue().size(), 3);
        // A queued category whose data went is skipped; the others still build.
        f.manager->cacheScriptsForCategory(vanished, {});
        // The user opens the largest one while it is being built.
        QTRY_VERIFY(f.manager->prebuildQueue().size() == 2);
        f.manager->loadScripts(large);
        QCOMPARE(f.manager->currentCategoryId(), large);
        QTRY_VERIFY(!f.manager->isPrebuildActive());
        QVERIFY(f.manager->hasItemCache(second));
        QVERIFY(!f.manager->hasItemCache(vanished));
        QCOMPARE(f.rows().size(), 40);
        // Only the shown rows and the second category's page rows are alive.
        QCOMPARE(f.liveRows(), 40 + 31);
    }

    void disablingPrebuildCancelsIt()
    {
        ListFixture f;
        const int large = newCategory(QStringLiteral("大"));
        addScripts(large, 60);
        f.manager->preloadPriorityScripts({large});
        QTRY_VERIFY(f.manager->hasDataCache(large));
        f.manager->schedulePrebuildLargeCategories();
        QVERIFY(f.manager->isPrebuildActive());
        f.manager->disableBackgroundPrebuild();
        QVERIFY(!f.manager->isPrebuildActive());
        QVERIFY(f.manager->prebuildQueue().isEmpty());
        f.manager->schedulePrebuildLargeCategories();
        QVERIFY(!f.manager->isPrebuildActive());
        QCOMPARE(f.liveRows(), 0);
    }

    // ------------------------------------------------------------ preload

    void preloadFillsTheDataCacheOffTheGuiThread()
    {
        ListFixture f;
        const int a = newCategory(QStringLiteral("A"));
        const int empty = newCategory(QStringLiteral("空"), 2);
        const int aiTemp = newCategory(QStringLiteral("AI推荐 (临时)"), 3);
        const QList<int> aIds = addScripts(a, 3);
        addScripts(aiTemp, 2);
        // The first page's categories are read after the caller returned.
        f.manager->preloadPriorityScripts({0, -3, a, a});
        QVERIFY(!f.manager->hasDataCache(a));
        QTRY_COMPARE(f.manager->cachedScripts(a).size(), 3);
        QVERIFY(!f.manager->hasDataCache(empty));

        f.manager->preloadAllScripts(false);
        QTRY_VERIFY(f.manager->hasDataCache(empty));
        QVERIFY(f.manager->cachedScripts(empty).isEmpty());
        QVERIFY(!f.manager->hasDataCache(aiTemp));
        // An empty category preloaded as empty takes the cache path.
        QSignalSpy shown(f.manager, &ScriptManager::scriptsUpdated);
        f.manager->loadScripts(empty);
        QCOMPARE(shown.size(), 1);
        Q_UNUSED(aIds)
    }

    void preloadDiscardsAResultOfAnOlderCache()
    {
        ListFixture f;
        const int a = newCategory(QStringLiteral("A"));
        const int b = newCategory(QStringLiteral("B"), 2);
        addScripts(a, 2);
        addScripts(b, 2);
        f.manager->preloadAllScripts(false);
        // The cache is dropped while the worker runs, and a script is added:
        // the worker's result may predate it and must not be used.
        f.manager->clearAllCache();
        const int added = addScript(b, QStringLiteral("新"), 3);
        QTRY_VERIFY(f.manager->hasDataCache(a) && f.manager->hasDataCache(b) && !f.manager->isPreloadRunning());
        QList<int> bIds;
        for (const Script &s : f.manager->cachedScripts(b))
            bIds << s.id;
        QVERIFY(bIds.contains(added));
    }

    // A category neither cached nor shown is written while the background
    // preload reads it: the worker's older list is not kept, and the
    // category shows what the store holds.
    void writeDuringPreloadIsNotUndoneByItsResult_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("deleted") << "delete";
        QTest::newRow("changed") << "update";
    }

    void writeDuringPreloadIsNotUndoneByItsResult()
    {
        QFETCH(QString, change);
        ListFixture f;
        const int a = newCategory(QStringLiteral("A"));
        const int b = newCategory(QStringLiteral("B"), 2);
        QList<int> aIds = addScripts(a, 3);
        addScripts(b, 1);
        f.manager->preloadAllScripts(false);
        // The worker has read both categories; its result is not delivered yet.
        QThreadPool::globalInstance()->waitForDone();
        const int target = aIds.at(1);
        if (change == QLatin1String("delete")) {
            scripttest::exec(QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(target));
            aIds.removeAll(target);
            f.manager->onScriptDeleted(target, a);
        } else {
            scripttest::exec(QStringLiteral("UPDATE scripts SET title = '改过' WHERE id = %1").arg(target));
            f.manager->updateScriptInUI(target);
        }
        QTRY_VERIFY(f.manager->hasDataCache(b) && !f.manager->isPreloadRunning());
        QVERIFY(!f.manager->hasDataCache(a) || f.manager->hasCurrentDataCache(a));
        f.manager->loadScripts(a);
        QTRY_COMPARE(f.rowIds(), aIds);
        if (change == QLatin1String("update"))
            QCOMPARE(f.rows().at(1)->title(), QStringLiteral("改过"));
    }

    // ------------------------------------------------------------ incremental updates

    void insertedScriptTakesItsSortedPlace()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("插入"));
        const int first = addScript(cat, QStringLiteral("一"), 1);
        const int second = addScript(cat, QStringLiteral("二"), 2);
        const int last = addScript(cat, QStringLiteral("三"), 5);
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 3);
        // Same sort order as an existing row: after it (larger id).
        const int tie = addScript(cat, QStringLiteral("同序"), 2);
        f.manager->addScriptToUIById(cat, tie);
        const int tail = addScript(cat, QStringLiteral("末"), 9);
        f.manager->addScriptToUIById(cat, tail);
        const QList<int> expected{first, second, tie, last, tail};
        QCOMPARE(f.rowIds(), expected);
        QList<int> cached;
        for (const Script &s : f.manager->cachedScripts(cat))
            cached << s.id;
        QCOMPARE(cached, expected);
        // Layout order of the category's page equals row order.
        QLayout *pageLayout = f.rows().first()->parentWidget()->layout();
        QCOMPARE(f.pagesInLayout(), QList<QWidget *>{f.rows().first()->parentWidget()});
        QList<int> layoutIds;
        for (int i = 0; i < pageLayout->count(); ++i) {
            if (auto *row = qobject_cast<ScriptListItem *>(pageLayout->itemAt(i)->widget()))
                layoutIds << row->scriptId();
        }
        QCOMPARE(layoutIds, expected);
        // Switching away and back shows the inserted rows from the cache.
        const int other = newCategory(QStringLiteral("别处"), 2);
        addScripts(other, 1);
        f.manager->loadScripts(other);
        QTRY_COMPARE(f.manager->currentCategoryId(), other);
        QTRY_COMPARE(f.rows().size(), 1);
        f.manager->loadScripts(cat);
        QCOMPARE(f.rowIds(), expected);
    }

    void changesOfAHiddenCategoryAreNotLostInItsCache_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("inserted") << "insert";
        QTest::newRow("updated") << "update";
        QTest::newRow("deleted") << "delete";
    }

    void changesOfAHiddenCategoryAreNotLostInItsCache()
    {
        QFETCH(QString, change);
        ListFixture f;
        const int a = newCategory(QStringLiteral("A"));
        const int b = newCategory(QStringLiteral("B"), 2);
        QList<int> aIds = addScripts(a, 2);
        addScripts(b, 1);
        f.manager->loadScripts(a);
        QTRY_COMPARE(f.manager->currentCategoryId(), a);
        QTRY_COMPARE(f.rows().size(), 2);
        f.manager->loadScripts(b);
        QTRY_COMPARE(f.rows().size(), 1);
        const QList<ScriptListItem *> bRows = f.rows();
        if (change == QLatin1String("insert")) {
            aIds << addScript(a, QStringLiteral("保存到A"), 3);
            f.manager->addScriptToUIById(a, aIds.last());
        } else if (change == QLatin1String("update")) {
            scripttest::exec(QStringLiteral("UPDATE scripts SET title = '改过' WHERE id = %1").arg(aIds.first()));
            f.manager->updateScriptInUI(aIds.first());
        } else {
            scripttest::exec(QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(aIds.first()));
            f.manager->onScriptDeleted(aIds.takeFirst(), a);
        }
        QCOMPARE(f.rows(), bRows);   // B is shown and unchanged
        QVERIFY(f.manager->hasItemCache(b));
        f.manager->loadScripts(a);
        QTRY_COMPARE(f.rowIds(), aIds);
        if (change == QLatin1String("update"))
            QCOMPARE(f.rows().first()->title(), QStringLiteral("改过"));
        // No stale rows of A stay behind; B's page is kept.
        QCOMPARE(f.liveRows(), int(aIds.size()) + 1);
        QCOMPARE(f.livePages(), 2);
    }

    // ------------------------------------------------------------ pages

    // A long page switched away from is left shown beside the list (moved
    // back on return, not walked row by row): nothing of it lies in the
    // list's area or takes the focus, one page at most stays so, and it is
    // hidden before the list itself is (the search view).
    void switchingBetweenLongCategoriesParksTheLeftPage()
    {
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int a = newCategory(QStringLiteral("长A"));
        const int b = newCategory(QStringLiteral("长B"), 2);
        const int c = newCategory(QStringLiteral("短C"), 3);
        const QList<int> aIds = addScripts(a, 200);
        const QList<int> bIds = addScripts(b, 200);
        addScripts(c, 3);
        f.manager->loadScripts(a);
        QTRY_VERIFY(f.manager->currentCategoryId() == a && f.rowIds() == aIds);
        const QList<ScriptListItem *> aRows = f.rows();
        QWidget *aPage = aRows.first()->parentWidget();
        aRows.first()->setFocus();
        QTRY_VERIFY(aRows.first()->hasFocus());

        f.manager->loadScripts(b);
        QTRY_VERIFY(f.manager->currentCategoryId() == b && f.rowIds() == bIds);
        QWidget *bPage = f.rows().first()->parentWidget();
        QCOMPARE(f.pagesInLayout(), QList<QWidget *>{bPage});
        const QRect listArea(QPoint(0, 0), f.container->size());
        QVERIFY(!aPage->geometry().intersects(listArea));
        QVERIFY(!aPage->isAncestorOf(QApplication::focusWidget()));
        for (ScriptListItem *row : aRows)
            QCOMPARE(row->focusPolicy(), Qt::NoFocus);
        // What the pointer meets in the list is B's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPoint probe = f.rows().first()->mapTo(f.container, QPoint(5, 5));
        QWidget *hit = f.container->childAt(probe);
        QVERIFY(hit && (hit == bPage || bPage->isAncestorOf(hit)));

        // Back: the same rows, in the list, focusable again; B parked.
        f.manager->loadScripts(a);
        QTRY_VERIFY(f.manager->currentCategoryId() == a && f.rowIds() == aIds);
        QCOMPARE(f.rows(), aRows);
        QCOMPARE(f.pagesInLayout(), QList<QWidget *>{aPage});
        QVERIFY(listArea.intersects(aPage->geometry()));
        QTRY_VERIFY(!aRows.first()->visibleRegion().isEmpty());
        for (ScriptListItem *row : aRows)
            QCOMPARE(row->focusPolicy(), Qt::StrongFocus);
        QVERIFY(!bPage->geometry().intersects(QRect(QPoint(0, 0), f.container->size())));

        // A third category: A is parked, B hidden.
        f.manager->loadScripts(c);
        QTRY_VERIFY(f.manager->currentCategoryId() == c && f.rows().size() == 3);
        QVERIFY(aPage->isVisible());
        QVERIFY(!bPage->isVisible());
        QVERIFY(!aPage->geometry().intersects(QRect(QPoint(0, 0), f.container->size())));

        // The search view lies over the list: what the pointer meets there is
        // the search's; the parked page stays out of the list's area and out
        // of the focus chain.
        ScriptController controller(DatabaseManager::instance());
        f.manager->setScriptController(&controller);
        f.manager->searchScripts(QStringLiteral("话术1"));
        QTRY_VERIFY(f.manager->isShowingSearchResults());
        QWidget *host = f.manager->searchHost();
        QVERIFY(host && host->isVisible());
        QWidget *top = f.area->childAt(f.area->contentsRect().center());
        QVERIFY(top && (top == host || host->isAncestorOf(top)));
        QVERIFY(!aPage->geometry().intersects(QRect(QPoint(0, 0), f.container->size())));
        for (ScriptListItem *row : aRows)
            QCOMPARE(row->focusPolicy(), Qt::NoFocus);
        f.manager->clearSearch();
        QVERIFY(!host->isVisible());
        f.manager->loadScripts(a);
        QTRY_VERIFY(f.manager->currentCategoryId() == a && f.rowIds() == aIds);
        QCOMPARE(f.rows(), aRows);
        QVERIFY(aRows.first()->isVisible());
    }

    // A page no cache keeps goes a few rows per slice while the loop idles;
    // its category opened again meanwhile gets its rows whole, once each, as
    // the store has them now, none of them from the page going.
    void pageLetGoIsTakenApartInSlicesAndReopensWhole()
    {
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int a = newCategory(QStringLiteral("长A"));
        const int b = newCategory(QStringLiteral("长B"), 2);
        const QList<int> aIds = addScripts(a, 200);
        const QList<int> bIds = addScripts(b, 200);
        f.manager->loadScripts(a);
        QTRY_VERIFY(f.showsCategory(a, aIds));
        const QPointer<QWidget> oldPage = f.rows().first()->parentWidget();
        f.manager->loadScripts(b);
        QTRY_VERIFY(f.showsCategory(b, bIds));
        QVERIFY(oldPage->isVisible());   // parked

        scripttest::exec(QStringLiteral("UPDATE scripts SET title = '改过' WHERE id = %1").arg(aIds.at(150)));
        f.manager->clearCacheForCategory(a);
        QVERIFY(!f.manager->hasItemCache(a));
        QVERIFY(!f.container->findChild<QWidget *>(QStringLiteral("scriptCategoryPage_%1").arg(a)));
        QVERIFY(oldPage);
        const int retired = f.manager->retiredRowCount();
        QCOMPARE(retired, 200);
        // Nothing of it goes within the call; then a slice at a time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.manager->retiredRowCount(), retired);
        for (int turn = 0; turn < 100 && f.manager->retiredRowCount() == retired; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(f.manager->retiredRowCount() < retired);
        QVERIFY(f.manager->retiredRowCount() > 0);
        QVERIFY(oldPage);

        f.manager->loadScripts(a);
        QTRY_VERIFY(f.showsCategory(a, aIds));
        QWidget *page = f.rows().first()->parentWidget();
        QVERIFY(page != oldPage.data());
        QCOMPARE(f.pagesInLayout(), QList<QWidget *>{page});
        const QList<ScriptListItem *> rows = f.rows();
        QCOMPARE(QSet<ScriptListItem *>(rows.begin(), rows.end()).size(), rows.size());
        for (ScriptListItem *row : rows) {
            QCOMPARE(row->parentWidget(), page);
            QVERIFY(row->isVisibleTo(page));
        }
        QCOMPARE(rows.at(150)->title(), QStringLiteral("改过"));
        QCOMPARE(page->findChildren<ScriptListItem *>(Qt::FindDirectChildrenOnly).size(), aIds.size());

        // The old page is gone in the end, the kept pages stay whole.
        QTRY_VERIFY(!oldPage);
        QCOMPARE(f.manager->retiredRowCount(), 0);
        QCOMPARE(f.liveRows(), int(aIds.size() + bIds.size()));
        QCOMPARE(f.livePages(), 2);
    }

    void switchingBackRaisesTheKeptPage_data()
    {
        QTest::addColumn<QString>("away");
        QTest::newRow("nothing changed") << "none";
        QTest::newRow("edited in the store, data refreshed") << "edit";
        QTest::newRow("added in the store, data refreshed") << "append";
        QTest::newRow("display setting changed") << "numbers";
    }

    void switchingBackRaisesTheKeptPage()
    {
        QFETCH(QString, away);
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int a = newCategory(QStringLiteral("A"));
        const int b = newCategory(QStringLiteral("B"), 2);
        QList<int> expected = addScripts(a, 3);
        addScripts(b, 2);
        const bool numbers = AppSettings::instance().showListNumbers();
        f.manager->loadScripts(a);
        QTRY_COMPARE(f.rows().size(), 3);
        const QList<ScriptListItem *> aRows = f.rows();
        QWidget *aPage = aRows.first()->parentWidget();
        QVERIFY(aPage != f.container);
        f.manager->loadScripts(b);
        QTRY_VERIFY(f.manager->currentCategoryId() == b && f.rows().size() == 2);
        QWidget *bPage = f.rows().first()->parentWidget();
        QVERIFY(bPage != aPage);
        QVERIFY(!aPage->isVisible());
        QCOMPARE(f.pagesInLayout(), QList<QWidget *>{bPage});

        if (away == QLatin1String("edit")) {
            scripttest::exec(QStringLiteral("UPDATE scripts SET title = '改过' WHERE id = %1").arg(expected.at(1)));
            f.manager->markDataUpdated();
        } else if (away == QLatin1String("append")) {
            expected << addScript(a, QStringLiteral("新增"), 4);
            f.manager->markDataUpdated();
        } else if (away == QLatin1String("numbers")) {
            AppSettings::instance().setShowListNumbers(!numbers);
        }
        f.manager->loadScripts(a);
        QTRY_COMPARE(f.rowIds(), expected);
        // The same rows, on the same page, raised; B's page stays kept.
        QCOMPARE(f.rows().mid(0, 3), aRows);
        QCOMPARE(f.manager->shownPageCategoryId(), a);
        QCOMPARE(f.pagesInLayout(), QList<QWidget *>{aPage});
        QVERIFY(aPage->isVisible());
        QVERIFY(!bPage->isVisible());
        QVERIFY(f.manager->hasItemCache(b));
        for (ScriptListItem *row : f.rows()) {
            QCOMPARE(row->parentWidget(), aPage);
            QVERIFY(row->isVisible());
        }
        if (away == QLatin1String("edit"))
            QCOMPARE(f.rows().at(1)->title(), QStringLiteral("改过"));
        if (away == QLatin1String("append"))
            QCOMPARE(f.rows().last()->title(), QStringLiteral("新增"));
        if (away == QLatin1String("numbers")) {
            QCOMPARE(f.rows().first()->orderLabel()->isVisible(), !numbers);
            AppSettings::instance().setShowListNumbers(numbers);
        }
        QCOMPARE(f.liveRows(), int(expected.size()) + 2);
    }

    // A row's signals reach the list: a signal relayed as the list's own, and
    // one handled by a slot that names the row.
    void rowSignalsReachTheList()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("信号"));
        addScripts(cat, 2);
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 2);
        ScriptListItem *row = f.rows().last();
        QSignalSpy closed(f.manager, &ScriptManager::previewCloseRequested);
        QSignalSpy preview(f.manager, &ScriptManager::previewRequested);
        emit row->closePreview();
        emit row->requestPreview(QStringLiteral("<p>预览</p>"), QPoint(3, 4), row->scriptId());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(preview.size(), 1);
        QCOMPARE(preview.first().at(0).toString(), QStringLiteral("<p>预览</p>"));
        QCOMPARE(preview.first().at(1).toPoint(), QPoint(3, 4));
        QCOMPARE(preview.first().at(2).toInt(), row->scriptId());
        QCOMPARE(preview.first().at(3).value<ScriptListItem *>(), row);
    }

    // Moves and inserts in the shown list are what its page keeps.
    void shownPageKeepsItsEditedOrder()
    {
        ListFixture f;
        const int a = newCategory(QStringLiteral("A"));
        const int b = newCategory(QStringLiteral("B"), 2);
        const QList<int> ids = addScripts(a, 3);
        addScripts(b, 1);
        f.manager->loadScripts(a);
        QTRY_COMPARE(f.rowIds(), ids);
        const QList<ScriptListItem *> before = f.rows();
        QVERIFY(f.manager->swapAdjacentItemsInUI(ids.at(0), a, false));
        const QList<int> swapped{ids.at(1), ids.at(0), ids.at(2)};
        QCOMPARE(f.rowIds(), swapped);
        f.manager->loadScripts(b);
        QTRY_COMPARE(f.manager->currentCategoryId(), b);
        QTRY_COMPARE(f.rows().size(), 1);
        f.manager->loadScripts(a);
        QCOMPARE(f.rowIds(), swapped);
        for (ScriptListItem *row : f.rows())
            QVERIFY(before.contains(row));
        QLayout *pageLayout = f.rows().first()->parentWidget()->layout();
        for (int i = 0; i < swapped.size(); ++i)
            QCOMPARE(qobject_cast<ScriptListItem *>(pageLayout->itemAt(i)->widget())->scriptId(), swapped.at(i));
    }

    void updateAndDeleteKeepRowsAndCacheInStep()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("改删"));
        const int keep = addScript(cat, QStringLiteral("保留"), 1);
        const int mark = addScript(cat, QStringLiteral("书签"), 2, 1);
        const int under = addScript(cat, QStringLiteral("书签下"), 3);
        AppSettings::instance().setCollapsedBookmarks(cat, {mark});
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 3);
        QVERIFY(!f.rows().at(2)->isVisible());

        scripttest::exec(QStringLiteral("UPDATE scripts SET title = '改过' WHERE id = %1").arg(keep));
        f.manager->updateScriptInUI(keep);
        QCOMPARE(f.rows().first()->title(), QStringLiteral("改过"));
        QCOMPARE(f.manager->cachedScripts(cat).first().title, QStringLiteral("改过"));

        // Deleting the collapsed bookmark shows its rows and forgets the state.
        scripttest::exec(QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(mark));
        f.manager->onScriptDeleted(mark, cat);
        QCOMPARE(f.rowIds(), (QList<int>{keep, under}));
        QVERIFY(f.rows().at(1)->isVisible());
        QVERIFY(!AppSettings::instance().collapsedBookmarks(cat).contains(mark));
        QList<int> cached;
        for (const Script &s : f.manager->cachedScripts(cat))
            cached << s.id;
        QCOMPARE(cached, (QList<int>{keep, under}));
        QCOMPARE(f.liveRows(), 2);
        // Back and forth: the kept rows are the two left.
        const int other = newCategory(QStringLiteral("别处"), 2);
        addScripts(other, 1);
        f.manager->loadScripts(other);
        QTRY_COMPARE(f.manager->currentCategoryId(), other);
        QTRY_COMPARE(f.rows().size(), 1);
        f.manager->loadScripts(cat);
        QCOMPARE(f.rowIds(), (QList<int>{keep, under}));
    }

    void addingToAnEmptyListLoadsTheCategory()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("空"));
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.manager->currentCategoryId(), cat);
        QCoreApplication::processEvents();
        const int first = addScript(cat, QStringLiteral("第一条"), 1);
        f.manager->addScriptToUIById(cat, first);
        QTRY_COMPARE(f.rowIds(), QList<int>{first});
    }

    // ------------------------------------------------------------ commands

    void commandsRefuseByTeamScope_data()
    {
        QTest::addColumn<QString>("accountType");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("teamScript");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");   // the box text; empty: no team refusal

        const QString teamOnly = QStringLiteral("team_only");
        const QString both = QStringLiteral("both_visible");
        const QString member = QStringLiteral("team_member");
        const QString denied = QStringLiteral("团队成员无权修改团队话术。");
        QTest::newRow("team-only add") << member << teamOnly << false << "add"
                                       << "您当前处于团队同步模式，无法添加话术。";
        QTest::newRow("team-only edit") << member << teamOnly << false << "edit"
                                        << "您当前处于团队同步模式，无法编辑话术。";
        QTest::newRow("team-only delete") << member << teamOnly << true << "delete"
                                          << "您当前处于团队同步模式，无法删除话术。";
        QTest::newRow("team-only colour") << member << teamOnly << false << "color"
                                          << "您当前处于团队同步模式，无法设置话术颜色。";
        QTest::newRow("team-only text colour") << member << teamOnly << false << "textColor"
                                               << "您当前处于团队同步模式，无法设置话术文字颜色。";
        QTest::newRow("member edits team script") << member << both << true << "edit" << denied;
        QTest::newRow("member deletes team script") << member << both << true << "delete" << denied;
        QTest::newRow("member colours team script") << member << both << true << "color" << denied;
        QTest::newRow("member edits own script") << member << both << false << "edit" << QString();
        QTest::newRow("owner edits team script") << "team_owner" << both << true << "edit" << QString();
        QTest::newRow("type differs in case") << "Team_Member" << both << true << "delete" << QString();
    }

    void commandsRefuseByTeamScope()
    {
        QFETCH(QString, accountType);
        QFETCH(QString, policy);
        QFETCH(bool, teamScript);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        ListFixture f;
        Prompts prompts;
        const int cat = newCategory(QStringLiteral("团队"));
        const int id = addScript(cat, QStringLiteral("话术"), 1, 0, teamScript ? 77 : 0);
        setAccount(accountType, policy, 77);
        if (command == QLatin1String("add"))
            f.manager->addScript();
        else if (command == QLatin1String("edit"))
            f.manager->editScript(id);
        else if (command == QLatin1String("delete"))
            f.manager->deleteScript(id);
        else if (command == QLatin1String("color"))
            f.manager->setScriptColor(id, QStringLiteral("#FFFFFF"));
        else
            f.manager->setScriptTextColor(id, QStringLiteral("#000000"));
        QVERIFY(!prompts.seen.isEmpty() || expected.isEmpty());
        if (expected.isEmpty()) {
            for (const auto &r : prompts.seen)
                QVERIFY2(r.title != QStringLiteral("权限限制"), qPrintable(r.text));
        } else {
            QCOMPARE(prompts.seen.size(), 1);
            QCOMPARE(prompts.seen.first().kind, ScriptListPrompts::Kind::Information);
            QCOMPARE(prompts.seen.first().title, QStringLiteral("权限限制"));
            QCOMPARE(prompts.seen.first().text, expected);
        }
        setAccount(QStringLiteral("personal"), QStringLiteral("both_visible"), 0);
    }

    void deleteFailureShowsTheErrorAndKeepsTheRow()
    {
        ListFixture f;
        Prompts prompts;
        const int cat = newCategory(QStringLiteral("删除"));
        addScripts(cat, 2);
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 2);
        f.manager->onScriptDeleteFailed(QStringLiteral("<b>云端拒绝</b>"));
        QCOMPARE(prompts.seen.size(), 1);
        QCOMPARE(prompts.seen.first().kind, ScriptListPrompts::Kind::FloatingTip);
        QCOMPARE(prompts.seen.first().text, QStringLiteral("<b>云端拒绝</b>"));
        QCOMPARE(f.rows().size(), 2);
    }

    void rowSelectionAndSortOrderUpdates()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("选择"));
        const int a = addScript(cat, QStringLiteral("甲"), 1, 0, 0, 501);
        const int b = addScript(cat, QStringLiteral("乙"), 2, 0, 0, 502);
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 2);
        f.manager->onScriptItemClicked(f.rows().at(0));
        f.manager->onScriptItemClicked(f.rows().at(1));
        QVERIFY(!f.rows().at(0)->isSelected());
        QVERIFY(f.rows().at(1)->isSelected());
        f.manager->updateScriptSortOrderInUI(501, 3);
        QCOMPARE(f.rowIds(), (QList<int>{b, a}));
        QCOMPARE(f.rows().at(0)->displayOrder(), 1);
        QCOMPARE(f.rows().at(1)->displayOrder(), 2);
        f.manager->updateScriptSortOrderInUI(999, 1);   // nobody carries it
        QCOMPARE(f.rowIds(), (QList<int>{b, a}));
    }

    // ------------------------------------------------------------ helpers

    void aiTemporaryCategoryName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("ascii") << "AI推荐 (临时)" << true;
        QTest::newRow("full width") << "AI推荐（临时）" << true;
        QTest::newRow("blanks") << "  AI推荐 ( 临时 )  " << true;
        QTest::newRow("suffix") << "AI推荐 (临时)2" << false;
        QTest::newRow("no bracket") << "AI推荐" << false;
    }

    void aiTemporaryCategoryName()
    {
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(isAiTempCategoryName(name), matches);
    }

    void rowsAreNumberedWithBookmarksSharingTheNextNumber()
    {
        ListFixture f;
        const int cat = newCategory(QStringLiteral("编号"));
        addScript(cat, QStringLiteral("书签1"), 1, 1);
        addScript(cat, QStringLiteral("一"), 2);
        addScript(cat, QStringLiteral("二"), 3);
        addScript(cat, QStringLiteral("书签2"), 4, 1);
        addScript(cat, QStringLiteral("三"), 5);
        f.manager->loadScripts(cat);
        QTRY_COMPARE(f.rows().size(), 5);
        QList<int> numbers;
        for (ScriptListItem *row : f.rows())
            numbers << row->displayOrder();
        QCOMPARE(numbers, (QList<int>{1, 1, 2, 3, 3}));
    }

    // A category of 1,000 rows: a bookmark at 600 (collapsed, its section
    // 601..699 hidden), a bookmark at 700 (open), a coloured row at 950.
    static QList<Script> bigCategory(int categoryId)
    {
        QList<Script> scripts;
        for (int i = 0; i < 1000; ++i) {
            Script s;
            s.id = 500000 + 1000 * categoryId + i;
            s.categoryId = categoryId;
            s.title = QStringLiteral("第%1行").arg(i);
            s.plainContent = s.title + QStringLiteral(" 的内容");
            s.sortOrder = i + 1;
            s.itemType = (i == 600 || i == 700) ? 1 : 0;
            if (i == 950)
                s.color = QStringLiteral("#FFCDD2");
            scripts << s;
        }
        return scripts;
    }

    static QList<int> idsOf(const QList<Script> &scripts)
    {
        QList<int> ids;
        for (const Script &s : scripts)
            ids << s.id;
        return ids;
    }

    // Held (as the start-up holds them until its first page is up), the
    // rows below the first page wait, the page keeping room for them;
    // released, they come as usual.
    void heldRowsWaitForTheRelease()
    {
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int cat = newCategory(QStringLiteral("大分类"));
        const QList<Script> scripts = bigCategory(cat);
        f.manager->cacheScriptsForCategory(cat, scripts);
        f.manager->setRowSlicesHeld(true);
        f.manager->loadScripts(cat);
        const int first = int(f.rows().size());
        QVERIFY(first > 0 && first < 200);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(int(f.rows().size()), first);
        QCOMPARE(f.manager->pendingRowCount(), 1000 - first);
        QVERIFY(f.area->widget()->height() > 500 * f.rows().first()->height());

        f.manager->setRowSlicesHeld(false);
        QTRY_VERIFY_WITH_TIMEOUT(int(f.rows().size()) > first + 100, 60000);
        QCOMPARE(f.rowIds(), idsOf(scripts.mid(0, f.rows().size())));
    }

    // While the rows below the first page arrive, none of them changes its
    // height: a list laid out shorter than the page needs presses every row
    // into it, and lays them all out again once grown, twice a batch. So too
    // after the page was left halfway and shown again. Wrapped rows, whose
    // hints are estimates until measured, must not be pressed by the page's
    // own layout either.
    void rowsKeepTheirHeightsWhileTheRestArrive_data()
    {
        QTest::addColumn<bool>("singleLine");
        QTest::newRow("one-line rows") << true;
        QTest::newRow("wrapped rows") << false;
    }

    void rowsKeepTheirHeightsWhileTheRestArrive()
    {
        QFETCH(bool, singleLine);
        const bool wasSingleLine = AppSettings::instance().scriptSingleLineDisplay();
        const auto restore = qScopeGuard([wasSingleLine] {
            AppSettings::instance().setScriptSingleLineDisplay(wasSingleLine);
        });
        AppSettings::instance().setScriptSingleLineDisplay(singleLine);
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int cat = newCategory(QStringLiteral("大分类"));
        const int other = newCategory(QStringLiteral("短"), 2);
        addScripts(other, 3);
        const QList<Script> scripts = bigCategory(cat);
        f.manager->cacheScriptsForCategory(cat, scripts);
        f.manager->loadScripts(cat);
        // The first page's rows take their heights as they are polished.
        const int firstPage = int(f.rows().size());
        QHash<ScriptListItem *, int> heights;
        const auto changedRows = [&f, &heights, firstPage]() {
            int changed = 0;
            const QList<ScriptListItem *> rows = f.rows();
            for (int i = firstPage; i < rows.size(); ++i) {
                ScriptListItem *row = rows.at(i);
                if (!row->isVisible())
                    continue;
                const auto seen = heights.constFind(row);
                if (seen == heights.constEnd())
                    heights.insert(row, row->height());
                else
                    changed += *seen != row->height() ? 1 : 0;
            }
            return changed;
        };
        int mid = -1;
        for (int turn = 0; turn < 20000 && f.manager->isBuildingPendingRows(); ++turn) {
            QCoreApplication::processEvents();
            QCOMPARE(changedRows(), 0);
            if (mid < 0 && f.rows().size() > firstPage) {
                mid = int(f.rows().size());
                f.manager->loadScripts(other);
                QTRY_COMPARE(f.rows().size(), 3);
                f.manager->loadScripts(cat);
                QCOMPARE(int(f.rows().size()), mid);
                heights.clear();
            }
        }
        QVERIFY(mid > 0);
        QVERIFY(f.rows().size() > mid);
        QCOMPARE(f.rowIds(), idsOf(scripts.mid(0, f.rows().size())));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(changedRows(), 0);
    }

    // The first page holds the rows that fill the view; the others arrive
    // while the loop idles and the list ends as a whole build leaves it:
    // every row in order, numbered, the first page's rows kept, the section
    // of a collapsed bookmark hidden, the order labels as wide from the start.
    // Wrapped rows join the page in smaller batches, to the same end.
    void bigCategoryShowsTheRowsThatFitFirstAndTheRestAfter_data()
    {
        QTest::addColumn<bool>("singleLine");
        QTest::newRow("one-line rows") << true;
        QTest::newRow("wrapped rows") << false;
    }

    void bigCategoryShowsTheRowsThatFitFirstAndTheRestAfter()
    {
        QFETCH(bool, singleLine);
        const bool wasSingleLine = AppSettings::instance().scriptSingleLineDisplay();
        const auto restore = qScopeGuard([wasSingleLine] {
            AppSettings::instance().setScriptSingleLineDisplay(wasSingleLine);
        });
        AppSettings::instance().setScriptSingleLineDisplay(singleLine);
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int cat = newCategory(QStringLiteral("大分类"));
        const QList<Script> scripts = bigCategory(cat);
        AppSettings::instance().setCollapsedBookmarks(cat, {scripts.at(600).id});
        f.manager->cacheScriptsForCategory(cat, scripts);
        QSignalSpy updated(f.manager, &ScriptManager::scriptsUpdated);
        f.manager->loadScripts(cat);

        const QList<ScriptListItem *> first = f.rows();
        QVERIFY(!first.isEmpty());
        QVERIFY(first.size() < 200);
        QCOMPARE(f.manager->pendingRowCount(), 1000 - int(first.size()));
        QCOMPARE(f.rowIds(), idsOf(scripts.mid(0, first.size())));
        int height = 0;
        for (ScriptListItem *row : first)
            height += row->sizeHint().height();
        QVERIFY2(height >= f.area->viewport()->height(), qPrintable(QString::number(height)));
        const int widthReference = first.first()->orderWidthReference();

        // While the loop idles the rows well below the view are built, not
        // all of them; the scroll bar spans the whole category meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!f.manager->isBuildingPendingRows(), 60000);
        const int idleBuilt = int(f.rows().size());
        QVERIFY2(idleBuilt > int(first.size()) + 100 && idleBuilt < 1000, qPrintable(QString::number(idleBuilt)));
        QCOMPARE(f.manager->pendingRowCount(), 1000 - idleBuilt);
        int builtHeight = 0;
        for (ScriptListItem *row : f.rows())
            builtHeight += row->isHidden() ? 0 : row->height();
        QVERIFY(f.area->widget()->height() > builtHeight + 100 * first.first()->height());
        // The others come as the view nears them.
        QTRY_VERIFY_WITH_TIMEOUT(f.scrolledToTheEnd(), 60000);
        QCOMPARE(f.rowIds(), idsOf(scripts));
        QCOMPARE(f.liveRows(), 1000);
        const QList<ScriptListItem *> rows = f.rows();
        QCOMPARE(rows.mid(0, first.size()), first);
        for (int i = 0; i < rows.size(); ++i) {
            const bool hidden = i > 600 && i < 700;
            QVERIFY2(rows.at(i)->isHidden() == hidden, qPrintable(QString::number(i)));
        }
        QVERIFY(!rows.at(600)->isBookmarkExpanded());
        QVERIFY(rows.at(700)->isBookmarkExpanded());
        QCOMPARE(rows.at(950)->script().color, QStringLiteral("#FFCDD2"));
        QCOMPARE(rows.at(1)->displayOrder(), 2);
        QVERIFY(rows.last()->displayOrder() >= 998);
        QCOMPARE(widthReference, rows.last()->displayOrder());
        QCOMPARE(rows.at(1)->orderWidthReference(), widthReference);
        QVERIFY(updated.size() >= 2);   // the first page, then the whole list
        QCOMPARE(updated.last().at(0).toInt(), cat);

        // The collapsed section opens as on a whole build.
        f.manager->onBookmarkExpandToggled(scripts.at(600).id);
        QTRY_VERIFY(!rows.at(650)->isHidden());
        AppSettings::instance().setCollapsedBookmarks(cat, {});
    }

    // A row deep in the category is reached at once (a search result's jump,
    // a bookmark's): the rest are built first, the row is selected and
    // scrolled into view.
    void deepRowIsReachedBeforeTheRestArrived()
    {
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int cat = newCategory(QStringLiteral("深处"));
        const QList<Script> scripts = bigCategory(cat);
        f.manager->cacheScriptsForCategory(cat, scripts);
        f.manager->loadScripts(cat);
        QVERIFY(f.manager->pendingRowCount() > 0);
        const int deep = scripts.at(900).id;
        f.manager->navigateToScript(deep);
        QCOMPARE(f.manager->pendingRowCount(), 0);
        QCOMPARE(f.rowIds(), idsOf(scripts));
        ScriptListItem *target = f.rows().at(900);
        QCOMPARE(target->scriptId(), deep);
        QVERIFY(target->isSelected());
        QTRY_VERIFY(!target->visibleRegion().isEmpty());
        QVERIFY(f.area->verticalScrollBar()->value() > 0);
    }

    // Leaving a big category before its rows are all built and coming back:
    // the page keeps what was built, the others follow, none twice.
    void bigCategoryLeftEarlyIsCompletedOnReturn()
    {
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int big = newCategory(QStringLiteral("大"));
        const int small = newCategory(QStringLiteral("小"), 2);
        const QList<Script> scripts = bigCategory(big);
        f.manager->cacheScriptsForCategory(big, scripts);
        addScript(small, QStringLiteral("一"), 1);
        addScript(small, QStringLiteral("二"), 2);
        f.manager->loadScripts(big);
        const int firstPage = int(f.rows().size());
        QVERIFY(f.manager->pendingRowCount() > 0);
        f.manager->loadScripts(small);
        QTRY_COMPARE(f.rows().size(), 2);
        QCOMPARE(f.manager->pendingRowCount(), 0);
        f.manager->loadScripts(big);
        QVERIFY(f.rows().size() >= firstPage);
        QTRY_VERIFY_WITH_TIMEOUT(f.scrolledToTheEnd(), 60000);
        QCOMPARE(f.rowIds(), idsOf(scripts));
        QCOMPARE(f.liveRows(), 1002);
        QCOMPARE(f.livePages(), 2);
    }

    // Rows built but not yet on the page when the category is left wait for
    // its return: a row whose script is unchanged comes back as it was, a
    // row whose script changed meanwhile is built again (no row twice).
    void rowsBuiltWhenLeftAreReusedOnlyWhileCurrent()
    {
        ListFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int big = newCategory(QStringLiteral("大"));
        const int small = newCategory(QStringLiteral("小"), 2);
        QList<Script> scripts = bigCategory(big);
        f.manager->cacheScriptsForCategory(big, scripts);
        addScript(small, QStringLiteral("一"), 1);
        f.manager->loadScripts(big);
        QWidget *page = f.rows().first()->parentWidget();
        // Slice by slice until rows are built but not mounted yet (a slice
        // that reaches a whole batch mounts what it built; how many rows a
        // slice builds depends on the machine).
        const auto unmounted = [&f] { return f.liveRows() - int(f.rows().size()); };
        while (unmounted() < 2 && f.liveRows() < int(scripts.size()))
            QCoreApplication::processEvents();
        QVERIFY(unmounted() >= 2);
        const int mounted = int(f.rows().size());
        QPointer<ScriptListItem> waiting;
        QPointer<ScriptListItem> stale;
        for (ScriptListItem *row : page->findChildren<ScriptListItem *>(Qt::FindDirectChildrenOnly)) {
            if (row->scriptId() == scripts.at(mounted).id)
                waiting = row;
            if (row->scriptId() == scripts.at(mounted + 1).id)
                stale = row;
        }
        QVERIFY(waiting && stale);

        f.manager->loadScripts(small);
        QTRY_COMPARE(f.rows().size(), 1);
        scripts[mounted + 1].title = QStringLiteral("离开时改过");
        f.manager->cacheScriptsForCategory(big, scripts);

        f.manager->loadScripts(big);
        QTRY_VERIFY_WITH_TIMEOUT(f.scrolledToTheEnd(), 60000);
        QCOMPARE(f.rowIds(), idsOf(scripts));
        QCOMPARE(f.rows().at(mounted), waiting.data());
        QVERIFY(f.rows().at(mounted)->isVisible());
        QCOMPARE(f.rows().at(mounted + 1)->title(), QStringLiteral("离开时改过"));
        QCOMPARE(f.liveRows(), 1001);
        QVERIFY(!stale);   // built for the old title: gone
    }

    void creationStatsSummary()
    {
        QCOMPARE(formatScriptItemCreationStats(ScriptItemCreationStats()),
                 QStringLiteral("count=0, ctor=0us, connects=0us, categoryDetect=0us, misc=0us, totalAvg=0us/item"));
        ScriptItemCreationStats stats;
        stats.count = 2;
        stats.ctorNs = 4000;
        stats.connectsNs = 2999;
        QCOMPARE(formatScriptItemCreationStats(stats),
                 QStringLiteral("count=2, ctor=4us, connects=2us, categoryDetect=0us, misc=0us, totalAvg=3us/item"));
    }
};

TIVRA_TEST_MAIN(ScriptManagerTest)
#include "tst_scriptmanager.moc"
