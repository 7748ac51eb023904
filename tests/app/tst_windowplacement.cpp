// The repair of a window that lies mostly off-screen, as a pure function
// over screen rectangles: what stays, what moves and where it goes.

#include "support/TestEnvironment.h"

#include "core/WindowPlacement.h"

#include <QSignalSpy>
#include <QTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void offscreenRepair_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<int>("primary");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<int>("screen");

        const QRect left(0, 0, 1920, 1040);
        const QRect right(1920, 0, 1280, 984);
        const QList<QRect> two{left, right};

        QTest::newRow("fully visible stays") << QRect(100, 100, 400, 720) << QSize(400, 690) << two << 0 << false
                                             << QRect() << -1;
        // 200 of 400 columns on the left screen: exactly half.
        QTest::newRow("exactly half visible stays")
            << QRect(-200, 100, 400, 720) << QSize(400, 690) << two << 0 << false << QRect() << -1;
        QTest::newRow("less than half visible is pulled in, size kept")
            << QRect(-201, 100, 400, 720) << QSize(400, 690) << two << 0 << true << QRect(0, 100, 400, 720) << 0;
        QTest::newRow("pulled in at the bottom right")
            << QRect(1700, 800, 400, 720) << QSize(400, 690) << QList<QRect>{left} << 0 << true
            << QRect(1520, 320, 400, 720) << 0;
        QTest::newRow("larger than the screen is capped by it")
            << QRect(-1500, 50, 2000, 1200) << QSize(2000, 1170) << QList<QRect>{left} << 0 << true
            << QRect(0, 0, 1920, 1040) << 0;
        // The monitor it was on is gone: centred on the primary screen with
        // its client size.
        QTest::newRow("unplugged monitor: centred on the primary")
            << QRect(4000, 200, 400, 720) << QSize(400, 690) << two << 1 << true
            << QRect(1920 + (1920 + 3199) / 2 - 1920 - 200, (0 + 983) / 2 - 345, 400, 690) << 1;
        QTest::newRow("unplugged monitor, empty client: 400 x 720")
            << QRect(-3000, -3000, 400, 720) << QSize(0, 0) << QList<QRect>{left} << 0 << true
            << QRect(959 - 200, 519 - 360, 400, 720) << 0;
        QTest::newRow("the best screen wins over the primary")
            << QRect(3000, 700, 400, 720) << QSize(400, 690) << two << 0 << true << QRect(2800, 264, 400, 720) << 1;
        QTest::newRow("no screen at all: nothing") << QRect(5000, 0, 400, 720) << QSize(400, 690)
                                                   << QList<QRect>{} << -1 << false << QRect() << -1;
        QTest::newRow("invalid frame: nothing")
            << QRect() << QSize(400, 690) << two << 0 << false << QRect() << -1;
    }

    void offscreenRepair()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, client);
        QFETCH(QList<QRect>, screens);
        QFETCH(int, primary);
        QFETCH(bool, moves);
        QFETCH(QRect, target);
        QFETCH(int, screen);
        const OffscreenRepair repair = repairOffscreenFrame(frame, client, screens, primary);
        QCOMPARE(repair.move, moves);
        if (!moves)
            return;
        QCOMPARE(repair.target, target);
        QCOMPARE(repair.screen, screen);
    }

    // Under a window manager the frame is larger than the client area: a
    // repaired window keeps its client size, however often it is repaired.
    void repairKeepsTheClientSize()
    {
        const QList<QRect> screens{QRect(0, 0, 1920, 1040)};
        const QMargins decoration(1, 24, 1, 1);
        QRect client(-300, 200, 400, 720);
        for (int round = 0; round < 3; ++round) {
            const QRect frame = client.marginsAdded(decoration);
            const OffscreenRepair repair = repairOffscreenFrame(frame, frame.size(), screens, 0);
            QVERIFY(repair.move);
            QCOMPARE(repair.target, QRect(0, 176, 402, 745));
            client = clientRectForFrame(repair.target, frame, client);
            QCOMPARE(client, QRect(1, 200, 400, 720));
            client.moveLeft(-300);   // mostly off screen again
        }
    }
};

TIVRA_TEST_MAIN(TestWindowPlacement)

#include "tst_windowplacement.moc"
