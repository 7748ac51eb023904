// The grid of the category tab strip: column count and cell width for a
// width and the tab metrics, placement of the cells, hidden items, heights,
// batches and the item accessors.

#include "core/AppSettings.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "library/categories/widgets/FlowLayout.h"
#include "support/TestEnvironment.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class FlowLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppSettings::instance().setListFontSize(13); }

    // The worked examples use m = 72, i = 100, M = 240.
    void gridForWidth_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("ideal");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cell");
        QTest::newRow("600 px strip") << 598 << 100 << 5 << 118;
        QTest::newRow("230: two of 114") << 230 << 100 << 2 << 114;
        QTest::newRow("220: below 112 gives one column") << 220 << 100 << 1 << 220;
        QTest::newRow("one column capped at M") << 300 << 200 << 1 << 240;
        QTest::newRow("narrower than m") << 40 << 100 << 1 << 72;
        QTest::newRow("exactly five ideal cells") << 504 << 100 << 5 << 100;
        QTest::newRow("one short of five") << 503 << 100 << 4 << 125;
    }
    void gridForWidth()
    {
        QFETCH(int, available);
        QFETCH(int, ideal);
        QFETCH(int, columns);
        QFETCH(int, cell);
        const FlowLayout::Grid grid = FlowLayout::gridFor(available, 72, ideal, 240);
        QCOMPARE(grid.columns, columns);
        QCOMPARE(grid.cellWidth, cell);
    }

    void cellsArePlacedInReadingOrderAndHiddenItemsTakeNone()
    {
        QWidget host;
        auto *flow = new FlowLayout(&host, 1, 1, 1);
        QList<QWidget *> buttons;
        for (int i = 0; i < 8; ++i) {
            auto *b = new QWidget(&host);
            flow->addWidget(b);
            buttons << b;
        }
        buttons.at(2)->hide();
        const int width = 600;
        const int available = width - 2;
        const FlowLayout::Grid grid = FlowLayout::gridFor(available, MultiLineCategoryTabs::minTabWidth(),
                                                          MultiLineCategoryTabs::idealTabWidth(),
                                                          MultiLineCategoryTabs::maxTabWidth());
        const int h = MultiLineCategoryTabs::tabRowHeight();
        flow->setGeometry(QRect(0, 0, width, 200));
        int visible = 0;
        for (int i = 0; i < buttons.size(); ++i) {
            if (i == 2) {
                QVERIFY(flow->itemAt(i)->isEmpty());
                continue;
            }
            const int column = visible % grid.columns;
            const int row = visible / grid.columns;
            QCOMPARE(buttons.at(i)->geometry(),
                     QRect(1 + column * (grid.cellWidth + 1), 1 + row * (h + 1), grid.cellWidth, h));
            ++visible;
        }
        const int rows = (7 + grid.columns - 1) / grid.columns;
        QCOMPARE(flow->heightForWidth(width), 1 + rows * h + (rows - 1) + 1);

        // Everything hidden: no row at all, one pixel less than the margins.
        for (QWidget *b : std::as_const(buttons))
            b->hide();
        QCOMPARE(flow->heightForWidth(width), 1);
        QVERIFY(flow->hasHeightForWidth());
        QCOMPARE(flow->expandingDirections(), Qt::Orientations());
    }

    void emptyLayoutIsItsMargins()
    {
        FlowLayout flow(1, 1, 1);
        QCOMPARE(flow.heightForWidth(500), 2);
        QCOMPARE(flow.horizontalSpacing(), 1);
        FlowLayout smart(1, -1, -1);
        QCOMPARE(smart.horizontalSpacing(), -1); // no parent to ask
    }

    void accessorsIgnoreBadIndexesAndInsertClamps()
    {
        QWidget host;
        auto *flow = new FlowLayout(&host, 1, 1, 1);
        auto *a = new QPushButton(QStringLiteral("a"), &host);
        auto *b = new QPushButton(QStringLiteral("b"), &host);
        auto *c = new QPushButton(QStringLiteral("c"), &host);
        flow->addWidget(a);
        QCOMPARE(flow->itemAt(-1), nullptr);
        QCOMPARE(flow->itemAt(1), nullptr);
        QCOMPARE(flow->takeAt(-1), nullptr);
        QCOMPARE(flow->takeAt(1), nullptr);
        QCOMPARE(flow->count(), 1);
        flow->insertWidget(99, b);
        flow->insertWidget(-5, c);
        QCOMPARE(flow->itemAt(0)->widget(), c);
        QCOMPARE(flow->itemAt(2)->widget(), b);
        flow->removeWidgetItem(a);
        QCOMPARE(flow->count(), 2);
        QCOMPARE(a->parentWidget(), &host); // the widget stays
        flow->removeWidgetItem(a);         // no item: nothing
        QCOMPARE(flow->count(), 2);
    }

    void nestedBatchesLayOutOnceWhenTheOuterCloses()
    {
        QWidget host;
        host.resize(600, 200);
        auto *flow = new FlowLayout(&host, 1, 1, 1);
        flow->beginBatch();
        flow->beginBatch();
        auto *a = new QWidget(&host);
        flow->insertWidget(0, a);
        flow->endBatch();
        QVERIFY(flow->inBatch());
        QCOMPARE(a->geometry().topLeft(), QPoint(0, 0)); // not placed yet
        flow->endBatch();
        QVERIFY(!flow->inBatch());
        QCOMPARE(a->geometry().topLeft(), QPoint(1, 1));
        QCOMPARE(a->height(), MultiLineCategoryTabs::tabRowHeight());
        flow->endBatch(); // extra: ignored
        QVERIFY(!flow->inBatch());
    }
};

TIVRA_TEST_MAIN(FlowLayoutTest)
#include "tst_flowlayout.moc"
