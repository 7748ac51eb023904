// Keyword search of the script list on a small account database: the
// processor's debounce on the virtual clock (nothing while the text ends in
// a blank, one search and one history entry for the text in the box when
// the timer fires), its status views, and the manager's search view: results
// in place of the list, the way back to the category the search started in,
// reopening without a new search, the recent-search overlay and its chips,
// the result rows' context menu through a stand-in row, and shown results
// following edits, deletions and the hover-preview setting.

#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "library/ScriptListItem.h"
#include "library/ScriptManager.h"
#include "library/ScriptSearchProcessor.h"
#include "library/categories/widgets/PopupMenuRunner.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ScriptController.h"
#include "storage/CategoryFixtures.h"
#include "storage/ScriptFixtures.h"
#include "storage/ScriptModel.h"
#include "storage/SearchHistoryStore.h"
#include "ui/panels/ScriptResultModel.h"
#include "ui/panels/ScriptSearchItemDelegate.h"
#include "ui/panels/ScriptSearchResultList.h"
#include "ui/panels/SearchHistoryChipsPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {

constexpr int kUserId = 5141;

int addScript(int categoryId, const QString &title, const QString &content, int sortOrder)
{
    scripttest::Row row;
    row.categoryId = categoryId;
    row.title = title;
    row.plain = content;
    row.sortOrder = sortOrder;
    return scripttest::addRow(row);
}

// The list area as the main window builds it, a search box, the send engine
// and the manager, all on the fake platform's clock.
struct SearchFixture
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    std::unique_ptr<ScriptController> controller;
    QMainWindow window;
    QLineEdit *box = nullptr;
    QScrollArea *area = nullptr;
    QWidget *container = nullptr;
    QVBoxLayout *layout = nullptr;
    ScriptManager *manager = nullptr;

    SearchFixture()
    {
        controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        auto *central = new QWidget(&window);
        auto *column = new QVBoxLayout(central);
        box = new QLineEdit(central);
        area = new QScrollArea(central);
        area->setWidgetResizable(true);
        container = new QWidget;
        layout = new QVBoxLayout(container);
        area->setWidget(container);
        column->addWidget(box);
        column->addWidget(area, 1);
        window.setCentralWidget(central);
        window.resize(480, 600);
        manager = new ScriptManager(controller.get(), nullptr, &window, &window);
        manager->setScriptWidgets(area, container, layout);
        manager->setSearchBox(box);
        // The main window hands every change of the box to the manager.
        QObject::connect(box, &QLineEdit::textChanged, manager, [this](const QString &text) {
            if (!text.trimmed().isEmpty())
                manager->handleSearchInput(text);
        });
        window.show();
    }
    bool load(int categoryId, int rows)
    {
        manager->loadScripts(categoryId);
        return fake.runUntil([&] { return manager->scriptItems().size() == rows; }, 1000);
    }
    ScriptSearchResultList *list() const { return manager->searchResultList(); }
    QList<int> resultIds() const
    {
        QList<int> ids;
        if (list())
            for (const Script &s : list()->scripts())
                ids << s.id;
        return ids;
    }
    // The search view lies over the list area, the list left under it.
    bool showsResults() const
    {
        QWidget *host = manager->searchHost();
        return manager->isShowingSearchResults() && host && host->isVisible() && host->parentWidget() == area
            && host->geometry() == area->contentsRect() && area->widget() == container;
    }
    QStringList history() const { return SearchHistoryStore::recentQueries(20); }
};

} // namespace

class SearchProcessorTest : public QObject
{
    Q_OBJECT

    int m_category = 0;
    int m_other = 0;
    int m_refund = 0;
    int m_invoice = 0;

private slots:
    void initTestCase() { scripttest::openFreshAccount(kUserId); }

    void init()
    {
        QVERIFY(categorytest::resetLibrary());
        QVERIFY(SearchHistoryStore::clear());
        const int group = categorytest::insertGroup(QStringLiteral("组"), 1);
        m_category = categorytest::insertCategory(QStringLiteral("售后"), group, 1);
        m_other = categorytest::insertCategory(QStringLiteral("售前"), group, 2);
        m_refund = addScript(m_category, QStringLiteral("退款说明"), QStringLiteral("退款三到五天到账"), 1);
        m_invoice = addScript(m_category, QStringLiteral("发票"), QStringLiteral("发票随货寄出"), 2);
        addScript(m_other, QStringLiteral("欢迎"), QStringLiteral("您好，在的"), 1);
        categorywidgets::setMenuRunnerForTesting([](QMenu *, const QPoint &) { return nullptr; });
    }

    void cleanup() { categorywidgets::setMenuRunnerForTesting({}); }

    // ------------------------------------------------------------ processor

    void typingRunsOneSearchForTheTextInTheBoxWhenTheTimerFires()
    {
        SearchFixture f;
        ScriptSearchProcessor *processor = f.manager->searchProcessor();
        QSignalSpy completed(processor, &ScriptSearchProcessor::searchCompleted);
        f.box->setText(QStringLiteral("退"));
        f.fake.advance(200);
        f.box->setText(QStringLiteral("退款"));
        f.fake.advance(499);
        QCOMPARE(completed.size(), 0);
        QVERIFY(processor->isSearchPending());
        f.fake.advance(1);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().at(1).toString(), QStringLiteral("退款"));
        QCOMPARE(f.history(), QStringList{QStringLiteral("退款")});
        QVERIFY(f.showsResults());
        QCOMPARE(f.resultIds(), QList<int>{m_refund});
    }

    // The query's history write is no part of the search: while another
    // writer holds the store the results still show at once, and the query
    // is written once that writer is done.
    void theHistoryIsWrittenOffTheSearch()
    {
        SearchFixture f;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history-lock"));
            other.setDatabaseName(DatabaseManager::instance()->database().databaseName());
            QVERIFY(other.open());
            QSqlQuery hold(other);
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QSignalSpy completed(f.manager->searchProcessor(), &ScriptSearchProcessor::searchCompleted);
            f.box->setText(QStringLiteral("退款"));
            f.fake.advance(500);
            QCOMPARE(completed.size(), 1);
            QVERIFY(f.showsResults());
            QCOMPARE(f.resultIds(), QList<int>{m_refund});
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("history-lock"));
        // Written by a pool thread: it may finish after the lock is gone.
        QTRY_COMPARE(f.history(), QStringList{QStringLiteral("退款")});
    }

    // Thousands of hits: the list holds their ranked ids and fetches the
    // records of the rows it shows; what a row shows is what the record
    // search gives for it, in the same order.
    void aLargeSearchFillsTheListFromIds()
    {
        DatabaseManager::instance()->beginTransaction();
        for (int i = 0; i < 3000; ++i) {
            scripttest::Row row;
            row.categoryId = i % 2 ? m_category : m_other;
            row.title = QStringLiteral("标题%1").arg(i);
            row.plain = QStringLiteral("第%1条 退款到账时间").arg(i);
            row.color = i % 3 ? QString() : QStringLiteral("#FF0000");
            row.sortOrder = 10 + i % 50;
            QVERIFY(scripttest::addRow(row) > 0);
        }
        QVERIFY(DatabaseManager::instance()->commitTransaction());
        SearchFixture f;
        f.box->setText(QStringLiteral("退款"));
        f.fake.advance(500);
        QVERIFY(f.showsResults());
        ScriptSearchResultList *list = f.list();
        const QList<Script> records = f.controller->searchScripts(QStringLiteral("退款"));
        QCOMPARE(records.size(), 3001);
        QCOMPARE(list->count(), 3001);
        // The view is handed a slice of the rows.
        QVERIFY2(list->resultModel()->rowCount() <= 1000, qPrintable(QString::number(list->resultModel()->rowCount())));
        QVERIFY(list->isVisible());
        // Shown, and only the pages of the shown rows were fetched.
        QTRY_VERIFY(list->resultModel()->isHeld(0));
        const int held = list->resultModel()->heldCount();
        QVERIFY2(held <= 3 * ScriptResultModel::kPageSize, qPrintable(QString::number(held)));
        const auto shows = [&](int row) {
            const QModelIndex at = list->resultModel()->index(row);
            const Script &want = records.at(row);
            QCOMPARE(at.data(SearchRole::ScriptId).toInt(), want.id);
            QCOMPARE(at.data(Qt::DisplayRole).toString(), ScriptModel::sanitizeText(want));
            QCOMPARE(at.data(SearchRole::Title).toString(), want.title);
            QCOMPARE(at.data(SearchRole::TitleColor).toString(), want.color);
            QCOMPARE(at.data(SearchRole::PlainText).toString(), ScriptModel::cleanPlainText(want));
            QCOMPARE(at.data(SearchRole::MatchFlags).toInt(), list->matchFlagsFor(want));
        };
        for (int row : {0, 1, ScriptResultModel::kPageSize - 1})
            shows(row);
        QCOMPARE(list->idAt(2999), records.at(2999).id);
        QCOMPARE(list->resultModel()->heldCount(), held);
        // An edit and a deletion reach the rows not handed to the view yet.
        QVERIFY(!list->resultModel()->isHeld(2000));
        Script edited = f.controller->getScriptById(records.at(2000).id);
        edited.title = QStringLiteral("改过的标题");
        QVERIFY(f.controller->updateScriptLocalOnly(edited));
        f.manager->updateScriptInUI(edited.id);
        QCOMPARE(list->scriptAt(2000).title, QStringLiteral("改过的标题"));
        const int gone = records.at(2500).id;
        f.manager->removeScriptItem(gone);
        QCOMPARE(list->count(), 3000);
        QCOMPARE(list->resultModel()->rowOf(gone), -1);
        // Scrolled to the end, the view is handed every row, and only the
        // rows it shows on the way are fetched.
        QScrollBar *bar = list->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     bar->setValue(bar->maximum());
                                     return list->resultModel()->rowCount() == 3000 && list->resultModel()->isHeld(2999);
                                 })(),
                                 20000);
        QVERIFY(!list->resultModel()->isHeld(1500));
        shows(1520);
        shows(2499);
        QCOMPARE(list->resultModel()->index(2000).data(SearchRole::Title).toString(), QStringLiteral("改过的标题"));
        QCOMPARE(list->resultModel()->index(2999).data(SearchRole::ScriptId).toInt(), records.at(3000).id);
    }

    void aTrailingBlankSchedulesNothingUntilTheNextLetter_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("blank") << QStringLiteral("发票 ");
        QTest::newRow("tab") << QStringLiteral("发票\t");
        QTest::newRow("ideographic space") << QStringLiteral("发票") + QChar(0x3000);
        QTest::newRow("no-break space") << QStringLiteral("发票") + QChar(0x00A0);
    }
    void aTrailingBlankSchedulesNothingUntilTheNextLetter()
    {
        QFETCH(QString, between);
        SearchFixture f;
        ScriptSearchProcessor *processor = f.manager->searchProcessor();
        QSignalSpy completed(processor, &ScriptSearchProcessor::searchCompleted);
        f.box->setText(QStringLiteral("发"));
        f.fake.advance(100);
        f.box->setText(between);   // the pending search of "发" is dropped too
        QVERIFY(!processor->isSearchPending());
        f.fake.advance(2000);
        QCOMPARE(completed.size(), 0);
        f.box->setText(between + QStringLiteral("随货"));
        QVERIFY(processor->isSearchPending());
        f.fake.advance(500);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().at(1).toString(), (between + QStringLiteral("随货")).trimmed());
    }

    void blankTextClearsAndExplicitSearchesSupersedeThePendingOne()
    {
        SearchFixture f;
        ScriptSearchProcessor *processor = f.manager->searchProcessor();
        QSignalSpy cleared(processor, &ScriptSearchProcessor::clearDisplayRequested);
        QSignalSpy completed(processor, &ScriptSearchProcessor::searchCompleted);
        processor->handleSearchInput(QStringLiteral("退"));
        processor->handleSearchInput(QStringLiteral("   "));
        QVERIFY(!processor->isSearchPending());
        QCOMPARE(cleared.size(), 1);
        QVERIFY(processor->pendingText().isEmpty());

        QVERIFY(processor->searchScriptIds(QStringLiteral("  ")).isEmpty());
        QCOMPARE(completed.size(), 0);
        processor->handleSearchInput(QStringLiteral("发"));
        QCOMPARE(processor->searchScriptIds(QStringLiteral("发票")).size(), 1);
        QVERIFY(!processor->isSearchPending());
        f.fake.advance(1000);
        QCOMPARE(completed.size(), 1);
    }

    void aKeywordSearchWithoutResultShowsOneNoResultView()
    {
        SearchFixture f;
        QVERIFY(f.load(m_category, 2));
        ScriptSearchProcessor *processor = f.manager->searchProcessor();
        QSignalSpy cleared(processor, &ScriptSearchProcessor::clearDisplayRequested);
        const QString query = QStringLiteral("<b>不存在</b>");
        processor->displaySearchResults(processor->searchScriptIds(query), query);
        QCOMPARE(cleared.size(), 2);
        QVERIFY(!f.manager->isShowingSearchResults());
        QCOMPARE(f.area->widget(), f.container);
        int views = 0;
        int at = -1;
        for (int i = 0; i < f.layout->count(); ++i) {
            QWidget *w = f.layout->itemAt(i)->widget();
            if (w && w->objectName() == QLatin1String("noResultsWidget")) {
                ++views;
                at = i;
            }
        }
        QCOMPARE(views, 1);
        QVERIFY(f.layout->itemAt(at + 1) && f.layout->itemAt(at + 1)->spacerItem());
        QWidget *view = f.layout->itemAt(at)->widget();
        const QList<QLabel *> labels = view->findChildren<QLabel *>();
        QCOMPARE(labels.last()->text(), QStringLiteral("没有找到包含 \"<b>不存在</b>\" 的话术"));
        QCOMPARE(labels.last()->textFormat(), Qt::PlainText);
        QVERIFY(f.manager->scriptItems().isEmpty());
    }

    void semanticOutcomesWithoutScriptsShowTheNothingFoundView()
    {
        SearchFixture f;
        ScriptSearchProcessor *processor = f.manager->searchProcessor();
        QSignalSpy completed(processor, &ScriptSearchProcessor::searchCompleted);
        processor->showSemanticSearchLoading(QStringLiteral("怎么退货"));
        QVERIFY(f.container->findChild<QWidget *>(QStringLiteral("semanticSearchStatusWidget")));
        processor->displaySemanticSearchResults({}, QStringLiteral("怎么退货"), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QWidget *> views = f.container->findChildren<QWidget *>(QStringLiteral("semanticSearchStatusWidget"));
        QCOMPARE(views.size(), 1);
        QStringList texts;
        for (QLabel *label : views.first()->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("AI 未找到相关话术")));
        QVERIFY(texts.contains(QStringLiteral("话术库中暂无与「怎么退货」相关的内容")));
        QCOMPARE(completed.size(), 0);
    }

    // ------------------------------------------------------------ manager

    void clearingReturnsToTheCategoryTheSearchStartedIn()
    {
        SearchFixture f;
        QVERIFY(f.load(m_category, 2));
        const QList<ScriptListItem *> rows = f.manager->scriptItems();
        f.manager->searchScripts(QStringLiteral("您好"));
        QVERIFY(f.showsResults());
        QCOMPARE(f.manager->searchOriginCategoryId(), m_category);
        QVERIFY(f.manager->scriptItems().isEmpty());
        QCOMPARE(f.history(), QStringList{QStringLiteral("您好")});

        f.manager->clearSearch();
        QVERIFY(f.fake.runUntil([&] { return f.manager->scriptItems().size() == 2; }, 1000));
        QCOMPARE(f.manager->currentCategoryId(), m_category);
        QCOMPARE(f.area->widget(), f.container);
        QVERIFY(!f.manager->isShowingSearchResults());
        QCOMPARE(f.manager->searchOriginCategoryId(), -1);
        QCOMPARE(f.manager->scriptItems().size(), rows.size());

        // Loading another category while results show ends the search; the
        // search view survives for the next search.
        f.manager->searchScripts(QStringLiteral("发票"));
        QVERIFY(f.showsResults());
        QPointer<QWidget> host = f.manager->searchHost();
        f.box->setText(QStringLiteral("退款"));   // a search waits on the timer
        QVERIFY(f.load(m_other, 1));
        QVERIFY(!f.manager->isShowingSearchResults());
        QVERIFY(host);
        f.fake.advance(1000);
        QVERIFY(!f.manager->isShowingSearchResults());
        QCOMPARE(f.manager->scriptItems().size(), 1);
    }

    void reopeningTheSameTextShowsTheListWithoutSearchingAgain()
    {
        SearchFixture f;
        QVERIFY(f.load(m_category, 2));
        f.box->setText(QStringLiteral("退款"));
        f.fake.advance(500);
        QVERIFY(f.showsResults());
        QSignalSpy completed(f.manager->searchProcessor(), &ScriptSearchProcessor::searchCompleted);
        f.box->blockSignals(true);
        f.box->setText(QStringLiteral("退款"));
        f.manager->reopenSearchForCurrentText();
        QCOMPARE(completed.size(), 0);
        QVERIFY(f.showsResults());
        f.box->setText(QStringLiteral("发票"));
        f.manager->reopenSearchForCurrentText();
        QCOMPARE(completed.size(), 1);
        QCOMPARE(f.resultIds(), QList<int>{m_invoice});
        QCOMPARE(f.history(), QStringList{QStringLiteral("退款")});   // reopening records nothing
    }

    void clicksIntoTheEmptyBoxToggleTheHistoryOverlay()
    {
        SearchFixture f;
        QVERIFY(f.load(m_category, 2));
        // Nothing stored: nothing opens.
        f.manager->toggleEmptySearchHistoryOnRepeatClick();
        QVERIFY(!f.manager->isSearchHistoryOverlayShown());

        SearchHistoryStore::recordQuery(QStringLiteral("发票"));
        SearchHistoryStore::recordQuery(QStringLiteral("退款"));
        QList<bool> shown;
        for (int i = 0; i < 3; ++i) {
            f.manager->toggleEmptySearchHistoryOnRepeatClick();
            shown << f.manager->isSearchHistoryOverlayShown();
        }
        QCOMPARE(shown, (QList<bool>{true, false, true}));
        QWidget *overlay = f.manager->searchHistoryOverlay();
        QCOMPARE(overlay->objectName(), QStringLiteral("SearchHistoryOverlay"));
        QCOMPARE(f.manager->searchHistoryPanel()->chipQueries(),
                 (QStringList{QStringLiteral("退款"), QStringLiteral("发票")}));
        QCOMPARE(overlay->width(), f.area->viewport()->width());

        // The overlay keeps the viewport's width when the window is resized.
        f.window.resize(640, 600);
        QTRY_COMPARE(overlay->width(), f.area->viewport()->width());
        QCOMPARE(f.manager->searchHistoryPanel()->width(), overlay->width());
    }

    void chipsPutTheirQueryIntoTheBoxAndCanBeDeleted()
    {
        SearchFixture f;
        QVERIFY(f.load(m_category, 2));
        SearchHistoryStore::recordQuery(QStringLiteral("发票"));
        SearchHistoryStore::recordQuery(QStringLiteral("退款"));
        QVERIFY(f.manager->displaySearchHistory());
        SearchHistoryChipsPanel *panel = f.manager->searchHistoryPanel();

        // A blank chip text does nothing; a chip puts its text into the box,
        // whose change runs the debounced search.
        f.manager->activateSearchHistory(QStringLiteral("   "));
        QVERIFY(f.manager->isSearchHistoryOverlayShown());
        emit panel->queryClicked(QStringLiteral("发票"));
        QVERIFY(!f.manager->isSearchHistoryOverlayShown());
        QCOMPARE(f.box->text(), QStringLiteral("发票"));
        f.fake.advance(500);
        QCOMPARE(f.resultIds(), QList<int>{m_invoice});

        // Deleting chips: the overlay follows; the last one hides it.
        f.box->clear();
        QVERIFY(f.manager->displaySearchHistory());
        emit panel->queryDeleteRequested(QStringLiteral("退款"));
        QVERIFY(f.manager->isSearchHistoryOverlayShown());
        QCOMPARE(panel->chipQueries(), QStringList{QStringLiteral("发票")});
        emit panel->queryDeleteRequested(QStringLiteral("发票"));
        QVERIFY(!f.manager->isSearchHistoryOverlayShown());
        QVERIFY(f.history().isEmpty());

        SearchHistoryStore::recordQuery(QStringLiteral("物流"));
        QVERIFY(f.manager->displaySearchHistory());
        emit panel->clearAllRequested();
        QVERIFY(f.history().isEmpty());
        QVERIFY(!f.manager->isSearchHistoryOverlayShown());
    }

    void resultMenusOpenOnAStandInRow()
    {
        SearchFixture f;
        QStringList menus;
        categorywidgets::setMenuRunnerForTesting([&menus](QMenu *menu, const QPoint &) {
            for (QAction *action : menu->actions())
                if (!action->text().isEmpty())
                    menus << action->text();
            return nullptr;
        });
        f.manager->searchScripts(QStringLiteral("发票"));
        QVERIFY(f.showsResults());
        QVERIFY(!f.manager->showSearchContextMenuForScriptId(987654, QPoint(10, 10)));
        QVERIFY(!f.manager->showSearchContextMenuForScriptId(0, QPoint(10, 10)));
        QVERIFY(menus.isEmpty());

        QSignalSpy suppressed(f.manager, &ScriptManager::previewSuppressRequested);
        QVERIFY(f.manager->showSearchContextMenuForScriptId(m_invoice, QPoint(20, 20)));
        QVERIFY(suppressed.size() >= 1);
        const QList<ScriptListItem *> standIns =
            f.list()->findChildren<ScriptListItem *>(QStringLiteral("searchCtxEphemeral"));
        QCOMPARE(standIns.size(), 1);
        QCOMPARE(standIns.first()->scriptId(), m_invoice);
        QVERIFY(standIns.first()->isHidden());
        QVERIFY(f.list()->isPreviewSuppressed());
        QVERIFY(f.fake.runUntil([&] { return !menus.isEmpty(); }, 2000));
        QTRY_VERIFY(!f.list()->isPreviewSuppressed());

        // A second menu replaces the stand-in.
        QVERIFY(f.manager->showSearchContextMenuForScriptId(m_invoice, QPoint(40, 40)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.list()->findChildren<ScriptListItem *>(QStringLiteral("searchCtxEphemeral")).size(), 1);
    }

    void shownResultsFollowEditsDeletionsAndTheHoverPreviewSetting()
    {
        SearchFixture f;
        QVERIFY(f.load(m_category, 2));
        f.manager->searchScripts(QStringLiteral("发票"));
        QVERIFY(f.showsResults());
        QCOMPARE(f.resultIds(), QList<int>{m_invoice});

        // The normal list holds no row while results show; the result list
        // still takes the edited record.
        scripttest::exec(QStringLiteral("UPDATE scripts SET title = '发票说明' WHERE id = %1").arg(m_invoice));
        f.manager->updateScriptInUI(m_invoice);
        QCOMPARE(f.list()->scriptAt(0).title, QStringLiteral("发票说明"));

        AppSettings::instance().setScriptHoverPreviewEnabled(false);
        f.manager->applyScriptDisplaySettings();
        const bool offApplied = !f.list()->isHoverPreviewEnabled();
        AppSettings::instance().setScriptHoverPreviewEnabled(true);
        f.manager->applyScriptDisplaySettings();
        QVERIFY(offApplied);
        QVERIFY(f.list()->isHoverPreviewEnabled());

        scripttest::exec(QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(m_invoice));
        f.manager->onScriptDeleted(m_invoice, m_category);
        QVERIFY(f.resultIds().isEmpty());
        QCOMPARE(f.list()->count(), 0);
    }
};

TIVRA_TEST_MAIN(SearchProcessorTest)
#include "tst_searchprocessor.moc"
