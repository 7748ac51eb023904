// A picture of the main window's lower and side panels together: the script
// list area with the phrase strip below it and the attachment sidebar open
// beside it, saved as screenshots/mainwindow_sidebar_phrasestrip.png in the
// build tree for a look by eye.

#include "support/TestPaths.h"
#include "PhrasePanelFixture.h"
#include "support/TestEnvironment.h"

#include "ui/panels/InternalSidebar.h"

#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

using namespace phrasepanel;

class TestPhrasePanelScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(openAccount(59)); }

    void sidebarAndStripOpen()
    {
        Desk desk;
        for (const char *text : {"您好，在的", "稍等，我帮您查一下", "好的", "感谢您的耐心等待", "已为您备注",
                                 "物流信息请看这里", "还有什么可以帮您？", "祝您生活愉快"})
            QVERIFY(desk.controller->addFrequentPhrase(QString::fromUtf8(text)));

        QWidget window;
        window.setWindowTitle(QStringLiteral("Tivra"));
        window.resize(900, 640);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *main = new QWidget(&window);
        auto *column = new QVBoxLayout(main);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *list = new QListWidget(main);
        list->addItems({QStringLiteral("欢迎语"), QStringLiteral("发货时间"), QStringLiteral("退换货说明"),
                        QStringLiteral("优惠活动"), QStringLiteral("售后联系方式")});
        column->addWidget(list, 1);
        auto *panel = new MainWindowFrequentPhrasePanel(desk.controller.get(), main);
        column->addWidget(panel, 0);
        row->addWidget(main, 1);
        auto *sidebar = new InternalSidebar(&window);
        row->addWidget(sidebar, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sidebar->showSidebar();
        panel->reload();

        QTRY_VERIFY(sidebar->width() > 0 && panel->isVisible() && chips(*panel).size() == 8);
        QTRY_VERIFY(panel->height() >= 80 && chips(*panel).first()->isVisible());
        QVERIFY(chipsLaidOut(*panel));

        const QString folder = (::tivra::test::binaryDir() + QStringLiteral("/screenshots"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/mainwindow_sidebar_phrasestrip.png");
        const QImage shot = window.grab().toImage();
        QVERIFY(shot.save(file));
        QVERIFY(QFileInfo(file).size() > 0);
        // The strip's own background shows along the window's bottom.
        QCOMPARE(shot.pixelColor(10, shot.height() - 3), QColor(0xF5, 0xF7, 0xFF));
    }
};

TIVRA_TEST_MAIN(TestPhrasePanelScreenshot)
#include "tst_phrasepanel_screenshot.moc"
