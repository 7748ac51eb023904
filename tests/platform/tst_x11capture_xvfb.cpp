// Window capture on a real X server: a probe painted in four known colour
// blocks is captured through the x11 backend; the image has exactly the size
// of the window rectangle and the probe's colours where it painted them, with
// and without a window manager's frame around the client. A capture on
// another thread when the platform goes ends first; later ones are refused.

#include "platform/Errors.h"
#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "X11TestDisplay.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cstdio>
#include <thread>

#include <xcb/xcb.h>

using namespace tivra::platform;
using tivra::test::DeskProbe;
using tivra::test::UseDisplay;
using tivra::test::X11TestDisplay;

class TestX11CaptureXvfb : public QObject
{
    Q_OBJECT

    std::unique_ptr<X11TestDisplay> m_displays[2];

private slots:
    void capturesWhatIsOnScreen_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }

    void capturesWhatIsOnScreen()
    {
        QFETCH(bool, windowManager);
        if (windowManager && !X11TestDisplay::hasOpenbox())
            TIVRA_CANNOT_RUN("openbox is not installed: the framed capture is not exercised");
        auto &display = m_displays[windowManager ? 1 : 0];
        display = std::make_unique<X11TestDisplay>();
        QVERIFY2(display->start(windowManager), qPrintable(display->error()));
        auto &desk = display->desk();

        DeskProbe first;
        DeskProbe second;
        DeskProbe *started = &first;
        {
            UseDisplay use(display->display());
            DeskProbe::Options o;
            o.paint = QStringLiteral("quadrants");
            o.noInput = true;
            o.geometry = QRect(150, 120, 320, 200);
            if (!first.start(o, 15000)) {
                // Now and then in full runs the first probe under a freshly
                // started openbox never reports its window exposed. Log what
                // the server holds, then start another probe once.
                qWarning().noquote() << "first probe:" << first.errorString() << "- top-level windows:"
                                     << desk.windows.topLevelWindows().size();
                first.stop();
                started = &second;
                QVERIFY2(second.start(o), qPrintable(second.errorString()));
            }
        }
        DeskProbe &probe = *started;
        const WindowId w = probe.windowId();
        QCOMPARE(probe.samples().size(), 4);

        // The rectangle settles once the manager has framed and placed the window.
        QTRY_VERIFY(desk.windows.windowRect(w).has_value());
        const QPoint origin = desk.windows.clientToScreen(w, QPoint(0, 0)).value_or(QPoint());
        const auto pixelAt = [&](const QImage &image, const QJsonObject &sample) {
            const WinRect rect = desk.windows.windowRect(w).value_or(WinRect{});
            const QPoint p = origin - QPoint(rect.left, rect.top)
                             + QPoint(sample.value("x").toInt(), sample.value("y").toInt());
            return image.pixel(p);
        };
        const auto matches = [&] {
            const Capture::Result r = desk.capture.captureWindow(w);
            if (r.image.isNull())
                return false;
            for (const QJsonValue &s : probe.samples())
                if (pixelAt(r.image, s.toObject()) != QColor(s.toObject().value("color").toString()).rgb())
                    return false;
            return true;
        };
        // The probe paints after it is mapped: wait until its colours are on screen.
        QTRY_VERIFY(matches());

        const Capture::Result r = desk.capture.captureWindow(w);
        const WinRect rect = desk.windows.windowRect(w).value_or(WinRect{});
        QCOMPARE(r.image.format(), QImage::Format_ARGB32);
        QCOMPARE(r.image.size(), QSize(rect.width(), rect.height()));
        QVERIFY(r.printWindowFailed);  // always the screen copy on X11
        QCOMPARE(r.error, 0u);
        QCOMPARE(qAlpha(r.image.pixel(0, 0)), 255);
        if (windowManager)
            QVERIFY(rect.width() > 320 || rect.height() > 200);  // the frame is part of the image
        else
            QCOMPARE(r.image.size(), QSize(320, 200));

        // Partly off the screen: still the full size, the missing part black.
        QVERIFY(desk.control.setWindowPos(w, 0, WinRect{-100, 50, -100 + rect.width(), 50 + rect.height()},
                                          0x0004 /* SWP_NOZORDER */));
        QTRY_COMPARE(desk.windows.windowRect(w).value_or(WinRect{}).left, -100);
        const Capture::Result off = desk.capture.captureWindow(w);
        QCOMPARE(off.image.size(), QSize(rect.width(), rect.height()));
        QCOMPARE(off.image.pixel(5, rect.height() / 2), qRgb(0, 0, 0));

        probe.stop();
        display.reset();
    }

    void hiddenWindowIsNotCaptured()
    {
        X11TestDisplay display;
        QVERIFY2(display.start(false), qPrintable(display.error()));
        DeskProbe probe;
        {
            UseDisplay use(display.display());
            DeskProbe::Options o;
            o.hidden = true;
            o.noInput = true;
            QVERIFY2(probe.start(o), qPrintable(probe.errorString()));
        }
        const Capture::Result r = display.desk().capture.captureWindow(probe.windowId());
        QVERIFY(r.image.isNull());
        QVERIFY(r.error != 0);
        probe.stop();
    }

    // The platform closes its capture before the windows and the connection
    // a capture reads through go. A capture that another thread has under
    // way then (held here by a server grab of another client) ends first,
    // over a connection still open; a capture after the close is refused
    // without a request to the server.
    void captureUnderWayAtCloseEndsFirst()
    {
        X11TestDisplay display;
        QVERIFY2(display.start(false), qPrintable(display.error()));
        auto &capture = display.desk().capture;
        DeskProbe probe;
        {
            UseDisplay use(display.display());
            DeskProbe::Options o;
            o.paint = QStringLiteral("quadrants");
            o.noInput = true;
            QVERIFY2(probe.start(o), qPrintable(probe.errorString()));
        }
        const WindowId w = probe.windowId();
        QTRY_VERIFY(!capture.captureWindow(w).image.isNull());  // the image connection is open

        xcb_connection_t *holder = xcb_connect(display.display().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(holder));
        xcb_grab_server(holder);
        free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));  // the grab is in place

        Capture::Result inFlight;
        std::thread capturing([&] { inFlight = capture.captureWindow(w); });
        QTRY_COMPARE(capture.capturesUnderWay(), 1);
        int underWayAfterClose = -1;
        std::thread closing([&] {
            capture.close();
            underWayAfterClose = capture.capturesUnderWay();
        });
        QTRY_VERIFY(capture.isClosed());
        const Capture::Result refused = capture.captureWindow(w);  // answered while the server is held
        xcb_ungrab_server(holder);
        xcb_flush(holder);
        capturing.join();
        closing.join();
        xcb_disconnect(holder);

        QCOMPARE(refused.error, err::InvalidHandle);
        QVERIFY(refused.image.isNull());
        QVERIFY2(underWayAfterClose == 0, "the close returned while a capture was under way");
        QCOMPARE(inFlight.error, 0u);
        QVERIFY(!inFlight.image.isNull());
        QCOMPARE(capture.captureWindow(w).error, err::InvalidHandle);
        probe.stop();
    }

    // A capture the server holds for as long as another client keeps its
    // server grab (for ever, here): the close waits for it a short time only,
    // then cuts its connections; the capture ends with an error without
    // touching what goes next, and the desktop services and their connection
    // go while the grab is still held: the program ends.
    void closeEndsCaptureHeldByServerGrab()
    {
        X11TestDisplay display;
        QVERIFY2(display.start(false), qPrintable(display.error()));
        auto &capture = display.desk().capture;
        DeskProbe probe;
        {
            UseDisplay use(display.display());
            DeskProbe::Options o;
            o.paint = QStringLiteral("quadrants");
            o.noInput = true;
            QVERIFY2(probe.start(o), qPrintable(probe.errorString()));
        }
        const WindowId w = probe.windowId();
        QTRY_VERIFY(!capture.captureWindow(w).image.isNull());  // the image connection is open

        xcb_connection_t *holder = xcb_connect(display.display().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(holder));
        xcb_grab_server(holder);
        free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));  // the grab is in place

        std::atomic<bool> captured{false};
        Capture::Result held;
        std::thread capturing([&] {
            held = capture.captureWindow(w);
            captured = true;
        });
        QTRY_COMPARE(capture.capturesUnderWay(), 1);
        std::atomic<bool> ended{false};
        int underWayAfterClose = -1;
        std::thread ending([&] {
            capture.close(100);
            underWayAfterClose = capture.capturesUnderWay();
            display.closeDesk();  // the platform's end: the services and the connection go
            ended = true;
        });
        // The grab is never let go while the program ends; were the end
        // held, the grab goes after a while so that the test ends.
        const bool endedUnderGrab = QTest::qWaitFor([&] { return ended.load(); }, 30000);
        const bool capturedUnderGrab = captured;
        xcb_ungrab_server(holder);
        xcb_flush(holder);
        ending.join();
        capturing.join();
        xcb_disconnect(holder);
        probe.stop();

        QVERIFY2(endedUnderGrab, "the close waited for the server grab");
        QVERIFY(capturedUnderGrab);
        QCOMPARE(underWayAfterClose, 0);
        QVERIFY(held.image.isNull());
        QVERIFY2(held.error == err::GenFailure || held.error == err::InvalidWindowHandle,
                 qPrintable(QString::number(held.error)));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X display (the test command starts Xvfb)");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::tivra::test::prepareIsolatedEnvironment("TestX11CaptureXvfb");
    QGuiApplication app(argc, argv);
    TestX11CaptureXvfb tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_x11capture_xvfb.moc"
