// The dock search bar on the fake desktop: the debounced keyword search and
// its history, keyboard selection, sending a row into the chat window, and
// the frequent-phrase strip's in-place updates.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"
#include "MemoryDockLibrary.h"

#include "core/AppSettings.h"
#include "dock/DockBarWidgets.h"
#include "dock/DockLibrary.h"
#include "dock/DockSearchBar.h"
#include "ui/panels/ScriptResultModel.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "storage/SearchHistoryStore.h"

#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QDir>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QPointer>
#include <QSqlQuery>

#include <algorithm>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

namespace {

QStringList chipTexts(DockSearchBar &bar)
{
    QStringList texts;
    for (DockPhraseChip *chip : bar.phraseChips())
        texts << chip->text();
    return texts;
}

// The view's own item options.
struct ListAccess : QListView
{
    using QListView::initViewItemOption;
};

} // namespace

class TestDockSearchBar : public QObject
{
    Q_OBJECT

    // A chat window (Notepad stands in) recorded as the last external
    // window, the bar with a library of three scripts.
    struct Desk
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        desk::ChatClient chat = desk::addClient(fake, desk::Client::Notepad);
        ScriptController controller;
        MemoryLibrary library;
        DockSearchBar bar{&controller};

        Desk()
        {
            AppSettings::instance().setDockFrequentPhrasesEnabled(true);
            AppSettings::instance().setFrequentPhraseAutoSend(true);
            AppSettings::instance().autoSendOverrideActive = false;
            AppSettings::instance().setDoubleClickAutoSend(true);  // a chosen row is sent with Enter
            library.scripts = {script(1, QStringLiteral("问候"), QStringLiteral("您好，欢迎光临")),
                               script(2, QStringLiteral("发货"), QStringLiteral("您好，今天发货")),
                               script(3, QStringLiteral("图片"), QStringLiteral("您好，请看图"), QStringLiteral("x"))};
            bar.setLibrary(&library);
            fake.setForeground(chat.window);
            fake.advance(600);  // the window manager's poll records the chat window
            // The agent works in the bar: the chat window is the last external window.
            fake.setForeground(desk::addOwnWindow(fake, QStringLiteral("Tivra")));
            fake.advance(600);
            bar.resize(600, bar.preferredHeight());
            bar.show();
            bar.activate();
        }

        void type(const QString &text)
        {
            bar.searchInput()->setText(text);
        }
    };

private slots:
    void typingSearchesOnceAfterThePause()
    {
        Desk d;
        d.type(QStringLiteral("您"));
        d.fake.advance(200);
        d.type(QStringLiteral("您好"));
        d.fake.advance(499);
        QVERIFY(d.library.searches.isEmpty());
        d.fake.advance(1);
        QCOMPARE(d.library.searches, QStringList{QStringLiteral("您好")});
        QTRY_COMPARE(d.library.history, QStringList{QStringLiteral("您好")});
        QCOMPARE(d.bar.resultModel()->rowCount(), 3);
        QVERIFY(!d.bar.resultContainer()->isHidden());
        QVERIFY(d.bar.frequentPhraseSection()->isHidden());
        // The result area is never lower than the strip it replaces.
        QCOMPARE(d.bar.resultModel()->index(0).data(DockSearchBar::SendTextRole).toString(), QStringLiteral("您好，欢迎光临"));
        // A search without hits closes the area.
        d.type(QStringLiteral("没有"));
        d.fake.advance(500);
        QVERIFY(d.bar.resultContainer()->isHidden());
        QVERIFY(!d.bar.frequentPhraseSection()->isHidden());
    }

    // The popup holds the ranked ids of every hit and fetches the records of
    // the rows it shows; its list is handed a slice of the rows, the rest
    // when the keys or the scroll bar reach past it.
    void manyHitsFetchOnlyTheShownRows_data()
    {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("keys") << true;
        QTest::newRow("scroll bar") << false;
    }

    void manyHitsFetchOnlyTheShownRows()
    {
        QFETCH(bool, byKeys);
        Desk d;
        for (int i = 10; i < 3010; ++i)
            d.library.scripts << script(i, QStringLiteral("问候%1").arg(i), QStringLiteral("您好，第%1条").arg(i));
        d.type(QStringLiteral("您好"));
        d.fake.advance(500);
        ScriptResultModel *model = d.bar.resultModel();
        QCOMPARE(model->hitCount(), 3003);
        QVERIFY2(model->rowCount() <= 1000, qPrintable(QString::number(model->rowCount())));
        QVERIFY(!d.bar.resultContainer()->isHidden());
        QCoreApplication::processEvents();
        // The popup shows about a page of rows: fetched in one or two pages.
        const int page = model->pageSize();
        QVERIFY(page < ScriptResultModel::kPageSize);
        QVERIFY2(d.library.fetched.size() <= 2 * page, qPrintable(QString::number(d.library.fetched.size())));
        QCOMPARE(model->index(0).data(DockSearchBar::SendTextRole).toString(), QStringLiteral("您好，欢迎光临"));
        QListView *list = d.bar.resultList();
        if (byKeys) {
            // Down from the last row handed over moves on to the next hit.
            const int handed = model->rowCount();
            list->setCurrentIndex(model->index(handed - 1));
            QTest::keyClick(d.bar.searchInput(), Qt::Key_Down);
            QCOMPARE(list->currentIndex().row(), handed);
            list->setCurrentIndex(model->index(0));
            QTest::keyClick(d.bar.searchInput(), Qt::Key_Up);  // the last row
            QCOMPARE(list->currentIndex().row(), 3002);
            QVERIFY(d.library.fetched.size() <= 4 * page);
        } else {
            QScrollBar *bar = list->verticalScrollBar();
            QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                         bar->setValue(bar->maximum());
                                         return model->rowCount() == 3003
                                             && list->viewport()->rect().intersects(list->visualRect(model->index(3002)));
                                     })(),
                                     20000);
        }
        QCOMPARE(model->index(3002).data(DockSearchBar::TitleRole).toString(), QStringLiteral("问候3009"));
        // Down from the last hit wraps to the first.
        list->setCurrentIndex(model->index(3002));
        QTest::keyClick(d.bar.searchInput(), Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 0);
    }

    // The popup's rows all take the first row's height, measured again for
    // every search: a first row of three lines makes every row three lines
    // high, and the next search of one-line rows brings the one-line height
    // back.
    void popupRowsTakeEachSearchsFirstRowHeight()
    {
        struct SingleLineAgain
        {
            ~SingleLineAgain() { AppSettings::instance().setScriptSingleLineDisplay(true); }
        } restore;
        AppSettings::instance().setScriptSingleLineDisplay(false);
        Desk d;
        d.library.scripts << script(4, QStringLiteral("多行"), QStringLiteral("甲\n乙\n丙 专用词"));
        const auto listHeightFor = [&d](const QString &query) {
            d.type(query);
            d.fake.advance(500);
            return d.bar.resultList()->height();
        };
        const int oneLine = listHeightFor(QStringLiteral("您好"));
        QCOMPARE(d.bar.resultModel()->rowCount(), 3);
        const int oneLineRow = (oneLine - 2) / 3;
        const int threeLines = listHeightFor(QStringLiteral("专用词"));
        QCOMPARE(d.bar.resultModel()->rowCount(), 1);
        QVERIFY2(threeLines - 2 > 2 * oneLineRow, qPrintable(QStringLiteral("%1 / %2").arg(threeLines).arg(oneLine)));
        d.type(QString());
        QCOMPARE(listHeightFor(QStringLiteral("您好")), oneLine);
    }

    // Opening and closing the result area moves no edge of the bar's
    // window: the window keeps room for the tallest area, and what lies
    // below the strip or the open area is masked out.
    void theWindowKeepsItsSizeAsTheAreaOpensAndCloses()
    {
        Desk d;
        for (int i = 10; i < 40; ++i)
            d.library.scripts << script(i, QStringLiteral("问候%1").arg(i), QStringLiteral("您好，第%1条").arg(i));
        const int window = d.bar.height();
        const int closed = d.bar.preferredHeight();
        QCOMPARE(d.bar.windowHeight(), window);
        QVERIFY2(window > closed, qPrintable(QStringLiteral("%1 / %2").arg(window).arg(closed)));
        QCOMPARE(d.bar.mask().boundingRect(), QRect(0, 0, d.bar.width(), closed));

        d.type(QStringLiteral("您好"));
        d.fake.advance(500);
        QVERIFY(!d.bar.resultContainer()->isHidden());
        const int open = d.bar.preferredHeight();
        QVERIFY2(open > closed, qPrintable(QStringLiteral("%1 / %2").arg(open).arg(closed)));
        QVERIFY(open <= window);
        QCOMPARE(d.bar.height(), window);
        const QRect area(d.bar.resultContainer()->mapTo(&d.bar, QPoint(0, 0)), d.bar.resultContainer()->size());
        const QRect row(d.bar.searchInput()->parentWidget()->mapTo(&d.bar, QPoint(0, 0)),
                        d.bar.searchInput()->parentWidget()->size());
        // The area and the search row below it are what the window shows.
        QCOMPARE(area.top(), 0);
        QCOMPARE(row.top(), area.bottom() + 1);
        QCOMPARE(row.bottom() + 1, open);
        if (open < window)
            QCOMPARE(d.bar.mask().boundingRect(), QRect(0, 0, d.bar.width(), open));
        else
            QVERIFY(d.bar.mask().isEmpty());

        // No hits: the area closes, the strip is back, the window unchanged.
        d.type(QStringLiteral("没有"));
        d.fake.advance(500);
        QVERIFY(d.bar.resultContainer()->isHidden());
        QCOMPARE(d.bar.preferredHeight(), closed);
        QCOMPARE(d.bar.height(), window);
        QCOMPARE(d.bar.mask().boundingRect(), QRect(0, 0, d.bar.width(), closed));
    }

    // The popup's rows are laid out before it is painted, whether the area
    // opens with them or already showed the recent searches: the list's
    // scroll range is set once the search has run, before any later turn
    // of the event loop.
    void hitsAreLaidOutBeforeTheAreaIsPainted_data()
    {
        QTest::addColumn<bool>("fromRecentSearches");
        QTest::newRow("area closed") << false;
        QTest::newRow("recent searches shown") << true;
    }
    void hitsAreLaidOutBeforeTheAreaIsPainted()
    {
        QFETCH(bool, fromRecentSearches);
        Desk d;
        QTRY_VERIFY(d.bar.searchInput()->hasFocus());
        for (int i = 10; i < 210; ++i)
            d.library.scripts << script(i, QStringLiteral("问候%1").arg(i), QStringLiteral("您好，第%1条").arg(i));
        if (fromRecentSearches) {
            d.library.history = {QStringLiteral("发货")};
            d.type(QStringLiteral("x"));
            d.type(QString());
            QVERIFY(!d.bar.historyPanel()->isHidden());
        } else {
            QVERIFY(d.bar.resultContainer()->isHidden());
        }
        d.type(QStringLiteral("您好"));
        d.fake.advance(500);
        QCOMPARE(d.bar.resultModel()->rowCount(), 203);
        QVERIFY(d.bar.resultList()->verticalScrollBar()->maximum() > 0);
    }

    // The popup's rows are drawn from the part of their text that shows
    // (a script is many times a row's width): exactly as the list's style
    // draws the whole texts, long lines ending in "…" at the right edge, the
    // chosen row in its colours, in both row displays.
    void rowsLookAsTheStyleDrawsTheWholeText_data()
    {
        QTest::addColumn<bool>("singleLine");
        QTest::newRow("one line per row") << true;
        QTest::newRow("lines kept") << false;
    }
    void rowsLookAsTheStyleDrawsTheWholeText()
    {
        QFETCH(bool, singleLine);
        struct SingleLineAgain
        {
            ~SingleLineAgain() { AppSettings::instance().setScriptSingleLineDisplay(true); }
        } restore;
        AppSettings::instance().setScriptSingleLineDisplay(singleLine);
        Desk d;
        const QString cjk = QStringLiteral("请问有什么可以帮您的吗").repeated(30);
        const QString ascii = QStringLiteral("Your VIP order ships today. ").repeated(30);
        d.library.scripts = {script(1, QStringLiteral("长"), QStringLiteral("您好 ") + cjk),
                             script(2, QStringLiteral("英"), QStringLiteral("您好 ") + ascii),
                             script(3, QStringLiteral("行"), QStringLiteral("您好\n") + cjk + QStringLiteral("\n第三行")),
                             script(4, QStringLiteral("表"), QStringLiteral("您好 😀 ") + cjk),
                             script(5, QStringLiteral("短"), QStringLiteral("您好，欢迎光临"))};
        d.type(QStringLiteral("您好"));
        d.fake.advance(500);
        QCOMPARE(d.bar.resultModel()->rowCount(), 5);
        QListView *list = d.bar.resultList();
        auto *rows = dynamic_cast<DockResultDelegate *>(list->itemDelegate());
        QVERIFY(rows);
        QStyledItemDelegate styled;
        for (int row = 0; row < 5; ++row) {
            const QModelIndex index = d.bar.resultModel()->index(row);
            QStyleOptionViewItem option;
            (list->*&ListAccess::initViewItemOption)(&option);
            option.rect = QRect(QPoint(0, 0), list->visualRect(index).size());
            // The chosen row and the row under the mouse.
            if (row == 1)
                option.state |= QStyle::State_Selected;
            if (row == 2)
                option.state |= QStyle::State_MouseOver;
            const auto paint = [&](const QAbstractItemDelegate &delegate) {
                QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter painter(&image);
                delegate.paint(&painter, option, index);
                return image;
            };
            const QImage drawn = paint(*rows);
            const QImage whole = paint(styled);
            if (drawn != whole) {
                drawn.save(QDir::temp().filePath(QStringLiteral("dock_row_drawn.png")));
                whole.save(QDir::temp().filePath(QStringLiteral("dock_row_styled.png")));
                QFAIL(qPrintable(QStringLiteral("row %1 differs from the style's (images in the temporary folder)").arg(row)));
            }
            // The long rows were drawn from a part of their text (the row
            // with an emoji from the whole: see visibleTextLength).
            if (row < 3) {
                const qsizetype cut = rows->rowOption(option, index).text.size();
                const qsizetype length = index.data().toString().size();
                QVERIFY2(cut < length / 2, qPrintable(QStringLiteral("row %1: %2 of %3").arg(row).arg(cut).arg(length)));
            }
        }
    }

    void keysSelectWrappingAndReturnSends()
    {
        Desk d;
        d.type(QStringLiteral("您好"));
        d.fake.advance(500);
        QListView *list = d.bar.resultList();
        QLineEdit *input = d.bar.searchInput();
        QTest::keyClick(input, Qt::Key_Up);  // no current row: the last
        QCOMPARE(list->currentIndex().row(), 2);
        QTest::keyClick(input, Qt::Key_Down);  // from the last: the first
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(input, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        QSignalSpy done(&d.controller, &ScriptController::sendCompleted);
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(d.fake.runUntil([&] { return !done.isEmpty(); }, 20000));
        QCOMPARE(d.chat.chat->messageTexts(), QStringList{QStringLiteral("text:您好，今天发货")});
        // Sending clears the input and closes the area.
        QVERIFY(input->text().isEmpty());
        QVERIFY(d.bar.resultContainer()->isHidden());
    }

    void rowsWithImagesSendTheWholeScript()
    {
        Desk d;
        d.type(QStringLiteral("请看图"));
        d.fake.advance(500);
        QCOMPARE(d.bar.resultModel()->rowCount(), 1);
        QSignalSpy done(&d.controller, &ScriptController::sendCompleted);
        emit d.bar.resultList()->doubleClicked(d.bar.resultModel()->index(0));
        QVERIFY(d.fake.runUntil([&] { return !done.isEmpty(); }, 20000));
        QCOMPARE(d.chat.chat->messageTexts(), QStringList{QStringLiteral("text:您好，请看图")});
        // A row without text and images does nothing.
        d.bar.resultModel()->appendScript(Script(), 0, 0);
        emit d.bar.resultList()->doubleClicked(d.bar.resultModel()->index(1));
        d.fake.advance(3000);
        QCOMPARE(d.chat.chat->messages().size(), 1);
    }

    void clearingShowsRecentSearches()
    {
        Desk d;
        QTRY_VERIFY(d.bar.searchInput()->hasFocus());
        // Without history an emptied input closes the area.
        d.type(QStringLiteral("发货"));
        d.type(QString());
        QVERIFY(d.bar.resultContainer()->isHidden());
        d.library.history = {QStringLiteral("发货"), QStringLiteral("问候")};
        d.type(QStringLiteral("x"));
        d.type(QString());
        QVERIFY(d.bar.isHistoryMode());
        QVERIFY(!d.bar.historyPanel()->isHidden());
        QCOMPARE(d.bar.historyPanel()->queries(), d.library.history);
        // Return applies the highlighted chip, which is searched after the pause.
        QTest::keyClick(d.bar.searchInput(), Qt::Key_Right);
        QCOMPARE(d.bar.historyPanel()->selectedQuery(), QStringLiteral("发货"));
        QTest::keyClick(d.bar.searchInput(), Qt::Key_Return);
        QCOMPARE(d.bar.searchInput()->text(), QStringLiteral("发货"));
        d.fake.advance(500);
        QCOMPARE(d.library.searches.last(), QStringLiteral("发货"));
        QCOMPARE(d.bar.resultModel()->rowCount(), 1);
    }

    // The recent searches come from the account's store while another
    // connection (a sync) holds its write lock: the bar shows the query just
    // searched and a deleted chip goes at once, and both reach the store once
    // the lock is gone.
    void recentSearchesWhileTheStoreIsLocked()
    {
        Desk d;
        QVERIFY(DatabaseManager::instance()->initialize(4201));
        ControllerDockLibrary library(&d.controller);
        d.bar.setLibrary(&library);
        QTRY_VERIFY(d.bar.searchInput()->hasFocus());
        QVERIFY(SearchHistoryStore::clear());
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("发货")));
        {
            QSqlDatabase sync = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dock-sync"));
            sync.setDatabaseName(DatabaseManager::instance()->database().databaseName());
            QVERIFY(sync.open());
            QSqlQuery hold(sync);
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            d.type(QStringLiteral("退款"));
            d.fake.advance(500);
            d.type(QString());
            QCOMPARE(d.bar.historyPanel()->queries(), (QStringList{QStringLiteral("退款"), QStringLiteral("发货")}));
            emit d.bar.historyPanel()->queryDeleteRequested(QStringLiteral("发货"));
            QCOMPARE(d.bar.historyPanel()->queries(), QStringList{QStringLiteral("退款")});
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("dock-sync"));
        SearchHistoryStore::waitForPendingWrites();
        QSqlQuery stored(DatabaseManager::instance()->database());
        QVERIFY(stored.exec(QStringLiteral("SELECT query FROM search_history")));
        QStringList rows;
        while (stored.next())
            rows << stored.value(0).toString();
        QCOMPARE(rows, QStringList{QStringLiteral("退款")});
        d.bar.setLibrary(&d.library);
    }

    void phraseStripUpdatesInPlace()
    {
        Desk d;
        for (int i = 1; i <= 5; ++i)
            d.library.phrases << MemoryLibrary::phrase(i, QStringLiteral("短语%1").arg(i));
        d.bar.refreshFrequentPhrases();
        QCOMPARE(chipTexts(d.bar), (QStringList{"短语1", "短语2", "短语3", "短语4", "短语5"}));
        const QList<DockPhraseChip *> before = d.bar.phraseChips();

        // Add: one chip appended, the others kept.
        DockSearchBar::setTextPromptForTesting([](const QString &, const QString &, const QString &) {
            return std::optional<QString>(QStringLiteral("新短语"));
        });
        QPushButton *add = nullptr;
        for (QPushButton *b : d.bar.frequentPhraseSection()->findChildren<QPushButton *>()) {
            if (b->toolTip() == QStringLiteral("新增常用短语"))
                add = b;
        }
        QVERIFY(add);
        add->click();
        QCoreApplication::processEvents();
        QCOMPARE(chipTexts(d.bar).size(), 6);
        QCOMPARE(d.bar.phraseChips().mid(0, 5), before);

        // Delete the third: exactly that chip goes.
        d.library.deleteFrequentPhrase(3);
        QCoreApplication::processEvents();
        QCOMPARE(chipTexts(d.bar), (QStringList{"短语1", "短语2", "短语4", "短语5", "新短语"}));
        QCOMPARE(d.bar.phraseChips().at(2), before.at(3));

        // Move up: the two neighbours swap their texts in place.
        const QList<DockPhraseChip *> kept = d.bar.phraseChips();
        d.library.moveFrequentPhraseUp(5);
        QCoreApplication::processEvents();
        QCOMPARE(chipTexts(d.bar), (QStringList{"短语1", "短语2", "短语5", "短语4", "新短语"}));
        QCOMPARE(d.bar.phraseChips(), kept);

        // Edit: only that chip is rewritten.
        d.library.updateFrequentPhrase(1, QStringLiteral("改过"));
        QCoreApplication::processEvents();
        QCOMPARE(chipTexts(d.bar).first(), QStringLiteral("改过"));
        QCOMPARE(d.bar.phraseChips(), kept);

        // A reorder of more than one swap rebuilds all chips: the old ones are
        // gone (a new chip may take a gone one's address).
        const QList<QPointer<DockPhraseChip>> old(kept.cbegin(), kept.cend());
        std::reverse(d.library.phrases.begin(), d.library.phrases.end());
        d.library.changed();
        QCoreApplication::processEvents();
        QCOMPARE(chipTexts(d.bar), (QStringList{"新短语", "短语4", "短语5", "短语2", "改过"}));
        QVERIFY(std::all_of(old.cbegin(), old.cend(), [](const QPointer<DockPhraseChip> &chip) { return chip.isNull(); }));

        // Switched off: the hidden strip keeps its chips until switched on again.
        AppSettings::instance().setDockFrequentPhrasesEnabled(false);
        d.library.deleteFrequentPhrase(2);
        QCoreApplication::processEvents();
        QCOMPARE(chipTexts(d.bar).size(), 5);
        QVERIFY(d.bar.frequentPhraseSection()->isHidden());
        AppSettings::instance().setDockFrequentPhrasesEnabled(true);
        d.bar.reloadFrequentPhrases();
        QCOMPARE(chipTexts(d.bar).size(), 4);
        DockSearchBar::setTextPromptForTesting({});
    }

    void phraseClickTypesThePhrase()
    {
        Desk d;
        d.library.phrases << MemoryLibrary::phrase(7, QStringLiteral("稍等"));
        d.bar.refreshFrequentPhrases();
        AppSettings::instance().setFrequentPhraseAutoSend(false);
        QSignalSpy done(&d.controller, &ScriptController::sendCompleted);
        d.bar.phraseChips().first()->click();
        QVERIFY(d.fake.runUntil([&] { return !done.isEmpty(); }, 20000));
        // Pasted without Enter: in the draft, no message.
        QVERIFY(d.chat.chat->messages().isEmpty());
        QCOMPARE(d.chat.chat->draft().size(), 1);
        QCOMPARE(d.chat.chat->draft().first().text, QStringLiteral("稍等"));
        AppSettings::instance().setFrequentPhraseAutoSend(true);
    }
};

TIVRA_TEST_MAIN(TestDockSearchBar)
#include "tst_docksearchbar.moc"
