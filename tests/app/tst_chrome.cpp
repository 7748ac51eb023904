// The main window's chrome: the widget tree and its object names, the
// application style sheet, the switch between the search and assistant
// pages, the category strip height rule, the script list's scroll bar and the
// search toolbar's signals.

#include "app/UIManager.h"
#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/CategoryManager.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "support/TestEnvironment.h"
#include "ui/panels/BookmarkListPopup.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A main window with a chrome on it, shown and active.
struct Chrome {
    QMainWindow window;
    UIManager *ui = nullptr;

    Chrome()
    {
        window.resize(400, 720);
        ui = new UIManager(&window, &window);
        ui->setupLayout();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
    }
};

void setAccount(const QString &type, const QString &policy)
{
    CloudService *cloud = CloudService::instance();
    QJsonObject data{{QStringLiteral("account_type"), type}, {QStringLiteral("team_id"), 7}};
    if (!policy.isEmpty())
        data.insert(QStringLiteral("team_subscription"), QJsonObject{{QStringLiteral("content_policy"), policy}});
    cloud->parseAccountContext(data);
    emit cloud->accountContextUpdated(cloud->accountContext());
}

} // namespace

class ChromeTest : public QObject
{
    Q_OBJECT

private slots:
    void widgetTreeHasItsObjectNames()
    {
        Chrome c;
        const QStringList names = {
            QStringLiteral("topDivider"),         QStringLiteral("categoryUnifiedChrome"),
            QStringLiteral("categoryGroupToolbarWidget"), QStringLiteral("categoryScrollArea"),
            QStringLiteral("categoryScrollInnerHeader"),  QStringLiteral("scriptScrollArea"),
            QStringLiteral("toolbarWidget"),      QStringLiteral("searchToolbarAiSemanticButton"),
            QStringLiteral("addScriptButton"),    QStringLiteral("settingsButton"),
            QStringLiteral("helpButton"),         QStringLiteral("addCategoryButton"),
        };
        for (const QString &name : names)
            QVERIFY2(c.window.findChild<QWidget *>(name), qPrintable(name));

        QCOMPARE(c.ui->contentStack()->count(), 1);
        QCOMPARE(c.ui->contentStack()->currentWidget(), c.ui->searchPage());
        QCOMPARE(c.ui->scriptScrollArea()->widget(), c.ui->scriptListContainer());
        QCOMPARE(c.ui->scriptListContainer()->layout(), c.ui->scriptListLayout());
        QCOMPARE(c.ui->scriptScrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(c.ui->categoryScrollArea()->widget(), c.ui->categoryScrollInner());
        QVERIFY(c.ui->categoryTabs()->isEmbeddedInChrome());
        QCOMPARE(c.ui->searchInput()->placeholderText(), QStringLiteral("搜索话术..."));
        QCOMPARE(c.ui->searchInput()->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(c.ui->addScriptButton()->size(), QSize(32, 30));
        QVERIFY(!c.ui->addScriptButton()->icon().isNull());
        QVERIFY(!c.ui->refreshButton()->icon().isNull());
        // The status-bar buttons stay out of sight until the status bar takes them.
        QVERIFY(!c.ui->settingsButton()->isVisible());
        QVERIFY(!c.ui->helpButton()->isVisible());
        QVERIFY(!c.ui->assistantPage());
    }

    void toolbarFollowsTheVisibilitySetting()
    {
        AppSettings::instance().setSearchToolbarVisible(false);
        {
            Chrome c;
            QVERIFY(!c.ui->toolbar()->isVisible());
            QVERIFY(!UIManager::isSearchToolbarVisible());
        }
        AppSettings::instance().setSearchToolbarVisible(true);
        Chrome c;
        QVERIFY(c.ui->toolbar()->isVisible());
    }

    void setupReplacesAnExistingLayout()
    {
        QMainWindow window;
        auto *central = new QWidget;
        auto *old = new QVBoxLayout(central);
        // A guard, not the address: the new layout may take the old one's memory.
        QPointer<QLayout> oldGuard = old;
        QPointer<QLabel> leftover = new QLabel(QStringLiteral("old"));
        old->addWidget(leftover);
        window.setCentralWidget(central);
        UIManager ui(&window);
        ui.setupLayout();
        QCOMPARE(window.centralWidget(), central);
        QVERIFY(oldGuard.isNull());
        QVERIFY(central->layout());
        QTRY_VERIFY(leftover.isNull());
        QVERIFY(window.findChild<QWidget *>(QStringLiteral("scriptScrollArea")));
    }

    void applicationStyleSheetIsSetOncePerProcess()
    {
        Chrome first;
        QCOMPARE(qApp->styleSheet(), UIManager::applicationStyleSheet());
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("QPushButton#addScriptButton")));
        qApp->setStyleSheet(QStringLiteral("QWidget { color: #123456; }"));
        Chrome second;
        QCOMPARE(qApp->styleSheet(), QStringLiteral("QWidget { color: #123456; }"));
        qApp->setStyleSheet(UIManager::applicationStyleSheet());
    }

    void pagesShareOneScriptList()
    {
        Chrome c;
        QSignalSpy cleared(c.ui, &UIManager::clearScriptListRequested);
        QVERIFY(!c.ui->isAIAssistantViewActive());

        c.ui->showAIAssistantView();
        QWidget *page = c.ui->assistantPage();
        QVERIFY(page);
        QCOMPARE(c.ui->contentStack()->count(), 2);
        QVERIFY(c.ui->isAIAssistantViewActive());
        QCOMPARE(c.ui->scriptScrollArea()->parentWidget(), page);
        const int items = page->layout()->count();

        c.ui->showAIAssistantView();
        QCOMPARE(page->layout()->count(), items); // moved there only once
        QCOMPARE(c.ui->assistantPage(), page);     // created only once
        QCOMPARE(cleared.count(), 2);

        c.ui->showSearchView();
        QVERIFY(!c.ui->isAIAssistantViewActive());
        QCOMPARE(c.ui->scriptScrollArea()->parentWidget(), c.ui->searchPage());
        QVERIFY(c.ui->scriptScrollArea()->isVisible());
        QVERIFY(page->isHidden());
    }

    void categoryStripHeightRule()
    {
        AppSettings::instance().setListFontSize(13);
        Chrome c;
        MultiLineCategoryTabs *tabs = c.ui->categoryTabs();
        QMap<int, QString> names;
        for (int i = 0; i < 12; ++i)
            names.insert(i, QStringLiteral("分类%1").arg(i + 1));
        tabs->addTabs(names);

        // Without a category manager of the window the rule waits.
        const int before = c.ui->categoryScrollArea()->maximumHeight();
        c.ui->applyCategoryScrollLimitNow();
        QCOMPARE(c.ui->categoryScrollArea()->maximumHeight(), before);

        new CategoryManager(nullptr, &c.window, &c.window);
        c.ui->updateCategoryScrollLimit();
        c.ui->updateCategoryScrollLimit(); // merged into the same turn
        QTRY_COMPARE(c.ui->categoryScrollArea()->maximumHeight(), c.ui->categoryScrollArea()->minimumHeight());
        const int w = qMax(qMax(tabs->width(), c.ui->categoryScrollArea()->viewport()->width()), 1);
        const int expected = qMax(MultiLineCategoryTabs::tabRowHeight() + 2, tabs->preferredHeightForWidth(w));
        QVERIFY(expected > MultiLineCategoryTabs::tabRowHeight() + 2); // twelve tabs wrap
        for (QWidget *widget : {static_cast<QWidget *>(c.ui->categoryScrollArea()), c.ui->categoryScrollInner(),
                                static_cast<QWidget *>(tabs)}) {
            QCOMPARE(widget->minimumHeight(), expected);
            QCOMPARE(widget->maximumHeight(), expected);
        }

        // A narrower window wraps into more rows.
        c.window.resize(220, 720);
        QTRY_VERIFY(c.ui->categoryScrollArea()->maximumHeight() > expected);
    }

    void scriptScrollBarShowsOnlyOverAScrollableList()
    {
        Chrome c;
        QScrollArea *area = c.ui->scriptScrollArea();
        for (int i = 0; i < 60; ++i) {
            auto *row = new QLabel(QStringLiteral("行 %1").arg(i));
            row->setFixedHeight(30);
            c.ui->scriptListLayout()->addWidget(row);
        }
        QTRY_VERIFY(area->verticalScrollBar()->maximum() >= 1);
        const QPoint inside = area->viewport()->mapToGlobal(area->viewport()->rect().center());
        QCursor::setPos(inside);
        if (QApplication::widgetAt(inside) == nullptr)
            QSKIP("this platform reports no widget under the cursor");
        QMouseEvent move(QEvent::MouseMove, area->viewport()->rect().center(), inside, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(area->viewport(), &move);
        QVERIFY(c.ui->isScriptScrollBarRevealed());
        QCOMPARE(area->verticalScrollBar()->property("scriptReveal").toBool(), true);

        QCursor::setPos(c.ui->searchInput()->mapToGlobal(QPoint(2, 2)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(area->viewport(), &leave);
        QVERIFY(!c.ui->isScriptScrollBarRevealed());
        QCOMPARE(area->verticalScrollBar()->property("scriptReveal").toBool(), false);
    }

    void typingAndClearingTheSearch()
    {
        Chrome c;
        QLineEdit *input = c.ui->searchInput();
        QSignalSpy changed(c.ui, &UIManager::searchInputChanged);
        QSignalSpy cleared(c.ui, &UIManager::clearSearchRequested);
        QSignalSpy reopen(c.ui, &UIManager::searchReopenRequested);

        input->setText(QStringLiteral("退"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("退"));
        input->clear();
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(changed.count(), 1);

        // Spaces typed into an empty, focused input re-open the history on
        // the next turn instead of clearing.
        input->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(input->hasFocus());
        reopen.clear();
        QTest::keyClicks(input, QStringLiteral("  "));
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(reopen.count(), 1);
        QCoreApplication::processEvents();  // run what is already due, nothing timed
        QCOMPARE(reopen.count(), 1);
    }

    void returnAndAiSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("search");   // expected searchRequested text, or empty
        QTest::addColumn<QString>("semantic"); // expected aiSemanticSearchRequested text, or empty
        QTest::newRow("words") << QStringLiteral("  怎么退款 ") << false << QStringLiteral("怎么退款")
                               << QStringLiteral("怎么退款");
        QTest::newRow("spaces only") << QStringLiteral("   ") << false << QString() << QString();
        QTest::newRow("semantic search busy") << QStringLiteral("发货") << true << QStringLiteral("发货") << QString();
    }
    void returnAndAiSearch()
    {
        QFETCH(QString, text);
        QFETCH(bool, busy);
        QFETCH(QString, search);
        QFETCH(QString, semantic);
        Chrome c;
        QSignalSpy searched(c.ui, &UIManager::searchRequested);
        QSignalSpy semanticSearched(c.ui, &UIManager::aiSemanticSearchRequested);
        c.ui->searchInput()->setText(text);
        c.ui->setSemanticSearchBusy(busy);
        QCOMPARE(c.ui->aiSemanticSearchButton()->isEnabled(), !busy);

        QTest::keyClick(c.ui->searchInput(), Qt::Key_Return);
        QCOMPARE(searched.count(), search.isEmpty() ? 0 : 1);
        if (!search.isEmpty())
            QCOMPARE(searched.first().first().toString(), search);

        c.ui->aiSemanticSearchButton()->click(); // ignored while disabled
        if (busy)
            QMetaObject::invokeMethod(c.ui->aiSemanticSearchButton(), "clicked");
        QCOMPARE(semanticSearched.count(), semantic.isEmpty() ? 0 : 1);
        if (!semantic.isEmpty())
            QCOMPARE(semanticSearched.first().first().toString(), semantic);

        // A non-blank text gives the AI button its active look.
        QCOMPARE(c.ui->aiSemanticSearchButton()->styleSheet().isEmpty(), text.trimmed().isEmpty());
    }

    void searchInputKeysAndClicks()
    {
        Chrome c;
        QLineEdit *input = c.ui->searchInput();
        QSignalSpy dismissed(c.ui, &UIManager::dismissSearchHistoryRequested);
        QSignalSpy repeat(c.ui, &UIManager::emptySearchRepeatClickRequested);
        QSignalSpy reopen(c.ui, &UIManager::searchReopenRequested);

        input->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(input->hasFocus());
        QTRY_COMPARE(reopen.count(), 1); // focusing re-opens the history

        // A left click into the focused, empty input.
        QTest::mousePress(input, Qt::LeftButton);
        QTest::mouseRelease(input, Qt::LeftButton);
        QCOMPARE(repeat.count(), 1);

        // Escape with an empty text dismisses the history and takes the focus away.
        QTest::keyClick(input, Qt::Key_Escape);
        QVERIFY(!input->hasFocus());
        QVERIFY(dismissed.count() >= 1);

        // Escape with text leaves the history alone.
        input->setText(QStringLiteral("快递"));
        input->setFocus(Qt::MouseFocusReason);
        dismissed.clear();
        QTest::keyClick(input, Qt::Key_Escape);
        QCOMPARE(dismissed.count(), 0);
        QVERIFY(!input->hasFocus());
    }

    void returningToTheWindowDoesNotRefocusTheSearch()
    {
        Chrome c;
        QLineEdit *input = c.ui->searchInput();
        QSignalSpy reopen(c.ui, &UIManager::searchReopenRequested);

        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(input, &out);
        // The window comes back and Qt hands the focus back to the input.
        input->setFocus(Qt::ActiveWindowFocusReason);
        QVERIFY(!input->hasFocus());
        QCoreApplication::processEvents();  // run what is already due, nothing timed
        QCOMPARE(reopen.count(), 0);
    }

    void addButtonFollowsTheTeamPolicy_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("member, team only") << "team_member" << "team_only" << false;
        QTest::newRow("member, both visible") << "team_member" << "both_visible" << true;
        QTest::newRow("owner, team only") << "team_owner" << "team_only" << true;
        QTest::newRow("personal") << "personal" << "" << true;
    }
    void addButtonFollowsTheTeamPolicy()
    {
        QFETCH(QString, type);
        QFETCH(QString, policy);
        QFETCH(bool, enabled);
        Chrome c;
        QSignalSpy added(c.ui, &UIManager::addScriptRequested);
        setAccount(type, policy);
        QCOMPARE(c.ui->addScriptButton()->isEnabled(), enabled);
        QCOMPARE(c.ui->addScriptButton()->toolTip(),
                 enabled ? QStringLiteral("添加话术") : QStringLiteral("您当前处于团队同步模式，无法添加话术"));
        QTest::mouseClick(c.ui->addScriptButton(), Qt::LeftButton);
        QCOMPARE(added.count(), enabled ? 1 : 0);
        setAccount(QStringLiteral("personal"), QString());
        QVERIFY(c.ui->addScriptButton()->isEnabled());
    }

    void refreshButtonAsksForASync()
    {
        Chrome c;
        QSignalSpy refresh(c.ui, &UIManager::refreshRequested);
        QTest::mouseClick(c.ui->refreshButton(), Qt::LeftButton);
        QCOMPARE(refresh.count(), 1);
    }

    // The bookmark button heads the toolbar; a click opens the list of the
    // bookmarks last given, just under the button, and a chosen bookmark
    // leaves as a navigation request.
    void bookmarkButtonListsTheCategorysBookmarks()
    {
        Chrome c;
        BookmarkButton *button = c.ui->bookmarkButton();
        BookmarkListPopup *popup = c.ui->bookmarkListPopup();
        QVERIFY(button && popup);
        QVERIFY(button->isVisible());
        QCOMPARE(button->parentWidget(), c.ui->toolbar());
        QCOMPARE(c.ui->toolbar()->layout()->indexOf(button), 0);
        QVERIFY(button->geometry().right() + 4 <= c.ui->searchInput()->geometry().left());
        QVERIFY(!popup->isVisible());

        Script first;
        first.id = 31;
        first.itemType = 1;
        first.title = QStringLiteral("售前");
        Script second = first;
        second.id = 32;
        second.title = QStringLiteral("售后");
        c.ui->updateBookmarkList({first, second});
        QSignalSpy navigate(c.ui, &UIManager::bookmarkNavigationRequested);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->pos(), button->mapToGlobal(QPoint(0, button->height() + 2)));
        const QList<BookmarkItem *> rows = popup->findChildren<BookmarkItem *>();
        QCOMPARE(rows.size(), 2);
        QTest::mousePress(rows.last(), Qt::LeftButton);
        QCOMPARE(navigate.count(), 1);
        QCOMPARE(navigate.first().first().toInt(), 32);
        QVERIFY(!popup->isVisible());
    }
};

TIVRA_TEST_MAIN(ChromeTest)
#include "tst_chrome.moc"
