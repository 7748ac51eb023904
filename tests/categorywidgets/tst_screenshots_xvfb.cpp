// Pictures of the category strip for a person to look at: the chrome with
// the group toolbar and the multi-row category tabs, with Chinese names and
// colours, at two list font sizes, and the category dialogs; saved under
// tests/screenshots/ of the build tree. The checks are the geometry rules,
// never pixels of fonts.

#include "support/TestPaths.h"
#include "core/AppSettings.h"
#include "core/StyleHelpers.h"
#include "library/ScriptListItem.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/CategoryUnifiedChromeWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "library/categories/widgets/CategoryDragMoveDialog.h"
#include "library/categories/widgets/FlowLayout.h"
#include "library/categories/widgets/MoveToCategoryDialog.h"
#include "library/categories/widgets/MultiCategorySelectDialog.h"
#include "library/categories/widgets/ScriptDragMoveDialog.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

namespace {

const QStringList kNames{QStringLiteral("欢迎语"),       QStringLiteral("售前咨询"),     QStringLiteral("退款退货处理流程"),
                         QStringLiteral("物流查询"),     QStringLiteral("活动促销"),     QStringLiteral("VIP客户专属话术"),
                         QStringLiteral("发票"),         QStringLiteral("售后回访"),     QStringLiteral("投诉安抚")};
const QStringList kColours{QString(), QStringLiteral("#FED7AA"), QString(), QStringLiteral("gradient:#6366F1,#8B5CF6"),
                           QString(), QStringLiteral("#0000FF"), QString(), QStringLiteral("#BBF7D0"), QString()};

QString folder()
{
    const QString path = (::tivra::test::binaryDir() + QStringLiteral("/tests/screenshots"));
    QDir().mkpath(path);
    return path;
}

void save(QWidget *w, const QString &name)
{
    QApplication::processEvents();
    QVERIFY(w->grab().save(folder() + QLatin1Char('/') + name));
}

CategoryGroup group(int id, const QString &name, const QString &color = QString(), int teamId = 0)
{
    CategoryGroup g;
    g.id = id;
    g.name = name;
    g.color = color;
    g.teamId = teamId;
    return g;
}

} // namespace

class ScreenshotsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerInterfaceFontSubstitutes();
        QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 10));
        QCursor::setPos(QPoint(1900, 1070));
    }

    void cleanup() { AppSettings::instance().setListFontSize(13); }

    void chromeAtTwoFontSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("13") << 13;
        QTest::newRow("15") << 15;
    }
    void chromeAtTwoFontSizes()
    {
        QFETCH(int, size);
        AppSettings::instance().setListFontSize(size);
        AppSettings::instance().setCategoryTabTextChars(5);

        QWidget window;
        window.setStyleSheet(QStringLiteral("QWidget#shotWindow { background: #EEF1F6; }"));
        window.setObjectName(QStringLiteral("shotWindow"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        auto *chrome = new CategoryUnifiedChromeWidget(&window);
        chrome->setObjectName(QStringLiteral("categoryUnifiedChrome"));
        auto *toolbar = new CategoryGroupToolbarWidget(chrome);
        auto *tabs = new MultiLineCategoryTabs(chrome);
        tabs->setEmbeddedInChrome(true);
        chrome->setChromeWidgets(toolbar, tabs);
        layout->addWidget(chrome);
        layout->addStretch();
        window.resize(620, 260);

        toolbar->setGroups({group(1, QStringLiteral("售前")), group(2, QStringLiteral("售后服务")),
                            group(3, QStringLiteral("团队话术"), QString(), 8),
                            group(4, QStringLiteral("节日活动"), QStringLiteral("#FED7AA")),
                            group(5, QStringLiteral("  "))});
        toolbar->setCurrentGroup(2);
        QMap<int, QString> names;
        QMap<int, QString> colours;
        for (int i = 0; i < kNames.size(); ++i) {
            names.insert(i, kNames.at(i));
            colours.insert(i, kColours.at(i));
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tabs->addTabs(names, {{1, true}});
        tabs->setTabColors(colours);
        tabs->setCurrentIndex(2);
        tabs->setFixedHeight(tabs->preferredHeightForWidth(chrome->width()));
        QApplication::processEvents();
        QApplication::processEvents();
        save(&window, QStringLiteral("category_chrome_%1px.png").arg(size));

        // The toolbar's height and the tab cells follow the font size.
        QCOMPARE(toolbar->height(), qMax(qMin(size, 15) + 16, 28));
        const int h = MultiLineCategoryTabs::tabRowHeight();
        const FlowLayout::Grid grid =
            FlowLayout::gridFor(tabs->host()->width() - 2, MultiLineCategoryTabs::minTabWidth(),
                                MultiLineCategoryTabs::idealTabWidth(), MultiLineCategoryTabs::maxTabWidth());
        for (int i = 0; i < tabs->count(); ++i) {
            QPushButton *tab = tabs->tabButton(i);
            QCOMPARE(tab->height(), h);
            QCOMPARE(tab->width(), grid.cellWidth);
            QCOMPARE(tab->x(), 1 + (i % grid.columns) * (grid.cellWidth + 1));
            QCOMPARE(tab->y(), 1 + (i / grid.columns) * (h + 1));
        }
        // Long names are shortened with the whole name as tooltip.
        QVERIFY(tabs->tabText(2).endsWith(QStringLiteral("...")));
        QCOMPARE(tabs->tabButton(2)->toolTip(), kNames.at(2));
        QCOMPARE(tabs->tabText(0), kNames.at(0));
        // The chrome stacks the toolbar over the tabs.
        QCOMPARE(toolbar->geometry().top(), 0);
        QCOMPARE(tabs->geometry().top(), toolbar->height());
    }

    void dialogs()
    {
        QList<Category> categories;
        for (int i = 0; i < 7; ++i) {
            Category c;
            c.id = i + 1;
            c.name = kNames.at(i);
            c.sortOrder = i + 1;
            c.cloudId = 100 + i;
            categories << c;
        }
        CategoryDragMoveDialog reorder(categories, 3);
        reorder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reorder));
        QTest::mouseClick(reorder.tabs()->tabButton(1), Qt::LeftButton);
        QTest::mouseClick(reorder.tabs()->tabButton(4), Qt::LeftButton, Qt::ControlModifier);
        save(&reorder, QStringLiteral("dialog_category_reorder.png"));
        QCOMPARE(reorder.selectedIndices(), (QList<int>{1, 4}));

        MoveToCategoryDialog move;
        move.setCategoryGroups({{1, QStringLiteral("欢迎语"), 5, QStringLiteral("售前")},
                                {2, QStringLiteral("退款"), 7, QStringLiteral("售后")}});
        Script bookmark;
        bookmark.id = 9;
        bookmark.itemType = 1;
        bookmark.title = QStringLiteral("常用开场白");
        move.setBookmarksProvider([&](int) { return QList<Script>{bookmark}; });
        move.show();
        QVERIFY(QTest::qWaitForWindowExposed(&move));
        save(&move, QStringLiteral("dialog_move_to_category.png"));
        QCOMPARE(move.size(), QSize(380, 280));

        MultiCategorySelectDialog multi;
        multi.setOperationName(QStringLiteral("导出"));
        QJsonArray array;
        for (int i = 0; i < 40; ++i)
            array.append(QJsonObject{{"id", i}, {"name", kNames.at(i % kNames.size())}});
        multi.setCategories(array);
        multi.show();
        QVERIFY(QTest::qWaitForWindowExposed(&multi));
        save(&multi, QStringLiteral("dialog_multi_category.png"));
        QVERIFY(multi.height() <= 500);

        ScriptDragMoveDialog scripts(7, nullptr);
        scripts.resize(520, 420);
        scripts.setScriptsProvider([](int) {
            QList<Script> list;
            for (int i = 0; i < 8; ++i) {
                Script s;
                s.id = i + 1;
                s.categoryId = 7;
                s.sortOrder = i + 1;
                s.itemType = i == 3 ? 1 : 0;
                s.title = i == 3 ? QStringLiteral("售后常用") : QStringLiteral("话术标题%1").arg(i + 1);
                s.plainContent = QStringLiteral("亲，您好！这是第%1条话术的内容。").arg(i + 1);
                list << s;
            }
            return list;
        });
        scripts.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scripts));
        save(&scripts, QStringLiteral("dialog_script_reorder.png"));
        QCOMPARE(scripts.rows().size(), 8);
    }
};

TIVRA_TEST_MAIN(ScreenshotsTest)
#include "tst_screenshots_xvfb.moc"
