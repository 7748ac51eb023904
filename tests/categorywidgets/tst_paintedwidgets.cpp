// The painted looks of the category strip, checked on rendered images: tab
// colours and gradients, the team badge, the group toolbar's tab colours and
// metrics, and the unified chrome (band, panel, separators, the selected
// group's tab shape, edge fades). Colour values that are not colours fall
// back to the default look and never reach a style sheet.

#include "core/AppSettings.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/CategoryUnifiedChromeWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "library/categories/widgets/CategoryColorLook.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

QImage render(QWidget *w)
{
    QApplication::processEvents();
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("TIVRA_DUMP_RENDERS"))
        image.save(QStringLiteral("/tmp/render_%1_%2.png").arg(w->metaObject()->className()).arg(qint64(w->winId())));
    return image;
}

QColor at(const QImage &image, const QWidget *root, const QWidget *child, QPoint p)
{
    return image.pixelColor(child->mapTo(root, p));
}

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Mean red channel of a square of a widget's image.
double meanRed(const QImage &image, QRect r)
{
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x, ++n)
            sum += image.pixelColor(x, y).red();
    return n ? sum / n : 0;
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

QMap<int, QString> names(int n)
{
    QMap<int, QString> map;
    for (int i = 0; i < n; ++i)
        map.insert(i, QStringLiteral("分类%1").arg(i + 1));
    return map;
}

} // namespace

class PaintedWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AppSettings::instance().setListFontSize(13);
        // The pointer far from the windows, so that no tab shows its hover look.
        QCursor::setPos(QPoint(3000, 3000));
    }

    void colourValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hover");
        QTest::newRow("empty") << "" << int(CategoryColorLook::Default) << "" << "";
        QTest::newRow("grey at the threshold: black") << "#808080" << int(CategoryColorLook::Solid) << "#000000"
                                                      << QColor("#808080").lighter(110).name();
        QTest::newRow("one below: white") << "#7F7F7F" << int(CategoryColorLook::Solid) << "#FFFFFF"
                                          << QColor("#7F7F7F").lighter(110).name();
        QTest::newRow("yellow") << "#FFFF00" << int(CategoryColorLook::Solid) << "#000000"
                                << QColor("#FFFF00").lighter(110).name();
        QTest::newRow("navy") << "#000080" << int(CategoryColorLook::Solid) << "#FFFFFF"
                              << QColor("#000080").lighter(110).name();
        QTest::newRow("gradient with spaces") << "gradient: #FF0000 , #0000FF" << int(CategoryColorLook::Gradient)
                                              << "#FFFFFF"
                                              << "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #ff0000, stop:1 "
                                                 "#0000ff)";
        QTest::newRow("gradient of one colour") << "gradient:#FF0000" << int(CategoryColorLook::Default) << ""
                                                << "";
        QTest::newRow("style-sheet injection") << "red; } QPushButton { background: url(/etc/passwd)"
                                               << int(CategoryColorLook::Default) << "" << "";
        QTest::newRow("gradient injection") << "gradient:#FF0000,#00F); image: url(x"
                                            << int(CategoryColorLook::Default) << "" << "";
    }
    void colourValues()
    {
        QFETCH(QString, value);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, hover);
        const CategoryColorLook look = categoryColorLook(value);
        QCOMPARE(int(look.kind), kind);
        QCOMPARE(look.text, text);
        QCOMPARE(look.hover, hover);
        if (!look.isDefault())
            QVERIFY(!look.background.contains(QLatin1Char(';')) && !look.background.contains(QLatin1Char('}')));
    }

    void tabColoursAndGradientArePainted()
    {
        MultiLineCategoryTabs tabs;
        tabs.resize(700, 90);
        tabs.addTabs(names(4), {{3, true}});
        tabs.setTabColors({{0, QStringLiteral("#FF0000")},
                           {1, QStringLiteral("gradient:#FF0000,#0000FF")},
                           {2, QStringLiteral("red; } QPushButton { background: #00FF00")},
                           {3, QStringLiteral("#0000FF")}});
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        const QImage image = render(&tabs);

        QPushButton *solid = tabs.tabButton(0);
        QVERIFY(near(at(image, &tabs, solid, QPoint(solid->width() / 2, 3)), QColor(255, 0, 0)));

        // The gradient runs from red at the top-left to blue at the bottom-right.
        QPushButton *gradient = tabs.tabButton(1);
        const QColor topLeft = at(image, &tabs, gradient, QPoint(3, 3));
        const QColor bottomRight = at(image, &tabs, gradient, QPoint(gradient->width() - 4, gradient->height() - 4));
        QVERIFY2(topLeft.red() > 200 && topLeft.blue() < 60, qPrintable(topLeft.name()));
        QVERIFY2(bottomRight.blue() > 200 && bottomRight.red() < 60, qPrintable(bottomRight.name()));

        // Not a colour: the default grey, and nothing of the value in the sheet.
        QPushButton *hostile = tabs.tabButton(2);
        QVERIFY(hostile->styleSheet().isEmpty());
        QCOMPARE(tabs.tabBackgroundColor(2), QString());
        QVERIFY(near(at(image, &tabs, hostile, QPoint(hostile->width() / 2, 3)), QColor(0xE4, 0xE7, 0xED)));

        // The team badge: a light disc in the top-left corner of the blue tab.
        QPushButton *team = tabs.tabButton(3);
        const QImage teamImage = team->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(meanRed(teamImage, QRect(3, 3, 5, 5)) > 120);
        QVERIFY(meanRed(teamImage, QRect(team->width() - 12, 3, 5, 5)) < 30);
        QVERIFY(tabs.isTabTeam(3));
        tabs.setTabTeam(3, false);
        const QImage plain = team->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(meanRed(plain, QRect(3, 3, 5, 5)) < 30);
    }

    void toolbarMetrics_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("tabMinWidth");
        QTest::addColumn<int>("tabMinHeight");
        QTest::addColumn<QSize>("chevron"); // style-sheet minimum and maximum height
        QTest::newRow("10") << 10 << 28 << 64 << 20 << QSize(26, 30);
        QTest::newRow("13") << 13 << 29 << 64 << 21 << QSize(26, 30);
        QTest::newRow("14") << 14 << 30 << 68 << 22 << QSize(26, 30);
        QTest::newRow("16") << 16 << 31 << 72 << 23 << QSize(27, 31);
    }
    void toolbarMetrics()
    {
        QFETCH(int, size);
        QFETCH(int, height);
        QFETCH(int, tabMinWidth);
        QFETCH(int, tabMinHeight);
        QFETCH(QSize, chevron);
        CategoryGroupToolbarWidget toolbar;
        toolbar.setGroups({group(1, QStringLiteral("售前"))});
        AppSettings::instance().setListFontSize(size);
        toolbar.applyFontScale();
        QCOMPARE(toolbar.height(), height);
        QCOMPARE(toolbar.scrollArea()->height(), height);
        const QString minimums = QStringLiteral("min-width: %1px; min-height: %2px;").arg(tabMinWidth).arg(tabMinHeight);
        QVERIFY(toolbar.buttons().first()->styleSheet().contains(minimums));
        QVERIFY(toolbar.styleSheet().contains(minimums));
        QVERIFY(toolbar.buttons().first()->minimumWidth() >= tabMinWidth);
        QVERIFY(toolbar.addGroupButton()->minimumHeight() >= tabMinHeight);
        QVERIFY(toolbar.styleSheet().contains(
            QStringLiteral("min-height: %1px; max-height: %2px;").arg(chevron.width()).arg(chevron.height())));
    }

    void toolbarTabColours()
    {
        CategoryGroupToolbarWidget toolbar;
        toolbar.resize(600, 29);
        toolbar.setGroups({group(1, QStringLiteral("黄色"), QStringLiteral("#FFFF00")),
                           group(2, QStringLiteral("渐变"), QStringLiteral("gradient:#FF0000,#0000FF")),
                           group(3, QStringLiteral("坏值"), QStringLiteral("#12345; color: red")),
                           group(4, QStringLiteral("团队"), QString(), 9)});
        toolbar.setCurrentGroup(4);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QApplication::processEvents();
        const QImage image = render(&toolbar);
        const auto buttons = toolbar.buttons();
        QVERIFY(near(at(image, &toolbar, buttons.at(0), QPoint(3, 3)), QColor(255, 255, 0)));
        QVERIFY(buttons.at(0)->styleSheet().contains(QStringLiteral("color: #000000")));
        const QColor gradientStart = at(image, &toolbar, buttons.at(1), QPoint(2, 2));
        const QColor gradientEnd =
            at(image, &toolbar, buttons.at(1), QPoint(buttons.at(1)->width() - 3, buttons.at(1)->height() - 3));
        QVERIFY2(gradientStart.red() > 180 && gradientEnd.blue() > 180, qPrintable(gradientStart.name()));
        QVERIFY(!buttons.at(2)->styleSheet().contains(QStringLiteral("#12345")));
        QVERIFY(buttons.at(2)->styleSheet().contains(QStringLiteral("background: transparent")));
        QVERIFY(buttons.at(3)->isTeam());
        QVERIFY(buttons.at(3)->isChecked());
    }

    void wheelScrollsHalfTheDelta()
    {
        CategoryGroupToolbarWidget toolbar;
        toolbar.resize(300, 29);
        QList<CategoryGroup> groups;
        for (int i = 1; i <= 12; ++i)
            groups << group(i, QStringLiteral("分组名称%1").arg(i));
        toolbar.setGroups(groups);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QApplication::processEvents();
        QScrollBar *bar = toolbar.horizontalScrollBar();
        QVERIFY(bar->maximum() > 200);
        QVERIFY(toolbar.chevronButton()->isVisible());
        bar->setValue(100);
        auto wheel = [&](int dy) {
            QWheelEvent event(QPointF(10, 10), toolbar.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, dy),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&toolbar, &event);
        };
        wheel(120);
        QCOMPARE(bar->value(), 40);
        wheel(-120);
        QCOMPARE(bar->value(), 100);

        // Without overflow the chevron goes.
        toolbar.setGroups({group(1, QStringLiteral("一"))});
        QApplication::processEvents();
        QApplication::processEvents();
        QTRY_VERIFY(!toolbar.chevronButton()->isVisible());
    }

    void currentTabIsScrolledIntoViewWithAPeek()
    {
        CategoryGroupToolbarWidget toolbar;
        toolbar.resize(330, 29);
        QList<CategoryGroup> groups;
        for (int i = 1; i <= 10; ++i)
            groups << group(i, QStringLiteral("分组%1号").arg(i));
        toolbar.setGroups(groups);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QApplication::processEvents();
        const int view = toolbar.scrollArea()->viewport()->width();
        const int maximum = toolbar.horizontalScrollBar()->maximum();
        QVERIFY(maximum > 0);
        for (int current = 1; current <= 10; ++current) {
            toolbar.setCurrentGroup(current);
            const int target = toolbar.scrollTargetForCurrentTab();
            QVERIFY(target >= 0 && target <= maximum);
            for (CategoryGroupButton *b : toolbar.buttons()) {
                // No tab edge lies exactly on a view edge that hides tabs.
                if (target > 0)
                    QVERIFY2(b->x() != target, qPrintable(QStringLiteral("left edge, current %1").arg(current)));
                if (target < maximum)
                    QVERIFY2(b->x() + b->width() != target + view,
                             qPrintable(QStringLiteral("right edge, current %1").arg(current)));
            }
            // The current tab is inside the view.
            const QWidget *tab = toolbar.buttons().at(current - 1);
            QVERIFY(tab->x() >= target - 25 && tab->x() + tab->width() <= target + view + 25);
        }
        toolbar.setCurrentGroup(77);
        QCOMPARE(toolbar.scrollTargetForCurrentTab(), -1);
    }

    void blankRightClickAndTabRightClick()
    {
        CategoryGroupToolbarWidget toolbar;
        toolbar.resize(500, 29);
        toolbar.setGroups({group(5, QStringLiteral("甲")), group(6, QStringLiteral("乙"))});
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QApplication::processEvents();
        QSignalSpy blank(&toolbar, &CategoryGroupToolbarWidget::toolbarBlankContextMenuRequested);
        QSignalSpy onTab(&toolbar, &CategoryGroupToolbarWidget::groupContextMenuRequested);
        QWidget *container = toolbar.container();
        const QPoint empty(container->width() - 5, 5);
        QContextMenuEvent blankEvent(QContextMenuEvent::Mouse, empty, container->mapToGlobal(empty));
        QApplication::sendEvent(container, &blankEvent);
        QCOMPARE(blank.count(), 1);
        QWidget *second = toolbar.buttons().at(1);
        QContextMenuEvent tabEvent(QContextMenuEvent::Mouse, QPoint(3, 3), second->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(second, &tabEvent);
        QCOMPARE(onTab.count(), 1);
        QCOMPARE(onTab.first().first().toInt(), 6);
        QCOMPARE(blank.count(), 1);
    }

    void chromeBandPanelAndSelectedTabShape()
    {
        CategoryUnifiedChromeWidget chrome;
        chrome.resize(500, 120);
        auto *toolbar = new CategoryGroupToolbarWidget(&chrome);
        auto *area = new QWidget(&chrome);
        area->setMinimumHeight(80);
        chrome.setChromeWidgets(toolbar, area);
        toolbar->setGroups({group(1, QStringLiteral("售前咨询")), group(2, QStringLiteral("售后服务")),
                            group(3, QStringLiteral("物流"))});
        toolbar->setCurrentGroup(2);
        chrome.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chrome));
        QApplication::processEvents();
        const QImage image = render(&chrome);
        const int th = toolbar->height();
        const QColor band(0xF1, 0xF2, 0xF6);
        const QColor white(255, 255, 255);

        // The band behind the group tabs; the white panel below.
        QVERIFY(near(image.pixelColor(chrome.width() - 40, th / 2), band));
        QVERIFY(near(image.pixelColor(chrome.width() / 2, chrome.height() - 10), white));

        // The selected tab rises white from the panel; its top corners are round.
        QWidget *selected = toolbar->buttons().at(1);
        const QPoint s = selected->mapTo(&chrome, QPoint(0, 0));
        const QPoint selectedTop(s.x() + selected->width() / 2, s.y() + 2);
        QVERIFY(near(image.pixelColor(selectedTop), white));
        QVERIFY(near(image.pixelColor(s.x() + 1, s.y() + 1), band, 10));
        // An unselected tab shows the band.
        QWidget *other = toolbar->buttons().at(0);
        const QPoint o = other->mapTo(&chrome, QPoint(0, 0));
        QVERIFY(near(image.pixelColor(o.x() + other->width() / 2, o.y() + 2), band));
        // The separator after the first tab.
        const int separatorX = other->mapTo(&chrome, QPoint(other->width(), 0)).x();
        QVERIFY(near(image.pixelColor(separatorX, th / 2), QColor(226, 230, 238), 10));

        // No selection: no white tab shape in the band.
        toolbar->setCurrentGroup(-1);
        toolbar->setGroups({group(1, QStringLiteral("售前咨询")), group(2, QStringLiteral("售后服务")),
                            group(3, QStringLiteral("物流"))});
        QApplication::processEvents();
        const QImage none = render(&chrome);
        QVERIFY(near(none.pixelColor(selectedTop), band));

        // The layers never take the mouse.
        QVERIFY(chrome.underLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(chrome.overLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void chromeFadesFollowTheScrollPosition()
    {
        CategoryUnifiedChromeWidget chrome;
        chrome.resize(360, 100);
        auto *toolbar = new CategoryGroupToolbarWidget(&chrome);
        auto *area = new QWidget(&chrome);
        chrome.setChromeWidgets(toolbar, area);
        QList<CategoryGroup> groups;
        for (int i = 1; i <= 12; ++i)
            groups << group(i, QStringLiteral("分组名称%1").arg(i));
        toolbar->setGroups(groups);
        toolbar->setCurrentGroup(-1);
        chrome.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chrome));
        QApplication::processEvents();
        QScrollBar *bar = toolbar->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const int y = 3; // above the tab texts
        const int rightEdge = toolbar->width() - 26;

        bar->setValue(0);
        QImage image = render(&chrome);
        QVERIFY2(image.pixelColor(rightEdge, y).red() < 215, qPrintable(image.pixelColor(rightEdge, y).name()));
        QVERIFY(image.pixelColor(3, y).red() > 230);

        bar->setValue(bar->maximum());
        image = render(&chrome);
        QVERIFY(image.pixelColor(3, y).red() < 215);
        QVERIFY(image.pixelColor(rightEdge, y).red() > 230);

        // No overflow: no fades.
        toolbar->setGroups({group(1, QStringLiteral("一"))});
        toolbar->setCurrentGroup(-1);
        QTRY_COMPARE(bar->maximum(), 0);
        image = render(&chrome);
        QVERIFY(image.pixelColor(3, y).red() > 230);
        QVERIFY(image.pixelColor(rightEdge, y).red() > 230);
    }
};

TIVRA_TEST_MAIN(PaintedWidgetsTest)
#include "tst_paintedwidgets.moc"
