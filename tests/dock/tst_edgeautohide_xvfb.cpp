// Top-edge auto-hide on a real X server: the window parks above the top edge
// with a 4-pixel sliver and the strip, slides down when the pointer enters
// the top rows, and slides away again once the pointer has left it; moves
// that end near the top engage it, others end it.

#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "dock/EdgeAutoHideManager.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QCursor>
#include <QSignalSpy>
#include <QWidget>

#include <cstdio>

using namespace tivra::platform;

class TestEdgeAutoHide : public QObject
{
    Q_OBJECT

private:
    QWidget *m_window = nullptr;
    EdgeAutoHideManager *m_manager = nullptr;

    void pointerTo(QPoint p)
    {
        QVERIFY(current().input().setCursorPos(p));
        QTRY_COMPARE(QCursor::pos(), p);
    }
    int top() const { return m_window->frameGeometry().top(); }
    int hiddenTop() const
    {
        return m_manager->availableScreenGeometry().top() - m_window->frameGeometry().height() + 4;
    }

private slots:
    void init()
    {
        m_window = new QWidget;
        m_window->setGeometry(300, 200, 400, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_COMPARE(m_window->frameGeometry().topLeft(), QPoint(300, 200));
        m_manager = new EdgeAutoHideManager(m_window, m_window);
        pointerTo(QPoint(1500, 900));
    }
    void cleanup()
    {
        delete m_window;  // the manager is its child
        m_window = nullptr;
        m_manager = nullptr;
    }

    void slidesOutAndBackWithThePointer()
    {
        QSignalSpy enabled(m_manager, &EdgeAutoHideManager::enabledChanged);
        m_manager->setEnabled(true);
        QCOMPARE(enabled.count(), 1);
        m_manager->setEnabled(true);
        QCOMPARE(enabled.count(), 1);
        // Hidden at once, without a slide, with the strip over the sliver.
        QVERIFY(m_manager->isHidden());
        QVERIFY(!m_manager->isAnimating());
        QTRY_COMPARE(top(), hiddenTop());
        QVERIFY(m_manager->indicator() && m_manager->indicator()->isVisible());
        QCOMPARE(m_manager->indicator()->geometry().height(), 4);
        QCOMPARE(m_window->frameGeometry().left(), 300);

        // The pointer enters the top rows: the window slides back down.
        pointerTo(QPoint(500, m_manager->availableScreenGeometry().top() + 3));
        QTRY_VERIFY(!m_manager->isHidden() && !m_manager->isAnimating());
        QTRY_COMPARE(top(), m_manager->availableScreenGeometry().top());
        QVERIFY(!m_manager->indicator()->isVisible());

        // Onto the window: it stays. Away from it: it slides out again.
        pointerTo(QPoint(500, 150));
        QVERIFY(!m_manager->isHidden());
        pointerTo(QPoint(1500, 900));
        QTRY_VERIFY(m_manager->isHidden() && !m_manager->isAnimating());
        QTRY_COMPARE(top(), hiddenTop());
        QVERIFY(m_manager->indicator()->isVisible());

        m_manager->setEnabled(false);
        QVERIFY(!m_manager->isHidden());
        QTRY_COMPARE(top(), m_manager->availableScreenGeometry().top());
    }

    void pointerAlreadyAtTheTopMustComeBack()
    {
        pointerTo(QPoint(500, 2));
        m_manager->setEnabled(true);
        QTRY_COMPARE(top(), hiddenTop());
        // A poll with the pointer still in the zone does not reveal; the
        // pointer must leave (seen by a poll) and enter again.
        m_manager->onPollTick();
        QVERIFY(m_manager->isHidden() && !m_manager->isAnimating());
        pointerTo(QPoint(500, 400));
        m_manager->onPollTick();
        QVERIFY(m_manager->isHidden());
        pointerTo(QPoint(500, 2));
        QTRY_VERIFY(!m_manager->isHidden() && !m_manager->isAnimating());
    }

    void movesEngageOrEndByTheSnapBand_data()
    {
        QTest::addColumn<int>("offset");  // frame top relative to the work area's top
        QTest::addColumn<bool>("engaged");
        QTest::newRow("60 above") << -60 << true;
        QTest::newRow("12 below") << 12 << true;
        QTest::newRow("61 above") << -61 << false;
        QTest::newRow("13 below") << 13 << false;
    }
    void movesEngageOrEndByTheSnapBand()
    {
        QFETCH(int, offset);
        QFETCH(bool, engaged);
        m_manager->setEnabled(true);
        m_manager->reveal();
        QVERIFY(!m_manager->isHidden());
        const int areaTop = m_manager->availableScreenGeometry().top();
        const QRect frame(350, areaTop + offset, 400, 300);
        m_manager->handleWindowMoved(frame);
        QCOMPARE(m_manager->isEnabled(), engaged);
        QCOMPARE(m_manager->isHidden(), engaged);
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestEdgeAutoHide, QApplication)

#include "tst_edgeautohide_xvfb.moc"
