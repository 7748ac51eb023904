// The loading overlay (spinner, dark layer, click shield, placement) and the
// controller that decides when it shows: the 200 ms delay of background
// syncs (on the fake platform's virtual clock), manual syncs, the share
// import and maintenance holds.

#include "app/LoadingOverlay.h"
#include "app/MainWindowOverlayController.h"
#include "cloud/sync/SyncService.h"
#include "library/ScriptManager.h"
#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using tivra::platform::testing::FakePlatform;

namespace {

const QString kLoading = QStringLiteral("正在下载话术...");
const QString kLoadingOther = QStringLiteral("正在同步分类 (2/5)");
const QString kNotLoading = QStringLiteral("正在同步常用短语...");

} // namespace

class OverlayTest : public QObject
{
    Q_OBJECT

    // One rig per test: a fake platform on virtual time, a host window with a
    // central widget, a controller with its overlay, and a sync service and a
    // script manager as sources.
    struct Rig {
        FakePlatform fake;
        tivra::platform::ScopedPlatform scope{fake};
        QMainWindow host;
        MainWindowOverlayController controller{&host};
        SyncService sync;
        ScriptManager scripts{nullptr, nullptr, &host};

        Rig()
        {
            host.setCentralWidget(new QWidget);
            host.resize(400, 600);
            host.show();
            controller.ensureOverlay();
            controller.attachSources(&sync, &scripts);
        }
        LoadingOverlay *overlay() { return controller.overlay(); }
        bool shown() { return controller.isLoadingVisible(); }
    };

private slots:
    void spinnerCyclesThroughEightFrames()
    {
        QWidget host;
        host.resize(300, 300);
        LoadingOverlay overlay(&host);
        QVERIFY(!overlay.isVisible());
        QVERIFY(overlay.isAnimationRunning()); // runs from construction until the first hide

        overlay.show(QStringLiteral("正在加载分类..."));
        QVERIFY(overlay.isActive());
        QStringList seen;
        for (int i = 0; i < 9; ++i) {
            overlay.updateAnimation();
            seen << overlay.spinnerText();
        }
        QStringList expected = LoadingOverlay::spinnerFrames();
        expected << LoadingOverlay::spinnerFrames().first();
        QCOMPARE(seen, expected);

        // show() again starts the cycle over.
        overlay.show();
        overlay.updateAnimation();
        QCOMPARE(overlay.spinnerText(), LoadingOverlay::spinnerFrames().first());

        overlay.hide();
        QVERIFY(!overlay.isActive());
        QVERIFY(!overlay.isAnimationRunning());
        const QString before = overlay.spinnerText();
        overlay.updateAnimation();
        QCOMPARE(overlay.spinnerText(), before);
    }

    void placementFollowsTheHost_data()
    {
        QTest::addColumn<int>("kind"); // 0 main window with central widget, 1 without, 2 plain widget
        QTest::addColumn<QRect>("expected");
        QTest::newRow("main window, central widget") << 0 << QRect(0, 30, 400, 570);
        QTest::newRow("main window, no central widget") << 1 << QRect(0, 0, 400, 575);
        QTest::newRow("plain widget") << 2 << QRect(0, 0, 400, 600);
    }
    void placementFollowsTheHost()
    {
        QFETCH(int, kind);
        QFETCH(QRect, expected);
        std::unique_ptr<QWidget> host;
        if (kind == 2) {
            host = std::make_unique<QWidget>();
        } else {
            auto *window = new QMainWindow;
            host.reset(window);
            if (kind == 0) {
                window->setMenuWidget(new QWidget);
                window->menuWidget()->setFixedHeight(30);
                window->setCentralWidget(new QWidget);
            }
        }
        host->resize(400, 600);
        host->show();
        QApplication::processEvents();
        auto *overlay = new LoadingOverlay(host.get());
        overlay->show(QStringLiteral("x"));
        QCOMPARE(overlay->geometry(), expected);

        // The content is centred, odd differences rounded toward zero.
        overlay->resize(301, 201);
        QWidget *content = overlay->contentContainer();
        QCOMPARE(content->x(), (301 - content->width()) / 2);
        QCOMPARE(content->y(), (201 - content->height()) / 2);
    }

    void overlayPaintsDarkAndSwallowsClicks()
    {
        QWidget host;
        host.resize(200, 200);
        auto *below = new QPushButton(QStringLiteral("below"), &host);
        below->setGeometry(0, 0, 200, 200);
        host.show();
        LoadingOverlay overlay(&host);
        overlay.show(QStringLiteral("正在处理..."));
        QSignalSpy clicked(below, &QPushButton::clicked);

        QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(QApplication::widgetAt(host.mapToGlobal(QPoint(5, 5))), &overlay);

        const QImage image = overlay.grab().toImage();
        const QColor corner = image.pixelColor(2, 2);
        QVERIFY2(corner.alpha() > 0 && corner.red() < 200, qPrintable(corner.name(QColor::HexArgb)));

        overlay.hide();
        QTest::mouseClick(below, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void loadingMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("loading");
        QTest::newRow("download") << QStringLiteral("正在下载话术...") << true;
        QTest::newRow("full sync text") << QStringLiteral("正在从云端同步所有分类和话术...") << true;
        QTest::newRow("category refresh") << QStringLiteral("正在从云端刷新当前分类的话术...") << true;
        QTest::newRow("inside a longer text") << QStringLiteral("首次全量同步：第 1 步") << true;
        QTest::newRow("images") << QStringLiteral("正在下载图片 3/10") << true;
        QTest::newRow("deletions") << QStringLiteral("正在处理删除操作") << true;
        QTest::newRow("phrases") << QStringLiteral("正在同步常用短语...") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("other") << QStringLiteral("同步完成") << false;
    }
    void loadingMessages()
    {
        QFETCH(QString, message);
        QFETCH(bool, loading);
        QCOMPARE(MainWindowOverlayController::isLoadingMessage(message), loading);
    }

    // Under another interface language the translated progress texts count,
    // and so do those that other parts send as plain Chinese literals.
    void loadingMessagesUnderEnglish()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/i18n/tivra_en_US.qm")));
        QCoreApplication::installTranslator(&english);
        const bool translated = MainWindowOverlayController::isLoadingMessage(QStringLiteral("Syncing categories..."));
        const bool literal = MainWindowOverlayController::isLoadingMessage(QStringLiteral("正在从云端同步所有分类和话术..."));
        const bool other = MainWindowOverlayController::isLoadingMessage(QStringLiteral("Sync finished"));
        QCoreApplication::removeTranslator(&english);
        QVERIFY(translated);
        QVERIFY(literal);
        QVERIFY(!other);
    }

    void backgroundSyncFinishingEarlyNeverShows()
    {
        Rig rig;
        emit rig.sync.fullSyncProgress(kLoading);
        QVERIFY(rig.controller.isShowPending());
        rig.fake.advance(150);
        emit rig.sync.scriptsUpdated();
        rig.fake.advance(1000);
        QVERIFY(!rig.shown());
        QVERIFY(!rig.controller.isShowPending());
        QVERIFY(rig.controller.pendingMessage().isEmpty());

        // The end of the sync within the delay works the same way.
        emit rig.sync.fullSyncProgress(kLoading);
        rig.fake.advance(199);
        emit rig.sync.fullSyncCompleted();
        rig.fake.advance(1000);
        QVERIFY(!rig.shown());
    }

    void backgroundSyncShowsAfterTheDelayWithTheLatestMessage()
    {
        Rig rig;
        emit rig.sync.fullSyncProgress(kLoading);
        rig.fake.advance(100);
        emit rig.sync.fullSyncProgress(kLoadingOther); // replaces the text, keeps the timer
        rig.fake.advance(99);
        QVERIFY(!rig.shown());
        rig.fake.advance(1);
        QVERIFY(rig.shown());
        QCOMPARE(rig.overlay()->message(), kLoadingOther);

        // Once it shows, any progress text replaces the message.
        emit rig.sync.fullSyncProgress(kNotLoading);
        QCOMPARE(rig.overlay()->message(), kNotLoading);
        // The script list reloading hides a background sync's overlay.
        emit rig.scripts.scriptsUpdated(3);
        QVERIFY(!rig.shown());
    }

    void nonLoadingMessagesNeverRaiseIt()
    {
        Rig rig;
        emit rig.sync.fullSyncProgress(kNotLoading);
        QVERIFY(!rig.controller.isShowPending());
        rig.fake.advance(1000);
        QVERIFY(!rig.shown());

        rig.controller.beginManualSync();
        emit rig.sync.fullSyncProgress(kNotLoading);
        QVERIFY(!rig.shown());
    }

    void manualSyncShowsAtOnceAndHoldsUntilTheEnd_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("completed") << false;
        QTest::newRow("failed") << true;
    }
    void manualSyncShowsAtOnceAndHoldsUntilTheEnd()
    {
        QFETCH(bool, fails);
        Rig rig;
        rig.controller.beginManualSync();
        emit rig.sync.fullSyncProgress(kLoading);
        QVERIFY(rig.shown());
        QCOMPARE(rig.overlay()->message(), kLoading);

        emit rig.scripts.scriptsUpdated(-1);
        emit rig.sync.scriptsUpdated();
        QVERIFY(rig.shown());

        if (fails)
            emit rig.sync.fullSyncFailed(QStringLiteral("网络错误"));
        else
            emit rig.sync.fullSyncCompleted();
        QVERIFY(!rig.shown());
        QVERIFY(!rig.overlay()->message().contains(QStringLiteral("网络错误")));
    }

    void shareImportHolds()
    {
        Rig rig;
        rig.controller.showShareImportLoading(QStringLiteral("正在导入分享..."));
        QVERIFY(rig.shown());
        QVERIFY(rig.controller.isShareImportLoading());
        rig.controller.updateShareImportMessage(QStringLiteral("正在导入 2/3"));
        QCOMPARE(rig.overlay()->message(), QStringLiteral("正在导入 2/3"));

        emit rig.sync.fullSyncCompleted();
        emit rig.scripts.scriptsUpdated(1);
        QVERIFY(rig.shown());

        rig.controller.hideShareImportLoading();
        QVERIFY(!rig.shown());
        rig.controller.updateShareImportMessage(QStringLiteral("late"));
        QVERIFY(!rig.shown());

        // A manual sync's overlay is not taken down by the share import's end.
        rig.controller.beginManualSync();
        emit rig.sync.fullSyncProgress(kLoading);
        rig.controller.showShareImportLoading(QStringLiteral("导入"));
        rig.controller.hideShareImportLoading();
        QVERIFY(rig.shown());
        emit rig.sync.fullSyncCompleted();
        QVERIFY(!rig.shown());
    }

    // A maintenance task holds the overlay until it lets go itself: progress
    // texts do not replace its message, and neither the end of a sync nor the
    // end of a share import takes its click shield away.
    void maintenanceHoldsUntilItsOwnerLetsGo()
    {
        Rig rig;
        rig.controller.showMaintenanceLoading(QStringLiteral("正在整理数据库..."));
        QVERIFY(rig.shown());
        emit rig.sync.fullSyncProgress(kLoading);
        QCOMPARE(rig.overlay()->message(), QStringLiteral("正在整理数据库..."));
        QVERIFY(!rig.controller.isShowPending());

        emit rig.scripts.scriptsUpdated(2);
        QVERIFY(rig.shown());
        emit rig.sync.fullSyncCompleted();
        QVERIFY(rig.shown());
        QVERIFY(rig.controller.isMaintenanceLoading());
        rig.controller.setMaintenanceMessage(QStringLiteral("第 2 步"));
        QCOMPARE(rig.overlay()->message(), QStringLiteral("第 2 步"));

        rig.controller.showShareImportLoading(QStringLiteral("导入"));
        rig.controller.hideShareImportLoading();
        QVERIFY(rig.shown());

        rig.controller.hideMaintenanceLoading();
        QVERIFY(!rig.shown());
        rig.controller.setMaintenanceMessage(QStringLiteral("late"));
        QVERIFY(!rig.shown());
    }

    void aPendingShowIsDroppedByAnotherHolder()
    {
        Rig rig;
        emit rig.sync.fullSyncProgress(kLoading);
        rig.controller.showShareImportLoading(QStringLiteral("导入"));
        QVERIFY(!rig.controller.isShowPending());
        rig.controller.hideShareImportLoading();
        rig.fake.advance(1000);
        QVERIFY(!rig.shown());
    }

    void withoutSourcesOrOverlayNothingHappens()
    {
        FakePlatform fake;
        tivra::platform::ScopedPlatform scope(fake);
        MainWindowOverlayController controller(nullptr);
        controller.ensureOverlay();
        QVERIFY(!controller.overlay());
        controller.attachSources(nullptr, nullptr);
        controller.onSyncProgress(kLoading);
        controller.showShareImportLoading(QStringLiteral("x"));
        QVERIFY(!controller.isLoadingVisible());
        QVERIFY(!controller.isShowPending());
    }
};

TIVRA_TEST_MAIN(OverlayTest)
#include "tst_overlay.moc"
