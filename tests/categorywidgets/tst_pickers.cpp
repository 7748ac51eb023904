// The category pickers driven through their setters and slots: the move
// dialog's groups, categories and landing points; the single picker in flat
// and grouped mode; the multi-category picker's ticks, select-all box and
// size; the vertical group list's labels and signals.

#include "core/AppSettings.h"
#include "library/categories/widgets/CategoryGroupListWidget.h"
#include "library/categories/widgets/CategorySelectDialog.h"
#include "library/categories/widgets/MoveToCategoryDialog.h"
#include "library/categories/widgets/MultiCategorySelectDialog.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

namespace {

CategoryEntry entry(int id, const QString &name, int groupId, const QString &groupName)
{
    return CategoryEntry{id, name, groupId, groupName};
}

// Two groups: 5 ("售前": 11, 12) and 7 ("售后": 21, 22).
QList<CategoryEntry> twoGroups()
{
    return {entry(11, QStringLiteral("欢迎语"), 5, QStringLiteral("售前")),
            entry(21, QStringLiteral("退款"), 7, QStringLiteral("售后")),
            entry(12, QStringLiteral("优惠"), 5, QStringLiteral("售前")),
            entry(22, QStringLiteral("物流"), 7, QStringLiteral("售后"))};
}

Script row(int id, int sortOrder, int itemType, const QString &title)
{
    Script s;
    s.id = id;
    s.sortOrder = sortOrder;
    s.itemType = itemType;
    s.title = title;
    return s;
}

QStringList texts(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

QJsonArray categories(int n)
{
    QJsonArray array;
    for (int i = 0; i < n; ++i)
        array.append(QJsonObject{{"id", 100 + i}, {"name", QStringLiteral("分类%1").arg(i)}, {"color", "#FF0000"}});
    return array;
}

CategoryGroup group(int id, const QString &name, const QString &color = QString())
{
    CategoryGroup g;
    g.id = id;
    g.name = name;
    g.color = color;
    return g;
}

} // namespace

class PickersTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppSettings::instance().setListFontSize(13); }

    void moveDialogGroupsAndCategories()
    {
        MoveToCategoryDialog dialog;
        dialog.setCategoryGroups(twoGroups());
        QCOMPARE(texts(dialog.groupBox()), (QStringList{QStringLiteral("售前"), QStringLiteral("售后")}));
        QVERIFY(dialog.groupBox()->isEnabled());
        QCOMPARE(texts(dialog.categoryBox()), (QStringList{QStringLiteral("欢迎语"), QStringLiteral("优惠")}));

        // A category of the second group selects that group; a following
        // group preselection changes nothing.
        dialog.setCurrentCategoryId(22);
        QCOMPARE(dialog.groupBox()->currentData().toInt(), 7);
        QCOMPARE(dialog.categoryBox()->currentText(), QStringLiteral("物流"));
        dialog.setCurrentGroupId(5);
        QCOMPARE(dialog.groupBox()->currentData().toInt(), 7);

        // Switching the group by hand selects its first category.
        dialog.groupBox()->setCurrentIndex(0);
        QCOMPARE(dialog.categoryBox()->currentText(), QStringLiteral("欢迎语"));

        dialog.onOkClicked();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selectedCategoryId(), 11);
        QCOMPARE(dialog.insertKind(), 0);
        QCOMPARE(dialog.targetBookmarkId(), 0);
    }

    void moveDialogGroupRules_data()
    {
        QTest::addColumn<QList<CategoryEntry>>("entries");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<bool>("groupBoxEnabled");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("ungrouped shown only without groups")
            << QList<CategoryEntry>{entry(1, "甲", 0, ""), entry(2, "乙", 0, "")} << QStringList{} << false
            << QStringList{"甲", "乙"};
        QTest::newRow("one group: disabled, ungrouped hidden")
            << QList<CategoryEntry>{entry(1, "甲", 0, ""), entry(2, "乙", 3, "G")} << QStringList{"G"} << false
            << QStringList{"乙"};
        QTest::newRow("later blank name wins as the default name")
            << QList<CategoryEntry>{entry(1, "甲", 5, "A"), entry(2, "乙", 5, "  ")} << QStringList{"默认分组"}
            << false << QStringList{"甲", "乙"};
        QTest::newRow("groups in ascending id")
            << QList<CategoryEntry>{entry(1, "甲", 9, "Nine"), entry(2, "乙", 4, "Four")}
            << QStringList{"Four", "Nine"} << true << QStringList{"乙"};
    }
    void moveDialogGroupRules()
    {
        QFETCH(QList<CategoryEntry>, entries);
        QFETCH(QStringList, groups);
        QFETCH(bool, groupBoxEnabled);
        QFETCH(QStringList, categories);
        MoveToCategoryDialog dialog;
        dialog.setCategoryGroups(entries);
        QCOMPARE(texts(dialog.groupBox()), groups);
        QCOMPARE(dialog.groupBox()->isEnabled(), groupBoxEnabled);
        QCOMPARE(texts(dialog.categoryBox()), categories);

        CategorySelectDialog picker;
        picker.setCategoriesWithGroups(entries);
        QCOMPARE(texts(picker.groupBox()), groups);
        QCOMPARE(picker.groupBox()->isEnabled(), groupBoxEnabled);
        QCOMPARE(texts(picker.categoryBox()), categories);
    }

    void landingPoints_data()
    {
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<QSet<int>>("excluded");
        QTest::addColumn<QStringList>("rows");
        const QString top = QStringLiteral("分类顶部（第一个书签之前）");
        const QString end = QStringLiteral("分类末尾");
        QTest::newRow("empty category") << QList<Script>{} << QSet<int>{} << QStringList{end};
        QTest::newRow("no bookmarks") << QList<Script>{row(1, 1, 0, "a")} << QSet<int>{} << QStringList{top, end};
        // Listed out of order: the rows follow sort order, then id.
        const QList<Script> marks{row(30, 3, 1, " y "), row(10, 1, 1, "x"), row(5, 2, 0, "script"),
                                  row(20, 2, 1, "  ")};
        QTest::newRow("titles and numbered blanks")
            << marks << QSet<int>{} << QStringList{top, "x", "书签 #2", "y", end};
        QTest::newRow("excluded bookmark does not count")
            << marks << QSet<int>{10} << QStringList{top, "书签 #1", "y", end};
    }
    void landingPoints()
    {
        QFETCH(QList<Script>, scripts);
        QFETCH(QSet<int>, excluded);
        QFETCH(QStringList, rows);
        MoveToCategoryDialog dialog;
        dialog.setCategoryGroups(twoGroups());
        dialog.setExcludedBookmarkIds(excluded);
        int askedFor = 0;
        dialog.setBookmarksProvider([&](int id) {
            askedFor = id;
            return scripts;
        });
        QCOMPARE(askedFor, 11);
        QCOMPARE(texts(dialog.positionBox()), rows);
        QCOMPARE(dialog.positionBox()->currentIndex(), rows.size() - 1); // the end is preselected
    }

    void landingPointResults_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bookmark");
        QTest::newRow("top") << 0 << 1 << 0;
        QTest::newRow("bookmark") << 1 << 2 << 10;
        QTest::newRow("end") << 2 << 0 << 0;
    }
    void landingPointResults()
    {
        QFETCH(int, row);
        QFETCH(int, kind);
        QFETCH(int, bookmark);
        MoveToCategoryDialog dialog;
        dialog.setCategoryGroups(twoGroups());
        dialog.setBookmarksProvider([](int) { return QList<Script>{::row(10, 1, 1, "x")}; });
        dialog.positionBox()->setCurrentIndex(row);
        dialog.onOkClicked();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.insertKind(), kind);
        QCOMPARE(dialog.targetBookmarkId(), bookmark);
    }

    void okWithoutCategoryStaysOpen()
    {
        MoveToCategoryDialog dialog;
        dialog.setCategoryGroups({});
        QVERIFY(!dialog.okButton()->isEnabled());
        dialog.onOkClicked();
        QCOMPARE(dialog.selectedCategoryId(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.positionBox()->isEnabled());

        CategorySelectDialog picker;
        picker.setCategoriesWithGroups({});
        picker.onOkClicked();
        QCOMPARE(picker.selectedCategoryId(), 0);
        QCOMPARE(picker.result(), int(QDialog::Rejected));
    }

    void moveDialogGroupPreselectionAlone()
    {
        MoveToCategoryDialog dialog;
        dialog.setCategoryGroups(twoGroups());
        dialog.setCurrentGroupId(7);
        QCOMPARE(dialog.categoryBox()->currentText(), QStringLiteral("退款"));
    }

    void singlePickerModes()
    {
        CategorySelectDialog picker;
        picker.setCategories(QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
        QVERIFY(!picker.groupBox()->isEnabled());
        picker.categoryBox()->setCurrentIndex(2);
        picker.onOkClicked();
        QCOMPARE(picker.selectedCategoryId(), 2);
        QCOMPARE(picker.selectedCategoryName(), QStringLiteral("三"));

        CategorySelectDialog pairs;
        pairs.setCategories(QList<QPair<int, QString>>{{40, QStringLiteral("甲")}, {41, QStringLiteral("乙")}});
        pairs.setCurrentCategory(41);
        QCOMPARE(pairs.categoryBox()->currentText(), QStringLiteral("乙"));
        pairs.setCurrentCategoryByName(QStringLiteral("甲"));
        pairs.onOkClicked();
        QCOMPARE(pairs.selectedCategoryId(), 40);

        CategorySelectDialog grouped;
        grouped.setCategoriesWithGroups(twoGroups());
        grouped.setCurrentCategory(22);
        QCOMPARE(grouped.groupBox()->currentData().toInt(), 7);
        QCOMPARE(texts(grouped.categoryBox()), (QStringList{QStringLiteral("退款"), QStringLiteral("物流")}));
        QCOMPARE(grouped.categoryBox()->currentText(), QStringLiteral("物流"));
        grouped.groupBox()->setCurrentIndex(0);
        QCOMPARE(texts(grouped.categoryBox()), (QStringList{QStringLiteral("欢迎语"), QStringLiteral("优惠")}));
        grouped.onOkClicked();
        QCOMPARE(grouped.selectedCategoryId(), 11);
        QCOMPARE(grouped.selectedCategoryName(), QStringLiteral("欢迎语"));
    }

    void multiPickerSize_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("height");
        QTest::newRow("1") << 1 << 200;
        QTest::newRow("7") << 7 << 204;
        QTest::newRow("21") << 21 << 316;
        QTest::newRow("60") << 60 << 500;
    }
    void multiPickerSize()
    {
        QFETCH(int, count);
        QFETCH(int, height);
        MultiCategorySelectDialog dialog;
        dialog.setCategories(categories(count));
        // At least 580 wide, and wider where the three columns and the
        // scroll bar need it.
        QVERIFY(dialog.width() >= 580);
        QCOMPARE(dialog.height(), height);
        QCOMPARE(dialog.categoryBoxes().size(), count);
        // No box is squeezed; a long list scrolls instead.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (QCheckBox *box : dialog.categoryBoxes())
            QVERIFY(box->width() >= 170 && box->height() >= 24);
        if (count == 60)
            QVERIFY(dialog.scrollArea()->verticalScrollBar()->maximum() > 0);
    }

    void multiPickerTicks()
    {
        MultiCategorySelectDialog dialog;
        dialog.setOperationName(QStringLiteral("导出"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("导出分类选择"));
        QVERIFY(!dialog.selectAllBox()->isChecked());
        QVERIFY(dialog.selectedCategoryIds().isEmpty());

        dialog.setCategories(categories(7));
        QVERIFY(dialog.selectAllBox()->isChecked());
        QCOMPARE(dialog.selectedCategoryIds().size(), 7);

        QCheckBox *third = dialog.categoryBoxes().at(2);
        third->setChecked(false);
        QVERIFY(!dialog.selectAllBox()->isChecked());
        QCOMPARE(dialog.selectedCategoryIds().size(), 6);
        third->setChecked(true);
        QVERIFY(dialog.selectAllBox()->isChecked());

        dialog.selectAllBox()->setChecked(false);
        QVERIFY(dialog.selectedCategoryIds().isEmpty());
        dialog.selectAllBox()->setChecked(true);
        QCOMPARE(dialog.selectedCategoryIds().size(), 7);

        dialog.setSelectedCategoryIds({101, 104});
        QCOMPARE(dialog.selectedCategoryIds(), (QList<int>{101, 104}));
        QVERIFY(!dialog.areAllChecked());

        // A second set replaces the first; OK accepts whatever is ticked.
        QJsonArray second{QJsonObject{{"id", 9}, {"name", "乙"}}, QJsonObject{{"id", 8}, {"name", "甲"}}};
        dialog.setCategories(second);
        QCOMPARE(dialog.categoryBoxes().size(), 2);
        QCOMPARE(dialog.categoryBoxes().first()->text(), QStringLiteral("乙"));
        dialog.deselectAll();
        dialog.onOkClicked();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.selectedCategoryIds().isEmpty());
    }

    void groupListLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("short") << "售后" << "售后";
        QTest::newRow("five") << "产品咨询类" << "产品\n咨询类";
        QTest::newRow("nine") << "常见问题解答合集汇总" << "常见问题\n解答合…";
        QTest::newRow("with a space") << "售后 服务问题" << "售后 服务问题";
        QTest::newRow("blank") << "   " << "默认分类";
    }
    void groupListLabels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        CategoryGroupListWidget list;
        list.setGroups({group(1, name)});
        list.setCurrentGroupId(1);
        auto *text = list.itemWidget(list.item(0))->findChild<QLabel *>(QStringLiteral("groupNameLabel"));
        QVERIFY(text);
        QCOMPARE(text->text(), label);
    }

    void groupListSelectionAndColourBar()
    {
        CategoryGroupListWidget list;
        QSignalSpy changed(&list, &CategoryGroupListWidget::currentGroupChanged);
        list.setGroups({group(3, QStringLiteral("甲"), QStringLiteral("#FF0000")),
                        group(4, QStringLiteral("乙")),
                        group(5, QStringLiteral("丙"), QStringLiteral("#00FF00; background: url(x)"))});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(list.currentGroupId(), -1);
        QCOMPARE(list.item(0)->sizeHint().height(), 46);

        auto bar = [&](int row) {
            return list.itemWidget(list.item(row))->findChild<QFrame *>(QStringLiteral("groupColorBar"))->styleSheet();
        };
        QVERIFY(bar(0).contains(QStringLiteral("#ff0000")));
        QVERIFY(bar(1).contains(QStringLiteral("#4D6BFE")));
        QVERIFY(bar(2).contains(QStringLiteral("#4D6BFE")));
        QVERIFY(!bar(2).contains(QStringLiteral("url")));

        // A new row: through the list's own signal and the direct rebuild.
        list.setCurrentGroupId(4);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).first().toInt(), 4);
        QCOMPARE(changed.at(1).first().toInt(), 4);
        QVERIFY(list.itemWidget(list.item(1))->findChild<QWidget *>(QStringLiteral("selectedGroupContent")));
        QVERIFY(list.itemWidget(list.item(0))->findChild<QWidget *>(QStringLiteral("groupContent")));
        list.setCurrentGroupId(4);
        QCOMPARE(changed.count(), 3);
        list.setCurrentGroupId(99);
        QCOMPARE(changed.count(), 3);

        list.refreshGroups();
        QCOMPARE(list.currentGroupId(), 4);
    }
};

TIVRA_TEST_MAIN(PickersTest)
#include "tst_pickers.moc"
