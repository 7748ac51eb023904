// The merchant-workbench senders for real on an X server: desk probes
// dressed as Qianniu, 1688, Pinduoduo, the Agiso assistant, Jingdong, Feige
// and Kwaishop are routed to their senders and receive the script; the Feige
// probe receives an attachment by drag and drop, the pointer driven through
// synthetic input while the program's own drag runs.

#include "support/DeskProbe.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/SendStrategyManager.h"
#include "sending/SyntheticInputGate.h"
#include "sending/WindowManager.h"
#include "sending/senders/FeigeSender.h"
#include "sending/senders/MerchantClientSenders.h"
#include "storage/ImageFileManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

using namespace tivra::platform;
using tivra::test::DeskProbe;
using tivra::test::renderMessage;
using Route = SendStrategyManager::Route;

namespace {

struct AutoSendOff
{
    AutoSendOff()
    {
        AppSettings::instance().autoSendOverrideValue = false;
        AppSettings::instance().autoSendOverrideActive = true;
    }
    ~AutoSendOff() { AppSettings::instance().autoSendOverrideActive = false; }
};

} // namespace

class TestMerchantSendersXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        ImageFileManager::instance()->setCurrentUser(55, QStringLiteral("merchantx11"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
    }

    // Each probe is routed to its client's sender and, with Enter forced,
    // receives the text as one message.
    void probesReachTheirSenders_data()
    {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("resClass");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("route");
        QTest::newRow("Qianniu") << "AliWorkbench.exe" << "Qt5QWindowIcon" << "接待中心" << int(Route::Qianniu);
        QTest::newRow("1688") << "AliWorkbench1688.exe" << "Qt5QWindowIcon" << "接待中心" << int(Route::Alibaba1688);
        QTest::newRow("Pinduoduo") << "PddWorkbench.exe" << "PddWorkbenchFrame" << "拼多多工作台" << int(Route::Pinduoduo);
        QTest::newRow("Agiso") << "AgisoPdd.exe" << "WindowsForms10.Window.8.app.0.141b42a_r9_ad1"
                               << "拼多多自动发货助手" << int(Route::AgisoPdd);
        QTest::newRow("Jingdong") << "JMWorkStation.exe" << "Qt5152QWindowIcon" << "京麦" << int(Route::Jingdong);
        QTest::newRow("Feige") << "doudian.exe" << "FeigeMain" << "抖店飞鸽" << int(Route::Feige);
        QTest::newRow("Kwaishop") << "Miolan客服工作台.exe" << "MiolanMain" << "快手小店客服" << int(Route::KwaishopMiolan);
    }
    void probesReachTheirSenders()
    {
        QFETCH(QString, process);
        QFETCH(QString, resClass);
        QFETCH(QString, title);
        QFETCH(int, route);
        DeskProbe::Options o;
        o.processName = process;
        o.resClass = resClass;
        o.title = title;
        o.geometry = QRect(200, 100, 1000, 760);
        DeskProbe probe;
        QVERIFY2(probe.start(o), qPrintable(probe.errorString()));
        QVERIFY(probe.focus());

        WindowManager windows;
        ClipboardManager clipboard;
        SendStrategyManager strategy(&windows, &clipboard);
        installMerchantClientSenders(&strategy, &clipboard, &windows);
        QSignalSpy done(&strategy, &SendStrategyManager::sendCompleted);
        AutoSendOff autoSend;
        Script s;
        s.plainContent = QStringLiteral("您好，%1").arg(title);
        QCOMPARE(int(strategy.routeFor(s, probe.windowId())), route);
        QVERIFY(strategy.sendScriptByWindowType(s, probe.windowId(), true));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(renderMessage(probe.waitFor(QStringLiteral("message"))), QStringLiteral("text:您好，%1").arg(title));
        probe.stop();
    }

    // The attachment is dragged from beside the drop point into the probe's
    // chat input: the probe sees a drop of the file; the send completes once
    // the drag ended, with the gate and the busy mark released.
    void feigeAttachmentArrivesByDrag()
    {
        DeskProbe::Options o;
        o.processName = QStringLiteral("doudian.exe");
        o.resClass = QStringLiteral("FeigeMain");
        o.title = QStringLiteral("抖店飞鸽");
        o.geometry = QRect(200, 100, 1000, 760);
        DeskProbe probe;
        QVERIFY2(probe.start(o), qPrintable(probe.errorString()));
        QVERIFY(probe.focus());

        const QString folder = ImageFileManager::instance()->getAttachmentsDirectory();
        QVERIFY(!folder.isEmpty());
        const QString path = QDir(folder).filePath(QStringLiteral("发货单.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("order 42\n");
        file.close();

        WindowManager windows;
        ClipboardManager clipboard;
        FeigeSender sender(&clipboard, &windows);
        QSignalSpy done(&sender, &FeigeSender::sendCompleted);
        AutoSendOff autoSend;
        Script s;
        s.attachmentFile = path;
        QVERIFY(sender.sendScript(s, probe.windowId()));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        const QJsonObject drop = probe.waitFor(QStringLiteral("drop"));
        QVERIFY2(!drop.isEmpty(), "the probe saw no drop");
        const QJsonArray urls = drop.value(QStringLiteral("urls")).toArray();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(QUrl(urls.first().toString()).toLocalFile(), QFileInfo(path).canonicalFilePath());
        QVERIFY(!sender.isAttachmentDragActive());
        QVERIFY(!SyntheticInputGate::isBusy());
        const QJsonArray draft = probe.draft();
        QCOMPARE(draft.size(), 1);
        QCOMPARE(draft.first().toObject().value(QStringLiteral("type")).toString(), QStringLiteral("file"));
        probe.stop();
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestMerchantSendersXvfb, QGuiApplication)
#include "tst_merchantsenders_xvfb.moc"
