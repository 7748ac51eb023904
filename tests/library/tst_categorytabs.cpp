// The multi-row category tabs: metrics by list font size, selection and
// removal rules, tab colours and their text contrast, shortened names, and
// the wrapped height.

#include "core/AppSettings.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "support/TestEnvironment.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QtTest>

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

    void rightClickSelectsThenAsksForTheMenu()
    {
        MultiLineCategoryTabs tabs;
        tabs.addTabs(names({"一", "二"}));
        QSignalSpy menu(&tabs, &MultiLineCategoryTabs::customContextMenuRequested);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2));
        QApplication::sendEvent(tabs.tabButton(1), &event);
        QCOMPARE(tabs.currentIndex(), 1);
        QCOMPARE(menu.count(), 1);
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
