// The multi-row category tabs: metrics by list font size, selection and
// removal rules, tab colours and their text contrast, shortened names, and
// the wrapped height.

#include "core/AppSettings.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "library/categories/widgets/PopupMenuRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QMenu>

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

namespace {

QMap<int, QString> names(const QStringList &list)
{
    QMap<int, QString> map;
    for (int i = 0; i < list.size(); ++i)
        map.insert(i, list.at(i));
    return map;
}

} // namespace

class CategoryTabsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        AppSettings::instance().setListFontSize(13);
        AppSettings::instance().setCategoryTabTextChars(5);
    }

    void metricsFollowTheFontSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("maxWidth");
        QTest::newRow("11") << 11 << 24 << 72 << 240;
        QTest::newRow("13") << 13 << 25 << 72 << 240;
        QTest::newRow("14") << 14 << 26 << 78 << 252;
        QTest::newRow("15") << 15 << 27 << 84 << 264;
    }
    void metricsFollowTheFontSize()
    {
        QFETCH(int, size);
        QFETCH(int, rowHeight);
        QFETCH(int, minWidth);
        QFETCH(int, maxWidth);
        AppSettings::instance().setListFontSize(size);
        QCOMPARE(MultiLineCategoryTabs::tabRowHeight(), rowHeight);
        QCOMPARE(MultiLineCategoryTabs::minTabWidth(), minWidth);
        QCOMPARE(MultiLineCategoryTabs::maxTabWidth(), maxWidth);
        const int ideal = MultiLineCategoryTabs::idealTabWidth();
        QVERIFY(ideal >= minWidth && ideal <= maxWidth);

        MultiLineCategoryTabs tabs;
        QCOMPARE(tabs.minimumHeight(), rowHeight + 2);
        QCOMPARE(tabs.preferredHeightForWidth(0), rowHeight + 2);
    }

    void wrappedHeightGrowsWithTabsAndShrinksWithWidth()
    {
        MultiLineCategoryTabs tabs;
        const int row = MultiLineCategoryTabs::tabRowHeight();
        const int ideal = MultiLineCategoryTabs::idealTabWidth();
        tabs.addTabs(names({"一", "二", "三"}));
        // Four items (three tabs and the add button) in one row when wide enough.
        const int wide = 4 * (ideal + 1) + 2;
        QCOMPARE(tabs.preferredHeightForWidth(wide), 1 + row + 1);
        // One column: four rows.
        QCOMPARE(tabs.preferredHeightForWidth(1), 1 + 4 * row + 3 + 1);
        tabs.setAddButtonVisible(false);
        QCOMPARE(tabs.preferredHeightForWidth(1), 1 + 3 * row + 2 + 1);
    }

    void selectionRules()
    {
        MultiLineCategoryTabs tabs;
        QSignalSpy changed(&tabs, &MultiLineCategoryTabs::currentChanged);
        tabs.addTabs(names({"甲", "乙", "丙", "丁"}));
        QCOMPARE(tabs.currentIndex(), -1);
        QCOMPARE(changed.count(), 0);

        tabs.tabButton(2)->click();
        QCOMPARE(tabs.currentIndex(), 2);
        QCOMPARE(changed.count(), 1);
        tabs.tabButton(2)->click(); // the current tab: nothing
        QCOMPARE(changed.count(), 1);

        // Removing a tab before the current one keeps the same tab current.
        tabs.removeTab(0);
        QCOMPARE(tabs.currentIndex(), 1);
        QCOMPARE(tabs.tabFullText(1), QStringLiteral("丙"));
        QCOMPARE(changed.last().first().toInt(), 1);
        // Removing the current tab makes the previous one current.
        tabs.removeTab(1);
        QCOMPARE(tabs.currentIndex(), 0);
        QCOMPARE(tabs.tabFullText(0), QStringLiteral("乙"));
        // Removing the current first tab checks the new first one, index 0, no signal.
        const int before = changed.count();
        tabs.removeTab(0);
        QCOMPARE(tabs.currentIndex(), 0);
        QVERIFY(tabs.tabButton(0)->isChecked());
        QCOMPARE(changed.count(), before);
        tabs.removeTab(0);
        QCOMPARE(tabs.currentIndex(), -1);
        QCOMPARE(tabs.count(), 0);

        // Buttons are reused, and clearSelection marks none and says nothing.
        tabs.addTabs(names({"戊", "己"}));
        tabs.setCurrentIndex(1);
        tabs.clearSelection();
        QCOMPARE(tabs.currentIndex(), -1);
        QVERIFY(!tabs.tabButton(0)->isChecked() && !tabs.tabButton(1)->isChecked());
        tabs.clear();
        QCOMPARE(tabs.count(), 0);
        QCOMPARE(tabs.tabText(0), QString());
    }

    void tabColours_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("textColour");
        QTest::newRow("mid grey: black text") << "#808080" << "#000000";
        QTest::newRow("just darker: white text") << "#7F7F7F" << "#FFFFFF";
        QTest::newRow("gradient") << "gradient: #FF0000 , #0000FF" << "#FFFFFF";
    }
    void tabColours()
    {
        QFETCH(QString, color);
        QFETCH(QString, textColour);
        MultiLineCategoryTabs tabs;
        tabs.addTabs(names({"彩色"}));
        tabs.setTabColors({{0, color}});
        QPushButton *button = tabs.tabButton(0);
        QCOMPARE(button->property("customBackgroundColor").toString(), color);
        QVERIFY(button->styleSheet().contains(QStringLiteral("color: %1;").arg(textColour)));
        if (color.startsWith(QLatin1String("gradient:")))
            QVERIFY(button->styleSheet().contains(QStringLiteral("stop:0 #ff0000, stop:1 #0000ff")));

        tabs.setTabBackgroundColor(0, QString());
        QVERIFY(button->styleSheet().isEmpty());
        QVERIFY(button->property("customBackgroundColor").toString().isEmpty());
    }

    void namesAreShortenedByWeight_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("five CJK") << "一二三四五" << "一二三四五";
        QTest::newRow("six CJK") << "一二三四五六" << "一二三四五...";
        QTest::newRow("ten ASCII") << "ABCDEFGHIJ" << "ABCDEFGHIJ";
        QTest::newRow("eleven ASCII") << "ABCDEFGHIJK" << "ABCDEFGHIJ...";
    }
    void namesAreShortenedByWeight()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        MultiLineCategoryTabs tabs;
        tabs.resize(800, 60);
        tabs.addTab(QStringLiteral("x"));
        tabs.tabButton(0)->setFixedWidth(240);
        tabs.setTabText(0, name);
        QCOMPARE(tabs.tabText(0), shown);
        QCOMPARE(tabs.tabButton(0)->toolTip(), shown == name ? QString() : name);
        QCOMPARE(tabs.tabFullText(0), name);
    }

    void markupInANameStaysText()
    {
        MultiLineCategoryTabs tabs;
        tabs.resize(800, 60);
        tabs.addTab(QStringLiteral("x"));
        tabs.tabButton(0)->setFixedWidth(240);
        const QString name = QStringLiteral("<img src=\"file:///etc/x.png\">话术分类");
        tabs.setTabText(0, name);
        const QString tip = tabs.tabButton(0)->toolTip();
        QVERIFY(tip.contains(QStringLiteral("&lt;img")));
        QVERIFY(!tip.contains(QStringLiteral("<img")));
        QCOMPARE(tabs.tabFullText(0), name);
    }

    void rightClickSelectsThenAsksForTheMenu()
    {
        MultiLineCategoryTabs tabs;
        tabs.addTabs(names({"一", "二"}));
        QSignalSpy menu(&tabs, &MultiLineCategoryTabs::customContextMenuRequested);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), tabs.tabButton(1)->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(tabs.tabButton(1), &event);
        QCOMPARE(tabs.currentIndex(), 1);
        QCOMPARE(menu.count(), 1);
    }

    void swapKeepsColoursAndFollowsTheCurrentName()
    {
        MultiLineCategoryTabs tabs;
        tabs.addTabs(names({"甲", "乙", "丙"}), {{1, true}});
        tabs.setTabColors({{0, QStringLiteral("#FF0000")}});
        tabs.setCurrentIndex(0);
        QSignalSpy changed(&tabs, &MultiLineCategoryTabs::currentChanged);
        tabs.swapTabs(0, 1);
        QCOMPARE(tabs.tabFullText(0), QStringLiteral("乙"));
        QCOMPARE(tabs.tabFullText(1), QStringLiteral("甲"));
        QCOMPARE(tabs.currentIndex(), 1);
        QVERIFY(tabs.tabButton(1)->isChecked() && !tabs.tabButton(0)->isChecked());
        QCOMPARE(tabs.tabBackgroundColor(0), QStringLiteral("#FF0000")); // colours stay at their positions
        QVERIFY(tabs.isTabTeam(1) && !tabs.isTabTeam(0));
        QCOMPARE(changed.count(), 0);
        tabs.swapTabs(0, 7); // bad index: nothing
        QCOMPARE(tabs.tabFullText(0), QStringLiteral("乙"));

        tabs.setTabTexts({{0, QStringLiteral("丁")}, {9, QStringLiteral("x")}});
        QCOMPARE(tabs.tabFullText(0), QStringLiteral("丁"));
        tabs.setTabCheckedSilently(2);
        QCOMPARE(tabs.currentIndex(), 1);
        QVERIFY(tabs.tabButton(2)->isChecked());
    }

    void positionsUnderThePointer()
    {
        MultiLineCategoryTabs tabs;
        tabs.resize(600, 80);
        tabs.addTabs(names({"一", "二"}));
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QPushButton *second = tabs.tabButton(1);
        QCOMPARE(tabs.tabIndexAt(tabs.host()->mapTo(&tabs, second->geometry().center())), 1);
        QCOMPARE(tabs.tabPositionAt(second->geometry().center()), 1);
        QCOMPARE(tabs.tabButtonAt(second->geometry().center()), second);
        QCOMPARE(tabs.tabIndexAt(tabs.host()->mapTo(&tabs, tabs.addButton()->geometry().center())), -1);
        QCOMPARE(tabs.tabIndexAt(QPoint(tabs.width() - 2, tabs.height() - 2)), -1);

        // Without tabs the strip keeps one row's height.
        tabs.clear();
        tabs.applyFontScale();
        QCOMPARE(tabs.height(), MultiLineCategoryTabs::tabRowHeight() + 2);
    }

    void colourMenuWhenForwardingIsOff_data()
    {
        QTest::addColumn<int>("choice"); // -1 dismissed, 0 set colour, 1 default colour
        QTest::addColumn<QString>("colour");
        QTest::addColumn<int>("colourSignals");
        QTest::addColumn<int>("menuSignals");
        QTest::newRow("set") << 0 << "#00AA00" << 1 << 0;
        QTest::newRow("default") << 1 << "" << 1 << 0;
        QTest::newRow("dismissed") << -1 << "#FF0000" << 0 << 1;
    }
    void colourMenuWhenForwardingIsOff()
    {
        QFETCH(int, choice);
        QFETCH(QString, colour);
        QFETCH(int, colourSignals);
        QFETCH(int, menuSignals);
        MultiLineCategoryTabs tabs;
        tabs.resize(600, 80);
        tabs.addTabs(names({"一", "二"}));
        tabs.setTabColors({{1, QStringLiteral("#FF0000")}});
        tabs.setContextMenuForwarding(false);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QStringList entries;
        categorywidgets::setMenuRunnerForTesting([&](QMenu *menu, const QPoint &) -> QAction * {
            for (QAction *a : menu->actions())
                entries << a->text();
            return choice < 0 ? nullptr : menu->actions().at(choice);
        });
        QString offered;
        MultiLineCategoryTabs::setColorChooserForTesting([&](QWidget *, const QString &initial, QString *chosen) {
            offered = initial;
            *chosen = QStringLiteral("#00AA00");
            return true;
        });
        QSignalSpy colours(&tabs, &MultiLineCategoryTabs::categoryColorChanged);
        QSignalSpy menus(&tabs, &MultiLineCategoryTabs::customContextMenuRequested);
        QPushButton *tab = tabs.tabButton(1);
        const QPoint local = tab->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, tab->mapToGlobal(local));
        QApplication::sendEvent(tab, &event);
        categorywidgets::setMenuRunnerForTesting({});
        MultiLineCategoryTabs::setColorChooserForTesting({});

        QCOMPARE(entries, (QStringList{QStringLiteral("设置背景色"), QStringLiteral("恢复默认背景色")}));
        QCOMPARE(colours.count(), colourSignals);
        QCOMPARE(menus.count(), menuSignals);
        QCOMPARE(tabs.tabBackgroundColor(1), colour);
        if (choice == 0) {
            QCOMPARE(offered, QStringLiteral("#FF0000"));
            QCOMPARE(colours.first().at(0).toInt(), 1);
            QCOMPARE(colours.first().at(1).toString(), QStringLiteral("#00AA00"));
        }
    }

    void groupToolbarChevronMenu()
    {
        CategoryGroupToolbarWidget toolbar;
        QList<CategoryGroup> groups;
        for (int i = 1; i <= 3; ++i) {
            CategoryGroup g;
            g.id = 10 * i;
            g.name = QStringLiteral("分组%1").arg(i);
            g.teamId = i == 2 ? 5 : 0;
            groups << g;
        }
        toolbar.setGroups(groups);
        toolbar.setCurrentGroup(10);
        QSignalSpy changed(&toolbar, &CategoryGroupToolbarWidget::currentGroupChanged);
        QStringList texts;
        bool teamIcon = false;
        bool currentChecked = false;
        categorywidgets::setMenuRunnerForTesting([&](QMenu *menu, const QPoint &) -> QAction * {
            for (QAction *a : menu->actions()) {
                texts << a->text();
                if (a->data().toInt() == 20)
                    teamIcon = !a->icon().isNull();
                if (a->data().toInt() == 10)
                    currentChecked = a->isChecked();
            }
            return menu->actions().at(2);
        });
        toolbar.showChevronMenu();
        categorywidgets::setMenuRunnerForTesting({});
        QCOMPARE(texts, (QStringList{"分组1", "分组2", "分组3"}));
        QVERIFY(teamIcon);
        QVERIFY(currentChecked);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 30);
        QCOMPARE(toolbar.currentGroupId(), 30);
        QVERIFY(toolbar.buttons().at(2)->isChecked());
    }

    // A group name too long for a tab ends in "…" and is shown whole in the
    // tooltip; a row too narrow for its tabs scrolls instead of squeezing
    // them, so no tab's text is cut (a cut "1B" reads as "1E").
    void groupTabNamesAreShortenedNeverCut()
    {
        const QString longName = QStringLiteral("售后退换货及物流异常处理专用大备份分组第一组合集");
        const QStringList names{QStringLiteral("大备份组1B"), longName,           QStringLiteral("售前"),
                                QStringLiteral("大备份组2B"), QStringLiteral("大备份组3B"), QStringLiteral("大备份组4B")};
        QList<CategoryGroup> groups;
        for (int i = 0; i < names.size(); ++i) {
            CategoryGroup g;
            g.id = i + 1;
            g.name = names.at(i);
            groups << g;
        }
        CategoryGroupToolbarWidget toolbar;
        toolbar.setGroups(groups);
        toolbar.setCurrentGroup(1);
        toolbar.resize(360, toolbar.height());
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        CategoryGroupButton *longTab = toolbar.buttons().at(1);
        QTRY_VERIFY(!longTab->toolTip().isEmpty());
        QVERIFY2(longTab->text().endsWith(QChar(0x2026)), qPrintable(longTab->text()));
        QVERIFY(longName.startsWith(longTab->text().chopped(1)));
        QVERIFY(longTab->text().size() > 4);
        QVERIFY(longTab->toolTip().contains(longName));
        QVERIFY(longTab->width() <= MultiLineCategoryTabs::maxTabWidth() + 2);
        for (int i = 0; i < names.size(); ++i) {
            CategoryGroupButton *tab = toolbar.buttons().at(i);
            if (i != 1) {
                QCOMPARE(tab->text(), names.at(i));
                QCOMPARE(tab->toolTip(), QString());
            }
            // Room for the text in the selected (bolder) look, within the
            // tab's padding of 8 pixels a side.
            QFont bold = tab->font();
            bold.setWeight(QFont::DemiBold);
            QVERIFY2(tab->width() - 16 >= QFontMetrics(bold).horizontalAdvance(tab->text()),
                     qPrintable(QStringLiteral("%1: %2 px").arg(tab->text()).arg(tab->width())));
        }
        QVERIFY(toolbar.horizontalScrollBar()->maximum() > 0);
        const QString folder = ::tivra::test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(toolbar.grab().save(folder + QStringLiteral("/group-tabs-long-names.png")));
    }

    void groupToolbarSelectsWithoutEcho()
    {
        CategoryGroupToolbarWidget toolbar;
        QCOMPARE(toolbar.objectName(), QStringLiteral("categoryGroupToolbarWidget"));
        QCOMPARE(toolbar.height(), 29); // list font size 13
        CategoryGroup a;
        a.id = 3;
        a.name = QStringLiteral("售前");
        CategoryGroup b;
        b.id = 8;
        b.name = QStringLiteral("   ");
        b.teamId = 2;
        QSignalSpy changed(&toolbar, &CategoryGroupToolbarWidget::currentGroupChanged);
        QSignalSpy visuals(&toolbar, &CategoryGroupToolbarWidget::primaryTabVisualChanged);
        toolbar.setGroups({a, b});
        QCOMPARE(visuals.count(), 1);
        QCOMPARE(toolbar.buttons().at(1)->text(), QStringLiteral("默认"));
        QVERIFY(toolbar.buttons().at(1)->isTeam());

        toolbar.setCurrentGroup(3);
        QCOMPARE(changed.count(), 0);
        QVERIFY(toolbar.buttons().at(0)->isChecked());
        toolbar.buttons().at(0)->click();
        QCOMPARE(changed.count(), 0);
        toolbar.buttons().at(1)->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 8);

        toolbar.setAddGroupEnabled(false);
        QVERIFY(!toolbar.addGroupButton()->isEnabled());
        QCOMPARE(toolbar.addGroupButton()->toolTip(), QStringLiteral("您当前处于团队同步模式，无法添加一级分组"));
    }
};

TIVRA_TEST_MAIN(CategoryTabsTest)
#include "tst_categorytabs.moc"
