#include "support/TestEnvironment.h"

#include "core/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>

// Geometry arithmetic on the offscreen platform, where a window's frame is
// its geometry. Every case stays inside the offscreen screen.
class TestPlacement : public QObject
{
    Q_OBJECT

private:
    QRect m_area;

private slots:
    void initTestCase()
    {
        QVERIFY(QGuiApplication::primaryScreen());
        m_area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(m_area.width() >= 800 && m_area.height() >= 600, "offscreen screen smaller than expected");
    }

    void nullPointersAreIgnored()
    {
        centerDialogOnMainWindow(nullptr);
        QWidget w;
        w.move(5, 6);
        placeAboveWidget(nullptr, &w, 8);
        placeAboveWidget(&w, nullptr, 8);
        QCOMPARE(w.pos(), QPoint(5, 6));
    }

    void dialogCentredOnItsMainWindow_data()
    {
        QTest::addColumn<QRect>("mainWindow");
        QTest::addColumn<QSize>("dialogSize");
        QTest::addColumn<QPoint>("expected");
        // Centre ((50 + 649) / 2, (50 + 449) / 2) = (349, 249).
        QTest::newRow("centred") << QRect(50, 50, 600, 400) << QSize(200, 100) << QPoint(249, 199);
        // Odd sizes: integer halves rounded toward zero.
        QTest::newRow("odd sizes") << QRect(0, 0, 101, 51) << QSize(31, 11) << QPoint(35, 20);
        QTest::newRow("kept inside on the right and bottom")
            << QRect(m_area.right() - 99, m_area.bottom() - 99, 100, 100) << QSize(300, 200)
            << QPoint(m_area.right() + 1 - 300, m_area.bottom() + 1 - 200);
        QTest::newRow("kept inside on the left and top") << QRect(m_area.left(), m_area.top(), 50, 50)
                                                         << QSize(300, 200) << m_area.topLeft();
        QTest::newRow("larger than the screen goes to its top-left")
            << QRect(50, 50, 600, 400) << QSize(m_area.width() + 200, m_area.height() + 100) << m_area.topLeft();
    }

    void dialogCentredOnItsMainWindow()
    {
        QFETCH(QRect, mainWindow);
        QFETCH(QSize, dialogSize);
        QFETCH(QPoint, expected);

        QMainWindow main;
        main.setGeometry(mainWindow);
        QCOMPARE(main.frameGeometry(), mainWindow);
        QDialog dialog(&main);
        dialog.resize(dialogSize);
        centerDialogOnMainWindow(&dialog);
        QCOMPARE(dialog.pos(), expected);
    }

    void dialogFromADialogIsCentredOnTheMainWindow()
    {
        QMainWindow main;
        main.setGeometry(50, 50, 600, 400);
        QDialog first(&main);
        first.setGeometry(400, 300, 300, 200);
        QDialog second(&first);
        second.resize(200, 100);
        centerDialogOnMainWindow(&second);
        QCOMPARE(second.pos(), QPoint(249, 199));

        // A child widget of a dialog is followed to its window first.
        QWidget inner(&first);
        QDialog third(&inner);
        third.resize(200, 100);
        centerDialogOnMainWindow(&third);
        QCOMPARE(third.pos(), QPoint(249, 199));
    }

    void dialogWithoutParentFindsTheMainWindow()
    {
        QWidget other; // an ordinary top-level window is not taken
        other.setGeometry(0, 0, 100, 100);
        QWidget named;
        named.setObjectName(QStringLiteral("MainWindow"));
        named.setGeometry(100, 100, 400, 300); // centre (299, 249)

        QDialog dialog;
        dialog.resize(100, 50);
        centerDialogOnMainWindow(&dialog);
        QCOMPARE(dialog.pos(), QPoint(249, 224));
    }

    void dialogWithoutAnyHostUsesTheScreen()
    {
        QDialog dialog;
        dialog.resize(200, 100);
        centerDialogOnMainWindow(&dialog);
        const int cx = (m_area.left() + m_area.right()) / 2;
        const int cy = (m_area.top() + m_area.bottom()) / 2;
        QCOMPARE(dialog.pos(), QPoint(cx - 100, cy - 50));
    }

    void emptyWidgetIsMeasuredByItsSizeHint()
    {
        struct HintedDialog : QDialog
        {
            using QDialog::QDialog;
            QSize sizeHint() const override { return {120, 60}; }
        };
        QMainWindow main;
        main.setGeometry(50, 50, 600, 400);
        HintedDialog dialog(&main);
        dialog.resize(0, 0);
        QCOMPARE(dialog.width(), 0);
        centerDialogOnMainWindow(&dialog);
        QCOMPARE(dialog.pos(), QPoint(349 - 60, 249 - 30));
    }

    void popupAboveAnchor_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("expected");
        // Centre x (300 + 599) / 2 = 449, minus half the width; y = 400 - 100 - 8.
        QTest::newRow("free space") << QRect(300, 400, 300, 40) << QPoint(349, 292);
        QTest::newRow("anchor at the top edge") << QRect(300, m_area.top(), 300, 40)
                                                << QPoint(349, m_area.top() + 8);
        QTest::newRow("anchor at the left edge") << QRect(m_area.left(), 400, 40, 40)
                                                 << QPoint(m_area.left() + 8, 292);
        // Right margin is gap + 1: the limit is A.right - gap - width.
        QTest::newRow("anchor at the right edge") << QRect(m_area.right() - 39, 400, 40, 40)
                                                  << QPoint(m_area.right() - 8 - 200, 292);
    }

    void popupAboveAnchor()
    {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, expected);
        QWidget anchorWindow;
        anchorWindow.setGeometry(anchor);
        QWidget popup;
        popup.resize(200, 100);
        placeAboveWidget(&popup, &anchorWindow, 8);
        QCOMPARE(popup.pos(), expected);
    }

    void popupAboveAChildAnchorUsesScreenCoordinates()
    {
        QWidget window;
        window.setGeometry(100, 200, 500, 300);
        QWidget child(&window);
        child.setGeometry(200, 150, 100, 40); // on screen: (300, 350) to (399, 389)
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget popup;
        popup.resize(50, 20);
        placeAboveWidget(&popup, &child, 8);
        QCOMPARE(popup.pos(), QPoint((300 + 399) / 2 - 25, 350 - 20 - 8));
    }
};

TIVRA_TEST_MAIN(TestPlacement)
#include "tst_placement.moc"
