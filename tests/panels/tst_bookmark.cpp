// The bookmark button and the bookmark list popup: rows, clicks, placement
// on the screen and closing when the pointer leaves.

#include "support/TestEnvironment.h"

#include "ui/panels/BookmarkListPopup.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <optional>

namespace {

Script bookmark(int id, const QString &title)
{
    Script s;
    s.id = id;
    s.title = title;
    s.itemType = 1;
    return s;
}

} // namespace

class TestBookmark : public QObject
{
    Q_OBJECT

private slots:
    void buttonAsksForTheList()
    {
        BookmarkButton button;
        QCOMPARE(button.size(), QSize(8, 20));
        QSignalSpy asked(&button, &BookmarkButton::showBookmarkListRequested);
        button.click();
        button.click();
        QCOMPARE(asked.size(), 2);
    }

    void emptyListShowsOnlyTheNotice()
    {
        BookmarkListPopup popup;
        popup.setBookmarks({});
        QVERIFY(!popup.emptyLabel()->isHidden());
        QCOMPARE(popup.emptyLabel()->text(), QStringLiteral("暂无书签"));
        QCOMPARE(popup.items().size(), 0);
        QCOMPARE(popup.size(), QSize(180, 260));
    }

    // A second list replaces the rows; the old ones report nothing any more.
    void rowsAndClicks()
    {
        BookmarkListPopup popup;
        popup.setBookmarks({bookmark(11, QStringLiteral("售前")), bookmark(12, QStringLiteral("售后"))});
        QVERIFY(popup.emptyLabel()->isHidden());
        const QList<BookmarkItem *> first = popup.items();
        QCOMPARE(first.size(), 2);
        const QPointer<BookmarkItem> stale = first.at(0);

        popup.setBookmarks({bookmark(21, QStringLiteral("<b>物流</b>"))});
        QCOMPARE(popup.items().size(), 1);
        // Titles are text, never mark-up.
        QCOMPARE(popup.items().first()->titleLabel()->textFormat(), Qt::PlainText);

        QSignalSpy clicked(&popup, &BookmarkListPopup::bookmarkClicked);
        popup.show();
        if (stale)
            QTest::mousePress(stale.data(), Qt::LeftButton);
        QCOMPARE(clicked.size(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!stale);

        BookmarkItem *row = popup.items().first();
        QTest::mousePress(row, Qt::RightButton);
        QCOMPARE(clicked.size(), 0);
        QTest::mousePress(row, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().first().toInt(), 21);
        QVERIFY(!popup.isVisible());
    }

    void manyRowsScrollVertically()
    {
        BookmarkListPopup popup;
        QList<Script> many;
        for (int i = 0; i < 30; ++i)
            many << bookmark(i + 1, QStringLiteral("书签标题很长很长很长很长很长很长很长 %1").arg(i));
        popup.setBookmarks(many);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QTRY_VERIFY(popup.scrollArea()->verticalScrollBar()->maximum() > 0);
        QVERIFY(!popup.scrollArea()->horizontalScrollBar()->isVisible());
    }

    void placement_data()
    {
        const QRect area(QPoint(0, 0), QPoint(1919, 1039));
        const QSize size(180, 260);
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("room enough") << QPoint(100, 100) << QPoint(100, 100);
        QTest::newRow("right edge") << QPoint(1850, 100) << QPoint(area.right() - size.width(), 100);
        QTest::newRow("bottom: above the point") << QPoint(100, 900) << QPoint(100, 900 - 260);
        QTest::newRow("bottom right corner") << QPoint(1900, 1000) << QPoint(area.right() - 180, 1000 - 260);
    }
    void placement()
    {
        QFETCH(QPoint, point);
        QFETCH(QPoint, placed);
        const QRect area(QPoint(0, 0), QPoint(1919, 1039));
        QCOMPARE(BookmarkListPopup::placementFor(point, QSize(180, 260), area), placed);
        // An area so low that the popup fits neither below nor above.
        const QRect shallow(QPoint(0, 0), QPoint(1919, 300));
        QCOMPARE(BookmarkListPopup::placementFor(QPoint(10, 100), QSize(180, 260), shallow), QPoint(10, 0));
    }

    // Leaving starts a short grace period; coming back keeps it open.
    void leavingHidesAfterAWhile()
    {
        BookmarkListPopup popup;
        popup.setBookmarks({bookmark(1, QStringLiteral("一"))});
        popup.showAt(QPoint(50, 50));
        QVERIFY(popup.isVisible());

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&popup, &leave);
        // Back in before the period ends.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), popup.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&popup, &enter);
        // A probe started after the popup's own check runs after it.
        std::optional<bool> visibleAfterCheck;
        QTimer::singleShot(BookmarkListPopup::kLeaveHideMs, &popup, [&] { visibleAfterCheck = popup.isVisible(); });
        QTRY_VERIFY(visibleAfterCheck.has_value());
        QVERIFY(*visibleAfterCheck);

        QApplication::sendEvent(&popup, &leave);
        QTRY_VERIFY(!popup.isVisible());
    }
};

TIVRA_TEST_MAIN(TestBookmark)
#include "tst_bookmark.moc"
