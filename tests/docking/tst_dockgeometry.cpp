// The placement arithmetic of the dock: the side host beside the target's
// visual rectangle, the search bar's band trimmed around covering windows,
// the side panel's width limits and the pixel conversions.

#include "support/TestEnvironment.h"

#include "dock/DockGeometry.h"

using dockgeom::Segment;
using dockgeom::Side;
using tivra::platform::WinRect;

Q_DECLARE_METATYPE(WinRect)
Q_DECLARE_METATYPE(QVector<WinRect>)
Q_DECLARE_METATYPE(Segment)
Q_DECLARE_METATYPE(QVector<Segment>)

class TestDockGeometry : public QObject
{
    Q_OBJECT

private slots:
    void hostRect_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("leftInset");
        QTest::addColumn<int>("rightInset");
        QTest::addColumn<int>("scale");
        QTest::addColumn<WinRect>("expected");
        // Target visual rectangle (100, 100, 900, 700), panel 385 px.
        QTest::newRow("right, 7 px invisible left border") << int(Side::Right) << 7 << 7 << 1
                                                            << WinRect{894, 100, 894 + 385, 700};
        QTest::newRow("left, 7 px invisible right border") << int(Side::Left) << 7 << 7 << 1
                                                           << WinRect{-279, 100, -279 + 385, 700};
        QTest::newRow("right at scale 2, no insets") << int(Side::Right) << 0 << 0 << 2
                                                     << WinRect{902, 100, 902 + 385, 700};
    }

    void hostRect()
    {
        QFETCH(int, side);
        QFETCH(int, leftInset);
        QFETCH(int, rightInset);
        QFETCH(int, scale);
        QFETCH(WinRect, expected);
        const WinRect target{100, 100, 900, 700};
        const WinRect host = dockgeom::hostRect(target, Side(side), leftInset, rightInset, 385, scale);
        QCOMPARE(host, expected);
        QCOMPARE(host.height(), 600);
    }

    // The side host stays on the target's screen: beside it where it fits,
    // flipped to the other side where only that fits, else over the target
    // at the wanted edge; its top and bottom stay on the work area. Panel
    // 385 px, 7 px invisible borders; screens 1920 x 1040 work areas.
    void placeSideHost_data()
    {
        QTest::addColumn<WinRect>("target");
        QTest::addColumn<int>("side");
        QTest::addColumn<QVector<WinRect>>("screens");
        QTest::addColumn<WinRect>("expected");
        QTest::addColumn<int>("placedSide");
        QTest::addColumn<bool>("overlaps");
        const QVector<WinRect> one{{0, 0, 1920, 1040}};
        const QVector<WinRect> two{{0, 0, 1920, 1040}, {1920, 0, 3840, 1040}};
        const int L = int(Side::Left), R = int(Side::Right);
        QTest::newRow("right fits") << WinRect{100, 100, 900, 700} << R << one << WinRect{894, 100, 1279, 700} << R
                                    << false;
        QTest::newRow("no screens known: as asked") << WinRect{100, 100, 900, 700} << L << QVector<WinRect>{}
                                                    << WinRect{-279, 100, 106, 700} << L << false;
        QTest::newRow("left at the left edge flips right")
            << WinRect{100, 100, 900, 700} << L << one << WinRect{894, 100, 1279, 700} << R << false;
        QTest::newRow("right beside a maximised window overlaps at the right edge")
            << WinRect{0, 0, 1920, 1040} << R << one << WinRect{1542, 0, 1927, 1040} << R << true;
        QTest::newRow("left beside a maximised window overlaps at the left edge")
            << WinRect{0, 0, 1920, 1040} << L << one << WinRect{-7, 0, 378, 1040} << L << true;
        QTest::newRow("right at the right edge flips left")
            << WinRect{1200, 100, 1900, 700} << R << one << WinRect{821, 100, 1206, 700} << L << false;
        QTest::newRow("right edge of the left screen: stays off the right screen")
            << WinRect{1200, 100, 1900, 700} << R << two << WinRect{821, 100, 1206, 700} << L << false;
        QTest::newRow("left edge of the right screen: stays off the left screen")
            << WinRect{1940, 100, 2800, 700} << L << two << WinRect{2794, 100, 3179, 700} << R << false;
        QTest::newRow("maximised on the right screen, right side")
            << WinRect{1920, 0, 3840, 1040} << R << two << WinRect{3462, 0, 3847, 1040} << R << true;
        QTest::newRow("taller than the work area: cut to it")
            << WinRect{100, -20, 900, 1080} << R << one << WinRect{894, 0, 1279, 1040} << R << false;
    }
    void placeSideHost()
    {
        QFETCH(WinRect, target);
        QFETCH(int, side);
        QFETCH(QVector<WinRect>, screens);
        QFETCH(WinRect, expected);
        QFETCH(int, placedSide);
        QFETCH(bool, overlaps);
        const dockgeom::SidePlacement placed = dockgeom::placeSideHost(target, Side(side), 7, 7, 385, 1, screens);
        QCOMPARE(placed.rect, expected);
        QCOMPARE(int(placed.side), placedSide);
        QCOMPARE(placed.overlaps, overlaps);
    }

    void trimmedBand_data()
    {
        QTest::addColumn<QVector<Segment>>("blocked");
        QTest::addColumn<Segment>("expected");
        // Band 100..900, centre 500.
        QTest::newRow("nothing blocked") << QVector<Segment>{} << Segment{100, 900};
        QTest::newRow("centre on the bound of the right piece") << QVector<Segment>{{300, 500}} << Segment{500, 900};
        QTest::newRow("centre covered: the longer piece") << QVector<Segment>{{400, 650}} << Segment{100, 400};
        QTest::newRow("equal pieces: the left one") << QVector<Segment>{{300, 700}} << Segment{100, 300};
        QTest::newRow("unsorted, overlapping")
            << QVector<Segment>{{600, 880}, {120, 200}, {150, 450}} << Segment{450, 600};
        QTest::newRow("fully covered keeps the band") << QVector<Segment>{{50, 950}} << Segment{100, 900};
        QTest::newRow("covered in two pieces") << QVector<Segment>{{100, 500}, {480, 900}} << Segment{100, 900};
        QTest::newRow("left edge covered") << QVector<Segment>{{100, 200}} << Segment{200, 900};
    }

    void trimmedBand()
    {
        QFETCH(QVector<Segment>, blocked);
        QFETCH(Segment, expected);
        const Segment got = dockgeom::trimmedBand(100, 900, blocked);
        QCOMPARE(got.start, expected.start);
        QCOMPARE(got.end, expected.end);
    }

    void freePieces()
    {
        const QVector<Segment> free = dockgeom::freeSegments(100, 900, {{300, 500}});
        QCOMPARE(free.size(), 2);
        QCOMPARE(free.at(0), (Segment{100, 300}));
        QCOMPARE(free.at(1), (Segment{500, 900}));
    }

    void sidePanelWidth_data()
    {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("stored");
        QTest::newRow("below the minimum") << 1920 << 50 << 100;
        QTest::newRow("above 1600 on a wide screen") << 1920 << 2000 << 1600;
        QTest::newRow("85 % of a 1000 px screen") << 1000 << 2000 << 850;
        QTest::newRow("a narrow screen allows 100 only") << 118 << 300 << 100;
        QTest::newRow("no screen") << -1 << 5000 << 1600;
        QTest::newRow("in range") << 1920 << 385 << 385;
    }

    void sidePanelWidth()
    {
        QFETCH(int, screenWidth);
        QFETCH(int, requested);
        QFETCH(int, stored);
        QCOMPARE(dockgeom::clampSidePanelWidth(requested, dockgeom::maxSidePanelWidth(screenWidth)), stored);
    }

    void conversions()
    {
        // Half away from zero.
        QCOMPARE(dockgeom::roundHalfAway(2.5), 3);
        QCOMPARE(dockgeom::roundHalfAway(-2.5), -3);
        QCOMPARE(dockgeom::logicalToPhysical(385, 1.25), 481);  // 481.25
        QCOMPARE(dockgeom::logicalToPhysical(42, 1.5), 63);
        QCOMPARE(dockgeom::logicalToPhysical(0, 2.0), 1);
        QCOMPARE(dockgeom::logicalToPhysical(48, 0), 48);
        QCOMPARE(dockgeom::physicalToLogical(800, 96), 800);
        QCOMPARE(dockgeom::physicalToLogical(801, 144), 534);  // 534.0
        QCOMPARE(dockgeom::physicalToLogical(3, 192), 2);      // 1.5 rounds up
        QCOMPARE(dockgeom::physicalToLogical(800, 0), 800);
        QCOMPARE(dockgeom::physicalToLogical(0, 96), 0);
        QCOMPARE(dockgeom::formatRect(WinRect{100, 701, 900, 749}), QStringLiteral("100,701 800x48"));
    }
};

TIVRA_TEST_MAIN_CORE(TestDockGeometry)
#include "tst_dockgeometry.moc"
