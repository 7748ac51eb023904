// The pure translations behind the x11 input services: virtual keys, keysyms,
// Qt keys and scan codes, the absolute mouse mapping and MulDiv.

#include "support/TestEnvironment.h"

#include "platform/Win32Constants.h"
#include "platform/helpers/Geometry.h"
#include "platform/helpers/KeyTables.h"

using namespace tivra::platform;
using namespace tivra::platform::helpers;

class TestInputTables : public QObject
{
    Q_OBJECT

private slots:
    void vkToKeysymAndBack_data()
    {
        QTest::addColumn<quint32>("vk");
        QTest::addColumn<quint32>("keysym");   // what the key types
        QTest::addColumn<quint32>("backVk");   // the sided key the keysym reads as

        QTest::newRow("letter types lower case") << quint32('V') << quint32('v') << quint32('V');
        QTest::newRow("digit") << quint32('3') << quint32('3') << quint32('3');
        QTest::newRow("F1") << w32::VK_F1 << quint32(0xffbe) << w32::VK_F1;
        QTest::newRow("F12") << w32::VK_F12 << quint32(0xffc9) << w32::VK_F12;
        QTest::newRow("Return") << w32::VK_RETURN << quint32(0xff0d) << w32::VK_RETURN;
        QTest::newRow("Escape") << w32::VK_ESCAPE << quint32(0xff1b) << w32::VK_ESCAPE;
        QTest::newRow("Space") << w32::VK_SPACE << quint32(0x20) << w32::VK_SPACE;
        QTest::newRow("Tab") << w32::VK_TAB << quint32(0xff09) << w32::VK_TAB;
        QTest::newRow("Backspace") << w32::VK_BACK << quint32(0xff08) << w32::VK_BACK;
        QTest::newRow("Left") << w32::VK_LEFT << quint32(0xff51) << w32::VK_LEFT;
        QTest::newRow("Down") << w32::VK_DOWN << quint32(0xff54) << w32::VK_DOWN;
        QTest::newRow("Insert") << w32::VK_INSERT << quint32(0xff63) << w32::VK_INSERT;
        QTest::newRow("Delete") << w32::VK_DELETE << quint32(0xffff) << w32::VK_DELETE;
        QTest::newRow("Home") << w32::VK_HOME << quint32(0xff50) << w32::VK_HOME;
        QTest::newRow("End") << w32::VK_END << quint32(0xff57) << w32::VK_END;
        QTest::newRow("PageUp") << w32::VK_PRIOR << quint32(0xff55) << w32::VK_PRIOR;
        QTest::newRow("PageDown") << w32::VK_NEXT << quint32(0xff56) << w32::VK_NEXT;
        QTest::newRow("Pause") << w32::VK_PAUSE << quint32(0xff13) << w32::VK_PAUSE;
        QTest::newRow("Scroll Lock") << w32::VK_SCROLL << quint32(0xff14) << w32::VK_SCROLL;
        QTest::newRow("Print Screen") << w32::VK_SNAPSHOT << quint32(0xff61) << w32::VK_SNAPSHOT;
        QTest::newRow("generic Shift is the left one") << w32::VK_SHIFT << quint32(0xffe1) << w32::VK_LSHIFT;
        QTest::newRow("generic Ctrl is the left one") << w32::VK_CONTROL << quint32(0xffe3) << w32::VK_LCONTROL;
        QTest::newRow("generic Alt is the left one") << w32::VK_MENU << quint32(0xffe9) << w32::VK_LMENU;
        QTest::newRow("left Shift") << w32::VK_LSHIFT << quint32(0xffe1) << w32::VK_LSHIFT;
        QTest::newRow("right Shift") << w32::VK_RSHIFT << quint32(0xffe2) << w32::VK_RSHIFT;
        QTest::newRow("left Ctrl") << w32::VK_LCONTROL << quint32(0xffe3) << w32::VK_LCONTROL;
        QTest::newRow("right Ctrl") << w32::VK_RCONTROL << quint32(0xffe4) << w32::VK_RCONTROL;
        QTest::newRow("left Alt") << w32::VK_LMENU << quint32(0xffe9) << w32::VK_LMENU;
        QTest::newRow("right Alt") << w32::VK_RMENU << quint32(0xffea) << w32::VK_RMENU;
        QTest::newRow("left Win") << w32::VK_LWIN << quint32(0xffeb) << w32::VK_LWIN;
        QTest::newRow("right Win") << w32::VK_RWIN << quint32(0xffec) << w32::VK_RWIN;
    }
    void vkToKeysymAndBack()
    {
        QFETCH(quint32, vk);
        QFETCH(quint32, keysym);
        QFETCH(quint32, backVk);
        QCOMPARE(keysymForVk(vk), keysym);
        QCOMPARE(vkForKeysym(keysym), backVk);
    }

    void keysymsThatReadAsTheSameKey_data()
    {
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<quint32>("vk");
        QTest::newRow("upper-case letter") << quint32('G') << quint32('G');
        QTest::newRow("AltGr keymaps put ISO_Level3_Shift on right Alt") << quint32(0xfe03) << w32::VK_RMENU;
        QTest::newRow("Shift+Tab") << quint32(0xfe20) << w32::VK_TAB;
        QTest::newRow("keypad Enter") << quint32(0xff8d) << w32::VK_RETURN;
        QTest::newRow("shifted digit") << quint32('#') << quint32('3');
        QTest::newRow("unknown keysym") << quint32(0x1234567) << quint32(0);
    }
    void keysymsThatReadAsTheSameKey()
    {
        QFETCH(quint32, keysym);
        QFETCH(quint32, vk);
        QCOMPARE(vkForKeysym(keysym), vk);
    }

    void rightAltFallsBackToLevel3Shift()
    {
        // Keymaps without Alt_R carry the right Alt key as ISO_Level3_Shift.
        const QVector<quint32> syms = keysymsForVk(w32::VK_RMENU);
        QCOMPARE(syms, (QVector<quint32>{0xffea, 0xfe03}));
        QVERIFY(keysymsForVk(w32::VK_SHIFT).contains(0xffe2));
    }

    void qtKeyToVk_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<quint32>("vk");
        QTest::newRow("letter") << int(Qt::Key_G) << quint32('G');
        QTest::newRow("digit") << int(Qt::Key_7) << quint32('7');
        QTest::newRow("F5") << int(Qt::Key_F5) << w32::VK_F1 + 4;
        QTest::newRow("Return") << int(Qt::Key_Return) << w32::VK_RETURN;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << w32::VK_RETURN;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << w32::VK_ESCAPE;
        QTest::newRow("Shift") << int(Qt::Key_Shift) << w32::VK_SHIFT;
        QTest::newRow("Control") << int(Qt::Key_Control) << w32::VK_CONTROL;
        QTest::newRow("Alt") << int(Qt::Key_Alt) << w32::VK_MENU;
        QTest::newRow("Meta is the Windows key") << int(Qt::Key_Meta) << w32::VK_LWIN;
        QTest::newRow("Backtab") << int(Qt::Key_Backtab) << w32::VK_TAB;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << w32::VK_NEXT;
        QTest::newRow("unknown") << int(Qt::Key_unknown) << quint32(0);
    }
    void qtKeyToVk()
    {
        QFETCH(int, qtKey);
        QFETCH(quint32, vk);
        QCOMPARE(vkForQtKey(qtKey), vk);
    }

    void scanCodes_data()
    {
        QTest::addColumn<quint32>("vk");
        QTest::addColumn<quint32>("scan");
        QTest::addColumn<bool>("extended");
        QTest::newRow("Return") << w32::VK_RETURN << quint32(0x1C) << false;
        QTest::newRow("V") << quint32('V') << quint32(0x2F) << false;
        QTest::newRow("Ctrl") << w32::VK_CONTROL << quint32(0x1D) << false;
        QTest::newRow("right Ctrl") << w32::VK_RCONTROL << quint32(0x1D) << true;
        QTest::newRow("left Shift") << w32::VK_LSHIFT << quint32(0x2A) << false;
        QTest::newRow("right Shift") << w32::VK_RSHIFT << quint32(0x36) << false;
        QTest::newRow("left Alt") << w32::VK_LMENU << quint32(0x38) << false;
        QTest::newRow("right Alt") << w32::VK_RMENU << quint32(0x38) << true;
        QTest::newRow("left Win") << w32::VK_LWIN << quint32(0x5B) << true;
        QTest::newRow("right Win") << w32::VK_RWIN << quint32(0x5C) << true;
        QTest::newRow("F11") << w32::VK_F1 + 10 << quint32(0x57) << false;
        QTest::newRow("Home") << w32::VK_HOME << quint32(0x47) << true;
    }
    void scanCodes()
    {
        QFETCH(quint32, vk);
        QFETCH(quint32, scan);
        QFETCH(bool, extended);
        QCOMPARE(mapVirtualKey(vk, MAPVK_VK_TO_VSC), scan);
        QCOMPARE(isExtendedVk(vk), extended);
        // The sided reverse mapping finds the key again (the generic keys
        // come back as their left side).
        const quint32 code = scan | (extended ? 0xE000u : 0u);
        QCOMPARE(mapVirtualKey(code, MAPVK_VSC_TO_VK_EX), sidedVk(vk));
    }

    void unknownKeysMapToZero()
    {
        QCOMPARE(mapVirtualKey(0xFF, MAPVK_VK_TO_VSC), quint32(0));
        QCOMPARE(mapVirtualKey(0x7F, MAPVK_VSC_TO_VK_EX), quint32(0));
        QCOMPARE(mapVirtualKey('A', 99), quint32(0));
        QCOMPARE(mapVirtualKey(0x2A, MAPVK_VSC_TO_VK), w32::VK_SHIFT);
        QCOMPARE(mapVirtualKey('A', MAPVK_VK_TO_CHAR), quint32('A'));
    }

    void absoluteMapping_data()
    {
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("extent");
        QTest::addColumn<int>("pixel");
        QTest::addColumn<int>("absolute");
        QTest::newRow("first pixel") << 0 << 1920 << 0 << 0;
        QTest::newRow("last pixel") << 0 << 1920 << 1919 << 65500;
        QTest::newRow("middle") << 0 << 1920 << 960 << 32767;
        QTest::newRow("negative left, its first pixel") << -1280 << 3200 << -1280 << 0;
        QTest::newRow("negative left, the primary's origin") << -1280 << 3200 << 0 << 26214;
        QTest::newRow("negative left, last pixel") << -1280 << 3200 << 1919 << 65514;
        QTest::newRow("left of the screen clamps") << 0 << 1920 << -50 << 0;
        QTest::newRow("right of the screen clamps") << 0 << 1920 << 5000 << 65535;
        QTest::newRow("one pixel wide") << 10 << 1 << 10 << 0;
    }
    void absoluteMapping()
    {
        QFETCH(int, origin);
        QFETCH(int, extent);
        QFETCH(int, pixel);
        QFETCH(int, absolute);
        QCOMPARE(absoluteFromPixel(pixel, origin, extent), absolute);
        const int back = pixelFromAbsolute(absolute, origin, extent);
        QCOMPARE(back, qBound(origin, pixel, origin + extent - 1));
    }

    void absoluteMappingRoundTripsEveryPixel()
    {
        // Widths around the 65535 scale, odd and even, negative origins.
        const int extents[] = {1, 2, 3, 640, 1366, 1920, 2561, 7680, 65535};
        const int origins[] = {0, -1920, 37};
        for (int origin : origins) {
            for (int extent : extents) {
                for (int x = origin; x < origin + extent; ++x) {
                    const int a = absoluteFromPixel(x, origin, extent);
                    if (pixelFromAbsolute(a, origin, extent) != x)
                        QFAIL(qPrintable(QStringLiteral("pixel %1 of %2 at %3 came back as %4")
                                             .arg(x).arg(extent).arg(origin)
                                             .arg(pixelFromAbsolute(a, origin, extent))));
                }
            }
        }
    }

    void absoluteEdges()
    {
        QCOMPARE(pixelFromAbsolute(65535, 0, 1920), 1919);  // the full scale is the last pixel
        QCOMPARE(pixelFromAbsolute(70000, -100, 200), 99);  // out of range clamps
        QCOMPARE(pixelFromAbsolute(-5, -100, 200), -100);
        QCOMPARE(pixelFromAbsolute(30000, 0, 0), 0);        // no screen: the origin
        QCOMPARE(absoluteFromPixel(100, 0, 0), 0);
    }

    void mulDivMatchesWin32_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("result");
        QTest::newRow("dpi scale") << 72 << 120 << 96 << 90;
        QTest::newRow("rounds half up") << 5 << 1 << 2 << 3;
        QTest::newRow("rounds half away from zero") << -5 << 1 << 2 << -3;
        QTest::newRow("negative divisor") << 5 << 1 << -2 << -3;
        QTest::newRow("both negative") << -7 << 3 << -2 << 11;
        QTest::newRow("below half rounds down") << 10 << 1 << 3 << 3;
        QTest::newRow("zero divisor") << 10 << 10 << 0 << -1;
        QTest::newRow("64-bit intermediate") << 2000000000 << 3 << 4 << 1500000000;
        QTest::newRow("overflow") << 2000000000 << 2000000000 << 1 << -1;
        QTest::newRow("zero") << 0 << 12345 << 7 << 0;
    }
    void mulDivMatchesWin32()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, result);
        QCOMPARE(mulDiv(a, b, c), result);
    }
};

TIVRA_TEST_MAIN_CORE(TestInputTables)
#include "tst_inputtables.moc"
