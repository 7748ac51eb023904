// The main window's preview management on the fake platform's virtual clock:
// when a preview may open (suppression spans, busy states), where it goes,
// and when it closes (two outside checks, the five-second cap, a row that is
// gone).

#include "app/widgets/ScriptPreviewManager.h"
#include "app/widgets/ScriptPreviewPopup.h"
#include "library/ScriptListItem.h"
#include "platform/fake/FakePlatform.h"
#include "support/TestEnvironment.h"
#include "RowFixtures.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace tivra::platform;
using namespace tivra::platform::testing;

namespace {

using rowfixtures::pointTo;

Script makeScript(int id)
{
    return rowfixtures::script(id, id, QStringLiteral("Row %1").arg(id),
                               QStringLiteral("Thank you for waiting, your parcel left today."));
}

struct Rig {
    FakePlatform fake;
    ScopedPlatform use{fake};
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    QPointer<ScriptListItem> row;
    ScriptListItem *other = nullptr;
    ScriptPreviewManager *manager = nullptr;

    Rig()
    {
        row = new ScriptListItem(makeScript(1), &window);
        other = new ScriptListItem(makeScript(2), &window);
        layout->addWidget(row);
        layout->addWidget(other);
        layout->addStretch();
        window.setGeometry(100, 100, 400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        manager = new ScriptPreviewManager(&window);
    }
    ~Rig() { pointTo(QPoint(0, 0)); }

    QPoint onRow() const { return row->mapToGlobal(QPoint(30, row->height() / 2)); }
    void request(ScriptListItem *item = nullptr, QWidget *anchor = nullptr)
    {
        pointTo(onRow());
        manager->onScriptPreviewRequested(QStringLiteral("<p>preview</p>"), QCursor::pos(), 1,
                                          item ? item : row.data(), anchor);
    }
};

} // namespace

class TestPreviewManager : public QObject
{
    Q_OBJECT

private slots:
    void opensBelowTheRowAndWatches()
    {
        Rig rig;
        rig.request();
        QVERIFY(rig.manager->isOpen());
        QVERIFY(rig.manager->isWatching());
        ScriptPreviewPopup *popup = rig.manager->popup();
        QCOMPARE(popup->parentWidget(), &rig.window);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect rowRect(rig.row->mapToGlobal(QPoint(0, 0)), rig.row->size());
        QCOMPARE(popup->pos(), ScriptPreviewManager::placePreview(rig.onRow(), popup->size(), available, rowRect));
        QCOMPARE(popup->y(), rowRect.top() + rowRect.height() + 5);
        QVERIFY(available.contains(popup->geometry()));
        QCOMPARE(rig.manager->shownAtMs(), rig.fake.clock().monotonicMs());

        // A second request renews the same popup.
        ScriptPreviewPopup *first = popup;
        rig.fake.advance(1000);
        rig.request();
        QCOMPARE(rig.manager->popup(), first);
        QCOMPARE(rig.manager->shownAtMs(), rig.fake.clock().monotonicMs());
    }

    void closesByTheRules()
    {
        Rig rig;
        // Resting on the row: the cap closes it after five seconds, and it stays closed.
        rig.request();
        rig.fake.advance(5000);
        QVERIFY(rig.manager->isOpen());
        rig.fake.advance(250);
        QVERIFY(!rig.manager->isOpen());
        QVERIFY(!rig.manager->isWatching());
        QCOMPARE(rig.manager->popup()->size(), QSize(80, 14));   // emptied on hide
        rig.fake.advance(3000);
        QVERIFY(!rig.manager->isOpen());

        // Out for a single check and back: still open.
        rig.request();
        rig.fake.advance(200);
        pointTo(QPoint(5, 5));
        rig.fake.advance(250);
        QCOMPARE(rig.manager->outsideTicks(), 1);
        pointTo(rig.onRow());
        rig.fake.advance(250);
        QVERIFY(rig.manager->isOpen());
        QCOMPARE(rig.manager->outsideTicks(), 0);

        // Out for good: closed on the second check outside.
        pointTo(rig.other->mapToGlobal(QPoint(30, 5)));
        rig.fake.advance(250);
        QVERIFY(rig.manager->isOpen());
        rig.fake.advance(250);
        QVERIFY(!rig.manager->isOpen());

        // A close request, and a popup hidden by someone else stops the watch.
        rig.request();
        rig.manager->onScriptPreviewClosed();
        QVERIFY(!rig.manager->isOpen());
        rig.request();
        rig.manager->popup()->hide();
        rig.fake.advance(250);
        QVERIFY(!rig.manager->isWatching());
    }

    void aRowThatIsGone()
    {
        Rig rig;
        rig.request();
        delete rig.row.data();
        QVERIFY(rig.row.isNull());
        // No search list under the pointer: two checks and it closes.
        rig.fake.advance(500);
        QVERIFY(!rig.manager->isOpen());

        // Inside the search list it stays.
        rig.manager->setFallbackZone([](const QPoint &) { return true; });
        rig.manager->onScriptPreviewRequested(QStringLiteral("x"), QPoint(300, 300), 1, rig.other);
        delete rig.other;
        rig.fake.advance(1000);
        QVERIFY(rig.manager->isOpen());
        QVERIFY(!ScriptPreviewManager::isOverSearchResultList(QPoint(300, 300)));
    }

    void anchorsAndPointerRule()
    {
        Rig rig;
        // A chip as anchor (no row): below the chip, watched against the chip.
        QLabel chip(QStringLiteral("chip"), &rig.window);
        chip.setGeometry(10, 250, 60, 20);
        chip.show();
        pointTo(chip.mapToGlobal(QPoint(5, 5)));
        rig.manager->onScriptPreviewRequested(QStringLiteral("chip text"), QCursor::pos(), 0, nullptr, &chip);
        QCOMPARE(rig.manager->popup()->y(), chip.mapToGlobal(QPoint(0, 0)).y() + 20 + 5);
        rig.fake.advance(1000);
        QVERIFY(rig.manager->isOpen());
        chip.hide();   // a hidden anchor is outside
        rig.fake.advance(500);
        QVERIFY(!rig.manager->isOpen());

        // Neither row nor anchor: 10 px under the pointer.
        const QPoint pointer(200, 150);
        rig.manager->onScriptPreviewRequested(QStringLiteral("free"), pointer, 0, nullptr, nullptr);
        QCOMPARE(rig.manager->popup()->pos(), pointer + QPoint(10, 10));
    }

    void suppression_data()
    {
        QTest::addColumn<int>("span");
        QTest::addColumn<int>("waited");
        QTest::addColumn<bool>("opens");
        // The spans the main window and the script list use.
        QTest::newRow("context menu, within") << 1500 << 1499 << false;
        QTest::newRow("context menu, after") << 1500 << 1500 << true;
        QTest::newRow("sync started") << 5000 << 4000 << false;
        QTest::newRow("sync failed, after") << 800 << 800 << true;
        QTest::newRow("share import") << 120000 << 60000 << false;
    }

    void suppression()
    {
        QFETCH(int, span);
        QFETCH(int, waited);
        QFETCH(bool, opens);
        Rig rig;
        rig.request();
        QVERIFY(rig.manager->isOpen());
        rig.manager->suppressFor(span);
        QCOMPARE(rig.manager->suppressedUntilMs(), rig.fake.clock().monotonicMs() + span);
        rig.fake.advance(waited);
        rig.request();
        QCOMPARE(rig.manager->isOpen(), opens);
        // Closing never moves the suppression time.
        const qint64 until = rig.manager->suppressedUntilMs();
        rig.manager->closeScriptPreview();
        QCOMPARE(rig.manager->suppressedUntilMs(), until);
    }

    void busyWindowsOpenNothing()
    {
        Rig rig;
        bool busy = false;
        rig.manager->setBusyCheck([&busy] { return busy; });
        rig.request();
        QVERIFY(rig.manager->isOpen());
        busy = true;
        rig.request();   // closes the open one, opens none
        QVERIFY(!rig.manager->isOpen());
        busy = false;
        rig.manager->suppressPreviewBriefly();
        QCOMPARE(rig.manager->suppressedUntilMs(), rig.fake.clock().monotonicMs() + 1500);
    }

    void rowsDriveTheManager()
    {
        // The row's own timer and the manager together: hover, preview, leave.
        Rig rig;
        QObject::connect(rig.row, &ScriptListItem::requestPreview, rig.manager,
                         [&rig](const QString &html, const QPoint &pos, int id) {
                             rig.manager->onScriptPreviewRequested(html, pos, id, rig.row);
                         });
        QObject::connect(rig.row, &ScriptListItem::previewSuppressed, rig.manager,
                         &ScriptPreviewManager::suppressPreviewBriefly);
        pointTo(rig.onRow());
        rig.fake.advance(299);
        QVERIFY(!rig.manager->isOpen());
        rig.fake.advance(1);
        QVERIFY(rig.manager->isOpen());
        QVERIFY(rig.manager->popup()->shownHtml().contains(QStringLiteral("parcel left today")));
        pointTo(QPoint(5, 5));
        rig.fake.advance(500);
        QVERIFY(!rig.manager->isOpen());
    }
};

TIVRA_TEST_MAIN(TestPreviewManager)
#include "tst_previewmanager.moc"
